// Small text layer shared by every subsystem, and the two draw rules of the
// shared generator that every random step of the tool uses.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "driver/quorv.h"

namespace quorv {

using TextTable = std::vector<std::vector<std::string>>;

// Rows of comma-separated fields. Empty lines are skipped, one final carriage
// return is cut from every field, and the first line is dropped unless `keep`.
TextTable input_Smatrix(const std::string& path, bool keep);

// Pieces of `text` at `delimiter`; the text after the last delimiter is a piece
// only when not empty, so "" gives none and "a," gives {"a"}.
std::vector<std::string> split_vector(const std::string& text, char delimiter);
std::vector<std::string> split_vector(const std::vector<std::string>& texts, char delimiter);

bool string_to_bool(const std::string& text);  // false only for "0" and "false"
bool isNumeric(const std::string& text);       // only "-.0123456789"; "" counts
std::string tr_model(Model model);
std::string plimit(double p);                  // p-value cell, floored at "1.0e-16"

// Text of a number as the default stream writes it (six significant digits).
std::string num_text(double value);

void kill_pVector(std::vector<std::vector<double>*>& list);
void kill_pMatrix(std::vector<std::vector<std::vector<double>>*>& list);

// Position in 0..n-1 (n >= 1): one 32-bit output u, taken again while
// u >= n*floor(4294967295/n), mapped to u / floor(4294967295/n).
std::uint64_t uniform_position(std::mt19937& gen, std::uint64_t n);
// Real in [0,1) from two outputs a then b: (b*2^32 + a) * 2^-64.
double uniform_real(std::mt19937& gen);

}  // namespace quorv
