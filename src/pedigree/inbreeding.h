// Cohorts and parent map, the purged coancestry engine, ancestral inbreeding
// by Ballou's recursion and the dam's coefficients.
//
// The pedigree table has one row {identity, dam, second parent} per individual;
// identities are the row numbers 1..N and 0 is a parent not recorded. Every
// engine here needs each known parent's row before its offspring's; a table
// that breaks this ends the run with ERROR_ROWP before anything is read.
// Coefficient vectors are indexed by identity - 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorv {

using PedigreeTable = std::vector<std::vector<std::uint64_t>>;
// One row {cohort index, offspring count} per individual, in table order.
using ParentMap = std::vector<std::vector<std::uint64_t>>;

// Cohort index of every row: it rises by one at the first row that has a known
// parent in the current cohort, so cohorts are runs of consecutive rows.
std::vector<std::uint64_t> define_t(const PedigreeTable& table);

// Pairs each row's cohort index with its number of offspring (a selfed
// offspring counts once).
ParentMap keep_parents(const PedigreeTable& table, const std::vector<std::uint64_t>& cohorts);

// Purged inbreeding g of every individual for purging coefficient d, given the
// inbreeding coefficients F. F of fewer than two values stands for F = 0 for all;
// with that F and d = 0 the result is the inbreeding coefficient F itself. A
// thread keeps the room of the largest coancestry matrix it has needed, so that
// the passes over one pedigree's d grid do not fault its pages in again.
std::vector<double> p_coancestry(const PedigreeTable& table, const ParentMap& map,
                                 const std::vector<double>& F, double d);

// Ancestral inbreeding Fa by Ballou's recursion from F (one value per individual).
std::vector<double> a_inbreeding(const PedigreeTable& table, const std::vector<double>& F);

// The dam's coefficient X[dam - 1] of every individual, 0 when the dam is unknown.
std::vector<double> m_inbreeding(const PedigreeTable& table, const std::vector<double>& X);

// Position of the first row without three cells, with an identity other than
// its row number or with a known parent that is not an earlier row; the table's
// size when every row is usable.
std::size_t first_bad_row(const PedigreeTable& table);
// Ends the run with ERROR_ROWP unless first_bad_row finds none.
void check_table(const PedigreeTable& table);

}  // namespace quorv
