/*
 * Small hand-filled grids and single glaciers check how glacier codes become a list and how area,
 * volume and elevation bands are worked out from it. The list tests fill a GlacierGridSet, hand
 * its View to a GlacierModel and build the list; the joining tests then recount, which also writes
 * codes and fractions back into the same grids. The later tests drive Glacier and GlacierBand
 * directly, in the order the bands need: elevation range, bands, cells, then the share of the
 * change. Bands work on the caller's fractions and codes through pointers, so results are read
 * from the local variables.
 */
#include "snow/glacier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "grids/grid_geometry.h"
#include "snow/glacier_grids.h"
#include "snow/snow_terrain.h"
#include "snow/snowmod_glaciers.h"
#include "support/fatal_code.h"

namespace torva::snow {
namespace {

// The grid is read row by row, so 7 at row 1, col 1 comes before 3 at row 1, col 3, whatever the
// size of the codes. Codes 0 and -1 get no entry.
TEST(GlacierList, CodesInTheOrderFirstMetAndTheirPositions) {
  GlacierGridSet grids(2, 3);
  GlacierGridSet::Set(grids.codes, {{7, 0, 3}, {7, -1, 3}});
  GlacierGridSet::Set(grids.fraction, {{1, 0, 0.5}, {0.5, 0, 1}});
  GlacierGridSet::Set(grids.elevation, {{1200, 0, 900}, {1100, 0, 950}});
  std::ostringstream console;
  DiagStream diag(console);
  GlacierModel model(grids.View(), Dynamic(), diag);
  model.BuildGlacierList();
  GlacierList& list = model.list();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].code, 7);
  EXPECT_EQ(list[1].code, 3);
  EXPECT_EQ(list.Position(7), 0);
  EXPECT_EQ(list.Position(3), 1);
  EXPECT_EQ(list.Position(0), -1);
  EXPECT_EQ(list[0].cell_count, 2u);
  // Glacier 7 has fractions 1 and 0.5, and a 100 m cell is 0.01 km2, which gives 0.015 km2. The
  // cell count of 2 does not weigh the fractions.
  EXPECT_NEAR(list[0].area, 1.5 * 0.01, 1e-12);  // 100 m cells
  EXPECT_DOUBLE_EQ(list[0].lowest_elevation, 1100.0);
  EXPECT_DOUBLE_EQ(list[0].highest_elevation, 1200.0);
  EXPECT_DOUBLE_EQ(list[1].lowest_elevation, 900.0);
  EXPECT_DOUBLE_EQ(list[1].highest_elevation, 950.0);
}

// The first cell sets both ends of the range even though it has firn, otherwise the glacier would
// have no range at all. The firn cells at 1500 and 800 m after it leave the range at 1000 to 1000
// m.
TEST(GlacierList, CellsWithFirnDoNotWidenTheRange) {
  GlacierGridSet grids(1, 3);
  GlacierGridSet::Set(grids.codes, {{4, 4, 4}});
  GlacierGridSet::Set(grids.fraction, {{1, 1, 1}});
  GlacierGridSet::Set(grids.elevation, {{1000, 1500, 800}});
  GlacierGridSet::Set(grids.firn, {{10, 20, 30}});
  std::ostringstream console;
  DiagStream diag(console);
  GlacierModel model(grids.View(), Dynamic(), diag);
  model.BuildGlacierList();
  EXPECT_DOUBLE_EQ(model.list()[0].lowest_elevation, 1000.0);
  EXPECT_DOUBLE_EQ(model.list()[0].highest_elevation, 1000.0);
  // Without a dynamic method there is no list.
  GlacierSettings statics = Dynamic();
  statics.method = GlacierMethod::kStaticRadiation;
  GlacierModel off(grids.View(), statics, diag);
  off.BuildGlacierList();
  EXPECT_TRUE(off.list().empty());
}

TEST(GlacierList, AGlacierInTwoSubbasinsEndsWith84) {
  GlacierGridSet grids(2, 3);
  GlacierGridSet::Set(grids.codes, {{5, 5, 0}, {0, 0, 5}});
  GlacierGridSet::Set(grids.fraction, {{1, 1, 0}, {0, 0, 1}});
  GlacierGridSet::Set(grids.zones, {{1, 1, 1}, {1, 1, 2}});
  test::ConsoleRun run;
  // The model is made inside the lambda because it needs the diag stream that the run hands in,
  // and the error arises while the list is being built.
  run.Capture([&](DiagStream& diag) {
    GlacierModel model(grids.View(), Dynamic(), diag);
    model.BuildGlacierList();
  });
  EXPECT_EQ(run.code, kCodeGlacierSubbasins);
  // Besides the constant, the bare number is checked, so that changing the constant's value does
  // not go unnoticed.
  EXPECT_EQ(run.code, 84);
  EXPECT_NE(run.screen.find("!!!! ERROR !!!!"), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("glacier 5 is located in more than one subbasin:\nFirst cell was "
                            "found in subbasin 1,\nwhereas the cell in row 2 and col 3 belongs "
                            "to subbasin 2"),
            std::string::npos)
      << run.screen;
  EXPECT_NE(run.screen.find("Please make sure that each single glacier belongs to one specific "
                            "subbasin only."),
            std::string::npos);
}

struct JoinCase {
  const char* name;
  int row, col;  // the marked cell in a 3 x 3 grid
  // Codes of the 5 x 5 matrix including the frame outside the grid.
  Rows codes;
  // With 2 here the cells coded 5 lie in another subbasin than the marked cell, which stays in
  // subbasin 1 and so must not join them.
  double zone_of_5 = 1.0;  // subbasin of the cells coded 5
  int expected;
};

TEST(GlacierList, MarkedCellsJoinTheirFirstNeighbourOrStartAGlacier) {
  // Code 9 sits in the frame outside the grid only; without a listed
  // glacier the first new one takes code 1.
  const JoinCase cases[] = {
      {"below before left",
       2,
       2,
       {{9, 9, 9, 9, 9}, {9, 0, 0, 0, 9}, {9, 6, -1, 0, 9}, {9, 0, 5, 0, 9}, {9, 9, 9, 9, 9}},
       1.0,
       5},
      {"above-right before below-left",
       2,
       2,
       {{9, 9, 9, 9, 9}, {9, 0, 0, 4, 9}, {9, 0, -1, 0, 9}, {9, 6, 0, 0, 9}, {9, 9, 9, 9, 9}},
       1.0,
       4},
      {"other subbasin",
       2,
       2,
       {{9, 9, 9, 9, 9}, {9, 0, 0, 0, 9}, {9, 0, -1, 0, 9}, {9, 0, 5, 0, 9}, {9, 9, 9, 9, 9}},
       2.0,
       6},
      {"first row",
       1,
       2,
       {{9, 9, 9, 9, 9}, {9, 0, -1, 0, 9}, {9, 0, 0, 0, 9}, {9, 0, 0, 0, 9}, {9, 9, 9, 9, 9}},
       1.0,
       1},
      {"last row",
       3,
       2,
       {{9, 9, 9, 9, 9}, {9, 0, 0, 0, 9}, {9, 0, 0, 0, 9}, {9, 0, -1, 0, 9}, {9, 9, 9, 9, 9}},
       1.0,
       1},
      {"first column",
       2,
       1,
       {{9, 9, 9, 9, 9}, {9, 0, 0, 0, 9}, {9, -1, 0, 0, 9}, {9, 0, 0, 0, 9}, {9, 9, 9, 9, 9}},
       1.0,
       1},
      {"last column",
       2,
       3,
       {{9, 9, 9, 9, 9}, {9, 0, 0, 0, 9}, {9, 0, 0, -1, 9}, {9, 0, 0, 0, 9}, {9, 9, 9, 9, 9}},
       1.0,
       1},
  };
  // In the case of the other subbasin, code 5 is listed but cannot be joined, so the marked cell
  // starts glacier 5 + 1 = 6. In the four border cases no glacier is listed; reading the frame
  // there would bring in code 9 instead of the expected 1.
  for (const JoinCase& k : cases) {
    SCOPED_TRACE(k.name);
    GlacierGridSet grids(3, 3);
    for (int r = 0; r <= 4; ++r) {
      for (int c = 0; c <= 4; ++c) {
        grids.codes[r][c] = k.codes[std::size_t(r)][std::size_t(c)];
        if (grids.codes[r][c] == 5) grids.zones[r][c] = k.zone_of_5;
        // Only coded cells inside the grid get a full fraction. The marked cell keeps nodata from
        // the constructor, so the fraction checked below must come from the recount.
        if (r >= 1 && r <= 3 && c >= 1 && c <= 3 && grids.codes[r][c] > 0) {
          grids.fraction[r][c] = 1.0;
        }
      }
    }
    std::ostringstream console;
    DiagStream diag(console);
    GlacierSettings settings = Dynamic();
    GlacierModel model(grids.View(), settings, diag);
    model.BuildGlacierList();
    const int expected = k.expected;
    // Building the list comes first, since a marked cell takes either a neighbour's listed code or
    // one derived from the listed codes.
    model.CountGlacierCells(-1, false);
    EXPECT_EQ(grids.codes[k.row][k.col], expected);
    EXPECT_EQ(grids.codes_old[k.row][k.col], expected);
    EXPECT_DOUBLE_EQ(grids.fraction[k.row][k.col], settings.relSizeNewGlacier);
    ASSERT_NE(model.list().Find(expected), nullptr);
  }
}

TEST(GlacierList, ANewCodeFollowsTheLargestListedCode) {
  GlacierGridSet grids(3, 3);
  GlacierGridSet::Set(grids.codes, {{12, 0, 0}, {0, 0, 0}, {0, 0, -1}});
  GlacierGridSet::Set(grids.fraction, {{1, 0, 0}, {0, 0, 0}, {0, 0, kNoData}});
  std::ostringstream console;
  DiagStream diag(console);
  GlacierModel model(grids.View(), Dynamic(), diag);
  model.BuildGlacierList();
  model.CountGlacierCells(-1, false);
  EXPECT_EQ(grids.codes[3][3], 13);
  ASSERT_EQ(model.list().size(), 2u);
  EXPECT_EQ(model.list()[1].code, 13);
  EXPECT_NEAR(model.list()[1].area, 0.25 * 0.01, 1e-15);
  // Code 0 is no glacier: no cell of code 0 was taken in.
  EXPECT_EQ(grids.codes[2][2], 0.0);
  EXPECT_EQ(grids.fraction[2][2], 0.0);
}

// The two cells span 1000 to 1300 m, so three bands are 100 m wide each. CreateBands needs this
// range and therefore follows AddCell.
TEST(Glacier, BandsAndThePlacementOfCells) {
  Glacier g(1, 1, {3, 0, 28.5, 1.36, 100.0}, 0.0, 0.0);
  g.AddCell(false, 1e4, 1000.0, 1.0);
  g.AddCell(true, 1e4, 1300.0, 1.0);
  g.CreateBands();
  ASSERT_EQ(g.bands.size(), 3u);
  const double bounds[3][2] = {{1000, 1100}, {1100, 1200}, {1200, 1300}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(g.bands[std::size_t(i)].lower, bounds[i][0]);
    EXPECT_DOUBLE_EQ(g.bands[std::size_t(i)].upper, bounds[i][1]);
  }
  double f[3] = {0.5, 0.5, 0.5};
  double code[3] = {1, 1, 1};
  // A cell exactly at the top, 1300 m, goes into the last band and one below the range, 990 m,
  // into the lowest, so neither is lost.
  g.AddCellToBand(&f[0], &code[0], 1300.0);
  g.AddCellToBand(&f[1], &code[1], 990.0);
  g.AddCellToBand(&f[2], &code[2], 1150.0);
  EXPECT_EQ(g.bands[2].fractions.at(0), &f[0]);
  EXPECT_EQ(g.bands[0].fractions.at(0), &f[1]);
  EXPECT_EQ(g.bands[1].fractions.at(0), &f[2]);
  EXPECT_EQ(g.banded_cells, 3u);
  // Resetting drops the cells but keeps the bands, so they can be filled again without
  // CreateBands.
  g.ResetBands();
  EXPECT_EQ(g.banded_cells, 0u);
  EXPECT_EQ(g.bands[2].cell_count, 0u);
  EXPECT_TRUE(g.bands[2].fractions.empty());
  g.numElevBands = 0;
  g.CreateBands();
  EXPECT_TRUE(g.bands.empty());
}

TEST(Glacier, VolumeAreaRelationWithItsFloors) {
  Glacier small;
  small.area = 0.005;
  EXPECT_NEAR(small.VolumeFromArea(), 28.5 * std::pow(0.01, 1.36), 1e-12);
  // The floor of 0.01 km2 is also written back to the area, so that area and volume still match.
  EXPECT_DOUBLE_EQ(small.area, 0.01);

  const double floor_volume = 28.5 * std::pow(0.0543, 1.36);
  // Half the floor volume lifts both results: the area becomes 0.0543 km2 and the stored volume
  // the one belonging to it.
  Glacier tiny(1, 1, {1, 0, 28.5, 1.36, 100.0}, floor_volume * 0.5, 0.02);
  EXPECT_DOUBLE_EQ(tiny.AreaFromVolume(), 0.0543);
  EXPECT_NEAR(tiny.volume, floor_volume, 1e-12);

  Glacier large(1, 1, {1, 0, 28.5, 1.36, 100.0}, 50.0, 1.0);
  EXPECT_NEAR(large.AreaFromVolume(), std::pow(50.0 / 28.5, 1.0 / 1.36), 1e-12);

  // A volume of 0 is first derived from the area, with the exponent.
  Glacier empty(1, 1, {1, 0, 28.5, 1.36, 100.0}, 0.0, 0.3);
  empty.AreaFromVolume();
  EXPECT_NEAR(empty.previous_volume, 28.5 * std::pow(0.3, 1.36), 1e-12);
  EXPECT_NEAR(empty.area, 0.3, 1e-12);

  Glacier previous(1, 1, {1, 0, 28.5, 1.36, 100.0}, 0.0, 0.5);
  previous.previous_volume = 40.0;
  previous.volume = 40.0;
  EXPECT_NEAR(previous.PreviousAreaFromVolume(), std::pow(40.0 / 28.5, 1.0 / 1.36), 1e-12);
  previous.CellsToChange();
  // One km2 holds 100 cells of 100 m. The result is negative when the present area is below the
  // previous one.
  EXPECT_NEAR(previous.cells_to_change, (0.5 - previous.previous_area) * 100.0, 1e-9);
}

TEST(GlacierBand, ApplyingAShareClampsAndHandsOnTheRest) {
  // A cell at 0.2 that loses 0.5 leaves the glacier; only 0.2 was taken.
  GlacierBand band;
  double f = 0.2, code = 5;
  band.AddCell(&f, &code);
  std::ostringstream err;
  // The sign of the remainder follows the change: -0.5 wanted, -0.2 taken, -0.3 handed back.
  EXPECT_NEAR(band.ApplyFractionChange(-0.5, err), -0.3, 1e-12);
  EXPECT_EQ(f, 0.0);
  EXPECT_EQ(code, -9999.0);

  // Two cells: what the full one cannot take goes to the other.
  GlacierBand two;
  double f1 = 0.9, f2 = 0.1, c1 = 3, c2 = 3, negative_f = 0.4, negative_code = -1;
  two.AddCell(&f1, &c1);
  two.AddCell(&f2, &c2);
  two.AddCell(&negative_f, &negative_code);
  const double left = two.ApplyFractionChange(0.3, err);
  EXPECT_EQ(f1, 1.0);
  // The fractions start at 0.9 + 0.1 = 1.0, which is subtracted to get what was placed. The cell
  // with code -1 takes nothing, yet its 0.3 must still show up in the other cells or in the rest.
  EXPECT_NEAR(f1 + f2 - 1.0 + left, 0.9, 1e-12);  // 3 x 0.3 placed or left over
  EXPECT_EQ(negative_f, 0.4);
  EXPECT_TRUE(err.str().empty());
}

TEST(Glacier, LowestBandWeightedMost) {
  Glacier g(1, 1, {3, 1, 28.5, 1.36, 100.0}, 1.0, 1.0);
  // The range is set by hand before CreateBands, giving 100 m bands; 1010 and 1020 m then share
  // the lowest one.
  g.lowest_elevation = 1000;
  g.highest_elevation = 1300;
  g.CreateBands();
  std::vector<double> f(4, 0.0), code(4, 1.0);
  g.AddCellToBand(&f[0], &code[0], 1010);
  g.AddCellToBand(&f[1], &code[1], 1020);
  g.AddCellToBand(&f[2], &code[2], 1150);
  g.AddCellToBand(&f[3], &code[3], 1250);
  EXPECT_EQ(g.CountChangeable(10.0), 4.0);
  // The cells of the three bands weigh 6, 2 and 1 from the bottom up, so the divisor is 2 * 6 + 2
  // + 1 = 15.
  EXPECT_DOUBLE_EQ(g.Share(10.0), 10.0 / 15.0);
  // A change of one cell gives a share of 1/15. The lowest cells get 0.4 each, the others about
  // 0.133 and 0.067; none reaches 1, so no rest remains.
  const double share = g.Share(1.0);
  std::ostringstream err;
  EXPECT_NEAR(g.ApplyShare(share, err), 0.0, 1e-12);
  EXPECT_NEAR(f[0], 6 * share, 1e-12);
  EXPECT_NEAR(f[1], 6 * share, 1e-12);
  EXPECT_NEAR(f[2], 2 * share, 1e-12);
  EXPECT_NEAR(f[3], 1 * share, 1e-12);
  EXPECT_NEAR(f[0] + f[1] + f[2] + f[3], 1.0, 1e-12);
}

TEST(ElevationOrdering, SecondHigher) {
  EXPECT_TRUE(ElevationLess({1, 1, 900.0}, {1, 2, 1000.0}));
  // Equal elevations are not less in either order, as a sort needs from its comparison; the
  // differing columns do not break the tie.
  EXPECT_FALSE(ElevationLess({1, 1, 1000.0}, {1, 2, 1000.0}));
}

}  // namespace
}  // namespace torva::snow
