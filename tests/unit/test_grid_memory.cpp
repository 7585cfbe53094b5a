#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/settings.h"
#include "pedigree/grid_memory.h"
#include "test_support.h"

namespace quorv {
namespace {

using testing_support::unchecked_settings;

// The accuracy that a refusal advises ("an accuracy of X or more would fit").
double advised_accuracy(const std::string& refusal) {
  const std::string lead = "an accuracy of ";
  const std::size_t at = refusal.find(lead);
  if (at == std::string::npos) return NAN;
  return std::strtod(refusal.c_str() + at + lead.size(), nullptr);
}

TEST(GridMemory, RefusesBeyondThreeQuartersOfMemoryAndAdvisesAnAccuracyThatFits) {
  constexpr std::uint64_t individuals = 1200;
  constexpr std::uint64_t values = 250001;  // accuracy 2e-6
  for (const std::vector<std::string>& method :
       {std::vector<std::string>{"--lr"}, {"--lr", "--delta=2"}, {"--nnlr"},
        {"--lr", "--maternal", "--factor.cols=5,6", "--factor.names=a,b"},
        {"--nnlr", "--maternal"}}) {
    std::vector<std::string> options = method;
    options.push_back("--accuracy=2e-6");
    // Unchecked: the factor range of NNLR would refuse this accuracy first.
    const Settings settings = unchecked_settings(options);
    SCOPED_TRACE(::testing::PrintToString(method));
    const double estimate = d_value_bytes(settings, individuals) * individuals * values;
    EXPECT_EQ(grid_memory_refusal(settings, individuals, values, estimate * 4 / 3 * 1.001), "");
    const double memory = estimate * 4 / 3 * 0.999;
    const std::string refusal = grid_memory_refusal(settings, individuals, values, memory);
    EXPECT_EQ(refusal.rfind("Not enough memory for this analysis: the d grid of 250001 values "
                            "(accuracy 2e-06) would take about ", 0),
              0u)
        << refusal;
    // The advised grid fits, and holds at least nine tenths of the values that would.
    const double accuracy = advised_accuracy(refusal);
    const auto advised_values = static_cast<std::uint64_t>(std::floor(0.5 / accuracy)) + 1;
    EXPECT_EQ(grid_memory_refusal(settings, individuals, advised_values, memory), "");
    EXPECT_GT(static_cast<double>(advised_values), 0.9 * values);
  }
}

// Peaks in 10^6 bytes, measured with /usr/bin/time (maximum resident size,
// Release build, 64-bit Linux) at two accuracies each, on the example (1 200
// individuals) and generated pedigrees of 20 000 and 100 000 individuals (the
// last with parents from the last two generations).
struct MeasuredGrowth {
  std::vector<std::string> options;
  std::uint64_t individuals;
  struct Peak {
    std::uint64_t values;
    double megabytes;
  } coarse, fine;
};

TEST(GridMemory, EstimateCoversTheMeasuredGrowthOfThePeakWithoutOverstatingIt) {
  const std::string cols = "--factor.cols=5,6";
  const std::string names = "--factor.names=sex,env";
  const std::vector<MeasuredGrowth> measured = {
      {{"--nnlr"}, 1200, {5001, 95.9}, {250001, 4266.9}},
      {{"--lr"}, 1200, {5001, 473.8}, {25001, 2341.4}},
      {{"--lr", "--delta=2"}, 1200, {50001, 829.0}, {250001, 4121.7}},
      {{"--lr", "--maternal"}, 1200, {5001, 879.1}, {10001, 1751.6}},
      {{"--nnlr", "--maternal"}, 1200, {5001, 939.9}, {10001, 1868.4}},
      {{"--lr", cols, names}, 1200, {5001, 474.3}, {10001, 941.6}},
      {{"--nnlr", cols, names}, 1200, {5001, 102.0}, {50001, 918.5}},
      {{"--lr", "--maternal", cols, names}, 1200, {5001, 975.6}, {10001, 1944.2}},
      {{"--nnlr", "--maternal", cols, names}, 1200, {5001, 1131.9}, {10001, 2252.5}},
      {{"--nnlr", "--delta=2"}, 1200, {50001, 840.8}, {250001, 4160.8}},
      {{"--lr"}, 20000, {501, 791.7}, {2501, 3876.1}},
      {{"--nnlr"}, 20000, {501, 229.4}, {10001, 2725.2}},
      {{"--nnlr", cols, names}, 20000, {501, 242.1}, {2501, 768.6}},
      {{"--lr", "--maternal"}, 20000, {51, 163.3}, {501, 1435.2}},
      {{"--nnlr", "--maternal"}, 20000, {51, 256.9}, {501, 1601.4}},
      {{"--lr", cols, names}, 20000, {51, 101.6}, {501, 795.5}},
      {{"--lr"}, 100000, {101, 799.0}, {501, 3778.5}},
      {{"--nnlr"}, 100000, {51, 498.5}, {501, 970.5}},
      {{"--nnlr"}, 100000, {11, 878.7}, {101, 972.9}},
  };
  for (const MeasuredGrowth& m : measured) {
    SCOPED_TRACE(::testing::PrintToString(m.options) + " " + std::to_string(m.individuals));
    const double growth = (m.fine.megabytes - m.coarse.megabytes) * 1e6 /
                          static_cast<double>(m.fine.values - m.coarse.values);
    const double estimate =
        d_value_bytes(unchecked_settings(m.options), m.individuals) * m.individuals;
    // Above the growth by a margin, and not so far above that grids which fit are refused.
    EXPECT_GT(estimate, 1.05 * growth);
    EXPECT_LT(estimate, 1.25 * growth);
  }
}

TEST(GridMemory, APedigreeTooLargeForAnyGridIsToldSo) {
  const Settings settings = unchecked_settings({"--lr"});
  const std::string refusal = grid_memory_refusal(settings, 1000000000, 51, 1e9);
  EXPECT_NE(refusal.find("for 1000000000 individuals"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("; no accuracy fits a pedigree this large"), std::string::npos) << refusal;
}

}  // namespace
}  // namespace quorv
