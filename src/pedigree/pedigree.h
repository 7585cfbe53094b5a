// The pedigree record: one pedigree file read, its identities coded into the
// pedigree table, and everything derived from it for one analysis; plus the
// small operations on coefficient vectors, masks and tables that go with it.
//
// Coefficient vectors are indexed by identity - 1 as built, and by position
// among the individuals kept once the preparation has filtered them.
#pragma once

#include <cassert>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "driver/input.h"
#include "driver/quorv.h"
#include "driver/utils.h"
#include "pedigree/inbreeding.h"

namespace quorv {

class Settings;

// One flag per individual (or entry, or row); a cleared flag drops it.
using Mask = std::vector<bool>;

// A factor's mean over the base individuals kept (F = 0 and Fa = 0, who set
// w0; under LR only those with a positive fitness are kept), and whether that
// mean is clearly not 0: beyond a tenth of the factor's standard deviation there.
struct FactorCentre {
  double mean = 0;
  bool uncentred = false;
};
// What the warnings of a factor that moves w0 advise, after "centre NAME".
const std::string CENTRING_REMEDY =
    " (subtract its mean over those individuals) or estimate w0 with --w0=b (NNLR) and a "
    "--max-w0 above the data's w0";

class Pedigree {
 public:
  // Reads the pedigree file, from its bytes when given, otherwise at its
  // path; returns a complete record or ends the run.
  explicit Pedigree(PedigreeFile file);
  // Releases the vectors that g and gd point to.
  ~Pedigree();
  // A copy would share the owned g and gd vectors.
  Pedigree(const Pedigree&) = delete;
  Pedigree& operator=(const Pedigree&) = delete;

  // Prepares the record read by the constructor for one LR or NNLR analysis:
  // gene drop, log fitness (LR), w0, the evaluation mask, the dam's F, the d
  // grid with its g and dam g vectors, the factor values, filtering and the
  // variation checks. Under the delta setting "s" it narrows the settings'
  // d range to 0 and turns the model IP into the no-purging model.
  void update(Settings& settings);
  // The extra regressor matrices of `model` (0, IP or the settings' Fa-based
  // model): [Fa-based terms][dam's coefficient][factors], one matrix per d with
  // maternal effects under 0 or IP, otherwise one, or none. Owned by the caller.
  std::vector<Matrix*> matrix_of_factors(const Settings& settings, Model model) const;

  // Clears the flag of every individual whose text is "NA", blanks around it
  // allowed; the column must hold one text per individual.
  void update_eval(std::vector<std::string> column);
  // Purged inbreeding g of every individual for purging coefficient d.
  std::vector<double> g_inbreeding(double d) const;

  std::vector<double> get_F() const { return F_values; }
  std::vector<double> get_Fa() const { return Fa; }
  std::vector<double> get_Ff() const { return Ff; }
  // The pointers are shared with the record: do not release or outlive it.
  std::vector<std::vector<double>*> get_g() const { return g; }
  std::vector<double> get_d() const { return d; }
  std::vector<std::vector<double>*> get_gd() const { return gd; }
  std::vector<std::string> get_IDs() const { return IDs; }
  Parameter get_w0() const { return w0; }
  std::vector<double> get_wcol() const { return wcol; }
  std::vector<double> get_fitness() const { return fitness; }
  // The file name without folder, cut before its first '.'.
  std::string get_name() const;
  PedigreeTable get_pedigree() const { return pedigree_table; }
  ParentMap get_map() const { return map; }
  std::vector<std::vector<double>> get_m_factors() const { return m_factors; }
  // The additional columns of every row, a row shorter than the widest taking
  // its missing cells as empty texts.
  std::vector<std::vector<std::string>> get_m_sfactors() const;
  Mask get_eval() const { return eval; }
  // True when the prepared fitness (log fitness under LR) of the individuals
  // kept holds two different values.
  bool fitness_varies() const;
  // One entry per selected factor, in column order, once prepared.
  std::vector<FactorCentre> factor_centres() const;

 private:
  // Steps of update, in the order it takes them.
  // Clears the flags of "NA" in every selected factor column the file has.
  void mask_missing_factors(const std::vector<std::uint64_t>& factors);
  // Ends the run when the d grid of the settings cannot fit in memory for
  // the individuals whose flag is set.
  void refuse_grid_beyond_memory(const Settings& settings) const;
  // w0 of the w0 setting; for "a" from the individuals of `sample` with F
  // and Fa 0.
  void set_w0(const Settings& settings, bool on_log_scale, const Mask& sample);
  // The d grid of `range` with one g (and dam's g) vector per d when purging,
  // else d = {0} with F (and the dam's F); every vector filtered by eval.
  void build_g(bool purging, const Range& range, bool maternal);
  // The selected factor values of the individuals kept; ends the run at one
  // of their cells that is not a number.
  void read_factor_values(const std::vector<std::uint64_t>& factors,
                          const std::vector<std::string>& fnames);
  // Reduces every per-individual member to the individuals whose flag is set.
  void filter(bool with_factors);
  // Ends the run when F, Fa (Fa-based models), Fd (maternal) or a factor's
  // texts show no variation.
  void check_variation(bool fa_model, bool maternal, bool with_factors,
                       const std::vector<std::uint64_t>& factors,
                       const std::vector<std::string>& fnames) const;
  // One warning per additional factor whose mean over the base individuals
  // (F = 0 and Fa = 0, who set w0) is clearly not 0: with w0 from the data
  // every prediction is then off by the factor's effect at that mean, which
  // the Fa-based terms of an Fa-based model can absorb.
  void warn_uncentred_factors(const std::vector<std::string>& fnames, bool fa_model) const;

  std::string name;                 // path of the pedigree file, as given
  std::uint64_t N = 0;              // individuals (data rows of the file)
  std::vector<std::string> IDs;     // identities as written, in row order
  PedigreeTable pedigree_table;     // {identity, dam, second parent}, 0 = unknown
  std::vector<double> wcol;         // fitness as read; never changed
  std::vector<double> fitness;      // fitness; log fitness under LR once prepared
  Parameter w0;                     // initial fitness of the pedigree
  std::vector<std::string> fa_labels;               // labels of the Fa-based terms
  // Cells 4.. of every row, as text; a row holds only the cells it has.
  std::vector<std::vector<std::string>> m_sfactors;
  std::size_t n_extra = 0;          // additional columns: cells of the widest row less 4
  std::string unreadable_fitness;   // refusal of a fitness cell that is no number, or empty
  // Refusal of fitness cells that decimal commas seem to split, or empty; the
  // cells after the fitness may be a column that the header leaves unnamed.
  std::string split_fitness;
  std::size_t named_columns = 0;    // cells of the header line up to the last one named
  std::vector<std::vector<double>> m_factors;        // selected factor values
  std::vector<double> F_values;     // inbreeding coefficient F
  std::vector<std::vector<double>*> g;  // owned: one g vector per entry of d
  std::vector<double> d;            // d values of g and gd
  std::vector<double> Fa;           // ancestral inbreeding coefficient
  std::vector<double> Ff;           // F * Fa
  std::vector<double> Fd;           // the dam's F
  std::vector<std::vector<double>*> gd;  // owned: one dam g vector per entry of d
  Mask eval;                        // one flag per individual of the file; never shortened
  ParentMap map;                    // {cohort index, offspring count}
};

// The first `count` cells joined by ',', shortened and with control bytes
// shown as '?', so that a message stays one readable line whatever the file holds.
std::string cells_excerpt(const std::vector<std::string>& cells, std::size_t count);
// "NA" marks a value that is not known, with blanks around it as a number may have.
bool is_na(std::string_view cell);

// Position in the d grid of a d value: the integer part of d / accuracy plus a
// tolerance of 1e-9, so that a value accumulated just below a multiple of the
// step (0.09999999999999999) finds its own vector; never past count - 1, and
// 0 for a negative or not-a-number quotient. count >= 1.
std::size_t d_position(double d, double accuracy, std::size_t count);

// Inserts v_r into every row r before its entry at `position`.
template <typename T>
void add_column(std::vector<std::vector<T>>& matrix, const std::vector<T>& v,
                std::uint64_t position) {
  assert(v.size() >= matrix.size());
  for (std::size_t r = 0; r < matrix.size(); ++r)
    matrix[r].insert(matrix[r].begin() + static_cast<std::ptrdiff_t>(position), v[r]);
}

// The first three cells of every row as integers: strtol in base 10, cut to a
// signed 32-bit integer, stored as 64 bits (a negative code as its two's complement).
PedigreeTable take_pedigree(const TextTable& table);
// The first three cells of every row, truncated to unsigned integers.
PedigreeTable take_pedigree(const std::vector<std::vector<double>>& table);
// The first three cells of every row, as text.
TextTable take_s_pedigree(const TextTable& table);

// Sum over the entries of w of (w_i - b * g_i)^2; g has at least as many entries.
double RSS_fitness(const std::vector<double>& w, const std::vector<double>& g, double b);
// Clears flag i when a_i or b_i is not 0 (not-a-number counts as not 0).
void base_eval(Mask& mask, const std::vector<double>& a, const std::vector<double>& b);
// Takes the natural logarithm of every positive entry; clears the flags of the others.
void slog(std::vector<double>& w, Mask& mask);

// The position of every value, counted from 0. Ends the run, in its own
// form, at the first value that repeats an earlier one, naming both by their
// positions.
template <typename T>
std::unordered_map<T, std::size_t> first_positions(const std::vector<T>& values) {
  std::unordered_map<T, std::size_t> first_seen;
  first_seen.reserve(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (first_seen.emplace(values[k], k).second) continue;
    // Stopping at the first repeat, the earlier match is the only one.
    const std::size_t j = first_seen.find(values[k])->second;
    std::ostringstream report;
    report << ERROR_REPT << values[j] << " (row " << j << ") and " << values[k] << " (row " << k
           << ").\n";
    fatal_text(report.str());
  }
  return first_seen;
}

// Ends the run like first_positions at the first value that repeats.
template <typename T>
void repeated_elements(std::vector<T> values) {
  first_positions(values);
}

// Entry-by-entry product; b has at least as many entries as a.
template <typename T>
std::vector<T> operator*(const std::vector<T>& a, const std::vector<T>& b) {
  assert(b.size() >= a.size());
  std::vector<T> product;
  product.reserve(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) product.push_back(a[i] * b[i]);
  return product;
}

// The rows of `table` whose flag is set, in order.
template <typename T>
std::vector<std::vector<T>> rm_rows(const std::vector<std::vector<T>>& table, const Mask& mask) {
  assert(mask.size() >= table.size());
  std::vector<std::vector<T>> kept;
  for (std::size_t i = 0; i < table.size(); ++i)
    if (mask[i]) kept.push_back(table[i]);
  return kept;
}

// The entries of `values` whose flag is set, in order.
template <typename T>
std::vector<T> correct_vector(std::vector<T> values, Mask mask) {
  assert(mask.size() >= values.size());
  std::vector<T> kept;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (mask[i]) kept.push_back(values[i]);
  return kept;
}

}  // namespace quorv
