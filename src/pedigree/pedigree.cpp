#include "pedigree/pedigree.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <utility>

#include "driver/input.h"
#include "pedigree/export_checks.h"

namespace quorv {

namespace {

// The data row (from 0) of every identity.
using IdentityRows = std::unordered_map<std::string_view, std::size_t>;

// The texts of a parent that is not recorded, besides the empty cell.
bool unknown_parent_code(const std::string& text) { return text == "0" || text == "NA"; }

// Parent cells that name no individual of the file and so count as unknown;
// empty cells and the codes of an unknown parent are not counted.
struct NamelessParents {
  std::size_t count = 0;
  std::size_t row = 0;     // data row of the first, from 0
  std::size_t parent = 0;  // its cell: 1 dam, 2 second parent

  void note(const std::string& text, std::size_t r, std::size_t p) {
    // "0.0" is the 0 of a float column.
    if (text.empty() || is_na(text) || unknown_parent_code(plain_digits(text).value_or(text)))
      return;
    if (count++ == 0) {
      row = r;
      parent = p;
    }
  }
};

// A typo, an identity exported as 1e+05 or a parent without a row of its own
// silently makes offspring unrelated: the one line says how often and where first.
std::string nameless_warning(const NamelessParents& nameless, const TextTable& table,
                             const std::string& path) {
  if (nameless.count == 0) return "";
  const std::string cell = "\"" + cells_excerpt({table[nameless.row][nameless.parent]}, 1) +
                           "\", the " + (nameless.parent == 1 ? "dam" : "second parent") +
                           " of data row " + std::to_string(nameless.row + 1) + ".\n";
  const std::string file = "Warning: the pedigree file " + path + " has ";
  if (nameless.count == 1)
    return file + "1 parent cell that names no individual of the file, so it counts as an "
                  "unknown parent: " + cell;
  return file + std::to_string(nameless.count) +
         " parent cells that name no individual of the file, so they count as unknown "
         "parents; the first is " + cell;
}

// An identity that is also the code of an unknown parent: identities counted
// from 0, as pandas' index gives them, make every later 0 that individual.
// Such a file can be meant, so the run goes on; one line per code named.
std::string code_identity_warning(const std::vector<std::string>& ids,
                                  const PedigreeTable& codes, const std::string& path) {
  std::string warning;
  for (const std::string code : {"0", "NA"}) {
    const std::size_t row = std::find(ids.begin(), ids.end(), code) - ids.begin() + 1;
    if (row > ids.size()) continue;
    std::size_t cells = 0;
    for (const std::vector<std::uint64_t>& c : codes) cells += (c[1] == row) + (c[2] == row);
    if (cells == 0) continue;
    const std::string other = code == "0" ? "NA" : "0";
    const bool other_taken = std::find(ids.begin(), ids.end(), other) != ids.end();
    warning += "Warning: the pedigree file " + path + " has an individual with the identity \"" +
               code + "\" (data row " + std::to_string(row) + "), and " +
               std::to_string(cells) +
               (cells == 1 ? " parent cell names it, so it is read as that individual, not as an "
                             "unknown parent"
                           : " parent cells name it, so they are read as that individual, not as "
                             "unknown parents") +
               "; where an unknown parent is meant, " +
               (code == "0" ? "renumber the identities from 1"
                            : "give that individual an identity other than NA") +
               ", or " +
               (other_taken ? std::string("leave the cells of unknown parents empty")
                            : "write " + other + " for unknown parents") +
               ".\n";
  }
  return warning;
}

// The refusal of a fitness cell that is neither "NA" nor a number filling the
// cell: text there would read as 0, or as a prefix, and enter the analysis.
std::string fitness_refusal(std::size_t row, const std::string& cell, const std::string& path) {
  return "The fitness of data row " + std::to_string(row + 1) + " of the pedigree file " + path +
         " is not a number: \"" + cells_excerpt({cell}, 1) +
         "\" (write NA for an unknown fitness; the decimal point is '.')";
}

// What a numeric cell holds that names no row: a role names the cell, as
// "dam (column 2)".
[[noreturn]] void refuse_numeric_cell(std::size_t row, const std::string& role,
                                      const std::string& text, const std::string& path) {
  throw_error("The " + role + " of data row " + std::to_string(row + 1) +
              " of the pedigree file " + path +
              (digits_past_32_bits(text) ? " is past the 32-bit range: \""
                                         : " is not a whole number: \"") +
              cells_excerpt({text}, 1) +
              "\" (with identities 1 to N, a parent is the whole number of its row, or 0 or NA "
              "when unknown; from R, write the identity columns with format(x, scientific = "
              "FALSE, trim = TRUE))");
}

// Identities that already are the row numbers 1..N, in order, each a whole
// number of "-.0123456789" ("01" and "1.0" are, "1-19" and "1.5" are not).
// An identity written in digits past 32 bits among such identities is refused:
// its low bits could pass for a row.
bool numeric_identities(const std::vector<std::string>& ids, const std::string& path) {
  std::size_t past = ids.size();
  for (std::size_t r = 0; r < ids.size(); ++r) {
    if (isNumeric(ids[r]) && read_whole_number(ids[r]) == static_cast<std::int32_t>(r + 1))
      continue;
    if (past == ids.size() && digits_past_32_bits(ids[r])) {
      past = r;
      continue;
    }
    return false;
  }
  if (past < ids.size()) refuse_numeric_cell(past, "identity (column 1)", ids[past], path);
  return true;
}

// The code of a parent cell of numeric identities: empty and "NA" are
// unknown, and so is a zero in any form ("00", "0.0", "-0", " 0"); a cell
// that begins as a number must be a whole one; a text that does not ("x")
// names nobody.
std::uint64_t numeric_parent_code(const std::string& text, std::size_t row, std::size_t parent,
                                  const std::string& path, NamelessParents& nameless) {
  if (text.empty() || is_na(text)) return 0;
  if (!begins_with_number(text)) {
    nameless.note(text, row, parent);
    return 0;
  }
  const std::optional<std::int32_t> value = read_whole_number(text);
  if (!value)
    refuse_numeric_cell(row, parent == 1 ? "dam (column 2)" : "second parent (column 3)", text,
                        path);
  // A negative code wraps, as the engines' check expects.
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(*value));
}

PedigreeTable code_numeric_parents(const TextTable& table, const std::string& path,
                                   NamelessParents& nameless) {
  PedigreeTable codes;
  codes.reserve(table.size());
  for (std::size_t r = 0; r < table.size(); ++r)
    codes.push_back({r + 1, numeric_parent_code(table[r][1], r, 1, path, nameless),
                     numeric_parent_code(table[r][2], r, 2, path, nameless)});
  return codes;
}

// The engines read every known parent's row before its offspring's; a numeric
// parent code that is negative, not below its own row or beyond N breaks that.
void check_parent_codes(const PedigreeTable& codes, const TextTable& table,
                        const std::string& path) {
  const std::size_t r = first_bad_row(codes);
  if (r == codes.size()) return;
  throw_error(ERROR_ROWP + ": data row " + std::to_string(r + 1) + " of the pedigree file " +
              path + " (" + cells_excerpt(table[r], 3) +
              ") names a parent that is not an earlier row");
}

// A parent text that is the identity of the row itself or of a later row:
// counting it as not recorded would silently change F. Identities counted
// from 0 make the code 0 an individual too.
[[noreturn]] void refuse_late_parent(std::size_t row, const std::string& parent,
                                     std::size_t listed, const std::string& path) {
  std::string code_note;
  if (unknown_parent_code(parent))
    code_note = "; \"" + parent +
                "\" is also the code of an unknown parent: renumber the identities from 1, or "
                "write unknown parents as " + (parent == "0" ? "NA" : "0");
  throw_error("Data row " + std::to_string(row + 1) + " of the pedigree file " + path +
              " names the parent \"" + cells_excerpt({parent}, 1) +
              "\", which is the identity of data row " + std::to_string(listed + 1) +
              (listed == row ? " itself" : "") + ": parents must come before their offspring" +
              code_note);
}

// The identity that a parent text names: the one written exactly like it, else
// the one in the plain digits of a whole number written as a float ("100066.0"
// and "1.00066e+05" name 100066), as pandas writes a parent column with gaps.
IdentityRows::const_iterator identity_of(const std::string& text, const IdentityRows& row_of) {
  const auto exact = row_of.find(text);
  if (exact != row_of.end()) return exact;
  const std::optional<std::string> digits = plain_digits(text);
  return digits ? row_of.find(*digits) : row_of.end();
}

// Each parent text names the earlier row with exactly that identity, or 0
// when no row has it; one look-up per parent cell in the rows of every identity.
PedigreeTable code_text_identities(const TextTable& table, const IdentityRows& row_of,
                                   const std::string& path, NamelessParents& nameless) {
  PedigreeTable codes;
  codes.reserve(table.size());
  for (std::size_t r = 0; r < table.size(); ++r) {
    std::vector<std::uint64_t> code = {r + 1, 0, 0};
    for (std::size_t parent = 1; parent <= 2; ++parent) {
      const std::string& text = table[r][parent];
      const auto found = identity_of(text, row_of);
      if (found == row_of.end()) {
        nameless.note(text, r, parent);
        continue;
      }
      if (found->second >= r) refuse_late_parent(r, text, found->second, path);
      code[parent] = found->second + 1;
    }
    codes.push_back(std::move(code));
  }
  return codes;
}

// The pedigree table of the file, after the check for repeated identities.
PedigreeTable code_identities(const TextTable& table, const std::vector<std::string>& ids,
                              const std::string& path, NamelessParents& nameless) {
  // Views of the identities, which outlive the map: none is copied.
  const IdentityRows row_of =
      first_positions(std::vector<std::string_view>(ids.begin(), ids.end()));
  if (!numeric_identities(ids, path)) return code_text_identities(table, row_of, path, nameless);
  PedigreeTable codes = code_numeric_parents(table, path, nameless);
  check_parent_codes(codes, table, path);
  return codes;
}

// An unsigned code by truncation; a negative value wraps like the text form,
// and a value with no integer form gives 0.
std::uint64_t truncated_code(double value) {
  constexpr double two_to_63 = 9223372036854775808.0;
  if (!(value > -two_to_63 && value < 2 * two_to_63)) return 0;
  if (value < 0) return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
  return static_cast<std::uint64_t>(value);
}

}  // namespace

bool is_na(std::string_view cell) { return without_blanks(cell) == "NA"; }

std::string cells_excerpt(const std::vector<std::string>& cells, std::size_t count) {
  // Longest excerpt of a row that a message quotes.
  constexpr std::size_t limit = 60;
  std::string text;
  for (std::size_t i = 0; i < count && i < cells.size(); ++i) {
    if (i > 0) text += ',';
    text += cells[i];
  }
  if (text.size() > limit) text = text.substr(0, limit) + "...";
  return printable(std::move(text));
}

Pedigree::Pedigree(PedigreeFile file) : name(std::move(file.path)) {
  TextTable table;
  {
    const std::string bytes = file.bytes ? std::move(*file.bytes) : file_bytes(name);
    table = text_table(bytes, false, true);
    ExportShape shape = check_export(bytes, table, name, file.list_reading);
    named_columns = shape.named_columns;
    split_fitness = std::move(shape.split_fitness);
  }
  N = table.size();

  // Every row has its identity cell: the reader keeps no row without a field.
  IDs.reserve(N);
  for (const auto& row : table) IDs.push_back(row[0]);
  NamelessParents nameless;
  pedigree_table = code_identities(table, IDs, name, nameless);
  const std::string warning = nameless_warning(nameless, table, name) +
                              code_identity_warning(IDs, pedigree_table, name);

  std::vector<std::string> fitness_cells;
  fitness_cells.reserve(N);
  fitness.reserve(N);
  m_sfactors.reserve(N);
  for (std::size_t r = 0; r < N; ++r) {
    const std::vector<std::string>& row = table[r];
    const std::string& cell = row[FITNESS_CELL];
    double value = 0;
    // Refused only by LR and NNLR, which read the fitness; the first one counts.
    if (!read_cell_number(cell, value) && !is_na(cell) && unreadable_fitness.empty())
      unreadable_fitness = fitness_refusal(r, cell, name);
    fitness.push_back(value);
    fitness_cells.push_back(cell);
    // Only the row's own cells: one very long row must not widen every row.
    m_sfactors.emplace_back(row.begin() + FIRST_FACTOR_CELL, row.end());
    n_extra = std::max(n_extra, m_sfactors.back().size());
  }
  wcol = fitness;
  table.clear();
  table.shrink_to_fit();

  map = keep_parents(pedigree_table, define_t(pedigree_table));
  eval.assign(N, true);
  update_eval(std::move(fitness_cells));

  F_values = p_coancestry(pedigree_table, map, std::vector<double>{0.0}, 0.0);
  Fa = a_inbreeding(pedigree_table, F_values);
  Ff = F_values * Fa;
  // Here, where every method reads its pedigree, --d included; the run goes on.
  std::cerr << warning << std::flush;
}

Pedigree::~Pedigree() {
  kill_pVector(g);
  kill_pVector(gd);
}

void Pedigree::update_eval(std::vector<std::string> column) {
  if (column.size() != N)
    fatal_text(
        "ERROR: diferent number of individuals in eval vector and control vector "
        "(update_eval())\n",
        false);
  for (std::size_t i = 0; i < N; ++i)
    if (is_na(column[i])) eval[i] = false;
}

std::vector<double> Pedigree::g_inbreeding(double purging) const {
  return p_coancestry(pedigree_table, map, F_values, purging);
}

std::string Pedigree::get_name() const { return get_filename(name); }

TextTable Pedigree::get_m_sfactors() const {
  TextTable padded = m_sfactors;
  for (auto& row : padded) row.resize(n_extra);
  return padded;
}

namespace {

// The first three cells of every row (fewer when a row has fewer), converted.
template <class Cell, class Convert>
PedigreeTable first_three_cells(const std::vector<std::vector<Cell>>& table, Convert convert) {
  PedigreeTable codes;
  codes.reserve(table.size());
  for (const auto& row : table) {
    std::vector<std::uint64_t> code;
    for (std::size_t i = 0; i < 3 && i < row.size(); ++i) code.push_back(convert(row[i]));
    codes.push_back(std::move(code));
  }
  return codes;
}

}  // namespace

PedigreeTable take_pedigree(const TextTable& table) {
  return first_three_cells(table, [](const std::string& cell) {
    return static_cast<std::uint64_t>(read_integer(cell));
  });
}

PedigreeTable take_pedigree(const std::vector<std::vector<double>>& table) {
  return first_three_cells(table, truncated_code);
}

TextTable take_s_pedigree(const TextTable& table) {
  TextTable cells;
  cells.reserve(table.size());
  for (const auto& row : table)
    cells.emplace_back(row.begin(), row.begin() + std::min<std::ptrdiff_t>(3, row.size()));
  return cells;
}

double RSS_fitness(const std::vector<double>& w, const std::vector<double>& g, double b) {
  assert(g.size() >= w.size());
  double sum = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double residual = w[i] - b * g[i];
    sum += residual * residual;
  }
  return sum;
}

void base_eval(Mask& mask, const std::vector<double>& a, const std::vector<double>& b) {
  assert(a.size() >= mask.size() && b.size() >= mask.size());
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (!(a[i] == 0) || !(b[i] == 0)) mask[i] = false;
}

void slog(std::vector<double>& w, Mask& mask) {
  assert(mask.size() >= w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] > 0)
      w[i] = std::log(w[i]);
    else
      mask[i] = false;
  }
}

}  // namespace quorv
