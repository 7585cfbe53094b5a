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

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "driver/quorv.h"
#include "driver/utils.h"
#include "statistics/regression.h"

namespace quorv {

class Settings;

// Fatal text when every food source of a colony has an RSS that is not a
// number: no convergence test could ever pass.
const std::string NNLR_NAN_RSS =
    "Cannot fit the NNLR model: every food source has a residual sum of squares that is not a "
    "number (w0 is not a number when no individual has both F = 0 and Fa = 0; set w0 with "
    "--w0 or W0 in the settings file)";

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

// The onlooker weights, in position order: 1 / RSS, 0 for an RSS that is not a
// number; when their total T is positive, each positive weight becomes the
// running sum of weight / T, rising to about 1. An RSS of 0 makes T infinite:
// the weights before it become 0 and the others not a number.
std::vector<double> onlooker_weights(const std::vector<Nectar>& nectars);
// The first position whose weight is at least r and positive, else 0.
std::size_t onlooker_pick(const std::vector<double>& weights, double r);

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
  const std::vector<Nectar>& get_nectars() const { return nectars; }
  // Work so far: employed phases run, and sources evaluated (each over every
  // individual: construction, employed candidates and scouts).
  std::uint64_t cycles() const { return n_cycles; }
  std::uint64_t evaluations() const { return n_evaluations; }
  const std::vector<bool>& get_chosen() const { return chosen; }

 private:
  // Evaluates `source` into `out`, reusing out's buffers; no factor_rows.
  void evaluate(const Flower& source, Nectar& out);
  // Position of the g vector (and of the matrix, when there is one per d) of d.
  std::size_t grid_position(double d) const;
  void check_numbers() const;

  std::uint64_t n_flowers;
  std::vector<Flower> flowers;  // the source at each position; no result reads them
  std::vector<bool> chosen;     // per position: chosen in this cycle's onlooker phase
  std::vector<Nectar> nectars;  // the evaluation at each position
  std::vector<double> fitness;
  std::vector<std::vector<double>*> g;  // one per value of the d grid
  std::vector<Matrix*> factor_matrices;
  // factor_matrices flattened row-major, only the columns of the coefficients.
  std::vector<std::vector<double>> flat_rows;
  std::size_t n_factors;  // coefficients per source: the width of flat_rows
  double step;
  std::vector<double> phi_grid;  // -1 to 1 by step
  Nectar best;
  bool best_set = false;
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
