/*
 * Tabulates how fast a compound channel carries water over a range of discharges, finds the row
 * for a given flow and prints the table. BuildChannelTable solves the rows from the largest
 * discharge down with IterateManningVelocity, then derives the sub-channels and the delays, which
 * need the travel times of the finished rows. WQTableIndex relies on the even logarithmic spacing
 * of those rows to compute an index without a search.
 */
#include "routing/channel_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace torva {

namespace {

double OrDefault(double value, double fallback) { return value > 0.0 ? value : fallback; }

constexpr double kTolerance = 0.005;  // [m/s]
constexpr int kMaxIterations = 50;

void Append(std::string& out, const char* format, double value) {
  char buf[160];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

void AppendInt(std::string& out, const char* format, int value) {
  char buf[160];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

// Inverse of the recession factor exp(-1/k): 0.9048 gives about 10 h. A factor that underflowed to
// 0 prints as -9999; a factor of exactly 1, whose logarithm is 0, prints as 0 instead of dividing
// by it.
double StorageConstant(double c) {
  if (c <= 0.0) return -9999.0;
  if (c == 1.0) return 0.0;
  return -1.0 / std::log(c);
}

}  // namespace

// Derives depth and radius from the area discharge / v, then a new v from the radius, until v
// settles or the passes run out. Depth and radius belong to the velocity before the last update,
// so they match the returned one only to within the last change. A start of 0 gives area 0 and
// returns 0, whatever the discharge.
double IterateManningVelocity(double discharge, const ManningSection& section, double& depth,
                              double& radius, double v, const FixedPointControl& control) {
  const double width = section.width;
  const double manning = section.manning;
  const double sqrt_slope = section.sqrt_slope;
  for (int i = 0; i < control.max_iterations; ++i) {
    const double a = v > 0.0 ? discharge / v : 0.0;
    depth = a / width;
    double v_new = 0.0;
    if (2.0 * depth + width > 0.0) {
      radius = a / (2.0 * depth + width);
      v_new = radius > 0.0 ? manning * std::pow(radius, 0.66667) * sqrt_slope : 0.0;
    } else {
      radius = 0.0;
    }
    const double change = std::fabs(v - v_new);
    v = v_new;
    if (change <= control.tolerance) break;
  }
  return v;
}

ChannelTable BuildChannelTable(const ChannelParams& p, double dt, int sub_intervals,
                               double area_factor, bool use_area_factor) {
  ChannelTable tb;
  const double k_main = OrDefault(p.k_main, 0.01);
  const double k_flood = OrDefault(p.k_flood, 0.01);
  tb.width_main = OrDefault(p.width_main, 0.1);
  tb.width_flood = OrDefault(p.width_flood, 0.1);
  tb.depth_main = OrDefault(p.depth_main, 0.1);
  tb.manning_main = OrDefault(p.manning_main, kDefaultManning);
  tb.manning_flood = OrDefault(p.manning_flood, kDefaultManning);
  tb.sqrt_slope = p.slope > 0.0 ? std::sqrt(p.slope) : kDefaultSqrtSlope;
  tb.length = OrDefault(p.length, 1.0);
  tb.area = OrDefault(p.area, 1e-6);
  tb.q_min = p.q_min;
  tb.q_max = p.q_max;
  tb.intervals = p.intervals;
  tb.dt = dt;
  tb.sub_intervals = sub_intervals;
  tb.log_step = std::log(tb.q_max / tb.q_min) / tb.intervals;

  const int n = static_cast<int>(tb.intervals);
  const std::size_t size = std::size_t(std::max(n + 2, 1));
  for (auto* row : {&tb.q, &tb.q_mm, &tb.Q, &tb.v, &tb.v_main, &tb.v_flood, &tb.t, &tb.r_main,
                    &tb.r_flood, &tb.d_main, &tb.d_flood, &tb.share_flood})
    row->assign(size, 0.0);
  tb.delta.assign(size, 0);

  const ManningSection main{tb.width_main, tb.manning_main, tb.sqrt_slope};
  const ManningSection flood{tb.width_flood, tb.manning_flood, tb.sqrt_slope};
  const FixedPointControl control{kTolerance, kMaxIterations};
  double v_main = 1.0;
  double log_q = std::log(tb.q_max);
  // Equal steps in ln q: with q_min 1, q_max 1000 and 3 intervals, rows 4 to 1 get 1000, 100, 10
  // and 1. v_main carries over as the start of the next lower row, so once it is 0 it stays 0
  // below.
  for (int i = n + 1; i >= 1; --i) {
    const double q = std::exp(log_q);
    log_q -= tb.log_step;
    tb.q[i] = q;
    // 1 l/s/km2 is 0.0036 mm/h; WQTableIndex applies the inverse factor, so the two must change
    // together.
    tb.q_mm[i] = 0.0036 * q * dt / 60.0;
    double Q = q / 1000.0 * tb.area;
    if (use_area_factor) Q /= area_factor;
    tb.Q[i] = Q;
    double q_main = Q, q_flood = 0.0, v_flood = 0.0, r_flood = 0.0, d_flood = 0.0;
    double d_main = 0.0, r_main = 0.0;
    v_main = IterateManningVelocity(q_main, main, d_main, r_main, v_main, control);
    if (d_main > tb.depth_main) {
      // The flood plain needs a start above 0, because the fixed point cannot leave 0.
      v_flood = v_main;
      for (int pass = 0; pass < kMaxIterations; ++pass) {
        // The common level is the mean of both water levels above the main channel's bed: with
        // depth_main 2, d_main 3 and a dry plain it is (0 + 3 + 2) / 2 = 2.5, which puts 0.5 on
        // the plain.
        const double d_new = (d_flood + d_main + tb.depth_main) / 2.0;
        const double d_old = d_main;
        d_main = d_new;
        d_flood = d_new - tb.depth_main;
        const double gap = std::fabs(d_old - d_new);
        // The smaller of the two flows through the gap changes sides; one section gains what the
        // other loses, so q_main + q_flood stays Q.
        const double moved = std::min(tb.width_main * gap * v_main, gap * tb.width_flood * v_flood);
        if (d_old > d_new) {
          q_main -= moved;
          q_flood += moved;
        } else {
          q_main += moved;
          q_flood -= moved;
        }
        v_main = IterateManningVelocity(q_main, main, d_main, r_main, v_main, control);
        v_flood = IterateManningVelocity(q_flood, flood, d_flood, r_flood, v_flood, control);
        if (std::fabs(d_main - d_flood - tb.depth_main) <= 0.01) break;
      }
    }
    tb.v_main[i] = v_main;
    tb.v_flood[i] = v_flood;
    tb.r_main[i] = r_main;
    tb.r_flood[i] = r_flood;
    tb.d_main[i] = d_main;
    tb.d_flood[i] = d_flood;
    const double total = q_main + q_flood;
    tb.v[i] = q_flood / total * v_flood + q_main / total * v_main;
    tb.share_flood[i] = q_flood / total;
    tb.t[i] = tb.length / tb.v[i] / 3600.0;
  }

  tb.sub_channels = 1.0;
  if (n >= 0) {
    const double t1 = tb.t[1];
    const double t_top = tb.t[n + 1];
    const double dt_h = dt / 60.0;
    // Splits the channel until the travel times of the lowest and highest row differ by at most
    // one step per sub-channel: 10 h and 2 h with a step of 1 h give 8, as 10 / 8 = 2 / 8 + 1.
    // With an infinite t1 the loop would not end, hence the finite checks.
    if (std::isfinite(t1) && std::isfinite(t_top) && t1 > t_top + dt_h) {
      double s = 2.0;
      while (t1 / s > t_top / s + dt_h) s += 1.0;
      tb.sub_channels = s;
    }
  }
  tb.c_main = std::exp(-1.0 / k_main);
  tb.c_flood = std::exp(-1.0 / k_flood);
  tb.max_delta = 0;
  for (int i = 1; i <= n + 1; ++i) {
    // Delay in sub-intervals, cut to whole ones below: 10 h over 8 sub-channels with a 60 min step
    // and 4 sub-intervals gives 5.
    const double delay = tb.t[i] / tb.sub_channels / dt * 60.0 * sub_intervals;
    // The negated comparison also catches NaN, besides infinity and delays too large for an int.
    // Rows run upward here, so stalled_row is the lowest such row.
    if (!(delay < 1e9)) {
      if (tb.stalled_row == 0) tb.stalled_row = i;
      continue;
    }
    tb.delta[i] = static_cast<int>(delay);
    tb.max_delta = std::max(tb.max_delta, tb.delta[i]);
  }
  return tb;
}

// With rows at 1, 10, 100 and 1000, a discharge of 50 gives ln 50 / ln 10 = 1.7, rounded up to row
// 2, the row of 10. Flows below q_min land on row 1 and flows beyond the table on its top row. The
// floor of 1e-7 keeps the logarithm finite when no water flows.
int WQTableIndex(const ChannelTable& tb, double x_mm) {
  double x = x_mm * 16666.668 / tb.dt;
  x = std::max(x, 1e-7);
  int i = 1;
  if (tb.log_step > 0.0)
    i = std::max(1, static_cast<int>(std::ceil(std::log(x / tb.q_min) / tb.log_step)));
  return std::min(i, static_cast<int>(tb.intervals + 1.0));
}

std::string FormatWQTable(const ChannelTable& tb, const std::string& heading) {
  std::string out = heading;
  out += "input parameters from the control file:\n";
  out += "------------------------------------------\n";
  Append(out, "storage constant mean channel [h] : %7.2f\n", StorageConstant(tb.c_main));
  Append(out, "storage constant flood plain [h]  : %7.2f\n", StorageConstant(tb.c_flood));
  Append(out, "width of the mean channel [m]     : %7.2f\n", tb.width_main);
  Append(out, "width of flood plains  [m]        : %7.2f\n", tb.width_flood);
  Append(out, "depth of mean channel  [m]        : %7.2f\n", tb.depth_main);
  Append(out, "Manning-coef. mean chan[m^(1/3)/s]: %7.2f\n", tb.manning_main);
  Append(out, "Manning-ceof. flood pl.[m^(1/3)/s]: %7.2f\n", tb.manning_flood);
  Append(out, "slope angle            [1/1]      : %7.4f\n", tb.sqrt_slope * tb.sqrt_slope);
  Append(out, "channel length         [m]        : %7.1f\n", tb.length);
  Append(out, "catchment area         [km^2]     : %7.2f\n", tb.area);
  Append(out, "min. spec. discharge   [l/s/km^2] : %7.1f\n", tb.q_min);
  Append(out, "max. spec. discharge   [l/s/km^2] : %7.1f\n", tb.q_max);
  Append(out, "intervals for w-q-table[-]        : %7.0f\n", tb.intervals + 1.0);
  AppendInt(out, "sub-intervals (time)   [-]        : %7d  \n", tb.sub_intervals);
  Append(out, "number of sub-channels            : %7.0f\n", tb.sub_channels);
  AppendInt(out, "total number of storage elements  : %7d  \n", tb.sub_intervals + tb.elements());
  const std::string dashes(79, '-');
  out += dashes + "\n";
  out += "  #    q      q       Q     dm    df     v      vm     vf     t   delta   Qm/Q \n";
  out += "     [mm]  l/s/km2 [m^3/s]  [m]   [m]   [m/s]  [m/s]  [m/s]  [h]  [Int]   [1/1]\n";
  out += dashes + "\n";
  for (int i = 1; i <= tb.rows(); ++i) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "%3d  %5.3f %6.1f %7.2f  %5.2f %5.2f %5.2f  %5.2f  %5.2f  %5.2f  %3d   %5.3f\n",
                  i, tb.q_mm[i], tb.q[i], tb.Q[i], tb.d_main[i], tb.d_flood[i], tb.v[i],
                  tb.v_main[i], tb.v_flood[i], tb.t[i], tb.delta[i], 1.0 - tb.share_flood[i]);
    out += buf;
  }
  return out;
}

}  // namespace torva
