/*
 * Computes the F and t statistics, their p-values, R2 and the AIC used to compare fits, along with
 * copies from library vectors and matrices into standard containers and masked sums. Wherever
 * parameters are counted, IP adds one through ip_term, and the uncentred flag switches sums of
 * squares between about zero and about the mean. Failures end the run through fatal_report or
 * throw_error, via the two exception types or no_p_value, so callers receive a value only when it
 * could be computed.
 */
#include "statistics/statistic.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/students_t.hpp>

#include "statistics/regression.h"

namespace quorv {

namespace {

// Below this an uncentred regression sum of squares is rounding noise, not a
// negative value.
constexpr double SSR_ROUNDING = 1e-17;

// 2*pi*e as the AIC has always stored it: one unit in the last place below the
// nearest double, so that results stay comparable with earlier runs.
constexpr double TWO_PI_E = 17.07946844534713;

// 1 for IP, 0 otherwise: the extra parameter IP adds in every degree-of-freedom count here.
std::uint64_t ip_term(Model model) { return model == IP ? 1 : 0; }

// Converted as an unsigned number: a wrapped difference stays very large.
double as_double(std::uint64_t count) { return static_cast<double>(count); }

// Sum of squares of y, about 0 (uncentred) or about its mean.
double total_squares(const std::vector<double>& y, bool uncentred) {
  // Example: y = {1, 3} gives 10 about 0 and 2 about its mean 2.
  const double centre = uncentred ? 0.0 : mean(y);
  double total = 0.0;
  for (double v : y) total += (v - centre) * (v - centre);
  return total;
}

[[noreturn]] void no_p_value(const std::string& test, const std::string& reason) {
  throw_error("Cannot compute the p-value of the " + test + ": " + reason);
}

}  // namespace

const char* ExceptionFST::what() const noexcept {
  return "EXCEPTION ERROR: Imposible to calculate F-statistic. Regression mean square can't be "
         "negative.\n";
}

void ExceptionFST::report() const { fatal_report(what()); }

const char* ExceptionTST::what(unsigned int i) const {
  fatal_report("EXCEPTION ERROR: Imposible to calculate t-student. No variation in \u03b2(" +
               std::to_string(i) + ") factor.\n");
}

double F(std::vector<double> y, double RSS, std::uint64_t n, std::uint64_t k, bool uncentred,
         Model model) {
  // g counts fitted parameters with IP's term; a centred total drops one degree, so k = 2 under IP
  // gives 3 uncentred and 2 centred.
  const std::uint64_t g = k + ip_term(model);
  double SSR = total_squares(y, uncentred) - RSS;
  // Only the uncentred difference is snapped to zero below 1e-17; any remaining negative SSR ends
  // the run.
  if (uncentred && std::fabs(SSR) < SSR_ROUNDING) SSR = 0;
  if (SSR < 0) ExceptionFST().report();
  const std::uint64_t regression_df = uncentred ? g : g - 1;
  // s squared is RSS/(n - g): SSR 8, RSS 4, regression df 2 and n - g = 10 give 4 / 0.4 = 10.
  const double s = std::pow(RSS / as_double(n - g), 0.5);
  return SSR / as_double(regression_df) / (s * s);
}

double t(std::uint32_t i, gsl_vector* coefficients, gsl_matrix* covariance) {
  // A zero variance ends the run before the division.
  const double se = std::pow(gsl_matrix_get(covariance, i, i), 0.5);
  if (se == 0) ExceptionTST().what(i);
  return gsl_vector_get(coefficients, i) / se;
}

double R2(double RSS, std::vector<double> y, bool uncentred) {
  return 1 - RSS / total_squares(y, uncentred);
}

double R2c(double r2, std::uint64_t n, std::uint64_t k, bool uncentred, Model model) {
  // Example: r2 = 0.5, n = 12, k = 2, centred and not IP gives 0.5 - 0.5 * 1/10 = 0.45.
  const std::uint64_t centred = uncentred ? 0 : 1;
  return r2 - (1 - r2) * as_double(k + ip_term(model) - centred) /
                  as_double(n - k - ip_term(model));
}

double AIC(double RSS, std::uint64_t n, std::uint64_t k, bool small, Model model) {
  // K counts the error variance as one more parameter; the small-sample form scales 2K by n/(n - 1
  // - K): n = 20, K = 3 gives 6 * 20/16 = 7.5 in place of 6.
  const std::uint64_t K = k + ip_term(model) + 1;
  const double L = as_double(n) * std::log(RSS / as_double(n) * TWO_PI_E);
  if (!small) return L + 2 * as_double(K);
  return L + 2 * as_double(K) * as_double(n) / as_double(n - 1 - K);
}

double p_valt(double t_value, std::uint64_t n, std::uint64_t k) {
  // Two-sided: twice the upper tail beyond |t|, after zero degrees of freedom and a not-a-number t
  // are refused with their own messages.
  const std::uint64_t df = n - k - 2;
  const std::string test = "t test";
  if (df == 0)
    no_p_value(test, "zero degrees of freedom (" + std::to_string(n) + " individuals, " +
                         std::to_string(k) + " parameters)");
  if (std::isnan(t_value)) no_p_value(test, "the t value is not a number");
  std::string failure;
  // A distribution error raised by Boost is caught and its message handed to no_p_value after the
  // block.
  try {
    const boost::math::students_t distribution(as_double(df));
    return 2 * (1 - boost::math::cdf(distribution, std::fabs(t_value)));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  no_p_value(test, failure);
}

double p_valF(double F_value, std::uint64_t n, std::uint64_t k, Model model) {
  // d2 keeps one degree for the mean: n = 30, k = 2, not IP gives d1 = 2 and d2 = 27.
  const std::uint64_t d1 = k + ip_term(model);
  const std::uint64_t d2 = n - 1 - d1;
  const std::string test = "F test";
  if (d1 == 0) no_p_value(test, "the regression has zero degrees of freedom");
  if (d2 == 0)
    no_p_value(test, "zero residual degrees of freedom (" + std::to_string(n) +
                         " individuals, " + std::to_string(d1) + " parameters)");
  // Invalid statistics are refused before Boost sees them, each with its own message.
  if (std::isnan(F_value)) no_p_value(test, "the F statistic is not a number");
  if (std::isinf(F_value)) no_p_value(test, "the F statistic is infinite");
  if (F_value < 0) no_p_value(test, "the F statistic is negative");
  std::string failure;
  try {
    const boost::math::fisher_f distribution(as_double(d1), as_double(d2));
    return 1 - boost::math::cdf(distribution, F_value);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  no_p_value(test, failure);
}

// Picks the smallest RSS, or otherwise the record with the most params; a later row wins only when
// strictly better, so ties keep the first, and empty results give 0.
std::uint64_t best_stat_row(const std::vector<RegResults>& results, bool by_RSS) {
  std::uint64_t best = 0;
  for (std::size_t i = 1; i < results.size(); ++i) {
    const bool better = by_RSS ? results[i].RSS < results[best].RSS
                               : results[i].params.size() > results[best].params.size();
    if (better) best = i;
  }
  return best;
}

Matrix gsl_to_stl(gsl_matrix* const& m) {
  // Copied element by element, so later changes to the library matrix leave the copy alone.
  Matrix copy(m->size1, std::vector<double>(m->size2));
  for (std::size_t r = 0; r < m->size1; ++r)
    for (std::size_t c = 0; c < m->size2; ++c) copy[r][c] = gsl_matrix_get(m, r, c);
  return copy;
}

std::vector<double> gsl_to_stl(gsl_vector* const& v) {
  std::vector<double> copy(v->size);
  for (std::size_t i = 0; i < v->size; ++i) copy[i] = gsl_vector_get(v, i);
  return copy;
}

double mean(gsl_vector* v) { return mean(gsl_to_stl(v)); }

double mean(gsl_vector* v, std::vector<bool> mask) { return mean(gsl_to_stl(v), std::move(mask)); }

// Only flagged values are added; mask is read at every index of v.
double sum(const std::vector<double>& v, std::vector<bool> mask) {
  double total = 0.0;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (mask[i]) total += v[i];
  return total;
}

std::uint64_t sum(const std::vector<bool>& mask) {
  std::uint64_t count = 0;
  for (bool flag : mask) count += flag ? 1 : 0;
  return count;
}

// Counts positions flagged in both; b is read at every index of a.
std::uint64_t sum(const std::vector<bool>& a, const std::vector<bool>& b) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) count += (a[i] && b[i]) ? 1 : 0;
  return count;
}

double SS(const std::vector<double>& v) { return total_squares(v, false); }

double SS(const std::vector<double>& v, std::vector<bool> mask) {
  // Centres on the mean of the flagged values only, then sums squares over the same values.
  const double centre = mean(v, mask);
  double total = 0.0;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (mask[i]) total += (v[i] - centre) * (v[i] - centre);
  return total;
}

double SS(gsl_vector* v) { return SS(gsl_to_stl(v)); }

double R2(double RSS, gsl_vector* y, bool uncentred) { return R2(RSS, gsl_to_stl(y), uncentred); }

// Residual standard error with n - k degrees of freedom.
double S(double RSS, unsigned long n, unsigned long k) {
  return std::sqrt(RSS / static_cast<double>(n - k));
}

double covSE(unsigned int i, gsl_matrix* covariance) {
  return std::sqrt(gsl_matrix_get(covariance, i, i));
}

std::uint64_t best_stat_row(const std::vector<std::vector<double>>& rows) {
  // Picks the row with the smallest value in column 3, the first on ties; fewer than two rows give
  // 0 without reading any row.
  if (rows.size() < 2) return 0;
  std::uint64_t best = 0;
  for (std::size_t r = 1; r < rows.size(); ++r)
    if (rows[r][3] < rows[best][3]) best = r;
  return best;
}

}  // namespace quorv
