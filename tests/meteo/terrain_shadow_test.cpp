// The terrain's shadow against a march written here: from every cell toward
// the sun to the edge of the grid, in steps of one cell along the main axis,
// with the line of sight rising by one step's height drop per step. The
// tracing follows rays of whole cells whose slope is a ratio of whole
// numbers, so its cells k steps toward the sun lie up to 1 + k / n cells
// beside the exact line (n the cells of the main axis). A cell counts as
// surely shaded when at some step every domain cell of that band stands above
// the line of sight, and surely lit when at every step all of them stay below
// it; only the cells where the terrain comes that close to the line of sight
// are not compared.
#include "meteo/terrain_shadow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/test_support.h"

namespace torva {
namespace {

constexpr double X = kNoData;
constexpr double kPiExact = 3.14159265358979323846;
constexpr double kRad = kPiExact / 180.0;

struct Dem {
  int nrows = 0;
  int ncols = 0;
  double cellsize = 100.0;
  Matrix2 elevation;
  Matrix2 zone;

  Dem(int r, int c, double size = 100.0)
      : nrows(r), ncols(c), cellsize(size), elevation(1, r, c, r), zone(1, r, c, r) {
    zone.Fill(1.0);
  }
  // Elevation from the cell centre's position [m] east and south of the
  // north-west corner.
  void Shape(const std::function<double(double east, double south)>& f) {
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        elevation[r][c] = f((c - 0.5) * cellsize, (r - 0.5) * cellsize);
  }
  bool InZone(int r, int c) const { return zone[r][c] != X; }
};

// The shadow grid as the step leaves it before tracing: 0 on the domain,
// no-data elsewhere.
Matrix2 Trace(const Dem& d, double azimuth_deg, double elevation_deg) {
  Matrix2 shadow(1, d.nrows, d.ncols, d.nrows);
  for (int r = 1; r <= d.nrows; ++r)
    for (int c = 1; c <= d.ncols; ++c) shadow[r][c] = d.InZone(r, c) ? 0.0 : X;
  const ShadowTerrain t{&d.elevation, &d.zone, d.nrows, d.ncols, d.cellsize, X};
  TraceShadows(t, azimuth_deg * kRad, elevation_deg * kRad, shadow);
  return shadow;
}

enum class Verdict { kShadow, kLit, kUnsure };

Verdict March(const Dem& d, int r0, int c0, double azimuth_deg, double elevation_deg) {
  const double az = azimuth_deg * kRad;
  // Toward the sun: north is up (rows decrease), east is right.
  const double dr = -std::cos(az);
  const double dc = std::sin(az);
  const bool rows_major = std::fabs(dr) >= std::fabs(dc);
  const double major = rows_major ? std::fabs(dr) : std::fabs(dc);
  const double drop = std::tan(elevation_deg * kRad) * d.cellsize / major;
  const double z0 = d.elevation[r0][c0];
  constexpr double kEps = 1e-6;
  const int n_along = rows_major ? d.nrows : d.ncols;
  const int n_beside = rows_major ? d.ncols : d.nrows;
  bool shaded = false;
  bool lit = true;
  for (int k = 1;; ++k) {
    const double r = r0 + k * dr / major;
    const double c = c0 + k * dc / major;
    const double along = rows_major ? r : c;
    const double beside = rows_major ? c : r;
    const double band = 1.0 + static_cast<double>(k) / n_along;
    // A ray of whole cells may reach the side edge a few steps later.
    if (along < 0.5 || along > n_along + 0.5 || beside + band < 1.0 || beside - band > n_beside)
      break;
    const double line = z0 + k * drop;
    // A cell outside the domain lifts nothing: it counts as the lowest.
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    const int a = static_cast<int>(std::lround(along));
    for (int b = static_cast<int>(std::ceil(beside - band - kEps));
         b <= static_cast<int>(std::floor(beside + band + kEps)); ++b) {
      if (b < 1 || b > n_beside) continue;
      const int rr = rows_major ? a : b;
      const int cc = rows_major ? b : a;
      if (!d.InZone(rr, cc)) {
        low = -std::numeric_limits<double>::infinity();
        continue;
      }
      low = std::min(low, d.elevation[rr][cc] - line);
      high = std::max(high, d.elevation[rr][cc] - line);
    }
    if (high > -kEps) lit = false;
    // Near the edge a ray of whole cells may start a step earlier or later.
    const bool inside = beside - band > 1.5 && beside + band < n_beside - 0.5 && along > 1.5 &&
                        along < n_along - 0.5;
    if (inside && low > kEps && low != std::numeric_limits<double>::infinity()) shaded = true;
  }
  if (shaded) return Verdict::kShadow;
  if (lit) return Verdict::kLit;
  return Verdict::kUnsure;
}

struct Comparison {
  int compared = 0;
  int domain = 0;
  int shaded = 0;
};

// Every sure cell must agree; returns how many were compared.
Comparison Compare(const Dem& d, double azimuth, double elevation) {
  const Matrix2 shadow = Trace(d, azimuth, elevation);
  Comparison out;
  for (int r = 1; r <= d.nrows; ++r)
    for (int c = 1; c <= d.ncols; ++c) {
      if (!d.InZone(r, c)) {
        EXPECT_EQ(shadow[r][c], X) << r << " " << c;
        continue;
      }
      ++out.domain;
      const Verdict v = March(d, r, c, azimuth, elevation);
      if (v == Verdict::kUnsure) continue;
      ++out.compared;
      const double expected = v == Verdict::kShadow ? 1.0 : 0.0;
      if (expected == 1.0) ++out.shaded;
      EXPECT_EQ(shadow[r][c], expected) << "cell " << r << " " << c;
    }
  return out;
}

struct Sun {
  double azimuth, elevation;  // [deg]
};
const Sun kSuns[] = {{10, 20}, {60, 35},  {100, 12}, {135, 25}, {180, 40},
                     {200, 8}, {225, 30}, {260, 18}, {315, 45}, {350, 60}};

void ExpectAgreement(const Dem& d, const char* name, double least_compared) {
  int shaded = 0;
  for (const Sun& s : kSuns) {
    SCOPED_TRACE(testing::Message()
                 << name << ", sun at " << s.azimuth << " deg, " << s.elevation << " deg high");
    const Comparison c = Compare(d, s.azimuth, s.elevation);
    EXPECT_GE(c.compared, least_compared * c.domain) << c.compared << " of " << c.domain;
    shaded += c.shaded;
  }
  EXPECT_GT(shaded, 100) << name;
}

TEST(TerrainShadow, SyntheticTerrainsAgreeWithTheMarch) {
  Dem wall(60, 70);
  wall.Shape([](double e, double s) { return std::fabs(s - 3050) < 60 && e > 1000 ? 500.0 : 0.0; });
  ExpectAgreement(wall, "wall", 0.85);

  // A ridge 400 m high running from south-west to north-east.
  Dem ridge(60, 60);
  ridge.Shape([](double e, double s) {
    const double across = (e + s - 6000) / std::sqrt(2.0);
    return std::max(0.0, 400.0 - 0.8 * std::fabs(across));
  });
  ExpectAgreement(ridge, "ridge", 0.8);

  // A cone 600 m high with flanks of slope 0.5, and a tower of 2000 m outside
  // the domain that must cast nothing.
  Dem cone(70, 70);
  cone.Shape([](double e, double s) {
    const double radius = std::hypot(e - 3500, s - 3500);
    return std::max(0.0, 600.0 - 0.5 * radius);
  });
  for (int r = 5; r <= 8; ++r)
    for (int c = 5; c <= 8; ++c) {
      cone.zone[r][c] = X;
      cone.elevation[r][c] = 2000.0;
    }
  ExpectAgreement(cone, "cone", 0.8);
}

// The wall's shadow on flat ground behind it is h / tan(elevation) long,
// measured along the ray, to within one cell.
TEST(TerrainShadow, ShadowBehindAWallIsHOverTanElevationLong) {
  struct Case {
    double azimuth, elevation;  // [deg]
    bool east_west_wall;
  };
  const Case cases[] = {{180, 30, true}, {180, 10, true},  {200, 45, true}, {0, 20, true},
                        {90, 25, false}, {250, 15, false}, {135, 30, true}, {315, 20, false}};
  const double h = 400.0;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.azimuth << " " << k.elevation);
    Dem d(81, 81);
    for (int r = 1; r <= 81; ++r)
      for (int c = 1; c <= 81; ++c) d.elevation[r][c] = (k.east_west_wall ? r : c) == 41 ? h : 0.0;
    const Matrix2 shadow = Trace(d, k.azimuth, k.elevation);
    const double az = k.azimuth * kRad;
    // Which side of the wall lies away from the sun, and the share of a
    // step along the ray that crosses rows (columns).
    int side = 0;
    double across = 0.0;
    if (k.east_west_wall) {
      side = std::cos(az) > 0 ? 1 : -1;  // a northern sun shades the south
      across = std::fabs(std::cos(az));
    } else {
      side = std::sin(az) > 0 ? -1 : 1;  // an eastern sun shades the west
      across = std::fabs(std::sin(az));
    }
    const double expected = h / std::tan(k.elevation * kRad);  // [m] along the ray
    // Count the shaded cells behind the wall in the middle line.
    int count = 0;
    for (int i = 41 + side; i >= 1 && i <= 81; i += side) {
      const double v = k.east_west_wall ? shadow[i][41] : shadow[41][i];
      if (v != 1.0) break;
      ++count;
    }
    const double length = count * d.cellsize / across;  // [m] along the ray
    EXPECT_NEAR(length, expected, d.cellsize / across) << count << " cells";
    // The wall itself and the far side are lit.
    EXPECT_EQ(k.east_west_wall ? shadow[41][41] : shadow[41][41], 0.0);
    EXPECT_EQ(k.east_west_wall ? shadow[41 - side][41] : shadow[41][41 - side], 0.0);
  }
}

// Worked by hand on 4 x 4 cells of 100 m with one cell of 300 m in the
// south-east corner and the sun 45 degrees high. At azimuth 135 degrees the
// error term (start -2, rise 4, fall 4) moves the ray one column per row: the
// line of sight loses 141.4 m per step and shades two cells. At 150 degrees
// (rise 2) it shifts a column on the first and third steps and loses 115.5 m
// per step: (3,3) and (2,3) lie below it. The ray from (3,4), traced
// earlier, passes (2,3) lit; the corner's ray, traced last, overwrites it.
TEST(TerrainShadow, RaysOfWholeCellsInTheirOrder) {
  struct Case {
    double azimuth;
    std::vector<std::pair<int, int>> shaded;
  };
  const Case cases[] = {{135, {{3, 3}, {2, 2}}}, {150, {{3, 3}, {2, 3}}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.azimuth);
    Dem d(4, 4);
    d.elevation.Fill(0.0);
    d.elevation[4][4] = 300.0;
    const Matrix2 shadow = Trace(d, k.azimuth, 45.0);
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 4; ++c) {
        const bool in =
            std::find(k.shaded.begin(), k.shaded.end(), std::pair{r, c}) != k.shaded.end();
        EXPECT_EQ(shadow[r][c], in ? 1.0 : 0.0) << r << " " << c;
      }
  }
}

// The example basin's terrain, 100 m cells; outside the basin the elevation
// model holds terrain too, which casts nothing.
Dem LoadValley() {
  const auto load = [](const std::string& name, Matrix2& into) {
    const test::AsciiGridFile g = test::LoadAsciiGrid(test::ExampleFile(name));
    into = Matrix2(1, g.nrows, g.ncols, g.nrows);
    for (int r = 1; r <= g.nrows; ++r)
      for (int c = 1; c <= g.ncols; ++c) into[r][c] = g.at(r, c);
    return std::pair{g.nrows, g.ncols};
  };
  Matrix2 elevation, zone;
  const auto [nrows, ncols] = load("elevation.asc", elevation);
  load("zones.asc", zone);
  Dem d(nrows, ncols);
  d.elevation = std::move(elevation);
  d.zone = std::move(zone);
  return d;
}

TEST(TerrainShadow, TheValleyAgreesWithTheMarch) {
  const Dem valley = LoadValley();
  ASSERT_EQ(valley.nrows, 50);
  ASSERT_EQ(valley.ncols, 40);
  int shaded = 0;
  for (const Sun& s : kSuns) {
    SCOPED_TRACE(testing::Message() << "sun at " << s.azimuth << " deg, " << s.elevation << " deg");
    const Comparison c = Compare(valley, s.azimuth, s.elevation);
    EXPECT_GE(c.compared, 0.6 * c.domain) << c.compared << " of " << c.domain;
    shaded += c.shaded;
  }
  // The low suns do shade parts of the valley.
  EXPECT_GT(shaded, 50);
}

}  // namespace
}  // namespace torva
