// The water of one groundwater cell: the exchanged volumes of its faces
// worked out by hand, the balance of a cell without exchange, and the upwind
// tracer mixing.
#include "lateral/gwflow_balance.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace torva::gw {
namespace {

constexpr double kNoData = -9999.0;

// One row of three cells of 10 x 20 m (dx x dy), a confined layer.
struct Row3 {
  Row3() {
    for (auto* g : {&zone, &h, &h0, &tx, &ty, &qx, &qy, &top, &b, &s, &s1, &above, &below})
      g->assign(2, std::vector<double>(5, 0.0));
    for (int c = 1; c <= 3; ++c) {
      zone[1][c] = 1.0;
      h0[1][c] = 5.0;
      top[1][c] = 0.0;  // far below the heads: confined
      b[1][c] = 2.0;
      s[1][c] = 0.2;
      s1[1][c] = 0.1;
      tx[1][c] = 1e-3;
      qx[1][c] = 0.0;
    }
    h[1] = {0.0, 6.0, 5.5, 4.0, 0.0};
    qx[1][1] = 1e-4;  // towards the middle cell
    qx[1][2] = 1e-4;  // away from it
    qx[1][3] = 0.0;   // the east border
    for (auto* g : {&zone, &h, &h0, &tx, &ty, &qx, &qy, &top, &b, &s, &s1, &above, &below})
      ptrs.push_back({nullptr, (*g)[1].data()});
  }
  BalanceLayer Layer() {
    BalanceLayer l;
    l.grid.nrows = 1;
    l.grid.ncols = 3;
    l.grid.nodata = kNoData;
    l.grid.dx = 10.0;
    l.grid.dy = 20.0;
    l.grid.zone = ptrs[0].data();
    l.h = ptrs[1].data();
    l.h0 = ptrs[2].data();
    l.tx = ptrs[3].data();
    l.ty = ptrs[4].data();
    l.qx = ptrs[5].data();
    l.qy = ptrs[6].data();
    l.top = ptrs[7].data();
    l.thickness = ptrs[8].data();
    l.storage = ptrs[9].data();
    l.storage_top = ptrs[10].data();
    l.dt = 100.0;
    return l;
  }
  std::vector<std::vector<double>> zone, h, h0, tx, ty, qx, qy, top, b, s, s1, above, below;
  std::vector<std::array<const double*, 2>> ptrs;
};

TEST(GroundwaterCellBalance, FaceVolumesOfTheMiddleCellByHand) {
  Row3 row;
  const BalanceLayer l = row.Layer();
  const CellWater w = CellBalance(l, 1, 2);
  // West: (6 - 5.5) / 10 m * 1e-3 m2/s * 20 m * 100 s = 0.1 m3 in;
  // east: (5.5 - 4) / 10 * 1e-3 * 20 * 100 = 0.3 m3 out.
  EXPECT_NEAR(w.in.west, 0.1, 1e-15);
  EXPECT_NEAR(w.in.east, -0.3, 1e-15);
  EXPECT_FALSE(w.in.has_north);
  EXPECT_FALSE(w.in.has_south);
  // V: S of layer 1 x area x thickness = 0.1 x 200 x 2.
  EXPECT_NEAR(w.stored, 40.0, 1e-12);
  EXPECT_NEAR(w.water, 40.0 - 0.2, 1e-12);
  // Confined: (h - h0) S_k = 0.5 x 0.2 m = 100 mm, less the 0.2 m3 / 200 m2
  // that left (1 mm).
  EXPECT_NEAR(w.balance, 100.0 + 1.0, 1e-9);
  // The west cell gives what the middle one receives.
  EXPECT_NEAR(CellBalance(l, 1, 1).in.east, -w.in.west, 1e-15);
}

TEST(GroundwaterCellBalance, CellWithoutExchangeBooksItsStorageChange) {
  Row3 row;
  row.zone[1][1] = row.zone[1][3] = kNoData;
  const CellWater w = CellBalance(row.Layer(), 1, 2);
  EXPECT_EQ(w.in.Sum(), 0.0);
  EXPECT_NEAR(w.balance, (5.5 - 5.0) * 0.2 * 1000.0, 1e-9);
  // A face whose flux is no-data carries nothing either.
  Row3 other;
  other.qx[1][1] = other.qx[1][2] = kNoData;
  EXPECT_EQ(CellBalance(other.Layer(), 1, 2).in.Sum(), 0.0);
}

TEST(GroundwaterCellBalance, StorageOfTheTopLayerBelowTheTopWhereTheSweepsTakeIt) {
  Row3 row;
  row.zone[1][1] = row.zone[1][3] = kNoData;
  row.top[1][2] = 5.5;  // h0 = 5 lies below the top
  BalanceLayer l = row.Layer();
  EXPECT_NEAR(CellBalance(l, 1, 2).balance, 0.5 * 0.1 * 1000.0, 1e-9);
  // The row pass keeps the layer's own coefficient.
  l.unconfined_storage_of_top_layer = false;
  EXPECT_NEAR(CellBalance(l, 1, 2).balance, 0.5 * 0.2 * 1000.0, 1e-9);
  // Partly saturated: V = 0.1 x 200 x (2 + 5 - 5.5).
  EXPECT_NEAR(CellBalance(l, 1, 2).stored, 30.0, 1e-12);
}

TEST(GroundwaterCellBalance, LeakageFromAboveAndBelow) {
  Row3 row;
  row.zone[1][1] = row.zone[1][3] = kNoData;
  row.above[1][2] = 2e-6;  // layer k up into layer k-1
  row.below[1][2] = 5e-6;  // layer k+1 up into layer k
  BalanceLayer l = row.Layer();
  l.leakage_above = row.ptrs[11].data();
  l.leakage_below = row.ptrs[12].data();
  const CellWater w = CellBalance(l, 1, 2);
  EXPECT_NEAR(w.in.above, -2e-6 * 200.0 * 100.0, 1e-15);
  EXPECT_NEAR(w.in.below, 5e-6 * 200.0 * 100.0, 1e-15);
}

TEST(GroundwaterCellBalance, UpwindTracerValues) {
  Row3 row;
  std::vector<std::vector<double>> conc(2, std::vector<double>(5, 0.0));
  const std::array<const double*, 2> rows{nullptr, conc[1].data()};
  TracerLayerValues t;
  t.c = rows.data();
  const BalanceLayer l = row.Layer();
  const CellWater w = CellBalance(l, 1, 2);

  // A uniform value stays as it is.
  conc[1] = {0.0, 3.0, 3.0, 3.0, 0.0};
  EXPECT_NEAR(UpwindValue(l, w, t, 1, 2), 3.0, 1e-14);

  // The west face brings the west cell's value in, the east face takes the
  // cell's own value out: (40 x 2 + 0.1 x 7 - 0.3 x 2) / 39.8.
  conc[1] = {0.0, 7.0, 2.0, 100.0, 0.0};
  EXPECT_NEAR(UpwindValue(l, w, t, 1, 2), (80.0 + 0.7 - 0.6) / 39.8, 1e-13);

  // No water left: 0.
  CellWater dry = w;
  dry.water = 0.0;
  EXPECT_EQ(UpwindValue(l, dry, t, 1, 2), 0.0);
}

}  // namespace
}  // namespace torva::gw
