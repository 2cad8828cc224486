// The sweep of snow slides on small whole grids: hand-worked moves of one
// row, the cases at the edges of the rules, and the mass balance of a steep
// grid with two zones, glaciers and deposition limits.
#include "snow/snow_redistribution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "snow/snow_terrain.h"

namespace torva::snow {
namespace {

constexpr double X = -9999.0;

// Whole grids of n x m cells; every cell in zone 1, slope 40 degrees, shares
// only toward the cell below and the right, deposition unlimited.
struct SlideCase {
  SlideCase(int n, int m) : nrows(n), ncols(m) {
    for (Matrix2* g : All()) *g = Matrix2(1, n, m, n);
    zone.Fill(1.0);
    slope.Fill(40.0);
    max_dep.Fill(1e9);
    fraction.Fill(0.0);
  }
  std::vector<Matrix2*> All() {
    return {&zone, &slope, &f[0], &f[1], &f[2], &f[3],     &max_dep, &orow, &ocol, &T,
            &S,    &L,     &GT,   &GS,   &GL,   &fraction, &in,      &mob,  &dep};
  }
  // The sweep order of the construction from the elevations (row by row).
  void Order(const std::vector<double>& elevation) {
    std::vector<TerrainCell> cells;
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        if (zone[r][c] != X)
          cells.push_back({r, c, elevation[std::size_t((r - 1) * ncols + c - 1)]});
    const std::vector<TerrainCell> order = ElevationOrder(cells);
    std::size_t k = 0;
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        if (zone[r][c] == X) continue;
        orow[r][c] = order[k].row;
        ocol[r][c] = order[k].col;
        ++k;
      }
  }
  // Snow of `total` mm, a tenth of it liquid, on the open part.
  void Snow(int r, int c, double total) {
    T[r][c] = total;
    L[r][c] = 0.1 * total;
    S[r][c] = 0.9 * total;
  }
  void GlacierSnow(int r, int c, double total, double share) {
    GT[r][c] = total;
    GL[r][c] = 0.2 * total;
    GS[r][c] = 0.8 * total;
    fraction[r][c] = share;
  }
  SlideGrids View(bool glacier) {
    SlideGrids g;
    g.nrows = nrows;
    g.ncols = ncols;
    g.nodata = X;
    g.zone = &zone;
    g.slope = &slope;
    for (std::size_t k = 0; k < 4; ++k) g.fractions[k] = &f[k];
    g.max_deposition = &max_dep;
    g.order_row = &orow;
    g.order_col = &ocol;
    g.open = {&T, &S, &L};
    if (glacier) {
      g.glacier = {&GT, &GS, &GL};
      g.glacier_fraction = &fraction;
    }
    g.input = &in;
    g.mobile = &mob;
    g.deposition = &dep;
    return g;
  }
  void Run(bool glacier, double min_slope = 30.0, double frac = 0.1) {
    RedistributeSnow(View(glacier), {min_slope, frac});
  }

  int nrows, ncols;
  Matrix2 zone, slope, f[4], max_dep, orow, ocol, T, S, L, GT, GS, GL, fraction, in, mob, dep;
};

// One row of three cells falling to the right: the first releases 10 of its
// 100 mm, all of it reaches the second, which holds 4 mm at most and passes
// the rest on with 10% of its own 50 mm; the last cell has no neighbour to
// the right and keeps what arrives.
TEST(SnowSlides, OneRowWorkedByHand) {
  SlideCase s(1, 3);
  s.f[2].Fill(1.0);  // right
  s.Order({300, 200, 100});
  s.Snow(1, 1, 100.0);
  s.Snow(1, 2, 50.0);
  s.max_dep[1][2] = 4.0;
  s.max_dep[1][3] = 1.0;
  s.Run(false);
  EXPECT_DOUBLE_EQ(s.in[1][1], 10.0);
  EXPECT_DOUBLE_EQ(s.in[1][2], 5.0);
  EXPECT_DOUBLE_EQ(s.dep[1][2], 4.0);
  EXPECT_DOUBLE_EQ(s.mob[1][2], 0.0);  // 6 mm arrived beyond the limit and moved on
  EXPECT_DOUBLE_EQ(s.dep[1][3], 1.0);
  EXPECT_DOUBLE_EQ(s.mob[1][3], 10.0);  // 6 + 5 - 1 above the limit, no neighbour
  EXPECT_DOUBLE_EQ(s.T[1][1], 90.0);
  EXPECT_DOUBLE_EQ(s.L[1][1], 9.0);
  EXPECT_DOUBLE_EQ(s.S[1][1], 81.0);
  EXPECT_DOUBLE_EQ(s.T[1][2], 45.0 + 4.0);
  EXPECT_DOUBLE_EQ(s.L[1][2], 4.9);  // the liquid share stays a tenth
  // An empty cell takes its deposition and the mass left there as solid.
  EXPECT_DOUBLE_EQ(s.T[1][3], 11.0);
  EXPECT_DOUBLE_EQ(s.S[1][3], 11.0);
  EXPECT_DOUBLE_EQ(s.L[1][3], 0.0);
}

// Shares toward several neighbours are normalised; a neighbour in another
// zone or outside the zones, and a negative raw share, take nothing.
TEST(SnowSlides, SharesAreNormalisedWithinTheZone) {
  SlideCase s(3, 3);
  s.zone[1][2] = 2.0;  // above: another zone
  s.zone[2][1] = X;    // left: outside
  s.f[0][2][2] = 5.0;
  s.f[1][2][2] = 5.0;
  s.f[2][2][2] = 1.0;
  s.f[3][2][2] = 3.0;
  const std::array<double, 4> w = SlideShares(s.View(false), 2, 2);
  EXPECT_EQ(w[0], 0.0);
  EXPECT_EQ(w[1], 0.0);
  EXPECT_DOUBLE_EQ(w[2], 0.25);
  EXPECT_DOUBLE_EQ(w[3], 0.75);
  s.f[2][2][2] = -9999.0;
  const std::array<double, 4> v = SlideShares(s.View(false), 2, 2);
  EXPECT_EQ(v[2], 0.0);
  EXPECT_DOUBLE_EQ(v[3], 1.0);
  // A cell in the last row and column has no neighbour below or right.
  s.f[2][3][3] = 1.0;
  s.f[3][3][3] = 1.0;
  const std::array<double, 4> edge = SlideShares(s.View(false), 3, 3);
  EXPECT_EQ(edge[2] + edge[3], 0.0);
}

struct ReleaseCase {
  const char* name;
  double slope;
  double fraction;  // glacierized
  double open;      // snow on the open part [mm]
  double on_glacier;
  double released;  // expected "input_mass"
};

// A lone cell (no neighbour takes its snow) releases by its slope and its
// glacierized fraction and takes its own mass back as "mobile_mass".
TEST(SnowSlides, ReleaseOfALoneCell) {
  const ReleaseCase cases[] = {
      {"slope exactly the threshold", 30.0, 0.0, 100.0, 0.0, 10.0},
      {"slope below the threshold", 29.999, 0.0, 100.0, 0.0, 0.0},
      {"no snow", 45.0, 0.0, 0.0, 0.0, 0.0},
      {"half glacierized", 45.0, 0.5, 100.0, 40.0, 0.5 * 10.0 + 0.5 * 4.0},
      {"fully glacierized: only the glacier snow", 45.0, 1.0, 100.0, 40.0, 4.0},
      {"fraction above 1 counts 1", 45.0, 1.7, 100.0, 40.0, 4.0},
      {"glacier snow only", 45.0, 0.25, 0.0, 40.0, 1.0},
  };
  for (const ReleaseCase& k : cases) {
    SCOPED_TRACE(k.name);
    SlideCase s(1, 1);
    s.Order({1000});
    s.slope[1][1] = k.slope;
    s.Snow(1, 1, k.open);
    s.GlacierSnow(1, 1, k.on_glacier, k.fraction);
    const double open_before = k.open;
    s.Run(true);
    EXPECT_NEAR(s.in[1][1], k.released, 1e-12);
    EXPECT_NEAR(s.mob[1][1], k.released, 1e-12);
    EXPECT_EQ(s.dep[1][1], 0.0);
    // Both parts get the mass back as depth: the cell's mass is unchanged.
    const double g = std::clamp(k.fraction, 0.0, 1.0);
    const double change = (s.T[1][1] - open_before) * (1.0 - g) + (s.GT[1][1] - k.on_glacier) * g;
    EXPECT_NEAR(change, 0.0, 1e-12);
    if (k.fraction >= 1.0) {
      EXPECT_EQ(s.T[1][1], open_before);  // not released, not filled
    }
  }
}

// A neighbour at its limit that the sweep has already passed keeps the mass
// as "mobile_mass" and takes it up at the end.
TEST(SnowSlides, MassReachingATreatedNeighbourStaysThere) {
  SlideCase s(1, 2);
  s.f[1].Fill(1.0);     // left
  s.Order({200, 100});  // the left cell first; the right one slides back to it
  s.Snow(1, 2, 100.0);
  s.max_dep[1][1] = 0.0;
  s.Run(false);
  EXPECT_DOUBLE_EQ(s.in[1][2], 10.0);
  EXPECT_DOUBLE_EQ(s.dep[1][1], 0.0);
  EXPECT_DOUBLE_EQ(s.mob[1][1], 10.0);
  EXPECT_DOUBLE_EQ(s.T[1][1], 10.0);
  EXPECT_DOUBLE_EQ(s.T[1][2], 90.0);
}

// A steep grid of 6 x 7 cells in two zones with holes, glaciers of every
// fraction, uneven shares and tight deposition limits: no mass leaves a
// zone, and what was released is what was deposited or left mobile.
TEST(SnowSlides, MassIsConservedPerZone) {
  const int n = 6, m = 7;
  SlideCase s(n, m);
  std::vector<double> elevation;
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= m; ++c) {
      const int k = (r - 1) * m + c;
      elevation.push_back(3000.0 - 90.0 * r - 40.0 * c + 15.0 * ((k * 7) % 5));
      s.zone[r][c] = c <= 3 ? 1.0 : 2.0;
      s.slope[r][c] = 20.0 + (k * 13) % 40;
      for (int d = 0; d < 4; ++d) s.f[d][r][c] = ((k + 3 * d) % 4) * 0.3;
      s.max_dep[r][c] = (k % 3) * 1.5;
      s.Snow(r, c, 10.0 + (k * 37) % 200);
      const double fractions[] = {0.0, 0.0, 0.3, 1.0, 0.75, 1.2, -0.5};
      s.GlacierSnow(r, c, (k * 11) % 90, fractions[k % 7]);
    }
  s.zone[3][2] = X;
  s.zone[5][6] = X;
  s.Order(elevation);
  Matrix2 T0(1, n, m, n), G0(1, n, m, n);
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= m; ++c) {
      T0[r][c] = s.T[r][c];
      G0[r][c] = s.GT[r][c];
    }
  s.Run(true, 30.0, 0.2);

  std::map<double, double> change, released, arrived, storage;
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= m; ++c) {
      const double z = s.zone[r][c];
      if (z == X) {
        EXPECT_EQ(s.in[r][c], X);
        continue;
      }
      const double g = std::clamp(s.fraction[r][c], 0.0, 1.0);
      change[z] += (s.T[r][c] - T0[r][c]) * (1.0 - g) + (s.GT[r][c] - G0[r][c]) * g;
      storage[z] += T0[r][c] * (1.0 - g) + G0[r][c] * g;
      released[z] += s.in[r][c];
      arrived[z] += s.dep[r][c] + s.mob[r][c];
      EXPECT_NEAR(s.S[r][c] + s.L[r][c], s.T[r][c], 1e-9);
      EXPECT_LE(s.dep[r][c], s.max_dep[r][c]);
    }
  for (double z : {1.0, 2.0}) {
    SCOPED_TRACE(z);
    EXPECT_GT(released[z], 10.0);  // the test moves mass in both zones
    EXPECT_NEAR(change[z] / storage[z], 0.0, 1e-9);
    EXPECT_NEAR(released[z], arrived[z], 1e-9 * released[z]);
  }
}

}  // namespace
}  // namespace torva::snow
