#include "driver/utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <system_error>

namespace quorv {

namespace {

// A piece ends at its first NUL character.
std::string_view cut_at_nul(std::string_view piece) {
  const std::size_t nul = piece.find('\0');
  return nul == std::string_view::npos ? piece : piece.substr(0, nul);
}

// The pieces of `text` at `delimiter`, each cut at its first NUL and, with
// `cut_cr`, less one final carriage return; with `empty_last`, the empty
// piece after a final delimiter too.
void append_pieces(std::string_view text, char delimiter, bool cut_cr,
                   std::vector<std::string>& out, bool empty_last = false) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(delimiter, start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = cut_at_nul(text.substr(start, end - start));
    if (cut_cr && !piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    out.emplace_back(piece);
    start = end + 1;
  }
  if (empty_last && !text.empty() && text.back() == delimiter) out.emplace_back();
}

}  // namespace

bool opens_for_reading(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  std::ifstream in(path);
  return in.good();
}

FileBytes read_whole_file(const std::string& path) {
  FileBytes file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return file;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    ::close(fd);
    return file;
  }
  file.opened = true;
  // A regular file is read in one piece; a pipe grows the buffer as it comes.
  if (S_ISREG(status.st_mode)) file.bytes.reserve(static_cast<std::size_t>(status.st_size) + 1);
  constexpr std::size_t chunk = 1 << 16;
  for (;;) {
    const std::size_t used = file.bytes.size();
    // Room up to the capacity, and more only once it is full.
    file.bytes.resize(file.bytes.capacity() > used ? file.bytes.capacity() : used + chunk);
    const ssize_t got = ::read(fd, &file.bytes[used], file.bytes.size() - used);
    file.bytes.resize(used + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got > 0) continue;
    if (got == 0) break;
    if (errno == EINTR) continue;
    file.read_error = errno;
    break;
  }
  ::close(fd);
  return file;
}

std::string file_bytes(const std::string& path) {
  FileBytes file = read_whole_file(path);
  // A read error is not the end of the file: a truncated table must not pass.
  if (!file.opened || file.read_error != 0) fatal_text(ERROR_INPT + " [input_Smatrix()].\n");
  return std::move(file.bytes);
}

bool empty_line(std::string_view line) { return line.empty() || line == "\r"; }

TextTable input_Smatrix(const std::string& path, bool keep) {
  return text_table(file_bytes(path), keep);
}

TextTable text_table(std::string_view bytes, bool keep, bool empty_last_cell) {
  TextTable table;
  table.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
  std::uint64_t line_number = 0;
  for (std::size_t start = 0; start < bytes.size(); ++line_number) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    if (empty_line(line) || (line_number == 0 && !keep)) continue;
    // A line that is not empty always gives at least one field.
    std::vector<std::string> fields;
    append_pieces(line, ',', true, fields, empty_last_cell);
    table.push_back(std::move(fields));
  }
  return table;
}

std::vector<std::string> split_vector(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  append_pieces(text, delimiter, false, pieces);
  return pieces;
}

std::vector<std::string> split_vector(const std::vector<std::string>& texts, char delimiter) {
  std::vector<std::string> pieces;
  for (const std::string& text : texts) append_pieces(text, delimiter, false, pieces);
  return pieces;
}

std::vector<std::string> split_line(const std::string& line, char delimiter) {
  std::vector<std::string> pieces;
  append_pieces(line, delimiter, true, pieces);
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

constexpr std::string_view BLANKS = " \t";

bool control_byte(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

}  // namespace

bool holds_control_byte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), control_byte);
}

std::string printable(std::string text) {
  std::replace_if(text.begin(), text.end(), control_byte, '?');
  return text;
}

std::string_view without_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(BLANKS);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

std::string_view without_byte_order_mark(std::string_view text) {
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  if (text.substr(0, mark.size()) == mark) text.remove_prefix(mark.size());
  return text;
}

bool utf16_text(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") return true;
  const std::string_view first = bytes.substr(0, bytes.find('\n'));
  if (first.size() < 2) return false;
  for (std::size_t nul = 0; nul < 2; ++nul) {
    bool alternates = true;
    for (std::size_t i = 0; i < first.size() && alternates; ++i)
      alternates = (first[i] == '\0') == (i % 2 == nul);
    if (alternates) return true;
  }
  return false;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t digits_from(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  return pos;
}

// The decimal number that `text` begins with at `pos`: an optional sign,
// digits with an optional point and fraction, then an exponent when digits
// follow its 'e'.
struct DecimalNumber {
  std::size_t end = 0;     // just past the number
  bool has_digit = false;  // false: no number at all
  bool real = false;       // written with a point or an exponent
};

DecimalNumber scan_decimal(std::string_view text, std::size_t pos) {
  DecimalNumber number;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  const std::size_t int_end = digits_from(text, pos);
  number.has_digit = int_end != pos;
  number.end = int_end;
  if (number.end < text.size() && text[number.end] == '.') {
    const std::size_t fraction_end = digits_from(text, number.end + 1);
    number.has_digit = number.has_digit || fraction_end != number.end + 1;
    number.real = true;
    number.end = fraction_end;
  }
  if (!number.has_digit) return {};
  if (number.end < text.size() && (text[number.end] == 'e' || text[number.end] == 'E')) {
    std::size_t exponent = number.end + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    const std::size_t exponent_end = digits_from(text, exponent);
    if (exponent_end != exponent) {
      number.real = true;
      number.end = exponent_end;
    }
  }
  return number;
}

// The value of a number written with a point or an exponent, when it is whole
// and within the signed 32-bit range.
std::optional<std::int32_t> whole_int32(const std::string& real_text) {
  constexpr double lowest = std::numeric_limits<std::int32_t>::min();
  constexpr double highest = std::numeric_limits<std::int32_t>::max();
  const double value = std::strtod(real_text.c_str(), nullptr);
  if (!(value >= lowest && value <= highest) || std::floor(value) != value) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

bool begins_with_number(std::string_view text) {
  std::size_t pos = text.find_first_not_of(BLANKS);
  if (pos == std::string_view::npos) return false;
  if (text[pos] == '+' || text[pos] == '-') ++pos;
  if (pos < text.size() && text[pos] == '.') ++pos;
  return pos < text.size() && is_digit(text[pos]);
}

namespace {

// The signed 32-bit value of an integer written in digits, when it has one.
std::optional<std::int32_t> digits_int32(const std::string& digits) {
  errno = 0;
  const long long value = std::strtoll(digits.c_str(), nullptr, 10);
  if (errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The text less its blanks when it is one decimal number and nothing else.
std::optional<std::pair<std::string, DecimalNumber>> lone_number(std::string_view text) {
  const std::string_view number = without_blanks(text);
  const DecimalNumber scanned = scan_decimal(number, 0);
  if (!scanned.has_digit || scanned.end != number.size()) return std::nullopt;
  return std::make_pair(std::string(number), scanned);
}

}  // namespace

std::optional<std::int32_t> read_whole_number(std::string_view text) {
  const auto number = lone_number(text);
  if (!number) return std::nullopt;
  if (!number->second.real) return digits_int32(number->first);
  return whole_int32(number->first);
}

bool digits_past_32_bits(std::string_view text) {
  const auto number = lone_number(text);
  return number && !number->second.real && !digits_int32(number->first);
}

std::optional<std::string> plain_digits(std::string_view text) {
  // Wholes beyond 2^53 are not all doubles: their digits would be guesses.
  constexpr double exact_limit = 9007199254740992.0;
  const auto number = lone_number(text);
  if (!number || !number->second.real) return std::nullopt;
  const double value = std::strtod(number->first.c_str(), nullptr);
  if (!(std::fabs(value) < exact_limit) || std::floor(value) != value) return std::nullopt;
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.0f", value == 0 ? 0.0 : value);
  return std::string(digits);
}

bool read_integer_setting(const std::string& text, std::int64_t& value) {
  // The decimal number at the start, as strtol skips blanks before it.
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  const DecimalNumber scanned = scan_decimal(text, start);
  // Digits alone, or no number: the prefix rule of every integer.
  if (!scanned.real) {
    value = read_integer(text);
    return true;
  }
  const std::optional<std::int32_t> whole =
      whole_int32(text.substr(start, scanned.end - start));
  if (!whole) return false;
  value = *whole;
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
  // A negative zero (minus a delta of 0, for one) is still zero: no "-0".
  if (value == 0) value = 0.0;
  // "%.6g" is what the default stream writes; snprintf skips building a
  // stream for every cell of a large file.
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%.6g", value);
  return std::string(text, static_cast<std::size_t>(length));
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
