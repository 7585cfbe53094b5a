#include "driver/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Cells of a pedigree row: identity, dam, second parent, fitness.
constexpr std::size_t PEDIGREE_CELLS = 4;

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool ends_in_csv(const std::string& text) { return ends_with(text, CSV); }

// A path that a list line gives: as it stands when absolute, otherwise in the
// list's folder.
std::string in_folder(const std::string& folder, const std::string& name) {
  return !name.empty() && name.front() == '/' ? name : folder + name;
}

// The errno of a file at `path` that exists but does not open for reading
// (permissions), or 0.
int unreadable(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  return errno;
}

// What the first field of a list line names: the file that opens, or the
// file tried, with the reason when it exists and does not open.
struct Member {
  std::string path;  // the file that opens; empty when none
  std::string tried;
  int error = 0;
  bool control = false;  // a control byte names no file (a NUL would cut the path short)
};

Member find_member(const std::string& folder, const std::string& name) {
  Member member;
  if (holds_control_byte(name)) {
    member.control = true;
    return member;
  }
  const std::string path = in_folder(folder, name);
  // The name with ".csv" added, then, for a name written with it, as it stands.
  std::vector<std::string> candidates = {path + CSV};
  if (ends_in_csv(name)) candidates.push_back(path);
  member.tried = candidates.back();
  for (const std::string& candidate : candidates) {
    if (opens_for_reading(candidate)) {
      member.path = candidate;
      return member;
    }
    if (member.error != 0) continue;
    member.error = unreadable(candidate);
    if (member.error != 0) member.tried = candidate;
  }
  return member;
}

// The text before a list line's first comma: the pedigree that it names.
std::string first_field(const ListLine& line) { return line.text.substr(0, line.text.find(',')); }

// A line with the cells of a pedigree row, an empty last cell counted ("b,0,0,"
// has four); no list line needs them. Further empty cells do not count: a
// list saved from a spreadsheet has lines as "p1,,,".
bool pedigree_width(const ListLine& line) {
  std::size_t cells = 0;
  std::size_t used = 0;  // up to the last cell that is not blank
  for (std::size_t start = 0;; start = line.text.find(',', start) + 1) {
    const std::size_t end = std::min(line.text.find(',', start), line.text.size());
    ++cells;
    if (!without_blanks(std::string_view(line.text).substr(start, end - start)).empty())
      used = cells;
    if (end == line.text.size()) break;
  }
  return std::min(cells, used + 1) >= PEDIGREE_CELLS;
}

// The lines of the input that are not blank, as the list test reads them, up
// to a second line with a pedigree row's cells after a first one, since a
// pedigree's header and row end the test.
std::vector<ListLine> list_lines(std::string_view bytes) {
  bytes = without_byte_order_mark(bytes);
  std::vector<ListLine> lines;
  std::uint64_t number = 1;
  for (std::size_t start = 0; start < bytes.size(); ++number) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = without_blanks(line);
    if (line.empty()) continue;
    lines.push_back({number, std::string(line), {}});
    if (lines.size() > 1 && pedigree_width(lines.front()) && pedigree_width(lines.back())) break;
  }
  return lines;
}

// A pedigree, whatever files lie beside it (replicates 1.csv, 2.csv ...): a
// first line of a pedigree row's cells alone or with such a row after it, or
// two rows or more that all have them under a shorter header. Otherwise a
// first line of four cells can only be a list line with notes after commas.
bool pedigree_shape(const std::vector<ListLine>& lines) {
  const auto later = lines.begin() + 1;
  if (pedigree_width(lines.front()) &&
      (lines.size() == 1 || std::any_of(later, lines.end(), pedigree_width)))
    return true;
  return lines.size() > 2 && std::all_of(later, lines.end(), pedigree_width);
}

bool holds_pedigree_row(const std::vector<ListLine>& lines) {
  return std::any_of(lines.begin(), lines.end(), pedigree_width);
}

// An input whose first line names no file and that may still be a list with a
// typo there: no line has a pedigree row's cells, the first holds no control
// byte (a binary file, a tab-separated export), and it is that one line or
// another line names a file.
bool may_be_list(const std::string& folder, const std::vector<ListLine>& lines) {
  if (holds_pedigree_row(lines) || holds_control_byte(lines.front().text)) return false;
  return lines.size() == 1 || std::any_of(lines.begin() + 1, lines.end(), [&](const ListLine& l) {
           return !find_member(folder, first_field(l)).path.empty();
         });
}

// What a list line names, read as a list line: 'names "sub/pz", but sub/pz.csv
// does not open'.
std::string list_line_reading(const ListLine& line, const Member& member) {
  const std::string names = "names \"" + printable(line.text) + "\"";
  if (member.control)
    return names + ", which holds a control character (shown as ?) and so names no file";
  return names + ", but " + member.tried + " does not open" +
         (member.error != 0 ? std::string(" (") + std::strerror(member.error) + ")" : "");
}

}  // namespace

std::string list_folder(const PedigreeFile& input) {
  const std::string folder = get_path(input.path);
  const bool descriptors = folder == "/dev/" || folder == "/dev/fd/" ||
                           (folder.rfind("/proc/", 0) == 0 && ends_with(folder, "/fd/"));
  return descriptors ? "" : folder;
}

std::optional<std::vector<ListLine>> pedigree_list(PedigreeFile& input,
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
  if (pedigree_shape(lines)) {
    // A list whose first line carries notes of three commas: said where the
    // pedigree reading fails for its width or its rows.
    if (pedigree_width(lines.front()) &&
        !find_member(folder, first_field(lines.front())).path.empty())
      input.list_reading = "; if " + input.path + " is a pedigree list, its line " +
                           std::to_string(lines.front().number) + " \"" +
                           printable(lines.front().text) +
                           "\" is read as a pedigree's header, since it has four cells or more: "
                           "give a list line's note no more than two commas";
    return std::nullopt;
  }
  for (ListLine& line : lines) {
    const Member member = find_member(folder, first_field(line));
    line.pedigree = member.path;
    if (!line.pedigree.empty()) continue;
    const bool first = &line == &lines.front();
    // A first line that names no file: a pedigree's header, as meant, or a typo.
    if ((first && member.error == 0) || holds_pedigree_row(lines)) {
      if (first && may_be_list(folder, lines))
        input.list_reading = "; if " + input.path + " is a pedigree list, its line " +
                             std::to_string(line.number) + " " + list_line_reading(line, member);
      return std::nullopt;
    }
    throw_error("Line " + std::to_string(line.number) + " of the pedigree list " + input.path +
                " " + list_line_reading(line, member));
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
