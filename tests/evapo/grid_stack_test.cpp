// The grid stack: first in, first out within its capacity, the mean over
// the grids held, and a capacity of 0 raised to one grid.
#include "evapo/grid_stack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace torva {
namespace {

Matrix2 Filled(GridStack& stack, double value) {
  Matrix2 g = stack.TakeSpare();
  for (int r = stack.first_row(); r <= stack.last_row(); ++r)
    for (int c = 1; c <= 3; ++c) g[r][c] = value + 10.0 * r + c;
  return g;
}

TEST(GridStack, KeepsTheNewestGridsUpToItsCapacity) {
  GridStack stack(24, 2, 4, 5, 3);
  EXPECT_EQ(stack.count(), 0);
  EXPECT_TRUE(std::isnan(stack.Mean(2, 1)));
  stack.Push(Filled(stack, 7.0));
  EXPECT_EQ(stack.count(), 1);
  EXPECT_EQ(stack.Mean(3, 2), 7.0 + 32.0);
  for (int k = 2; k <= 25; ++k) stack.Push(Filled(stack, k * 1.0 + (k == 25 ? 100.0 : 0.0)));
  EXPECT_EQ(stack.count(), 24);
  // The first grid (7) has gone: 2..24 and 125.
  double sum = 125.0;
  for (int k = 2; k <= 24; ++k) sum += k;
  EXPECT_NEAR(stack.Mean(4, 3), sum / 24.0 + 43.0, 1e-12);
}

TEST(GridStack, AFullStackHandsOutItsOldestGridForTheNextPush) {
  GridStack stack(2, 1, 2, 2, 3);
  stack.Push(Filled(stack, 1.0));
  stack.Push(Filled(stack, 2.0));
  stack.Push(Filled(stack, 3.0));
  EXPECT_EQ(stack.count(), 2);
  EXPECT_EQ(stack.Mean(1, 1), 2.5 + 11.0);
  Matrix2 next = stack.TakeSpare();
  // The oldest grid (2), still with its values, has left the stack: the
  // stack never holds more than its capacity, a spare included.
  EXPECT_EQ(next[1][1], 2.0 + 11.0);
  EXPECT_EQ(stack.count(), 1);
  EXPECT_EQ(stack.Mean(2, 3), 3.0 + 23.0);
  stack.Push(std::move(next));
  EXPECT_TRUE(stack.TakeSpare()[1][1] == 3.0 + 11.0);
  // Below its capacity the stack hands out a fresh zero-filled grid.
  EXPECT_EQ(stack.count(), 1);
  EXPECT_TRUE(stack.TakeSpare()[1][1] == 0.0);
}

TEST(GridStack, CapacityZeroHoldsTheCurrentGrid) {
  for (int capacity : {0, 1}) {
    GridStack stack(capacity, 1, 1, 1, 3);
    EXPECT_EQ(stack.capacity(), 1);
    for (double v : {5.0, -3.0}) {
      stack.Push(Filled(stack, v));
      EXPECT_EQ(stack.count(), 1);
      EXPECT_EQ(stack.Mean(1, 2), v + 12.0);
    }
  }
}

}  // namespace
}  // namespace torva
