#include "meteo/station_interpolation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

// Owns station arrays and hands out a StationSet over them.
struct Stations {
  std::vector<double> x, y, z, v;
  StationSet Set() const { return {x, y, x, y, z, v}; }
};

constexpr double kN = 9999.0;       // no-data bound of the tests
constexpr double kMark = -10000.0;  // -N - 1

IdwParams Idw(double weight, double max_distance, double ratio = 1.0) {
  IdwParams p;
  p.weight = weight;
  p.code = IdwCode(weight);
  p.max_distance = max_distance;
  p.ratio = ratio;
  p.nodata.bound = kN;
  return p;
}

TEST(IdwCode, SelectsFastWeightings) {
  EXPECT_EQ(IdwCode(2.0), 2000);
  EXPECT_EQ(IdwCode(2.0005), 2000);
  EXPECT_EQ(IdwCode(1.0), 1000);
  EXPECT_EQ(IdwCode(1.5), 1500);
  EXPECT_NE(IdwCode(1e300), 2000);
}

struct IdwCase {
  const char* name;
  double weight;
  double max_distance;  // as stored (squared under code 2000)
  std::vector<double> x, y, v;
  double px, py;
  double expected;
};

// Expected values by hand: w = 1/q^p with q = distance, q = 1 at distance 0.
TEST(IDW, HandValues) {
  const double big = 1e30;
  const IdwCase cases[] = {
      // A at the point (q = 1), B at 5, C at 10: (10 + 20/25 + 40/100) / 1.05.
      {"power 2", 2.0, big, {0, 3, 6}, {0, 4, 8}, {10, 20, 40}, 0, 0, 11.2 / 1.05},
      // (10 + 20/5 + 40/10) / (1 + 0.2 + 0.1).
      {"power 1", 1.0, big, {0, 3, 6}, {0, 4, 8}, {10, 20, 40}, 0, 0, 18.0 / 1.3},
      // (10 + 20/125 + 40/1000) / (1 + 0.008 + 0.001).
      {"power 3", 3.0, big, {0, 3, 6}, {0, 4, 8}, {10, 20, 40}, 0, 0, 10.2 / 1.009},
      // A station at the point weighs as one at distance 1, in every weighting.
      {"tie p2", 2.0, big, {0, 1}, {0, 0}, {10, 30}, 0, 0, 20.0},
      {"tie p1", 1.0, big, {0, 1}, {0, 0}, {10, 30}, 0, 0, 20.0},
      {"tie p3", 3.0, big, {0, 1}, {0, 0}, {10, 30}, 0, 0, 20.0},
      // Missing values do not count.
      {"missing", 2.0, big, {0, 3, 6}, {0, 4, 8}, {kMark, 20, -12000}, 0, 0, 20.0},
      // Radius 1000, stored squared for power 2: 999 counts, 1001 does not.
      {"radius p2",
       2.0,
       1e6,
       {999, 0, 1000},
       {0, 1001, 0},
       {5, 50, 7},
       0,
       0,
       (5 / 998001.0 + 7 / 1e6) / (1 / 998001.0 + 1 / 1e6)},
      {"radius p1", 1.0, 1000, {999, 0}, {0, 1001}, {5, 50}, 0, 0, 5.0},
      {"radius p1.5", 1.5, 1000, {999, 0}, {0, 1001}, {5, 50}, 0, 0, 5.0},
      // Code 2000 with a weight just above 2 compares squared distances with
      // the radius stored squared, as for 2 itself: 999 counts, 1001 does not.
      {"code 2000 squared", 2.0005, 1e6, {999, 0}, {0, 1001}, {5, 50}, 0, 0, 5.0},
      // Nothing within the radius, or no valid station: the no-station value.
      {"none in radius", 2.0, 1e6, {2000}, {0}, {5}, 0, 0, kMark},
      {"none valid", 2.0, big, {0, 1}, {0, 0}, {kMark, kMark}, 0, 0, kMark},
      {"no stations", 2.0, big, {}, {}, {}, 0, 0, kMark},
  };
  for (const IdwCase& c : cases) {
    Stations s{c.x, c.y, std::vector<double>(c.x.size(), 0.0), c.v};
    const IdwParams p = Idw(c.weight, c.max_distance);
    EXPECT_NEAR(IDW(s.Set(), p, c.px, c.py), c.expected, 1e-12) << c.name;
    // With ratio 1 and unrotated coordinates the anisotropic form agrees.
    EXPECT_NEAR(IDWAnisotropic(s.Set(), p, c.px, c.py), c.expected, 1e-12) << c.name;
  }
}

TEST(IDWAnisotropic, ShortensDistancesAlongMainAxis) {
  // S1 10 along x (counts as 5 with ratio 0.5), S2 6 along y.
  const Stations s{{10, 0}, {0, 6}, {0, 0}, {0, 12}};
  // Weights 1/25 and 1/36: 12/36 / (1/25 + 1/36) = 300/61; plain: 1200/136.
  EXPECT_NEAR(IDWAnisotropic(s.Set(), Idw(2, 1e30, 0.5), 0, 0), 300.0 / 61.0, 1e-12);
  EXPECT_NEAR(IDW(s.Set(), Idw(2, 1e30, 0.5), 0, 0), 1200.0 / 136.0, 1e-12);
  // The ratio applies inside the radius test too: with the squared radius 30
  // S1 (25) counts and S2 (36) does not.
  EXPECT_NEAR(IDWAnisotropic(s.Set(), Idw(2, 30, 0.5), 0, 0), 0.0, 1e-12);
}

TEST(StationNoData, MarkIsMissingWhateverItsValue) {
  // For a huge bound, -N - 1 rounds to -N; it must still count as missing.
  StationNoData nd{1e17};
  ASSERT_EQ(nd.NoStation(), -1e17);
  EXPECT_FALSE(nd.Valid(nd.NoStation()));
  EXPECT_FALSE(nd.CountsForFit(nd.NoStation()));
  EXPECT_TRUE(nd.Valid(5.0));
  EXPECT_FALSE(nd.Valid(std::nan("")));
  Stations s{{0, 10}, {0, 0}, {0, 0}, {nd.NoStation(), 4.0}};
  IdwParams p = Idw(2, 1e30);
  p.nodata = nd;
  EXPECT_DOUBLE_EQ(IDW(s.Set(), p, 0, 0), 4.0);
  EXPECT_DOUBLE_EQ(Thiessen(s.Set(), nd, 0, 0), 4.0);
}

TEST(Thiessen, NearestValidStationLaterWinsTies) {
  const StationNoData nd{kN};
  struct Case {
    std::vector<double> x, y, v;
    double px, py, expected;
  } cases[] = {
      {{-1, 1}, {0, 0}, {1, 2}, 0, 0, 2},           // tie: the later one
      {{-1, 1, 5}, {0, 0, 0}, {1, 2, 3}, 4, 0, 3},  // plain nearest
      {{-1, 1}, {0, 0}, {1, kMark}, 0.9, 0, 1},     // nearest is missing
      {{-1, 1}, {0, 0}, {kMark, kMark}, 0, 0, kMark},
      {{1e6}, {1e6}, {7}, 0, 0, 7},  // no radius applies
  };
  for (const Case& c : cases) {
    Stations s{c.x, c.y, std::vector<double>(c.x.size(), 0.0), c.v};
    EXPECT_DOUBLE_EQ(Thiessen(s.Set(), nd, c.px, c.py), c.expected);
  }
}

TEST(CarryToElevation, InversionCases) {
  struct Case {
    double z_s, z, h, expected;
  } cases[] = {
      // g = -0.0065 below, g2 = 0.002 above, station value 10.
      {500, 1500, -9999, 10 - 6.5},                  // no inversion
      {500, 800, 1000, 10 + 300 * -0.0065},          // both below
      {500, 1500, 1000, 10 - 3.25 + 500 * 0.002},    // up through h
      {1200, 1500, 1000, 10 + 300 * 0.002},          // both above
      {1200, 800, 1000, 10 - 0.4 + -200 * -0.0065},  // down through h
      {1000, 1000, 1000, 10},                        // at h
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(CarryToElevation(10, c.z_s, c.z, -0.0065, c.h, 0.002), c.expected, 1e-12)
        << c.z_s << " " << c.z << " " << c.h;
  }
}

TEST(ThiessenLapseRate, EarlierWinsTiesAndKeepsZero) {
  const StationNoData nd{kN};
  // Two stations at equal distance; the earlier one (altitude 500, value 10).
  Stations s{{-1, 1}, {0, 0}, {500, 1000}, {10, 4}};
  const LapseRateParams plain = LapseRateSettings(-0.0065, -9999, -9999, false);
  EXPECT_NEAR(ThiessenLapseRate(s.Set(), nd, 0, 0, 800, plain), 10 + 300 * -0.0065, 1e-12);
  // An inversion height without an upper lapse rate is not used.
  const LapseRateParams no_upper = LapseRateSettings(-0.0065, 600, -9999, false);
  EXPECT_EQ(no_upper.inversion_height, -9999);
  EXPECT_NEAR(ThiessenLapseRate(s.Set(), nd, 0, 0, 800, no_upper), 10 + 300 * -0.0065, 1e-12);
  const LapseRateParams inv = LapseRateSettings(-0.0065, 600, 0.01, false);
  EXPECT_NEAR(ThiessenLapseRate(s.Set(), nd, 0, 0, 800, inv), 10 + 100 * -0.0065 + 200 * 0.01,
              1e-12);
  // A nearest value of exactly 0 stays 0 with keep-zero, whatever the rate.
  s.v = {0.0, 4};
  EXPECT_EQ(ThiessenLapseRate(s.Set(), nd, 0, 0, 3000, LapseRateSettings(-1, -9999, -9999, true)),
            0.0);
  EXPECT_NEAR(
      ThiessenLapseRate(s.Set(), nd, 0, 0, 600, LapseRateSettings(-0.01, -9999, -9999, false)),
      -1.0, 1e-12);
  // A missing nearest station yields to the next valid one; none: the mark.
  s.v = {kMark, 4};
  EXPECT_NEAR(ThiessenLapseRate(s.Set(), nd, 0, 0, 1000, plain), 4.0, 1e-12);
  s.v = {kMark, kMark};
  EXPECT_EQ(ThiessenLapseRate(s.Set(), nd, 0, 0, 1000, plain), kMark);
}

TEST(RotatePoint, TurnsAboutLowerLeftCorner) {
  const double deg30 = 30 * 0.017453292519944444;
  const RotatedFrame f{100, 200, deg30};
  struct Case {
    double x, y, ex, ey;
  } cases[] = {
      // r = 10 at 30 degrees lands on the x' axis.
      {100 + 10 * std::cos(deg30), 200 + 10 * std::sin(deg30), 110, 200},
      // Straight above the corner (dx = 0): 90 - 30 = 60 degrees.
      {100, 210, 105, 208.6602540378444},
      // Straight below: -90 - 30 = -120 degrees.
      {100, 190, 95, 191.3397459621556},
      {100, 200, 100, 200},
  };
  for (const Case& c : cases) {
    const PlanePoint p = RotatePoint(f, c.x, c.y);
    EXPECT_NEAR(p.x, c.ex, 1e-9);
    EXPECT_NEAR(p.y, c.ey, 1e-9);
  }
}

TEST(RotateCell, CellsWithoutCoordinatesKeepNoData) {
  const RotatedFrame f{100, 200, 30 * 0.017453292519944444};
  const PlanePoint none = RotateCell(f, -9999, 5, -9999);
  EXPECT_EQ(none.x, -9999);
  EXPECT_EQ(none.y, -9999);
  const PlanePoint p = RotateCell(f, 100, 210, -9999);
  EXPECT_NEAR(p.x, 105, 1e-9);
  EXPECT_NEAR(p.y, 208.6602540378444, 1e-9);
}

TEST(CellOfPoint, TruncatesAndClamps) {
  GridGeometry g;
  g.ncols = 5;
  g.nrows = 4;
  g.xllcorner = 100;
  g.yllcorner = 200;
  g.cellsize = 10;
  struct Case {
    double x, y;
    int row, col;
  } cases[] = {
      {105, 205, 4, 1},      // lower-left cell
      {149.9, 239.9, 1, 5},  // upper-right cell
      {110, 210, 3, 2},      // on the lower-left corner of cell (3, 2)
      {95, 195, 4, 1},       // within one cell outside: truncation toward zero
      {85, 185, 4, 1},       // farther outside: clamped
      {150, 240, 1, 5},      // on the upper and right edges: clamped
      {1e300, -1e300, 4, 5}, {-1e300, 1e300, 1, 1},
  };
  for (const Case& c : cases) {
    const CellIndex cell = CellOfPoint(g, c.x, c.y);
    EXPECT_EQ(cell.row, c.row) << c.x << " " << c.y;
    EXPECT_EQ(cell.col, c.col) << c.x << " " << c.y;
  }
}

TEST(SetupAnisotropy, ChecksSlopeAndRatio) {
  const std::vector<double> x{110, 100}, y{200, 210};
  struct Case {
    double slope, ratio;
  } bad[] = {{1.6, 0.5}, {-1.6, 0.5}, {0.0, 0.0}, {0.0, -0.5}, {0.0, 1.01}, {std::nan(""), 1}};
  for (const Case& c : bad) {
    test::ConsoleRun run;
    run.Capture([&](DiagStream& diag) {
      SetupAnisotropy(diag, {100, 200, c.slope}, c.ratio, x, y);
    });
    EXPECT_EQ(run.code, kCodeAnisotropy) << c.slope << " " << c.ratio;
    EXPECT_NE(run.screen.find("anisotropy"), std::string::npos);
  }
  std::ostringstream out;
  DiagStream diag(out);
  EXPECT_TRUE(SetupAnisotropy(diag, {100, 200, 0.5}, 1.0, x, y).x.empty());
  const RotatedStations r = SetupAnisotropy(diag, {100, 200, 1.570796326795 / 3}, 0.5, x, y);
  ASSERT_EQ(r.x.size(), 2u);
  EXPECT_NEAR(r.x[0], 100 + 10 * std::cos(-1.570796326795 / 3), 1e-9);
  EXPECT_NEAR(r.y[0], 200 + 10 * std::sin(-1.570796326795 / 3), 1e-9);
  EXPECT_NEAR(r.x[1], 105, 1e-9);
  EXPECT_NEAR(r.distance[0], 10, 1e-12);
  EXPECT_NEAR(r.distance[1], 10, 1e-12);
}

// Reads "x y value" lines as gdal_translate writes them for the XYZ format.
std::vector<std::array<double, 3>> ReadXyz(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::array<double, 3>> rows;
  std::array<double, 3> r{};
  while (in >> r[0] >> r[1] >> r[2]) rows.push_back(r);
  return rows;
}

// Distance weighting (power 2, no smoothing, every station) and the nearest
// station at the cell centres of a 5 x 4 grid, against GDAL's gdal_grid on the
// same stations. No station lies on a cell centre and no cell has two equally
// near stations, so the special rules of the kernels do not apply.
TEST(StationInterpolation, AgreesWithGdalGrid) {
  if (test::RunCommand("command -v gdal_grid && command -v gdal_translate", ".").status != 0) {
    GTEST_SKIP() << "gdal_grid not available";
  }
  const Stations s{{103.0, 141.0, 188.0, 127.0, 170.5},
                   {217.0, 262.0, 205.0, 239.5, 251.0},
                   {0, 0, 0, 0, 0},
                   {4.5, 12.0, -3.25, 7.0, 1.5}};
  test::TempDir dir;
  std::ostringstream csv;
  csv << "x,y,v\n";
  for (std::size_t j = 0; j < s.x.size(); ++j) {
    csv << s.x[j] << "," << s.y[j] << "," << s.v[j] << "\n";
  }
  test::WriteFile(dir.file("st.csv"), csv.str());
  test::WriteFile(dir.file("st.vrt"),
                  "<OGRVRTDataSource><OGRVRTLayer name=\"st\"><SrcDataSource>st.csv"
                  "</SrcDataSource><GeometryType>wkbPoint</GeometryType><GeometryField "
                  "encoding=\"PointFromColumns\" x=\"x\" y=\"y\" z=\"v\"/></OGRVRTLayer>"
                  "</OGRVRTDataSource>\n");
  const std::string grid = " -txe 100 200 -tye 200 270 -outsize 5 4 -ot Float64 -of GTiff -l st";
  const test::RunResult r = test::RunCommand("gdal_grid -q -a invdist:power=2:smoothing=0" + grid +
                                                 " st.vrt idw.tif && "
                                                 "gdal_translate -q -of XYZ idw.tif idw.xyz && "
                                                 "gdal_grid -q -a nearest" +
                                                 grid +
                                                 " st.vrt nn.tif && "
                                                 "gdal_translate -q -of XYZ nn.tif nn.xyz",
                                             dir.path().string());
  ASSERT_EQ(r.status, 0) << r.output;
  const auto idw = ReadXyz(dir.file("idw.xyz"));
  const auto nearest = ReadXyz(dir.file("nn.xyz"));
  ASSERT_EQ(idw.size(), 20u);
  ASSERT_EQ(nearest.size(), 20u);
  const IdwParams p = Idw(2.0, 1e30);
  const StationNoData nd{kN};
  for (std::size_t i = 0; i < idw.size(); ++i) {
    // GDAL computes in single precision.
    EXPECT_NEAR(IDW(s.Set(), p, idw[i][0], idw[i][1]), idw[i][2], 1e-4)
        << idw[i][0] << " " << idw[i][1];
    EXPECT_DOUBLE_EQ(Thiessen(s.Set(), nd, nearest[i][0], nearest[i][1]), nearest[i][2])
        << nearest[i][0] << " " << nearest[i][1];
  }
}

}  // namespace
}  // namespace torva
