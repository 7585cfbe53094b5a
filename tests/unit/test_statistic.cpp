/*
 * Checks the regression statistics against values worked by hand: F, t, R² and its adjusted form,
 * AIC, the p-values of the t and F tests, the choice of a best result row, copies out of GSL
 * containers, and small masked sums. Failures that end a run arrive as FatalError.
 * stdout_report_of keeps the text of a ruled stdout report, while fatal_text_of takes any such
 * error's text. Each test frees the GSL objects it allocates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#include "driver/quorv.h"
#include "statistics/regression.h"
#include "statistics/statistic.h"
#include "test_support.h"

namespace quorv {
namespace {

using namespace testing_support;

constexpr double TOL = 1e-12;
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// The report that both F failure paths raise and that ExceptionFST::what() must spell the same
// way.
const std::string F_REPORT =
    "EXCEPTION ERROR: Imposible to calculate F-statistic. Regression mean square can't be "
    "negative.\n";

// The text of a report on stdout between rules, or "" when `call` returns.
std::string stdout_report_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const FatalError& e) {
    // Besides returning the text, this fails the test when the error is not ruled or not meant for
    // stdout, so a report sent to stderr can't pass.
    EXPECT_TRUE(e.ruled && e.to_stdout) << e.text;
    return e.text;
  }
  return "";
}

TEST(StatisticFit, FStatistic) {
  struct Case {
    std::string what;
    std::vector<double> y;
    double RSS;
    std::uint64_t n, k;
    bool uncentred;
    Model model;
    double expected;
  };
  // Worked cases. In the first, y = {1, 2, 3} has an uncentred total of 14, so SSR = 14 − 0.5 =
  // 13.5; MSE = 0.5/(3 − 1) = 0.25, so F = 54. Under IP both degree counts shift by one: 13.5/2
  // over 0.5/1 gives 13.5. Centred, SST about the mean 2 is 2, and SSR 1.5 on 1 df over 0.5/2
  // gives 6. In the last case, 1e-18 − 2e-18 is taken as 0.
  const std::vector<Case> cases = {
      {"uncentred: SSR 13.5 on 1 df, MSE 0.25", {1, 2, 3}, 0.5, 3, 1, true, NO_PURGING, 54},
      {"IP counts d: 2 df, MSE 0.5", {1, 2, 3}, 0.5, 3, 1, true, IP, 13.5},
      {"centred: SST 2, SSR 1.5 on k - 1 df", {1, 2, 3}, 0.5, 4, 2, false, NO_PURGING, 6},
      {"uncentred rounding: SSR -1e-18 is 0", {1e-9, 0, 0}, 2e-18, 3, 1, true, NO_PURGING, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(F(c.y, c.RSS, c.n, c.k, c.uncentred, c.model), c.expected, TOL) << c.what;

  // A negative regression sum of squares is reported; centred fits are not rounded.
  EXPECT_EQ(stdout_report_of([] { F({1e-8, 0, 0}, 2e-16, 3, 1, true, NO_PURGING); }), F_REPORT);
  EXPECT_EQ(stdout_report_of([] { F({0, 0, 0}, 1e-18, 3, 1, false, NO_PURGING); }), F_REPORT);
  EXPECT_STREQ(ExceptionFST().what(), F_REPORT.c_str());
}

TEST(StatisticFit, TValueAndItsReport) {
  gsl_vector* c = gsl_vector_alloc(3);
  gsl_matrix* cov = gsl_matrix_calloc(3, 3);
  gsl_vector_set(c, 0, 3);
  gsl_matrix_set(cov, 0, 0, 4);
  gsl_matrix_set(cov, 2, 2, -1);
  // t divides the coefficient by the square root of its variance: 3/√4 = 1.5.
  EXPECT_DOUBLE_EQ(t(0, c, cov), 1.5);
  EXPECT_TRUE(std::isnan(t(2, c, cov)));  // a negative variance passes unreported
  // A zero variance, unlike a negative one, ends in a ruled stdout report naming the coefficient's
  // index.
  EXPECT_EQ(stdout_report_of([&] { t(1, c, cov); }),
            "EXCEPTION ERROR: Imposible to calculate t-student. No variation in \xce\xb2(1) "
            "factor.\n");
  gsl_matrix_free(cov);
  gsl_vector_free(c);
}

TEST(StatisticFit, R2AndAdjusted) {
  // Uncentred, the total is 1 + 4 + 9 = 14 and 1 − 7/14 = 0.5; centred, it is 2 about the mean and
  // 1 − 1/2 = 0.5.
  EXPECT_DOUBLE_EQ(R2(7, {1, 2, 3}, true), 0.5);
  EXPECT_DOUBLE_EQ(R2(1, {1, 2, 3}, false), 0.5);
  // These values fit R2 − (1 − R2)·(k + [IP] − [centred])/(n − k − [IP]). With IP and no centring
  // this gives 0.5 − 0.5·3/7 = 2/7; centred without IP it gives 0.5 − 0.5·1/8 = 0.4375.
  EXPECT_DOUBLE_EQ(R2c(0.5, 10, 2, true, IP), 0.2857142857142857);
  EXPECT_DOUBLE_EQ(R2c(0.5, 10, 2, false, NO_PURGING), 0.4375);
  // k + [IP] - [centred] wraps below zero in unsigned arithmetic.
  EXPECT_DOUBLE_EQ(R2c(0.5, 10, 0, false, NO_PURGING), 0.5 - 0.5 * 18446744073709551615.0 / 10);
}

TEST(StatisticFit, AkaikeCriteria) {
  // The first two calls differ only in the centring flag, and their results differ by exactly 4.
  EXPECT_DOUBLE_EQ(AIC(1, 10, 1, true, IP), 15.352919734152994);
  EXPECT_DOUBLE_EQ(AIC(1, 10, 1, false, IP), 11.352919734152994);
  EXPECT_DOUBLE_EQ(AIC(2, 20, 2, true, NO_PURGING), 18.20583946830599);
}

TEST(StatisticTests, PValues) {
  // A zero t gives 1. With n = 5 and k = 2 there is n − k − 2 = 1 degree of freedom, a Cauchy law,
  // whose two-sided tail beyond 1 is 0.5.
  EXPECT_EQ(p_valt(0, 10, 2), 1);
  EXPECT_NEAR(p_valt(1, 5, 2), 0.5, TOL);
  EXPECT_NEAR(p_valt(-1, 5, 2), 0.5, TOL);
  EXPECT_EQ(p_valt(INF, 10, 2), 0);
  // Fewer individuals than k + 2 wrap to a huge count: the normal limit.
  EXPECT_NEAR(p_valt(1.959963984540054, 3, 2), 0.05, 1e-9);
  // The F test uses k + [IP] regression and n − k − [IP] − 1 residual degrees of freedom. Both
  // cases here give 2 and 2, whose median is 1, so p = 0.5.
  EXPECT_NEAR(p_valF(1, 5, 2, NO_PURGING), 0.5, TOL);
  EXPECT_NEAR(p_valF(1, 5, 1, IP), 0.5, TOL);
}

TEST(StatisticTests, PValuesThatCannotBeComputedEndTheRun) {
  struct Case {
    std::string what;
    std::function<void()> call;
    std::string message;
  };
  const std::string T = "ERROR: Cannot compute the p-value of the t test: ";
  const std::string FT = "ERROR: Cannot compute the p-value of the F test: ";
  const std::vector<Case> cases = {
      {"t, n = k + 2", [] { p_valt(1, 4, 2); },
       T + "zero degrees of freedom (4 individuals, 2 parameters).\n"},
      {"t not a number", [] { p_valt(NaN, 10, 2); }, T + "the t value is not a number.\n"},
      {"F, no regression df", [] { p_valF(1, 10, 0, NO_PURGING); },
       FT + "the regression has zero degrees of freedom.\n"},
      {"F, n = k + [IP] + 1", [] { p_valF(1, 4, 2, IP); },
       FT + "zero residual degrees of freedom (4 individuals, 3 parameters).\n"},
      {"F not a number", [] { p_valF(NaN, 10, 2, IP); }, FT + "the F statistic is not a number.\n"},
      {"F infinite", [] { p_valF(INF, 10, 2, IP); }, FT + "the F statistic is infinite.\n"},
      {"F negative", [] { p_valF(-1, 10, 2, IP); }, FT + "the F statistic is negative.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(fatal_text_of(c.call), c.message) << c.what;
}

TEST(StatisticBest, FirstOfTheSmallestOrTheLargest) {
  // Only RSS is set, so passing true ranks the rows by RSS, smallest first.
  auto by_rss = [](std::vector<double> rss) {
    std::vector<RegResults> results(rss.size());
    for (std::size_t i = 0; i < rss.size(); ++i) results[i].RSS = rss[i];
    return best_stat_row(results, true);
  };
  EXPECT_EQ(by_rss({3, 1, 1, 2}), 1u);
  EXPECT_EQ(by_rss({}), 0u);
  EXPECT_EQ(by_rss({5}), 0u);
  // A NaN never compares smaller. At the front it keeps index 0; later on it is passed over.
  EXPECT_EQ(by_rss({NaN, 1}), 0u);
  EXPECT_EQ(by_rss({2, NaN, 1}), 2u);

  std::vector<RegResults> results(4);
  const std::vector<std::size_t> sizes = {1, 3, 3, 2};
  for (std::size_t i = 0; i < sizes.size(); ++i) results[i].params.resize(sizes[i]);
  // With false, the row with the most parameters wins, and the first of any tie: sizes 3 and 3
  // give index 1.
  EXPECT_EQ(best_stat_row(results, false), 1u);
}

TEST(StatisticCopies, GslContainersKeepTheirLayout) {
  gsl_matrix* m = gsl_matrix_alloc(2, 3);
  gsl_vector* v = gsl_vector_alloc(2);
  for (std::size_t r = 0; r < 2; ++r) {
    gsl_vector_set(v, r, 5.0 + r);
    for (std::size_t c = 0; c < 3; ++c) gsl_matrix_set(m, r, c, 10.0 * r + c);
  }
  EXPECT_EQ(gsl_to_stl(m), (Matrix{{0, 1, 2}, {10, 11, 12}}));
  EXPECT_EQ(gsl_to_stl(v), (std::vector<double>{5, 6}));
  gsl_vector_free(v);
  gsl_matrix_free(m);
}

TEST(StatisticSmall, MaskedSumsSquaresAndErrors) {
  const std::vector<double> v = {1, 2, 3, 4};
  const std::vector<bool> odd = {true, false, true, false};
  // The mask picks 1 and 3. The bool overloads count the trues, either alone or where both masks
  // agree.
  EXPECT_DOUBLE_EQ(sum(v, odd), 4);
  EXPECT_EQ(sum(odd), 2u);
  EXPECT_EQ(sum(odd, {true, true, false, false}), 1u);
  EXPECT_DOUBLE_EQ(SS(v), 5);       // about the mean 2.5
  EXPECT_DOUBLE_EQ(SS(v, odd), 2);  // 1 and 3 about their mean 2
  EXPECT_DOUBLE_EQ(S(8, 10, 2), 1);
  gsl_vector* y = gsl_vector_alloc(4);
  for (std::size_t i = 0; i < 4; ++i) gsl_vector_set(y, i, v[i]);
  EXPECT_DOUBLE_EQ(mean(y), 2.5);
  EXPECT_DOUBLE_EQ(mean(y, odd), 2);
  EXPECT_DOUBLE_EQ(SS(y), 5);
  EXPECT_DOUBLE_EQ(R2(3, y, true), 1 - 3.0 / 30);
  gsl_vector_free(y);
  gsl_matrix* cov = gsl_matrix_alloc(2, 2);
  gsl_matrix_set_all(cov, 0);
  gsl_matrix_set(cov, 1, 1, 0.25);
  EXPECT_DOUBLE_EQ(covSE(1, cov), 0.5);
  gsl_matrix_free(cov);
  // Rows by their entry 3: the first of the smallest, 0 for fewer than two.
  EXPECT_EQ(best_stat_row(std::vector<std::vector<double>>{{0, 0, 0, 2}, {0, 0, 0, 1}, {0, 0, 0, 1}}),
            1u);
  EXPECT_EQ(best_stat_row(std::vector<std::vector<double>>{{0, 0, 0, 2}}), 0u);
}

}  // namespace
}  // namespace quorv
