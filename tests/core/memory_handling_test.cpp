#include "core/memory_handling.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include "app/base/model_fixture.h"
#include "core/diag_stream.h"
#include "core/fatal.h"

namespace torva {
namespace {

using test::FatalCode;

class Named : public memory_handling {
 public:
  Named(DiagStream& diag, const char* name) : memory_handling(diag) { name_ = name; }
};

struct CarveCase {
  int first_row;
  int last_row;
  int last_col;
  std::vector<int> blocks;
};

// Worked by hand: a row takes (last_col + 1) * 8 bytes; every block takes
// floor((2^(p-1) - 24) / row) rows, p being the smallest power with
// 2^p >= rest + 24, until the rest is within a tenth of the whole.
TEST(MemoryHandling, CarvesRowsIntoBlocks) {
  const CarveCase cases[] = {
      {1, 1000, 1000, {523, 261, 130, 86}},
      {1, 10, 10, {5, 2, 2, 1}},
      {0, 9, 10, {5, 2, 2, 1}},  // row 0 is allocated like the others
      {1, 1, 10, {1}},
      {3, 3, 0, {1}},
  };
  std::ostringstream out;
  DiagStream diag(out);
  Named owner(diag, "carver");
  for (const CarveCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first_row << ".." << c.last_row << " x " << c.last_col);
    EXPECT_EQ(MatrixBlockPlan(c.first_row, c.last_row, c.last_col), c.blocks);
    Matrix2 m = owner.matrix(c.first_row, c.last_row, 1, c.last_col, 0);
    EXPECT_EQ(m.block_rows(), c.blocks);
    EXPECT_EQ(m.block_count(), c.blocks.size());
    // Inside a block row r + 1 starts right after row r.
    int r = c.first_row;
    for (int n : c.blocks) {
      for (int k = 1; k < n; ++k) EXPECT_EQ(m[r + k], m[r + k - 1] + c.last_col + 1);
      r += n;
    }
    EXPECT_EQ(r, c.last_row + 1);
    for (int row = c.first_row; row <= c.last_row; ++row)
      for (int col = 0; col <= c.last_col; ++col) ASSERT_EQ(m[row][col], 0.0);
  }
}

TEST(MemoryHandling, RowArraySpansCapacityWithNullRowsOutsideTheStrip) {
  std::ostringstream out;
  DiagStream diag(out);
  Named owner(diag, "strip");
  Matrix2 strip = owner.matrix(3, 5, 1, 4, 8);
  EXPECT_EQ(strip.capacity(), 8);
  for (int r = 0; r <= 8; ++r) EXPECT_EQ(strip.HasRow(r), r >= 3 && r <= 5) << r;

  Matrix2 whole = owner.matrix(1, 4, 1, 2, 0);
  EXPECT_EQ(whole.capacity(), 4);
  EXPECT_FALSE(whole.HasRow(0));

  Matrix3 stack = owner.matrix_3d(2, 3, 1, 2, 4, 6);
  EXPECT_EQ(stack.capacity(), 6);
  for (int r = 0; r <= 6; ++r) EXPECT_EQ(stack.HasRow(r), r == 2 || r == 3) << r;
}

TEST(MemoryHandling, StackKeepsTheLevelsOfACellTogether) {
  std::ostringstream out;
  DiagStream diag(out);
  Named owner(diag, "stack");
  const int levels = 3;
  Matrix3 m = owner.matrix_3d(1, 2, 1, 4, levels, 0);
  for (int r = 1; r <= 2; ++r) {
    for (int c = 0; c <= 4; ++c) {
      EXPECT_EQ(m[r][c], m[r][0] + c * (levels + 1));
      for (int l = 0; l <= levels; ++l) EXPECT_EQ(m[r][c][l], 0.0);
    }
  }
  m[1][2][3] = 7.0;
  EXPECT_EQ(m[1][3][-1], 7.0);  // the last level of a cell precedes the next cell
  owner.free_matrix_3d(m);
  EXPECT_TRUE(m.empty());
}

TEST(MemoryHandling, StackRowStandsInForAnotherBlockAndComesBack) {
  std::ostringstream out;
  DiagStream diag(out);
  Named owner(diag, "stack");
  Matrix3 m = owner.matrix_3d(2, 3, 1, 3, 2, 3);
  m[2][3][2] = 5.0;
  // A ghost block of two cells stands in for row 1, which the strip lacks.
  std::vector<double> ghost(2 * m.stride(), 0.0);
  EXPECT_EQ(m.ReplaceRow(1, ghost.data()), nullptr);
  m[1][1][2] = 9.0;
  EXPECT_EQ(ghost[m.stride() + 2], 9.0);
  double* own = m.ReplaceRow(2, ghost.data());
  const Matrix3& read = m;
  EXPECT_EQ(read[2][1][2], 9.0);
  EXPECT_EQ(m.ReplaceRow(2, own), ghost.data());
  EXPECT_EQ(m.ReplaceRow(1, nullptr), ghost.data());
  EXPECT_FALSE(m.HasRow(1));
  const ConstStackRow row = m[2];
  EXPECT_EQ(row[3][2], 5.0);
  EXPECT_EQ(row.stride(), 3u);
}

// A packed grid gives back every value bit for bit, on the rows and
// columns of the grid: rows of one value, rows equal to the row before,
// rows that differ only in the sign of a zero or hold NaN, a strip of a
// larger grid.
TEST(MemoryHandling, PackedGridGivesBackEveryValueBitForBit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Matrix2 grid(2, 9, 4, 12);
  const std::vector<std::vector<double>> rows = {
      {5, 5, 5, 5, 5},      {5, 5, 5, 5, 5},          {0, 1, 2, 3, 4},       {0, 1, 2, 3, 4},
      {0.0, 0, 0, 0, -0.0}, {-0.0, -0.0, -0.0, 0, 0}, {nan, nan, nan, 1, 1}, {0, 1, 2, 3, 4}};
  for (int r = 2; r <= 9; ++r)
    for (int c = 0; c <= 4; ++c) grid[r][c] = rows[std::size_t(r - 2)][std::size_t(c)];
  const Matrix2 back = PackedGrid(grid).Unpack();
  EXPECT_EQ(back.first_row(), 2);
  EXPECT_EQ(back.last_row(), 9);
  EXPECT_EQ(back.last_col(), 4);
  EXPECT_EQ(back.capacity(), 12);
  for (int r = 0; r <= 12; ++r) {
    ASSERT_EQ(back.HasRow(r), grid.HasRow(r)) << r;
    if (grid.HasRow(r)) {
      EXPECT_EQ(std::memcmp(back[r], grid[r], 5 * sizeof(double)), 0) << r;
    }
  }
  EXPECT_TRUE(PackedGrid(Matrix2()).Unpack().empty());
}

TEST(MemoryHandling, HalvingsCountsToOne) {
  const std::pair<double, double> cases[] = {{1.0, 0.0}, {0.5, 0.0},     {-3.0, 0.0},   {1.5, 1.0},
                                             {2.0, 1.0}, {1024.0, 10.0}, {1025.0, 11.0}};
  for (const auto& [x, p] : cases) EXPECT_EQ(memory_handling::halvings(x), p) << x;
}

TEST(MemoryHandling, RowsLongerThanABlockAreFatal) {
  // (268434996 + 1) * 8 + 24 = 2147480000 bytes still fits one block.
  EXPECT_TRUE(MatrixRowFits(268434996));
  EXPECT_FALSE(MatrixRowFits(268434997));

  std::ostringstream out;
  DiagStream diag(out);
  Named owner(diag, "wide");
  EXPECT_EQ(FatalCode([&] { owner.matrix(1, 2, 1, 268434997, 0); }), kCodeAllocOrInterrupt);
  EXPECT_EQ(out.str(), "too long matrix rows\n");
}

TEST(MemoryHandling, StackTooLargeToAddressIsFatal) {
  std::ostringstream out;
  DiagStream diag(out);
  Named owner(diag, "deep");
  EXPECT_EQ(FatalCode([&] { owner.matrix_3d(1, 1, 1, INT_MAX - 1, INT_MAX - 1, 0); }),
            kCodeAllocOrInterrupt);
  EXPECT_EQ(out.str(), "memory allocation error (3) in 3_d_matrix()\n");
}

TEST(MemoryHandling, FreeMatrixReleasesOnceAndIgnoresEmpty) {
  std::ostringstream out;
  DiagStream diag(out);
  Named owner(diag, "free");
  Matrix2 m = owner.matrix(0, 9, 1, 10, 0);
  owner.free_matrix(m);
  EXPECT_TRUE(m.empty());
  owner.free_matrix(m);  // a released matrix is ignored
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(out.str(), "");
}

TEST(MemoryHandling, MemoryErrorEndsWithTheCodeAndNoParenthesis) {
  std::ostringstream out;
  DiagStream diag(out);
  Named owner(diag, "snow_model");
  EXPECT_EQ(FatalCode([&] { owner.memory_error(4); }), kCodeAlloc);
  EXPECT_EQ(out.str(), "memory allocation error in snow_model (4\n");
}

TEST(MemoryHandling, AllocBufferIsZeroedAndReportsFailure) {
  std::ostringstream out;
  DiagStream diag(out);
  Named owner(diag, "buffers");
  std::vector<int> b = owner.alloc_buffer<int>(5, 1);
  EXPECT_EQ(b, std::vector<int>(5, 0));
  EXPECT_EQ(FatalCode([&] { owner.alloc_buffer<double>(SIZE_MAX / 4, 9); }), kCodeAlloc);
  EXPECT_EQ(out.str(), "memory allocation error in buffers (9\n");
}

}  // namespace
}  // namespace torva
