#include "meteo/station_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace torva {
namespace {

constexpr double kN = 9999.0;       // no-data bound of the tests
constexpr double kMark = -10000.0;  // -N - 1

// Stations scattered over a 20 km square, a few of them missing, some on
// cell centres and some pairs at one place (equal distances). The rotated
// coordinates are the plain ones for ratio 1, as the interpolator hands them.
struct Scene {
  std::vector<double> x, y, rx, ry, z, v;
  StationSet Set() const { return {x, y, rx, ry, z, v}; }
};

Scene MakeScene(unsigned seed, int n, const RotatedFrame& frame, bool rotate) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pos(0.0, 20000.0);
  std::uniform_real_distribution<double> val(-5.0, 30.0);
  Scene s;
  for (int j = 0; j < n; ++j) {
    double x = pos(rng);
    double y = pos(rng);
    if (j % 7 == 3) {  // on a cell centre of the rows below
      x = 50.0 + 100.0 * std::floor(x / 100.0);
      y = 50.0 + 100.0 * std::floor(y / 100.0);
    }
    if (j % 11 == 5 && j > 0) {  // at the place of the previous station
      x = s.x.back();
      y = s.y.back();
    }
    s.x.push_back(x);
    s.y.push_back(y);
    const PlanePoint p = rotate ? RotatePoint(frame, x, y) : PlanePoint{x, y};
    s.rx.push_back(p.x);
    s.ry.push_back(p.y);
    s.z.push_back(400.0 + 0.05 * y);
    s.v.push_back(j % 5 == 1 ? kMark : (j % 9 == 2 ? 0.0 : val(rng)));
  }
  return s;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A row of cells: regular centres, a masked stretch and a few odd cells.
struct Row {
  std::vector<double> x, y, rx, ry;
  std::vector<unsigned char> active;
};

Row MakeRow(double y, int n, const RotatedFrame& frame, bool rotate) {
  Row row;
  for (int c = 0; c < n; ++c) {
    const double x = 50.0 + 100.0 * c;
    row.x.push_back(x);
    row.y.push_back(y);
    const PlanePoint p = rotate ? RotatePoint(frame, x, y) : PlanePoint{x, y};
    row.rx.push_back(p.x);
    row.ry.push_back(p.y);
    row.active.push_back(c % 37 < 30 ? 1 : 0);
  }
  return row;
}

IdwParams Params(double weight, double radius) {
  IdwParams p;
  p.weight = weight;
  p.code = IdwCode(weight);
  p.max_distance = p.code == 2000 ? radius * radius : radius;
  p.nodata.bound = kN;
  return p;
}

// The row kernels give bit for bit the per-cell value of every active cell,
// for every weighting, radius, anisotropy and tie rule, on rows that cross
// many tiles and end in a partial one.
TEST(StationRows, AgreeBitForBitWithTheCellFunctions) {
  struct Case {
    double weight, radius, ratio, slope;
  } cases[] = {
      {2.0, 6000, 1.0, 0.0},    {2.0, 1e30, 1.0, 0.0}, {1.0, 4000, 1.0, 0.0},
      {1.0005, 4000, 1.0, 0.0}, {1.5, 5000, 1.0, 0.0}, {3.0, 5000, 1.0, 0.0},
      {2.0005, 3000, 1.0, 0.0}, {2.0, 7000, 0.4, 0.6}, {1.7, 8000, 0.7, -0.9},
      {2.0, 0.5, 1.0, 0.0},     {4.0, 1e30, 1.0, 0.0}, {-1.0, 3000, 1.0, 0.0},
  };
  const StationNoData nodata{kN};
  for (const Case& c : cases) {
    const RotatedFrame frame{0.0, 0.0, c.slope};
    const Scene scene = MakeScene(7, 61, frame, c.ratio < 1.0);
    const StationSet set = scene.Set();
    StationPack pack;
    pack.Pack(set, nodata);
    IdwParams p = Params(c.weight, c.radius);
    p.ratio = c.ratio;
    RowScratch scratch;
    for (const double y : {50.0, 7350.0, 15050.0, 30050.0}) {
      const Row row = MakeRow(y, 203, frame, c.ratio < 1.0);
      const int n = static_cast<int>(row.x.size());
      std::vector<double> idw(row.x.size());
      std::vector<int> later(row.x.size()), earlier(row.x.size());
      IdwRow(pack, p, c.ratio < 1.0 ? c.ratio : 1.0,
             {row.rx.data(), row.ry.data(), row.active.data(), n}, idw.data(), scratch);
      NearestRow(pack, NearestTie::kLater, {row.x.data(), row.y.data(), row.active.data(), n},
                 later.data(), scratch);
      NearestRow(pack, NearestTie::kEarlier, {row.x.data(), row.y.data(), row.active.data(), n},
                 earlier.data(), scratch);
      const LapseRateParams lapse = LapseRateSettings(-0.0065, 900, 0.003, true);
      for (int i = 0; i < n; ++i) {
        if (!row.active[static_cast<std::size_t>(i)]) continue;
        const auto k = static_cast<std::size_t>(i);
        const std::string where = "weight " + std::to_string(c.weight) + " ratio " +
                                  std::to_string(c.ratio) + " y " + std::to_string(y) + " cell " +
                                  std::to_string(i);
        const double cell = c.ratio < 1.0 ? IDWAnisotropic(set, p, row.rx[k], row.ry[k])
                                          : IDW(set, p, row.rx[k], row.ry[k]);
        EXPECT_TRUE(SameBits(idw[k], cell)) << where << ": " << idw[k] << " vs " << cell;
        EXPECT_TRUE(SameBits(NearestValue(pack, later[k], nodata),
                             Thiessen(set, nodata, row.x[k], row.y[k])))
            << where;
        EXPECT_TRUE(SameBits(LapseRateValue(pack, earlier[k], 1200.0, lapse, nodata),
                             ThiessenLapseRate(set, nodata, row.x[k], row.y[k], 1200.0, lapse)))
            << where;
      }
    }
  }
}

// Cells with an infinite or NaN coordinate take no part in the pre-selection
// of their tile and still get the per-cell value.
TEST(StationRows, CellsWithoutFiniteCoordinates) {
  const StationNoData nodata{kN};
  const RotatedFrame frame{0.0, 0.0, 0.0};
  const Scene scene = MakeScene(3, 40, frame, false);
  StationPack pack;
  pack.Pack(scene.Set(), nodata);
  Row row = MakeRow(5050.0, 70, frame, false);
  const double inf = std::numeric_limits<double>::infinity();
  row.x[3] = row.rx[3] = std::nan("");
  row.y[9] = row.ry[9] = inf;
  row.x[40] = row.rx[40] = -inf;
  const int n = static_cast<int>(row.x.size());
  std::vector<double> idw(row.x.size());
  std::vector<int> later(row.x.size());
  RowScratch scratch;
  for (const IdwParams& p : {Params(2.0, 5000.0), Params(1.0, 5000.0), Params(2.0, 1e300)}) {
    IdwRow(pack, p, 1.0, {row.rx.data(), row.ry.data(), row.active.data(), n}, idw.data(), scratch);
    NearestRow(pack, NearestTie::kLater, {row.x.data(), row.y.data(), row.active.data(), n},
               later.data(), scratch);
    for (std::size_t k = 0; k < row.x.size(); ++k) {
      if (!row.active[k]) continue;
      EXPECT_TRUE(SameBits(idw[k], IDW(scene.Set(), p, row.rx[k], row.ry[k]))) << k;
      EXPECT_TRUE(SameBits(NearestValue(pack, later[k], nodata),
                           Thiessen(scene.Set(), nodata, row.x[k], row.y[k])))
          << k;
    }
  }
}

// No valid station, or none within the radius: the no-station value.
TEST(StationRows, NoStationValue) {
  const StationNoData nodata{kN};
  Scene s;
  s.x = s.rx = {100.0, 200.0};
  s.y = s.ry = {100.0, 100.0};
  s.z = {0.0, 0.0};
  s.v = {kMark, -20000.0};
  StationPack pack;
  pack.Pack(s.Set(), nodata);
  EXPECT_EQ(pack.size(), 0u);
  const std::vector<double> x{0.0, 100.0}, y{0.0, 0.0};
  const std::vector<unsigned char> active{1, 1};
  std::vector<double> out(2);
  std::vector<int> nearest(2);
  RowScratch scratch;
  IdwRow(pack, Params(2.0, 1e6), 1.0, {x.data(), y.data(), active.data(), 2}, out.data(), scratch);
  EXPECT_EQ(out[0], kMark);
  NearestRow(pack, NearestTie::kLater, {x.data(), y.data(), active.data(), 2}, nearest.data(),
             scratch);
  EXPECT_EQ(nearest[0], -1);
  EXPECT_EQ(NearestValue(pack, nearest[1], nodata), kMark);

  s.v = {4.0, 6.0};
  pack.Pack(s.Set(), nodata);
  IdwRow(pack, Params(2.0, 50.0), 1.0, {x.data(), y.data(), active.data(), 2}, out.data(), scratch);
  EXPECT_EQ(out[0], kMark);  // 141 m and 224 m away
  EXPECT_EQ(out[1], kMark);  // 100 m and 141 m away
}

// The squared bound admits exactly the squared distances whose root lies
// within the radius.
TEST(SquaredRadiusBound, LargestSquareWithinTheRadius) {
  for (const double r : {1.0, 3.0, 1500.0, 60000.0, 0.1, 12345.678, 1e150}) {
    IdwParams p = Params(1.0, r);
    const double t = SquaredRadiusBound(p);
    EXPECT_LE(std::sqrt(t), r) << r;
    EXPECT_GT(std::sqrt(std::nextafter(t, std::numeric_limits<double>::infinity())), r) << r;
  }
  EXPECT_EQ(SquaredRadiusBound(Params(2.0, 1500.0)), 1500.0 * 1500.0);  // stored squared
  EXPECT_LT(SquaredRadiusBound(Params(1.0, -5.0)), 0.0);
  EXPECT_TRUE(std::isinf(SquaredRadiusBound(Params(3.0, 1e300 * 1e10))));
}

}  // namespace
}  // namespace torva
