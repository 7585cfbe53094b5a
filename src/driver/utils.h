// Small text layer shared by every subsystem, and the two draw rules of the
// shared generator that every random step of the tool uses.
#pragma once

#include <cassert>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/quorv.h"

namespace quorv {

using TextTable = std::vector<std::vector<std::string>>;
// Rows of doubles, one row per individual kept.
using Matrix = std::vector<std::vector<double>>;

// True when `path` opens for reading and is not a folder (a folder opens on
// Linux, then reads as an empty file).
bool opens_for_reading(const std::string& path);

// What reading a whole file gave: `opened` false when it does not open or is a
// folder; otherwise `read_error` holds the errno of a read that failed before
// the end (0 when every byte was read).
struct FileBytes {
  bool opened = false;
  int read_error = 0;
  std::string bytes;
};
// Reads the file at `path` with one opening, so that a pipe or a FIFO gives
// what a file with the same bytes gives.
FileBytes read_whole_file(const std::string& path);
// The bytes of the file at `path`; ends the run with the text reader's message
// when it does not open or cannot be read to its end.
std::string file_bytes(const std::string& path);

// Rows of comma-separated fields. Empty lines, and lines of a lone carriage
// return, are skipped; one final carriage return is cut from every field, and
// the first line is dropped unless `keep`.
TextTable input_Smatrix(const std::string& path, bool keep);
// The same rows from the bytes of a file already read; with `empty_last_cell`
// an empty last cell is a cell, so "b,0,0," gives four.
TextTable text_table(std::string_view bytes, bool keep, bool empty_last_cell = false);
// True for a line that holds nothing, or only the carriage return of a CR LF end.
bool empty_line(std::string_view line);

// Pieces of `text` at `delimiter`; the text after the last delimiter is a piece
// only when not empty, so "" gives none and "a," gives {"a"}.
std::vector<std::string> split_vector(const std::string& text, char delimiter);
std::vector<std::string> split_vector(const std::vector<std::string>& texts, char delimiter);
// The pieces of a line read from a file, each less one final carriage return,
// so that files with CR LF line ends read like those with LF.
std::vector<std::string> split_line(const std::string& line, char delimiter);

// True when the text holds a control byte (below 0x20, or 0x7f).
bool holds_control_byte(std::string_view text);
// The text with each control byte shown as '?', for a message.
std::string printable(std::string text);
// The text less the blanks and tabs at its start and end.
std::string_view without_blanks(std::string_view text);
// The text less a UTF-8 byte-order mark at its start, as Notepad writes one.
std::string_view without_byte_order_mark(std::string_view text);
// True for UTF-16 text (Notepad's "Unicode", a spreadsheet's "Unicode text"):
// a byte-order mark FF FE or FE FF, or a first line of two bytes or more in
// which every other byte is NUL, from the first byte or from the second.
bool utf16_text(std::string_view bytes);
bool string_to_bool(const std::string& text);  // false only for "0" and "false"
bool isNumeric(const std::string& text);       // only "-.0123456789"; "" counts
std::string tr_model(Model model);

// Numbers read from the start of a text; a text that does not start with a
// number reads as 0. Every reader of the tool goes through these.
double read_real(const std::string& text);  // strtod
// A data cell read as a number: `value` is what read_real gives, and the
// result is true only when that number fills the cell (blanks may follow it)
// and is finite, so "0.5x", "inf", "nan" and "1e999" are no numbers.
bool read_cell_number(const std::string& text, double& value);
// strtol in base 10, keeping the low 32 bits as a signed number: 4294967297
// reads as 1 and 2147483648 as -2147483648.
std::int64_t read_integer(const std::string& text);
// True when the text, after blanks and tabs, begins as a decimal number does:
// an optional sign, then a digit, or a point and a digit.
bool begins_with_number(std::string_view text);
// The value of a text that is one whole decimal number within the signed
// 32-bit range and nothing else (blanks and tabs around it allowed): digits
// with an optional sign ("12", "00", "-0", "+7"), or another decimal form
// whose value is whole ("1.0", "2e+05"). Nothing for any other text ("3.7",
// "12abc", "1e308", "4294967297", "0x10", "").
std::optional<std::int32_t> read_whole_number(std::string_view text);
// True for a text that is one integer in digits, as read_whole_number takes
// it, whose value lies outside the signed 32-bit range ("4294967296").
bool digits_past_32_bits(std::string_view text);
// The plain digits of a text that is one whole number written with a point or
// an exponent, as floating-point exports write identities ("100066.0" and
// "1.00066e+05" give "100066"); nothing for any other text, digits included.
std::optional<std::string> plain_digits(std::string_view text);
// An integer setting (seed, runs, gene-drop iterations): read_integer, except
// that a leading number written with a decimal point or an exponent ("1e6",
// "2.0") is read as that number. False when such a number is not whole or
// lies outside the signed 32-bit range; what follows the number is ignored
// either way, so "42abc" is 42.
bool read_integer_setting(const std::string& text, std::int64_t& value);
std::string plimit(double p);                  // p-value cell, floored at "1.0e-16"

// Text of a number as the default stream writes it (six significant digits),
// except that a negative zero is written 0. Every number of the result files
// and the console summary goes through it.
std::string num_text(double value);

void kill_pVector(std::vector<std::vector<double>*>& list);
void kill_pMatrix(std::vector<std::vector<std::vector<double>>*>& list);

// Holds a list of owned matrices for a scope and releases them when it ends,
// also when a fit ends the run on the way.
class OwnedMatrices {
 public:
  explicit OwnedMatrices(std::vector<Matrix*> matrices) : list(std::move(matrices)) {}
  ~OwnedMatrices() { kill_pMatrix(list); }
  OwnedMatrices(const OwnedMatrices&) = delete;
  OwnedMatrices& operator=(const OwnedMatrices&) = delete;
  const std::vector<Matrix*>& get() const { return list; }

 private:
  std::vector<Matrix*> list;
};

// Descriptive statistics, here rather than with the tests and fits because the
// pedigree preparation needs them too. Empty inputs give not-a-number (0/0).
double mean(const std::vector<double>& v);
// Over the entries whose flag is set; the mask has at least v.size() flags.
double mean(const std::vector<double>& v, std::vector<bool> mask);
// Population standard deviation (divisor: the count) of the flagged entries.
double sd(const std::vector<double>& v, std::vector<bool> mask);
double sd(const std::vector<double>& v);
double sum(const std::vector<double>& v);  // 0 for an empty v

// The matrix with one row {v_i} per entry of v.
template <typename T>
std::vector<std::vector<T>> vector_to_matrix(const std::vector<T>& v) {
  std::vector<std::vector<T>> m;
  m.reserve(v.size());
  for (const T& x : v) m.push_back({x});
  return m;
}

// Appends row i of `right` to row i of `left`. Unequal row counts are reported
// on stderr; only the rows both matrices have are joined.
template <typename T>
void cbind(std::vector<std::vector<T>>& left, const std::vector<std::vector<T>>& right);

// The two draw rules of the tool, inline since the gene drop calls them in its
// hottest loop.

// Position in 0..n-1 (n >= 1): one 32-bit output u, taken again while
// u >= n*floor(4294967295/n), mapped to u / floor(4294967295/n). The division
// is an exact multiply-shift by a reciprocal worked out once: for u < 2^32 and
// a divisor below 2^32, floor(u * (floor(2^64 / s) + 1) / 2^64) is floor(u / s).
class PositionDraw {
 public:
  explicit PositionDraw(std::uint64_t n)
      : scaling(4294967295ULL / n), limit(n * scaling),
        reciprocal(scaling > 1 ? UINT64_MAX / scaling + 1 : 0) {
    // n = 0 divides by zero and n > 4294967295 would never accept a draw.
    assert(n >= 1 && n <= 4294967295ULL);
  }
  template <class Generator>
  std::uint64_t operator()(Generator& gen) const {
    std::uint64_t u;
    do {
      u = gen();
    } while (u >= limit);
    if (scaling == 1) return u;
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(u) * reciprocal) >> 64);
  }

 private:
  std::uint64_t scaling;
  std::uint64_t limit;
  std::uint64_t reciprocal;
};

template <class Generator>
inline std::uint64_t uniform_position(Generator& gen, std::uint64_t n) {
  return PositionDraw(n)(gen);
}

// Real in [0,1) from two outputs a then b: (b*2^32 + a) * 2^-64, a result of 1
// replaced by the largest double below 1.
template <class Generator>
inline double uniform_real(Generator& gen) {
  const double a = static_cast<double>(gen());
  const double b = static_cast<double>(gen());
  const double r = (b * 4294967296.0 + a) * 0x1p-64;
  return r >= 1.0 ? 0x1.fffffffffffffp-1 : r;
}

void report_cbind_rows();  // the message of cbind on unequal row counts

template <typename T>
void cbind(std::vector<std::vector<T>>& left, const std::vector<std::vector<T>>& right) {
  if (left.size() != right.size()) report_cbind_rows();
  const std::size_t rows = left.size() < right.size() ? left.size() : right.size();
  for (std::size_t i = 0; i < rows; ++i)
    left[i].insert(left[i].end(), right[i].begin(), right[i].end());
}

}  // namespace quorv
