/*
 * Estimates a value at one point from the valid station values, by distance weighting or from the
 * nearest station. Both distance-weighted entry points share one dispatcher and one loop; they
 * differ only in the coordinate arrays and the x ratio they pass. The two nearest-station methods
 * share one search but break ties differently. For the anisotropic method, SetupAnisotropy turns
 * the stations once, and the point must be turned by RotatePoint with the same frame. Nothing is
 * kept between calls.
 */
#include "meteo/station_interpolation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/fatal.h"

namespace torva {

namespace {

// The interpolators' geometry works with these values of pi/2 and pi.
constexpr double kHalfPi = 1.570796326795;

// The weightings: q = d^2 against the pre-squared radius, q = d, q = d with
// an integer power (by multiplication) and with any other power; q is 1 for a
// station at the point itself. The row kernels (station_rows.cpp) repeat these
// operations exactly.
enum class Weighting { kSquared, kLinear, kIntegerPower, kPower };

// q to the integer power n >= 1, multiplied from the left.
double IntegerPower(double q, int n) {
  // For q = 3 and n = 3, r runs 3, 9, 27. With n = 0 the result would be q instead of 1, so the
  // caller handles that power itself.
  double r = q;
  for (int i = 1; i < n; ++i) r *= q;
  return r;
}

// Weighted mean over the valid stations at (px, py) in the frame of the
// station coordinates sx/sy; x distances are multiplied by `ratio`. The
// weighting is a template argument so that the loop carries no dispatch.
template <Weighting kind>
double WeightedMean(std::span<const double> sx, std::span<const double> sy,
                    std::span<const double> value, const IdwParams& p, double ratio, double px,
                    double py) {
  double weight_sum = 0.0;
  double value_sum = 0.0;
  const std::size_t n = value.size();
  for (std::size_t j = 0; j < n; ++j) {
    const double v = value[j];
    if (!p.nodata.Valid(v)) continue;
    const double dx = ratio * (sx[j] - px);
    const double dy = sy[j] - py;
    const double d2 = dx * dx + dy * dy;  // [m^2]
    double q;
    // Without the root, 1 / q is already the inverse square: a station 300 m away has q = 90000.
    // The radius it is compared with must therefore be squared too.
    if constexpr (kind == Weighting::kSquared) {
      q = d2 == 0.0 ? 1.0 : d2;
    } else {
      q = d2 <= 0.0 ? 1.0 : std::sqrt(d2);
    }
    // Written as a negation so that a nan distance is dropped as well.
    if (!(q <= p.max_distance)) continue;
    double w;
    if constexpr (kind == Weighting::kPower) {
      w = std::pow(q, -p.weight);
    } else if constexpr (kind == Weighting::kIntegerPower) {
      const int n = static_cast<int>(std::fabs(p.weight));
      // A negative weight makes far stations count more: weight -2 at q = 3 gives 9, while weight
      // +2 gives 1/9.
      w = p.weight > 0.0 ? 1.0 / IntegerPower(q, n) : (n == 0 ? 1.0 : IntegerPower(q, n));
    } else {
      w = 1.0 / q;
    }
    // A weight can fall to 0 for high powers: 1e6 m to the power 60 overflows to infinity, and its
    // reciprocal is 0.
    if (w > 0.0) {
      weight_sum += w;
      value_sum += w * v;
    }
  }
  // Only positive weights were added, so a zero sum means that no station counted; the test also
  // prevents 0 / 0.
  if (weight_sum == 0.0) return p.nodata.NoStation();
  return value_sum / weight_sum;
}

double WeightedMean(std::span<const double> sx, std::span<const double> sy,
                    std::span<const double> value, const IdwParams& p, double ratio, double px,
                    double py) {
  switch (p.code) {
    case 2000:
      return WeightedMean<Weighting::kSquared>(sx, sy, value, p, ratio, px, py);
    case 1000:
      return WeightedMean<Weighting::kLinear>(sx, sy, value, p, ratio, px, py);
    default:
      // Weight 3 has code 3000 and is multiplied out; weight 1.5 has code 1500 and needs pow.
      if (IsIntegerPower(p.weight))
        return WeightedMean<Weighting::kIntegerPower>(sx, sy, value, p, ratio, px, py);
      return WeightedMean<Weighting::kPower>(sx, sy, value, p, ratio, px, py);
  }
}

}  // namespace

bool IsIntegerPower(double weight) {
  return std::fabs(weight) <= 64.0 && weight == std::trunc(weight);
}

int IdwCode(double weight) {
  const double code = std::floor(1000.0 * weight);
  // Converting an out-of-range double to int is undefined, so the range is tested first. A nan
  // fails the test too; the minimum returned then matches neither 1000 nor 2000.
  if (!(code >= std::numeric_limits<int>::min() && code <= std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(code);
}

double IDW(const StationSet& s, const IdwParams& p, double x, double y) {
  return WeightedMean(s.x, s.y, s.value, p, 1.0, x, y);
}

// With ratio 0.5, a station 1000 m away along x' counts as 500 m away, which under weight 2 gives
// it four times the weight.
double IDWAnisotropic(const StationSet& s, const IdwParams& p, double xr, double yr) {
  return WeightedMean(s.rx, s.ry, s.value, p, p.ratio, xr, yr);
}

int NearestStation(const StationSet& s, const StationNoData& nodata, double x, double y,
                   NearestTie tie) {
  // The start value also limits the search to distances of about 1e10 m.
  double best = 1e20;  // [m^2]
  int station = 0;
  const std::size_t n = s.value.size();
  for (std::size_t j = 0; j < n; ++j) {
    if (!nodata.Valid(s.value[j])) continue;
    const double dx = s.x[j] - x;
    const double dy = s.y[j] - y;
    const double d2 = dx * dx + dy * dy;
    // If stations 2 and 5 are equally near, kLater ends with 5 and kEarlier keeps 2.
    const bool better = tie == NearestTie::kLater ? d2 <= best : d2 < best;
    if (better) {
      best = d2;
      station = static_cast<int>(j) + 1;
    }
  }
  return station;
}

double Thiessen(const StationSet& s, const StationNoData& nodata, double x, double y) {
  const int j = NearestStation(s, nodata, x, y, NearestTie::kLater);
  return j == 0 ? nodata.NoStation() : s.value[static_cast<std::size_t>(j - 1)];
}

LapseRateParams LapseRateSettings(double lapse_rate, double inversion_height,
                                  double upper_lapse_rate, bool keep_zero) {
  LapseRateParams p;
  p.lapse_rate = lapse_rate;
  p.keep_zero = keep_zero;
  if (upper_lapse_rate > -9998.0) {
    p.inversion_height = inversion_height;
    p.upper_lapse_rate = upper_lapse_rate;
  } else {
    // Both values are switched off together, so that CarryToElevation takes its single-rate
    // branch.
    p.inversion_height = -9999.0;
    p.upper_lapse_rate = -9999.0;
  }
  return p;
}

double CarryToElevation(double v_s, double z_s, double z, double g, double h, double g2) {
  if (h <= -9998.0) return (z - z_s) * g + v_s;
  // With v_s = 10, z_s = 200, h = 1000, g = -0.006 and g2 = 0.004, elevation 1500 gives 10 - 4.8 +
  // 2 = 7.2. Each rate applies only to its own side of h.
  if (z_s <= h) {
    if (z <= h) return (z - z_s) * g + v_s;
    return (h - z_s) * g + v_s + (z - h) * g2;
  }
  if (z > h) return (z - z_s) * g2 + v_s;
  return (h - z_s) * g2 + v_s + (z - h) * g;
}

double ThiessenLapseRate(const StationSet& s, const StationNoData& nodata, double x, double y,
                         double z, const LapseRateParams& lapse) {
  const int j = NearestStation(s, nodata, x, y, NearestTie::kEarlier);
  if (j == 0) return nodata.NoStation();
  const auto i = static_cast<std::size_t>(j - 1);
  const double v = s.value[i];
  // Tested before the carry, which would turn the zero into (z - z_s) * g.
  if (lapse.keep_zero && v == 0.0) return 0.0;
  return CarryToElevation(v, s.altitude[i], z, lapse.lapse_rate, lapse.inversion_height,
                          lapse.upper_lapse_rate);
}

PlanePoint RotatePoint(const RotatedFrame& frame, double x, double y) {
  const double dx = x - frame.xll;
  const double dy = y - frame.yll;
  const double r = std::sqrt(dx * dx + dy * dy);
  double theta;
  // The corner itself also comes here; its angle does not matter because r is 0.
  if (dx == 0.0) {
    theta = dy > 0.0 ? kHalfPi : -kHalfPi;
  } else {
    theta = std::atan2(dy, dx);
  }
  // With slope pi/2, a point 100 m north of the corner lands 100 m east of it.
  return {r * std::cos(theta - frame.slope) + frame.xll,
          r * std::sin(theta - frame.slope) + frame.yll};
}

PlanePoint RotateCell(const RotatedFrame& frame, double x, double y, double grid_nodata) {
  if (x == grid_nodata) return {grid_nodata, grid_nodata};
  return RotatePoint(frame, x, y);
}

namespace {

// int(v) truncated toward zero, and clamped to [lo, hi] before the
// conversion so that far-away points cannot overflow it.
int TruncateClamped(double v, int lo, int hi) {
  // The negated test sends nan to lo.
  if (!(v > lo)) return lo;
  if (v >= hi) return hi;
  return static_cast<int>(v);
}

}  // namespace

CellIndex CellOfPoint(const GridGeometry& grid, double x, double y) {
  CellIndex c;
  // With 100 rows of 50 m, a point 120 m above the corner gives k = 2 and row 98. A point on the
  // top edge gives k = 100, and row 0 is then clamped to 1.
  const int k = TruncateClamped((y - grid.yllcorner) / grid.cellsize, -1, grid.nrows);
  c.row = std::clamp(grid.nrows - k, 1, std::max(1, grid.nrows));
  const int m = TruncateClamped((x - grid.xllcorner) / grid.cellsize, -1, grid.ncols);
  c.col = std::clamp(m + 1, 1, std::max(1, grid.ncols));
  return c;
}

RotatedStations SetupAnisotropy(DiagStream& diag, const RotatedFrame& frame, double ratio,
                                std::span<const double> x, std::span<const double> y) {
  if (!(frame.slope >= -kHalfPi && frame.slope <= kHalfPi)) {
    Fatal(diag, kCodeAnisotropy, "anisotropy slope has to range from -90 to +90 degree \n");
  }
  if (!(ratio > 0.0 && ratio <= 1.0)) {
    Fatal(diag, kCodeAnisotropy, "ratio of anisotropy has to range from +1 to >0 liegen");
  }
  RotatedStations out;
  if (ratio < 1.0) {
    out.x.resize(x.size());
    out.y.resize(x.size());
    out.distance.resize(x.size());
    for (std::size_t j = 0; j < x.size(); ++j) {
      const PlanePoint p = RotatePoint(frame, x[j], y[j]);
      out.x[j] = p.x;
      out.y[j] = p.y;
      const double dx = x[j] - frame.xll;
      const double dy = y[j] - frame.yll;
      // Turning about the corner does not change this distance, so the plain coordinates serve.
      out.distance[j] = std::sqrt(dx * dx + dy * dy);
    }
  }
  return out;
}

}  // namespace torva
