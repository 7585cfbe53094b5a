// Writers of the result files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "statistics/regression.h"

namespace quorv {

class Settings;
class Pedigree;

// Sets MM_FLAG, takes the table's lock and makes the header of the results
// table, which goes to the file together with the first pedigree's rows (or by
// close_table): an earlier table of that name stays as it was until then. Ends
// the run at once when another run is writing the table, or with ERROR_PATH
// when the table's folder cannot be written.
void output_header(const Settings& settings);
// The header label of each coefficient b of the extra regressors of `model`,
// in column order (the Fa-based terms, the dam's coefficient, the additional
// factors), with the bare name that its LR spread column takes.
struct CoefficientLabel {
  std::string label;
  std::string bare;
};
std::vector<CoefficientLabel> coefficient_labels(const Settings& settings, Model model);
// After the last pedigree: when no pedigree added rows, the table is written
// with its header alone. The table is closed and its lock let go.
void close_table();
// Writes the pedigree database at the model fit's d when asked, then adds the
// rows of one LR analysis to the results table (the model row only when
// write_model_row) and prints the summary in verbose mode.
void save_lr(const Pedigree& pedigree, const RegResults& model_fit,
             const RegResults& nopurging_fit, const Settings& settings, bool write_model_row);
// The same for one NNLR analysis, the database at the model result's d; the
// spreads are read with several runs only.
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

// The names of the run's files, each after the output path.
// MM_FLAG of the settings: the model's suffix, then "_lr" or "_nnlr"; empty
// for the d method.
std::string table_flag(const Settings& settings);
// The results table of the run whose MM_FLAG is `flag`.
std::string table_file_name(const Settings& settings, const std::string& flag);
std::string database_name(const Settings& settings, const std::string& pedigree_name);
std::string g_file_name(const Settings& settings, const std::string& pedigree_name, double d);
// The custom log name, or `name` (FILE_NAME + MM_FLAG) followed by "_log.csv".
std::string log_file_name(const Settings& settings, const std::string& name);
// Ends the run when an output of the run (the results table, a database or g
// file, the run log) would land on the input or on a pedigree file of the
// list, by its name or through a link, when the log would land on another
// output, or when an output's name is longer than its folder takes. Called
// before anything is written. Gives the names of the outputs that come after
// the table (databases or g files, then the log), for check_replaceable.
std::vector<std::string> check_output_names(const Settings& settings, const std::string& input,
                                            const std::vector<std::string>& pedigrees);
// Ends the run when one of `outputs` cannot replace the file at its name (a
// folder there, a write-protected file), so that the run does not stop for
// it after its analyses. Called once the table holds its lock, so that a run
// under way is named as such rather than by its files.
void check_replaceable(const std::vector<std::string>& outputs);

// The writers' own pieces, declared here so that their tests can reach them.
namespace save_detail {

// Cells of one line of a comma-separated file, never quoted.
class Row {
 public:
  Row& text(const std::string& cell);
  Row& num(double value);  // default stream format, six significant digits
  Row& blank(std::size_t count = 1);
  std::string joined() const;  // the cells joined by ','

 private:
  std::vector<std::string> cells;
};

// The results table: output path, FILE_NAME, MM_FLAG and ".csv".
std::string table_name(const Settings& settings);
// Adds `rows` (each without its line feed) to this run's table, after the
// header that output_header made or the rows of the pedigrees before: the
// first rows take the place of whatever the file held, the later ones are
// appended. A pedigree's rows go whole or not at all, also when a signal ends
// the run.
void append_rows(const std::vector<std::string>& rows);

// What the result rows take from the prepared pedigree and the settings.
struct RowLayout {
  std::string name;           // pedigree name
  Model model = IP;           // as it stands after the preparation
  std::size_t fa_terms = 0;   // Fa-based terms of the model: 2 for MX, 1 for BA and KV
  Parameter w0;               // the pedigree's w0 (ln w0 under LR)
  bool w0_spread = false;     // the w0 spread column is in the table
  bool num_delta = false;     // delta is known (a number)
  bool delta_s = false;       // the delta setting is "s": no model rows
  bool spread_rows = false;   // NNLR with several runs
};
RowLayout row_layout(const Settings& settings, const Pedigree& pedigree);

// The statistics of one LR row.
struct LrStats {
  double p_F = 0;
  double aR2 = 0;
  double AICc = 0;
};
// The LR rows: the model row (when write_model_row), then the no-purging row.
std::vector<std::string> lr_rows(const RowLayout& layout, const RegResults& model_fit,
                                 const LrStats& model_stats, const RegResults& nopurging_fit,
                                 const LrStats& nopurging_stats, double p_boot,
                                 bool write_model_row);
// The NNLR rows: model row and its spread row (unless the delta setting is
// "s"), then the no-purging row and its spread row; spread rows only with
// several runs.
std::vector<std::string> nnlr_rows(const RowLayout& layout, const Nectar& model_result,
                                   const Nectar& nopurging_result, const Nectar& model_spread,
                                   const Nectar& nopurging_spread, double model_AICc,
                                   double nopurging_AICc, double p_boot);

}  // namespace save_detail

}  // namespace quorv
