// The yearly volume-area balance of the glaciers on hand-made whole grids:
// growth and edge cells, the iteration limit, the recount and the areas the
// balance ends with against the volume-area relation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "grids/grid_geometry.h"
#include "snow/glacier.h"
#include "snow/glacier_grids.h"
#include "snow/snowmod_glaciers.h"

namespace torva::snow {
namespace {

constexpr double kCellKm2 = 0.01;  // 100 m cells

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

double FloorVolume() { return 28.5 * std::pow(kMinGlacierArea, 1.36); }

struct GrowthCase {
  const char* name;
  double centre_firn;    // [mm] firn of the full cell
  double free_fraction;  // fraction of the cells around it
};

TEST(GlacierGrowth, FreeNeighboursOfFullCellsBecomeMembersWithoutFirn) {
  // Pass 1 takes free cells next to full cells without firn; pass 2 those
  // next to full cells with firn; passes 3 and 4 do the same for cells whose
  // fraction is below 0 (here nodata). Every new member starts without firn,
  // so the glacier's firn stays what its full cell holds: a copy of the
  // neighbour's firn would be water that nothing books.
  const GrowthCase cases[] = {{"pass 1", 0.0, 0.0},
                              {"pass 2", 8.0, 0.0},
                              {"pass 3", 0.0, kNoData},
                              {"pass 4", 8.0, kNoData}};
  constexpr int kLevels = 4;
  for (const GrowthCase& k : cases) {
    SCOPED_TRACE(k.name);
    GlacierGridSet grids(3, 3, kLevels);
    grids.fraction.Fill(k.free_fraction);
    grids.codes[2][2] = 5;
    grids.fraction[2][2] = 1.0;
    grids.firn[2][2] = k.centre_firn;
    grids.zones[1][2] = 2.0;  // the neighbour above lies in another subbasin
    for (int r = 1; r <= 3; ++r) {
      for (int c = 1; c <= 3; ++c) {
        if (r == 2 && c == 2) continue;
        grids.firn[r][c] = 3.0;  // stale values the new members lose
        for (int l = 0; l <= kLevels; ++l) grids.stack[r][c][l] = 1.0;
      }
    }
    std::ostringstream console;
    DiagStream diag(console);
    GlacierModel model(grids.View(), Dynamic(), diag);
    model.BuildGlacierList();
    model.SetUpGlaciers();
    model.CollectGrowthCells(5);

    const int members[3][2] = {{2, 3}, {3, 2}, {2, 1}};
    for (const auto& m : members) {
      SCOPED_TRACE(testing::Message() << "row " << m[0] << " col " << m[1]);
      EXPECT_EQ(grids.codes[m[0]][m[1]], 5.0);
      EXPECT_EQ(grids.fraction[m[0]][m[1]], 0.0);
      EXPECT_EQ(grids.firn[m[0]][m[1]], 0.0);
      for (int l = 0; l <= kLevels; ++l) EXPECT_EQ(grids.stack[m[0]][m[1]][l], 0.0);
    }
    EXPECT_EQ(grids.firn[2][2], k.centre_firn);
    EXPECT_EQ(grids.codes[1][2], -9999.0);  // other subbasin
    EXPECT_EQ(grids.codes[1][1], -9999.0);  // diagonal
    EXPECT_EQ(grids.codes[3][3], -9999.0);
    EXPECT_EQ(grids.firn[1][1], 3.0);
    EXPECT_EQ(model.list()[0].banded_cells, 3u);
  }
}

TEST(GlacierGrowth, PassOneDoesNotTakeCellsOfAnotherGlacier) {
  // Pass 1 takes only cells without a code; the fraction-0 cell of glacier 6
  // is taken by pass 2 alone, which runs only when pass 1 found nothing.
  GlacierGridSet grids(1, 3);
  GlacierGridSet::Set(grids.codes, {{6, 5, -9999}});
  GlacierGridSet::Set(grids.fraction, {{0, 1, 0}});
  std::ostringstream console;
  DiagStream diag(console);
  GlacierModel model(grids.View(), Dynamic(), diag);
  model.BuildGlacierList();
  model.SetUpGlaciers();
  model.CollectGrowthCells(5);
  EXPECT_EQ(grids.codes[1][1], 6.0);
  EXPECT_EQ(grids.codes[1][3], 5.0);
}

// One full cell at the left end of a strip of free cells, with a previous
// volume whose area is `cells` cells more: every iteration after the first
// fills one more cell and grows the glacier by the next.
struct Strip {
  explicit Strip(int bands = 1) : grids(1, 40) {
    grids.fraction.Fill(0.0);
    grids.codes[1][1] = 5;
    grids.fraction[1][1] = 1.0;
    model = std::make_unique<GlacierModel>(grids.View(), Dynamic(bands), diag);
    model->BuildGlacierList();
    model->SetUpGlaciers();
  }
  // Sets the previous state to one cell with the volume of 1 + cells cells.
  void Target(double cells) {
    Glacier& g = model->list()[0];
    target_area = (1.0 + cells) * kCellKm2;
    g.previous_area = kCellKm2;
    g.previous_volume = 28.5 * std::pow(target_area, 1.36);
  }
  double Area() const { return grids.Area(5, 100.0); }
  int FullCells() const {
    int n = 0;
    for (int c = 1; c <= grids.ncols; ++c) n += grids.fraction[1][c] > 1.0 - 1e-6 ? 1 : 0;
    return n;
  }
  GlacierGridSet grids;
  std::ostringstream console;
  DiagStream diag{console};
  std::unique_ptr<GlacierModel> model;
  double target_area = 0.0;
};

const char kTooMany[] =
    "There were too many iterations when trying to remove or add glacier areas for glacier0";

TEST(GlacierBalance, AChangePlacedInTheLastIterationLogsNoWarning) {
  struct Case {
    double cells;
    bool warning;
    int full_cells;
  };
  // 30 iterations fill 30 cells: 29.5 and 30 cells converge in the last
  // one, 30.5 leave half a cell unplaced.
  const Case cases[] = {{29.5, false, 30}, {30.0, false, 31}, {30.5, true, 31}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.cells);
    Strip strip;
    strip.Target(k.cells);
    strip.model->GlacierBalance();
    const std::string log = strip.console.str();
    EXPECT_EQ(Count(log, kTooMany), k.warning ? 1u : 0u) << log;
    EXPECT_EQ(Count(log, "WARNING"), k.warning ? 1u : 0u);
    EXPECT_EQ(strip.FullCells(), k.full_cells);
    EXPECT_EQ(Count(log, "growing the glacier..."), k.warning ? 31u : 30u);
    if (!k.warning) {
      EXPECT_NEAR(strip.Area(), strip.target_area, 1e-6);
    }
    EXPECT_NEAR(strip.model->list()[0].previous_area, strip.target_area, 1e-12);
  }
}

TEST(GlacierBalance, WithoutBandsNoFractionChangesAndTheNewStateIsKept) {
  Strip strip(0);
  strip.Target(5.0);
  strip.model->GlacierBalance();
  const std::string log = strip.console.str();
  EXPECT_EQ(Count(log, kTooMany), 1u) << log;
  EXPECT_EQ(strip.FullCells(), 1);
  EXPECT_NEAR(strip.Area(), kCellKm2, 1e-15);
  const Glacier& g = strip.model->list()[0];
  EXPECT_NEAR(g.previous_area, strip.target_area, 1e-12);
  EXPECT_NEAR(g.previous_volume, 28.5 * std::pow(strip.target_area, 1.36), 1e-12);
  EXPECT_EQ(g.previous_volume, g.volume);
}

TEST(GlacierBalance, AreaAfterTheBalanceFollowsTheNewVolume) {
  // Three glaciers of full cells without firn on 100 m cells: one grows, one
  // shrinks and one falls below the smallest area.
  struct Block {
    int code, r0, r1, c0, c1;
    double balance;  // [mm] mass balance of the glacier year
  };
  const Block blocks[] = {
      {1, 2, 4, 2, 4, 2000.0}, {2, 7, 8, 2, 5, -3000.0}, {3, 2, 3, 9, 11, -20000.0}};
  GlacierGridSet grids(10, 14);
  grids.fraction.Fill(0.0);
  for (int r = 1; r <= 10; ++r) {
    for (int c = 1; c <= 14; ++c) grids.elevation[r][c] = 1000.0 + 37.0 * r + 11.0 * c;
  }
  for (const Block& b : blocks) {
    for (int r = b.r0; r <= b.r1; ++r) {
      for (int c = b.c0; c <= b.c1; ++c) {
        grids.codes[r][c] = b.code;
        grids.fraction[r][c] = 1.0;
        grids.old_mass_balance[r][c] = 2500.0;
        grids.mass_balance[r][c] = 2500.0 + b.balance;
      }
    }
  }
  std::ostringstream console;
  DiagStream diag(console);
  GlacierModel model(grids.View(), Dynamic(2, 1), diag);
  model.BuildGlacierList();
  model.SetUpGlaciers();
  model.GlacierBalance();
  const std::string log = console.str();
  EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
  EXPECT_NE(log.find("growing the glacier..."), std::string::npos);

  ASSERT_EQ(model.list().size(), 3u);
  for (const Block& b : blocks) {
    SCOPED_TRACE(b.code);
    const double cells = (b.r1 - b.r0 + 1) * (b.c1 - b.c0 + 1);
    // Start: V = 28.5 A^1.36 of the counted area; the year adds the balance
    // as ice (/0.85) over the glacierized area.
    const double v0 = 28.5 * std::pow(cells * kCellKm2, 1.36);
    const double dv = cells * (b.balance / 0.85) / 1000.0 * kCellKm2;
    double v = v0 + dv;
    double area = std::pow(v / 28.5, 1.0 / 1.36);
    if (v <= FloorVolume()) {
      v = FloorVolume();
      area = kMinGlacierArea;
    }
    const Glacier& g = *model.list().Find(b.code);
    EXPECT_NEAR(grids.Area(b.code, 100.0), area, 1e-6);
    EXPECT_NEAR(g.previous_area, area, 1e-12);
    EXPECT_NEAR(g.previous_volume, v, 1e-12);
  }
  // The growing glacier took new cells, the shrinking ones kept theirs.
  EXPECT_GT(grids.Area(1, 100.0), 0.09 + 0.01);
  EXPECT_NEAR(model.list().Find(3)->previous_area, 0.0543, 1e-15);
}

TEST(GlacierBalance, RecountWidensTheElevationRangeByCellsWithoutFirn) {
  // Elevations 1100, 1000, 1300 and 1500 m; the cell at 1500 m has firn.
  GlacierGridSet grids(1, 4);
  GlacierGridSet::Set(grids.codes, {{4, 4, 4, 4}});
  GlacierGridSet::Set(grids.fraction, {{1, 1, 1, 1}});
  GlacierGridSet::Set(grids.elevation, {{1100, 1000, 1300, 1500}});
  GlacierGridSet::Set(grids.firn, {{0, 0, 0, 5}});
  std::ostringstream console;
  DiagStream diag(console);
  GlacierModel model(grids.View(), Dynamic(2), diag);
  model.BuildGlacierList();
  Glacier& g = model.list()[0];
  EXPECT_EQ(g.lowest_elevation, 1000.0);
  EXPECT_EQ(g.highest_elevation, 1300.0);
  for (bool full : {false, true}) {
    SCOPED_TRACE(full);
    g.cell_count = 0;
    g.area = 0.0;
    g.lowest_elevation = 10000.0;
    g.highest_elevation = -10000.0;
    model.CountGlacierCells(-1, full);
    EXPECT_EQ(g.lowest_elevation, 1000.0);
    EXPECT_EQ(g.highest_elevation, full ? 1500.0 : 1300.0);
    EXPECT_EQ(g.cell_count, 4u);
    EXPECT_NEAR(g.area, 0.04, 1e-15);
  }
  // The balance recounts the same way and bands the glacier over that range.
  model.SetUpGlaciers();
  model.GlacierBalance();
  // Without a mass balance the area stays: no cell changes.
  EXPECT_EQ(console.str().find("growing"), std::string::npos);
  EXPECT_EQ(console.str().find("shrinking"), std::string::npos);
  EXPECT_EQ(grids.fraction[1][1] + grids.fraction[1][2] + grids.fraction[1][3], 3.0);
  ASSERT_EQ(g.bands.size(), 2u);
  EXPECT_EQ(g.bands[0].lower, 1000.0);
  EXPECT_EQ(g.bands[1].lower, 1150.0);
  EXPECT_EQ(g.bands[1].upper, 1300.0);
}

TEST(GlacierBalance, FlaggedCellsDoNotCountAsChangeable) {
  Glacier g(1, 1, {1, 0, 28.5, 1.36, 100.0}, 1.0, 1.0);
  g.lowest_elevation = g.highest_elevation = 1000.0;
  g.CreateBands();
  double f[2] = {0.5, 0.5};
  double code[2] = {1, 1};
  g.AddCellToBand(&f[0], &code[0], 1000.0);
  g.AddCellToBand(&f[1], &code[1], 1000.0);
  g.bands[0].flags[1] = 1;
  EXPECT_EQ(g.CountChangeable(0.4), 1.0);
  const double share = g.Share(0.4);
  EXPECT_DOUBLE_EQ(share, 0.4);
  std::ostringstream err;
  // The whole change lands on the one cell that may change.
  EXPECT_NEAR(g.ApplyShare(share, err), 0.0, 1e-15);
  EXPECT_NEAR(f[0], 0.9, 1e-15);
  EXPECT_EQ(f[1], 0.5);
}

TEST(GlacierEdgeCells, SecondPassOnlyForSelectedGlaciersWithoutCandidates) {
  // Glacier 2 has a partly covered cell and an edge cell without firn;
  // glacier 3 has firn in all its cells, so only the second pass finds them.
  GlacierGridSet grids(4, 8);
  grids.fraction.Fill(0.0);
  GlacierGridSet::Set(grids.codes, {{-9999, -9999, -9999, -9999, -9999, -9999, -9999, -9999},
                                    {-9999, 2, 2, -9999, -9999, 3, 3, -9999},
                                    {-9999, -9999, -9999, -9999, -9999, 3, 3, -9999}});
  GlacierGridSet::Set(
      grids.fraction,
      {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0.5, 0, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 1, 1, 0}});
  GlacierGridSet::Set(
      grids.firn, {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 5, 5, 0}, {0, 0, 0, 0, 0, 5, 5, 0}});
  std::ostringstream console;
  DiagStream diag(console);
  GlacierModel model(grids.View(), Dynamic(), diag);
  model.BuildGlacierList();
  model.SetUpGlaciers();  // collects all glaciers
  Glacier& two = model.list()[0];
  Glacier& three = model.list()[1];
  EXPECT_EQ(two.banded_cells, 2u);
  EXPECT_EQ(three.banded_cells, 4u);

  three.ResetBands();
  model.CollectEdgeCells(2);
  EXPECT_EQ(two.banded_cells, 2u);
  EXPECT_EQ(three.banded_cells, 0u);
  model.CollectEdgeCells(3);
  EXPECT_EQ(two.banded_cells, 2u);
  EXPECT_EQ(three.banded_cells, 4u);
}

TEST(GlacierList, RecountTakesInUnlistedCodesAndJoiningCellsGrowTheVolume) {
  GlacierGridSet grids(2, 3);
  GlacierGridSet::Set(grids.codes, {{6, 6, 0}, {-9999, -9999, -9999}});
  GlacierGridSet::Set(grids.fraction, {{1, kNoData, 0}, {0, 0.7, 0}});
  std::ostringstream console;
  DiagStream diag(console);
  GlacierModel model(grids.View(), Dynamic(), diag);
  model.BuildGlacierList();
  ASSERT_EQ(model.list().size(), 1u);
  // A cell without a fraction adds no area when the list is built.
  EXPECT_NEAR(model.list()[0].area, kCellKm2, 1e-15);
  EXPECT_EQ(model.list()[0].cell_count, 2u);

  Glacier& g = model.list()[0];
  g.volume = g.previous_volume = 5.0;
  g.previous_area = 0.3;
  g.cell_count = 0;
  g.area = 0.0;
  grids.codes[2][2] = 8;  // a code the list does not hold yet
  model.CountGlacierCells(-1, false);

  EXPECT_EQ(grids.fraction[1][2], 0.25);
  EXPECT_EQ(grids.codes_old[1][2], 6.0);
  // The list grew: its first glacier is looked up again.
  const Glacier& first = model.list()[0];
  const double previous_volume = 28.5 * std::pow(0.3 + 0.25 * kCellKm2, 1.36);
  EXPECT_NEAR(first.previous_area, 0.3025, 1e-15);
  EXPECT_NEAR(first.previous_volume, previous_volume, 1e-12);
  EXPECT_NEAR(first.volume, 5.0 + previous_volume - 5.0, 1e-12);
  EXPECT_NEAR(first.area, 1.25 * kCellKm2, 1e-15);

  ASSERT_EQ(model.list().size(), 2u);
  EXPECT_EQ(model.list()[1].code, 8);
  EXPECT_EQ(grids.fraction[2][2], 0.25);
  EXPECT_EQ(grids.codes_old[2][2], 8.0);
  EXPECT_NEAR(model.list()[1].area, 0.25 * kCellKm2, 1e-15);
  // Code 0 stays no glacier.
  EXPECT_EQ(grids.fraction[1][3], 0.0);
}

TEST(GlacierBalance, AFullGlacierAtASubbasinBorderGrows) {
  // The full cell stays an edge cell (its left neighbour lies in another
  // subbasin and keeps no code), so the cells it grows into come from the
  // growth alone.
  GlacierGridSet grids(1, 12);
  grids.fraction.Fill(0.0);
  grids.zones[1][1] = 2.0;
  grids.codes[1][2] = 5;
  grids.fraction[1][2] = 1.0;
  for (int c = 1; c <= 12; ++c) grids.elevation[1][c] = 1000.0 + 10.0 * c;
  std::ostringstream console;
  DiagStream diag(console);
  GlacierModel model(grids.View(), Dynamic(2), diag);
  model.BuildGlacierList();
  model.SetUpGlaciers();
  Glacier& g = model.list()[0];
  const double target = 7.5 * kCellKm2;
  g.previous_area = kCellKm2;
  g.previous_volume = 28.5 * std::pow(target, 1.36);
  model.GlacierBalance();
  EXPECT_EQ(console.str().find("WARNING"), std::string::npos) << console.str();
  EXPECT_NEAR(grids.Area(5, 100.0), target, 1e-6);
  EXPECT_EQ(grids.codes[1][1], -9999.0);
  for (int c = 3; c <= 8; ++c) EXPECT_NEAR(grids.fraction[1][c], 1.0, 1e-6) << c;
  EXPECT_NEAR(grids.fraction[1][9], 0.5, 1e-6);
  EXPECT_EQ(grids.fraction[1][10], 0.0);
}

}  // namespace
}  // namespace torva::snow
