#include "driver/utils.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>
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

bool opens_for_reading(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  std::ifstream in(path);
  return in.good();
}

TextTable input_Smatrix(const std::string& path, bool keep) {
  const std::string failure = ERROR_INPT + " [input_Smatrix()].\n";
  if (!opens_for_reading(path)) fatal_text(failure);
  std::ifstream in(path, std::ios::binary);
  if (!in.good()) fatal_text(failure);
  TextTable table;
  std::string line;
  std::uint64_t line_number = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && (line_number != 0 || keep)) {
      // A non-empty line always gives at least one field ("\r" gives one empty field).
      table.push_back(split_line(line, ','));
    }
    ++line_number;
  }
  // A read error is not the end of the file: a truncated table must not pass.
  if (in.bad()) fatal_text(failure);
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

std::vector<std::string> split_line(const std::string& line, char delimiter) {
  std::vector<std::string> pieces = split_vector(line, delimiter);
  for (std::string& piece : pieces)
    if (!piece.empty() && piece.back() == '\r') piece.pop_back();
  return pieces;
}

bool string_to_bool(const std::string& text) { return !(text == "0" || text == "false"); }

bool isNumeric(const std::string& text) {
  return text.find_first_not_of("-.0123456789") == std::string::npos;
}

double read_real(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

bool read_cell_number(const std::string& text, double& value) {
  const char* start = text.c_str();
  char* end = nullptr;
  value = std::strtod(start, &end);
  if (end == start || !std::isfinite(value)) return false;
  const std::size_t rest = static_cast<std::size_t>(end - start);
  return text.find_first_not_of(" \t", rest) == std::string::npos;
}

std::int64_t read_integer(const std::string& text) {
  const long value = std::strtol(text.c_str(), nullptr, 10);
  const auto low = static_cast<std::uint32_t>(static_cast<unsigned long>(value));
  return static_cast<std::int32_t>(low);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* skip_digits(const char* p) {
  while (is_digit(*p)) ++p;
  return p;
}

}  // namespace

bool read_integer_setting(const std::string& text, std::int64_t& value) {
  // The decimal number at the start, as strtol skips blanks before it.
  const char* p = text.c_str();
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char* number = p;
  if (*p == '+' || *p == '-') ++p;
  const char* digits_end = skip_digits(p);
  bool has_digit = digits_end != p;
  bool written_as_real = false;
  p = digits_end;
  if (*p == '.') {
    written_as_real = true;
    const char* fraction_end = skip_digits(p + 1);
    has_digit = has_digit || fraction_end != p + 1;
    p = fraction_end;
  }
  if (has_digit && (*p == 'e' || *p == 'E')) {
    const char* exponent = p + 1;
    if (*exponent == '+' || *exponent == '-') ++exponent;
    if (is_digit(*exponent)) written_as_real = true;
  }
  // Digits alone, or no number: the prefix rule of every integer.
  if (!has_digit || !written_as_real) {
    value = read_integer(text);
    return true;
  }
  const double real = std::strtod(number, nullptr);
  if (!(real == std::floor(real) && real >= INT32_MIN && real <= INT32_MAX)) return false;
  value = static_cast<std::int64_t>(real);
  return true;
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

namespace {

template <class T>
void release_all(std::vector<T*>& list) {
  for (T*& owned : list) {
    delete owned;
    owned = nullptr;
  }
  list.clear();
}

}  // namespace

void kill_pVector(std::vector<std::vector<double>*>& list) { release_all(list); }

void kill_pMatrix(std::vector<std::vector<std::vector<double>>*>& list) { release_all(list); }

}  // namespace quorv

namespace quorv {

double sum(const std::vector<double>& v) {
  double total = 0.0;
  for (double x : v) total += x;
  return total;
}

double mean(const std::vector<double>& v) { return sum(v) / static_cast<double>(v.size()); }

double mean(const std::vector<double>& v, std::vector<bool> mask) {
  double total = 0.0;
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (mask[i]) {
      total += v[i];
      ++count;
    }
  return total / static_cast<double>(count);
}

double sd(const std::vector<double>& v, std::vector<bool> mask) {
  const double m = mean(v, mask);
  double squares = 0.0;
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (mask[i]) {
      squares += (v[i] - m) * (v[i] - m);
      ++count;
    }
  return std::sqrt(squares / static_cast<double>(count));
}

double sd(const std::vector<double>& v) { return sd(v, std::vector<bool>(v.size(), true)); }

void report_cbind_rows() {
  std::cerr << "ERROR: matrix1 does not have the same number of rows than matrix2 [cbind()]\n";
}

}  // namespace quorv
