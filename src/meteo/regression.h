// Elevation-dependent regression: a variable described by three straight
// lines over three elevation bands plus an optional horizontal trend of the
// residuals, its value at a point, and its fit to the station values of a step.
#pragma once

#include <array>

#include "meteo/station_interpolation.h"

namespace torva {

// One regression parameter set. Intercepts and slopes use elements 1..3
// (lower, middle, upper line); element 0 has no meaning and is copied along.
struct RegressionSet {
  std::array<double, 4> a{};  // intercepts [unit]
  std::array<double, 4> b{};  // slopes [unit per m]
  double z_low = 0.0;         // [m] below it the lower line applies
  double z_high = 0.0;        // [m] above it the upper line applies
  double c0 = 0.0;            // trend c0 + cx x + cy y [unit]; off when c0 < -N
  double cx = 0.0;            // [unit per m]
  double cy = 0.0;            // [unit per m]
};

// Value of the set at (x, y) [m] and elevation z [m]; the no-station value
// -N - 1 when the set is missing (a1 < -N). The trend applies when it is on
// and neither x nor y equals the grid no-data value.
double RegressionValue(const RegressionSet& set, const StationNoData& nodata, double grid_nodata,
                       double x, double y, double z);

// Control values of the fit.
struct RegressionControl {
  double lower_inversion = 0.0;  // Z1 [m]
  double upper_inversion = 0.0;  // Z2 [m]
  double tolerance = 0.0;        // [m] allowed distance of the crossing from [Z1, Z2]
  int overlap = 0;               // > 0: the stations next to Z1 join both groups
  double cluster_range = 0.0;    // [m] groups narrower than this collapse to one point
  double lapse_above = -9999.0;  // slope above the upper breakpoint; <= -9998: none
};

// Result of a fit. The flags mark fall-backs the caller reports as one
// warning per step; the set itself never holds nan or infinity from them.
struct RegressionFit {
  RegressionSet set;
  // A group of one point at the inversion height Z1 could not be joined to
  // the other group's line at Z1; that group took the other group's line.
  bool point_at_inversion = false;
  // A group of several stations at one elevation gave no line; the set is
  // marked missing for the step.
  bool degenerate_group = false;
};

// Fits a set to the current record of `stations` (altitude, x, y, value).
// A station counts when its value is above -N. Writes nothing.
RegressionFit ComputeRegression(const StationSet& stations, const StationNoData& nodata,
                                const RegressionControl& control);

// Determinant of the 3 x 3 matrix with rows p, q, s.
double Determinant3(const std::array<double, 3>& p, const std::array<double, 3>& q,
                    const std::array<double, 3>& s);

}  // namespace torva
