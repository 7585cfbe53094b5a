// The bee colony search: search space, food sources, colony, summaries.
#include "methods/abc.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

#include "driver/settings.h"
#include "pedigree/pedigree.h"
#include "statistics/statistic.h"

namespace quorv {

namespace {

// Upper bound of d in the employed phase, whatever the grid of d.
constexpr double MAX_D = 0.5;

// Draws a position with uniform_position over the whole grid and returns the value there, so the
// grid must not be empty; each call takes one draw from random_generator's sequence.
double pick(const std::vector<double>& grid) {
  return grid[uniform_position(random_generator, grid.size())];
}

// The matrix of the rows at grid position p: the only one, or one per d.
const Matrix* rows_at(const std::vector<Matrix*>& matrices, std::size_t p) {
  // No matrices gives null, so callers evaluate with no coefficient rows; a single matrix serves
  // every d position, and otherwise p must index one matrix per d value.
  if (matrices.empty()) return nullptr;
  if (matrices.size() == 1) return matrices[0];
  assert(p < matrices.size() && "one matrix per value of the d grid");
  return matrices[p];
}

// Dimension `dim` (0 d, 1 w0, 2 delta, 3 + j coefficient j) of a Flower or Nectar.
template <class Source>
auto& dimension(Source& x, std::size_t dim) {
  // Returns a reference, so employers reads a coordinate through it and also writes the
  // candidate's; dim must be below 3 + factors.size(), as factors is indexed unchecked.
  return dim == 0 ? x.d : dim == 1 ? x.w0 : dim == 2 ? x.delta : x.factors[dim - 3];
}

}  // namespace

// ---------------------------------------------------------------- data

std::string nnlr_large_w0(const std::string& given_w0) {
  return "Cannot fit the NNLR model: the w0 given (\"" + given_w0 +
         "\") is so large that the sums of squares of the fit would overflow double precision; "
         "give a w0 on the scale of the fitness";
}

void check_fitness_scale(const std::vector<double>& fitness, double w0,
                         const std::string& given_w0) {
  constexpr double eps = std::numeric_limits<double>::epsilon();
  // With eps = 2^-52, low is 2^-918 (about 4.5e-277) and high is 2^920 (about 8.9e276).
  constexpr double low = std::numeric_limits<double>::min() / (eps * eps);
  constexpr double high = std::numeric_limits<double>::max() * (eps * eps);
  // Tests n w0^2 > high as |w0| > sqrt(high / n) so the square is never formed; for n = 100 the
  // limit is about 3e137.
  const bool w0_beyond =
      !fitness.empty() && std::abs(w0) > std::sqrt(high / static_cast<double>(fitness.size()));
  // With no w0 text to name, an oversized w0 is reported as large fitness at once, before the
  // fitness itself is checked.
  if (w0_beyond && given_w0.empty()) throw_error(NNLR_LARGE_FITNESS);
  double largest = 0;
  // largest stays 0 for an empty or all-zero fitness, and both scale checks are then skipped.
  for (double w : fitness) largest = std::max(largest, std::abs(w));
  if (largest > 0) {
    // S = largest^2 * q with q in [1, n], compared without forming S itself.
    double q = 0;
    // Each ratio is at most 1 and the largest is exactly 1, so q cannot overflow; fitness {2, 1}
    // gives largest 2, q = 1.25, S = 5.
    for (double w : fitness) q += (w / largest) * (w / largest);
    if (largest < std::sqrt(low / q)) throw_error(NNLR_SMALL_FITNESS);
    if (largest > std::sqrt(high / q)) throw_error(NNLR_LARGE_FITNESS);
  }
  // A given w0 is the cause only where the fitness itself would pass.
  if (w0_beyond) throw_error(nnlr_large_w0(given_w0));
}

// ---------------------------------------------------------------- search space

std::vector<Bounds> bounds_of(const Field& field) {
  std::vector<Bounds> bounds;
  const std::vector<double> w0 = field.get_w0_dimension();
  const std::vector<double> delta = field.get_delta_dimension();
  // The d bound ignores the d grid, so grid values above MAX_D lie outside it.
  bounds.push_back({0.0, MAX_D});
  bounds.push_back({w0.front(), w0.back()});
  bounds.push_back({delta.front(), delta.back()});
  if (field.get_factor_N() > 0) {
    const std::vector<double> b = field.get_factor_dimension();
    // One shared Bounds is copied for each coefficient, giving 3 + factor_N entries aligned with
    // variable_dimensions.
    bounds.resize(3 + field.get_factor_N(), Bounds{b.front(), b.back()});
  }
  return bounds;
}

std::vector<double> range_to_vector(double start, double step, double end) {
  assert(step > 0 && end >= start && "the settings checks keep every grid rising");
  // The cast truncates: 0 to 1 by 0.3 gives count 3 and the grid 0, 0.3, 0.6, 0.9 (approximately),
  // never reaching 1.
  const auto count = static_cast<std::uint64_t>((end - start) / step);
  std::vector<double> grid;
  grid.reserve(count + 1);
  double value = start;
  grid.push_back(value);
  for (std::uint64_t k = 0; k < count; ++k) {
    // Each value adds step to the previous one instead of computing start + k * step, so rounding
    // accumulates along the grid.
    value += step;
    grid.push_back(value);
  }
  return grid;
}

namespace {
std::vector<double> grid_of(const Range& r) { return range_to_vector(r.min, r.step, r.max); }
}  // namespace

Field::Field(double w0, double delta, std::uint64_t n_factors, const Settings& settings)
    : de_dimension(grid_of(settings.get_d())), factor_N(n_factors) {
  // Only the exact setting "b" searches w0; any other value fixes it.
  if (settings.get_set_w0() == "b")
    w0_dimension = grid_of(settings.get_w0());
  else
    w0_dimension = {w0};
  // 0 stands for a delta not given, also when the setting is the number 0.
  if (delta == 0.0)
    delta_dimension = grid_of(settings.get_delta());
  else
    delta_dimension = {delta};
  if (n_factors > 0) factor_dimension = grid_of(settings.get_range_factors());
}

void Field::rm_fa_factors(Model model) {
  const std::uint64_t fa_terms = model == MX ? 2 : 1;
  // The count drops, but factor_dimension is kept while coefficients remain; at zero reset_factors
  // clears it so bounds_of and variable_dimensions give only three dimensions.
  assert(factor_N >= fa_terms && "the Fa-based terms lead the columns");
  factor_N -= fa_terms;
  if (factor_N == 0) reset_factors();
}

void Field::reset_factors() {
  factor_N = 0;
  factor_dimension.clear();
}

std::vector<bool> Field::variable_dimensions() const {
  // d is flagged movable even when its grid holds one value, so employers always has at least one
  // dimension to move.
  std::vector<bool> flags{true, w0_dimension.size() > 1, delta_dimension.size() > 1};
  flags.resize(3 + factor_N, factor_dimension.size() > 1);
  return flags;
}

// ---------------------------------------------------------------- food sources

Flower::Flower(const Field& field)
    : d(pick(field.de_dimension)),
      w0(pick(field.w0_dimension)),
      delta(pick(field.delta_dimension)) {
  // Coefficients are drawn after d, w0 and delta, in coefficient order, which fixes the draw
  // sequence of a random source.
  factors.reserve(field.factor_N);
  for (std::uint64_t k = 0; k < field.factor_N; ++k)
    factors.push_back(pick(field.factor_dimension));
}

Flower::Flower(double d_value, double w0_value, double delta_value, std::vector<double> b)
    : d(d_value), w0(w0_value), delta(delta_value), factors(std::move(b)) {}

Nectar Flower::nectar(const std::vector<double>& fitness,
                      const std::vector<std::vector<double>*>& g,
                      const std::vector<Matrix*>& matrices, double step) const {
  assert(!g.empty());
  const std::size_t p = d_position(d, step, g.size());
  // Rows are looked up only when there are coefficients; the matrix copy goes into factor_rows.
  const Matrix* rows = factors.empty() ? nullptr : rows_at(matrices, p);
  Nectar out;
  out.d = d;
  out.w0 = w0;
  out.delta = delta;
  out.factors = factors;
  if (rows) out.factor_rows = *rows;
  out.squared_residuals.resize(fitness.size());
  double* squares = out.squared_residuals.data();
  // The lambda is called only when n_b > 0, and n_b is nonzero only when rows is not null.
  auto row = [rows](std::size_t j) { return (*rows)[j].data(); };
  out.RSS = model_residuals(fitness, g[p]->data(), row, factors.data(), rows ? factors.size() : 0,
                            w0, delta,
                            [squares](std::size_t j, double, double, double sq) { squares[j] = sq; });
  return out;
}

bool lower_RSS(double a, double b) {
  // lower_RSS(3, NaN) is true, lower_RSS(NaN, 3) false and lower_RSS(NaN, NaN) false, so NaN sorts
  // last.
  if (std::isnan(a)) return false;
  return std::isnan(b) || a < b;
}

bool compare_RSS(const Nectar& a, const Nectar& b) { return lower_RSS(a.RSS, b.RSS); }

// ---------------------------------------------------------------- colony

std::vector<double> onlooker_weights(const std::vector<Nectar>& nectars) {
  std::vector<double> weights(nectars.size());
  double total = 0.0;
  for (std::size_t i = 0; i < nectars.size(); ++i) {
    // RSS {1, NaN, 4} gives raw weights {1, 0, 0.25} and a total of 1.25.
    weights[i] = std::isnan(nectars[i].RSS) ? 0.0 : 1.0 / nectars[i].RSS;
    total += weights[i];
  }
  if (total > 0) {
    double running = 0.0;
    for (double& w : weights)
      if (w > 0) {
        running += w / total;
        w = running;
      }
  }
  return weights;
}

std::size_t onlooker_pick(const std::vector<double>& weights, double r) {
  for (std::size_t i = 0; i < weights.size(); ++i)
    if (weights[i] >= r && weights[i] > 0) return i;
  return 0;
}

ColonyData::ColonyData(std::vector<double> fitness_values,
                       std::vector<std::vector<double>*> g_vectors, std::vector<Matrix*> matrices,
                       std::size_t coefficients, double accuracy)
    : fitness(std::move(fitness_values)),
      g(std::move(g_vectors)),
      factor_matrices(std::move(matrices)),
      n_factors(coefficients),
      step(accuracy) {
  assert(!g.empty());
  if (n_factors == 0) return;
  // Each matrix yields one flat block of its first fitness.size() rows and first n_factors
  // columns, row j starting at j * n_factors; block order follows factor_matrices, so flat_rows_at
  // and matrix_at index alike.
  for (const Matrix* m : factor_matrices) {
    assert(m->size() >= fitness.size());
    std::vector<double> flat;
    flat.reserve(fitness.size() * n_factors);
    for (std::size_t j = 0; j < fitness.size(); ++j) {
      assert((*m)[j].size() >= n_factors && "a column for every coefficient");
      flat.insert(flat.end(), (*m)[j].begin(), (*m)[j].begin() + n_factors);
    }
    flat_rows.push_back(std::move(flat));
  }
}

const Matrix* ColonyData::matrix_at(std::size_t p) const { return rows_at(factor_matrices, p); }

void ColonyData::evaluate(std::size_t p, const Flower& source, Nectar& out) const {
  // d is copied as drawn, not snapped, and factor_rows is left as it was.
  out.d = source.d;
  out.w0 = source.w0;
  out.delta = source.delta;
  out.factors = source.factors;
  out.squared_residuals.resize(fitness.size());
  double* squares = out.squared_residuals.data();
  out.RSS = residuals(p, source.w0, source.delta, source.factors,
                      [squares](std::size_t j, double, double, double sq) { squares[j] = sq; });
}

void ColonyData::snap(std::size_t p, Nectar& x) const {
  // The product p * step, not the accumulated grid value: step 0.01 at p = 7 gives 0.07.
  x.d = static_cast<double>(p) * step;
  const Matrix* rows = x.factors.empty() ? nullptr : matrix_at(p);
  if (rows) x.factor_rows = *rows;
}

Nectar ColonyData::nectar_at(std::size_t p, const Flower& source) const {
  Nectar out;
  evaluate(p, source, out);
  snap(p, out);
  return out;
}

// chosen starts all true, so a scout phase before any onlooker phase replaces nothing; rss_history
// starts as zeros.
Hive::Hive(std::uint64_t n, const Field& field, std::vector<double> fitness_values,
           std::vector<std::vector<double>*> g_vectors, std::vector<Matrix*> matrices,
           double accuracy)
    : n_flowers(n),
      chosen(n, true),
      colony_data(std::move(fitness_values), std::move(g_vectors), std::move(matrices),
                  field.get_factor_N(), accuracy),
      phi_grid(range_to_vector(-1, accuracy, 1)),
      rss_history(CONVERGENCE_TESTS, 0.0) {
  // The partner draw in employers ranges over n - 1 positions, which needs at least one other.
  assert(n >= 2 && "every position needs a partner");
  flowers.reserve(n);
  nectars.resize(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    flowers.emplace_back(field);
    evaluate(flowers[i], nectars[i]);
  }
  check_numbers();
}

void Hive::evaluate(const Flower& source, Nectar& out) {
  // Counted even when the RSS is not a number.
  ++n_evaluations;
  colony_data.evaluate(colony_data.position_of(source.d), source, out);
  // The first of the lowest RSS; a later scout phase may replace it.
  if (!std::isnan(out.RSS) && (!best_seen_set || lower_RSS(out.RSS, best_seen_RSS))) {
    best_seen = source;
    best_seen_RSS = out.RSS;
    best_seen_set = true;
  }
}

Nectar Hive::best_evaluated() const {
  assert(best_seen_set && "a built colony has a source that is a number");
  // Evaluated again rather than stored; model_residuals sums in a fixed order, so it yields the
  // same RSS bits.
  return colony_data.nectar_at(colony_data.position_of(best_seen.d), best_seen);
}

void Hive::employers(const Field& field) {
  ++n_cycles;
  const std::vector<bool> flags = field.variable_dimensions();
  std::vector<std::size_t> movable;
  for (std::size_t dim = 0; dim < flags.size(); ++dim)
    if (flags[dim]) movable.push_back(dim);
  // Bounds are rebuilt on each call from the field passed in.
  const std::vector<Bounds> bounds = bounds_of(field);
  for (std::size_t i = 0; i < n_flowers; ++i) {
    // First draw of each position: the dimension to move.
    const std::size_t dim = movable[uniform_position(random_generator, movable.size())];
    const Nectar& source = nectars[i];
    const double x = dimension(source, dim);
    const Bounds& bound = bounds[dim];
    // Out of bounds (the top of an accumulated d grid) with every partner at the
    // same value, v would stay x for ever: the position keeps its source.
    if (!bound.hold(x)) {
      bool any_other = false;
      for (std::size_t k = 0; k < n_flowers && !any_other; ++k)
        any_other = k != i && dimension(nectars[k], dim) != x;
      // Another value exists, so some partner and phi could bring v back inside the bounds.
      if (!any_other) continue;
    }
    double v;
    do {
      const double phi = pick(phi_grid);
      std::size_t k = uniform_position(random_generator, n_flowers - 1);
      // For n = 5 and i = 2, draws 0 to 3 map to partners 0, 1, 3, 4, so a position is never its
      // own partner.
      if (k >= i) ++k;  // the partners are the other positions, in order
      // x = 0.2, partner value 0.3 and phi = 0.5 give v = 0.2 - 0.1 * 0.5 = 0.15.
      v = x + (x - dimension(nectars[k], dim)) * phi;
    } while (!bound.hold(v));
    // The scratch candidate is overwritten field by field to reuse its factors buffer.
    candidate.d = source.d;
    candidate.w0 = source.w0;
    candidate.delta = source.delta;
    candidate.factors = source.factors;
    dimension(candidate, dim) = v;
    evaluate(candidate, candidate_nectar);
    // A tie keeps the old source.
    if (nectars[i].RSS > candidate_nectar.RSS) {
      flowers[i] = candidate;
      // The swap hands the old evaluation's buffers to candidate_nectar for reuse by the next
      // candidate.
      std::swap(nectars[i], candidate_nectar);
    }
  }
}

void Hive::onlookers() {
  std::fill(chosen.begin(), chosen.end(), false);
  // One uniform_real draw per onlooker; a position picked several times is simply chosen once.
  const std::vector<double> weights = onlooker_weights(nectars);
  for (std::uint64_t o = 0; o < n_flowers; ++o)
    chosen[onlooker_pick(weights, uniform_real(random_generator))] = true;
}

void Hive::scouts(const Field& field) {
  for (std::size_t i = 0; i < n_flowers; ++i) {
    // A chosen position keeps its source.
    if (chosen[i]) continue;
    flowers[i] = Flower(field);
    evaluate(flowers[i], nectars[i]);
  }
}

Nectar Hive::best_source() {
  // Only nectars are reordered, so afterwards nectars[i] no longer pairs with flowers[i];
  // employers reads its sources from nectars.
  std::sort(nectars.begin(), nectars.end(), compare_RSS);
  best = nectars.front();
  // Only the stored best is snapped and given factor_rows; the nectars keep their drawn d.
  colony_data.snap(colony_data.position_of(best.d), best);
  best_set = true;
  return best;
}

bool Hive::converges() {
  best_source();
  check_numbers();
  // The ring starts as zeros, so with a best RSS of exactly 0 the first test already returns true;
  // otherwise at least CONVERGENCE_TESTS tests are needed.
  rss_history[history_pos] = best.RSS;
  ++history_pos;
  bool same = true;
  for (double rss : rss_history) same = same && rss == rss_history.front();
  if (history_pos == CONVERGENCE_TESTS) history_pos = 0;
  return same;
}

void Hive::check_numbers() const {
  for (const Nectar& x : nectars)
    if (!std::isnan(x.RSS)) return;
  throw_error(NNLR_NAN_RSS);
}

// ---------------------------------------------------------------- summaries

Nectar nectar_mean(const std::vector<Nectar>& list) {
  assert(!list.empty());
  // Starting from a copy of the first element keeps its factor_rows; every element must have as
  // many factors and squared residuals as the first.
  Nectar mean = list.front();
  for (std::size_t r = 1; r < list.size(); ++r) {
    const Nectar& x = list[r];
    mean.d += x.d;
    mean.w0 += x.w0;
    mean.delta += x.delta;
    mean.RSS += x.RSS;
    for (std::size_t k = 0; k < mean.factors.size(); ++k) mean.factors[k] += x.factors[k];
    for (std::size_t j = 0; j < mean.squared_residuals.size(); ++j)
      mean.squared_residuals[j] += x.squared_residuals[j];
  }
  const double count = static_cast<double>(list.size());
  mean.d /= count;
  mean.w0 /= count;
  mean.delta /= count;
  mean.RSS /= count;
  for (double& b : mean.factors) b /= count;
  for (double& e : mean.squared_residuals) e /= count;
  return mean;
}

Nectar nectar_sd(const std::vector<Nectar>& list, Nectar mean) {
  Nectar sd;
  sd.factors.assign(mean.factors.size(), 0.0);
  sd.squared_residuals.assign(mean.squared_residuals.size(), 0.0);
  // Squared deviations accumulate in a default Nectar, which starts at zero.
  auto add = [](double& total, double m, double x) { total += (m - x) * (m - x); };
  for (const Nectar& x : list) {
    add(sd.d, mean.d, x.d);
    add(sd.w0, mean.w0, x.w0);
    add(sd.delta, mean.delta, x.delta);
    add(sd.RSS, mean.RSS, x.RSS);
    for (std::size_t k = 0; k < sd.factors.size(); ++k)
      add(sd.factors[k], mean.factors[k], x.factors[k]);
    for (std::size_t j = 0; j < sd.squared_residuals.size(); ++j)
      add(sd.squared_residuals[j], mean.squared_residuals[j], x.squared_residuals[j]);
  }
  const double count = static_cast<double>(list.size());
  auto finish = [count](double& v) {
    // Population form over count; a total of 0 or NaN is left as it is. d values {0.1, 0.3} around
    // 0.2 give 0.02 / 2 = 0.01 and sqrt 0.1.
    if (v > 0) v = std::sqrt(v / count);
  };
  finish(sd.d);
  finish(sd.w0);
  finish(sd.delta);
  finish(sd.RSS);
  for (double& b : sd.factors) finish(b);
  for (double& e : sd.squared_residuals) finish(e);
  return sd;
}

namespace {

std::vector<double> aiccs(const std::vector<Nectar>& list, std::uint64_t n, std::uint64_t k,
                          Model model) {
  std::vector<double> values;
  values.reserve(list.size());
  // The fourth argument true asks AIC for its corrected form, the AICc.
  for (const Nectar& x : list) values.push_back(AIC(x.RSS, n, k, true, model));
  return values;
}

}  // namespace

double nectar_mean_AIC(const std::vector<Nectar>& list, std::uint64_t n, std::uint64_t k,
                       Model model) {
  return mean(aiccs(list, n, k, model));
}

double nectar_sd_AIC(const std::vector<Nectar>& list, double mean_aicc, std::uint64_t n,
                     std::uint64_t k, Model model) {
  double squares = 0.0;
  for (double a : aiccs(list, n, k, model)) squares += (mean_aicc - a) * (mean_aicc - a);
  // A zero total returns 0 directly, which also keeps an empty list from dividing by zero.
  return squares > 0 ? std::sqrt(squares / static_cast<double>(list.size())) : 0.0;
}

}  // namespace quorv
