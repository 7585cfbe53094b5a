#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "pedigree/pedigree.h"

namespace quorv {
namespace {

TEST(DPosition, AccumulatedGridValuesFindTheirOwnPosition) {
  std::vector<double> grid;
  for (double d = 0; grid.size() < 51; d += 0.01) grid.push_back(d);
  ASSERT_EQ(grid[10], 0.09999999999999999);
  for (std::size_t k = 0; k < grid.size(); ++k)
    EXPECT_EQ(d_position(grid[k], 0.01, grid.size()), k) << grid[k];
}

TEST(DPosition, PlainValuesAndBounds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case { double d, accuracy; std::size_t count, position; };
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
      {nan, 0.01, 51, 0},
      {0.3, 0.01, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(d_position(c.d, c.accuracy, c.count), c.position)
        << c.d << " at " << c.accuracy << " of " << c.count;
}

}  // namespace
}  // namespace quorv
