// The default NNLR analysis recovers the d and delta that simulated the data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../bench/pedigree_gen.h"
#include "driver/quorv.h"
#include "driver/settings.h"
#include "driver/utils.h"
#include "methods/methods.h"
#include "reports/save.h"
#include "test_support.h"

namespace quorv {
namespace {

using testing_support::checked_settings;
using testing_support::fresh_folder;

constexpr double TRUE_D = 0.25;
constexpr double TRUE_DELTA = 2.0;
constexpr double D_TOLERANCE = 0.05;
constexpr double DELTA_TOLERANCE = 0.15;  // relative

// A small closed population with high inbreeding and a strong signal: 10
// discrete generations of 200 (2 000 individuals), half of them selfed, 5 %
// unrecorded parents, w0 = 1 and 5 % noise on the log scale. Mean F is about
// 0.27 and g(0.25) about 0.21, so fitness spans exp(-2) to 1 and the purged
// coefficients of neighbouring d values differ enough to tell them apart.
bench::PedigreeOptions design(std::uint32_t seed) {
  bench::PedigreeOptions opt;
  opt.generations = 10;
  opt.per_generation = 200;
  opt.selfing = 0.5;
  opt.unknown = 0.05;
  opt.seed = seed;
  opt.d = TRUE_D;
  opt.delta = TRUE_DELTA;
  opt.noise = 0.05;
  opt.extra = 0;
  return opt;
}

double number(const std::string& cell) { return std::strtod(cell.c_str(), nullptr); }

TEST(NnlrRecovery, DefaultAnalysisFindsTheSimulatedDAndDelta) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("pedigree seed " + std::to_string(seed));
    const std::string dir = fresh_folder("recovery" + std::to_string(seed));
    const std::string path = dir + "sim.csv";
    const bench::PedigreeOptions opt = design(seed);
    const bench::Generated ped = bench::generate(opt);
    ASSERT_TRUE(bench::write_pedigree(path, opt, ped.table, ped.individuals));

    Settings settings = checked_settings({"--output=" + dir}, path);
    FILE_NAME = "sim";
    output_header(settings);
    random_generator.seed(seed);
    nnlr_method(path, settings);

    // Header, model row, no-purging row; delta is minus the b(g) cell.
    const TextTable table = input_Smatrix(dir + "sim_ip_nnlr.csv", false);
    ASSERT_EQ(table.size(), 2u);
    const double d = number(table[0][2]);
    const double delta = -number(table[0][8]);
    EXPECT_NEAR(d, TRUE_D, D_TOLERANCE);
    EXPECT_NEAR(delta, TRUE_DELTA, DELTA_TOLERANCE * TRUE_DELTA);
    EXPECT_LT(number(table[0][3]), number(table[1][3])) << "purging fits better";
  }
}

}  // namespace
}  // namespace quorv
