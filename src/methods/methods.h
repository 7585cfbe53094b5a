// Drivers of the analysis of one pedigree, one per method.
#pragma once

#include <cstdint>
#include <string>

#include "statistics/regression.h"

namespace quorv {

class Settings;

void lr_method(std::string path, Settings& settings);
// What the colonies of one NNLR analysis did, over every run and both colonies.
struct NnlrWork {
  std::uint64_t cycles = 0;       // cycles of every run, summed
  std::uint64_t evaluations = 0;  // sources evaluated, each over every individual
  std::uint64_t individuals = 0;  // individuals of the analysis
  double colony_seconds = 0;      // wall time of the runs
};

// `work`, when given, receives what the colonies did.
void nnlr_method(std::string path, Settings& settings, NnlrWork* work = nullptr);
// The line for standard error when the model colony ended worse than the
// no-purging fit that its own search space contains (for the Fa-based models,
// when 0 lies in the factor range); empty otherwise, and without a model row.
std::string short_colony_warning(const std::string& pedigree_name, const Nectar& model_result,
                                 const Nectar& nopurging_result, const Settings& settings);
// The `d` method: the purged inbreeding coefficients for one d, written to the g file.
void calculate_coefficients(std::string path, double d, const Settings& settings);

}  // namespace quorv
