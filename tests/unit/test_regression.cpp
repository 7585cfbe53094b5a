#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/quorv.h"
#include "driver/settings.h"
#include "driver/utils.h"
#include "pedigree/pedigree.h"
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
  // The two fits are one: p = 1 without a draw.
  EXPECT_EQ(bootstrap_share({0, 0, 0, 0}), 1);
  EXPECT_EQ(random_generator(), untouched());
}

// ------------------------------------------------------ on a prepared pedigree

// Two unrelated lines inbred for up to three generations, 13 and 15 of
// selfing an inbred parent (so purging changes g with d), 16 the outcross of
// the two lines (F = 0, Fa > 0). Columns: fitness, then one factor.
const std::vector<std::string> LINES = {
    "1,0,0,1.10,0.3",   "2,0,0,0.95,-0.2",  "3,0,0,1.05,0.8",   "4,0,0,1.00,-0.5",
    "5,1,2,0.98,0.1",   "6,1,2,1.02,-0.9",  "7,3,4,0.97,0.4",   "8,3,4,1.08,-0.3",
    "9,5,6,0.80,0.6",   "10,5,6,0.85,-0.1", "11,7,8,0.78,0.2",  "12,9,10,0.70,-0.7",
    "13,9,9,0.55,0.5",  "14,11,11,0.60,-0.4", "15,12,12,0.45,0.9", "16,13,14,0.90,0.0"};

// The lines with the fitness of the first `missing` rows replaced by NA.
std::string lines_file(const std::string& name, std::size_t missing = 0) {
  std::string text = "id,dam,sire,fitness,env\n";
  for (std::size_t i = 0; i < LINES.size(); ++i) {
    std::vector<std::string> cells = split_vector(LINES[i], ',');
    if (i < missing) cells[3] = "NA";
    text += cells[0] + "," + cells[1] + "," + cells[2] + "," + cells[3] + "," + cells[4] + "\n";
  }
  return write_file(name, text);
}

// A prepared pedigree with its settings.
struct Prepared {
  Prepared(const std::string& path, const std::vector<std::string>& options)
      : settings(unchecked_settings(options)), pedigree(path) {
    pedigree.update(settings);
  }
  Settings settings;
  Pedigree pedigree;
};

std::vector<double> response_of(const Pedigree& pedigree) {
  std::vector<double> y = pedigree.get_fitness();
  for (double& v : y) v -= pedigree.get_w0().estimate;
  return y;
}

// One column {x_i} per individual, as the extra regressors of a test.
Matrix column(const std::vector<double>& x) { return vector_to_matrix(x); }

void expect_fit(const RegResults& got, const std::vector<double>& y, const Matrix& X,
                std::size_t first, const std::string& what) {
  const Reference ref = normal_equations(y, X);
  EXPECT_NEAR(got.RSS, ref.RSS, TOL) << what;
  ASSERT_EQ(got.params.size(), first + ref.coefficients.size()) << what;
  for (std::size_t b = 0; b < ref.coefficients.size(); ++b) {
    EXPECT_NEAR(got.params[first + b].estimate, ref.coefficients[b], TOL) << what << " b" << b;
    EXPECT_NEAR(got.params[first + b].std_dev, ref.std_errors[b], TOL) << what << " b" << b;
  }
  EXPECT_EQ(got.X, X) << what;
  EXPECT_NEAR(sum(got.squared_residuals), got.RSS, TOL) << what;
}

TEST(RegressionGrid, OneFitPerDInGridOrder) {
  Prepared p(lines_file("grid.csv"), {"--lr"});
  const std::vector<double> d = p.pedigree.get_d();
  const std::vector<std::vector<double>*> g = p.pedigree.get_g();
  const std::vector<double> y = response_of(p.pedigree);
  ASSERT_EQ(d.size(), 51u);
  ASSERT_NE(*g[0], *g[50]);

  // No extra regressor: the single column of g.
  const std::vector<RegResults> plain = m_regression(p.pedigree, {}, p.settings);
  ASSERT_EQ(plain.size(), d.size());
  for (std::size_t j = 0; j < d.size(); ++j) {
    EXPECT_EQ(plain[j].d, d[j]);
    expect_fit(plain[j], y, column(*g[j]), 0, "g alone, d " + std::to_string(j));
  }

  // With an extra regressor after the g column.
  Matrix extra = column(p.pedigree.get_Fa());
  const std::vector<RegResults> fits = m_regression(p.pedigree, {&extra}, p.settings);
  for (std::size_t j : {std::size_t{0}, std::size_t{17}, std::size_t{50}}) {
    Matrix X = column(*g[j]);
    cbind(X, extra);
    expect_fit(fits[j], y, X, 0, "g and Fa, d " + std::to_string(j));
  }
}

TEST(RegressionGrid, KnownDeltaFitsTheExtraRegressorsOnAShiftedResponse) {
  Prepared p(lines_file("known.csv"), {"--lr", "--delta=2"});
  const std::vector<std::vector<double>*> g = p.pedigree.get_g();
  const std::vector<double> y = response_of(p.pedigree);
  Matrix extra = column(p.pedigree.get_Fa());
  const std::vector<RegResults> fits = m_regression(p.pedigree, {&extra}, p.settings);
  ASSERT_EQ(fits.size(), g.size());
  for (std::size_t j : {std::size_t{0}, std::size_t{33}}) {
    std::vector<double> shifted = y;
    for (std::size_t i = 0; i < y.size(); ++i) shifted[i] += 2 * (*g[j])[i];
    EXPECT_EQ(fits[j].params[0].estimate, 2);
    EXPECT_EQ(fits[j].params[0].std_dev, 0);
    expect_fit(fits[j], shifted, extra, 1, "known delta, d " + std::to_string(j));
  }
}

TEST(RegressionGrid, ScanOfAKnownDelta) {
  Prepared p(lines_file("scan.csv"), {"--lr", "--delta=3"});
  const std::vector<double> d = p.pedigree.get_d();
  const std::vector<std::vector<double>*> g = p.pedigree.get_g();
  const std::vector<double> y = response_of(p.pedigree);
  std::vector<double> rss;
  for (const auto* gj : g) {
    double total = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
      const double shifted = y[i] + 3 * (*gj)[i];
      total += shifted * shifted;
    }
    rss.push_back(total);
  }
  const std::size_t best = static_cast<std::size_t>(
      std::min_element(rss.begin(), rss.end()) - rss.begin());
  ASSERT_NE(best, 0u);

  RegResults model_fit, nopurging_fit;
  model_fit.params = {{9, 9, 9}, {9, 9, 9}};  // emptied first
  regression_nofactors(p.pedigree, model_fit, nopurging_fit, 3, IP);
  EXPECT_EQ(model_fit.d, d[best]);
  EXPECT_NEAR(model_fit.RSS, rss[best], TOL);
  EXPECT_NEAR(nopurging_fit.RSS, rss[0], TOL);
  EXPECT_EQ(nopurging_fit.d, 0);
  for (const RegResults* fit : {&model_fit, &nopurging_fit}) {
    ASSERT_EQ(fit->params.size(), 1u);
    EXPECT_EQ(fit->params[0].estimate, 3);
    EXPECT_TRUE(fit->X.empty() && fit->squared_residuals.empty());
  }

  // Delta 0 gives every d the same AICc: the first wins.
  RegResults tied, tied0;
  regression_nofactors(p.pedigree, tied, tied0, 0, IP);
  EXPECT_EQ(tied.d, 0);
}

TEST(RegressionGrid, NumericalFaultsEndTheRunWithTheirCause) {
  const std::string w0_nan =
      "ERROR: Cannot fit the LR model: w0 is not a number, since no individual with a usable "
      "fitness has both F = 0 and Fa = 0 (give w0 with --w0).\n";
  // Without fitness for the first eight rows no individual with F = Fa = 0 remains.
  Prepared no_base(lines_file("nobase.csv", 8), {"--lr"});
  ASSERT_TRUE(std::isnan(no_base.pedigree.get_w0().estimate));
  EXPECT_EQ(fatal_text_of([&] { m_regression(no_base.pedigree, {}, no_base.settings); }), w0_nan);
  RegResults a, b;
  EXPECT_EQ(fatal_text_of([&] { regression_nofactors(no_base.pedigree, a, b, 1, IP); }), w0_nan);

  Prepared negative(lines_file("negative.csv"), {"--lr", "--w0=-1"});
  EXPECT_EQ(fatal_text_of([&] { m_regression(negative.pedigree, {}, negative.settings); }),
            "ERROR: Cannot fit the LR model: the logarithm of w0 is not a finite number (give a "
            "positive w0).\n");

  Prepared p(lines_file("faults.csv"), {"--lr"});
  Matrix bad = column(p.pedigree.get_Fa());
  bad[3][0] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(fatal_text_of([&] { m_regression(p.pedigree, {&bad}, p.settings); }),
            "ERROR: Cannot fit the LR model: extra regressor 0 of individual 4 is not a finite "
            "number.\n");
  Matrix wide(p.pedigree.get_fitness().size(), std::vector<double>(20, 1.0));
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i][i % 20] = 2.0 + i;
  EXPECT_EQ(fatal_text_of([&] { m_regression(p.pedigree, {&wide}, p.settings); }),
            "ERROR: Cannot fit the LR model: fewer individuals (16) than design columns (21).\n");
}

// The per-individual gains of the MX model under LR, written out from the
// prediction table: the reference for bootstrap_pvalue.
std::vector<double> mx_gains(const Pedigree& pedigree, double c, double c0,
                             const std::vector<double>& b, const Matrix& X) {
  const std::vector<double> W = response_of(pedigree);
  const std::vector<double> F = pedigree.get_F(), Fa = pedigree.get_Fa();
  std::vector<double> gains;
  for (std::size_t i = 0; i < W.size(); ++i) {
    const double full = c * F[i] + b[0] * F[i] * Fa[i] + b[1] * Fa[i] + b[2] * X[i][2];
    const double nopurging = c0 * F[i];
    gains.push_back((W[i] - nopurging) * (W[i] - nopurging) - (W[i] - full) * (W[i] - full));
  }
  return gains;
}

TEST(BootstrapPvalue, PredictionsOfTheModel) {
  Prepared p(lines_file("mx.csv"), {"--lr", "--faffa"});
  const std::vector<double> b = {0.4, -0.7, 0.05};
  // Only the columns after the Fa-based terms are read from X.
  Matrix X;
  for (const std::string& line : LINES)
    X.push_back({1000, -1000, read_real(split_vector(line, ',')[4])});
  random_generator.seed(99);
  const double got = bootstrap_pvalue(p.settings, p.pedigree, 0, {0, -1.2, b, X}, {0, -0.9, {}, {}});
  random_generator.seed(99);
  EXPECT_EQ(got, bootstrap_share(mx_gains(p.pedigree, -1.2, -0.9, b, X)));
  EXPECT_GT(got, 0);
  EXPECT_LT(got, 1);
}

// The gains of a model and a no-purging fit with one factor each, written out
// from their predictions at the g vector `g`: the reference for
// bootstrap_pvalue with the no-purging fit's own terms.
std::vector<double> factor_gains(const Pedigree& pedigree, bool lr, const std::vector<double>& g,
                                 const PredictionTerms& m, const PredictionTerms& m0) {
  const std::vector<double> W = lr ? response_of(pedigree) : pedigree.get_fitness();
  const std::vector<double> F = pedigree.get_F();
  std::vector<double> gains;
  for (std::size_t i = 0; i < W.size(); ++i) {
    double full = 0, nopurging = 0;
    if (lr) {
      full = m.c * g[i] + m.b[0] * m.X[i][0];
      nopurging = m0.c * F[i] + m0.b[0] * m0.X[i][0];
    } else {
      full = m.w0 * std::exp(-m.c * g[i] + m.b[0] * m.X[i][0]);
      nopurging = m0.w0 * std::exp(-m0.c * F[i] + m0.b[0] * m0.X[i][0]);
    }
    gains.push_back((W[i] - nopurging) * (W[i] - nopurging) - (W[i] - full) * (W[i] - full));
  }
  return gains;
}

TEST(BootstrapPvalue, NoPurgingFitWithItsOwnTerms) {
  Matrix env;
  for (const std::string& line : LINES) env.push_back({read_real(split_vector(line, ',')[4])});
  struct Case {
    std::string method;
    PredictionTerms model, nopurging;
  };
  // Under NNLR the no-purging fit has its own w0, as when w0 is searched.
  const std::vector<Case> cases = {{"--lr", {0, -1.2, {0.3}, env}, {0, -0.9, {0.25}, env}},
                                   {"--nnlr", {1.0, 1.2, {0.3}, env}, {0.95, 0.9, {0.25}, env}}};
  for (const Case& c : cases) {
    // With the accuracy 0.25, d = 0.25 is the g vector at position 1.
    Prepared p(lines_file("factor.csv"), {c.method, "--accuracy=0.25"});
    const std::vector<double> g = *p.pedigree.get_g()[1];
    ASSERT_NE(g, p.pedigree.get_F());
    random_generator.seed(21);
    const double got = bootstrap_pvalue(p.settings, p.pedigree, 0.25, c.model, c.nopurging);
    random_generator.seed(21);
    EXPECT_EQ(got, bootstrap_share(factor_gains(p.pedigree, c.method == "--lr", g, c.model,
                                                c.nopurging)))
        << c.method;
    random_generator.seed(21);
    EXPECT_NE(got, bootstrap_pvalue(p.settings, p.pedigree, 0.25, c.model,
                                    {c.model.w0, c.nopurging.c, {}, {}}))
        << c.method << ": the factor of the no-purging fit matters";
  }
}

TEST(BootstrapPvalue, NoPurgingModelDrawsNothing) {
  Prepared p(lines_file("zero.csv"), {"--lr"});
  p.settings.set_model(NO_PURGING);
  random_generator.seed(5);
  Mt19937 untouched = random_generator;
  EXPECT_EQ(bootstrap_pvalue(p.settings, p.pedigree, 0.2, {1, 1, {}, {}}, {1, 2, {}, {}}), 0);
  EXPECT_EQ(random_generator(), untouched());
}

TEST(BootstrapPvalue, DLookupFindsTheAccumulatedGridValue) {
  // The full prediction c*g + b0*(F - g10) equals the no-purging c0*F exactly
  // when g is the vector at position 10: every gain is 0 and the p-value 1.
  for (const std::string method : {"--lr", "--nnlr"}) {
    Prepared p(lines_file("lookup.csv"), {method});
    const std::vector<double> d = p.pedigree.get_d();
    ASSERT_EQ(d[10], 0.09999999999999999);
    const std::vector<std::vector<double>*> g = p.pedigree.get_g();
    ASSERT_NE(*g[9], *g[10]);
    const std::vector<double> F = p.pedigree.get_F();
    Matrix X;
    for (std::size_t i = 0; i < F.size(); ++i) X.push_back({F[i] - (*g[10])[i]});
    // Under NNLR the exponent carries -c: c = -1 and c0 = -1 give the same match.
    const double c = method == "--lr" ? 1 : -1;
    random_generator.seed(3);
    EXPECT_EQ(bootstrap_pvalue(p.settings, p.pedigree, d[10], {0.9, c, {1}, X}, {0.9, c, {}, {}}), 1) << method;
    EXPECT_LT(bootstrap_pvalue(p.settings, p.pedigree, d[9], {0.9, c, {1}, X}, {0.9, c, {}, {}}), 1) << method;
  }
}

}  // namespace
}  // namespace quorv
