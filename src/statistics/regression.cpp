/*
 * Builds the least-squares fits of the LR method and the bootstrap comparison of a purging model
 * against the no-purging fit. m_regression prepares the response with lr_response, sizes one
 * LinearFit from the design width and reuses its library buffers for every d. Each fit appends
 * coefficients, standard errors and t-test p-values to a RegResults. regression_nofactors scans
 * the d grid by AICc without estimating coefficients when delta is known and no extra regressor
 * exists. bootstrap_pvalue turns the per-individual squared-residual gains of the two fits into a
 * resampled share through bootstrap_share, and library errors reach the status checks through the
 * file-level message filled by the installed handler.
 */
#include "statistics/regression.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <gsl/gsl_errno.h>

#include "driver/settings.h"
#include "pedigree/pedigree.h"
#include "statistics/statistic.h"

namespace quorv {

namespace {

// Fixed count of resamples; bootstrap_share divides the reached count by it, so every p-value is a
// multiple of 1/10000.
constexpr std::uint64_t BOOTSTRAP_REPETITIONS = 10000;
// Positions drawn ahead of their sum in the bootstrap.
constexpr std::size_t PICK_BLOCK = 1024;

// Prefix of every fatal message of the LR fits, so each failure names the analysis that could not
// be made.
const std::string NO_FIT = "Cannot fit the LR model";

// The last message of the numerical library, kept by its error handler until
// the caller sees the failed status.
std::string gsl_message;

// Keeps only the reason and drops file, line and error number; the library calls this instead of
// aborting, and the next status check reads the text through gsl_failure.
void record_gsl_error(const char* reason, const char*, int, int) {
  gsl_message = reason == nullptr ? "" : reason;
}

// Prefers the recorded reason and falls back on the library's text for the status code when
// nothing was recorded since the last clear.
std::string gsl_failure(int status) {
  return gsl_message.empty() ? gsl_strerror(status) : gsl_message;
}

// The identity of the individual at `position` among those kept.
std::string kept_identity(const Pedigree& pedigree, std::size_t position) {
  // Maps a position among kept individuals back to a row: the counter advances only on rows whose
  // eval flag is set, so position 2 with flags 1,0,1,1 returns the identity of row 3.
  const Mask eval = pedigree.get_eval();
  const std::vector<std::string> ids = pedigree.get_IDs();
  std::size_t kept = 0;
  for (std::size_t row = 0; row < eval.size() && row < ids.size(); ++row)
    if (eval[row] && kept++ == position) return ids[row];
  // Reached when the position lies past the kept rows or the ID list is shorter than the mask.
  return "at position " + std::to_string(position);
}

// The response of the LR fits: log fitness less log w0, by position among the
// individuals kept.
std::vector<double> lr_response(const Pedigree& pedigree) {
  // Every fitness is checked before subtracting, so a non-finite value is reported with its
  // individual instead of surfacing later as a failed fit.
  std::vector<double> y = pedigree.get_fitness();
  for (std::size_t i = 0; i < y.size(); ++i)
    if (!std::isfinite(y[i]))
      throw_error(NO_FIT + ": the fitness of individual " + kept_identity(pedigree, i) +
                  " is not a finite number");
  // The not-a-number pair is tested first so that an undefined base estimate gets its own message;
  // the next check then catches an infinite estimate or a not-a-number estimate with a finite
  // spread.
  const Parameter w0 = pedigree.get_w0();
  // Only the base sample of an estimated w0 gives a not-a-number spread.
  if (std::isnan(w0.estimate) && std::isnan(w0.std_dev))
    throw_error(NO_FIT + ": w0 is not a number, since no individual with a usable fitness has "
                         "both F = 0 and Fa = 0 (give w0 with --w0)");
  if (!std::isfinite(w0.estimate))
    throw_error(NO_FIT + ": the logarithm of w0 is not a finite number (give a positive w0)");
  // A log fitness that does not vary leaves nothing to fit: the report that
  // a fitness of 1 for everyone gives, also where a known delta or a w0 away
  // from the data would let a fit of rounding noise or of delta alone pass.
  if (!pedigree.fitness_varies()) ExceptionTST().what(0);
  // Example: a log fitness of -0.3 with a log w0 of -0.1 gives a response of -0.2.
  for (double& v : y) v -= w0.estimate;
  return y;
}

// Every individual needs one finite value per extra regressor column.
void check_regressors(const Pedigree& pedigree, const Matrix& extra, std::size_t n,
                      std::size_t width) {
  // The row count must equal the kept individuals exactly, and every row must have exactly `width`
  // values, so a short row is reported here instead of reaching the design as missing columns.
  if (extra.size() != n)
    throw_error(NO_FIT + ": the extra regressors have " + std::to_string(extra.size()) +
                " rows for " + std::to_string(n) + " individuals");
  for (std::size_t i = 0; i < n; ++i) {
    if (extra[i].size() != width)
      throw_error(NO_FIT + ": individual " + kept_identity(pedigree, i) + " has " +
                  std::to_string(extra[i].size()) + " extra regressor values, not " +
                  std::to_string(width));
    for (std::size_t k = 0; k < width; ++k)
      if (!std::isfinite(extra[i][k]))
        throw_error(NO_FIT + ": extra regressor " + std::to_string(k) + " of individual " +
                    kept_identity(pedigree, i) + " is not a finite number");
  }
}

// Widest row of the matrix; 0 for a matrix without rows.
std::size_t longest_row(const Matrix& m) {
  std::size_t width = 0;
  for (const std::vector<double>& row : m)
    if (row.size() > width) width = row.size();
  return width;
}

// Passes a library allocation through and ends the run with the recorded reason when it returned
// null, so the owning pointers never hold null.
template <class T>
T* allocated(T* object) {
  if (object == nullptr)
    throw_error(NO_FIT + ": the numerical library could not allocate its workspace (" +
                gsl_message + ")");
  return object;
}

}  // namespace

void install_gsl_handler() { gsl_set_error_handler(&record_gsl_error); }

// Checks the shape before any allocation so the library never sees a zero size or fewer rows than
// columns; the buffers then live as long as the object and each fit overwrites them.
LinearFit::LinearFit(std::size_t n_rows, std::size_t n_columns) : n(n_rows), p(n_columns) {
  install_gsl_handler();
  if (n == 0) throw_error(NO_FIT + ": no individual is left in the analysis");
  if (p == 0) throw_error(NO_FIT + ": the design has no column to fit");
  if (n < p)
    throw_error(NO_FIT + ": fewer individuals (" + std::to_string(n) + ") than design columns (" +
                std::to_string(p) + ")");
  design.reset(allocated(gsl_matrix_alloc(n, p)));
  response.reset(allocated(gsl_vector_alloc(n)));
  coefficients.reset(allocated(gsl_vector_alloc(p)));
  covariance.reset(allocated(gsl_matrix_alloc(p, p)));
  work.reset(allocated(gsl_multifit_linear_alloc(n, p)));
}

void LinearFit::fit(const std::vector<double>& y, Matrix X, RegResults& record) {
  assert(y.size() == n && X.size() == n && "one response and one design row per individual");
  for (std::size_t i = 0; i < n; ++i) {
    assert(X[i].size() == p && "every design row has p columns");
    gsl_vector_set(response.get(), i, y[i]);
    for (std::size_t k = 0; k < p; ++k) gsl_matrix_set(design.get(), i, k, X[i][k]);
  }
  // Cleared before the call so that a failure reports only a reason raised by this fit, not one
  // left from an earlier call.
  gsl_message.clear();
  double rss = 0;
  const int status = gsl_multifit_linear(design.get(), response.get(), coefficients.get(),
                                         covariance.get(), &rss, work.get());
  if (status != GSL_SUCCESS)
    throw_error(NO_FIT + " at d = " + num_text(record.d) + ": " + gsl_failure(status));

  record.RSS = rss;
  gsl_vector* c = coefficients.get();
  gsl_matrix* cov = covariance.get();
  // Each entry is {coefficient, square root of the covariance diagonal, two-sided t-test p-value};
  // t and p_valt end the run on a zero standard error or zero degrees of freedom.
  for (std::size_t b = 0; b < p; ++b)
    record.params.push_back({gsl_vector_get(c, b), std::sqrt(gsl_matrix_get(cov, b, b)),
                             p_valt(t(static_cast<std::uint32_t>(b), c, cov), n, p)});
  // Residuals are recomputed from X, which still holds the design after its copy into the library
  // matrix.
  record.squared_residuals.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    double fitted = 0;
    for (std::size_t b = 0; b < p; ++b) fitted += gsl_vector_get(c, b) * X[i][b];
    const double residual = y[i] - fitted;
    record.squared_residuals[i] = residual * residual;
  }
  // Moved last, since the residual loop above still reads X.
  record.X = std::move(X);
}

std::vector<RegResults> m_regression(const Pedigree& pedigree, std::vector<Matrix*> matrices,
                                     const Settings& settings) {
  // Must precede every library call below; setting the same handler again changes nothing.
  install_gsl_handler();
  const std::vector<double> y = lr_response(pedigree);
  const Model model = settings.get_model();
  const bool known_delta = settings.get_num_delta();
  const double delta = settings.fixed_delta();
  const bool maternal = settings.get_use_maternal();
  const std::vector<std::vector<double>*> g = pedigree.get_g();
  const std::vector<double> d = pedigree.get_d();
  assert(g.size() == d.size() && "one g vector per d value");
  assert((!known_delta || !matrices.empty()) && "a known delta leaves the extra regressors");
  assert((!maternal || matrices.size() >= d.size()) && "one regressor matrix per d");

  if (known_delta && !std::isfinite(delta))
    throw_error(NO_FIT + ": the given delta is not a finite number");
  // Every matrix is checked against the width of the first; with a known delta the design is the
  // extra regressors alone, otherwise g adds a column: width 3 gives p = 3 with a known delta and
  // p = 4 without.
  const std::size_t width = matrices.empty() ? 0 : longest_row(*matrices.front());
  const std::size_t n = y.size();
  const std::size_t p = width + (known_delta ? 0 : 1);
  // One workspace for the whole grid, as n and p do not change between d values.
  LinearFit fit(n, p);

  std::vector<RegResults> results;
  results.reserve(d.size());
  std::vector<double> shifted;  // the response of a known delta, rebuilt for every d
  for (std::size_t j = 0; j < d.size(); ++j) {
    // Maternal runs carry one matrix per d; otherwise the first matrix serves every d and is
    // checked only at j = 0.
    const Matrix* extra = matrices.empty() ? nullptr : matrices[maternal ? j : 0];
    if (extra != nullptr && (j == 0 || maternal)) check_regressors(pedigree, *extra, n, width);
    const std::vector<double>& gj = *g[j];
    assert(gj.size() == n && "one g value per individual");

    RegResults record;
    // Only IP records carry their grid d; the other models label each record with 0.
    record.d = model == IP ? d[j] : 0;
    if (known_delta) {
      // Moves the known term into the response, y_i + delta * g_i, e.g. 0.5 + 0.2 * 0.3 = 0.56, so
      // only the extra coefficients are fitted; the fixed delta goes first in params with zero
      // spread and p-value.
      shifted = y;
      for (std::size_t i = 0; i < n; ++i) shifted[i] += delta * gj[i];
      record.params.push_back({delta, 0, 0});
      fit.fit(shifted, *extra, record);
    } else {
      // g is the first column, so params[0] is its coefficient; the extra regressors follow in
      // their own order when p exceeds 1.
      Matrix X = vector_to_matrix(gj);
      if (p > 1) cbind(X, *extra);
      fit.fit(y, std::move(X), record);
    }
    results.push_back(std::move(record));
  }
  return results;
}

void regression_nofactors(const Pedigree& pedigree, RegResults& model_fit,
                          RegResults& nopurging_fit, double delta, Model model) {
  const std::vector<double> y = lr_response(pedigree);
  const std::uint64_t n = y.size();
  const std::vector<std::vector<double>*> g = pedigree.get_g();
  const std::vector<double> d = pedigree.get_d();
  assert(!d.empty() && g.size() == d.size() && "a d grid with one g vector per value");
  model_fit.d = 0;
  model_fit.params.clear();

  // The first grid value is both the starting best and the no-purging fit; a later d replaces the
  // best only with a strictly smaller AICc, so ties keep the earlier d.
  std::size_t best = 0;
  double best_aic = 0;
  double best_rss = 0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    // The RSS for the fixed delta at this d; AIC receives k = 0 since no coefficient is estimated
    // here.
    const double rss = RSS_fitness(y, *g[i], -delta);
    const double aic = AIC(rss, n, 0, true, model);
    if (i == 0) {
      best_aic = aic;
      best_rss = rss;
      // The no-purging record takes d = 0 whatever the first grid value is.
      nopurging_fit.d = 0;
      nopurging_fit.RSS = rss;
      nopurging_fit.params.push_back({delta, 0, 0});
    } else if (aic < best_aic) {
      best = i;
      best_aic = aic;
      best_rss = rss;
    }
  }
  model_fit.d = d[best];
  model_fit.RSS = best_rss;
  model_fit.params.push_back({delta, 0, 0});
}

// Relative tolerance against the larger sum: a = 2 and b = 2 + 1e-13 differ by less than 2e-12 and
// count as equal; two zero sums are equal too.
bool same_RSS(double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(a, b); }

// True unless the model RSS is strictly smaller and the gap exceeds rounding; equal and larger
// sums both return true.
bool no_better_than_nopurging(double model_RSS, double nopurging_RSS) {
  return !(model_RSS < nopurging_RSS && !same_RSS(model_RSS, nopurging_RSS));
}

double bootstrap_share(const std::vector<double>& gains) {
  const std::size_t n = gains.size();
  if (n == 0) return 0;
  // Both fits predict alike: every resample reaches the mean gain of 0.
  if (std::all_of(gains.begin(), gains.end(), [](double d) { return d == 0.0; })) return 1;
  // Centring imposes no mean gain; a large observed gain is then rarely reached by resample means
  // and gives a small share.
  const double observed = mean(gains);
  std::vector<double> centred(n);
  for (std::size_t i = 0; i < n; ++i) centred[i] = gains[i] - observed;
  const PositionDraw pick(n);
  // Positions are drawn a block at a time, apart from the sums, so that the
  // generator's loop does not wait on the chain of additions.
  std::vector<std::uint32_t> drawn(std::min<std::size_t>(n, PICK_BLOCK));
  std::uint64_t reached = 0;
  for (std::uint64_t r = 0; r < BOOTSTRAP_REPETITIONS; ++r) {
    // The sum in draw order, then divided by n: the mean of the resample.
    double total = 0;
    // Splits each resample into blocks of the buffer size: n = 2500 gives blocks of 1024, 1024 and
    // 452, while n below 1024 takes one block.
    for (std::size_t done = 0; done < n; done += drawn.size()) {
      const std::size_t block = std::min(drawn.size(), n - done);
      for (std::size_t k = 0; k < block; ++k)
        drawn[k] = static_cast<std::uint32_t>(pick(random_generator));
      for (std::size_t k = 0; k < block; ++k) total += centred[drawn[k]];
    }
    // The comparison counts ties as reached.
    if (total / static_cast<double>(n) >= observed) ++reached;
  }
  // Example: 37 resamples reaching the observed mean give 0.0037.
  return static_cast<double>(reached) / static_cast<double>(BOOTSTRAP_REPETITIONS);
}

namespace {

// b_j * X_ij summed in increasing j from `first`, starting from 0.
double extra_terms(const std::vector<double>& b, const Matrix& X, std::size_t i,
                   std::size_t first) {
  double T = 0;
  // With no coefficient at or past `first`, X is not read and may be empty.
  if (first >= b.size()) return T;
  assert(i < X.size() && X[i].size() >= b.size() && "a regressor value per coefficient");
  for (std::size_t j = first; j < b.size(); ++j) T += b[j] * X[i][j];
  return T;
}

}  // namespace

double bootstrap_pvalue(const Settings& settings, const Pedigree& pedigree, double d,
                        const PredictionTerms& model_terms, const PredictionTerms& nopurging) {
  const Model model = settings.get_model();
  // The no-purging model has no purging terms to test; 0 without drawing.
  if (model == NO_PURGING) return 0;
  const bool lr = settings.get_method() == METHOD_LR;
  // Under LR the fitness is compared, less the base, with linear predictions; under NNLR the raw
  // fitness is compared with w0 times the exponential below.
  std::vector<double> W = pedigree.get_fitness();
  if (lr) {
    const double base = pedigree.get_w0().estimate;
    for (double& w : W) w -= base;
  }
  const std::vector<double> F = pedigree.get_F();
  const std::vector<double> Fa = pedigree.get_Fa();
  const std::vector<std::vector<double>*> gs = pedigree.get_g();
  const std::vector<double>& g = *gs[d_position(d, settings.get_accuracy(), gs.size())];
  const std::vector<double>& b = model_terms.b;
  // The Fa-based coefficients come first in b; T sums the terms after them.
  const std::size_t fa_terms = (settings.get_fa_model() ? 1 : 0) + (model == MX ? 1 : 0);
  assert(b.size() >= (model == MX ? 2u : model == IP ? 0u : 1u) && "a coefficient per Fa term");
  // The exponent under NNLR carries -c, the LR prediction +c.
  const double slope = lr ? model_terms.c : -model_terms.c;
  const double slope0 = lr ? nopurging.c : -nopurging.c;

  std::vector<double> gains(W.size());
  for (std::size_t i = 0; i < W.size(); ++i) {
    const double T = extra_terms(b, model_terms.X, i, fa_terms);
    // IP uses g at the chosen d in place of F; the no-purging prediction uses F alone and takes
    // every one of its b as an extra term.
    double full = slope * (model == IP ? g[i] : F[i]);
    if (model == BA || model == MX) full += b[0] * F[i] * Fa[i];
    if (model == KV) full += b[0] * Fa[i];
    if (model == MX) full += b[1] * Fa[i];
    full += T;
    double predicted0 = slope0 * F[i] + extra_terms(nopurging.b, nopurging.X, i, 0);
    if (!lr) {
      full = model_terms.w0 * std::exp(full);
      predicted0 = nopurging.w0 * std::exp(predicted0);
    }
    const double miss0 = W[i] - predicted0;
    const double miss = W[i] - full;
    // Positive when the model predicts an individual better: misses of 0.3 without purging and 0.1
    // with give 0.09 - 0.01 = 0.08.
    gains[i] = miss0 * miss0 - miss * miss;
  }
  return bootstrap_share(gains);
}

}  // namespace quorv
