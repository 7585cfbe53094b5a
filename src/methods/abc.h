// The bee colony search of the NNLR method: the search space of one colony,
// its food sources and their evaluation against the data, the colony with its
// employed, onlooker and scout phases and convergence test, and the summaries
// of the best sources over several runs.
//
// The model is W = w0 * exp(sum_k b_k X_k - delta * g(d)). Dimensions of a
// source are numbered 0 d, 1 w0, 2 delta, 3 + j coefficient b_j (in the column
// order of the extra regressor matrices).
//
// Every random draw comes from random_generator; the reproduction of a run from
// its seed rests on the order of the draws given at each operation.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "driver/quorv.h"
#include "driver/utils.h"
#include "pedigree/pedigree.h"
#include "statistics/regression.h"

namespace quorv {

class Settings;

// Fatal text when every food source of a colony has an RSS that is not a
// number: no convergence test could ever pass.
const std::string NNLR_NAN_RSS =
    "Cannot fit the NNLR model: every food source has a residual sum of squares that is not a "
    "number (w0 is not a number when no individual has both F = 0 and Fa = 0; set w0 with "
    "--w0 or W0 in the settings file)";

// Fatal texts when the fitness lies on a scale at which the fit's sums of
// squares leave the normal range of doubles (see check_fitness_scale).
const std::string NNLR_SMALL_FITNESS =
    "Cannot fit the NNLR model: the fitness values are so small that the sums of squares of the "
    "fit, down to the rounding of the fitness, would fall below the normal range of double "
    "precision; multiply the fitness by a constant (d and the coefficients do not depend on its "
    "scale)";
const std::string NNLR_LARGE_FITNESS =
    "Cannot fit the NNLR model: the fitness values are so large that the sums of squares of the "
    "search's poorer fits would overflow double precision; divide the fitness by a constant (d "
    "and the coefficients do not depend on its scale)";

// Ends the run with NNLR_SMALL_FITNESS or NNLR_LARGE_FITNESS unless S, the sum
// of the squared fitness values (the RSS of w0 = 0), lies within
// [DBL_MIN / eps^2, DBL_MAX * eps^2], eps the double epsilon: a fit's residuals
// mean something down to the rounding of W (eps |W|), so its RSS is normal down
// to eps^2 S, and a source predicting 1 / eps times W still has a finite RSS
// and a normal onlooker weight 1 / RSS. Fitness values all 0 pass. The same
// upper bound holds for n w0^2, the predictions' scale: a w0 set by fitness
// values that the analysis leaves out (a missing factor) can pass it alone.
// `given_w0` is the w0 setting when the user gave w0 as a number, else empty:
// a given w0 beyond that bound, with fitness values within theirs, is named as
// the cause.
void check_fitness_scale(const std::vector<double>& fitness, double w0,
                         const std::string& given_w0 = "");

// The refusal of a given w0 beyond the predictions' bound.
std::string nnlr_large_w0(const std::string& given_w0);

// A colony converges when its best RSS is exactly the same at this many tests
// in a row.
constexpr std::size_t CONVERGENCE_TESTS = 10;

// start, then floor((end - start) / step) further values, each the previous one
// plus step: the values drift from the exact multiples, and end is included
// only when the quotient is whole (0 to 0.5 by 0.01 ends at 0.5000000000000002).
std::vector<double> range_to_vector(double start, double step, double end);

// The search space of one colony: one grid per dimension; each grid rises, so
// its first and last values are its bounds.
class Field {
 public:
  // Grids from the settings: d over the settings' d range; w0 over its range
  // only for the w0 setting "b", else {w0}; delta over its range when delta is
  // 0 (not given), else {delta}; the factor range when n_factors > 0.
  Field(double w0, double delta, std::uint64_t n_factors, const Settings& settings);

  void set_de_dimension(std::vector<double> grid) { de_dimension = std::move(grid); }
  // Drops the Fa-based coefficients, which lead the columns: two for MX, one
  // for BA and KV.
  void rm_fa_factors(Model model);
  void reset_factors();
  // Per dimension, whether the employed phase may move it: d always, any other
  // dimension when its grid has two values or more.
  std::vector<bool> variable_dimensions() const;

  std::vector<double> get_de_dimension() const { return de_dimension; }
  std::vector<double> get_w0_dimension() const { return w0_dimension; }
  std::vector<double> get_delta_dimension() const { return delta_dimension; }
  std::vector<double> get_factor_dimension() const { return factor_dimension; }
  double get_w0() const { return w0_dimension.front(); }
  double get_delta() const { return delta_dimension.front(); }
  std::uint64_t get_factor_N() const { return factor_N; }
  // True when the grid is empty; a constructed Field never has one.
  bool known_w0() const { return w0_dimension.empty(); }
  bool known_delta() const { return delta_dimension.empty(); }

 private:
  friend struct Flower;  // draws from the grids without copying them

  std::vector<double> de_dimension;
  std::vector<double> w0_dimension;      // one value when w0 is held fixed
  std::vector<double> delta_dimension;   // one value when delta is held fixed
  std::vector<double> factor_dimension;  // shared by every b; empty without any
  std::uint64_t factor_N = 0;            // number of coefficients b
};

// The closed interval a dimension moves in.
struct Bounds {
  double low;
  double high;
  bool hold(double v) const { return v >= low && v <= high; }
};

// Per dimension, the bounds of the employed phase: d from 0 to 0.5 whatever
// its grid, every other dimension from the first to the last value of its grid.
std::vector<Bounds> bounds_of(const Field& field);

// One food source: a value for every dimension.
struct Flower {
  // A random source: one grid pick each for d, w0, delta, then factor_N picks
  // for the coefficients, in this order, also from one-value grids.
  explicit Flower(const Field& field);
  Flower(double d, double w0, double delta, std::vector<double> factors);

  // The source evaluated against the data: g vector (and extra regressor
  // matrix, when there is one per d) at d_position(d, step, g.size()).
  // factor_rows holds the matrix rows used, none without coefficients.
  Nectar nectar(const std::vector<double>& fitness, const std::vector<std::vector<double>*>& g,
                const std::vector<Matrix*>& matrices, double step) const;

  double d = 0;
  double w0 = 0;
  double delta = 0;
  std::vector<double> factors;  // the coefficients b
};

// Order by ascending RSS; an RSS that is not a number comes after every number
// (and is equivalent to every other one), so the order stays a strict weak one.
bool compare_RSS(const Nectar& a, const Nectar& b);
// The order of compare_RSS on two RSS values.
bool lower_RSS(double a, double b);

// The onlooker weights, in position order: 1 / RSS, 0 for an RSS that is not a
// number; when their total T is positive, each positive weight becomes the
// running sum of weight / T, rising to about 1. An RSS of 0 makes T infinite:
// the weights before it become 0 and the others not a number.
std::vector<double> onlooker_weights(const std::vector<Nectar>& nectars);
// The first position whose weight is at least r and positive, else 0.
std::size_t onlooker_pick(const std::vector<double>& weights, double r);

// The one evaluation of the search. For each individual j in order: s_j, the
// sum of b_k row(j)[k] over the n_b coefficients from 0.0 in coefficient order;
// e_j = exp(s_j - delta g_j); the residual fitness_j - w0 e_j;
// visit(j, e_j, residual, squared residual). Returns the sum of the squared
// residuals from 0.0 in individual order. Every evaluation goes through here,
// so one source always gives the same bits.
template <class Rows, class Visit>
double model_residuals(const std::vector<double>& fitness, const double* g, const Rows& row,
                       const double* b, std::size_t n_b, double w0, double delta, Visit&& visit) {
  double rss = 0.0;
  for (std::size_t j = 0; j < fitness.size(); ++j) {
    double s = 0.0;
    if (n_b > 0) {
      const double* r = row(j);
      for (std::size_t k = 0; k < n_b; ++k) s += b[k] * r[k];
    }
    const double exponent = s - delta * g[j];
    // exp(+-0) is exactly 1: individuals without inbreeding need no call.
    const double e = exponent == 0.0 ? 1.0 : std::exp(exponent);
    const double residual = fitness[j] - w0 * e;
    const double square = residual * residual;
    visit(j, e, residual, square);
    rss += square;
  }
  return rss;
}

// What one colony evaluates its sources against: the fitness, one g vector per
// position of the d grid, and the extra regressor matrices (one, or one per
// position), kept flattened row-major with only the coefficients' columns.
class ColonyData {
 public:
  // g and matrices are not owned and must outlive the data.
  ColonyData(std::vector<double> fitness, std::vector<std::vector<double>*> g,
             std::vector<Matrix*> matrices, std::size_t n_factors, double step);

  std::size_t individuals() const { return fitness.size(); }
  // Positions of the d grid, one g vector each.
  std::size_t positions() const { return g.size(); }
  std::size_t position_of(double d) const { return d_position(d, step, g.size()); }
  double get_step() const { return step; }
  std::size_t get_n_factors() const { return n_factors; }
  const double* g_at(std::size_t p) const { return g[p]->data(); }
  // The flattened rows at position p, n_factors per individual; null without any.
  const double* flat_rows_at(std::size_t p) const {
    if (flat_rows.empty()) return nullptr;
    return flat_rows[flat_rows.size() == 1 ? 0 : p].data();
  }

  // model_residuals of (w0, delta, b) at grid position p.
  template <class Visit>
  double residuals(std::size_t p, double w0, double delta, const std::vector<double>& b,
                   Visit&& visit) const {
    const double* rows = b.empty() ? nullptr : flat_rows_at(p);
    const std::size_t width = n_factors;
    auto row = [rows, width](std::size_t j) { return rows + j * width; };
    return model_residuals(fitness, g_at(p), row, b.data(), rows ? b.size() : 0, w0, delta,
                           visit);
  }
  // The matrix of the rows at position p: the only one, or one per position;
  // null without matrices.
  const Matrix* matrix_at(std::size_t p) const;
  // The source evaluated at position p into `out`, reusing its buffers: its
  // values as they stand, the RSS and the squared residuals; no factor_rows.
  void evaluate(std::size_t p, const Flower& source, Nectar& out) const;
  // An evaluation at position p moved onto the grid: d = p * step, with the
  // matrix rows it used when it has coefficients.
  void snap(std::size_t p, Nectar& x) const;
  // evaluate, then snap.
  Nectar nectar_at(std::size_t p, const Flower& source) const;

 private:
  std::vector<double> fitness;
  std::vector<std::vector<double>*> g;  // one per value of the d grid
  std::vector<Matrix*> factor_matrices;
  std::vector<std::vector<double>> flat_rows;
  std::size_t n_factors;  // coefficients per source: the width of flat_rows
  double step;
};

// The artificial bee colony of one NNLR fit. Per cycle the driver calls
// employers, onlookers and scouts with the field the colony was built from,
// then converges; it reads get_best_source once it stops.
//
// The evaluations (nectars) carry no factor_rows: only the best source needs
// them, and it gets them when it is stored.
class Hive {
 public:
  // Draws and evaluates n >= 2 sources. g and matrices are not owned and must
  // outlive the colony. Ends the run with NNLR_NAN_RSS when no source has an
  // RSS that is a number.
  Hive(std::uint64_t n, const Field& field, std::vector<double> fitness,
       std::vector<std::vector<double>*> g, std::vector<Matrix*> matrices, double step);

  // Each position in turn moves one movable dimension toward or away from a
  // random partner and keeps the move only when it lowers the RSS. Draws: one
  // pick of the dimension, then per attempt a pick of phi and of the partner
  // until the move lies within the bounds; no attempt when the value lies
  // outside them and every partner holds the same value (none could succeed).
  void employers(const Field& field);
  // n onlookers choose positions by weight (two outputs each).
  void onlookers();
  // Every position no onlooker chose gets a new random source.
  void scouts(const Field& field);
  // Sorts the evaluations by compare_RSS and stores the first as best, its d
  // snapped to the grid; returns a copy. Draws nothing.
  Nectar best_source();
  // best_source, then true when the best RSS of the latest CONVERGENCE_TESTS
  // tests (the ring starts as zeros) are all exactly equal. Ends the run with
  // NNLR_NAN_RSS when no source has an RSS that is a number.
  bool converges();

  // The best source of the latest best_source; a default Nectar (all zero)
  // before any, so a caller that needs a result runs best_source when
  // has_best is false.
  Nectar get_best_source() const { return best; }
  bool has_best() const { return best_set; }
  // The best source the colony has evaluated since it was built (the first of
  // the lowest RSS; not a number is never best), which the scout phase may
  // since have replaced; its d snapped to the grid, as best_source gives it.
  Nectar best_evaluated() const;
  const ColonyData& data() const { return colony_data; }
  const std::vector<Nectar>& get_nectars() const { return nectars; }
  // Work so far: employed phases run, and sources evaluated (each over every
  // individual: construction, employed candidates and scouts).
  std::uint64_t cycles() const { return n_cycles; }
  std::uint64_t evaluations() const { return n_evaluations; }
  const std::vector<bool>& get_chosen() const { return chosen; }

 private:
  // Evaluates `source` into `out`, reusing out's buffers; no factor_rows.
  void evaluate(const Flower& source, Nectar& out);
  void check_numbers() const;

  std::uint64_t n_flowers;
  std::vector<Flower> flowers;  // the source at each position; no result reads them
  std::vector<bool> chosen;     // per position: chosen in this cycle's onlooker phase
  std::vector<Nectar> nectars;  // the evaluation at each position
  ColonyData colony_data;
  std::vector<double> phi_grid;  // -1 to 1 by step
  Nectar best;
  bool best_set = false;
  Flower best_seen{0, 0, 0, {}};  // of every evaluation so far
  double best_seen_RSS = 0;
  bool best_seen_set = false;
  std::vector<double> rss_history;
  std::uint64_t history_pos = 0;
  std::uint64_t n_cycles = 0;
  std::uint64_t n_evaluations = 0;
  // Scratch of the employed phase, kept to reuse their buffers.
  Flower candidate{0, 0, 0, {}};
  Nectar candidate_nectar;
};

// Element-wise mean of a non-empty list (factor_rows those of the first).
Nectar nectar_mean(const std::vector<Nectar>& list);
// Element-wise population standard deviation around `mean`; no factor_rows.
Nectar nectar_sd(const std::vector<Nectar>& list, Nectar mean);
// Mean and population standard deviation over the list of the AICc of each RSS.
double nectar_mean_AIC(const std::vector<Nectar>& list, std::uint64_t n, std::uint64_t k,
                       Model model);
double nectar_sd_AIC(const std::vector<Nectar>& list, double mean, std::uint64_t n,
                     std::uint64_t k, Model model);

}  // namespace quorv
