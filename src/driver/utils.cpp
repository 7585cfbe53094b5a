#include "driver/utils.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace quorv {

namespace {

// A piece ends at its first NUL character.
std::string cut_at_nul(const std::string& piece) {
  std::size_t nul = piece.find('\0');
  return nul == std::string::npos ? piece : piece.substr(0, nul);
}

void append_pieces(const std::string& text, char delimiter, std::vector<std::string>& out) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(delimiter, start);
    if (end == std::string::npos) {
      out.push_back(cut_at_nul(text.substr(start)));
      return;
    }
    out.push_back(cut_at_nul(text.substr(start, end - start)));
    start = end + 1;
  }
}

}  // namespace

TextTable input_Smatrix(const std::string& path, bool keep) {
  std::ifstream in(path, std::ios::binary);
  if (!in.good()) fatal_text(ERROR_INPT + " [input_Smatrix()].\n");
  TextTable table;
  std::string line;
  std::uint64_t line_number = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && (line_number != 0 || keep)) {
      std::vector<std::string> row = split_vector(line, ',');
      for (std::string& field : row)
        if (!field.empty() && field.back() == '\r') field.pop_back();
      // A line of a lone carriage return is a row of one empty field; split
      // gave it one piece already, so every kept row has at least one field.
      if (row.empty()) row.emplace_back();
      table.push_back(std::move(row));
    }
    ++line_number;
  }
  return table;
}

std::vector<std::string> split_vector(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  append_pieces(text, delimiter, pieces);
  return pieces;
}

std::vector<std::string> split_vector(const std::vector<std::string>& texts, char delimiter) {
  std::vector<std::string> pieces;
  for (const std::string& text : texts) append_pieces(text, delimiter, pieces);
  return pieces;
}

bool string_to_bool(const std::string& text) { return !(text == "0" || text == "false"); }

bool isNumeric(const std::string& text) {
  return text.find_first_not_of("-.0123456789") == std::string::npos;
}

double read_real(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

std::int64_t read_integer(const std::string& text) {
  const long value = std::strtol(text.c_str(), nullptr, 10);
  const auto low = static_cast<std::uint32_t>(static_cast<unsigned long>(value));
  return static_cast<std::int32_t>(low);
}

std::string tr_model(Model model) {
  switch (model) {
    case IP: return "Inbreeding-purging";
    case BA: return "Ballou's";
    case KV: return "Korvelund's";
    case MX: return "Mixed";
    default: return "No purging";
  }
}

std::string num_text(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string plimit(double p) {
  if (std::fabs(p) < 1e-16) return "1.0e-16";
  return num_text(p);
}

void kill_pVector(std::vector<std::vector<double>*>& list) {
  for (auto*& v : list) {
    delete v;
    v = nullptr;
  }
  list.clear();
}

void kill_pMatrix(std::vector<std::vector<std::vector<double>>*>& list) {
  for (auto*& m : list) {
    delete m;
    m = nullptr;
  }
  list.clear();
}

}  // namespace quorv
