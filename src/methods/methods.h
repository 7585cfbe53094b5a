// Drivers of the analysis of one pedigree, one per method.
#pragma once

#include <cstdint>
#include <string>

#include "driver/input.h"
#include "statistics/regression.h"

namespace quorv {

class Settings;

// Each driver reads its pedigree from the file's bytes when they are given,
// otherwise from its path.
void lr_method(PedigreeFile pedigree_file, Settings& settings);
// What the colonies of one NNLR analysis did, over every run and both colonies.
struct NnlrWork {
  std::uint64_t cycles = 0;       // cycles of every run, summed
  std::uint64_t evaluations = 0;  // sources evaluated, each over every individual
  std::uint64_t individuals = 0;  // individuals of the analysis
  double colony_seconds = 0;      // wall time of the runs' colonies
  double refine_seconds = 0;      // wall time of the refinements of their best sources
  Nectar model_result;            // the results handed to the rows, in full precision
  Nectar nopurging_result;
};

// `work`, when given, receives what the colonies did.
void nnlr_method(PedigreeFile pedigree_file, Settings& settings, NnlrWork* work = nullptr);
// The `d` method: the purged inbreeding coefficients for one d, written to the g file.
void calculate_coefficients(PedigreeFile pedigree_file, double d, const Settings& settings);

}  // namespace quorv
