// The distribution operations of a model object in the one-process program:
// with the partition in the grid table they move nothing, except that the
// masked-cell gather copies the masked values into a given target grid.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "app/base/model_object.h"
#include "core/matrix.h"
#include "grids/distribution_fixture.h"
#include "grids/distribution_strips.h"
#include "model_fixture.h"

namespace torva {
namespace {

using test::kNd;
using test::kStripCols;
using test::kStripRows;

double V(int r, int c) { return 10.0 * r + c; }

struct SerialPartition {
  SerialPartition() {
    settings.geometry.nrows = kStripRows;
    settings.geometry.ncols = kStripCols;
    settings.geometry.cellsize = 1.0;
    settings.geometry.first_row = 1;
    settings.geometry.last_row = kStripRows;
    grid.Fill(0.0);
    for (int r = 1; r <= kStripRows; ++r)
      for (int c = 1; c <= kStripCols; ++c) {
        grid[r][c] = V(r, c);
        for (int l = 0; l <= 1; ++l) stack[r][c][l] = V(r, c) + l;
      }
    object = std::make_unique<test::NamedModelObject>(settings, "serial");
    object->SetColumnRanges(part.columns);
    object->RegisterGrid(1, GridSpec{.file = "regions",
                                     .data = &part.owners,
                                     .identifier = "MPIRegions",
                                     .rows = RowRange{1, kStripRows}});
    object->RegisterGrid(2, GridSpec{.file = "helper",
                                     .data = &part.table,
                                     .identifier = kStripTableId,
                                     .rows = RowRange{1, kStripRows}});
    object->RegisterGrid(
        3, GridSpec{
               .file = "g.asc", .data = &grid, .identifier = "g", .rows = RowRange{1, kStripRows}});
    object->RegisterGrid(
        4,
        GridSpec{
            .file = "s.stk", .stack = &stack, .identifier = "s", .rows = RowRange{1, kStripRows}});
  }
  test::ProcessPartition part{0, 1};
  std::ostringstream screen;
  DiagStream diag{screen};
  GridTable grids;
  ModelSettings settings{diag, grids};
  Matrix2 grid{1, kStripRows, kStripCols, kStripRows};
  Matrix3 stack{1, kStripRows, kStripCols, 1, kStripRows};
  // Made once the settings are complete: it copies them.
  std::unique_ptr<test::NamedModelObject> object;
};

TEST(ModelObjectDistribution, OneProcessMovesNothing) {
  SerialPartition p;
  EXPECT_TRUE(p.object->MPIGatherGridCopy(3).empty());
  EXPECT_TRUE(p.object->MPIGatherStackCopy(4).empty());
  p.object->MPIGatherGrid(3);
  p.object->MPIScatterGrid(3);
  p.object->MPIGatherStack(4);
  p.object->MPIScatterStack(4);
  // Without an index or a level count there is nothing to check either.
  EXPECT_EQ(test::FatalCode([&] { p.object->MPIScatterStack(0, &p.stack, 0); }), -1);
  p.object->MPIExchangeHalo(-1);
  p.object->MPIExchangeHalo(3);
  p.object->MPIExchangeHaloStack(4);
  for (int r = 1; r <= kStripRows; ++r)
    for (int c = 1; c <= kStripCols; ++c) {
      EXPECT_EQ(p.grid[r][c], V(r, c));
      EXPECT_EQ(p.stack[r][c][1], V(r, c) + 1);
    }
  // No stack was synchronised or re-distributed.
  EXPECT_EQ(p.screen.str(), "");
}

TEST(ModelObjectDistribution, MaskedGatherCopiesMaskedCellsIntoTheTargetOnly) {
  SerialPartition p;
  // Mask cells: (1, 2) lies before the valid columns 3..9 of row 1, so it
  // is not taken; (2, 5) and (4, 8) are.
  Matrix2 mask(1, kStripRows, kStripCols, kStripRows);
  mask.Fill(kNd);
  mask[1][2] = 1.0;
  mask[2][5] = 1.0;
  mask[4][8] = 0.0;
  p.object->RegisterGrid(
      5,
      GridSpec{.file = "m.asc", .data = &mask, .identifier = "m", .rows = RowRange{1, kStripRows}});
  Matrix2 target(1, kStripRows, kStripCols, kStripRows);
  target.Fill(-1.0);
  const std::array<long, 1> counts{2};
  p.object->MPIGatherMaskedCells(3, 5, counts, &target);
  for (int r = 1; r <= kStripRows; ++r)
    for (int c = 1; c <= kStripCols; ++c) {
      const bool taken = (r == 2 && c == 5) || (r == 4 && c == 8);
      EXPECT_EQ(target[r][c], taken ? V(r, c) : -1.0) << r << "," << c;
    }
  // Without a target nothing changes.
  p.object->MPIGatherMaskedCells(3, 5, counts, nullptr);
  p.object->MPIScatterMaskedCells(3, 5, counts);
  for (int r = 1; r <= kStripRows; ++r)
    for (int c = 1; c <= kStripCols; ++c) EXPECT_EQ(p.grid[r][c], V(r, c));
}

}  // namespace
}  // namespace torva
