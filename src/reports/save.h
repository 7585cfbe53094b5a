// Writers of the result files.
#pragma once

#include <string>
#include <vector>

#include "statistics/regression.h"

namespace quorv {

class Settings;
class Pedigree;

// Creates the results table with its header and sets MM_FLAG.
void output_header(const Settings& settings);
// Adds the rows of one LR analysis to the results table (the model row only
// when write_model_row) and prints the summary in verbose mode.
void save_lr(const Pedigree& pedigree, const RegResults& model_fit,
             const RegResults& nopurging_fit, const Settings& settings, bool write_model_row);
// Adds the rows of one NNLR analysis; the spreads are read with several runs only.
void save_nnlr(const Pedigree& pedigree, Nectar model_result, Nectar nopurging_result,
               Nectar model_spread, Nectar nopurging_spread, const Settings& settings);
// The verbose summary of a pedigree's best fit, on stdout.
void print_summary(const Settings& settings, const Pedigree& pedigree, double d, double delta,
                   const std::vector<double>& b, double AICc, double p);
// The pedigree database: one row per individual kept, g and dam g at d.
void save_database(const Pedigree& pedigree, const Settings& settings, double d);
// Writes the run log; `name` is the results table's name without folder and
// extension (FILE_NAME + MM_FLAG).
void save_log(const Settings& settings, std::string name);
// Writes the g file of the pedigree for purging coefficient d: F, g, the
// accumulated purge and Fa of every individual of the file (and the gene-drop
// Fa when gene dropping is on). Any failure to write ends the run.
void save_g(const Settings& settings, const Pedigree& pedigree, double d);

}  // namespace quorv
