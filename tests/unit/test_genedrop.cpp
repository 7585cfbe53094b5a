#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "driver/quorv.h"
#include "pedigree/genedrop.h"
#include "pedigree/inbreeding.h"
#include "test_support.h"

namespace quorv {
namespace {

using Doubles = std::vector<double>;

using testing_support::FULL_SIBS;
using testing_support::SELFING;

// Runs the gene drop from a fresh seed, its progress output swallowed.
Doubles drop(const PedigreeTable& table, std::uint64_t n, std::uint32_t seed) {
  random_generator.seed(seed);
  testing::internal::CaptureStdout();
  Doubles fa = genedrop(table, n);
  testing::internal::GetCapturedStdout();
  return fa;
}

// The draw rule written out: two outputs a then b, (b * 2^32 + a) * 2^-64.
bool dam_side(std::mt19937& gen) {
  const double a = gen(), b = gen();
  return (b * 4294967296.0 + a) * 0x1p-64 < 0.5;
}

TEST(GeneDrop, PrintsRuleProgressAndLineBreak) {
  testing::internal::CaptureStdout();
  genedrop(SELFING, 3);
  const std::string progress = "\rRunning gene drop simulation... ";
  EXPECT_EQ(std::string(96, '=') + "\n" + progress + "1 / 3" + progress + "2 / 3" + progress +
                "3 / 3\n",
            testing::internal::GetCapturedStdout());
}

// From seed 5489 the second outputs of the pairs are 581869302, 3586334585,
// 4161255391, 949333985, ...: individual 2 receives labels 0 and 1 in the
// first two replicates (3 then takes two draws and stays heterozygous, scoring
// 0) and the same label twice in the third and fourth (3 takes no draw and
// scores 1). Outputs used: 8 + 8 + 4 + 4.
TEST(GeneDrop, SelfingScoresAndDrawsByHand) {
  EXPECT_EQ((Doubles{0, 0, 0.5}), drop(SELFING, 4, 5489));
  std::mt19937 mirror(5489);
  mirror.discard(24);
  EXPECT_EQ(mirror(), random_generator());
}

TEST(GeneDrop, SelfingFollowsTheDrawRule) {
  for (std::uint32_t seed : {1u, 7u, 2024u}) {
    SCOPED_TRACE(seed);
    const std::uint64_t n = 200;
    std::mt19937 mirror(seed);
    std::uint64_t homozygous = 0;
    for (std::uint64_t r = 0; r < n; ++r) {
      const bool first = dam_side(mirror), second = dam_side(mirror);
      if (first == second) {
        ++homozygous;
        continue;
      }
      dam_side(mirror);  // 3 draws from a heterozygous 2 and scores 0 either way
      dam_side(mirror);
    }
    const Doubles fa = drop(SELFING, n, seed);
    EXPECT_EQ((Doubles{0, 0, static_cast<double>(homozygous) / n}), fa);
    EXPECT_EQ(mirror(), random_generator());
  }
}

TEST(GeneDrop, OneReplicateScoresHalves) {
  const Doubles fa = drop(FULL_SIBS, 1, 99);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(0.0, fa[i]) << "founder or founders' offspring";
  for (double f : fa) EXPECT_TRUE(f == 0.0 || f == 0.5 || f == 1.0) << f;
}

// On these pedigrees Ballou's recursion is the exact expectation.
TEST(GeneDrop, ConvergesToBallou) {
  const std::vector<std::pair<const char*, PedigreeTable>> tables = {
      {"selfing", SELFING},
      {"one recorded parent", {{1, 0, 0}, {2, 1, 1}, {3, 2, 0}, {4, 0, 2}}},
      {"full sibs", FULL_SIBS},
  };
  const double tolerance = 0.02;  // about six standard errors at 20000 replicates
  for (const auto& [name, table] : tables) {
    SCOPED_TRACE(name);
    const Doubles F = p_coancestry(table, keep_parents(table, define_t(table)), {0.0}, 0.0);
    const Doubles ballou = a_inbreeding(table, F);
    const Doubles fa = drop(table, 20000, 5489);
    ASSERT_EQ(ballou.size(), fa.size());
    for (std::size_t i = 0; i < fa.size(); ++i) EXPECT_NEAR(ballou[i], fa[i], tolerance) << i + 1;
  }
}

TEST(GeneDrop, EmptyAndBadTables) {
  EXPECT_TRUE(drop({}, 2, 1).empty());
  try {
    genedrop({{1, 0, 0}, {2, 3, 0}, {3, 0, 0}}, 1);
    ADD_FAILURE() << "a parent in a later row was read";
  } catch (const FatalError& e) {
    EXPECT_EQ("ERROR: " + ERROR_ROWP + ".\n", e.text);
  }
}

}  // namespace
}  // namespace quorv
