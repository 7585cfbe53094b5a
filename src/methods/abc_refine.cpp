// Bounded Levenberg-Marquardt refinement of the colonies' best sources.
#include "methods/abc_refine.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "statistics/regression.h"

namespace quorv {

namespace {

// Damping: its start, and the range it moves in (times 10 on a refused step,
// divided by 10 on a kept one); a refused step at the largest damping ends the
// search, since no smaller step can lower the RSS either.
constexpr double DAMPING_START = 1e-3;
constexpr double DAMPING_MIN = 1e-12;
constexpr double DAMPING_MAX = 1e12;
// A kept step of little damping that gains less than this share of the RSS
// ends the search: the fit is then within a few such shares of its optimum.
constexpr double LAST_GAIN = 1e-13;
constexpr double LITTLE_DAMPING = 1e-2;
constexpr int MAX_STEPS = 500;
// The Newton steps that follow: at most this many, each kept while the RSS
// stays within rounding of the fit's, until no value moves by more than
// POLISHED of its size (or of a millionth of its range, near 0).
constexpr int POLISH_STEPS = 8;
constexpr double RSS_ROUNDING = 1e-13;
constexpr double POLISHED = 1e-12;
// Refined fits whose RSS lie within this share of the least are polished.
constexpr double POLISH_BAND = 1e-9;
// The largest share of its width by which a grid's accumulated end may miss
// the end that the settings give.
constexpr double GRID_DRIFT = 1e-9;

// The free parameters of a source, in the order w0, delta, coefficients.
class FreeParameters {
  static constexpr std::size_t W0 = 0;
  static constexpr std::size_t DELTA = 1;
  static constexpr std::size_t FIRST_B = 2;

  template <class Source>
  static auto& member(Source& x, std::size_t id) {
    return id == W0 ? x.w0 : id == DELTA ? x.delta : x.factors[id - FIRST_B];
  }

 public:
  FreeParameters(const FitSpace& space, std::size_t n_coefficients)
      : space_(space), w0_(space.w0_free), delta_(space.delta_free) {
    if (w0_) ids_.push_back(W0);
    if (delta_) ids_.push_back(DELTA);
    if (space.factors_free)
      for (std::size_t k = 0; k < n_coefficients; ++k) ids_.push_back(FIRST_B + k);
    coefficients_ = space.factors_free ? n_coefficients : 0;
  }

  std::size_t size() const { return ids_.size(); }
  bool w0() const { return w0_; }
  bool delta() const { return delta_; }
  std::size_t coefficients() const { return coefficients_; }

  double& value(Flower& x, std::size_t i) const { return member(x, ids_[i]); }
  double value(const Flower& x, std::size_t i) const { return member(x, ids_[i]); }
  const Bounds& bounds(std::size_t i) const {
    const std::size_t id = ids_[i];
    return id == W0 ? space_.w0 : id == DELTA ? space_.delta : space_.factor;
  }
  double clamp(std::size_t i, double v) const {
    const Bounds& b = bounds(i);
    return std::min(std::max(v, b.low), b.high);
  }

 private:
  const FitSpace& space_;
  bool w0_;
  bool delta_;
  std::size_t coefficients_ = 0;
  std::vector<std::size_t> ids_;
};

// The RSS of a source with the normal equations of its linearised model:
// JtJ (m x m, row-major) and Jtr, J the derivatives of the predictions in the
// free parameters and r the residuals.
struct Normal {
  double RSS = 0;
  std::vector<double> JtJ;
  std::vector<double> Jtr;

  bool finite() const {
    if (!std::isfinite(RSS)) return false;
    for (double v : JtJ)
      if (!std::isfinite(v)) return false;
    for (double v : Jtr)
      if (!std::isfinite(v)) return false;
    return true;
  }
};

// With Newton, JtJ becomes the Hessian of RSS / 2: JtJ less the sum of the
// residuals times the second derivatives of the predictions, which Gauss-Newton
// leaves out and which slow it down to a linear pace where residuals are large.
template <bool Newton>
void linearise(const ColonyData& data, std::size_t p, const FreeParameters& free,
               const Flower& x, Normal& out, std::vector<double>& row) {
  const std::size_t m = free.size();
  out.JtJ.assign(m * m, 0.0);
  out.Jtr.assign(m, 0.0);
  row.resize(2 * m);
  const double* g = data.g_at(p);
  const double* rows = data.flat_rows_at(p);
  const std::size_t width = data.get_n_factors();
  const std::size_t n_b = rows ? free.coefficients() : 0;
  const double w0 = x.w0;
  const bool w0_free = free.w0();
  double* jtj = out.JtJ.data();
  double* jtr = out.Jtr.data();
  double* J = row.data();
  // The derivative of the exponent in each parameter; 0 for w0, outside it.
  double* U = row.data() + m;
  out.RSS = data.residuals(p, x.w0, x.delta, x.factors,
                           [&](std::size_t j, double e, double residual, double) {
                             const double prediction = w0 * e;
                             std::size_t i = 0;
                             if (w0_free) {
                               if (Newton) U[i] = 0;
                               J[i++] = e;
                             }
                             if (free.delta()) {
                               if (Newton) U[i] = -g[j];
                               J[i++] = -prediction * g[j];
                             }
                             for (std::size_t k = 0; k < n_b; ++k) {
                               if (Newton) U[i] = rows[j * width + k];
                               J[i++] = prediction * rows[j * width + k];
                             }
                             for (std::size_t a = 0; a < m; ++a) {
                               jtr[a] += J[a] * residual;
                               for (std::size_t b = 0; b <= a; ++b) {
                                 double v = J[a] * J[b];
                                 // d2 prediction: w0 e u_a against w0, else J_a u_b.
                                 if (Newton)
                                   v -= residual * (b == 0 && w0_free ? J[0] * U[a] : J[a] * U[b]);
                                 jtj[a * m + b] += v;
                               }
                             }
                           });
  for (std::size_t a = 0; a < m; ++a)
    for (std::size_t b = 0; b < a; ++b) jtj[b * m + a] = jtj[a * m + b];
}

// The damped step (JtJ + damping diag(JtJ)) s = Jtr over the parameters not
// held, by Cholesky; false when the system is not positive definite.
bool damped_step(const Normal& normal, const std::vector<bool>& held, double damping,
                 std::vector<double>& step) {
  const std::size_t m = normal.Jtr.size();
  std::vector<std::size_t> moving;
  double widest = 0;
  for (std::size_t a = 0; a < m; ++a) {
    widest = std::max(widest, normal.JtJ[a * m + a]);
    if (!held[a]) moving.push_back(a);
  }
  // A parameter that moves no prediction still needs a positive diagonal.
  const double floor = widest > 0 ? widest * 1e-15 : 1.0;
  const std::size_t k = moving.size();
  std::vector<double> L(k * k, 0.0);
  for (std::size_t a = 0; a < k; ++a)
    for (std::size_t b = 0; b <= a; ++b) {
      double v = normal.JtJ[moving[a] * m + moving[b]];
      if (a == b) v += damping * std::max(v, floor);
      L[a * k + b] = v;
    }
  for (std::size_t a = 0; a < k; ++a) {
    for (std::size_t b = 0; b <= a; ++b) {
      double v = L[a * k + b];
      for (std::size_t c = 0; c < b; ++c) v -= L[a * k + c] * L[b * k + c];
      if (a == b) {
        if (!(v > 0)) return false;
        L[a * k + a] = std::sqrt(v);
      } else {
        L[a * k + b] = v / L[b * k + b];
      }
    }
  }
  std::vector<double> y(k);
  for (std::size_t a = 0; a < k; ++a) {
    double v = normal.Jtr[moving[a]];
    for (std::size_t c = 0; c < a; ++c) v -= L[a * k + c] * y[c];
    y[a] = v / L[a * k + a];
  }
  step.assign(m, 0.0);
  for (std::size_t a = k; a-- > 0;) {
    double v = y[a];
    for (std::size_t c = a + 1; c < k; ++c) v -= L[c * k + a] * step[moving[c]];
    step[moving[a]] = v / L[a * k + a];
  }
  for (double s : step)
    if (!std::isfinite(s)) return false;
  return true;
}

Flower start_of(const Nectar& x) { return Flower(x.d, x.w0, x.delta, x.factors); }

// Every value of a source moved into its bounds, the held ones too: a start
// such as the no-purging fit with its Fa-based coefficients 0 may lie outside.
Flower into_bounds(const FitSpace& space, Flower x) {
  auto clamp = [](double v, const Bounds& b) { return std::min(std::max(v, b.low), b.high); };
  x.w0 = clamp(x.w0, space.w0);
  x.delta = clamp(x.delta, space.delta);
  for (double& b : x.factors) b = clamp(b, space.factor);
  return x;
}

// Per parameter, whether it sits at a bound that the gradient pushes beyond;
// false when every parameter is held.
bool hold_at_bounds(const FreeParameters& free, const Flower& x, const Normal& normal,
                    std::vector<bool>& held) {
  bool any_moving = false;
  for (std::size_t i = 0; i < free.size(); ++i) {
    const double v = free.value(x, i);
    const Bounds& b = free.bounds(i);
    held[i] = (v <= b.low && normal.Jtr[i] < 0) || (v >= b.high && normal.Jtr[i] > 0);
    any_moving = any_moving || !held[i];
  }
  return any_moving;
}

// x plus the step, each value moved into its bounds, into `trial`; false when
// no value changes.
bool step_from(const FreeParameters& free, const Flower& x, const std::vector<double>& step,
               Flower& trial) {
  trial = x;
  bool moved = false;
  for (std::size_t i = 0; i < free.size(); ++i) {
    const double v = free.clamp(i, free.value(x, i) + step[i]);
    moved = moved || v != free.value(x, i);
    free.value(trial, i) = v;
  }
  return moved;
}

// a better than b: a lower RSS; not a number is never better.
bool better(const Fit& a, const Fit& b) { return lower_RSS(a.RSS, b.RSS); }

Fit best_of(Fit a, Fit b) { return better(b, a) ? std::move(b) : std::move(a); }

}  // namespace

FitSpace fit_space_of(const Field& field) {
  const std::vector<bool> movable = field.variable_dimensions();
  const std::vector<Bounds> bounds = bounds_of(field);
  FitSpace space;
  space.w0_free = movable[1];
  space.delta_free = movable[2];
  space.factors_free = field.get_factor_N() > 0 && movable[3];
  space.w0 = bounds[1];
  space.delta = bounds[2];
  if (field.get_factor_N() > 0) space.factor = bounds[3];
  return space;
}

Fit refine_at(const ColonyData& data, const FitSpace& space, std::size_t p, const Flower& start) {
  assert(p < data.positions());
  const FreeParameters free(space, start.factors.size());
  const std::size_t m = free.size();
  Fit fit{into_bounds(space, start), 0};
  fit.source.d = static_cast<double>(p) * data.get_step();

  std::vector<double> row;
  Normal normal;
  linearise<false>(data, p, free, fit.source, normal, row);
  fit.RSS = normal.RSS;
  if (m == 0 || !normal.finite()) return fit;

  Normal trial_normal;
  Flower trial = fit.source;
  std::vector<bool> held(m);
  std::vector<double> step;
  double damping = DAMPING_START;
  for (int n = 0; n < MAX_STEPS; ++n) {
    if (!hold_at_bounds(free, fit.source, normal, held)) break;
    if (!damped_step(normal, held, damping, step)) {
      damping *= 10;
      if (damping > DAMPING_MAX) break;
      continue;
    }
    if (!step_from(free, fit.source, step, trial)) break;  // below the resolution
    linearise<false>(data, p, free, trial, trial_normal, row);
    if (trial_normal.finite() && trial_normal.RSS < fit.RSS) {
      const double gain = fit.RSS - trial_normal.RSS;
      const bool little_damping = damping <= LITTLE_DAMPING;
      std::swap(fit.source, trial);
      std::swap(normal, trial_normal);
      fit.RSS = normal.RSS;
      damping = std::max(damping / 10, DAMPING_MIN);
      if (little_damping && gain <= LAST_GAIN * fit.RSS) break;
    } else {
      damping *= 10;
      if (damping > DAMPING_MAX) break;
    }
  }
  return fit;
}

namespace {

// Newton steps from a refined fit, with the second derivatives that the
// Levenberg-Marquardt search leaves out: they fix every value to many more
// digits than the RSS alone could tell apart.
void polish_at(const ColonyData& data, const FitSpace& space, std::size_t p, Fit& fit) {
  const FreeParameters free(space, fit.source.factors.size());
  const std::size_t m = free.size();
  if (m == 0) return;
  std::vector<double> row;
  Normal newton;
  linearise<true>(data, p, free, fit.source, newton, row);
  if (!newton.finite()) return;
  Normal trial_newton;
  Flower trial = fit.source;
  std::vector<bool> held(m);
  std::vector<double> step;
  for (int n = 0; n < POLISH_STEPS; ++n) {
    if (!hold_at_bounds(free, fit.source, newton, held)) break;
    // Not positive definite: no minimum nearby for Newton to step to.
    if (!damped_step(newton, held, 0.0, step)) break;
    if (!step_from(free, fit.source, step, trial)) break;
    linearise<true>(data, p, free, trial, trial_newton, row);
    if (!trial_newton.finite() || trial_newton.RSS > fit.RSS * (1 + RSS_ROUNDING)) break;
    double largest = 0;
    for (std::size_t i = 0; i < m; ++i) {
      const Bounds& b = free.bounds(i);
      const double scale = std::max(std::fabs(free.value(trial, i)), 1e-6 * (b.high - b.low));
      largest = std::max(largest, std::fabs(free.value(trial, i) - free.value(fit.source, i)) / scale);
    }
    std::swap(fit.source, trial);
    std::swap(newton, trial_newton);
    fit.RSS = newton.RSS;
    if (largest <= POLISHED) break;
  }
}

// 0 within the range, or off its end by no more than the drift of a grid
// built by repeated addition (-5 to 0 by 0.01 ends at -6.2e-14): the range
// the settings give holds it.
bool holds_zero(const Bounds& b) {
  const double drift = GRID_DRIFT * (b.high - b.low);
  return b.low - drift <= 0.0 && 0.0 <= b.high + drift;
}

}  // namespace

Nesting nesting_of(Model model, bool fa_model) {
  Nesting nesting;
  nesting.same_at_zero = model == IP;
  nesting.fa_terms = fa_model ? (model == MX ? 2 : 1) : 0;
  return nesting;
}

RefinedRun refine_run(const ColonyData& model_data, const FitSpace& model_space,
                      const Nectar& model_best, const ColonyData& nopurging_data,
                      const FitSpace& nopurging_space, const Nectar& nopurging_best,
                      const Nesting& nesting) {
  // The no-purging fit, also from the model's best source without its Fa terms.
  Fit nopurging = refine_at(nopurging_data, nopurging_space, 0, start_of(nopurging_best));
  Flower model_as_nopurging = start_of(model_best);
  assert(model_as_nopurging.factors.size() >= nesting.fa_terms);
  model_as_nopurging.factors.erase(model_as_nopurging.factors.begin(),
                                   model_as_nopurging.factors.begin() +
                                       static_cast<std::ptrdiff_t>(nesting.fa_terms));
  nopurging = best_of(std::move(nopurging),
                      refine_at(nopurging_data, nopurging_space, 0, model_as_nopurging));

  // The model's fit at every position, sweeping out from the colony's d; the
  // profile of the RSS over d may have its minimum far from there.
  const std::size_t positions = model_data.positions();
  const Flower colony = start_of(model_best);
  const std::size_t from = model_data.position_of(model_best.d);
  std::vector<Fit> fits(positions);
  fits[from] = refine_at(model_data, model_space, from, colony);
  auto fit_from_neighbour = [&](std::size_t p, std::size_t neighbour) {
    fits[p] = best_of(refine_at(model_data, model_space, p, fits[neighbour].source),
                      refine_at(model_data, model_space, p, colony));
  };
  for (std::size_t p = from + 1; p < positions; ++p) fit_from_neighbour(p, p - 1);
  for (std::size_t p = from; p-- > 0;) fit_from_neighbour(p, p + 1);

  // The no-purging fit inside the model: its Fa-based coefficients 0, moved
  // into the factor range when 0 lies outside it.
  auto embedded = [&nesting](const Fit& fit) {
    Flower x = fit.source;
    x.factors.insert(x.factors.begin(), nesting.fa_terms, 0.0);
    return x;
  };
  fits[0] = best_of(std::move(fits[0]), refine_at(model_data, model_space, 0, embedded(nopurging)));
  if (nesting.same_at_zero) nopurging = fits[0];

  // Only the fits near the least RSS can tie with it.
  if (!nesting.same_at_zero) polish_at(nopurging_data, nopurging_space, 0, nopurging);
  std::size_t lowest = 0;
  for (std::size_t p = 1; p < positions; ++p)
    if (better(fits[p], fits[lowest])) lowest = p;
  const double near = fits[lowest].RSS * (1 + POLISH_BAND);
  for (std::size_t p = 0; p < positions; ++p)
    if (p == 0 || fits[p].RSS <= near) polish_at(model_data, model_space, p, fits[p]);
  if (nesting.same_at_zero) nopurging = fits[0];

  // The lowest d whose RSS ties with the least: a flat profile gives d = 0.
  lowest = 0;
  for (std::size_t p = 1; p < positions; ++p)
    if (better(fits[p], fits[lowest])) lowest = p;
  std::size_t best = 0;
  while (best < lowest && !same_RSS(fits[best].RSS, fits[lowest].RSS)) ++best;

  // A model no better than the no-purging fit is that fit, where it can hold it.
  const bool holds_nopurging = nesting.fa_terms == 0 || holds_zero(model_space.factor);
  if (holds_nopurging && no_better_than_nopurging(fits[best].RSS, nopurging.RSS))
    return {model_data.nectar_at(0, embedded(nopurging)),
            nopurging_data.nectar_at(0, nopurging.source)};
  return {model_data.nectar_at(best, fits[best].source),
          nopurging_data.nectar_at(0, nopurging.source)};
}

}  // namespace quorv
