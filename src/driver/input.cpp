#include "driver/input.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string_view>
#include <unordered_map>

#include "driver/quorv.h"
#include "driver/utils.h"

namespace quorv {

PedigreeFile read_input(const std::string& path) {
  // A folder would pass as an empty list; refusing it also refuses the paths
  // whose last piece is empty ("/", "a//").
  FileBytes file = read_whole_file(path);
  if (!file.opened) throw_error(ERROR_PINP);
  if (file.read_error != 0)
    throw_error("The input file " + path + " cannot be read to its end (" +
                std::strerror(file.read_error) + "), so no part of it is analysed");
  return PedigreeFile(path, std::move(file.bytes));
}

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

bool ends_in_csv(const std::string& text) {
  return text.size() >= CSV.size() &&
         text.compare(text.size() - CSV.size(), CSV.size(), CSV) == 0;
}

// The file that `name`, the first field of a list line, names in `folder`:
// the name with ".csv" added or, for a name written with its ".csv", the name
// itself; empty when neither opens. A control byte names no file (a NUL would
// cut the path short).
std::string named_file(const std::string& folder, const std::string& name) {
  if (holds_control_byte(name)) return "";
  if (opens_for_reading(folder + name + CSV)) return folder + name + CSV;
  if (ends_in_csv(name) && opens_for_reading(folder + name)) return folder + name;
  return "";
}

// The text before a list line's first comma: the pedigree that it names.
std::string first_field(const ListLine& line) { return line.text.substr(0, line.text.find(',')); }

// The lines of the input that are not blank, as the list test reads them.
std::vector<ListLine> list_lines(std::string_view bytes) {
  if (bytes.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK)
    bytes.remove_prefix(BYTE_ORDER_MARK.size());
  std::vector<ListLine> lines;
  std::uint64_t number = 1;
  for (std::size_t start = 0; start < bytes.size(); ++number) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = without_blanks(line);
    if (!line.empty()) lines.push_back({number, std::string(line), {}});
  }
  return lines;
}

// A data row of a pedigree has at least four cells; no list line needs them.
bool holds_pedigree_row(const std::vector<ListLine>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const ListLine& line) {
    return std::count(line.text.begin(), line.text.end(), ',') >= 3;
  });
}

[[noreturn]] void refuse_list_line(const std::string& path, const std::string& folder,
                                   const ListLine& line) {
  const std::string start = "Line " + std::to_string(line.number) + " of the pedigree list " +
                            path + " names \"" + printable(line.text) + "\"";
  const std::string field = first_field(line);
  if (holds_control_byte(field))
    throw_error(start + ", which holds a control character (shown as ?) and so names no file");
  const std::string tried = ends_in_csv(field) ? folder + field : folder + field + CSV;
  throw_error(start + ", but " + tried + " does not open");
}

}  // namespace

std::optional<std::vector<ListLine>> pedigree_list(const PedigreeFile& input,
                                                   const std::string& folder) {
  std::vector<ListLine> lines =
      list_lines(input.bytes ? std::string_view(*input.bytes) : std::string_view());
  if (lines.empty()) {
    std::cerr << "Warning: the input file " << input.path
              << " holds no pedigree (it is empty or has blank lines only), so nothing is "
                 "analysed.\n"
              << std::flush;
    return lines;
  }
  for (ListLine& line : lines) {
    line.pedigree = named_file(folder, first_field(line));
    if (!line.pedigree.empty()) continue;
    // A first line that names no file: a pedigree's header, as meant.
    if (&line == &lines.front() || holds_pedigree_row(lines)) return std::nullopt;
    refuse_list_line(input.path, folder, line);
  }
  return lines;
}

void check_list_names(const std::string& path, const std::vector<ListLine>& lines) {
  // Name of each pedigree seen so far -> its line.
  std::unordered_map<std::string, const ListLine*> seen;
  for (const ListLine& line : lines) {
    check_pedigree_name(line.pedigree, "line " + std::to_string(line.number) + " (\"" +
                                           line.text + "\") of the pedigree list " + path);
    const std::string name = get_filename(line.pedigree);
    const auto earlier = seen.emplace(name, &line);
    if (earlier.second) continue;
    const ListLine& first = *earlier.first->second;
    throw_error("Lines " + std::to_string(first.number) + " (\"" + first.text + "\") and " +
                std::to_string(line.number) + " (\"" + line.text + "\") of the pedigree list " +
                path + " both name a pedigree called \"" + name +
                "\", and the output files named after it would overwrite each other, or "
                "their rows in the results table would carry the same name: every pedigree "
                "of a list needs its own file name");
  }
}

namespace {

// What in a pedigree name would break a cell of the results table.
const char* cell_breaker(const std::string& name) {
  for (const char c : name) {
    if (c == ',') return "a comma";
    if (c == '"') return "a double quote";
    if (c == '\r') return "a carriage return";
    if (c == '\n') return "a line feed";
  }
  return nullptr;
}

}  // namespace

void check_pedigree_name(const std::string& path, const std::string& named_by) {
  const std::string name = get_filename(path);
  const char* breaker = cell_breaker(name);
  if (breaker == nullptr) return;
  throw_error("The pedigree file " + printable(path) +
              (named_by.empty() ? std::string() : ", named by " + printable(named_by) + ",") +
              " has a name (\"" + printable(name) + "\") that holds " + breaker +
              ": a pedigree's name fills a cell of the results table and begins the names of "
              "its output files, so it may hold no comma, double quote or line break; rename "
              "the file");
}

std::string get_path(std::string path) {
  const std::vector<std::string> pieces = split_vector(path, '/');
  std::string folder;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) folder += pieces[i] + '/';
  return folder;
}

std::string get_filename(std::string path) {
  const std::vector<std::string> pieces = split_vector(path, '/');
  if (pieces.empty()) return "";
  const std::vector<std::string> parts = split_vector(pieces.back(), '.');
  return parts.empty() ? "" : parts.front();
}

}  // namespace quorv
