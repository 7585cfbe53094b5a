#include "pedigree/export_checks.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pedigree/pedigree.h"

namespace quorv {

namespace {

// What a short row most likely shows: a file exported with another separator.
std::string separator_note(const std::vector<std::string>& cells) {
  const std::string& first = cells.front();
  if (first.find(';') != std::string::npos)
    return "; cells are separated by commas, and this row holds semicolons";
  if (first.find('\t') != std::string::npos)
    return "; cells are separated by commas, and this row holds tabs";
  return "";
}

// An empty identity would match every empty parent cell as a late parent.
[[noreturn]] void refuse_empty_identity(std::size_t row, const std::string& path) {
  throw_error("Data row " + std::to_string(row + 1) + " of the pedigree file " + path +
              " has an empty identity cell: every individual needs an identity, and rows of "
              "empty cells at the end of a spreadsheet export must be deleted");
}

bool all_cells_empty(const std::vector<std::string>& cells) {
  return std::all_of(cells.begin(), cells.end(), [](const std::string& c) { return c.empty(); });
}

// The separator of another export that a first cell holds: ';' or '\t', or 0.
char other_separator(const std::string& text) {
  if (text.find(';') != std::string::npos) return ';';
  if (text.find('\t') != std::string::npos) return '\t';
  return 0;
}

std::string short_row_message(const std::string& row_name, const std::vector<std::string>& row,
                              const std::string& path) {
  return row_name + " of the pedigree file " + path +
         " has fewer than four cells (identity, dam, second parent, fitness): \"" +
         cells_excerpt(row, row.size()) + "\"" + separator_note(row);
}

// A row of four cells or more whose first cell holds semicolons or tabs:
// decimal commas split a semicolon or tab export's rows.
std::string separator_message(const std::string& row_name, const std::string& cell,
                              const std::vector<std::string>& row, const std::string& path) {
  return row_name + " of the pedigree file " + path + " has " + cell + " that holds " +
         (other_separator(row.front()) == ';' ? "semicolons" : "tabs") + ": \"" +
         cells_excerpt(row, row.size()) + "\"" + separator_note(row);
}

// Refuses a file without data rows, rows without the four fixed cells and
// rows without an identity. A row of empty cells is refused for its identity
// whatever its width; otherwise short rows come first, so that a binary file
// is refused for its rows, not for identities that its NUL bytes left empty.
// A semicolon export is refused whatever its cell count: its decimal commas
// can give a row four cells. A header is refused for semicolons in its first
// cell, the identity's name, so that later column names may hold them. The
// refusals for no data rows and for short rows add `list_reading`, what the
// file would name as a pedigree list.
void check_rows(const TextTable& table, const std::vector<std::string>& header,
                const std::string& path, const std::string& list_reading) {
  if (table.empty())
    throw_error("The pedigree file " + path + " has no data rows" + list_reading);
  std::size_t unnamed = table.size();
  for (std::size_t r = 0; r < table.size(); ++r) {
    const std::vector<std::string>& row = table[r];
    if (all_cells_empty(row)) refuse_empty_identity(r, path);
    if (row.size() < FIRST_FACTOR_CELL)
      throw_error(short_row_message("Data row " + std::to_string(r + 1), row, path) +
                  list_reading);
    if (other_separator(row.front()) != 0)
      throw_error(separator_message("Data row " + std::to_string(r + 1), "an identity cell", row,
                                    path));
    if (row.front().empty() && unnamed == table.size()) unnamed = r;
  }
  if (unnamed < table.size()) refuse_empty_identity(unnamed, path);
  // A header of one cell holds no comma at all: it is short, not mixed.
  if (!header.empty() && other_separator(header.front()) != 0)
    throw_error(header.size() == 1 ? short_row_message("The header", header, path)
                                   : separator_message("The header", "a first cell", header, path));
}

// A cell less the double quotes that R writes around texts by default.
std::string_view unquoted(std::string_view cell) {
  if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"')
    return cell.substr(1, cell.size() - 2);
  return cell;
}

// What every refusal of row names in the first column says before its recipe.
constexpr char ROW_NAMES[] =
    "the first column holds row names, not identities: write the file with ";

bool digits_only(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The first cells of the rows are whole numbers in digits, bare or quoted,
// each above the one before: R's row names or pandas' index, from 1 or 0, or
// of the rows kept from a larger table (3, 7, 8, ...).
bool row_numbers(const TextTable& table) {
  std::int64_t previous = -1;
  for (const std::vector<std::string>& row : table) {
    const std::string_view cell = unquoted(row.front());
    const std::optional<std::int32_t> number = read_whole_number(cell);
    if (!digits_only(cell) || !number || *number <= previous) return false;
    previous = *number;
  }
  return true;
}

// A cell that a parent column holds for an unknown parent: empty, NA or 0.
bool unknown_parent_cell(std::string_view cell) {
  return cell.empty() || is_na(cell) || read_whole_number(cell) == 0;
}

// Column `column` holds a value of its own in every row, none of them one
// that `refused` picks.
template <typename Refused>
bool own_values(const TextTable& table, std::size_t column, Refused refused) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(table.size());
  for (const std::vector<std::string>& row : table) {
    const std::string_view cell = unquoted(row[column]);
    if (refused(cell) || !seen.insert(cell).second) return false;
  }
  return true;
}

// Column `column` holds identities: a value of its own in every row, none of
// them an unknown parent. A dam column never does, since a founder comes
// first: so a selfed line's dams, all different, are no identities.
bool identity_column(const TextTable& table, std::size_t column) {
  return own_values(table, column, unknown_parent_cell);
}

// The first cells of the rows are the numbers 1 to N, in order, bare or quoted.
bool numbered_from_one(const TextTable& table) {
  for (std::size_t r = 0; r < table.size(); ++r)
    if (unquoted(table[r].front()) != std::to_string(r + 1)) return false;
  return true;
}

// Column `column` could hold identities: a value of its own in every row.
// A column of dams or of fitness values repeats its cells.
bool distinct_cells(const TextTable& table, std::size_t column) {
  return own_values(table, column, [](std::string_view cell) { return cell.empty(); });
}

// The known parent cells, in columns `first_parent` to `column` + 2, that
// name an individual of an earlier row when the identities are in column
// `column`; matched as the reader matches them (a whole number with a point
// names its plain digits), the quotes left out.
std::size_t earlier_parents(const TextTable& table, std::size_t column, std::size_t first_parent) {
  std::unordered_map<std::string_view, std::size_t> row_of;
  row_of.reserve(table.size());
  for (std::size_t r = 0; r < table.size(); ++r) row_of.emplace(unquoted(table[r][column]), r);
  std::size_t named = 0;
  for (std::size_t r = 0; r < table.size(); ++r)
    for (std::size_t parent = first_parent; parent <= column + 2; ++parent) {
      const std::string_view cell = unquoted(table[r][parent]);
      if (unknown_parent_cell(cell)) continue;
      auto found = row_of.find(cell);
      const std::optional<std::string> digits =
          found == row_of.end() ? plain_digits(cell) : std::nullopt;
      if (digits) found = row_of.find(*digits);
      named += found != row_of.end() && found->second < r;
    }
  return named;
}

// R's write.csv and pandas' to_csv leave the header's first cell empty over
// row names or an index, R's write.table(sep = ",") the header one cell short.
// Of the two readings, identities in the first column or in the second (only
// where its cells differ row by row), the one whose parents name more earlier
// rows wins, row names at a tie (row names that are the identities); where
// neither names any (founders, or parents after their offspring), row numbers
// in the first column tell: 1 to N under a short header. Identities in the
// first column under a short header are a pedigree whose last column has no
// name.
void check_row_names(const std::vector<std::string>& header, const TextTable& table,
                     const std::string& path) {
  // A byte-order mark is no name.
  const std::string_view first =
      header.empty() ? std::string_view() : without_byte_order_mark(header.front());
  const bool unnamed = header.size() >= 2 && (first.empty() || first == "\"\"") &&
                       !all_cells_empty(header);
  const bool one_short = std::all_of(table.begin(), table.end(), [&](const auto& row) {
    return row.size() == header.size() + 1;
  });
  if (!unnamed && !one_short) return;
  // Identities read as parents name earlier rows by chance, where the row
  // names run ahead of them (4, 5, 6 over 1, 2, 3): they count as no parents.
  const bool second_identities = identity_column(table, 1);
  const std::size_t first_column = earlier_parents(table, 0, second_identities ? 2 : 1);
  const std::size_t second_column = distinct_cells(table, 1) ? earlier_parents(table, 1, 2) : 0;
  const bool row_names =
      second_column > 0 || first_column > 0
          ? second_column >= first_column
          : unnamed ? row_numbers(table) : numbered_from_one(table) && second_identities;
  const std::string shown = cells_excerpt(header, header.size());
  if (unnamed)
    throw_error("The header of the pedigree file " + path + " has an empty first cell: \"" +
                shown + "\"; " +
                (row_names ? std::string(ROW_NAMES) +
                                 "row.names = FALSE (R's write.csv) or index=False (pandas' to_csv)"
                           : "the first column holds identities, not row names: name the first "
                             "column in the header"));
  if (!row_names) return;
  throw_error("The header of the pedigree file " + path +
              " has one cell fewer than every data row" +
              (numbered_from_one(table) ? ", whose first cells are the row numbers 1 to " +
                                              std::to_string(table.size())
                                        : std::string()) +
              ": \"" + shown + "\" over \"" + cells_excerpt(table.front(), table.front().size()) +
              "\"; " + ROW_NAMES +
              "write.table(ped, \"ped.csv\", sep = \",\", row.names = FALSE, quote = FALSE)");
}

// The cells of a row up to its last one that is not empty: a row that ends in
// commas has no further column.
std::size_t used_width(const std::vector<std::string>& row) {
  std::size_t width = row.size();
  while (width > 0 && row[width - 1].empty()) --width;
  return width;
}

// An integer written in digits, with its sign: the part of a number before a
// decimal comma.
bool integer_digits(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  return digits_only(text);
}

// What the rows with a fitness say of decimal commas in a comma file, which
// split every number that is not whole in two: "0,950111" takes two cells.
struct DecimalCommas {
  std::size_t first = 0;  // the first split row
  std::size_t split = 0;  // rows wider than the header, a whole number then digits
  std::size_t whole = 0;  // rows no wider, with a whole fitness that no comma splits
  std::set<std::string> decimals;  // the digits after the fitness, while few
  bool leading_zero = false;  // "051": digits no count or code is written with
  bool ruled_out = false;  // a decimal point, or cells that no split explains

  void note(const std::vector<std::string>& row, std::size_t r, std::size_t width) {
    for (std::size_t c = FITNESS_CELL; c < row.size(); ++c)
      if (row[c].find('.') != std::string::npos) ruled_out = true;
    const std::size_t used = used_width(row);
    // Each cell from the fitness on splits once at the most.
    const std::size_t widest = width + (width - FITNESS_CELL);
    if (used <= width) {
      ruled_out = ruled_out || !integer_digits(row[FITNESS_CELL]);
      ++whole;
    } else if (used <= widest && integer_digits(row[FITNESS_CELL]) &&
               digits_only(row[FIRST_FACTOR_CELL])) {
      if (split++ == 0) first = r;
      const std::string& digits = row[FIRST_FACTOR_CELL];
      if (decimals.size() <= split) decimals.insert(digits);
      leading_zero = leading_zero || (digits.size() > 1 && digits.front() == '0');
    } else {
      ruled_out = true;
    }
  }
  // The decimals of a measured fitness are many, and some begin with 0; a
  // code, a year or a count in an unnamed column takes few values, and a
  // zero-padded code (a month) few more.
  bool likely() const {
    constexpr std::size_t PADDED_CODES = 12;
    const std::size_t values = decimals.size();
    return !ruled_out && split > whole && values > 2 &&
           (2 * values > split || (leading_zero && values > PADDED_CODES));
  }
};

// Decimal commas in a comma file: every row with a fitness wider than the
// header but the fewer whose fitness is whole; a fitness NA holds no comma.
// `width` counts the header's cells up to the last that names a column.
// Rows that carry more cells than the header names, with a fitness of their
// own, are read as they are. Gives the refusal, or nothing.
std::string split_fitness_refusal(const TextTable& table, std::size_t width,
                                  const std::string& path) {
  if (width < FIRST_FACTOR_CELL) return "";
  DecimalCommas commas;
  for (std::size_t r = 0; r < table.size() && !commas.ruled_out; ++r)
    if (!is_na(table[r][FITNESS_CELL])) commas.note(table[r], r, width);
  if (!commas.likely()) return "";
  const std::vector<std::string>& row = table[commas.first];
  return "Data row " + std::to_string(commas.first + 1) + " of the pedigree file " + path +
         " has " + std::to_string(used_width(row)) + " cells, more than the " +
         std::to_string(width) + " of the header, and so has every data row with a fitness" +
         (commas.whole == 0 ? std::string()
                            : " but the " + std::to_string(commas.whole) + " whose fitness is whole") +
         ": \"" +
         cells_excerpt(row, row.size()) + "\"; its fitness \"" +
         cells_excerpt({row[FITNESS_CELL], row[FIRST_FACTOR_CELL]}, 2) +
         "\" looks split at a decimal comma: write decimal points, or name every column in the "
         "header when the rows hold more columns";
}

// UTF-16 text (a spreadsheet's "Unicode text") has a NUL byte in every
// character of ASCII: its cells would read as empty.
void check_encoding(std::string_view bytes, const std::string& path) {
  if (utf16_text(bytes))
    throw_error("The pedigree file " + path +
                " is UTF-16 text: save as UTF-8 (in a spreadsheet, "
                "\"CSV UTF-8 (comma delimited)\")");
}

// The cells of the header line up to the last that names a column; a
// spreadsheet's empty last cells name none.
std::size_t header_width(std::string_view bytes) {
  std::string_view first = bytes.substr(0, bytes.find('\n'));
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  while (!first.empty() && (first.back() == ',' || first.back() == ' ' || first.back() == '\t'))
    first.remove_suffix(1);
  if (first.empty()) return 0;
  return static_cast<std::size_t>(std::count(first.begin(), first.end(), ',')) + 1;
}

// The cells of the header line, which the text reader drops: none when the
// first line is empty, since the reader then takes the next line as data.
std::vector<std::string> header_cells(std::string_view bytes) {
  const std::string_view first = bytes.substr(0, bytes.find('\n'));
  if (empty_line(first)) return {};
  return split_line(std::string(first), ',');
}

}  // namespace

ExportShape check_export(std::string_view bytes, const TextTable& table, const std::string& path,
                         const std::string& list_reading) {
  check_encoding(bytes, path);
  const std::vector<std::string> header = header_cells(bytes);
  ExportShape shape;
  shape.named_columns = header_width(bytes);
  // Before the reader's repeat check: rows of empty cells below a spreadsheet's data,
  // or a binary file's NUL bytes, leave empty identities that repeat.
  check_rows(table, header, path, list_reading);
  check_row_names(header, table, path);
  shape.split_fitness = split_fitness_refusal(table, shape.named_columns, path);
  return shape;
}

}  // namespace quorv
