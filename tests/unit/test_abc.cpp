/*
 * Tests of the NNLR colony search and its parts: the Field grids of d, w0, delta and coefficients,
 * the Flower sources and the Nectar each one yields, the Hive phases (employed, onlooker, scout,
 * convergence), the fitness scale check, the estimates against an exhaustive grid, and the
 * summaries over runs. Data owns the fitness, the g vectors and the matrices, and lends lists of
 * pointers into them to Flower::nectar and Hive. Many tests reseed the shared random_generator and
 * use expect_advanced to pin how many draws each phase spends, so a change in the order or number
 * of draws fails here even when the results look alike.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "driver/quorv.h"
#include "driver/settings.h"
#include "driver/utils.h"
#include "methods/abc.h"
#include "methods/abc_refine.h"
#include "statistics/statistic.h"
#include "pedigree/inbreeding.h"
#include "test_support.h"

namespace quorv {
namespace {

using testing_support::fatal_text_of;
using Doubles = std::vector<double>;
using Args = std::vector<std::string>;

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();
// The colony size of every Hive test below; the expected cumulative weights (i + 1) / 250 rely on
// it.
constexpr std::uint64_t SOURCES = 250;

// Settings as read from {"quorv", options..., "in.csv"}.
Settings settings_of(const Args& options) {
  std::vector<std::string> store{"quorv"};
  store.insert(store.end(), options.begin(), options.end());
  store.push_back("in.csv");
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(&a[0]);
  // A null entry closes argv as in main's argv; the count passed below covers only the strings.
  // Unlike checked_settings, the result is never checked.
  argv.push_back(nullptr);
  Settings s;
  s.read_arguments(static_cast<int>(store.size()), argv.data());
  return s;
}

// Fails unless the shared generator stands exactly `outputs` outputs after
// `before`.
void expect_advanced(Mt19937 before, std::uint64_t outputs) {
  // The copy is stepped forward by `outputs`, then its next four outputs must match those of a
  // copy of the shared generator, so the check itself leaves random_generator where it was. For
  // example, after a Flower draw with two factors, `outputs` is 5.
  for (std::uint64_t k = 0; k < outputs; ++k) before();
  Mt19937 now = random_generator;
  for (int k = 0; k < 4; ++k) ASSERT_EQ(before(), now()) << "after " << outputs << " outputs";
}

// Fitness and one g vector per value of a d grid, owned here.
struct Data {
  // The g vectors, one per d position, and the regressor matrices, held by value so that the
  // pointer lists below stay valid while the stores are not grown.
  Doubles fitness;
  std::vector<Doubles> g_store;
  std::vector<Matrix> matrix_store;

  // Pointers into g_store; adding a vector to g_store afterwards can leave earlier lists dangling,
  // so each call site builds the list after filling.
  std::vector<std::vector<double>*> g() {
    std::vector<std::vector<double>*> list;
    for (Doubles& v : g_store) list.push_back(&v);
    return list;
  }
  std::vector<Matrix*> matrices() {
    std::vector<Matrix*> list;
    for (Matrix& m : matrix_store) list.push_back(&m);
    return list;
  }
};

// `count` g vectors, vector p holding p / 100 + j / 10 for individual j.
Data graded_data(std::size_t count, Doubles fitness) {
  Data data{std::move(fitness), {}, {}};
  for (std::size_t p = 0; p < count; ++p) {
    Doubles g;
    // Vector p matches the grid value d = p / 100 on a 0.01 step, so g_j = d + j / 10; for p = 25
    // and j = 2 that is 0.45. The nectar tests rebuild the prediction from this form.
    for (std::size_t j = 0; j < data.fitness.size(); ++j) g.push_back(p / 100.0 + j / 10.0);
    data.g_store.push_back(g);
  }
  return data;
}

// Every field but factor_rows, compared with ==, so two sources with an RSS that is not a number
// never count as the same.
bool same_values(const Nectar& a, const Nectar& b) {
  return a.d == b.d && a.w0 == b.w0 && a.delta == b.delta && a.factors == b.factors &&
         a.RSS == b.RSS && a.squared_residuals == b.squared_residuals;
}

// A default Nectar with only its RSS set, enough for the ordering and the onlooker weights, which
// read nothing else.
Nectar with_rss(double rss) {
  Nectar x;
  x.RSS = rss;
  return x;
}

// ---------------------------------------------------------------- search space

TEST(Field, RangeToVectorAccumulates) {
  struct Case {
    double start, step, end;
    std::size_t count;
    double last;
  };
  // The grid is built by adding the step again and again, so its values drift: 0 to 0.5 by 0.01
  // overshoots to 0.5000000000000002 yet keeps 51 values, 0 to 0.5 by 0.03 stops near 0.48 with
  // 17, and 0 to 0.5 by 0.3 gives {0, 0.3}. A NaN in `last` leaves the last value unchecked.
  const std::vector<Case> cases = {
      {0, 0.01, 0.5, 51, 0.5000000000000002},
      {0, 0.01, 1, 101, NaN},
      {0, 0.01, 10, 1001, NaN},
      {-10, 0.01, 10, 2001, NaN},
      {-1, 0.01, 1, 201, NaN},
      {0, 0.03, 0.5, 17, NaN},
      {0, 0.01, 0, 1, 0.0},
      {0, 0.3, 0.5, 2, 0.3},
  };
  for (const Case& c : cases) {
    const Doubles grid = range_to_vector(c.start, c.step, c.end);
    ASSERT_EQ(grid.size(), c.count) << c.start << ".." << c.end << " by " << c.step;
    EXPECT_EQ(grid.front(), c.start);
    // Each value is exactly the previous one plus the step, not start + k * step; hence the entry
    // at position 10 below is 0.09999999999999999, not 0.1.
    for (std::size_t k = 1; k < grid.size(); ++k) ASSERT_EQ(grid[k], grid[k - 1] + c.step);
    if (!std::isnan(c.last)) {
      EXPECT_EQ(grid.back(), c.last);
    }
  }
  EXPECT_EQ(range_to_vector(0, 0.01, 0.5)[10], 0.09999999999999999);
  EXPECT_NEAR(range_to_vector(0, 0.03, 0.5).back(), 0.48, 1e-12);
}

TEST(Field, GridsFromSettingsAndValues) {
  const Settings plain = settings_of({});
  const Settings search_w0 = settings_of({"--w0=b", "--max-w0=2", "--factor.range=-1,1"});

  // Field(w0, delta, number of coefficients, settings): a w0 and a delta given become one-value
  // grids, and only the d grid, of 51 values here, stays variable.
  const Field fixed(0.8, 2.5, 0, plain);
  EXPECT_EQ(fixed.get_de_dimension().size(), 51u);
  EXPECT_EQ(fixed.get_w0_dimension(), Doubles{0.8});
  EXPECT_EQ(fixed.get_delta_dimension(), Doubles{2.5});
  EXPECT_TRUE(fixed.get_factor_dimension().empty());
  EXPECT_EQ(fixed.get_factor_N(), 0u);
  EXPECT_EQ(fixed.variable_dimensions(), (std::vector<bool>{true, false, false}));

  // delta 0 is a delta not given; a negative one is held like any other.
  const Field searched(0.8, 0.0, 2, search_w0);
  // With --w0=b the w0 grid has 201 values and get_w0 reads 0; delta 0 gives a grid of 1001
  // values, the range -1..1 gives 201 values per coefficient, and all five dimensions (d, w0,
  // delta, two coefficients) vary.
  EXPECT_EQ(searched.get_w0_dimension().size(), 201u);
  EXPECT_EQ(searched.get_w0(), 0.0);
  EXPECT_EQ(searched.get_delta_dimension().size(), 1001u);
  EXPECT_EQ(searched.get_factor_dimension().size(), 201u);
  EXPECT_EQ(searched.variable_dimensions(), (std::vector<bool>(5, true)));
  EXPECT_EQ(Field(0.8, -1.0, 0, plain).get_delta_dimension(), Doubles{-1.0});

  // d stays movable on a one-value grid.
  Field narrowed = fixed;
  narrowed.set_de_dimension({0});
  EXPECT_EQ(narrowed.get_de_dimension(), Doubles{0});
  EXPECT_EQ(narrowed.variable_dimensions()[0], true);
}

TEST(Field, RmFaFactorsDropsLeadingTerms) {
  const Settings s = settings_of({});
  struct Case {
    Model model;
    std::uint64_t before, after;
  };
  // The leading terms dropped per model, as these cases show: MX two, BA one, KV one. The
  // coefficient grid of 2001 values remains only when a coefficient is left, and the flags shrink
  // to 3 plus those left.
  for (const Case& c : std::vector<Case>{{MX, 2, 0}, {BA, 3, 2}, {KV, 1, 0}, {MX, 3, 1}}) {
    Field field(1, 0, c.before, s);
    field.rm_fa_factors(c.model);
    EXPECT_EQ(field.get_factor_N(), c.after) << "model " << c.model;
    EXPECT_EQ(field.get_factor_dimension().size(), c.after > 0 ? 2001u : 0u);
    EXPECT_EQ(field.variable_dimensions().size(), 3 + c.after);
  }
}

// ---------------------------------------------------------------- food sources

TEST(Flower, DrawCostsOnePickPerDimension) {
  const Settings s = settings_of({});
  for (std::uint64_t n_factors : {0u, 2u}) {
    const Field field(1, 2, n_factors, s);
    random_generator.seed(7);
    // Constructing a Flower draws once for each dimension, the fixed w0 and delta included, so the
    // count is 3 plus the coefficients even though w0 and delta always come out as 1 and 2.
    const Mt19937 before = random_generator;
    const Flower f(field);
    expect_advanced(before, 3 + n_factors);
    EXPECT_EQ(f.w0, 1.0);
    EXPECT_EQ(f.delta, 2.0);
    const Doubles de = field.get_de_dimension();
    EXPECT_NE(std::find(de.begin(), de.end(), f.d), de.end());
    EXPECT_EQ(f.factors.size(), n_factors);
  }
}

TEST(Flower, NectarLooksUpTheGridPositionOfD) {
  Data data = graded_data(51, {1.0, 0.5, 0.25});
  const double step = 0.01;
  const Doubles grid = range_to_vector(0, step, 0.5);
  auto at = [&](double d) {
    return Flower(d, 0.9, 1.5, {}).nectar(data.fitness, data.g(), {}, step);
  };
  // The accumulated grid value just below 0.1 is the g vector of 0.1.
  EXPECT_TRUE(same_values(at(grid[10]), [&] {
    Nectar x = at(0.1);
    x.d = grid[10];
    return x;
  }()));
  EXPECT_NE(at(0.1).RSS, at(0.09).RSS);

  const Nectar x = at(0.25);
  ASSERT_EQ(x.squared_residuals.size(), 3u);
  double rss = 0;
  for (std::size_t j = 0; j < 3; ++j) {
    // The prediction w0 * exp(-delta * g) with the vector at position 25, whose g_j is 0.25 + j /
    // 10.
    const double e = data.fitness[j] - 0.9 * std::exp(-1.5 * (0.25 + j / 10.0));
    EXPECT_NEAR(x.squared_residuals[j], e * e, 1e-15) << "individual " << j;
    rss += e * e;
  }
  EXPECT_NEAR(x.RSS, rss, 1e-15);
  EXPECT_TRUE(x.factor_rows.empty());
}

TEST(Flower, NectarUsesTheMatrixOfD) {
  // Matrix p: row j = {p, j}; g is 0, so the prediction is w0 * exp(b0 p + b1 j).
  Data data{{1.0, 2.0}, std::vector<Doubles>(51, Doubles(2, 0.0)), {}};
  for (std::size_t p = 0; p < 51; ++p)
    data.matrix_store.push_back({{double(p), 0.0}, {double(p), 1.0}});
  // d = 0.25 selects matrix 25, rows {25, 0} and {25, 1}; with b = {0.1, -0.5} the exponents are
  // 2.5 and 2.0, and w0 = 1 with g = 0 leaves exp(2.5) and exp(2.0) as predictions.
  const Nectar x =
      Flower(0.25, 1.0, 3.0, {0.1, -0.5}).nectar(data.fitness, data.g(), data.matrices(), 0.01);
  EXPECT_EQ(x.factor_rows, data.matrix_store[25]);
  EXPECT_NEAR(x.squared_residuals[0], std::pow(1.0 - std::exp(2.5), 2), 1e-12);
  EXPECT_NEAR(x.squared_residuals[1], std::pow(2.0 - std::exp(2.0), 2), 1e-12);

  // Without coefficients the matrices play no part.
  const Nectar plain =
      Flower(0.25, 1.0, 3.0, {}).nectar(data.fitness, data.g(), data.matrices(), 0.01);
  EXPECT_TRUE(plain.factor_rows.empty());
  EXPECT_EQ(plain.RSS, 1.0);  // (1 - 1)^2 + (2 - 1)^2
}

TEST(Flower, NectarAtTheEdgesOfTheExponential) {
  Data data{{1.0, 3.0}, {Doubles{1.0, 1.0}}, {}};
  auto rss = [&](double w0, double delta) {
    return Flower(0, w0, delta, {}).nectar(data.fitness, data.g(), {}, 0.01).RSS;
  };
  // With g = 1 and fitness {1, 3}: w0 = 0 predicts 0 and gives 1 + 9 = 10; exp(1000) overflows to
  // infinity and so does the RSS; 0 times that infinity gives an RSS that is not a number.
  EXPECT_EQ(rss(0.0, 2.0), 10.0);
  EXPECT_EQ(rss(1.0, -1000.0), INF);
  EXPECT_TRUE(std::isnan(rss(0.0, -1000.0)));
}

// Bit for bit the plain formula, exp called for every individual: any faster
// evaluation must give these bits, for inbred and non-inbred individuals (g = 0)
// and at the edges of the exponential.
TEST(Flower, NectarBitsFollowThePlainFormula) {
  std::mt19937 gen(17);
  Data data;
  Matrix rows;
  Doubles g;
  for (std::size_t j = 0; j < 40; ++j) {
    data.fitness.push_back(0.2 + uniform_real(gen));
    // Every third individual has g = 0, so with delta = INF the product delta * g is not a number
    // there, one of the edges the cases reach.
    g.push_back(j % 3 == 0 ? 0.0 : uniform_real(gen));
    rows.push_back({j % 4 == 0 ? 0.0 : uniform_real(gen) - 0.5, double(j % 2)});
  }
  data.g_store.push_back(g);
  data.matrix_store.push_back(rows);
  struct Case {
    double w0, delta;
    Doubles b;
  };
  const std::vector<Case> cases = {{0.9, 1.7, {}},          {1.1, -0.4, {0.3, -0.2}},
                                   {0.0, 2.0, {0.0, 0.0}},  {1.0, 0.0, {}},
                                   {0.0, -1000.0, {}},      {0.8, INF, {}},
                                   {NaN, 1.5, {0.1, 0.1}}};
  for (const Case& c : cases) {
    const Nectar x = Flower(0, c.w0, c.delta, c.b).nectar(data.fitness, data.g(), data.matrices(), 0.01);
    double rss = 0.0;
    for (std::size_t j = 0; j < data.fitness.size(); ++j) {
      double s = 0.0;
      for (std::size_t k = 0; k < c.b.size(); ++k) s += c.b[k] * rows[j][k];
      const double e = data.fitness[j] - c.w0 * std::exp(s - c.delta * g[j]);
      const double expected = e * e;
      rss += expected;
      // memcmp compares the bits, so a NaN must match a NaN and the sign of a zero counts, which
      // == would not allow; the expected value follows the same order of operations, exp(s - delta
      // * g).
      ASSERT_EQ(std::memcmp(&x.squared_residuals[j], &expected, sizeof expected), 0)
          << "w0 " << c.w0 << ", delta " << c.delta << ", individual " << j;
    }
    EXPECT_EQ(std::memcmp(&x.RSS, &rss, sizeof rss), 0) << "w0 " << c.w0 << ", delta " << c.delta;
  }
}

TEST(Flower, CompareRSSPutsNaNLast) {
  EXPECT_TRUE(compare_RSS(with_rss(1), with_rss(2)));
  EXPECT_FALSE(compare_RSS(with_rss(2), with_rss(2)));
  // Every number, infinity included, comes before a NaN, and two NaNs compare as neither less, so
  // the order stays a strict weak ordering that std::sort accepts.
  EXPECT_TRUE(compare_RSS(with_rss(INF), with_rss(NaN)));
  EXPECT_FALSE(compare_RSS(with_rss(NaN), with_rss(1)));
  EXPECT_FALSE(compare_RSS(with_rss(NaN), with_rss(NaN)));

  // Long enough for the introsort's partitions, not only its insertion sort.
  std::mt19937 gen(3);
  std::vector<Nectar> list;
  // Every third entry is a NaN: 100 of the 300, so the first 200 after sorting must be numbers in
  // ascending order and the last 100 NaNs.
  for (int i = 0; i < 300; ++i) list.push_back(with_rss(i % 3 == 0 ? NaN : double(gen() % 50)));
  std::sort(list.begin(), list.end(), compare_RSS);
  for (std::size_t i = 0; i < 200; ++i) ASSERT_FALSE(std::isnan(list[i].RSS)) << i;
  for (std::size_t i = 200; i < 300; ++i) ASSERT_TRUE(std::isnan(list[i].RSS)) << i;
  for (std::size_t i = 1; i < 200; ++i) ASSERT_LE(list[i - 1].RSS, list[i].RSS);
}

// ---------------------------------------------------------------- colony

TEST(Hive, OnlookerWeights) {
  const std::vector<Nectar> equal(SOURCES, with_rss(3.7));
  const Doubles w = onlooker_weights(equal);
  // Equal RSS values give equal shares, accumulated: the weight at position i is (i + 1) / 250,
  // and the running sum ends at 0.9999999999999957, not 1.
  for (std::size_t i = 0; i < SOURCES; ++i) ASSERT_NEAR(w[i], (i + 1) / 250.0, 1e-12);
  EXPECT_EQ(w.back(), 0.9999999999999957);
  // A pick returns the first position whose cumulative weight exceeds r: 0.497 passes 0.496 at 123
  // and stops at 0.5 at 124; an r above the last sum falls back to position 0.
  EXPECT_EQ(onlooker_pick(w, 0.0), 0u);
  EXPECT_EQ(onlooker_pick(w, 0.497), 124u);
  EXPECT_EQ(onlooker_pick(w, 0.9999999999999999), 0u);  // beyond the last sum

  // An RSS of 0 makes the total infinite: no weight can be reached.
  const Doubles zero = onlooker_weights({with_rss(1), with_rss(2), with_rss(0), with_rss(4)});
  // The weights before the zero stay 0 and those from it on are not numbers, so no comparison
  // succeeds and every r falls back to position 0.
  EXPECT_EQ(zero[0], 0.0);
  EXPECT_EQ(zero[1], 0.0);
  EXPECT_TRUE(std::isnan(zero[2]) && std::isnan(zero[3]));
  for (double r : {0.0, 0.3, 0.99}) EXPECT_EQ(onlooker_pick(zero, r), 0u);

  const Doubles infinite = onlooker_weights({with_rss(INF), with_rss(INF), with_rss(INF)});
  EXPECT_EQ(infinite, Doubles(3, 0.0));
  EXPECT_EQ(onlooker_pick(infinite, 0.5), 0u);

  // An RSS that is not a number weighs nothing and is never picked.
  const Doubles with_nan = onlooker_weights({with_rss(NaN), with_rss(1), with_rss(1)});
  // The NaN source adds nothing to the running sum, so r = 0 skips its weight of 0 and picks
  // position 1.
  EXPECT_EQ(with_nan, (Doubles{0.0, 0.5, 1.0}));
  EXPECT_EQ(onlooker_pick(with_nan, 0.0), 1u);
  EXPECT_EQ(onlooker_pick(with_nan, 0.7), 2u);
}

// A colony over `data` whose every source is alike: d held at `d`, w0 and delta
// fixed, no coefficients.
struct AlikeColony {
  // Declared before `field` so that it is built first: the field's constructor reads these
  // settings.
  Settings settings = settings_of({});
  Field field;
  AlikeColony(double d, double w0, double delta) : field(w0, delta, 0, settings) {
    // With d narrowed to one value and w0 and delta fixed, every draw yields the same source, so
    // every candidate ties with the source it would replace.
    field.set_de_dimension({d});
  }
};

TEST(Hive, AlikeSourcesCostTheirDrawsAndConvergeAtTheTenthTest) {
  Data data = graded_data(51, {1.0, 0.5, 0.25});
  const AlikeColony alike(0.0, 0.9, 1.5);
  random_generator.seed(11);
  Mt19937 mark = random_generator;
  Hive hive(SOURCES, alike.field, data.fitness, data.g(), {}, 0.01);
  // Construction spends three draws per source (d, w0, delta) and evaluates each source once.
  expect_advanced(mark, 3 * SOURCES);
  EXPECT_EQ(hive.get_chosen(), std::vector<bool>(SOURCES, true));
  const std::vector<Nectar> start = hive.get_nectars();
  std::uint64_t evaluations = SOURCES;  // construction, then a candidate per position and scouts
  EXPECT_EQ(hive.evaluations(), evaluations);
  EXPECT_EQ(hive.cycles(), 0u);

  for (std::size_t test = 1; test <= 11; ++test) {
    mark = random_generator;
    // Only strict gains are kept, so the population is unchanged after the phase.
    hive.employers(alike.field);  // every candidate ties with its source
    expect_advanced(mark, 3 * SOURCES);
    for (std::size_t i = 0; i < SOURCES; ++i)
      ASSERT_TRUE(same_values(hive.get_nectars()[i], start[i]));

    mark = random_generator;
    hive.onlookers();
    // Two draws per source in the onlooker phase; with equal weights some sources are left
    // unchosen each time.
    expect_advanced(mark, 2 * SOURCES);
    const auto& chosen = hive.get_chosen();
    const auto replaced =
        static_cast<std::uint64_t>(std::count(chosen.begin(), chosen.end(), false));
    EXPECT_GT(replaced, 0u);

    mark = random_generator;
    hive.scouts(alike.field);
    // Scouts spend three draws per source no onlooker chose; the evaluations then grow by one
    // candidate per position plus one per scout.
    expect_advanced(mark, 3 * replaced);
    evaluations += SOURCES + replaced;
    EXPECT_EQ(hive.evaluations(), evaluations);
    EXPECT_EQ(hive.cycles(), test);
    // The best RSS never improves among alike sources, and the colony reports convergence from the
    // tenth test on.
    EXPECT_EQ(hive.converges(), test >= 10) << "test " << test;
  }
  EXPECT_EQ(hive.get_best_source().RSS, start[0].RSS);
}

TEST(Hive, RSSOfZeroConvergesAtTheFirstTest) {
  // The fitness is exactly the prediction w0 * exp(0).
  Data data{{0.7, 0.7}, {Doubles{0, 0}}, {}};
  const AlikeColony alike(0.0, 0.7, 2.0);
  random_generator.seed(5);
  Hive hive(SOURCES, alike.field, data.fitness, data.g(), {}, 0.01);
  hive.employers(alike.field);
  hive.onlookers();
  std::vector<bool> only_first(SOURCES, false);
  only_first[0] = true;
  // With an RSS of 0 every cumulative weight at or past it is not a number, so each pick falls
  // back to position 0 and only that source is chosen.
  EXPECT_EQ(hive.get_chosen(), only_first);
  const Mt19937 mark = random_generator;
  hive.scouts(alike.field);
  // The other 249 sources are replaced, three draws each.
  expect_advanced(mark, 3 * (SOURCES - 1));
  EXPECT_TRUE(hive.converges());
}

TEST(Hive, BestSourceIsSnappedToTheGrid) {
  const Doubles grid = range_to_vector(0, 0.01, 0.5);
  Data data = graded_data(51, {1.0, 0.5});
  data.matrix_store.push_back({{1.0}, {2.0}});
  const Settings s = settings_of({});
  struct Case {
    double d, snapped;
  };
  // The best source's d becomes its grid position times the step: grid[10] becomes 10 * 0.01, and
  // 0.23456 goes to position 23, becoming 23 * 0.01.
  for (const Case& c : std::vector<Case>{{grid[10], 10 * 0.01}, {0.23456, 23 * 0.01}}) {
    Field field(0.9, 1.5, 1, s);
    field.set_de_dimension({c.d});
    Hive hive(2, field, data.fitness, data.g(), data.matrices(), 0.01);
    EXPECT_FALSE(hive.has_best());
    // Before best_source() is first called, get_best_source() returns a default source with RSS 0.
    EXPECT_EQ(hive.get_best_source().RSS, 0.0);  // defined before any test
    const Nectar best = hive.best_source();
    EXPECT_TRUE(hive.has_best());
    EXPECT_EQ(best.d, c.snapped);
    // The source in the population keeps its d off the grid; only the reported best is snapped and
    // given the factor rows, here of the one matrix present.
    EXPECT_EQ(hive.get_nectars()[0].d, c.d);
    EXPECT_EQ(best.factor_rows, data.matrix_store[0]);
    EXPECT_TRUE(hive.get_nectars()[0].factor_rows.empty());
    EXPECT_TRUE(same_values(hive.get_best_source(), best));
  }
}

TEST(Hive, EmployedMovesKeepOnlyStrictGains) {
  Data data = graded_data(51, {1.0, 0.6, 0.3, 0.2});
  data.matrix_store.push_back({{0.5}, {1.0}, {0.0}, {-1.0}});
  // w0 is searched from 0 to 1, delta from 0 to 5 and the coefficient from -2 to 2.
  const Settings s = settings_of({"--w0=b", "--max-delta=5", "--factor.range=-2,2"});
  const Field field(0, 0, 1, s);
  random_generator.seed(21);
  Hive hive(SOURCES, field, data.fitness, data.g(), data.matrices(), 0.01);
  const std::vector<Nectar> before = hive.get_nectars();
  hive.employers(field);
  std::size_t moved = 0;
  for (std::size_t i = 0; i < SOURCES; ++i) {
    const Nectar& x = hive.get_nectars()[i];
    if (same_values(x, before[i])) continue;
    ++moved;
    EXPECT_LT(x.RSS, before[i].RSS) << "position " << i;
    // An employed move changes exactly one dimension, and a changed source must have a strictly
    // lower RSS and stay within every bound.
    const int changed = (x.d != before[i].d) + (x.w0 != before[i].w0) +
                        (x.delta != before[i].delta) + (x.factors != before[i].factors);
    EXPECT_EQ(changed, 1) << "position " << i;
    EXPECT_TRUE(x.d >= 0 && x.d <= 0.5 && x.w0 >= 0 && x.w0 <= 1 && x.delta >= 0 && x.delta <= 5 &&
                x.factors[0] >= -2 && x.factors[0] <= 2);
  }
  EXPECT_GT(moved, 0u);
}

TEST(Hive, EmployedPhaseLeavesSourcesStuckAboveTheTopOfD) {
  // Every source at the accumulated top 0.5000000000000002, out of d's bounds:
  // no partner can bring a move back within them.
  Data data = graded_data(51, {1.0, 0.5});
  // d starts at the accumulated top 0.5000000000000002, outside the grid's bounds.
  const AlikeColony alike(range_to_vector(0, 0.01, 0.5).back(), 0.9, 1.5);
  random_generator.seed(2);
  Hive hive(SOURCES, alike.field, data.fitness, data.g(), {}, 0.01);
  const std::vector<Nectar> before = hive.get_nectars();
  const Mt19937 mark = random_generator;
  hive.employers(alike.field);
  // d is the only variable dimension; each source spends one draw on choosing it and none on a
  // value or an evaluation.
  expect_advanced(mark, SOURCES);  // the picks of the dimension alone
  for (std::size_t i = 0; i < SOURCES; ++i)
    ASSERT_TRUE(same_values(hive.get_nectars()[i], before[i]));
  EXPECT_EQ(hive.evaluations(), SOURCES);  // no candidate was evaluated
}

TEST(Hive, EverySourceNotANumberEndsTheRun) {
  Data data = graded_data(51, {1.0, 0.5});
  const AlikeColony no_w0(0.0, NaN, 1.5);
  // A NaN w0 makes every source's RSS not a number, which ends the run already at construction.
  EXPECT_EQ(fatal_text_of([&] { Hive(SOURCES, no_w0.field, data.fitness, data.g(), {}, 0.01); }),
            "ERROR: " + NNLR_NAN_RSS + ".\n");
}

// The sum of the squared fitness values must lie within [DBL_MIN / eps^2,
// DBL_MAX * eps^2]: the sum counts, not the largest value alone.
TEST(FitnessScale, SumOfSquaresWithinTheNormalRangeWithMargins) {
  const double eps = std::numeric_limits<double>::epsilon();
  // low squared is DBL_MIN / eps^2 and high squared is DBL_MAX * eps^2, the two bounds on the sum
  // of squares; for example 0.99 * low alone sums to 0.98 times the lower bound and fails, while
  // two such values sum to 1.96 times it and pass.
  const double low = std::sqrt(std::numeric_limits<double>::min()) / eps;  // S = low^2
  const double high = std::sqrt(std::numeric_limits<double>::max()) * eps;
  const auto text_of = [](const Doubles& w, double w0 = 1.0, const std::string& given = "") {
    return fatal_text_of([&] { check_fitness_scale(w, w0, given); });
  };
  const std::string small = "ERROR: " + NNLR_SMALL_FITNESS + ".\n";
  const std::string large = "ERROR: " + NNLR_LARGE_FITNESS + ".\n";
  EXPECT_EQ(text_of({0.99 * low}), small);
  EXPECT_EQ(text_of({-0.99 * low, 0.0}), small);
  EXPECT_EQ(text_of({0.99 * low, 0.99 * low}), "");
  EXPECT_EQ(text_of({0.99 * high}), "");
  EXPECT_EQ(text_of({0.99 * high, -0.99 * high}), large);
  EXPECT_EQ(text_of({1.01 * high}), large);
  EXPECT_EQ(text_of({1.0, 1e-200, 0.0}), "");  // one tiny value among others
  // A fitness of only zeros, or none at all, passes although its sum is below the lower bound.
  EXPECT_EQ(text_of({0.0, 0.0}), "");
  EXPECT_EQ(text_of({}), "");
  // A w0 set apart from the fitness analysed: n w0^2 is bounded alike.
  EXPECT_EQ(text_of({1.0, 1.0}, 0.99 * high / std::sqrt(2.0)), "");
  EXPECT_EQ(text_of({1.0, 1.0}, 1.01 * high / std::sqrt(2.0)), large);
  // A given w0 is named only where the fitness passes on its own.
  const double big_w0 = 1.01 * high / std::sqrt(2.0);
  // The fitness is checked first: its own small or large message wins, and the message naming the
  // given w0 appears only when the fitness passes.
  EXPECT_EQ(text_of({1.0, 1.0}, big_w0, "9e138"), "ERROR: " + nnlr_large_w0("9e138") + ".\n");
  EXPECT_EQ(text_of({1.01 * high, 1.0}, big_w0, "9e138"), large);
  EXPECT_EQ(text_of({0.99 * low, 0.0}, big_w0, "9e138"), small);
  EXPECT_EQ(text_of({1.0, 1.0}, 0.99 * high / std::sqrt(2.0), "9e138"), "");
}

// ---------------------------------------------------------------- estimates

// A random pedigree of 6 x 50 individuals with some selfing, its g vectors on
// the grid of d and fitness from the model at d_true with noise; with `b_x`,
// one regressor x in [0, 1) with that coefficient.
Data simulated(std::uint32_t seed, double step, double d_true, double delta_true, double b_x) {
  std::mt19937 gen(seed);
  const std::uint64_t generations = 6, size = 50;
  PedigreeTable table;
  for (std::uint64_t t = 0; t < generations; ++t)
    for (std::uint64_t j = 0; j < size; ++j) {
      std::uint64_t dam = 0, sire = 0;
      if (t > 0) {
        // Individuals are numbered from 1 by generation; parents come from the previous
        // generation, and generation 0 has parents 0.
        const std::uint64_t first = (t - 1) * size + 1;
        dam = first + uniform_position(gen, size);
        // With probability 0.3 the sire is the dam itself, the selfing that makes g differ across
        // d.
        sire = uniform_real(gen) < 0.3 ? dam : first + uniform_position(gen, size);
      }
      table.push_back({table.size() + 1, dam, sire});
    }
  const ParentMap map = keep_parents(table, define_t(table));
  const Doubles F = p_coancestry(table, map, {0.0}, 0.0);
  Data data;
  for (double d : range_to_vector(0, step, 0.5))
    data.g_store.push_back(p_coancestry(table, map, F, d));
  // d_true / step + 0.5 rounds to the nearest position: 0.2 / 0.05 gives position 4.
  const Doubles& g_true = data.g_store[static_cast<std::size_t>(d_true / step + 0.5)];
  Matrix x;
  for (double g : g_true) {
    x.push_back({uniform_real(gen)});
    const double noise = 0.8 + 0.4 * uniform_real(gen);
    // The true w0 is 1, and the noise factor lies in [0.8, 1.2).
    data.fitness.push_back(std::exp(b_x * x.back()[0] - delta_true * g) * noise);
  }
  // No matrix without a regressor, so data.matrices() is then empty.
  if (b_x != 0) data.matrix_store.push_back(x);
  return data;
}

// The cycles of one colony until it converges (bounded, so a fault fails here).
Nectar search(Hive& hive, const Field& field) {
  // Bounded at 5000 cycles, so a colony that never converges fails the test instead of hanging.
  for (int cycle = 0; cycle < 5000; ++cycle) {
    hive.employers(field);
    hive.onlookers();
    hive.scouts(field);
    if (hive.converges()) return hive.get_best_source();
  }
  ADD_FAILURE() << "no convergence in 5000 cycles";
  return hive.get_best_source();
}

// Smallest RSS over every d, delta and coefficient of the field's grids, w0 as
// the field holds it.
double grid_minimum(const Field& field, Data& data, double step) {
  // Without coefficients the b grid holds one NaN so that the inner loop runs once, building a
  // source with no coefficients.
  const Doubles b_grid = field.get_factor_N() > 0 ? field.get_factor_dimension() : Doubles{NaN};
  double minimum = INF;
  for (double d : field.get_de_dimension())
    for (double delta : field.get_delta_dimension())
      for (double b : b_grid) {
        const Doubles factors = std::isnan(b) ? Doubles{} : Doubles{b};
        const Flower source(d, field.get_w0(), delta, factors);
        minimum =
            std::min(minimum, source.nectar(data.fitness, data.g(), data.matrices(), step).RSS);
      }
  return minimum;
}

TEST(Hive, EstimateNearTheExhaustiveGridMinimum) {
  const double step = 0.05;
  const Settings s = settings_of({"--accuracy=0.05", "--max-delta=5", "--factor.range=-1,1"});
  for (double b_x : {0.0, 0.6}) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
      Data data = simulated(seed, step, 0.2, 2.0, b_x);
      const Field field(1.0, 0.0, b_x != 0 ? 1 : 0, s);
      random_generator.seed(seed);
      Hive hive(SOURCES, field, data.fitness, data.g(), data.matrices(), step);
      const Nectar best = search(hive, field);
      // The colony's best must come within 0.5% of the smallest RSS on the full grid, with and
      // without the regressor and for three seeds.
      EXPECT_LE(best.RSS, grid_minimum(field, data, step) * 1.005)
          << "seed " << seed << ", b " << b_x;
    }
  }
}

// The scout phase replaces every source that no onlooker chose, the best one
// too, so the last population may have lost the best source of the run: the
// colony keeps it, and its refinement is no worse.
TEST(Hive, KeepsTheBestSourceItEvaluated) {
  const double step = 0.05;
  Data data = simulated(5, step, 0.2, 2.0, 0.6);
  const Settings s = settings_of({"--accuracy=0.05", "--factor.range=-1,1"});
  const Field field(1.0, 0.0, 1, s);
  random_generator.seed(5);
  Hive hive(SOURCES, field, data.fitness, data.g(), data.matrices(), step);
  // Every source evaluated is in the population after the phase that made it,
  // but for the employed candidates refused, which are no better than a source.
  auto lowest = [&hive] {
    double m = INF;
    for (const Nectar& x : hive.get_nectars()) m = std::min(m, x.RSS);
    return m;
  };
  double seen = lowest();
  for (int cycle = 0; cycle < 5000; ++cycle) {
    hive.employers(field);
    seen = std::min(seen, lowest());
    hive.onlookers();
    hive.scouts(field);
    seen = std::min(seen, lowest());
    if (hive.converges()) break;
  }
  // Guards the fixture: the test means something only if the last population lost the best source
  // seen.
  ASSERT_GT(hive.get_best_source().RSS, seen) << "the fixture's last population kept its best";
  const Nectar kept = hive.best_evaluated();
  EXPECT_EQ(kept.RSS, seen);
  // The kept source has its d snapped to the grid position times the step.
  EXPECT_EQ(kept.d, static_cast<double>(hive.data().position_of(kept.d)) * step);
  const std::size_t p = hive.data().position_of(kept.d);
  const Fit refined = refine_at(hive.data(), fit_space_of(field), p,
                                Flower(kept.d, kept.w0, kept.delta, kept.factors));
  // Refining from the kept source at its position must end strictly below it, and its RSS must
  // equal a fresh evaluation of the refined source at that position.
  EXPECT_LT(refined.RSS, seen);
  EXPECT_EQ(refined.RSS, hive.data().nectar_at(p, refined.source).RSS);
}

// The colony's own evaluation (flattened rows, reused buffers) gives the bits
// of Flower::nectar, also with one matrix per d and after moves.
TEST(Hive, EvaluationsMatchFlowerNectar) {
  Data data = simulated(4, 0.05, 0.2, 2.0, 0.6);
  for (std::size_t p = 0; p < data.g_store.size(); ++p) {
    Matrix m = data.matrix_store[0];
    // Each matrix gets the g vector of its own d as a second column, so the matrices differ by d
    // and a wrong position would give other bits; the shared first matrix is then erased so that
    // positions line up.
    for (std::size_t j = 0; j < m.size(); ++j) m[j].push_back(data.g_store[p][j]);
    data.matrix_store.push_back(m);
  }
  data.matrix_store.erase(data.matrix_store.begin());
  const Settings s = settings_of({"--accuracy=0.05", "--w0=b", "--factor.range=-1,1"});
  const Field field(0, 0, 2, s);
  random_generator.seed(8);
  Hive hive(SOURCES, field, data.fitness, data.g(), data.matrices(), 0.05);
  for (int cycle = 0; cycle < 3; ++cycle) {
    hive.employers(field);
    hive.onlookers();
    hive.scouts(field);
  }
  for (const Nectar& x : hive.get_nectars()) {
    const Nectar expected =
        Flower(x.d, x.w0, x.delta, x.factors).nectar(data.fitness, data.g(), data.matrices(), 0.05);
    // After three cycles every source, moved or not, must give exactly the RSS and residuals of
    // Flower::nectar.
    ASSERT_EQ(x.RSS, expected.RSS);
    ASSERT_EQ(x.squared_residuals, expected.squared_residuals);
  }
  const Nectar best = hive.best_source();
  // The best source's factor rows are the matrix at its rounded d position.
  const std::size_t p = static_cast<std::size_t>(best.d / 0.05 + 0.5);
  EXPECT_EQ(best.factor_rows, data.matrix_store[p]);
}

// ---------------------------------------------------------------- summaries

TEST(NectarSummary, AICcOverRuns) {
  // AICc of RSS 1 and 2 for n = 20, k = 2 and the no-purging model.
  std::vector<Nectar> runs(2);
  runs[0].RSS = 1;
  runs[1].RSS = 2;
  const double a = AIC(1, 20, 2, true, NO_PURGING);
  const double b = AIC(2, 20, 2, true, NO_PURGING);
  // AIC(RSS, n, k, small, model), here the AICc for n = 20 and k = 2.
  EXPECT_DOUBLE_EQ(b, 18.20583946830599);
  const double m = nectar_mean_AIC(runs, 20, 2, NO_PURGING);
  EXPECT_DOUBLE_EQ(m, (a + b) / 2);
  // The sd is taken over the runs as a population: for two runs it is half their difference.
  EXPECT_DOUBLE_EQ(nectar_sd_AIC(runs, m, 20, 2, NO_PURGING), std::fabs(b - a) / 2);
}

TEST(NectarSummary, MeanAndPopulationSD) {
  // Fields in order: d, w0, delta, factors, factor_rows, RSS, squared_residuals.
  Nectar a{0.1, 1.0, 2.0, {0.5, -1.0}, {{1.0}}, 3.0, {1.0, 2.0}};
  Nectar b{0.2, 1.0, 4.0, {1.5, -1.0}, {{9.0}}, 5.0, {3.0, 2.0}};
  // The mean is taken field by field, entry by entry in the lists, and the factor rows are those
  // of the first run.
  const Nectar mean = nectar_mean({a, b});
  EXPECT_DOUBLE_EQ(mean.d, 0.15);
  EXPECT_EQ(mean.w0, 1.0);
  EXPECT_EQ(mean.delta, 3.0);
  EXPECT_EQ(mean.RSS, 4.0);
  EXPECT_EQ(mean.factors, (Doubles{1.0, -1.0}));
  EXPECT_EQ(mean.squared_residuals, (Doubles{2.0, 2.0}));
  EXPECT_EQ(mean.factor_rows, a.factor_rows);

  const Nectar sd = nectar_sd({a, b}, mean);
  // Population sd, dividing by the number of runs: d values 0.1 and 0.2 give 0.05; the sd carries
  // no factor rows.
  EXPECT_DOUBLE_EQ(sd.d, 0.05);
  EXPECT_EQ(sd.w0, 0.0);
  EXPECT_EQ(sd.delta, 1.0);
  EXPECT_EQ(sd.RSS, 1.0);
  EXPECT_EQ(sd.factors, (Doubles{0.5, 0.0}));
  EXPECT_EQ(sd.squared_residuals, (Doubles{1.0, 0.0}));
  EXPECT_TRUE(sd.factor_rows.empty());

  const Nectar one = nectar_sd({a, a}, nectar_mean({a, a}));
  // Identical runs give zeros of the same list lengths.
  EXPECT_TRUE(same_values(one, Nectar{0, 0, 0, {0, 0}, {}, 0, {0, 0}}));
}

}  // namespace
}  // namespace quorv
