#include "app/base/splines.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "support/fatal_code.h"

namespace torva {
namespace {

constexpr double kND = -9999.0;

// A 1-based matrix filled from a table of rows.
Matrix2 FromRows(const std::vector<std::vector<double>>& rows) {
  Matrix2 m(1, static_cast<int>(rows.size()), static_cast<int>(rows.front().size()), 0);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) m[static_cast<int>(r) + 1][c + 1] = rows[r][c];
  return m;
}

// Mesh of 5 rows and 4 columns: vertical columns at irregular x, rows at
// irregular y (north to south).
const std::vector<double> kMeshX = {0.0, 300.0, 700.0, 1250.0};
const std::vector<double> kMeshY = {1050.0, 750.0, 600.0, 250.0, 0.0};

// Mesh values f(y) + g(x) with f(y) = 5 + 3 sin(y / 400) and
// g(x) = 2 cos(x / 500) + x / 1000, evaluated with python3.
const std::vector<std::vector<double>> kMeshValues = {
    {8.481760895830266, 8.432432125649624, 7.521695181630749, 6.1294736647364},
    {9.862257344829082, 9.812928574648438, 8.902191630629563, 7.509970113735214},
    {9.992484959812163, 9.94315618963152, 9.032419245612646, 7.640197728718296},
    {8.755291818821387, 8.705963048640744, 7.795226104621868, 6.403004587727519},
    {7.0, 6.950671229819356, 6.0399342858004825, 4.647712768906133},
};

// The mesh with a diagnostics stream whose console output is kept.
struct MeshFixture {
  std::ostringstream screen;
  DiagStream diag{screen};
  Matrix2 x, y;
  MeshFixture() {
    std::vector<std::vector<double>> xr, yr;
    for (double yv : kMeshY) {
      xr.push_back(kMeshX);
      yr.push_back(std::vector<double>(kMeshX.size(), yv));
    }
    x = FromRows(xr);
    y = FromRows(yr);
  }
  SplineMesh Mesh() const {
    SplineMesh m;
    m.x = x.rows();
    m.y = y.rows();
    m.rows = 5;
    m.cols = 4;
    m.corner_x = 0.0;
    m.corner_y = 0.0;
    m.spacing_x = 300.0;
    m.spacing_y = 250.0;
    m.nodata = kND;
    return m;
  }
  TSplines Make(const SplineTarget& target) { return TSplines(diag, Mesh(), target, 0.0, 1.0, 0); }
};

// Model grid of nrows x ncols cells of size `cell` whose lower-left corner
// coordinates are held in the cell x and y grids.
struct GridFixture {
  Matrix2 cx, cy, mask, out;
  SplineTarget target;
  GridFixture(double xll, double yll, double cell, int nrows, int ncols)
      : cx(1, nrows, ncols, 0),
        cy(1, nrows, ncols, 0),
        mask(1, nrows, ncols, 0),
        out(1, nrows, ncols, 0) {
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) {
        cx[r][c] = xll + (c - 1) * cell;
        cy[r][c] = yll + (nrows - r) * cell;
        mask[r][c] = 1.0;
      }
    target.cell_x = cx.rows();
    target.cell_y = cy.rows();
    target.nrows = nrows;
    target.ncols = ncols;
    target.xllcorner = xll;
    target.yllcorner = yll;
    target.cellsize = cell;
    target.nodata = kND;
  }
};

// Runs both passes for the given mesh values and returns the filled grid.
void Interpolate(TSplines& splines, const std::vector<std::vector<double>>& values,
                 GridFixture& grid) {
  Matrix2 v = FromRows(values);
  Matrix2 y2(1, 5, 4, 0);
  splines.PrepareColumnSplines(v.rows(), y2.rows());
  splines.InterpolateGrid(v.rows(), y2.rows(), grid.out.rows());
}

void ExpectGrid(const Matrix2& out, const std::vector<std::vector<double>>& expected) {
  for (std::size_t r = 0; r < expected.size(); ++r)
    for (std::size_t c = 0; c < expected[r].size(); ++c) {
      const double got = out[static_cast<int>(r) + 1][c + 1];
      if (expected[r][c] == kND)
        EXPECT_EQ(got, kND) << "row " << r + 1 << " col " << c + 1;
      else
        EXPECT_NEAR(got, expected[r][c], 1e-9) << "row " << r + 1 << " col " << c + 1;
    }
}

TEST(TSplines, PrepareAndEvaluateMatchNaturalSpline) {
  // Second derivatives and values of scipy's CubicSpline(x, y,
  // bc_type='natural') through these points, computed with python3.
  MeshFixture mesh;
  GridFixture grid(0.0, 0.0, 200.0, 6, 7);
  TSplines splines = mesh.Make(grid.target);

  const double x[] = {0, 0, 1, 2.5, 3, 5.5, kND};
  const double y[] = {0, 1, -2, 0.5, 4, 2, kND};
  const double natural_y2[] = {0.0, 3.248456057007127, 7.838479809976246, -8.453206650831355, 0.0};
  double y2[7] = {0, 0, 0, 0, 0, 0, kND};
  splines.PrepareSpline(x, y, 1, 5, y2, kNaturalSplineEnd, kNaturalSplineEnd);
  for (int i = 1; i <= 5; ++i) EXPECT_NEAR(y2[i], natural_y2[i - 1], 1e-12) << i;

  // Consecutive increasing abscissae continue the search where it stopped.
  const double at[] = {0, 0.4, 1, 1.7, 2.9, 3, 4.25, 5.5};
  const double natural_at[] = {
      1.0, -0.38191353919239907, -2.0, -2.3712242808128794, 3.3387306413301654,
      4.0, 6.302033847980998,    2.0};
  int klo = 1, khi = 1;
  for (int i = 0; i < 8; ++i)
    EXPECT_NEAR(splines.EvaluateSpline({x, y, y2, 5}, klo, khi, at[i], kND, -1.0), natural_at[i],
                1e-12)
        << at[i];
  // Beyond the points: the default, no extrapolation.
  klo = 1;
  EXPECT_EQ(splines.EvaluateSpline({x, y, y2, 5}, klo, khi, 5.6, kND, -1.0), -1.0);
  EXPECT_EQ(splines.EvaluateSpline({x, y, y2, 5}, klo, khi, -0.1, kND, -1.0), -1.0);

  // The same points in descending order give the same second derivatives.
  const double xd[] = {0, 5.5, 3, 2.5, 1, 0};
  const double yd[] = {0, 2, 4, 0.5, -2, 1};
  double y2d[6] = {};
  splines.PrepareSpline(xd, yd, 1, 5, y2d, kNaturalSplineEnd, kNaturalSplineEnd);
  for (int i = 1; i <= 5; ++i) EXPECT_NEAR(y2d[i], natural_y2[5 - i], 1e-12) << i;

  // Given end slopes 0.5 and -1: bc_type=((1, 0.5), (1, -1.0)).
  const double clamped_y2[] = {-13.616030534351145, 6.232061068702292, 6.970483460559798,
                               -10.460050890585244, 4.990025445292622};
  const double clamped_at[] = {
      1.0, 0.3224305343511448, -2.0, -2.679392253322024, 3.3697567430025437,
      4.0, 5.1367286895674305, 2.0};
  splines.PrepareSpline(x, y, 1, 5, y2, 0.5, -1.0);
  for (int i = 1; i <= 5; ++i) EXPECT_NEAR(y2[i], clamped_y2[i - 1], 1e-12) << i;
  klo = 1;
  for (int i = 0; i < 8; ++i)
    EXPECT_NEAR(splines.EvaluateSpline({x, y, y2, 5}, klo, khi, at[i], kND, -1.0), clamped_at[i],
                1e-12)
        << at[i];
}

TEST(TSplines, EvaluateAtRunBoundaries) {
  MeshFixture mesh;
  GridFixture grid(0.0, 0.0, 200.0, 6, 7);
  TSplines splines = mesh.Make(grid.target);

  // Points 1..2 form a linear run, point 3 is missing, point 4 is a run of
  // one; entry 5 (behind the last point) holds no-data.
  const double x[] = {0, 0, 2, 4, 6, kND};
  const double y[] = {0, 1, 3, kND, 7, kND};
  const double y2[] = {0, 0, 0, kND, 0, kND};
  struct Case {
    double at;
    double expected;
  };
  const Case cases[] = {
      {1.0, 2.0},    // inside the linear run
      {2.0, 3.0},    // on the last point of the run
      {3.0, -1.0},   // between the run and the missing point
      {5.0, -1.0},   // next to the single point
      {6.0, 7.0},    // on the single point, the last one
      {6.5, -1.0},   // beyond the last point
      {-1.0, -1.0},  // before the first point
  };
  for (const Case& c : cases) {
    int klo = 1, khi = 1;
    EXPECT_EQ(splines.EvaluateSpline({x, y, y2, 4}, klo, khi, c.at, kND, -1.0), c.expected) << c.at;
  }
}

TEST(TSplines, BothPassesMatchSeparableNaturalSplines) {
  // With vertical mesh columns and values f(y) + g(x), both passes are exact
  // for the spline sums: the cell value is F(y) + G(x), F the natural spline
  // through (y_i, f(y_i)) and G the one through (x_j, g(x_j)). F at the
  // lattice rows y = 1000, 800, ..., 0 and G at the lattice columns
  // x = 0, 200, ..., 1200 from scipy's CubicSpline(bc_type='natural').
  const double f_at[] = {6.764643782923741,  7.715146260690763, 7.992484959812163,
                         7.5146428279649236, 6.439905239929596, 5.0};
  const double g_at[] = {2.0,
                         2.019271448467192,
                         1.7978041143493555,
                         1.3160326116791745,
                         0.7708090220216126,
                         0.2592152926121867,
                         -0.23105299827858897};

  MeshFixture mesh;
  // Model cells from x = -200 to 1400 and y = 1200 down to -400, one ring
  // beyond the lattice of 6 x 7 nodes (spacing 200 from (0, 0)).
  GridFixture grid(-200.0, -400.0, 200.0, 9, 9);
  grid.mask[4][5] = kND;
  grid.target.mask = grid.mask.rows();
  TSplines splines = mesh.Make(grid.target);
  EXPECT_EQ(splines.lattice_rows(), 6);
  EXPECT_EQ(splines.lattice_cols(), 7);

  Interpolate(splines, kMeshValues, grid);

  // Lattice node of each model row and column, 0 outside the lattice:
  // y = 1200 lies above it and y = -400 below; y = -200 is truncated toward
  // zero onto the southern lattice row like y = 0; x = -200 and 1400 lie
  // beside the lattice.
  const int node_row[] = {0, 1, 2, 3, 4, 5, 6, 6, 0};
  const int node_col[] = {0, 1, 2, 3, 4, 5, 6, 7, 0};
  for (int r = 1; r <= 9; ++r)
    for (int c = 1; c <= 9; ++c) {
      const int lr = node_row[r - 1];
      const int lc = node_col[c - 1];
      if (lr == 0 || lc == 0 || (r == 4 && c == 5))
        EXPECT_EQ(grid.out[r][c], kND) << r << "," << c;
      else
        EXPECT_NEAR(grid.out[r][c], f_at[lr - 1] + g_at[lc - 1], 1e-9) << r << "," << c;
    }
  // Two cells on the same node share the value.
  for (int c = 2; c <= 8; ++c) EXPECT_EQ(grid.out[7][c], grid.out[8][c]);

  // The same object serves the next step with new values.
  std::vector<std::vector<double>> doubled = kMeshValues;
  for (auto& row : doubled)
    for (double& v : row) v *= 2.0;
  Interpolate(splines, doubled, grid);
  EXPECT_NEAR(grid.out[3][4], 2.0 * (f_at[1] + g_at[2]), 1e-9);
}

TEST(TSplines, MissingValuesSplitTheSplines) {
  // Expected grids from the same two passes done with scipy's natural
  // CubicSpline on each run of valid values (python3); a lattice node
  // outside every run gets no-data, one exactly on a run's end point its
  // value.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> missing;  // mesh (row, column)
    std::vector<std::vector<double>> expected;
  };
  const Case cases[] = {
      {"column 3 all missing, column 4 a single point per row",
       {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}},
       {
           {8.764643782923741, 8.731757936136647, kND, kND, kND, kND, kND},
           {9.715146260690764, 9.682260413903668, kND, kND, kND, kND, kND},
           {9.992484959812163, 9.959599113025067, kND, kND, kND, kND, kND},
           {9.514642827964924, 9.481756981177828, kND, kND, kND, kND, kND},
           {8.439905239929598, 8.407019393142502, kND, kND, kND, kND, kND},
           {7.0, 6.967114153212904, kND, kND, kND, kND, kND},
       }},
      {"northern points of column 1 and a middle point of column 4 missing",
       {{1, 1}, {2, 1}, {3, 4}},
       {
           {kND, kND, 8.49454794292721, 8.041946337393306, 7.556938856320213, 7.036507099916445,
            6.495952678236081},
           {kND, kND, 9.446133130446665, 8.993964608813734, 8.504317880498396, 7.9737020905444655,
            7.419813934215951},
           {9.992484959812163, 10.009894663646776, 9.79468744585599, 9.316685976066784, kND, kND,
            kND},
           {9.422480404337339, 9.508646201989354, 9.328365616962198, 8.847072632043437, kND, kND,
            kND},
           {8.456528401001075, 8.462968100268746, 8.236648145240409, 7.7563417721188275,
            7.207925523230358, 6.684592582467776, 6.177655693094675},
           {7.0, 7.019271448467192, 6.797804114349355, 6.316032611679174, 5.770809022021614,
            5.259215292612187, 4.76894700172141},
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshFixture mesh;
    GridFixture grid(0.0, 0.0, 200.0, 6, 7);
    TSplines splines = mesh.Make(grid.target);
    std::vector<std::vector<double>> values = kMeshValues;
    for (auto [r, col] : c.missing) values[r - 1][col - 1] = kND;
    Matrix2 v = FromRows(values);
    Matrix2 y2(1, 5, 4, 0);
    splines.PrepareColumnSplines(v.rows(), y2.rows());
    for (auto [r, col] : c.missing) EXPECT_EQ(y2[r][col], kND);
    splines.InterpolateGrid(v.rows(), y2.rows(), grid.out.rows());
    ExpectGrid(grid.out, c.expected);
  }
}

TEST(TSplines, AllMissingGivesNoData) {
  MeshFixture mesh;
  GridFixture grid(0.0, 0.0, 200.0, 6, 7);
  TSplines splines = mesh.Make(grid.target);
  Interpolate(splines, std::vector<std::vector<double>>(5, std::vector<double>(4, kND)), grid);
  ExpectGrid(grid.out, std::vector<std::vector<double>>(6, std::vector<double>(7, kND)));
}

TEST(TSplines, WindowCoversTheCellsOnly) {
  MeshFixture mesh;
  {
    // Cells at x = 400..800 and y = 200..600 fall on lattice columns 3..5
    // and rows 3..5; the window adds one node on each side.
    GridFixture grid(400.0, 200.0, 200.0, 3, 3);
    TSplines splines = mesh.Make(grid.target);
    EXPECT_FALSE(splines.window_empty());
    EXPECT_EQ(splines.window_first_row(), 2);
    EXPECT_EQ(splines.window_last_row(), 6);
    EXPECT_EQ(splines.window_first_col(), 2);
    EXPECT_EQ(splines.window_last_col(), 6);
    Interpolate(splines, kMeshValues, grid);
    // F(600) + G(400) from the separable expectations above.
    EXPECT_NEAR(grid.out[1][1], 7.992484959812163 + 1.7978041143493555, 1e-9);
  }
  {
    // Cells on the lattice's edge: the window cannot widen beyond it.
    GridFixture grid(0.0, 0.0, 200.0, 1, 1);
    TSplines splines = mesh.Make(grid.target);
    EXPECT_EQ(splines.window_first_row(), 5);
    EXPECT_EQ(splines.window_last_row(), 6);
    EXPECT_EQ(splines.window_first_col(), 1);
    EXPECT_EQ(splines.window_last_col(), 2);
  }
  {
    // No cell on the lattice at all: nothing to compute, every cell no-data.
    GridFixture grid(5000.0, 5000.0, 200.0, 2, 2);
    TSplines splines = mesh.Make(grid.target);
    EXPECT_TRUE(splines.window_empty());
    Interpolate(splines, kMeshValues, grid);
    ExpectGrid(grid.out, {{kND, kND}, {kND, kND}});
  }
}

TEST(TSplines, SameAbscissaIsFatal82) {
  struct Case {
    const char* name;
    int row;  // mesh row whose coordinate is changed
    int col;  // mesh column
    bool y;   // change y (else x)
    double value;
    bool in_columns;  // fails in PrepareColumnSplines (else InterpolateGrid)
    const char* text;
  };
  const Case cases[] = {
      {"two rows of a column at the same y", 3, 2, true, 750.0, true,
       "The two input coordinates 750 (index 2) \nand 750 (index 3) for the "
       "1-D-Splineevaluation are the same!\n"},
      {"two columns at the same x", 2, 3, false, 300.0, false, "(index 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshFixture mesh;
    if (c.y)
      mesh.y[c.row][c.col] = c.value;
    else
      for (int r = 1; r <= 5; ++r) mesh.x[r][c.col] = c.value;
    GridFixture grid(0.0, 0.0, 200.0, 6, 7);
    TSplines splines = mesh.Make(grid.target);
    Matrix2 v = FromRows(kMeshValues);
    Matrix2 y2(1, 5, 4, 0);
    bool in_columns = true;
    const int code = test::FatalCode([&] {
      splines.PrepareColumnSplines(v.rows(), y2.rows());
      in_columns = false;
      splines.InterpolateGrid(v.rows(), y2.rows(), grid.out.rows());
    });
    EXPECT_EQ(code, kCodeSplineSameAbscissa);
    EXPECT_EQ(in_columns, c.in_columns);
    // The console shows the text of the entry and a line end.
    EXPECT_NE(mesh.screen.str().find(c.text), std::string::npos) << mesh.screen.str();
    EXPECT_EQ(mesh.screen.str().back(), '\n');
    EXPECT_EQ(mesh.diag.level(), DiagStream::PrefixLevel("FATAL: ", nullptr));
  }
  // A missing value between the two points separates them: no failure.
  MeshFixture mesh;
  mesh.y[3][2] = 750.0;
  GridFixture grid(0.0, 0.0, 200.0, 6, 7);
  TSplines splines = mesh.Make(grid.target);
  std::vector<std::vector<double>> values = kMeshValues;
  values[2][1] = kND;
  EXPECT_NO_THROW(Interpolate(splines, values, grid));
}

TEST(TSplines, RotatePoint) {
  MeshFixture mesh;
  GridFixture grid(100.0, 50.0, 200.0, 6, 7);
  TSplines splines = mesh.Make(grid.target);
  const double quarter = 1.570796326795;
  struct Case {
    double angle, x, y, rx, ry;
  };
  // Rotation about (100, 50) by minus the angle, worked by hand.
  const Case cases[] = {
      {quarter, 101.0, 50.0, 100.0, 49.0},  // east turns to south
      {quarter, 100.0, 52.0, 102.0, 50.0},  // north (dx = 0) turns to east
      {quarter, 100.0, 47.0, 97.0, 50.0},   // south (dx = 0) turns to west
      {-quarter, 103.0, 54.0, 96.0, 53.0},  // (3, 4) turns to (-4, 3)
      {0.3, 100.0, 50.0, 100.0, 50.0},      // the centre stays
  };
  for (const Case& c : cases) {
    double x = c.x, y = c.y;
    splines.RotatePoint(c.angle, x, y);
    EXPECT_NEAR(x, c.rx, 1e-9) << c.x << "," << c.y;
    EXPECT_NEAR(y, c.ry, 1e-9) << c.x << "," << c.y;
  }
  // Without rotation the corner is node (M, 1) itself; turned by a quarter
  // about (100, 50), the node (0, 0) goes to (50, 150).
  EXPECT_NEAR(splines.rotated_corner_x(), 0.0, 1e-9);
  EXPECT_NEAR(splines.rotated_corner_y(), 0.0, 1e-9);
  TSplines turned(mesh.diag, mesh.Mesh(), grid.target, quarter, 1.0, 0);
  EXPECT_NEAR(turned.rotated_corner_x(), 50.0, 1e-9);
  EXPECT_NEAR(turned.rotated_corner_y(), 150.0, 1e-9);
}

TEST(TSplines, UnusableLatticeOrMeshIsRefused) {
  MeshFixture mesh;
  // A zero cell size would need an endless lattice.
  GridFixture zero(0.0, 0.0, 0.0, 2, 2);
  EXPECT_THROW(TSplines(mesh.diag, mesh.Mesh(), zero.target, 0.0, 1.0, 0), std::bad_alloc);
  // A mesh without points.
  GridFixture grid(0.0, 0.0, 200.0, 2, 2);
  SplineMesh empty = mesh.Mesh();
  empty.rows = 0;
  EXPECT_THROW(TSplines(mesh.diag, empty, grid.target, 0.0, 1.0, 0), std::invalid_argument);
}

}  // namespace
}  // namespace torva
