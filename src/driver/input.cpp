#include "driver/input.h"

#include <fstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver/quorv.h"
#include "driver/utils.h"

namespace quorv {

std::string check_file(const char* path) {
  // A folder would pass as an empty list; refusing it also refuses the paths
  // whose last piece is empty ("/", "a//").
  const std::string text(path);
  if (!opens_for_reading(text)) throw_error(ERROR_PINP);
  return text;
}

namespace {

// A list line less one final carriage return, so that a list saved with CR LF
// line ends names the same files as one with LF.
std::string without_cr(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool ends_in_csv(const std::string& text) {
  return text.size() >= CSV.size() &&
         text.compare(text.size() - CSV.size(), CSV.size(), CSV) == 0;
}

// The file that `name`, a list line or its first field, names in `folder`:
// the name with ".csv" added or, for a name written with its ".csv", the name
// itself; empty when neither opens.
std::string named_file(const std::string& folder, const std::string& name) {
  if (opens_for_reading(folder + name + CSV)) return folder + name + CSV;
  if (ends_in_csv(name) && opens_for_reading(folder + name)) return folder + name;
  return "";
}

}  // namespace

bool check_setfile(std::string path, std::string folder) {
  std::ifstream in(path, std::ios::binary);
  if (!in.good()) fatal_text(ERROR_INPT + " [check_setfile()].\n");
  std::string line;
  while (std::getline(in, line))
    if (named_file(folder, without_cr(line)).empty()) return false;
  return true;
}

std::string list_pedigree_path(const std::string& folder, const std::string& first_field) {
  const std::string file = named_file(folder, first_field);
  return file.empty() ? folder + first_field + CSV : file;
}

void check_list_names(const std::string& path, const std::string& folder) {
  std::ifstream in(path, std::ios::binary);
  if (!in.good()) fatal_text(ERROR_INPT + " [check_list_names()].\n");
  // Name of each pedigree seen so far -> its line number and text.
  std::unordered_map<std::string, std::pair<std::uint64_t, std::string>> seen;
  std::string line;
  for (std::uint64_t number = 1; std::getline(in, line); ++number) {
    if (line.empty()) continue;  // the list reader skips empty lines too
    // Split as the list reader splits, so "\r" and ",a" give an empty first field.
    const std::vector<std::string> fields = split_line(line, ',');
    const std::string first_field = fields.empty() ? std::string() : fields.front();
    const std::string pedigree = list_pedigree_path(folder, first_field);
    const std::string shown = without_cr(line);
    check_pedigree_name(pedigree, "line " + std::to_string(number) + " (\"" + shown +
                                      "\") of the pedigree list " + path);
    const std::string name = get_filename(pedigree);
    const auto earlier = seen.emplace(name, std::make_pair(number, shown));
    if (earlier.second) continue;
    const std::uint64_t first_number = earlier.first->second.first;
    const std::string& first_line = earlier.first->second.second;
    throw_error("Lines " + std::to_string(first_number) + " (\"" + first_line + "\") and " +
                std::to_string(number) + " (\"" + shown + "\") of the pedigree list " + path +
                " both name a pedigree called \"" + name +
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

// The text with its line breaks shown as '?', so that a message stays one line.
std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = '?';
  return text;
}

}  // namespace

void check_pedigree_name(const std::string& path, const std::string& named_by) {
  const std::string name = get_filename(path);
  const char* breaker = cell_breaker(name);
  if (breaker == nullptr) return;
  throw_error("The pedigree file " + one_line(path) +
              (named_by.empty() ? std::string() : ", named by " + one_line(named_by) + ",") +
              " has a name (\"" + one_line(name) + "\") that holds " + breaker +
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
