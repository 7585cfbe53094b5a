// The checks that tell a malformed export from a pedigree file: another
// encoding or separator, rows too short for a pedigree, row names or an index
// in the first column, fitness values split at decimal commas. A new rule for
// an export belongs here, behind the one entry that the pedigree reader calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "driver/utils.h"

namespace quorv {

// Cells of a data row: identity, dam, second parent, fitness, then additional columns.
constexpr std::size_t FITNESS_CELL = 3;
constexpr std::size_t FIRST_FACTOR_CELL = 4;

// What the checks leave to the methods that read the cells after the parents.
struct ExportShape {
  // The cells of the header line up to the last one that names a column; a
  // spreadsheet's empty last cells name none.
  std::size_t named_columns = 0;
  // The refusal of fitness cells that decimal commas seem to split, or empty;
  // the cells after the fitness may be a column that the header leaves unnamed.
  std::string split_fitness;
};

// Ends the run when the pedigree file at `path`, whose bytes are `bytes` and
// whose data rows (the header left out) are `table`, is not a pedigree but a
// malformed export; otherwise every row has the four fixed cells and an
// identity. `list_reading` is what the file would name as a pedigree list,
// added to the refusals for its width or for having no data rows.
ExportShape check_export(std::string_view bytes, const TextTable& table, const std::string& path,
                         const std::string& list_reading);

}  // namespace quorv
