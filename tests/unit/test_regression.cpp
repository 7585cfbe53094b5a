#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/quorv.h"
#include "driver/utils.h"
#include "statistics/regression.h"
#include "statistics/statistic.h"
#include "test_support.h"

namespace quorv {
namespace {

using namespace testing_support;

constexpr double TOL = 1e-10;

// Least squares by the normal equations, solved by Gauss-Jordan elimination:
// an independent reference for the fits of the numerical library.
struct Reference {
  std::vector<double> coefficients;
  std::vector<double> std_errors;
  double RSS = 0;
};

Reference normal_equations(const std::vector<double>& y, const Matrix& X) {
  const std::size_t n = X.size(), p = X[0].size();
  // [X'X | I | X'y], reduced to [I | (X'X)^-1 | b].
  Matrix a(p, std::vector<double>(2 * p + 1, 0.0));
  for (std::size_t r = 0; r < p; ++r) {
    for (std::size_t c = 0; c < p; ++c)
      for (std::size_t i = 0; i < n; ++i) a[r][c] += X[i][r] * X[i][c];
    a[r][p + r] = 1;
    for (std::size_t i = 0; i < n; ++i) a[r][2 * p] += X[i][r] * y[i];
  }
  for (std::size_t col = 0; col < p; ++col) {
    const double pivot = a[col][col];
    for (double& v : a[col]) v /= pivot;
    for (std::size_t r = 0; r < p; ++r) {
      if (r == col) continue;
      const double factor = a[r][col];
      for (std::size_t c = 0; c < 2 * p + 1; ++c) a[r][c] -= factor * a[col][c];
    }
  }
  Reference ref;
  for (std::size_t r = 0; r < p; ++r) ref.coefficients.push_back(a[r][2 * p]);
  for (std::size_t i = 0; i < n; ++i) {
    double fitted = 0;
    for (std::size_t c = 0; c < p; ++c) fitted += ref.coefficients[c] * X[i][c];
    ref.RSS += (y[i] - fitted) * (y[i] - fitted);
  }
  const double s2 = ref.RSS / static_cast<double>(n - p);
  for (std::size_t r = 0; r < p; ++r) ref.std_errors.push_back(std::sqrt(s2 * a[r][p + r]));
  return ref;
}

// Six individuals, two columns (g and one factor): t tests on 6 - 2 - 2 = 2
// degrees of freedom, whose two-sided p-value is 1 - |t| / sqrt(2 + t^2).
const std::vector<double> Y = {-0.10, -0.32, -0.05, -0.61, -0.20, -0.44};
const Matrix X2 = {{0.0, 1}, {0.25, 0}, {0.125, 2}, {0.5, 1}, {0.0625, 0}, {0.375, 3}};

TEST(RegressionLinearFit, AgreesWithTheNormalEquations) {
  LinearFit fit(6, 2);
  RegResults record;
  record.params.push_back({2.5, 0, 0});  // a known delta's entry stays first
  fit.fit(Y, X2, record);
  const Reference ref = normal_equations(Y, X2);

  EXPECT_NEAR(record.RSS, ref.RSS, TOL);
  ASSERT_EQ(record.params.size(), 3u);
  EXPECT_EQ(record.params[0].estimate, 2.5);
  for (std::size_t b = 0; b < 2; ++b) {
    const Parameter& got = record.params[b + 1];
    EXPECT_NEAR(got.estimate, ref.coefficients[b], TOL) << "column " << b;
    EXPECT_NEAR(got.std_dev, ref.std_errors[b], TOL) << "column " << b;
    const double t_value = ref.coefficients[b] / ref.std_errors[b];
    EXPECT_NEAR(got.p_value, 1 - std::fabs(t_value) / std::sqrt(2 + t_value * t_value), 1e-9)
        << "column " << b;
  }
  ASSERT_EQ(record.squared_residuals.size(), 6u);
  EXPECT_NEAR(sum(record.squared_residuals), ref.RSS, TOL);
  EXPECT_EQ(record.X, X2);

  // The workspace is reused: a second fit on other data is not tainted by the first.
  RegResults again;
  const std::vector<double> y2 = {1, 2, 3, 4, 5, 6};
  fit.fit(y2, X2, again);
  EXPECT_NEAR(again.RSS, normal_equations(y2, X2).RSS, TOL);
}

TEST(RegressionLinearFit, FaultsEndTheRunWithTheirCause) {
  const std::string F = "ERROR: Cannot fit the LR model: ";
  EXPECT_EQ(fatal_text_of([] { LinearFit(0, 1); }),
            F + "no individual is left in the analysis.\n");
  EXPECT_EQ(fatal_text_of([] { LinearFit(3, 0); }), F + "the design has no column to fit.\n");
  EXPECT_EQ(fatal_text_of([] { LinearFit(2, 3); }),
            F + "fewer individuals (2) than design columns (3).\n");

  // A column without variation has no standard error: the t report names it.
  LinearFit fit(6, 2);
  Matrix flat = X2;
  for (auto& row : flat) row[1] = 0;
  RegResults record;
  EXPECT_EQ(fatal_text_of([&] { fit.fit(Y, flat, record); }),
            "EXCEPTION ERROR: Imposible to calculate t-student. No variation in \xce\xb2(1) "
            "factor.\n");
}

TEST(BootstrapShare, ReproducibleAndDrawsNPerRepetition) {
  const std::vector<double> gains = {1, 0.3, 0};
  random_generator.seed(7);
  const double first = bootstrap_share(gains);
  Mt19937 after = random_generator;
  random_generator.seed(7);
  EXPECT_EQ(bootstrap_share(gains), first);

  // Each pick takes one output: this stream holds no 4294967295 to reject.
  Mt19937 expected(7);
  for (int k = 0; k < 10000 * 3; ++k) ASSERT_NE(expected(), 4294967295u);
  EXPECT_EQ(after(), expected());

  // Only the resamples of index 0 alone reach the observed mean 0.4333: 1/27.
  EXPECT_NEAR(first, 1.0 / 27, 0.01);
}

TEST(BootstrapShare, DegenerateGains) {
  random_generator.seed(11);
  Mt19937 untouched = random_generator;
  EXPECT_EQ(bootstrap_share({}), 0);
  EXPECT_EQ(random_generator(), untouched());
  EXPECT_EQ(bootstrap_share({0, 0, 0, 0}), 1);
}

}  // namespace
}  // namespace quorv
