/*
 * Checks the elevation regression from its parts to the whole: the 3 by 3 determinant, the
 * evaluation of a parameter set at a cell, and the fit that produces such a set from stations. A
 * set holds one line per elevation band and a plane c0 + cx x + cy y for the horizontal trend.
 * Missing parts are marked with -N - 1, and the tests follow that mark from ComputeRegression into
 * RegressionValue, which has to hand it on instead of computing with it.
 */
#include "meteo/regression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace torva {
namespace {

constexpr double kN = 9999.0;       // no-data bound of the tests
constexpr double kMark = -10000.0;  // -N - 1
constexpr double kG = -9999.0;      // grid no-data value

TEST(Determinant3, MatchesCofactorExpansion) {
  // 2 (4*5 - 1*1) + 1 (0.5*5 + 2) + 3 (0.5*1 + 8) = 68 (numpy.linalg.det agrees).
  EXPECT_NEAR(Determinant3({2, -1, 3}, {0.5, 4, 1}, {-2, 1, 5}), 68.0, 1e-12);
  // The second argument is twice the first, so the determinant vanishes. With small whole numbers
  // the arithmetic is exact, which allows the comparison without a tolerance.
  EXPECT_EQ(Determinant3({1, 2, 3}, {2, 4, 6}, {7, 8, 9}), 0.0);
}

TEST(RegressionValue, BandsTrendAndMissingSet) {
  RegressionSet s;
  // Bands are numbered from 1, so element 0 is only a filler. Both bounds belong to the middle
  // band: z = 500 gives 3 - 0.004 * 500 = 1 and z = 1500 gives 3 - 6 = -3.
  s.a = {0, 5, 3, 1};
  s.b = {0, -0.006, -0.004, 0.002};
  s.z_low = 500;
  s.z_high = 1500;
  s.c0 = s.cx = s.cy = kMark;  // trend off
  const StationNoData nd{kN};
  struct Case {
    double x, y, z, expected;
  } plain[] = {{0, 0, 300, 5 - 1.8},
               {0, 0, 1000, 3 - 4},
               {0, 0, 2000, 1 + 4},
               {0, 0, 500, 3 - 2},
               {0, 0, 1500, 3 - 6}};
  for (const Case& c : plain) {
    EXPECT_NEAR(RegressionValue(s, nd, kG, c.x, c.y, c.z), c.expected, 1e-12) << c.z;
  }
  // Trend T = 0.001 * 1000 + 2 - 0.002 * 500 = 2, added as the residual T - a1.
  s.c0 = 2;
  s.cx = 0.001;
  s.cy = -0.002;
  // The expected value is the band's line plus T - a1. At z = 1000 that is 3 - 4 + 2 - 5 = -4;
  // subtracting a1 = 5 applies in every band, not just the first.
  const Case trend[] = {{1000, 500, 300, -1.8 + 2},
                        {1000, 500, 1000, -4 + 2 - 5 + 3},
                        {1000, 500, 2000, 4 + 2 - 5 + 1},
                        // A cell without coordinates gets no trend.
                        {kG, 500, 1000, 3 - 4},
                        {1000, kG, 1000, 3 - 4}};
  for (const Case& c : trend) {
    EXPECT_NEAR(RegressionValue(s, nd, kG, c.x, c.y, c.z), c.expected, 1e-12) << c.z;
  }
  // A set whose a1 is below -N is missing.
  s.a[1] = -9999;
  // With N = 9998 the bound is -9998, and a1 = -9999 lies below it. With N = 9999 the same a1
  // would lie on the bound and not below it.
  EXPECT_EQ(RegressionValue(s, StationNoData{9998}, kG, 0, 0, 100), -9999.0);
}

// z and v enter the lines of the bands, x and y only the trend plane. A v below -N is a missing
// measurement, as in "single_lower" and "at_inversion".
struct Station {
  double x, y, z, v;
};

struct FitCase {
  const char* name;
  std::vector<Station> stations;
  // In order: Z1, the upper elevation, the overlap width, the overlap switch, the cluster range
  // and the slope to use above Z1 when no station lies there (-9999 for none). Stations whose
  // elevations span less than the cluster range merge into their mean: those at 980 and 1030 give
  // the constant 5 with a range of 100, but with a range of 10 a line of slope -2 / 50 = -0.04.
  RegressionControl control;
  // a1, b1, a2, b2, a3, b3, zLow, zHigh, c0, cx, cy
  std::array<double, 11> expected;
  // True where a group shrinks to a point exactly at Z1: in "upper_at_inversion" 980 and 1020
  // average to 1000. In "single_lower" 950 and 1010 average to 980, so the line from 4.25 there to
  // the upper line's 4.392 at 1000 is defined.
  bool point_at_inversion;
};

// Expected sets from an independent computation (/usr/bin/python3): groups
// kept as point lists, overlap and cluster rules applied to them, every line
// by numpy.polyfit (lines through two points too), the residual plane by
// numpy.linalg.lstsq over the counted stations (none with 3 or fewer, or when
// the design matrix has rank below 3). In "at_inversion" and
// "upper_at_inversion" a group's single point lies exactly at Z1, where no
// line through it can meet the other line at Z1: the group takes the other
// group's line and the fit reports it.
TEST(ComputeRegression, AgreesWithLeastSquares) {
  // In "fixed" the lower line gives 4.657 at 1000 and the upper one 3.610 at 2000; band 2 joins
  // these two points. In "crossing" the lines meet at 1679, which becomes zHigh, and band 1 is a
  // flat piece below zLow = 0. In "below_lapse" band 3 starts from the lower line's 3.981 at 1000
  // with the given slope -0.004. In "overlap" the stations at 900 and 1200 lie within 300 of Z1
  // and count in both groups.
  const FitCase cases[] = {
      {"fixed",
       {{1000, 2000, 200, 9.1},
        {5200, 2500, 400, 7.4},
        {3100, 7800, 700, 6.2},
        {8800, 6100, 900, 5.3},
        {2400, 4300, 1100, 5.9},
        {6900, 1200, 1400, 6.8},
        {4700, 5600, 1800, 5.2},
        {7500, 8300, 2500, 1.1}},
       {1000, 2000, 200, 0, 50, -9999},
       {9.8637931034482715, -0.0052068965517241385, 5.7037931034482545, -0.0010468965517241226,
        11.21000000000001, -0.0038000000000000013, 1000, 2000, 11.301273059998582,
        3.5002997497732323e-05, -0.0002170815473874001},
       false},
      {"crossing",
       {{1000, 2000, 200, 9},
        {5200, 2500, 400, 8.1},
        {3100, 7800, 700, 6},
        {8800, 6100, 900, 5.7},
        {2400, 4300, 1100, 4},
        {6900, 1200, 1400, 3.2},
        {4700, 5600, 1800, 0.9},
        {7500, 8300, 2500, -2.6}},
       {1000, 2000, 100, 0, 50, -9999},
       {9.9879310344827541, 0, 9.9879310344827541, -0.005068965517241379, 9.6431818181818265,
        -0.0048636363636363669, 0, 1679.0076335877525, 9.9020513856855725, 8.2219702277150922e-05,
        -7.2620067946746936e-05},
       false},
      {"below_lapse",
       {{1000, 2000, 200, 9}, {5200, 2500, 450, 7.1}, {3100, 7800, 800, 5.3}},
       {1000, 2000, 100, 0, 50, -0.004},
       {10.082110091743116, 0, 10.082110091743116, -0.0061009174311926657, 7.9811926605504508,
        -0.0040000000000000001, 0, 1000, -10000, -10000, -10000},
       false},
      {"single_lower",
       {{1000, 2000, 950, 4.4},
        {5200, 2500, 1010, 4.1},
        {3100, 7800, 1300, 2.9},
        {8800, 6100, 1700, 0.3},
        {2400, 4300, 2200, -2.8},
        {6900, 1200, 1500, -9999.5}},
       {1000, 2000, 300, 0, 100, -9999},
       {-2.7155179426209486, 0, -2.7155179426209486, 0.0071076713700213758, 10.305553295998493,
        -0.0059133998685980647, 0, 1000.0000000000001, -2.650213077993417, -4.6811271079708373e-05,
        4.3891492295022771e-05},
       false},
      {"overlap",
       {{1000, 2000, 300, 8},
        {5200, 2500, 600, 7.2},
        {3100, 7800, 900, 5.1},
        {8800, 6100, 1200, 5.6},
        {2400, 4300, 1600, 4},
        {6900, 1200, 2100, 0.7}},
       {1000, 2000, 300, 1, 50, -9999},
       {8.7999999999999989, 0, 8.7999999999999989, -0.0030999999999999999, 9.4888888888888836,
        -0.003888888888888887, 0, 873.23943661971487, 8.7885903965356356, 2.9798274297846096e-05,
        -1.4979711086810758e-05},
       false},
      {"at_inversion",
       {{1000, 2000, 1000, 5},
        {5200, 2500, 1100, -10000},
        {3100, 7800, 1200, 4.6},
        {8800, 6100, 1500, 2.9},
        {2400, 4300, 1900, 0.4}},
       {1000, 2000, 300, 0, 50, -9999},
       {11.854054054054053, 0, 11.854054054054053, -0.0060135135135135154, 11.854054054054053,
        -0.0060135135135135154, 0, 1000, 10.937308022708994, 3.7824203919865622e-05,
        0.00011127392400325607},
       true},
      {"pair_cluster",
       {{1000, 2000, 980, 6}, {5200, 2500, 1030, 4}},
       {1000, 2000, 100, 0, 100, -9999},
       {5, 0, 5, 0, 5, 0, 0, 1000, -10000, -10000, -10000},
       false},
      {"pair_line",
       {{1000, 2000, 980, 6}, {5200, 2500, 1030, 4}},
       {1000, 2000, 100, 0, 10, -9999},
       {45.19999999999974, 0, 45.19999999999974, -0.039999999999999744, 45.19999999999974,
        -0.039999999999999744, 0, 1000, -10000, -10000, -10000},
       false},
      {"clusters_both",
       {{1000, 2000, 880, 6}, {5200, 2500, 940, 5.5}, {3100, 7800, 1010, 5}},
       {1000, 2000, 100, 0, 80, -9999},
       {5.75, 0, 5.75, 0, 5.75, 0, 0, 1000, -10000, -10000, -10000},
       false},
      {"single_upper",
       {{1000, 2000, 200, 8.8},
        {5200, 2500, 500, 7.9},
        {3100, 7800, 960, 5.1},
        {8800, 6100, 1020, 5.6}},
       {1000, 2000, 300, 0, 100, -9999},
       {10.016969972702455, 0, 10.016969972702455, -0.0049704276615104674, 35.392311191992817,
        -0.030345768880800841, 0, 999.99999999999955, 9.5737207802889284, 0.00019674470102495751,
        -3.4114633286607635e-05},
       false},
      {"upper_at_inversion",
       {{1000, 2000, 200, 8.8},
        {5200, 2500, 500, 7.9},
        {3100, 7800, 980, 5.1},
        {8800, 6100, 1020, 5.6}},
       {1000, 2000, 300, 0, 100, -9999},
       {9.9798449612403068, 0, 9.9798449612403068, -0.0048449612403100766, 9.9798449612403068,
        -0.0048449612403100766, 0, 1000, 9.7573973229042998, 0.000118239355634704,
        -3.7409036943921115e-05},
       true},
      {"collinear",
       {{0, 0, 200, 9}, {1000, 500, 400, 8.1}, {2000, 1000, 700, 6}, {3000, 1500, 900, 5.7}},
       {1000, 2000, 100, 0, 50, -9999},
       {9.9879310344827541, 0, 9.9879310344827541, -0.005068965517241379, 9.9879310344827541,
        -0.005068965517241379, 0, 1000, -10000, -10000, -10000},
       false},
  };
  const StationNoData nd{kN};
  for (const FitCase& c : cases) {
    std::vector<double> x, y, z, v;
    for (const Station& s : c.stations) {
      x.push_back(s.x);
      y.push_back(s.y);
      z.push_back(s.z);
      v.push_back(s.v);
    }
    // Missing values are passed on unfiltered; leaving them out is up to the fit.
    const RegressionFit fit = ComputeRegression({x, y, {}, {}, z, v}, nd, c.control);
    const RegressionSet& s = fit.set;
    // Compared by index, so this order must stay the same as in names and in FitCase::expected.
    const std::array<double, 11> got = {s.a[1],  s.b[1],   s.a[2], s.b[2], s.a[3], s.b[3],
                                        s.z_low, s.z_high, s.c0,   s.cx,   s.cy};
    const char* names[] = {"a1", "b1", "a2", "b2", "a3", "b3", "zLow", "zHigh", "c0", "cx", "cy"};
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Relative for large numbers and absolute below 1: zHigh = 1679 may be off by about 1.7e-6,
      // a trend slope of 3.5e-5 by 1e-9.
      const double tol = 1e-9 * std::max(1.0, std::fabs(c.expected[i]));
      EXPECT_NEAR(got[i], c.expected[i], tol) << c.name << " " << names[i];
    }
    EXPECT_EQ(fit.point_at_inversion, c.point_at_inversion) << c.name;
    EXPECT_FALSE(fit.degenerate_group) << c.name;
  }
}

TEST(ComputeRegression, StationsOnALineInMapCoordinatesGiveNoTrend) {
  // Five stations on one straight line at map coordinates of a few million
  // metres; rounding must not turn the vanishing determinant into a trend.
  std::vector<double> x, y, z{200, 400, 700, 900, 1300}, v{9.0, 8.1, 6.0, 5.7, 3.1};
  for (int k = 0; k < 5; ++k) {
    // Both steps are constant, which puts the stations on one line, but 123.4 and 77.7 have no
    // exact binary form, so the sums carry rounding errors.
    x.push_back(512345.67 + 123.4 * k);
    y.push_back(5412345.89 + 77.7 * k);
  }
  const RegressionFit fit =
      ComputeRegression({x, y, {}, {}, z, v}, StationNoData{kN}, {1000, 2000, 100, 0, 50, -9999});
  // Five stations are enough for a plane, so only their position can switch the trend off. All
  // three coefficients carry the mark.
  EXPECT_EQ(fit.set.c0, kMark);
  EXPECT_EQ(fit.set.cx, kMark);
  EXPECT_EQ(fit.set.cy, kMark);
}

TEST(ComputeRegression, NoCountedStationGivesMissingSet) {
  // Neither value counts: -10000 lies below -N, and -9999 is -N itself, which the fit leaves out
  // too. The slope given for the upper band does not produce a set on its own.
  const std::vector<double> x{0, 1}, y{0, 1}, z{100, 2000}, v{kMark, -9999};
  const RegressionFit fit =
      ComputeRegression({x, y, {}, {}, z, v}, StationNoData{kN}, {1000, 2000, 100, 0, 50, -0.005});
  EXPECT_EQ(fit.set.a[1], kMark);
  EXPECT_EQ(fit.set.z_low, kMark);
  EXPECT_EQ(fit.set.z_high, kMark);
  EXPECT_EQ(fit.set.c0, kMark);
  // Having no station at all is kept apart from a group that has stations but no line.
  EXPECT_FALSE(fit.degenerate_group);
  // The cell gets the mark -10000 of the set, not the grid's own no-data value -9999.
  EXPECT_EQ(RegressionValue(fit.set, StationNoData{kN}, kG, 0, 0, 500), kMark);
}

TEST(ComputeRegression, GroupAtOneElevationGivesMissingSetNotNan) {
  // Cluster range 0: two lower stations at one elevation have no line.
  const std::vector<double> x{0, 1, 2, 3}, y{0, 5, 1, 4}, z{500, 500, 1500, 1800}, v{3, 4, 1, 0};
  // A span of 0 is not below a cluster range of 0, so the two lower stations are not merged, and a
  // slope between them would divide by zero.
  const RegressionFit fit =
      ComputeRegression({x, y, {}, {}, z, v}, StationNoData{kN}, {1000, 2000, 100, 0, 0, -9999});
  EXPECT_TRUE(fit.degenerate_group);
  EXPECT_EQ(fit.set.a[1], kMark);
  // Looks at the whole array, since a NaN in another band would go unnoticed by the check of a1.
  for (double a : fit.set.a) EXPECT_FALSE(std::isnan(a));
  // The upper group at 1500 and 1800 could carry a line, yet the whole set is missing.
  EXPECT_EQ(RegressionValue(fit.set, StationNoData{kN}, kG, 0, 0, 800), kMark);
}

}  // namespace
}  // namespace torva
