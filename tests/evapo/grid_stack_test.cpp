// The grid stack: first in, first out within its capacity, the mean over
// the grids held, a capacity of 0 raised to one grid, and the grids held put
// in order as the levels of a stack file.
#include "evapo/grid_stack.h"

#include <gtest/gtest.h>

#include <cmath>

namespace torva {
namespace {

void PushFilled(GridStack& stack, double value) {
  stack.Push();
  for (int r = stack.first_row(); r <= stack.last_row(); ++r)
    for (int c = 1; c <= 3; ++c) stack.Newest(r, c) = value + 10.0 * r + c;
}

TEST(GridStack, KeepsTheNewestGridsUpToItsCapacity) {
  GridStack stack(24, 2, 4, 5, 3);
  EXPECT_EQ(stack.count(), 0);
  EXPECT_TRUE(std::isnan(stack.Mean(2, 1)));
  PushFilled(stack, 7.0);
  EXPECT_EQ(stack.count(), 1);
  EXPECT_EQ(stack.Mean(3, 2), 7.0 + 32.0);
  for (int k = 2; k <= 25; ++k) PushFilled(stack, k * 1.0 + (k == 25 ? 100.0 : 0.0));
  EXPECT_EQ(stack.count(), 24);
  // The first grid (7) has gone: 2..24 and 125.
  double sum = 125.0;
  for (int k = 2; k <= 24; ++k) sum += k;
  EXPECT_NEAR(stack.Mean(4, 3), sum / 24.0 + 43.0, 1e-12);
  EXPECT_EQ(stack.Held(0, 4, 3), 2.0 + 43.0);
  EXPECT_EQ(stack.Held(23, 4, 3), 125.0 + 43.0);
}

TEST(GridStack, AFullStackReusesTheOldestGridsPlaceForTheNextPush) {
  GridStack stack(2, 1, 2, 2, 3);
  PushFilled(stack, 1.0);
  PushFilled(stack, 2.0);
  PushFilled(stack, 3.0);
  EXPECT_EQ(stack.count(), 2);
  EXPECT_EQ(stack.Mean(1, 1), 2.5 + 11.0);
  // The newest place holds the values of the grid that left (2) until set.
  stack.Push();
  EXPECT_EQ(stack.count(), 2);
  EXPECT_EQ(stack.Newest(1, 1), 2.0 + 11.0);
  EXPECT_EQ(stack.Mean(2, 3), 2.5 + 23.0);
  stack.Newest(2, 3) = 5.0 + 23.0;
  EXPECT_EQ(stack.Mean(2, 3), 4.0 + 23.0);
}

TEST(GridStack, CapacityZeroHoldsTheCurrentGrid) {
  for (int capacity : {0, 1}) {
    GridStack stack(capacity, 1, 1, 1, 3);
    EXPECT_EQ(stack.capacity(), 1);
    for (double v : {5.0, -3.0}) {
      PushFilled(stack, v);
      EXPECT_EQ(stack.count(), 1);
      EXPECT_EQ(stack.Mean(1, 2), v + 12.0);
    }
  }
}

// Put in order, the grids held lie oldest first at levels 1..count of every
// cell, after a wrap as before it, and the stack goes on from there: the mean
// sums the same values in the same order.
TEST(GridStack, InOrderLaysTheGridsOldestFirstAndKeepsTheStack) {
  GridStack stack(3, 1, 2, 2, 3);
  for (int k = 1; k <= 5; ++k) PushFilled(stack, 100.0 * k);
  const double mean = stack.Mean(2, 2);
  Matrix3& levels = stack.InOrder();
  ASSERT_EQ(levels.levels(), 3);
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c)
      for (int l = 1; l <= 3; ++l) EXPECT_EQ(levels[r][c][l], 100.0 * (l + 2) + 10.0 * r + c);
  EXPECT_EQ(stack.Mean(2, 2), mean);
  levels[2][2][0] = 3.0;  // level 0 is the caller's
  PushFilled(stack, 600.0);
  EXPECT_EQ(stack.Held(0, 2, 2), 400.0 + 22.0);
  EXPECT_EQ(stack.Held(2, 2, 2), 600.0 + 22.0);
  EXPECT_EQ(stack.Mean(2, 2), (400.0 + 500.0 + 600.0) / 3.0 + 22.0);
  // Below its capacity the stack keeps its grids in place.
  GridStack part(4, 1, 1, 1, 3);
  PushFilled(part, 1.0);
  PushFilled(part, 2.0);
  EXPECT_EQ(part.InOrder()[1][3][2], 2.0 + 13.0);
}

}  // namespace
}  // namespace torva
