// The NNLR results are the least-squares fits of their models, checked against
// optima that a plain bounded simplex search finds here from several starts at
// every d, on the data the preparation gives.
#include <gsl/gsl_multimin.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "driver/quorv.h"
#include "driver/settings.h"
#include "driver/utils.h"
#include "methods/methods.h"
#include "pedigree/pedigree.h"
#include "reports/save.h"
#include "test_support.h"

namespace quorv {
namespace {

using testing_support::checked_settings;
using testing_support::fresh_folder;
using Args = std::vector<std::string>;

const std::string EXAMPLE = std::string(QUORV_FIXTURES) + "/../../examples/example.csv";
const std::string MATERNAL_D0 = testing_support::FIXTURES + "maternal_d0.csv";
constexpr double PRECISION = 1e-6;  // relative, on the RSS
constexpr double SAME_FIT = 1e-9;   // relative, on each value, between seeds

// The data of an analysis and the box its parameters live in.
struct Problem {
  std::vector<double> fitness;
  std::vector<std::vector<double>> g;  // per d position
  std::vector<Matrix> rows;            // one, or one per d position
  std::size_t fa_terms = 0;            // leading columns the no-purging fit leaves out
  std::size_t columns = 0;
  double w0 = 0;  // when not searched
  bool w0_free = false;
  double max_w0 = 0;
  bool delta_free = true;
  double delta = 0;  // when not searched
  double max_delta = 0;
  double b_low = 0;
  double b_high = 0;
};

Problem problem_of(const std::string& path, const Args& options) {
  Settings settings = checked_settings(options, path);
  const Model model = settings.get_model();
  if (model != IP) settings.set_d(0.0);
  Pedigree pedigree(path);
  pedigree.update(settings);
  Problem p;
  p.fitness = pedigree.get_fitness();
  for (const std::vector<double>* g : pedigree.get_g()) p.g.push_back(*g);
  for (Matrix* m : pedigree.matrix_of_factors(settings, model)) {
    p.rows.push_back(*m);
    delete m;
  }
  if (!p.rows.empty()) p.columns = p.rows.front().front().size();
  p.fa_terms = settings.get_fa_model() ? (model == MX ? 2 : 1) : 0;
  p.w0 = pedigree.get_w0().estimate;
  p.w0_free = settings.get_set_w0() == "b";
  p.max_w0 = settings.get_w0().max;
  p.delta_free = settings.fixed_delta() == 0.0;
  p.delta = settings.fixed_delta();
  p.max_delta = settings.get_delta().max;
  p.b_low = settings.get_range_factors().min;
  p.b_high = settings.get_range_factors().max;
  return p;
}

// The parameters of one fit: w0, delta, then the coefficients of `columns`
// starting at column `first`.
struct Box {
  const Problem* problem;
  std::size_t position;
  std::size_t first;  // the no-purging fit starts after the Fa-based terms
  std::vector<double> low, high, fixed;
  std::vector<bool> free;
};

// w0, when searched, is not a simplex dimension: for the other parameters the
// RSS is a parabola in w0, whose least value within [0, max w0] is at its
// vertex moved into that range.
Box box_of(const Problem& p, std::size_t position, bool nopurging) {
  Box box{&p, position, nopurging ? p.fa_terms : 0, {}, {}, {}, {}};
  auto add = [&](bool free, double low, double high, double fixed) {
    box.free.push_back(free);
    box.low.push_back(low);
    box.high.push_back(high);
    box.fixed.push_back(fixed);
  };
  add(false, 0, p.max_w0, p.w0);
  add(p.delta_free, 0, p.max_delta, p.delta);
  for (std::size_t k = box.first; k < p.columns; ++k) add(true, p.b_low, p.b_high, 0);
  return box;
}

double plain_rss(const Box& box, const std::vector<double>& x) {
  const Problem& p = *box.problem;
  const std::vector<double>& g = p.g[box.position];
  const Matrix* rows = p.rows.empty() ? nullptr : &p.rows[p.rows.size() == 1 ? 0 : box.position];
  std::vector<double> e(p.fitness.size());
  double ye = 0, ee = 0;
  for (std::size_t j = 0; j < p.fitness.size(); ++j) {
    double s = -x[1] * g[j];
    for (std::size_t k = box.first; k < p.columns; ++k) s += x[2 + k - box.first] * (*rows)[j][k];
    e[j] = std::exp(s);
    ye += p.fitness[j] * e[j];
    ee += e[j] * e[j];
  }
  const double w0 = p.w0_free ? std::min(std::max(ye / ee, 0.0), p.max_w0) : x[0];
  double rss = 0;
  for (std::size_t j = 0; j < p.fitness.size(); ++j) {
    const double r = p.fitness[j] - w0 * e[j];
    rss += r * r;
  }
  return rss;
}

// The free parameters of a simplex point, held inside the box.
std::vector<double> point_of(const Box& box, const gsl_vector* v, double* outside) {
  std::vector<double> x = box.fixed;
  std::size_t i = 0;
  *outside = 0;
  for (std::size_t a = 0; a < x.size(); ++a) {
    if (!box.free[a]) continue;
    const double raw = gsl_vector_get(v, i++);
    x[a] = std::min(std::max(raw, box.low[a]), box.high[a]);
    *outside += (raw - x[a]) * (raw - x[a]);
  }
  return x;
}

double simplex_objective(const gsl_vector* v, void* params) {
  const Box& box = *static_cast<const Box*>(params);
  double outside;
  const double rss = plain_rss(box, point_of(box, v, &outside));
  // Beyond a bound the RSS is that at the bound, plus a steep wall.
  return std::isfinite(rss) ? rss + 1e4 * outside : 1e300;
}

// Nelder-Mead from `start` with initial steps `size` until the simplex is
// smaller than `tolerance`, restarted from its end (at most `restarts` times)
// until a restart gains nothing.
double simplex_minimum(const Box& box, std::vector<double> start, double size, double tolerance,
                       int restarts) {
  const std::size_t n = start.size();
  gsl_vector* x = gsl_vector_alloc(n);
  gsl_vector* steps = gsl_vector_alloc(n);
  gsl_multimin_function f{simplex_objective, n, const_cast<Box*>(&box)};
  double best = std::numeric_limits<double>::infinity();
  for (int restart = 0; restart <= restarts; ++restart) {
    for (std::size_t i = 0; i < n; ++i) gsl_vector_set(x, i, start[i]);
    gsl_vector_set_all(steps, size);
    gsl_multimin_fminimizer* s = gsl_multimin_fminimizer_alloc(gsl_multimin_fminimizer_nmsimplex2, n);
    gsl_multimin_fminimizer_set(s, &f, x, steps);
    for (int it = 0; it < 20000; ++it) {
      if (gsl_multimin_fminimizer_iterate(s)) break;
      if (gsl_multimin_fminimizer_size(s) < tolerance) break;
    }
    const double value = s->fval;
    for (std::size_t i = 0; i < n; ++i) start[i] = gsl_vector_get(s->x, i);
    gsl_multimin_fminimizer_free(s);
    const bool gained = value < best * (1 - 1e-13);
    best = std::min(best, value);
    if (!gained) break;
    size = 0.01;
  }
  gsl_vector_free(x);
  gsl_vector_free(steps);
  return best;
}

// The free parameters at the given share of their range.
std::vector<double> start_at(const Box& box, double share) {
  std::vector<double> start;
  for (std::size_t a = 0; a < box.free.size(); ++a)
    if (box.free[a]) start.push_back(box.low[a] + share * (box.high[a] - box.low[a]));
  return start;
}

// A first look at one d position: one start, a loose simplex.
double rough_optimum_at(const Box& box) {
  if (start_at(box, 0.5).empty()) return plain_rss(box, box.fixed);
  return simplex_minimum(box, start_at(box, 0.5), 0.5, 1e-6, 0);
}

// The least RSS over the box at one d position, from a start at every corner
// of the inner quarter of the box.
double optimum_at(const Box& box) {
  std::vector<std::vector<double>> starts{{}};
  for (std::size_t a = 0; a < box.free.size(); ++a) {
    if (!box.free[a]) continue;
    std::vector<std::vector<double>> next;
    for (const std::vector<double>& s : starts)
      for (double share : {0.25, 0.75}) {
        std::vector<double> t = s;
        t.push_back(box.low[a] + share * (box.high[a] - box.low[a]));
        next.push_back(t);
      }
    starts = next;
  }
  double best = std::numeric_limits<double>::infinity();
  if (starts.front().empty()) return plain_rss(box, box.fixed);
  for (const std::vector<double>& s : starts)
    best = std::min(best, simplex_minimum(box, s, 0.5, 1e-11, 10));
  return best;
}

struct Optimum {
  double rss = std::numeric_limits<double>::infinity();
  std::size_t position = 0;
};

// The best over the d grid: every position at a first look, then the
// positions within 0.1 % of the best first look in full.
Optimum model_optimum(const Problem& p) {
  std::vector<double> rough;
  for (std::size_t position = 0; position < p.g.size(); ++position)
    rough.push_back(rough_optimum_at(box_of(p, position, false)));
  const double lowest = *std::min_element(rough.begin(), rough.end());
  Optimum best;
  for (std::size_t position = 0; position < p.g.size(); ++position) {
    if (rough[position] > lowest * 1.001) continue;
    const double rss = optimum_at(box_of(p, position, false));
    if (rss < best.rss) best = {rss, position};
  }
  return best;
}

double nopurging_optimum(const Problem& p) { return optimum_at(box_of(p, 0, true)); }

// The results of nnlr_method in full precision.
NnlrWork analyse(const std::string& path, const Args& options, std::uint32_t seed) {
  const std::string dir = fresh_folder("refine");
  Args all = options;
  all.push_back("--output=" + dir);
  Settings settings = checked_settings(all, path);
  FILE_NAME = "refine";
  output_header(settings);
  random_generator.seed(seed);
  NnlrWork work;
  nnlr_method(path, settings, &work);
  return work;
}

void expect_near_relative(double actual, double expected, double relative, const char* what) {
  EXPECT_LE(std::fabs(actual - expected), relative * std::fabs(expected))
      << what << ": " << actual << " against " << expected;
}

// Both results within PRECISION of the optima of their own spaces; returns the
// results of the seeds, for comparisons between them.
std::vector<NnlrWork> expect_optimal(const std::string& path, const Args& options,
                                     const std::vector<std::uint32_t>& seeds) {
  const Problem p = problem_of(path, options);
  const Optimum model = model_optimum(p);
  const double nopurging = nopurging_optimum(p);
  std::vector<NnlrWork> results;
  for (std::uint32_t seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    results.push_back(analyse(path, options, seed));
    const NnlrWork& w = results.back();
    expect_near_relative(w.model_result.RSS, model.rss, PRECISION, "model RSS");
    expect_near_relative(w.nopurging_result.RSS, nopurging, PRECISION, "no-purging RSS");
    EXPECT_LE(w.model_result.RSS, model.rss * (1 + 1e-9)) << "not worse than the simplex";
  }
  return results;
}

// Fits of several seeds: one d, the same RSS, and every value the same to far
// more digits than the six printed.
void expect_same_fit(const std::vector<NnlrWork>& results) {
  const Nectar& first = results.front().model_result;
  for (const NnlrWork& w : results) {
    const Nectar& x = w.model_result;
    EXPECT_EQ(x.d, first.d);
    EXPECT_EQ(num_text(x.RSS), num_text(first.RSS));
    expect_near_relative(x.delta, first.delta, SAME_FIT, "delta");
    expect_near_relative(x.w0, first.w0, SAME_FIT, "w0");
    ASSERT_EQ(x.factors.size(), first.factors.size());
    for (std::size_t k = 0; k < x.factors.size(); ++k)
      expect_near_relative(x.factors[k], first.factors[k], SAME_FIT, "coefficient");
  }
}

TEST(NnlrFits, ExampleWithAFactorIsOneOptimalFitForEverySeed) {
  const Args options{"--factor.cols=5", "--factor.names=sex"};
  const std::vector<NnlrWork> results = expect_optimal(EXAMPLE, options, {1, 2, 3});
  expect_same_fit(results);
  EXPECT_LT(results[0].model_result.RSS, results[0].nopurging_result.RSS);
}

TEST(NnlrFits, BestDOfZeroGivesOneFitInBothRows) {
  const Args options{"--maternal=1", "--accuracy=0.02"};
  const std::vector<NnlrWork> results = expect_optimal(MATERNAL_D0, options, {1, 2});
  for (const NnlrWork& w : results) {
    const Nectar& m = w.model_result;
    const Nectar& n = w.nopurging_result;
    EXPECT_EQ(m.d, 0.0);
    EXPECT_EQ(m.RSS, n.RSS);
    EXPECT_EQ(m.w0, n.w0);
    EXPECT_EQ(m.delta, n.delta);
    EXPECT_EQ(m.factors, n.factors);
  }
}

TEST(NnlrFits, HeldAtABoundThatBinds) {
  // The fitness averages about 1.07: the best w0 lies beyond 0.9.
  const Args options{"--w0=b", "--max-w0=0.9"};
  const std::vector<NnlrWork> results = expect_optimal(EXAMPLE, options, {1});
  EXPECT_NEAR(results[0].model_result.w0, 0.9, 1e-9);
  EXPECT_NEAR(results[0].nopurging_result.w0, 0.9, 1e-9);
}

TEST(NnlrFits, FaModelsWhoseRangeLeavesOutZero) {
  // Every coefficient in [0.01, 3]: the no-purging fit is not inside the model.
  for (const char* model : {"--fa", "--faffa"}) {
    SCOPED_TRACE(model);
    expect_optimal(EXAMPLE, {model, "--factor.cols=5", "--factor.names=sex", "--factor.range=0.01,3"},
                   {1});
  }
}

TEST(NnlrFits, FaModelContainsTheNoPurgingFit) {
  const std::vector<NnlrWork> results =
      expect_optimal(EXAMPLE, {"--ffa", "--w0=b", "--factor.cols=5,6", "--factor.names=sex,env"}, {1});
  EXPECT_LE(results[0].model_result.RSS, results[0].nopurging_result.RSS);
}

TEST(NnlrFits, SeveralRunsAgree) {
  const NnlrWork w = analyse(EXAMPLE, {"--nruns=3", "--factor.cols=5", "--factor.names=sex"}, 1);
  const NnlrWork one = analyse(EXAMPLE, {"--factor.cols=5", "--factor.names=sex"}, 1);
  expect_near_relative(w.model_result.RSS, one.model_result.RSS, 1e-12, "mean RSS");
  EXPECT_NEAR(w.model_result.d, one.model_result.d, 1e-12);
}

}  // namespace
}  // namespace quorv
