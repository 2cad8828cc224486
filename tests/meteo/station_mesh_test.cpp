#include "meteo/station_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"

namespace torva {
namespace {

constexpr double kDeg = 0.017453292519944444;  // radians per degree
constexpr double kN = 9999.0;
constexpr double kMark = -10000.0;

// A 3 x 3 mesh with spacing sx along the direction `angle` and sy across it,
// from `origin`; station number 1 + i + 3 j sits at mesh position (i, j).
struct Mesh {
  std::vector<double> x, y;
  Mesh(double ox, double oy, double angle_deg, double sx, double sy) {
    const double c = std::cos(angle_deg * kDeg);
    const double s = std::sin(angle_deg * kDeg);
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 3; ++i) {
        x.push_back(ox + sx * i * c - sy * j * s);
        y.push_back(oy + sx * i * s + sy * j * c);
      }
    }
  }
};

IdwParams Idw() {
  IdwParams p;
  p.weight = 2.0;
  p.code = IdwCode(2.0);
  p.max_distance = 1e30;
  p.nodata.bound = kN;
  return p;
}

TEST(FindNearestStations, OrientationOfMeshes) {
  struct Case {
    const char* name;
    Mesh mesh;
    double slope_deg, ratio;
  } cases[] = {
      {"aligned square", Mesh(1000, 2000, 0, 1000, 1000), 0.0, 1.0},
      {"turned by 30", Mesh(5000, 3000, 30, 1000, 1000), 30.0, 0.995},
      // Nearest neighbours lie across the 30-degree axis (at -60 degrees,
      // taken as 120); subtracting 90 gives the same orientation.
      {"turned, narrow across", Mesh(5000, 3000, 30, 1000, 600), 30.0, 0.995},
      {"turned by -20, narrow across", Mesh(5000, 3000, -20, 1000, 600), -20.0, 0.995},
      // Neighbours along -20 degrees (taken as 160) give 160 - 90: the frame
      // follows the mesh with its axes swapped.
      {"turned by -20, narrow along", Mesh(5000, 3000, -20, 600, 1000), 70.0, 0.995},
  };
  for (const Case& c : cases) {
    const MeshOrientation o = FindNearestStations(c.mesh.x, c.mesh.y);
    EXPECT_NEAR(o.slope_deg, c.slope_deg, 1e-6) << c.name;
    EXPECT_EQ(o.ratio, c.ratio) << c.name;
    EXPECT_TRUE(o.usable) << c.name;
    EXPECT_EQ(o.without_neighbour, 0) << c.name;
  }
}

TEST(NearestNeighbours, PrefersStationsThatHaveNotChosenIt) {
  struct Case {
    const char* name;
    std::vector<double> x, y;
    std::vector<int> expected;
  } cases[] = {
      // 1 takes 2 (2500); 2 skips 1 (it chose 2), takes 3 (22500), then 4
      // (10000); 3 takes 1; 4 takes 1 (12500), skips 2 (it chose 4) but 12500
      // is more than 1.01 x 10000, so 4 takes 2 after all.
      {"one-percent rule", {0, 0, 0, 100}, {200, 250, 100, 250}, {2, 4, 1, 2}},
      // Within 1 %: 4 keeps 1 (10050 against 10000).
      {"within one percent", {0, 0, 0, std::sqrt(9399.75)}, {200, 250, 100, 225.5}, {2, 4, 1, 1}},
      {"two", {0, 1000}, {0, 0}, {2, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NearestNeighbours(c.x, c.y), c.expected) << c.name;
  }
}

TEST(FindNearestStations, TooFewStationsOrNoNeighbourIsNotUsable) {
  struct Case {
    const char* name;
    std::vector<double> x, y;
    int without_neighbour;
  } cases[] = {
      {"none", {}, {}, 0},
      {"one", {5}, {5}, 1},
      // The second station's only candidate has chosen it already.
      {"two", {0, 1000}, {0, 0}, 1},
      // Four stations choose the centre, which is last and finds no one left.
      {"star", {1000, -1000, 0, 0, 0}, {0, 0, 1000, -1000, 0}, 1},
  };
  for (const Case& c : cases) {
    const MeshOrientation o = FindNearestStations(c.x, c.y);
    EXPECT_FALSE(o.usable) << c.name;
    EXPECT_EQ(o.without_neighbour, c.without_neighbour) << c.name;
    EXPECT_TRUE(std::isfinite(o.slope_deg)) << c.name;
  }
}

TEST(AverageStationDistance, SpacingsOfMeshes) {
  struct Case {
    Mesh mesh;
    double angle_deg, dx, dy;
  } cases[] = {
      {Mesh(1000, 2000, 0, 1000, 1000), 0, 1000, 1000},
      {Mesh(5000, 3000, 30, 1000, 600), 30, 1000, 600},
  };
  for (const Case& c : cases) {
    std::vector<double> rx, ry;
    for (std::size_t j = 0; j < c.mesh.x.size(); ++j) {
      const PlanePoint p = RotatePoint({0, 0, c.angle_deg * kDeg}, c.mesh.x[j], c.mesh.y[j]);
      rx.push_back(p.x);
      ry.push_back(p.y);
    }
    std::ostringstream out;
    DiagStream diag(out);
    const MeshSpacing s = AverageStationDistance(diag, rx, ry);
    EXPECT_NEAR(s.dx, c.dx, 1e-6);
    EXPECT_NEAR(s.dy, c.dy, 1e-6);
    EXPECT_EQ(s.tolerance, 0.25);
    EXPECT_NE(out.str().find("avg. horizontal distance: "), std::string::npos);
    EXPECT_NE(out.str().find("avg. vertical   distance: "), std::string::npos);
  }
  // A single station has no neighbour on either side.
  std::ostringstream out;
  DiagStream diag(out);
  const std::vector<double> one{5};
  const MeshSpacing s = AverageStationDistance(diag, one, one);
  EXPECT_EQ(s.dx, -9999.0);
  EXPECT_EQ(s.dy, -9999.0);
}

TEST(FindStationInWindow, StrictBoundsFirstStation) {
  const std::vector<double> x{10, 20, 15, 15}, y{0, 0, 5, 5};
  EXPECT_EQ(FindStationInWindow(x, y, 0, 0, 5, 25, -1, 10), 1);
  EXPECT_EQ(FindStationInWindow(x, y, 0, 0, 10, 25, -1, 10), 2);  // 10 is on the bound
  EXPECT_EQ(FindStationInWindow(x, y, 10, 0, 1, 9, 0, 10), 3);    // relative to (10, 0)
  EXPECT_EQ(FindStationInWindow(x, y, 0, 0, 5, 25, 0, 10), 3);    // y = 0 is on the bound
  EXPECT_EQ(FindStationInWindow(x, y, 0, 0, 30, 40, -10, 10), 0);
  const MeshSpacing spacing{10, 5, 0.25};
  EXPECT_EQ(NeighbourOnSide(x, y, spacing, 1, MeshSide::kRight), 2);
  EXPECT_EQ(NeighbourOnSide(x, y, spacing, 2, MeshSide::kLeft), 1);
  EXPECT_EQ(NeighbourOnSide(x, y, spacing, 1, MeshSide::kAbove), 0);
  EXPECT_EQ(NeighbourOnSide(x, y, spacing, 0, MeshSide::kRight), 0);
}

// Corners on the aligned mesh with spacing 1000 from (0, 0): the cell
// [1000, 2000] x [1000, 2000] has corners 9 (upper right), 8, 5, 6.
TEST(ChooseLookupStations, CornersFromEverySide) {
  const Mesh m(0, 0, 0, 1000, 1000);
  const MeshSpacing spacing{1000, 1000, 0.25};
  struct Case {
    double x, y;
    LookupCorners expected;
  } cases[] = {
      {1300, 1400, {9, 8, 5, 6}},  // nearest 5 lies lower left
      {1700, 1800, {9, 8, 5, 6}},  // nearest 9 upper right
      {1700, 1200, {9, 8, 5, 6}},  // nearest 6 lower right
      {1200, 1700, {9, 8, 5, 6}},  // nearest 8 upper left
      {1000, 1300, {9, 8, 5, 6}},  // nearest 5 at the point's x: it lies left
      {1000, 1700, {9, 8, 5, 6}},  // nearest 8 at the point's x: it lies left
      {2300, 1300, {0, 9, 6, 0}},  // beyond the right edge: no station to the right
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseLookupStations(m.x, m.y, spacing, c.x, c.y), c.expected) << c.x << " " << c.y;
  }
  EXPECT_EQ(ChooseLookupStations({}, {}, spacing, 0, 0), (LookupCorners{0, 0, 0, 0}));
}

TEST(Bilinear, HandValuesAndFallbacks) {
  const Mesh m(0, 0, 0, 1000, 1000);
  // Values of the plane 1 + x/1000 + 3 y/1000, which is the station number.
  std::vector<double> v{1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<double> z(9, 0.0);
  const IdwParams idw = Idw();
  const LookupCorners cell{9, 8, 5, 6};
  struct Case {
    double x, y, expected;
  } cases[] = {
      // hx = 0.3, ly = 0.6: 9*.3*.4 + 8*.7*.4 + 5*.7*.6 + 6*.3*.6 = 6.5.
      {1300, 1400, 6.5},
      {1000, 2000, 8},
      {2000, 1000, 6},
      // No clamping: hx = 1.5 extrapolates the plane, 1 + 2.5 + 4.2.
      {2500, 1400, 7.7},
  };
  StationSet s{m.x, m.y, m.x, m.y, z, v};
  for (const Case& c : cases) {
    EXPECT_NEAR(Bilinear(cell, s, idw, c.x, c.y), c.expected, 1e-12) << c.x << " " << c.y;
  }
  // One station at every corner: its value.
  EXPECT_EQ(Bilinear({4, 4, 4, 4}, s, idw, 1300, 1400), 4.0);
  // A missing corner value, a corner 0 or a cell of zero width: distance
  // weighting at the point.
  const double idw_value = IDWAnisotropic(s, idw, 1300, 1400);
  EXPECT_EQ(Bilinear({0, 9, 6, 0}, s, idw, 1300, 1400), idw_value);
  EXPECT_EQ(Bilinear({5, 5, 2, 6}, s, idw, 1300, 1400), idw_value);
  EXPECT_EQ(Bilinear({9, 8, 8, 6}, s, idw, 1300, 1400), idw_value);
  v[5] = kMark;
  s.value = v;
  EXPECT_EQ(Bilinear(cell, s, idw, 1300, 1400), IDWAnisotropic(s, idw, 1300, 1400));
  EXPECT_EQ(Bilinear({6, 6, 6, 6}, s, idw, 1300, 1400), IDWAnisotropic(s, idw, 1300, 1400));
}

// On the mesh turned by 30 degrees, set up the way the interpolator does it
// (orientation, rotated frame, spacings, corners), the bilinear value of a
// plane given in plain coordinates reproduces the plane.
TEST(Bilinear, TurnedMeshReproducesPlane) {
  const Mesh m(5000, 3000, 30, 1000, 1000);
  const MeshOrientation o = FindNearestStations(m.x, m.y);
  ASSERT_TRUE(o.usable);
  const RotatedFrame frame{0, 0, o.slope_deg * kDeg};
  std::ostringstream out;
  DiagStream diag(out);
  const RotatedStations r = SetupAnisotropy(diag, frame, o.ratio, m.x, m.y);
  const MeshSpacing spacing = AverageStationDistance(diag, r.x, r.y);
  auto plane = [](double x, double y) { return 2.0 + 0.003 * x - 0.001 * y; };
  std::vector<double> v, z(9, 0.0);
  for (std::size_t j = 0; j < 9; ++j) v.push_back(plane(m.x[j], m.y[j]));
  const StationSet s{m.x, m.y, r.x, r.y, z, v};
  IdwParams idw = Idw();
  idw.ratio = o.ratio;
  // Points inside the two upper mesh cells, given by their mesh position.
  struct Case {
    double i, j;
    LookupCorners expected;
  } cases[] = {{0.3, 1.6, {8, 7, 4, 5}}, {1.8, 1.1, {9, 8, 5, 6}}, {1.5, 1.5, {9, 8, 5, 6}}};
  const double c = std::cos(30 * kDeg), sn = std::sin(30 * kDeg);
  for (const Case& k : cases) {
    const double px = 5000 + 1000 * (k.i * c - k.j * sn);
    const double py = 3000 + 1000 * (k.i * sn + k.j * c);
    const PlanePoint p = RotatePoint(frame, px, py);
    const LookupCorners corners = ChooseLookupStations(r.x, r.y, spacing, p.x, p.y);
    EXPECT_EQ(corners, k.expected) << k.i << " " << k.j;
    EXPECT_NEAR(Bilinear(corners, s, idw, p.x, p.y), plane(px, py), 1e-9) << k.i << " " << k.j;
  }
}

TEST(StationMeshColumns, ColumnsFromTheLeftEachFromTheTop) {
  struct Case {
    const char* name;
    std::vector<double> x, y;
    std::vector<std::vector<int>> expected;
  };
  const std::vector<Case> cases = {
      {"3 x 3 mesh",
       {0, 100, 200, 0, 100, 200, 0, 100, 200},
       {0, 0, 0, 100, 100, 100, 200, 200, 200},
       {{7, 4, 1}, {8, 5, 2}, {9, 6, 3}}},
      {"upper right corner missing",
       {0, 100, 200, 0, 100, 200, 0, 100},
       {0, 0, 0, 100, 100, 100, 200, 200},
       {{7, 4, 1}, {8, 5, 2}, {6, 3}}},
      // Station 3 lies 1.3 spacings above station 2, beyond the window of
      // 0.75 to 1.25 spacings: it starts a column of its own.
      {"gap of 1.3 spacings",
       {0, 0, 0, 100, 100, 100},
       {0, 100, 230, 0, 100, 200},
       {{2, 1}, {3}, {6, 5, 4}}},
      // Within 0.25 spacings sideways a station still continues the column.
      {"sideways within the tolerance", {0, 20, 100, 100}, {0, 100, 0, 100}, {{2, 1}, {4, 3}}},
  };
  const MeshSpacing spacing{100, 100, 0.25};
  for (const Case& c : cases)
    EXPECT_EQ(StationMeshColumns(c.x, c.y, spacing), c.expected) << c.name;
}

}  // namespace
}  // namespace torva
