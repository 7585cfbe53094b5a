// The preparation of a pedigree record for one LR or NNLR analysis, the extra
// regressor matrices built from a prepared record, and the d lookup.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <iostream>
#include <utility>

#include "driver/settings.h"
#include "pedigree/export_checks.h"
#include "pedigree/genedrop.h"
#include "pedigree/grid_memory.h"
#include "pedigree/pedigree.h"

namespace quorv {

namespace {

// A factor's mean over the base individuals is "clearly not 0" beyond this
// share of its standard deviation there.
constexpr double UNCENTRED_SHARE_OF_SD = 0.1;

// Cell `position` of a row of additional columns; a row holds only the cells
// it has, so a missing one is an empty text.
const std::string& cell_at(const std::vector<std::string>& row, std::size_t position) {
  static const std::string missing;
  return position < row.size() ? row[position] : missing;
}

// Column `position` of every row.
std::vector<std::string> column_of(const TextTable& table, std::size_t position) {
  std::vector<std::string> column;
  column.reserve(table.size());
  for (const auto& row : table) column.push_back(cell_at(row, position));
  return column;
}

// A factor cell that is neither "NA" nor a number: text such as M/F would
// read as 0 and leave the factor without meaning. `column` counts from 0.
std::string factor_refusal(const std::string& path, const std::string& factor,
                           std::uint64_t column, std::size_t row, const std::string& cell) {
  return "The factor " + factor + " (column " + std::to_string(column + 1) + ") of data row " +
         std::to_string(row + 1) + " of the pedigree file " + path + " is not a number: \"" +
         cells_excerpt({cell}, 1) +
         "\" (factors are numbers: code categories as 0 and 1; write NA for an unknown value)";
}

// At least two entries and one that differs from the first; exact comparison,
// so a not-a-number differs from everything.
template <typename T>
bool varies(const std::vector<T>& values) {
  for (std::size_t i = 1; i < values.size(); ++i)
    if (!(values[i] == values[0])) return true;
  return false;
}

// The number of further values of the d grid after its minimum: the quotient
// truncated to a 32-bit integer, or -1 (no value at all) when it is negative,
// not a number or too large for that integer.
std::int64_t further_d_values(const Range& range) {
  const double quotient = (range.max - range.min) / range.step;
  if (!(quotient >= 0 && quotient < 2147483648.0)) return -1;
  return static_cast<std::int64_t>(quotient);
}

// The Fa-based columns of `model`: F*Fa for BA, Fa for KV, both in that order for MX.
Matrix fa_terms(Model model, const std::vector<double>& Ff, const std::vector<double>& Fa) {
  if (model == KV) return vector_to_matrix(Fa);
  Matrix terms = vector_to_matrix(Ff);
  if (model == MX) add_column(terms, Fa, 1);
  return terms;
}

}  // namespace

void Pedigree::update(Settings& settings) {
  const bool maternal = settings.get_use_maternal();
  const bool with_factors = settings.get_use_factors();
  const std::vector<std::uint64_t> factors = settings.get_factors();
  const std::vector<std::string> fnames = settings.get_fnames();
  Model model = settings.get_model();
  const bool fa_model = settings.get_fa_model();
  const bool on_log_scale = settings.get_method() == METHOD_LR;
  if (!unreadable_fitness.empty()) throw_error(unreadable_fitness);
  // A factor chosen beyond the header's columns says that the rows hold
  // columns the header does not name: their cells are no decimals.
  if (!split_fitness.empty() &&
      std::none_of(factors.begin(), factors.end(),
                   [this](std::uint64_t column) { return column >= named_columns; }))
    throw_error(split_fitness);

  // The exclusions that need no Fa come first, so that a d grid too large
  // for memory is refused before the gene drop runs; the w0 sample is the
  // mask before the factor exclusions.
  if (on_log_scale) slog(fitness, eval);
  const Mask w0_sample = eval;
  mask_missing_factors(factors);
  if (model == IP && settings.get_set_delta() != "s") refuse_grid_beyond_memory(settings);

  if (settings.get_genedrop()) {
    Fa = genedrop(pedigree_table, settings.get_n_genedrop());
    Ff = F_values * Fa;
  }
  set_w0(settings, on_log_scale, w0_sample);
  if (settings.get_set_delta() == "s") {
    // Only individuals without ancestral inbreeding estimate delta.
    for (std::size_t i = 0; i < N; ++i)
      if (!(Fa[i] == 0)) eval[i] = false;
    if (model == IP) {
      settings.set_model(NO_PURGING);
      model = NO_PURGING;
    }
    settings.set_d(0.0);
  }
  // Once the mask is final, so only the individuals analysed have their
  // cells read; before the d grid, so a factor cell that is no number is
  // refused without waiting for one coancestry pass per d.
  if (with_factors) read_factor_values(factors, fnames);

  if (maternal) Fd = m_inbreeding(pedigree_table, F_values);
  build_g(model == IP, settings.get_d(), maternal);

  if (fa_model) {
    if (model == BA || model == MX) fa_labels.push_back("Ballou");
    if (model == KV || model == MX) fa_labels.push_back("KVL");
  }
  filter(with_factors);
  check_variation(fa_model, maternal, with_factors, factors, fnames);
  // A constant fitness leaves NNLR nothing to fit. LR meets a constant log
  // fitness where its fits start, with the t report that a fitness of 1 for
  // everyone has always given.
  if (!on_log_scale && !fitness_varies())
    throw_error("No variation for fitness (W): every individual in the analysis has the fitness " +
                num_text(fitness.front()));
  if (with_factors && settings.get_set_w0() == DEFAULT_SET_W0)
    warn_uncentred_factors(fnames, fa_model);
  if (g.empty() || g.front()->size() != fitness.size())
    fatal_text("class Pedigree: ERROR in data filtering\n", false);
}

void Pedigree::refuse_grid_beyond_memory(const Settings& settings) const {
  const std::int64_t further = further_d_values(settings.get_d());
  if (further < 0) return;
  const auto individuals = static_cast<std::uint64_t>(std::count(eval.begin(), eval.end(), true));
  const std::string refusal = grid_memory_refusal(
      settings, individuals, static_cast<std::uint64_t>(further) + 1, physical_memory());
  if (!refusal.empty()) throw_error(refusal);
}

void Pedigree::set_w0(const Settings& settings, bool on_log_scale, const Mask& sample) {
  if (settings.get_num_w0()) {
    const double value = read_real(settings.get_set_w0());
    w0.estimate = on_log_scale ? std::log(value) : value;
  } else if (settings.get_set_w0() == "a") {
    // The individuals neither inbred nor of inbred descent.
    Mask founders_like = sample;
    base_eval(founders_like, F_values, Fa);
    w0.estimate = mean(fitness, founders_like);
    w0.std_dev = sd(fitness, founders_like);
  }
}

void Pedigree::mask_missing_factors(const std::vector<std::uint64_t>& factors) {
  for (std::uint64_t f : factors)
    // A column beyond the file is refused once the factor values are read.
    if (f - FIRST_FACTOR_CELL < n_extra)
      update_eval(column_of(m_sfactors, f - FIRST_FACTOR_CELL));
}

void Pedigree::build_g(bool purging, const Range& range, bool maternal) {
  if (!purging) {
    d = {0.0};
    g.push_back(new std::vector<double>(correct_vector(F_values, eval)));
    if (maternal) gd.push_back(new std::vector<double>(correct_vector(Fd, eval)));
    return;
  }
  const std::int64_t further = further_d_values(range);
  if (further < 0) return;
  // Accumulated, not min + k * step: the lookups and the writers rely on it.
  d.reserve(static_cast<std::size_t>(further) + 1);
  double value = range.min;
  for (std::int64_t k = 0; k <= further; ++k, value += range.step) d.push_back(value);

  g.reserve(d.size());
  if (maternal) gd.reserve(d.size());
  for (double purging_d : d) {
    std::vector<double> all = g_inbreeding(purging_d);
    // The dam's g comes from the g of every individual, before filtering.
    if (maternal)
      gd.push_back(new std::vector<double>(correct_vector(m_inbreeding(pedigree_table, all), eval)));
    g.push_back(new std::vector<double>(correct_vector(std::move(all), eval)));
  }
}

void Pedigree::read_factor_values(const std::vector<std::uint64_t>& factors,
                                  const std::vector<std::string>& fnames) {
  const std::size_t width = n_extra;
  if (factors.size() > width) throw_error(ERROR_USEF_MAX);
  // Refused while the first row is built, so a file without rows passes.
  if (N > 0)
    for (std::uint64_t f : factors)
      if (f - FIRST_FACTOR_CELL >= width) throw_error(ERROR_USEF_OUT);
  for (std::size_t r = 0; r < m_sfactors.size(); ++r) {
    // An individual left out is never read: its cell may be empty or text.
    if (!eval[r]) continue;
    std::vector<double> row;
    row.reserve(factors.size());
    for (std::size_t j = 0; j < factors.size(); ++j) {
      const std::string& cell = cell_at(m_sfactors[r], factors[j] - FIRST_FACTOR_CELL);
      double value = 0;
      // "NA" has left the analysis already.
      if (!read_cell_number(cell, value))
        throw_error(factor_refusal(name, j < fnames.size() ? fnames[j] : std::string(),
                                   factors[j], r, cell));
      row.push_back(value);
    }
    m_factors.push_back(std::move(row));
  }
}

void Pedigree::filter(bool with_factors) {
  fitness = correct_vector(std::move(fitness), eval);
  F_values = correct_vector(std::move(F_values), eval);
  Fa = correct_vector(std::move(Fa), eval);
  Ff = correct_vector(std::move(Ff), eval);
  Fd = correct_vector(std::move(Fd), eval);
  // m_factors holds the individuals kept already.
  if (with_factors) m_sfactors = rm_rows(m_sfactors, eval);
}

void Pedigree::check_variation(bool fa_model, bool maternal, bool with_factors,
                               const std::vector<std::uint64_t>& factors,
                               const std::vector<std::string>& fnames) const {
  if (!varies(F_values)) throw_error(ERROR_FVAR);
  if (fa_model && !varies(Fa)) throw_error(ERROR_AVAR);
  if (maternal && !varies(Fd)) throw_error(ERROR_MVAR);
  if (!with_factors) return;
  for (std::size_t j = 0; j < factors.size(); ++j) {
    // Texts, not values: "1" and "1.0" count as variation.
    if (varies(column_of(m_sfactors, factors[j] - FIRST_FACTOR_CELL))) continue;
    const std::string name = j < fnames.size() ? fnames[j] : std::string();
    fatal_text("ERROR: " + ERROR_USEF_VAR + " [ " + name + " ]\n");
  }
}

bool Pedigree::fitness_varies() const { return varies(fitness); }

std::vector<FactorCentre> Pedigree::factor_centres() const {
  Mask base(fitness.size(), true);
  base_eval(base, F_values, Fa);
  const std::size_t width = m_factors.empty() ? 0 : m_factors.front().size();
  std::vector<FactorCentre> centres;
  for (std::size_t j = 0; j < width; ++j) {
    std::vector<double> column(m_factors.size());
    for (std::size_t i = 0; i < column.size(); ++i) column[i] = m_factors[i][j];
    const double centre = mean(column, base);
    // Scale-free: a 0/1 factor passes only with fewer than 1 % of ones among
    // the base individuals, while a factor centred over all individuals
    // rather than over the base ones usually stays below it (sampling noise).
    centres.push_back({centre, std::fabs(centre) > UNCENTRED_SHARE_OF_SD * sd(column, base)});
  }
  return centres;
}

void Pedigree::warn_uncentred_factors(const std::vector<std::string>& fnames,
                                      bool fa_model) const {
  // Under IP nothing absorbs the offset of every prediction: the estimates
  // themselves move.
  const std::string consequence =
      fa_model ? " = 0, and the Fa-based terms can absorb the difference and show purging that "
                 "is not there: centre "
               : " = 0, and with no Fa-based term to absorb the difference the estimates of d, "
                 "delta and the coefficients are biased: centre ";
  const std::vector<FactorCentre> centres = factor_centres();
  for (std::size_t j = 0; j < fnames.size() && j < centres.size(); ++j) {
    if (!centres[j].uncentred) continue;
    std::cerr << "Warning: the factor " << fnames[j] << " of the pedigree " << get_name()
              << " has a mean of " << num_text(centres[j].mean)
              << ", not 0, over the individuals with F = 0 and Fa = 0 that set w0, so w0 is "
                 "not the fitness at "
              << fnames[j] << consequence << fnames[j] << CENTRING_REMEDY << ".\n"
              << std::flush;
  }
}

std::vector<Matrix*> Pedigree::matrix_of_factors(const Settings& settings, Model model) const {
  const bool maternal = settings.get_use_maternal();
  const bool with_factors = settings.get_use_factors();
  std::vector<Matrix*> matrices;
  if (model == NO_PURGING || model == IP) {
    if (maternal) {
      // One matrix per d: the dam's g changes with it.
      matrices.reserve(gd.size());
      for (const std::vector<double>* dam : gd) {
        Matrix columns = vector_to_matrix(*dam);
        if (with_factors) cbind(columns, m_factors);
        matrices.push_back(new Matrix(std::move(columns)));
      }
    } else if (with_factors) {
      matrices.push_back(new Matrix(m_factors));
    }
    return matrices;
  }
  if (!settings.get_fa_model())
    throw_error("Cannot force Fa-based analysis for a non Fa-based model [matrix_of_factors]");
  // The terms of the settings' model, whichever Fa-based model was asked for.
  Matrix columns = fa_terms(settings.get_model(), Ff, Fa);
  if (maternal) {
    assert(gd.size() == 1);
    cbind(columns, vector_to_matrix(*gd.front()));
  }
  if (with_factors) cbind(columns, m_factors);
  matrices.push_back(new Matrix(std::move(columns)));
  return matrices;
}

std::size_t d_position(double d, double accuracy, std::size_t count) {
  assert(count >= 1);
  // Absorbs the drift of a grid accumulated by repeated addition.
  constexpr double tolerance = 1e-9;
  const double quotient = d / accuracy + tolerance;
  // Also catches not-a-number, so no undefined conversion below.
  if (!(quotient >= 1)) return 0;
  const std::size_t last = count - 1;
  if (quotient >= static_cast<double>(last)) return last;
  return static_cast<std::size_t>(quotient);
}

}  // namespace quorv
