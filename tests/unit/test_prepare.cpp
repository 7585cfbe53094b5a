/*
 * Tests the preparation of a pedigree and the settings checks that run before it. Each test writes
 * a small CSV, most often with full_sibs, and builds Settings from command-line options. It then
 * constructs a Pedigree from the file path and calls update before reading any getter or calling
 * matrix_of_factors. Fatal errors are caught with fatal_text_of or as FatalError and compared as
 * whole strings built by fatal. Later groups check matrix_of_factors, d_position's mapping of a d
 * value to a grid index, and how Settings::check refuses grids that would be too large.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "driver/quorv.h"
#include "driver/settings.h"
#include "pedigree/genedrop.h"
#include "pedigree/pedigree.h"
#include "test_support.h"

namespace quorv {
namespace {

using namespace testing_support;

// Absolute tolerance used by expect_values for every expected entry that is not NaN.
constexpr double TOL = 1e-12;
// Marks an expected entry that must be NaN; expect_values tests it with isnan, since NaN never
// compares equal.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Builds the exact text a fatal error prints: fatal("X") gives "ERROR: X.\n", so whole messages
// can be compared.
std::string fatal(const std::string& message) { return "ERROR: " + message + ".\n"; }

// The full-sib pedigree: 1, 2 founders; 3, 4 of (1, 2); 5, 6 of (3, 4); 7 of
// (5, 6). F = 0, 0, 0, 0, 0.25, 0.25, 0.375 and Fa = 0 but for 7 (0.25).
// `cells` holds fitness and any further cells of each row, in row order; an
// eighth row adds 8 of (7, 6), whose dam's g falls below her F as d grows.
std::string full_sibs(const std::string& name, const std::vector<std::string>& cells) {
  // One parent pair per row, so cells may hold at most eight entries; row i gets id i + 1.
  const char* parents[] = {"0,0", "0,0", "1,2", "1,2", "3,4", "3,4", "5,6", "7,6"};
  // The header names only four columns, so any extra cells in a row make it longer than the
  // header, which the decimal-comma and factor tests rely on.
  std::string text = "id,dam,sire,fitness\n";
  for (std::size_t i = 0; i < cells.size(); ++i)
    text += std::to_string(i + 1) + "," + parents[i] + "," + cells[i] + "\n";
  // The returned path is what the tests pass to Pedigree and splice into expected messages.
  return write_file(name, text);
}

// Individual 4 has no fitness, so with these cells the analysis mask is 1110111 whenever nothing
// else drops a row.
const std::vector<std::string> PLAIN_FITNESS = {"1.2", "1.1", "0.9", "NA", "0.8", "0.7", "0.5"};

void expect_values(const std::vector<double>& actual, const std::vector<double>& expected,
                   const std::string& what) {
  // ASSERT stops the test here, so the loop never reads past a shorter actual vector.
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // A NaN expected entry demands NaN, because EXPECT_NEAR would always fail against NaN.
    if (std::isnan(expected[i]))
      EXPECT_TRUE(std::isnan(actual[i])) << what << " entry " << i;
    else
      EXPECT_NEAR(actual[i], expected[i], TOL) << what << " entry " << i;
  }
}

// Position i of the pattern is row i + 1; '1' keeps a row and any other character drops it.
Mask flags(const std::string& pattern) {
  Mask mask;
  for (char c : pattern) mask.push_back(c == '1');
  return mask;
}

// ---------------------------------------------------------------- preparation

TEST(PrepareFitness, LogUnderLROnlyAndItsMask) {
  // Rows 2 to 4 hold 0, -1 and -2, which have no logarithm, so LR drops them; e gives log 1.
  const std::string path = full_sibs(
      "log.csv", {"2.718281828459045", "0", "-1", "-2", "2", "3", "4"});
  // Each case lists the expected mask, fitness values, F of kept rows and w0 estimate.
  struct Case { std::string method; Mask eval; std::vector<double> fitness, F; double w0; };
  const std::vector<Case> cases = {
      // The w0 sample follows the mask of the logarithm: 1 alone.
      {"--lr", flags("1000111"), {1, std::log(2), std::log(3), std::log(4)},
       {0, 0.25, 0.25, 0.375}, 1},
      {"--nnlr", flags("1111111"), {2.718281828459045, 0, -1, -2, 2, 3, 4},
       {0, 0, 0, 0, 0.25, 0.25, 0.375}, (2.718281828459045 - 3) / 4},
  };
  for (const Case& c : cases) {
    // A fresh Pedigree for each case, because update changes the record it prepares.
    Settings settings = checked_settings({c.method});
    Pedigree p(path);
    p.update(settings);
    EXPECT_EQ(p.get_eval(), c.eval) << c.method;
    expect_values(p.get_fitness(), c.fitness, c.method + " fitness");
    expect_values(p.get_F(), c.F, c.method + " F");
    // The scalar estimate is wrapped in one-element vectors to reuse the tolerance check; under
    // NNLR the sample is rows 1 to 4, so w0 is (e + 0 - 1 - 2) / 4.
    expect_values({p.get_w0().estimate}, {c.w0}, c.method + " w0");
  }
}

TEST(PrepareW0, SettingsUnderBothMethods) {
  // Fixed w0 under LR is stored as its logarithm (log 0.8 = -0.2231...), under NNLR as given, and
  // "b" gives 0; "a" gives the same as no option.
  const std::string path = full_sibs("w0.csv", PLAIN_FITNESS);
  // The w0 sample is 1, 2 and 3: F = Fa = 0 and a fitness (4 has none).
  const std::vector<double> sample = {1.2, 1.1, 0.9};
  // Mean and population standard deviation (dividing by n, not n - 1), of the values or of their
  // logarithms.
  auto mean_sd = [](const std::vector<double>& v, bool logs) {
    double m = 0, s = 0;
    for (double x : v) m += logs ? std::log(x) : x;
    m /= static_cast<double>(v.size());
    for (double x : v) s += std::pow((logs ? std::log(x) : x) - m, 2);
    return Parameter{m, std::sqrt(s / static_cast<double>(v.size())), 0};
  };
  struct Case { std::vector<std::string> options; Parameter w0; };
  const std::vector<Case> cases = {
      {{"--lr", "--w0=0.8"}, {-0.2231435513142097, 0, 0}},
      {{"--nnlr", "--w0=0.8"}, {0.8, 0, 0}},
      {{"--nnlr", "--w0=b"}, {0, 0, 0}},
      {{"--nnlr"}, mean_sd(sample, false)},
      {{"--lr"}, mean_sd(sample, true)},
      {{"--lr", "--w0=a"}, mean_sd(sample, true)},
  };
  for (const Case& c : cases) {
    Settings settings = checked_settings(c.options);
    Pedigree p(path);
    p.update(settings);
    const Parameter w0 = p.get_w0();
    // The options are printed so a failing case can be told apart.
    EXPECT_NEAR(w0.estimate, c.w0.estimate, TOL) << ::testing::PrintToString(c.options);
    EXPECT_NEAR(w0.std_dev, c.w0.std_dev, TOL) << ::testing::PrintToString(c.options);
    // Every case expects a p value of exactly 0.
    EXPECT_EQ(w0.p_value, 0.0);
  }
}

// With no founder fitness the w0 sample is empty, giving NaN for the estimate and its deviation,
// yet update does not throw and rows 5 to 7 stay in the analysis.
TEST(PrepareW0, NoUsableFounderGivesNotANumberAndTheRunGoesOn) {
  Settings settings = checked_settings({});
  Pedigree p(full_sibs("w0_nan.csv", {"NA", "NA", "NA", "NA", "0.8", "0.7", "0.5"}));
  p.update(settings);
  EXPECT_TRUE(std::isnan(p.get_w0().estimate));
  EXPECT_TRUE(std::isnan(p.get_w0().std_dev));
  expect_values(p.get_fitness(), {0.8, 0.7, 0.5}, "fitness");
}

TEST(PrepareFactors, MissingValuesLeaveTheAnalysisButNotTheW0Sample) {
  // Only the exact text NA is missing; a number may be followed by blanks.
  const std::string path = full_sibs(
      "factor_na.csv", {"1.2,3", "1.1,NA", "0.9,0", "1.0,1e-3", "0.8,2 ", "0.7,5", "0.5,NA"});
  // Column 5, numbered from 1, is the first cell after fitness; rows 2 and 7 hold NA there.
  Settings settings = checked_settings({"--factor.cols=5", "--factor.names=herd"});
  Pedigree p(path);
  p.update(settings);
  // Row 4 now has fitness 1.0, so only rows 2 and 7 leave the analysis, for their missing factor.
  EXPECT_EQ(p.get_eval(), flags("1011110"));
  // 2 still counts: the w0 sample is 1, 2, 3 and 4.
  EXPECT_NEAR(p.get_w0().estimate, (1.2 + 1.1 + 0.9 + 1.0) / 4, TOL);
  expect_values(p.get_fitness(), {1.2, 0.9, 1.0, 0.8, 0.7}, "fitness");
  // One inner vector per analysed individual, holding its single factor value; "2 " parsed as 2.
  const std::vector<std::vector<double>> values = {{3}, {0}, {1e-3}, {2}, {5}};
  EXPECT_EQ(p.get_m_factors(), values);
  // One entry per analysed individual.
  EXPECT_EQ(p.get_m_sfactors().size(), 5u);
  // The first g vector is filtered to the same five analysed individuals.
  EXPECT_EQ(p.get_g().front()->size(), 5u);
}

TEST(PrepareGrid, AccumulatedDValuesWithFilteredGVectors) {
  std::vector<std::string> fitness = PLAIN_FITNESS;
  // An eighth row adds individual 8 of (7, 6), with F 0.5.
  fitness.push_back("0.4");
  const std::string path = full_sibs("grid.csv", fitness);
  Settings settings = checked_settings({"--maternal=1"});
  Pedigree p(path);
  p.update(settings);
  const std::vector<double> d = p.get_d();
  // The default accuracy gives 51 values from 0 to 0.5.
  ASSERT_EQ(d.size(), 51u);
  // Exact equality proves the grid adds 0.01 step by step: ten additions give 0.09999999999999999,
  // not 0.1, and 51 give 0.5000000000000002.
  EXPECT_EQ(d[10], 0.09999999999999999);
  EXPECT_EQ(d.back(), 0.5000000000000002);

  // Against an unprepared record: each g of every individual, then filtered;
  // the dam's g taken before filtering.
  const Pedigree whole(path);
  // Only row 4, without fitness, is dropped from the eight rows.
  const Mask eval = flags("11101111");
  ASSERT_EQ(p.get_eval(), eval);
  ASSERT_EQ(p.get_g().size(), 51u);
  ASSERT_EQ(p.get_gd().size(), 51u);
  for (std::size_t k = 0; k < d.size(); ++k) {
    // Reference g over all eight individuals, then cut down to the analysed ones by
    // correct_vector.
    const std::vector<double> g = whole.g_inbreeding(d[k]);
    expect_values(*p.get_g()[k], correct_vector(g, eval), "g " + std::to_string(k));
    expect_values(*p.get_gd()[k], correct_vector(m_inbreeding(whole.get_pedigree(), g), eval),
                  "dam's g " + std::to_string(k));
  }
  // At d = 0, g equals F for the kept rows 1, 2, 3, 5, 6, 7 and 8.
  expect_values(*p.get_g()[0], {0, 0, 0, 0.25, 0.25, 0.375, 0.5}, "g at d = 0 is F");
  // The last entry is the g of 8's dam, individual 7, at d = 0.5; it is below her F of 0.375.
  EXPECT_LT(p.get_gd().back()->back(), 0.375);

  // With accuracy 0.3 the grid stops at 0.3, since a further step to 0.6 would pass 0.5.
  Settings coarse = checked_settings({"--accuracy=0.3"});
  Pedigree q(path);
  q.update(coarse);
  EXPECT_EQ(q.get_d(), (std::vector<double>{0, 0.3}));
  EXPECT_EQ(q.get_g().size(), 2u);
  // Without --maternal no dam's g vectors are built.
  EXPECT_TRUE(q.get_gd().empty());
}

TEST(PrepareGrid, FaBasedModelsTakeFAlone) {
  // An Fa-based model with LR fits d = 0 alone, and the settings end with model MX.
  Settings settings = checked_settings({"--lr", "--faffa", "--maternal=1"});
  Pedigree p(full_sibs("fa_grid.csv", PLAIN_FITNESS));
  p.update(settings);
  EXPECT_EQ(p.get_d(), (std::vector<double>{0}));
  ASSERT_EQ(p.get_g().size(), 1u);
  // g is F of the six analysed individuals; F of 7 is 0.375.
  expect_values(*p.get_g()[0], {0, 0, 0, 0.25, 0.25, 0.375}, "g");
  ASSERT_EQ(p.get_gd().size(), 1u);
  // 7's dam is 5, whose F is 0.25; all other dams are uninbred.
  expect_values(*p.get_gd()[0], {0, 0, 0, 0, 0, 0.25}, "dam's F");
  EXPECT_EQ(settings.get_model(), MX);
}

TEST(PrepareDeltaS, KeepsFaZeroAndTurnsIPIntoNoPurging) {
  // The delta setting "s" is tested with a non-default accuracy to show the step survives while
  // the d range is cut to 0.
  Settings settings = checked_settings({"--lr", "--delta=s", "--accuracy=0.02"});
  Pedigree p(full_sibs("delta_s.csv", PLAIN_FITNESS));
  p.update(settings);
  EXPECT_EQ(settings.get_model(), NO_PURGING);
  EXPECT_TRUE(!settings.get_fa_model());
  const Range d = settings.get_d();
  EXPECT_EQ(d.min, 0.0);
  EXPECT_EQ(d.max, 0.0);
  EXPECT_EQ(d.step, 0.02);
  EXPECT_EQ(p.get_d(), (std::vector<double>{0}));
  // 7 (Fa = 0.25) is out as well as 4 (no fitness).
  EXPECT_EQ(p.get_eval(), flags("1110110"));
  ASSERT_EQ(p.get_g().size(), 1u);
  expect_values(*p.get_g()[0], {0, 0, 0, 0.25, 0.25}, "g is F");
  // Every kept individual has Fa 0 once 7 is dropped.
  expect_values(p.get_Fa(), {0, 0, 0, 0, 0}, "Fa");
}

TEST(PrepareGenedrop, ReplacesFaAndFFa) {
  const std::string path = full_sibs("genedrop.csv", PLAIN_FITNESS);
  Settings settings = checked_settings({"--genedrop=400", "--ffa"});
  // Seeding with the same value before update and before the reference genedrop call lets the two
  // runs of 400 drops be compared entry by entry.
  random_generator.seed(11);
  Pedigree p(path);
  p.update(settings);

  random_generator.seed(11);
  // The reference drops over the prepared pedigree, then keeps the analysed rows (all but 4).
  const std::vector<double> dropped =
      correct_vector(genedrop(p.get_pedigree(), 400), flags("1110111"));
  ASSERT_NE(dropped.back(), 0.25);  // differs from Ballou's Fa of 7
  expect_values(p.get_Fa(), dropped, "Fa");
  // Ff is checked against the product of F and the dropped Fa.
  expect_values(p.get_Ff(), p.get_F() * dropped, "F * Fa");
}

TEST(PrepareFactors, ColumnsBeyondTheFile) {
  // Three additional columns: 0-based 4 to 6, given from 1 as 5 to 7.
  const std::vector<std::string> rows = {"1.2,1,2,3", "1.1,2,3,4", "0.9,1,2,3", "1.0,2,3,4",
                                         "0.8,1,2,3", "0.7,2,3,4", "0.5,1,2,3"};
  // Each row has seven cells, so columns 5 to 7 exist and 8 does not.
  const std::string path = full_sibs("factor_cols.csv", rows);
  struct Case { std::string columns, names, message; };
  // "6,8" asks for a column past the row, "5,6,7,8" for four factors, and "5,7" is accepted.
  const std::vector<Case> cases = {
      {"6,8", "a,b", fatal(ERROR_USEF_OUT)},
      {"5,6,7,8", "a,b,c,d", fatal(ERROR_USEF_MAX)},
      {"5,7", "a,b", ""},
  };
  for (const Case& c : cases) {
    Settings settings = checked_settings({"--factor.cols=" + c.columns, "--factor.names=" + c.names});
    Pedigree p(path);
    // An empty message means update ran without a fatal error.
    EXPECT_EQ(fatal_text_of([&] { p.update(settings); }), c.message) << c.columns;
  }
}

TEST(PrepareFitness, DecimalCommasRefusedUnlessTheCellsAreAColumn) {
  // Every row with a fitness split at a decimal comma, NA rows and fewer rows
  // of a whole fitness aside, unless a cell holds a decimal point, the digits
  // after a whole fitness take few values (a 0/1 code), the cells after it
  // only end the row, or a column beyond the header is chosen as a factor.
  struct Case { std::string what; std::vector<std::string> cells; std::string factor, message; };
  // Builds the expected refusal; whole is the clause naming rows whose fitness has no comma, and P
  // names the file.
  const auto split = [](const std::string& whole) {
    return "ERROR: Data row 1 of the pedigree file P has 5 cells, more than the 4 of the header, "
           "and so has every data row with a fitness" + whole + ": \"1,0,0,1,2\"; its fitness "
           "\"1,2\" looks split at a decimal comma: write decimal points, or name every column "
           "in the header when the rows hold more columns.\n";
  };
  // In "one whole fitness" one whole value stands against five split ones and is refused; in "as
  // many whole as split" rows 2, 5 and 7 are whole and 1, 3 and 6 split, three each, and it
  // passes.
  const std::vector<Case> cases = {
      {"every fitness split", {"1,2", "1,1", "0,9", "NA", "0,8", "0,7", "0,5"}, "", split("")},
      {"one whole fitness among them", {"1,2", "1", "0,9", "NA", "0,8", "0,7", "0,5"}, "",
       split(" but the 1 whose fitness is whole")},
      {"as many whole as split", {"1,2", "1", "0,9", "NA", "2", "0,7", "1"}, "", ""},
      {"the fifth column chosen", {"1,2", "1,1", "0,9", "NA", "0,8", "0,7", "0,5"}, "5", ""},
      {"one row with a point", {"1,2", "1.1", "0,9", "NA", "0,8", "0,7", "0,5"}, "", ""},
      {"a 0 among the decimals", {"1,2", "1,0", "0,9", "NA", "0,8", "0,7", "0,5"}, "", split("")},
      {"a 0/1 code after a whole fitness", {"3,1", "2,0", "4,1", "NA", "5,0", "2,1", "3,0"}, "",
       ""},
      {"points and a column", {"1.2,3", "1.1,3", "0.9,4", "NA,4", "0.8,3", "0.7,4", "0.5,3"}, "",
       ""},
      {"rows ending in a comma", {"1,", "2,", "3,", "NA,", "2,", "1,", "3,"}, "", ""},
  };
  for (const Case& c : cases) {
    // Each case rewrites the same file name with its own cells.
    const std::string path = full_sibs("split.csv", c.cells);
    Settings settings = c.factor.empty()
                            ? checked_settings({})
                            : checked_settings({"--factor.cols=" + c.factor, "--factor.names=x"});
    Pedigree p(path);
    std::string message = c.message;
    const std::size_t file = message.find(" P ");
    // replace swaps the two characters " P" for a space and the real path, keeping the space that
    // follows.
    if (file != std::string::npos) message.replace(file, 2, " " + path);
    EXPECT_EQ(fatal_text_of([&] { p.update(settings); }), message) << c.what;
  }
}

TEST(PrepareVariation, ChecksInOrder) {
  // Only 7 has a fitness here, so the analysis keeps a single individual.
  const std::string one_left = full_sibs("one_left.csv", {"NA", "NA", "NA", "NA", "NA", "NA", "1"});
  const std::string plain = full_sibs("plain.csv", PLAIN_FITNESS);
  // Without 7 every dam is uninbred.
  const std::string no_fd = full_sibs("no_fd.csv", {"1", "1", "1", "1", "1", "1", "NA"});
  // Founders and one generation: F varies through 5 only, Fa never does.
  const std::string no_fa =
      write_file("no_fa.csv", "id,dam,sire,w\n1,0,0,1\n2,0,0,1.2\n3,1,2,0.9\n4,1,2,1\n5,3,4,0.7\n");
  // The fitness is 2 for every individual kept, or for all but one of 0,
  // which NNLR keeps and LR leaves out.
  const std::string flat = full_sibs("flat.csv", {"2", "2", "2", "NA", "2", "2", "2"});
  // Individual 4 has fitness 0 instead of NA, so fitness varies only if 0 is kept.
  const std::string flat_but_zero = full_sibs("flat_zero.csv", {"2", "2", "2", "0", "2", "2", "2"});
  const std::string flat_refused =
      fatal("No variation for fitness (W): every individual in the analysis has the fitness 2");
  struct Case { std::string path; std::vector<std::string> options; std::string message; };
  // one_left fails the same way with --ffa and --maternal set, which shows that this check runs
  // before the Fa and dam checks.
  const std::vector<Case> cases = {
      {one_left, {}, fatal(ERROR_FVAR)},
      {one_left, {"--ffa", "--maternal=1"}, fatal(ERROR_FVAR)},
      {no_fa, {"--fa", "--maternal=1"}, fatal(ERROR_AVAR)},
      {no_fa, {}, ""},
      {no_fd, {"--maternal=1"}, fatal(ERROR_MVAR)},
      {plain, {"--maternal=1"}, ""},
      // Fitness comes after the other checks; LR reports it where it fits.
      {flat, {}, flat_refused},
      {flat, {"--fa", "--maternal=1"}, flat_refused},
      {flat_but_zero, {}, ""},
      {flat_but_zero, {"--lr"}, ""},
  };
  for (const Case& c : cases) {
    Settings settings = checked_settings(c.options);
    Pedigree p(c.path);
    // The file path and options identify the failing case.
    EXPECT_EQ(fatal_text_of([&] { p.update(settings); }), c.message)
        << c.path << ' ' << ::testing::PrintToString(c.options);
  }
}

TEST(PrepareVariation, FactorTextsNotValues) {
  struct Case { std::vector<std::string> cells; std::string message; };
  // Expected report when the factor named herd does not vary; the names in brackets are the
  // factors found constant.
  const std::string report = "ERROR: " + ERROR_USEF_VAR + " [ herd ]\n";
  // In the first case row 4 (herd 4) has no fitness, leaving 3 in every analysed row; in the
  // second, "1" and "1.0" count as different texts, so herd varies.
  const std::vector<Case> cases = {
      {{"1.2,1,3", "1.1,2,3", "0.9,1,3", "NA,2,4", "0.8,1,3", "0.7,2,3", "0.5,1,3"}, report},
      {{"1.2,1,1", "1.1,2,1", "0.9,1,1", "1.0,2,1", "0.8,1,1", "0.7,2,1", "0.5,1,1.0"}, ""},
  };
  for (const Case& c : cases) {
    Settings settings = checked_settings({"--factor.cols=5,6", "--factor.names=sex,herd"});
    Pedigree p(full_sibs("factor_var.csv", c.cells));
    // A try block rather than fatal_text_of, so the ruled flag of the error can be checked too.
    try {
      p.update(settings);
      EXPECT_EQ(c.message, "");
    } catch (const FatalError& e) {
      EXPECT_EQ(e.text, c.message);
      // Variation failures are expected to set ruled.
      EXPECT_TRUE(e.ruled);
    }
  }
}

// ---------------------------------------------------------------- matrices

// The extra regressor matrices of `model`, released on leaving.
struct Matrices {
  // Owns the matrices returned by matrix_of_factors; the destructor frees them even when an
  // assertion returns early.
  std::vector<Matrix*> list;
  ~Matrices() { kill_pMatrix(list); }
};

// Rows of the columns given, one row per entry.
Matrix columns_of(const std::vector<std::vector<double>>& columns) {
  // The row count comes from the first column, so columns must be non-empty and each at least that
  // long.
  Matrix rows(columns.front().size());
  for (const auto& column : columns)
    for (std::size_t r = 0; r < rows.size(); ++r) rows[r].push_back(column[r]);
  return rows;
}

// The full-sib pedigree with two factor columns of varied values.
const std::vector<std::string> WITH_FACTORS = {"1.2,1,10", "1.1,2,20", "0.9,1,30", "NA,2,40",
                                               "0.8,1,50", "0.7,2,60", "0.5,1,70"};
// Factor values of the analysed rows 1, 2, 3, 5, 6 and 7; row 4 has no fitness.
const std::vector<double> FACTOR_1 = {1, 2, 1, 1, 2, 1};
const std::vector<double> FACTOR_2 = {10, 20, 30, 50, 60, 70};

// Both IP and NO_PURGING give one matrix per d value whose columns are the dam's g at that d, then
// the two factors.
TEST(MatrixOfFactors, PurgingModelOneMatrixPerD) {
  const std::string path = full_sibs("mof_ip.csv", WITH_FACTORS);
  Settings settings = checked_settings({"--maternal=1", "--factor.cols=5,6", "--factor.names=a,b"});
  Pedigree p(path);
  p.update(settings);
  for (Model model : {IP, NO_PURGING}) {
    // Brace initialisation hands the returned pointers to Matrices, which frees them.
    Matrices m{p.matrix_of_factors(settings, model)};
    ASSERT_EQ(m.list.size(), 51u);
    for (std::size_t k = 0; k < m.list.size(); ++k)
      EXPECT_EQ(*m.list[k], columns_of({*p.get_gd()[k], FACTOR_1, FACTOR_2})) << k;
  }

  Settings plain_settings = checked_settings({});
  // Without factors or --maternal there are no extra regressors, so the list is empty for both
  // models.
  Pedigree plain(full_sibs("mof_plain.csv", PLAIN_FITNESS));
  plain.update(plain_settings);
  for (Model model : {IP, NO_PURGING})
    EXPECT_TRUE(Matrices{plain.matrix_of_factors(plain_settings, model)}.list.empty());

  Settings factors_only = checked_settings({"--factor.cols=6", "--factor.names=b"});
  Pedigree q(path);
  q.update(factors_only);
  // Factors alone give a single matrix, since nothing depends on d.
  Matrices one{q.matrix_of_factors(factors_only, IP)};
  ASSERT_EQ(one.list.size(), 1u);
  EXPECT_EQ(*one.list[0], columns_of({FACTOR_2}));
}

TEST(MatrixOfFactors, FaBasedColumnsComeFirst) {
  const std::string path = full_sibs("mof_fa.csv", WITH_FACTORS);
  // Only 7 has Fa 0.25; Ff is its F times Fa, 0.375 * 0.25 = 0.09375; Fd is F of its dam 5, 0.25.
  const std::vector<double> Fa = {0, 0, 0, 0, 0, 0.25};
  const std::vector<double> Ff = {0, 0, 0, 0, 0, 0.09375};
  const std::vector<double> Fd = {0, 0, 0, 0, 0, 0.25};
  struct Case {
    std::vector<std::string> options;
    Model model;
    std::vector<std::vector<double>> columns;  // none: the empty list
  };
  const std::vector<std::string> mx = {"--faffa", "--maternal=1", "--factor.cols=6",
                                       "--factor.names=b"};
  // Under MX the columns are Ff, Fa, Fd, then factors; NO_PURGING keeps only the dam column and
  // factors.
  const std::vector<Case> cases = {
      {mx, MX, {Ff, Fa, Fd, FACTOR_2}},
      {mx, NO_PURGING, {Fd, FACTOR_2}},
      {{"--ffa"}, BA, {Ff}},
      {{"--ffa"}, NO_PURGING, {}},
      // The settings' model decides the terms, whatever Fa-based model is asked.
      {{"--ffa"}, MX, {Ff}},
      {{"--fa"}, BA, {Fa}},
  };
  for (const Case& c : cases) {
    Settings settings = checked_settings(c.options);
    Pedigree p(path);
    p.update(settings);
    Matrices m{p.matrix_of_factors(settings, c.model)};
    const std::string what = ::testing::PrintToString(c.options) + " model " + std::to_string(c.model);
    // A case with no columns expects an empty list instead of a single matrix.
    if (c.columns.empty()) {
      EXPECT_TRUE(m.list.empty()) << what;
      continue;
    }
    // Fa-based models give one matrix, since d is fixed at 0.
    ASSERT_EQ(m.list.size(), 1u) << what;
    EXPECT_EQ(*m.list[0], columns_of(c.columns)) << what;
  }
}

TEST(MatrixOfFactors, FaBasedModelForcedOnIP) {
  Settings settings = checked_settings({});
  Pedigree p(full_sibs("mof_forced.csv", PLAIN_FITNESS));
  p.update(settings);
  // Default settings keep the purging model, so asking matrix_of_factors for BA ends in a fatal
  // error.
  EXPECT_EQ(fatal_text_of([&] { Matrices m{p.matrix_of_factors(settings, BA)}; }),
            fatal("Cannot force Fa-based analysis for a non Fa-based model [matrix_of_factors]"));
}

// ---------------------------------------------------------------- d lookup

TEST(DPosition, AccumulatedGridValuesFindTheirOwnPosition) {
  std::vector<double> grid;
  // Builds the grid the way preparation does, by adding 0.01 repeatedly, so entry 10 is
  // 0.09999999999999999.
  for (double d = 0; grid.size() < 51; d += 0.01) grid.push_back(d);
  ASSERT_EQ(grid[10], 0.09999999999999999);
  // A plain floor of 0.09999999999999999 / 0.01 would give 9, yet each accumulated value must map
  // back to its own index.
  for (std::size_t k = 0; k < grid.size(); ++k)
    EXPECT_EQ(d_position(grid[k], 0.01, grid.size()), k) << grid[k];
}

TEST(DPosition, PlainValuesAndBounds) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case { double d, accuracy; std::size_t count, position; };
  // 0.23456 falls in cell 23; values past the grid, including infinity, clamp to the last index,
  // count - 1; negative values, minus infinity and NaN give 0; a one-value grid always gives 0.
  const std::vector<Case> cases = {
      {0.23456, 0.01, 51, 23},
      {0.0, 0.01, 51, 0},
      // 0.5 / 0.1666666666667 is just below 3, and the grid has 3 values.
      {0.5, 0.1666666666667, 3, 2},
      {0.5, 0.3, 2, 1},
      {0.7, 0.01, 51, 50},
      {inf, 0.01, 51, 50},
      {-0.02, 0.01, 51, 0},
      {-inf, 0.01, 51, 0},
      {NaN, 0.01, 51, 0},
      {0.3, 0.01, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(d_position(c.d, c.accuracy, c.count), c.position)
        << c.d << " at " << c.accuracy << " of " << c.count;
}

// ---------------------------------------------------------------- grid guard

TEST(GridGuard, RefusesOnlyTheGridsTheRunBuilds) {
  // The guard refuses any grid of more than ten million values.
  const std::string more = " would hold more than 10000000 values: ";
  // Builds the refusal for one grid from its description, the setting that sizes it and the advice
  // given.
  auto grid = [&](const std::string& what, const std::string& setting, const std::string& advice) {
    return fatal("The grid of " + what + " (" + setting + ")" + more + advice);
  };
  const std::string accuracy = "--accuracy / ACCURACY";
  const std::string finer = "use a larger accuracy";
  const std::string d_grid = grid("d from 0 to 0.5", accuracy, finer);
  const std::string w0 = "w0 from 0 to the maximum w0";
  const std::string delta = "delta from 0 to the maximum delta";
  const std::string factors = "the range of the additional factors";
  const std::string smaller = "use a larger accuracy or a smaller maximum";
  const std::string w0_max =
      grid(w0, "--max-w0 / MAX_W0",
           smaller + ", or divide the fitness by a constant so that a smaller maximum holds its "
                     "w0 (d and the coefficients do not depend on its scale)");
  // Refusal for a searched w0 whose maximum is below the step, leaving the w0 grid with only the
  // value 0.
  auto single_w0 = [](const std::string& max_w0, const std::string& step) {
    return fatal("Cannot search w0 (--w0=b): the maximum w0 (--max-w0 / MAX_W0 = " + max_w0 +
                 ") is below the accuracy (--accuracy / ACCURACY = " + step +
                 "), so the grid of w0 holds the single value 0; give an accuracy below the "
                 "maximum w0, or put the fitness on a larger scale (multiply it and the maximum "
                 "w0 by a constant: d and the coefficients do not depend on its scale)");
  };
  const std::string delta_max = grid(delta, "--max-delta / MAX_BG", smaller);
  const std::string factor_range =
      grid(factors, "--factor.range / RANGE_FACTORS", "use a larger accuracy or a narrower range");
  const std::vector<std::string> factor = {"--factor.cols=5", "--factor.names=a"};
  // Takes options by value, so each call returns a new list with more_options appended.
  auto with = [](std::vector<std::string> options, const std::vector<std::string>& more_options) {
    options.insert(options.end(), more_options.begin(), more_options.end());
    return options;
  };
  struct Case { std::vector<std::string> options; std::string message; };
  // The d grid from 0 to 0.5 at 1e-7 holds 5000001 values and passes, while 4e-8 gives 12500001;
  // 100000 / 0.01 gives 10000001 w0 values, over the limit, but 99999 gives 9999901; a factor
  // range of -4e4 to 4e4 at 0.01 gives 8000001 values, while -1e5 to 1e5 gives 20000001.
  const std::vector<Case> cases = {
      // LR builds the d grid alone: 5000001 values pass.
      {{"--lr", "--accuracy=1e-7"}, ""},
      {{"--lr", "--accuracy=4e-8"}, d_grid},
      // 0.5 / 1e-320 overflows: no finite count.
      {{"--lr", "--accuracy=1e-320"}, d_grid},
      {{"--accuracy=1e-320"}, d_grid},
      // Models other than IP, and the delta setting "s", fit d = 0 alone.
      {{"--lr", "--fa", "--accuracy=4e-8"}, ""},
      {{"--lr", "--faffa", "--accuracy=1e-320"}, ""},
      {{"--lr", "--delta=s", "--accuracy=4e-8"}, ""},
      {{"--fa", "--accuracy=4e-8", "--max-delta=0.1"}, grid(factors, accuracy, finer)},
      {{"--delta=s", "--accuracy=4e-8", "--max-delta=0.1"}, ""},
      // NNLR builds the w0 grid only when it searches w0.
      {{"--accuracy=1e-7"}, grid(delta, accuracy, finer)},
      {{"--accuracy=1e-7", "--delta=0.5"}, ""},
      {{"--accuracy=1e-7", "--delta=0.5", "--w0=b"}, grid(w0, accuracy, finer)},
      {{"--max-w0=100000"}, ""},
      {{"--max-w0=99999", "--w0=b"}, ""},
      {{"--max-w0=100000", "--w0=b"}, w0_max},
      // A searched w0 needs a grid of two values at least.
      {{"--max-w0=0.003", "--w0=b"}, single_w0("0.003", "0.01")},
      {{"--max-w0=0.3", "--accuracy=0.31", "--w0=b"}, single_w0("0.3", "0.31")},
      {{"--max-w0=0.01", "--w0=b"}, ""},
      {{"--max-w0=0.003"}, ""},
      {{"--max-w0=0.003", "--w0=0.002"}, ""},
      // The delta grid only when delta is searched: "n", "s" or the number 0.
      {{"--max-delta=1e6"}, delta_max},
      {{"--max-delta=1e6", "--delta=s"}, delta_max},
      {{"--max-delta=1e6", "--delta=0"}, delta_max},
      {{"--max-delta=1e6", "--delta=1.5"}, ""},
      {{"--accuracy=1e-6", "--delta=1.5"}, ""},
      // The factor grid only with coefficients to search.
      {{"--accuracy=2e-6"}, ""},
      {with(factor, {"--accuracy=2e-6"}), grid(factors, accuracy, finer)},
      {{"--accuracy=2e-6", "--maternal"}, grid(factors, accuracy, finer)},
      {{"--accuracy=2e-6", "--fa"}, grid(factors, accuracy, finer)},
      {with(factor, {"--factor.range=-1e5,1e5"}), factor_range},
      {with(factor, {"--factor.range=-1e308,1e308"}), factor_range},
      {with(factor, {"--factor.range=-4e4,4e4"}), ""},
      // The d method builds no grid.
      {{"--d=0.1", "--accuracy=1e-320"}, ""},
      // The other rules come first.
      {{"--lr", "--accuracy=1e-320", "--seed=0"}, fatal(ERROR_SEED)},
  };
  for (const Case& c : cases) {
    // Unchecked settings, so that check itself runs inside fatal_text_of and its message can be
    // captured.
    Settings settings = unchecked_settings(c.options);
    EXPECT_EQ(fatal_text_of([&] { settings.check(); }), c.message)
        << ::testing::PrintToString(c.options);
  }
}

}  // namespace
}  // namespace quorv
