/*
 * Checks how grids are filled from tables through an index grid, for land use layers and soil
 * properties. Small hand-made grids go through the fill, and the result is compared cell by cell.
 * An index without a table entry must end with fatal code 3. Matrix rows and columns count from 1,
 * the table indexes and the expected rows from 0.
 */
#include "control/domain_layers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/base/model_fixture.h"
#include "control/domain_test_grids.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"

namespace torva {
namespace {

using test::FatalCode;
using test::Grid;

using test::Rows;

// A no-data value apart from the -9999 of a missing layer.
constexpr double ND = -1.0;

GridGeometry Geometry(int nrows, int ncols) {
  GridGeometry g = test::TestGeometry(nrows, ncols, 1.0);
  g.nodata = ND;
  return g;
}

// The land use value picks the entry, counted from 0, and the layer picks the value in it, counted
// from 1: value 2 at (2,2) gives 30 for layer 1 and 32 for layer 3. Entry 1 has two values only,
// so (1,2) gets -9999 for layer 3.
TEST(FillLanduseLayerGrid, OwnDomainCellsTakeTheirLayer) {
  const GridGeometry g = Geometry(2, 3);
  Matrix2 zone = Grid({{1, 1, ND}, {1, 1, 1}});
  Matrix2 owner = Grid({{1, 1, 1}, {0, 1, 1}});  // this is process 1
  Matrix2 landuse = Grid({{0, 1, 0}, {1, 2, 0}});
  const std::vector<std::vector<double>> entries{{10, 11, 12}, {20, 21}, {30, 31, 32}};
  struct Case {
    int layer;
    Rows expected;
  };
  const Case cases[] = {
      {1, {{10, 20, ND}, {ND, 30, 10}}},
      {3, {{12, -9999, ND}, {ND, 32, 12}}},
  };
  for (const Case& c : cases) {
    Matrix2 out(1, 2, 3, 2);
    std::ostringstream screen;
    DiagStream diag(screen);
    FillLanduseLayerGrid({g, {1, 2}, 1, zone, owner}, landuse, entries, c.layer, out, diag);
    for (int r = 1; r <= 2; ++r)
      for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(out[r][k], c.expected[r - 1][k - 1]) << c.layer << ": " << r << ", " << k;
  }
}

TEST(FillLanduseLayerGrid, RefusesIndexesOutsideTheTable) {
  const GridGeometry g = Geometry(1, 2);
  Matrix2 zone = Grid({{1, 1}});
  Matrix2 owner = Grid({{0, 0}});
  const std::vector<std::vector<double>> entries{{10}, {20}};
  // With two entries, 2 is the first index too high. The value -1 is also the no-data value here,
  // so a domain cell without a land use is refused too.
  for (double bad : {2.0, -1.0, 0.5}) {
    Matrix2 landuse = Grid({{0, bad}});
    Matrix2 out(1, 1, 2, 1);
    std::ostringstream screen;
    DiagStream diag(screen);
    EXPECT_EQ(FatalCode([&] {
                FillLanduseLayerGrid({g, {1, 1}, 0, zone, owner}, landuse, entries, 1, out, diag);
              }),
              3)
        << bad;
    EXPECT_NE(screen.str().find("in grid landuse at row 1, column 2 (expected a whole number "
                                "from 0 to 1)"),
              std::string::npos)
        << screen.str();
  }
}

TEST(FillTopmodelSoilGrids, ValuesOfTheSoilEntries) {
  const GridGeometry g = Geometry(2, 2);
  // A zone value below nodata counts for two of the grids only.
  Matrix2 zone = Grid({{1, ND}, {-5, 2}});
  // The 7 has no entry, but its cell is no-data in the zone grid, so the index must not end the
  // run.
  Matrix2 soil = Grid({{1, 7}, {0, 0}});
  Matrix2 root = Grid({{0.5, 9}, {0.8, 1.2}});
  const std::vector<TopmodelSoil> soils{{0.2, 1e-5, 15}, {0.3, 2e-5, 25}};
  Matrix2 available(1, 2, 2, 2), conductivity(1, 2, 2, 2), porosity(1, 2, 2, 2);
  std::ostringstream screen;
  DiagStream diag(screen);
  FillTopmodelSoilGrids(g, zone, soil, &root, soils, {&available, &conductivity, &porosity}, diag);
  // First soil value times root value times 10, so 1.5 at (1,1). The porosity is the third soil
  // value divided by 100.
  const Rows e_available{{0.3 * 0.5 * 10, ND}, {ND, 0.2 * 1.2 * 10}};
  const Rows e_conductivity{{2e-5, ND}, {1e-5, 1e-5}};
  const Rows e_porosity{{0.25, ND}, {0.15, 0.15}};
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 2; ++c) {
      EXPECT_DOUBLE_EQ(available[r][c], e_available[r - 1][c - 1]) << r << ", " << c;
      EXPECT_DOUBLE_EQ(conductivity[r][c], e_conductivity[r - 1][c - 1]) << r << ", " << c;
      EXPECT_DOUBLE_EQ(porosity[r][c], e_porosity[r - 1][c - 1]) << r << ", " << c;
    }

  // A loaded grid is not made: only the others are filled.
  Matrix2 porosity2(1, 2, 2, 2);
  // The root grid may be null here because only the available grid depends on it.
  FillTopmodelSoilGrids(g, zone, soil, nullptr, soils, {nullptr, nullptr, &porosity2}, diag);
  EXPECT_DOUBLE_EQ(porosity2[1][1], 0.25);

  soil[2][2] = 2;
  EXPECT_EQ(FatalCode([&] {
              FillTopmodelSoilGrids(g, zone, soil, &root, soils,
                                    {&available, &conductivity, &porosity}, diag);
            }),
            3);
}

}  // namespace
}  // namespace torva
