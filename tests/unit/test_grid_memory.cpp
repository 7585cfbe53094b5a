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

TEST(GridMemory, APedigreeTooLargeForAnyGridIsToldSo) {
  const Settings settings = unchecked_settings({"--lr"});
  const std::string refusal = grid_memory_refusal(settings, 1000000000, 51, 1e9);
  EXPECT_NE(refusal.find("for 1000000000 individuals"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("; no accuracy fits a pedigree this large"), std::string::npos) << refusal;
}

}  // namespace
}  // namespace quorv
