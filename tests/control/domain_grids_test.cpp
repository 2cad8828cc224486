#include "control/domain_grids.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/model_fixture.h"
#include "control/domain_test_grids.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "support/test_files.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::FatalCode;
using test::Grid;
using test::Rows;

constexpr double N = -9999.0;

void ExpectGrid(const Matrix2& m, const Rows& expected, const std::string& what,
                double tolerance = 1e-12) {
  for (std::size_t r = 0; r < expected.size(); ++r)
    for (std::size_t c = 0; c < expected[r].size(); ++c)
      EXPECT_NEAR(m[static_cast<int>(r) + 1][static_cast<int>(c) + 1], expected[r][c], tolerance)
          << what << " at row " << r + 1 << ", column " << c + 1;
}

// --- cell sizes ---

struct CellSizeCase {
  const char* what;
  Rows x, y, area;  // empty: not loaded (made, starting at 0)
  Rows ex, ey, earea;
  bool info;
};

TEST(CheckCellSizes, DerivesTheMissingGrids) {
  // Cell size 10; cell (1, 3) lies outside the domain.
  const Rows zone{{1, 1, N}, {2, 2, 2}};
  const Rows tens{{10, 10, N}, {10, 10, 10}};
  const Rows ones{{1, 1, N}, {1, 1, 1}};
  const CellSizeCase cases[] = {
      {"nothing loaded", {}, {}, {}, tens, tens, ones, false},
      {"relative area 4 in one cell",
       {},
       {},
       {{4, 1, 7}, {1, 0.25, 1}},
       {{20, 10, N}, {10, 5, 10}},
       {{20, 10, N}, {10, 5, 10}},
       {{4, 1, N}, {1, 0.25, 1}},
       false},
      {"x and relative area",
       {{5, 20, 3}, {10, 10, 8}},
       {},
       {{1, 1, 1}, {2, 1, 0.8}},
       {{5, 20, N}, {10, 10, 8}},
       {{20, 5, N}, {20, 10, 10}},
       {{1, 1, N}, {2, 1, 0.8}},
       false},
      {"y and relative area",
       {},
       {{5, 20, 3}, {10, 10, 8}},
       {{1, 1, 1}, {2, 1, 0.8}},
       {{20, 5, N}, {20, 10, 10}},
       {{5, 20, N}, {10, 10, 8}},
       {{1, 1, N}, {2, 1, 0.8}},
       false},
      {"x and y",
       {{5, 20, 3}, {10, 10, 8}},
       {{40, 5, 3}, {10, 2, 15}},
       {},
       {{5, 20, N}, {10, 10, 8}},
       {{40, 5, N}, {10, 2, 15}},
       {{2, 1, N}, {1, 0.2, 1.2}},
       false},
      {"all three agree within 1e-5",
       {{5, 20, 3}, {10, 10, 8}},
       {{40, 5, 3}, {10, 2, 15}},
       {{2.000009, 0.99999, 5}, {1, 0.2, 1.2}},
       {{5, 20, N}, {10, 10, 8}},
       {{40, 5, N}, {10, 2, 15}},
       {{2.000009, 0.99999, N}, {1, 0.2, 1.2}},
       false},
      // One cell size alone: the other is the header's, never 0.
      {"x alone",
       {{5, 20, 3}, {10, 10, 8}},
       {},
       {},
       {{5, 20, N}, {10, 10, 8}},
       tens,
       {{0.5, 2, N}, {1, 1, 0.8}},
       true},
      {"y alone",
       {},
       {{5, 20, 3}, {10, 10, 8}},
       {},
       tens,
       {{5, 20, N}, {10, 10, 8}},
       {{0.5, 2, N}, {1, 1, 0.8}},
       true},
  };
  const GridGeometry g = test::TestGeometry(2, 3, 10.0);
  const Rows zeros{{0, 0, 0}, {0, 0, 0}};
  for (const CellSizeCase& c : cases) {
    Matrix2 zone_grid = Grid(zone);
    Matrix2 x = Grid(c.x.empty() ? zeros : c.x);
    Matrix2 y = Grid(c.y.empty() ? zeros : c.y);
    Matrix2 area = Grid(c.area.empty() ? zeros : c.area);
    CellSizeGrids grids{{&x, !c.x.empty(), "csx.asc"},
                        {&y, !c.y.empty(), "csy.asc"},
                        {&area, !c.area.empty(), "rca.asc"}};
    std::ostringstream screen;
    DiagStream diag(screen);
    CheckCellSizes(g, {1, 2}, zone_grid, grids, diag);
    ExpectGrid(x, c.ex, std::string(c.what) + ", CellSizeX");
    ExpectGrid(y, c.ey, std::string(c.what) + ", CellSizeY");
    ExpectGrid(area, c.earea, std::string(c.what) + ", RelCellArea");
    EXPECT_EQ(screen.str().rfind("Checking cell sizes for variable Cells...\n", 0), 0u) << c.what;
    EXPECT_EQ(screen.str().find("takes the cell size 10 of the zone grid") != std::string::npos,
              c.info)
        << c.what << ": " << screen.str();
  }
}

TEST(CheckCellSizes, StopsOnZeroOrInconsistentSizes) {
  struct Case {
    const char* what;
    Rows x, y, area;
    std::string message;
  };
  const std::string x_zero =
      "cell size in x direction is zero at row 2, column 2,\nread from file csx.asc\n";
  const std::string y_zero =
      "cell size in y direction is zero at row 2, column 2,\nread from file csy.asc";
  const std::string differ =
      "Cell size Y (10, from csy.asc) times\ncell size X (10, from csx.asc) \ndivided by the "
      "mean cell area is 1 and differs from \nthe relative grid cell size ";
  const Case cases[] = {
      {"x zero", {{1, 1}, {1, 0}}, {}, {{1, 1}, {1, 1}}, x_zero},
      {"x zero with y", {{1, 1}, {1, 0}}, {{1, 1}, {1, 1}}, {}, x_zero},
      {"y zero", {}, {{1, 1}, {1, 0}}, {{1, 1}, {1, 1}}, y_zero},
      {"area too large",
       {{10, 10}, {10, 10}},
       {{10, 10}, {10, 10}},
       {{1, 1}, {1, 1.00002}},
       differ + "1.00002 (from rca.asc) by more than 0.001%%\n"},
      {"area too small",
       {{10, 10}, {10, 10}},
       {{10, 10}, {10, 10}},
       {{1, 0.99998}, {1, 1}},
       differ + "0.99998 (from rca.asc) by more than 0.001%%\n"},
  };
  // Cell (1, 1) is outside the domain, so a zero there does not count.
  const GridGeometry g = test::TestGeometry(2, 2, 10.0);
  const Rows zeros{{0, 0}, {0, 0}};
  for (const Case& c : cases) {
    Matrix2 zone = Grid({{N, 1}, {1, 1}});
    Matrix2 x = Grid(c.x.empty() ? zeros : c.x);
    Matrix2 y = Grid(c.y.empty() ? zeros : c.y);
    Matrix2 area = Grid(c.area.empty() ? zeros : c.area);
    x[1][1] = 0.0;
    y[1][1] = 0.0;
    CellSizeGrids grids{{&x, !c.x.empty(), "csx.asc"},
                        {&y, !c.y.empty(), "csy.asc"},
                        {&area, !c.area.empty(), "rca.asc"}};
    std::ostringstream screen;
    DiagStream diag(screen);
    EXPECT_EQ(FatalCode([&] { CheckCellSizes(g, {1, 2}, zone, grids, diag); }), 66) << c.what;
    EXPECT_NE(screen.str().find(c.message + "\n"), std::string::npos)
        << c.what << ": " << screen.str();
  }
}

// --- coordinates ---

TEST(MakeCoordinates, RegularCornersWithoutCellSizes) {
  const GridGeometry g = test::TestGeometry(3, 4, 10.0);
  Matrix2 zone = Grid({{1, 1, 1, 1}, {1, N, 1, 1}, {1, 1, 1, 1}});
  Matrix2 cx(1, 3, 4, 3), cy(1, 3, 4, 3);
  std::vector<double> edge;
  MakeCoordinates(g, {1, 3}, zone, nullptr, nullptr, edge, cx, cy);
  ExpectGrid(cx, {{100, 110, 120, 130}, {100, N, 120, 130}, {100, 110, 120, 130}}, "CoordX");
  ExpectGrid(cy, {{220, 220, 220, 220}, {210, N, 210, 210}, {200, 200, 200, 200}}, "CoordY");
}

// Cell sizes of 4 rows x 3 columns; nodata counts as the header cell size 10.
const Rows kSizeX{{5, 20, 1}, {N, 3, 1}, {10, 10, 10}, {2, 2, 2}};
const Rows kSizeY{{1, 1, 1}, {7, N, 4}, {3, 9, 6}, {8, 5, 2}};
// Sums by hand: x from xllcorner 100 along each row; y from yllcorner 200
// up each column from the southern row; column 1 keeps its regular values.
const Rows kCoordX{{100, 105, 125}, {100, 110, 113}, {100, 110, 120}, {100, 102, 104}};
const Rows kCoordY{{230, 224, 212}, {220, 214, 208}, {210, 205, 202}, {200, 200, 200}};

TEST(MakeCoordinates, SumsTheCellSizes) {
  const GridGeometry g = test::TestGeometry(4, 3, 10.0);
  Matrix2 zone = Grid({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, N}});
  Matrix2 sx = Grid(kSizeX), sy = Grid(kSizeY);
  Matrix2 cx(1, 4, 3, 4), cy(1, 4, 3, 4);
  std::vector<double> edge;
  MakeCoordinates(g, {1, 4}, zone, &sx, &sy, edge, cx, cy);
  Rows ex = kCoordX, ey = kCoordY;
  ex[3][2] = N;
  ey[3][2] = N;
  ExpectGrid(cx, ex, "CoordX");
  ExpectGrid(cy, ey, "CoordY");
}

// The strips of any partition, each handed the edge of the strip below it,
// give the coordinates of the whole grid.
TEST(MakeCoordinates, StripsGiveTheWholeGridResult) {
  const GridGeometry whole = test::TestGeometry(4, 3, 10.0);
  const std::vector<std::vector<RowRange>> partitions{
      {{1, 2}, {3, 4}}, {{1, 1}, {2, 2}, {3, 4}}, {{1, 3}, {4, 4}}, {{1, 1}, {2, 3}, {4, 4}}};
  for (const auto& strips : partitions) {
    Matrix2 zone = Grid({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, N}});
    Matrix2 sx = Grid(kSizeX), sy = Grid(kSizeY);
    Matrix2 cx(1, 4, 3, 4), cy(1, 4, 3, 4);
    std::vector<double> edge;
    for (auto s = strips.rbegin(); s != strips.rend(); ++s) {
      GridGeometry g = whole;
      g.first_row = s->first;
      g.last_row = s->last;
      MakeCoordinates(g, *s, zone, &sx, &sy, edge, cx, cy);
    }
    Rows ey = kCoordY;
    ey[3][2] = N;
    ExpectGrid(cy, ey, "CoordY of " + std::to_string(strips.size()) + " strips");
    EXPECT_DOUBLE_EQ(cx[2][3], 113.0);
  }
}

// --- slope and aspect ---

TEST(SlopeAspectAt, PlanesAndFlats) {
  struct Case {
    const char* what;
    double n, s, w, e;
    double slope, aspect;
  };
  const double diagonal = std::atan(std::sqrt(2.0)) * 180.0 / M_PI;
  const Case cases[] = {
      {"rising east", 5, 5, 0, 20, 45, 270},
      {"rising west", 5, 5, 20, 0, 45, 90},
      {"rising north", 20, 0, 5, 5, 45, 180},
      {"rising south", 0, 20, 5, 5, 45, 0},
      {"flat", 7, 7, 7, 7, 0, 0},
      {"rising north-east", 20, 0, 0, 20, diagonal, 225},
      {"rising south-west", 0, 20, 20, 0, diagonal, 45},
  };
  for (const Case& c : cases) {
    const SlopeAspect sa = SlopeAspectAt(c.n, c.s, c.w, c.e, 10.0);
    EXPECT_NEAR(sa.slope, c.slope, 1e-9) << c.what;
    EXPECT_NEAR(sa.aspect, c.aspect, 1e-9) << c.what;
  }
}

std::string AsciiGrid(const Rows& rows, double cellsize) {
  std::ostringstream out;
  out << "ncols " << rows[0].size() << "\nnrows " << rows.size()
      << "\nxllcorner 0\nyllcorner 0\ncellsize " << cellsize << "\nNODATA_value -9999\n";
  for (const auto& row : rows) {
    for (double v : row) out << v << ' ';
    out << '\n';
  }
  return out.str();
}

// The four-neighbour differences are those of Zevenbergen and Thorne: the
// inner cells agree with gdaldem run with that algorithm.
TEST(ComputeSlopeAspect, InnerCellsAgreeWithGdaldem) {
  if (test::RunCommand("command -v gdaldem", ".").status != 0) GTEST_SKIP() << "no gdaldem";
  const int nrows = 7, ncols = 8;
  Rows dem(nrows, std::vector<double>(ncols));
  for (int r = 0; r < nrows; ++r)
    for (int c = 0; c < ncols; ++c) dem[r][c] = 300 + ((r * 7 + c * 13) % 11) * 3.5 + r * c;
  // A plateau whose centre is flat, and a hole.
  for (int r = 3; r <= 5; ++r)
    for (int c = 4; c <= 6; ++c) dem[r][c] = 333.0;
  dem[1][2] = N;

  test::TempDir dir;
  test::WriteFile(dir.file("dem.asc"), AsciiGrid(dem, 25.0));
  const test::RunResult run = test::RunCommand(
      "gdaldem slope -q -alg ZevenbergenThorne -of AAIGrid dem.asc slope.asc && "
      "gdaldem aspect -q -alg ZevenbergenThorne -zero_for_flat -of AAIGrid dem.asc aspect.asc",
      dir.path().string());
  ASSERT_EQ(run.status, 0) << run.output;
  const Rows gdal_slope = test::ReadAsciiGridRows(dir.file("slope.asc"));
  const Rows gdal_aspect = test::ReadAsciiGridRows(dir.file("aspect.asc"));
  ASSERT_EQ(gdal_slope.size(), static_cast<std::size_t>(nrows));

  const GridGeometry g = test::TestGeometry(nrows, ncols, 25.0);
  Matrix2 elevation = Grid(dem);
  Matrix2 slope(1, nrows, ncols, nrows), aspect(1, nrows, ncols, nrows);
  std::ostringstream screen;
  DiagStream diag(screen);
  ComputeSlopeAspect(g, {1, nrows}, elevation, &slope, &aspect, diag);
  EXPECT_EQ(screen.str(), "calculating the lokal topography (aspect, slope ...).. \n");

  int compared = 0;
  for (int r = 2; r < nrows; ++r) {
    for (int c = 2; c < ncols; ++c) {
      if (gdal_slope[r - 1][c - 1] == N) continue;  // a hole in the 3 x 3 window
      ++compared;
      // GDAL computes in single precision.
      EXPECT_NEAR(slope[r][c], gdal_slope[r - 1][c - 1], 1e-4) << r << ", " << c;
      EXPECT_NEAR(aspect[r][c], gdal_aspect[r - 1][c - 1], 1e-4) << r << ", " << c;
    }
  }
  EXPECT_EQ(compared, 5 * 6 - 6);
  EXPECT_DOUBLE_EQ(slope[5][6], 0.0);  // centre of the plateau
  EXPECT_DOUBLE_EQ(aspect[5][6], 0.0);
}

// Elevations of 3 x 4 cells with cell size 10: the inner cells (2, 2) and
// (2, 3) fall south (slope atan 0.5, aspect 180) and north (45, 0). Every
// other cell is filled in row-major order from its neighbours, cells filled
// before counting. Slopes take the mean value, aspects the mean direction:
// (1, 2) and (1, 3) see 180, 180 and 0, which point south; (1, 4) sees 180
// and 0, which cancel, so the mean value 90 stands; (2, 4) adds 90 to a
// cancelling pair; (3, 3) sees 180, 0, 90 and 180: south-east, 135; (3, 4)
// sees 0, 90 and 135, the sum of the unit vectors pointing (east, north) =
// (1 + sqrt(2) / 2, 1 - sqrt(2) / 2).
TEST(ComputeSlopeAspect, FillsBordersFromNeighbours) {
  const GridGeometry g = test::TestGeometry(3, 4, 10.0);
  Matrix2 elevation = Grid({{0, 10, 0, 0}, {0, 0, 0, 0}, {0, 0, 20, 0}});
  const double a = std::atan(0.5) * 180.0 / M_PI;
  const double b = 45.0;
  const double s33 = ((15 * a + 39 * b) / 54 + (51 * a + 21 * b) / 72 + a + b) / 4;
  const double s34 = (s33 + b + (15 * a + 39 * b) / 54) / 3;
  const Rows slope_expected{{a, (2 * a + b) / 3, (5 * a + 4 * b) / 9, (5 * a + 13 * b) / 18},
                            {(8 * a + b) / 9, a, b, (15 * a + 39 * b) / 54},
                            {(17 * a + b) / 18, (51 * a + 21 * b) / 72, s33, s34}};
  const double h = std::sqrt(2.0) / 2;
  const Rows aspect_expected{{180, 180, 180, 90},
                             {180, 180, 0, 90},
                             {180, 180, 135, std::atan2(1 + h, 1 - h) * 180.0 / M_PI}};
  Matrix2 slope(1, 3, 4, 3), aspect(1, 3, 4, 3);
  std::ostringstream screen;
  DiagStream diag(screen);
  ComputeSlopeAspect(g, {1, 3}, elevation, &slope, &aspect, diag);
  ExpectGrid(slope, slope_expected, "slope", 1e-9);
  ExpectGrid(aspect, aspect_expected, "aspect", 1e-9);

  // A loaded slope is left alone: only the aspect is computed.
  Matrix2 loaded = Grid({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
  Matrix2 aspect2(1, 3, 4, 3);
  ComputeSlopeAspect(g, {1, 3}, elevation, nullptr, &aspect2, diag);
  ExpectGrid(aspect2, aspect_expected, "aspect alone", 1e-9);
}

TEST(ComputeSlopeAspect, CellsNextToHoles) {
  // A plane rising 1 per cell to the east (cell size 2, dz/dx 0.5) with a
  // hole north of (3, 3): every cell with an elevation ends up with the
  // plane's slope and aspect.
  const GridGeometry g = test::TestGeometry(5, 5, 2.0);
  Rows plane(5, std::vector<double>{0, 1, 2, 3, 4});
  plane[1][2] = N;
  Matrix2 elevation = Grid(plane);
  Matrix2 slope(1, 5, 5, 5), aspect(1, 5, 5, 5);
  std::ostringstream screen;
  DiagStream diag(screen);
  ComputeSlopeAspect(g, {1, 5}, elevation, &slope, &aspect, diag);
  const double s = std::atan(0.5) * 180.0 / M_PI;
  for (int r = 1; r <= 5; ++r) {
    for (int c = 1; c <= 5; ++c) {
      // The hole's own cell has four valid neighbours and is computed.
      EXPECT_NEAR(slope[r][c], s, 1e-9) << r << ", " << c;
      EXPECT_NEAR(aspect[r][c], 270.0, 1e-9) << r << ", " << c;
    }
  }

  // A single cell with an elevation has nothing to fill from.
  Matrix2 lone = Grid({{N, N, N}, {N, 5, N}, {N, N, N}});
  Matrix2 slope2(1, 3, 3, 3), aspect2(1, 3, 3, 3);
  const GridGeometry g3 = test::TestGeometry(3, 3, 2.0);
  ComputeSlopeAspect(g3, {1, 3}, lone, &slope2, &aspect2, diag);
  EXPECT_EQ(slope2[2][2], N);
  EXPECT_EQ(aspect2[2][2], N);
}

TEST(FillFromNeighbours, MeanOfTheValidNeighboursInsideTheGrid) {
  struct Case {
    int r, c;
    double expected;
  };
  const GridGeometry g = test::TestGeometry(3, 3, 1.0);
  const Case cases[] = {
      {1, 1, (2.0 + 4.0) / 2},  // corner: (1,2), (2,1); (2,2) is nodata
      {2, 2, (1 + 2 + 3 + 4 + 6 + 7 + 9) / 7.0},
      {3, 3, 6.0},  // (2,3) only; (3,2) and (2,2) are nodata
  };
  for (const Case& c : cases) {
    Matrix2 grid = Grid({{1, 2, 3}, {4, N, 6}, {7, N, 9}});
    FillFromNeighbours(g, c.r, c.c, grid);
    EXPECT_DOUBLE_EQ(grid[c.r][c.c], c.expected) << c.r << ", " << c.c;
  }
  // A corner cell whose three neighbours are all nodata keeps its value.
  Matrix2 corner = Grid({{5, N, 8}, {N, N, 8}, {8, 8, 8}});
  FillFromNeighbours(g, 1, 1, corner);
  EXPECT_EQ(corner[1][1], 5.0);
}

// Aspects are directions: the centre takes the direction of the mean unit
// vector of its valid neighbours (north and south of it here); directions
// whose vectors cancel keep the mean value.
TEST(FillFromNeighbours, AspectsAverageAsDirections) {
  struct Case {
    double north, south;
    double expected;
  };
  const GridGeometry g = test::TestGeometry(3, 3, 1.0);
  const Case cases[] = {
      {350, 10, 0},                  // not 180
      {10, 350, 0}, {90, 270, 180},  // cancel: the mean value
      {0, 180, 90},                  // cancel: the mean value
      {10, 20, 15}, {300, 240, 270}, {355, 25, 10},
  };
  for (const Case& c : cases) {
    Matrix2 grid = Grid({{N, c.north, N}, {N, N, N}, {N, c.south, N}});
    FillFromNeighbours(g, 2, 2, grid, NeighbourMean::kDirection);
    // The same direction: 0 and 360 are one.
    EXPECT_NEAR(std::remainder(grid[2][2] - c.expected, 360.0), 0.0, 1e-9)
        << c.north << ", " << c.south;
    EXPECT_GE(grid[2][2], 0.0);
    EXPECT_LT(grid[2][2], 360.0);
    // The values without the direction flag: their mean.
    Matrix2 values = Grid({{N, c.north, N}, {N, N, N}, {N, c.south, N}});
    FillFromNeighbours(g, 2, 2, values);
    EXPECT_DOUBLE_EQ(values[2][2], (c.north + c.south) / 2);
  }
}

}  // namespace
}  // namespace torva
