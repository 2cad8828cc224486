// Water-level/discharge table of a channel: a compound cross-section (a
// rectangular main channel with rectangular flood plains on both sides)
// evaluated by Manning-Strickler from the largest specific discharge down,
// with the travel time, the number of sub-channels and the delay of every
// row. Pure functions; the routing element owns one table per channel.
#pragma once

#include <string>
#include <vector>

namespace torva {

// What the channel table takes for a Manning coefficient or a slope of 0 or
// less.
inline constexpr double kDefaultManning = 1.0;       // [m^(1/3)/s]
inline constexpr double kDefaultSqrtSlope = 0.0316;  // square root of the slope

// The thirteen channel values as the routing description gives them.
struct ChannelParams {
  double k_main = 0.0;         // storage constant of the main channel [h]
  double k_flood = 0.0;        // storage constant of the flood plain [h]
  double width_main = 0.0;     // B_m [m]
  double width_flood = 0.0;    // B_f [m]
  double depth_main = 0.0;     // H_m [m]
  double manning_main = 0.0;   // k_Stm [m^(1/3)/s]
  double manning_flood = 0.0;  // k_Stf [m^(1/3)/s]
  double slope = 0.0;          // I [1/1]
  double length = 0.0;         // L [m]
  double area = 0.0;           // A_k [km2]
  double q_min = 0.0;          // [l/s/km2]
  double q_max = 0.0;          // [l/s/km2]
  double intervals = 0.0;      // n
};

struct ChannelTable {
  // Values after the defaults; the storage constants as recession factors
  // exp(-1/k), the slope as its square root.
  double c_main = 0.0;
  double c_flood = 0.0;
  double width_main = 0.0;
  double width_flood = 0.0;
  double depth_main = 0.0;
  double manning_main = 0.0;
  double manning_flood = 0.0;
  double sqrt_slope = 0.0;
  double length = 0.0;
  double area = 0.0;
  double q_min = 0.0;
  double q_max = 0.0;
  double intervals = 0.0;
  double log_step = 0.0;  // ln(q_max/q_min)/n
  double dt = 0.0;        // routing time step [min]
  int sub_intervals = 0;  // K
  // Rows 1..N+1 (entry 0 unused).
  std::vector<double> q, q_mm, Q, v, v_main, v_flood, t, r_main, r_flood, d_main, d_flood,
      share_flood;
  std::vector<int> delta;
  double sub_channels = 1.0;  // S
  int max_delta = 0;          // G
  // First row whose velocity is 0 (travel time without end), 0 when none:
  // such a table cannot route and its delays are left at 0.
  int stalled_row = 0;

  int rows() const { return static_cast<int>(q.size()) - 1; }
  // (G + K) S
  int elements() const { return (max_delta + sub_intervals) * static_cast<int>(sub_channels); }
};

// A rectangular section of a channel.
struct ManningSection {
  double width = 0.0;       // [m]
  double manning = 0.0;     // Strickler coefficient [m^(1/3)/s]
  double sqrt_slope = 0.0;  // [-]
};
// When the fixed point stops: a change of the velocity at most `tolerance`
// [m/s], or `max_iterations` passes.
struct FixedPointControl {
  double tolerance = 0.0;
  int max_iterations = 0;
};

// One Manning-Strickler fixed point for a rectangular section; returns the
// velocity and sets depth and hydraulic radius. `v` is the starting velocity.
double IterateManningVelocity(double discharge, const ManningSection& section, double& depth,
                              double& radius, double v, const FixedPointControl& control);

// Builds the table of one channel. `area_factor` divides the discharge of the
// rows when `use_area_factor` is set (OL and SUMTRIB channels).
ChannelTable BuildChannelTable(const ChannelParams& params, double dt, int sub_intervals,
                               double area_factor, bool use_area_factor);

// Row of the table just below the specific discharge `x_mm` [mm per step].
int WQTableIndex(const ChannelTable& table, double x_mm);

// The text of the table file: the heading line, the parameter block, the
// column header and the rows.
std::string FormatWQTable(const ChannelTable& table, const std::string& heading);

}  // namespace torva
