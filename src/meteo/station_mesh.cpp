/*
 * Treats the stations as a roughly rectangular mesh and interpolates bilinearly between four of
 * its nodes. FindNearestStations derives the mesh's turn from the directions between neighbours,
 * and AverageStationDistance measures the mean spacing in the turned frame. With that spacing
 * NeighbourOnSide steps from one station to the next, which both the corner choice and the column
 * listing build on. Orientation, turned coordinates and spacing must therefore be ready, in this
 * order, before any corner is looked up. Station numbers are 1-based with 0 for none, and corners
 * run upper right, upper left, lower left, lower right.
 */
#include "meteo/station_mesh.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "core/diag_stream.h"

namespace torva {

namespace {

constexpr double kHalfPi = 1.570796326795;
constexpr double kPi = 3.14159265359;
constexpr int kDirectionClasses = 18;  // 10-degree classes of undirected directions

}  // namespace

// Picks for each station the nearest other one, but passes over a station that already points back
// to it, so that a pair does not normally count its direction twice. The result depends on station
// order, as only stations handled earlier can point back. With two stations, the second gets 0.
std::vector<int> NearestNeighbours(std::span<const double> x, std::span<const double> y) {
  const std::size_t n = x.size();
  std::vector<double> dist(n, -9999.0);  // [m^2]
  std::vector<int> neighbour(n, 0);      // station number, 0 = none
  for (std::size_t i = 0; i < n; ++i) {
    const int self = static_cast<int>(i) + 1;
    int last = 0;
    double last_s = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const double dx = x[j] - x[i];
      const double dy = y[j] - y[i];
      const double s = dx * dx + dy * dy;
      if (dist[i] < 0.0 || s < dist[i]) {
        // Recorded even when the station is passed over below, so that the check after the loop
        // can still fall back on it.
        last = static_cast<int>(j) + 1;
        last_s = s;
        if (neighbour[j] != self) {
          dist[i] = s;
          neighbour[i] = last;
        }
      }
    }
    // Distances are squared, so 1.01 allows about half a percent in length. If the accepted
    // station is 101 m away (10201) and a closer one passed over after it is 100 m away (10000),
    // 10201 exceeds 10100 and the closer one is taken after all.
    if (dist[i] > 0.0 && last > 0 && dist[i] > 1.01 * last_s) {
      dist[i] = last_s;
      neighbour[i] = last;
    }
  }
  return neighbour;
}

MeshOrientation FindNearestStations(std::span<const double> x, std::span<const double> y) {
  const std::size_t n = x.size();
  MeshOrientation out;
  const std::vector<int> neighbour = NearestNeighbours(x, y);

  // Undirected direction to the neighbour, in degrees within +-90, and its
  // 10-degree class.
  std::vector<double> direction(n, 0.0);
  // The -1 of a station without neighbour never equals a class, so the averaging loop skips it.
  std::vector<int> klass(n, -1);
  int counts[kDirectionClasses] = {};
  for (std::size_t i = 0; i < n; ++i) {
    if (neighbour[i] == 0) {
      ++out.without_neighbour;
      continue;
    }
    const auto j = static_cast<std::size_t>(neighbour[i] - 1);
    double a = std::atan2(y[j] - y[i], x[j] - x[i]);
    // Folds opposite directions together: 135 degrees becomes -45, the same as seen from the other
    // station.
    if (a > kHalfPi) a -= kPi;
    if (a < -kHalfPi) a += kPi;
    const double w = a * 180.0 / kPi;
    direction[i] = w;
    // The extra 5 degrees centre the classes on multiples of ten: -3 gives 362, then 2, class 0;
    // -45 gives 320, then 32, class 14, the one around 140 degrees.
    const int c = static_cast<int>(std::fmod(w + 365.0, 360.0) / 10.0) % kDirectionClasses;
    klass[i] = c;
    ++counts[c];
  }
  int main = 0;
  for (int c = 1; c < kDirectionClasses; ++c) {
    // On equal counts the lower class stays.
    if (counts[c] > counts[main]) main = c;
  }

  // Mean direction of the main class.
  double sum = 0.0;
  int summed = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (klass[i] != main) continue;
    double g = std::fmod(direction[i] + 360.0, 180.0);
    // Class 0 straddles zero: -3 has become 177 and is brought back, so that its mean with 4 is
    // 0.5 and not 90.5.
    if (main == 0 && g > 5.0) g -= 180.0;
    if (g >= 10.0 * main - 5.0 && g <= 10.0 * main + 5.0) {
      sum += g;
      ++summed;
    }
  }
  if (summed > 0) {
    double mean = sum / summed;
    // A rectangular mesh has two axes at right angles, so a direction of 80 degrees describes the
    // same mesh as -10.
    if (mean > 45.0) mean -= 90.0;
    if (std::fabs(mean) > 0.001) {
      out.slope_deg = mean;
      // SetupAnisotropy turns the stations only for a ratio below 1; 0.995 makes the turn take
      // effect and shortens x' distances by just half a percent. The slope here is in degrees,
      // whereas RotatedFrame takes radians.
      out.ratio = 0.995;
    }
  }
  out.usable = n >= 3 && out.without_neighbour == 0;
  return out;
}

MeshSpacing AverageStationDistance(DiagStream& diag, std::span<const double> rx,
                                   std::span<const double> ry) {
  MeshSpacing out;
  diag << "calculating average horizontal and vertical distance to the next station..."
       << "[end-entry]";
  const std::size_t n = rx.size();
  double right_sum = 0.0;
  double up_sum = 0.0;
  int right_count = 0;
  int up_count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double right = -9999.0;
    double up = -9999.0;
    for (std::size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const double dx = rx[j] - rx[i];
      const double dy = ry[j] - ry[i];
      const double a = std::sqrt(dx * dx + dy * dy);
      // Splits the surroundings at the diagonals: a station offset by (300, 400) counts as above,
      // with its full distance of 500 m. An exact diagonal counts as horizontal.
      if (std::fabs(dy) > std::fabs(dx)) {
        if (dy > 0.0 && (a < up || up < -1000.0)) up = a;
      } else if (dx > 0.0 && (a < right || right < -1000.0)) {
        right = a;
      }
    }
    // Stations on the right edge have nobody to their right and stay out of the mean.
    if (right > -1000.0) {
      right_sum += right;
      ++right_count;
    }
    if (up > -1000.0) {
      up_sum += up;
      ++up_count;
    }
  }
  // Without any such pair the default spacing stays, and no division by zero occurs.
  if (right_count > 0) out.dx = right_sum / right_count;
  if (up_count > 0) out.dy = up_sum / up_count;
  diag << "avg. horizontal distance: " << out.dx << " m"
       << "[end-entry]";
  diag << "avg. vertical   distance: " << out.dy << " m"
       << "[end-entry]";
  return out;
}

int FindStationInWindow(std::span<const double> rx, std::span<const double> ry, double x, double y,
                        double x_low, double x_high, double y_low, double y_high) {
  for (std::size_t j = 0; j < rx.size(); ++j) {
    // The bounds are strict, so a window of zero width holds nothing; among several matches the
    // lowest station number wins.
    if (x + x_low < rx[j] && rx[j] < x + x_high && y + y_low < ry[j] && ry[j] < y + y_high) {
      return static_cast<int>(j) + 1;
    }
  }
  return 0;
}

int NeighbourOnSide(std::span<const double> rx, std::span<const double> ry,
                    const MeshSpacing& spacing, int from, MeshSide side) {
  // Passing 0 on as 0 lets callers chain steps without testing each one.
  if (from <= 0 || static_cast<std::size_t>(from) > rx.size()) return 0;
  const double xs = rx[static_cast<std::size_t>(from - 1)];
  const double ys = ry[static_cast<std::size_t>(from - 1)];
  const double dx = spacing.dx;
  const double dy = spacing.dy;
  const double t = spacing.tolerance;
  switch (side) {
    case MeshSide::kLeft:
      // With dx = 1000, dy = 800 and t = 0.2, the station must lie 800 to 1200 m to the left and
      // within 160 m up or down. If either spacing is 0, no side finds a neighbour.
      return FindStationInWindow(rx, ry, xs, ys, -dx * (1 + t), -dx * (1 - t), -t * dy, t * dy);
    case MeshSide::kRight:
      return FindStationInWindow(rx, ry, xs, ys, dx * (1 - t), dx * (1 + t), -t * dy, t * dy);
    case MeshSide::kAbove:
      return FindStationInWindow(rx, ry, xs, ys, -t * dx, t * dx, dy * (1 - t), dy * (1 + t));
    case MeshSide::kBelow:
      return FindStationInWindow(rx, ry, xs, ys, -t * dx, t * dx, -dy * (1 + t), -dy * (1 - t));
  }
  return 0;
}

LookupCorners ChooseLookupStations(std::span<const double> rx, std::span<const double> ry,
                                   const MeshSpacing& spacing, double xc, double yc) {
  double best = 1e30;  // [m^2]
  int p = 0;
  for (std::size_t j = 0; j < rx.size(); ++j) {
    const double dx = rx[j] - xc;
    const double dy = ry[j] - yc;
    const double d2 = dx * dx + dy * dy;
    if (d2 < best) {
      best = d2;
      p = static_cast<int>(j) + 1;
    }
  }
  if (p == 0) return {0, 0, 0, 0};
  // The signs of u and v tell which corner P is. For a point at (500, 500) and P at (600, 700)
  // both are positive, so P is the upper right. A point exactly on P makes it the lower left.
  const double u = rx[static_cast<std::size_t>(p - 1)] - xc;
  const double v = ry[static_cast<std::size_t>(p - 1)] - yc;
  auto side = [&](int from, MeshSide s) { return NeighbourOnSide(rx, ry, spacing, from, s); };
  LookupCorners c{};
  if (u > 0.0 && v > 0.0) {  // P is the upper right corner
    c[0] = p;
    c[1] = side(p, MeshSide::kLeft);
    // Reached by way of corner 1, so a gap there leaves this corner 0 as well.
    c[2] = side(c[1], MeshSide::kBelow);
    c[3] = side(p, MeshSide::kBelow);
  } else if (u > 0.0) {  // lower right
    c[3] = p;
    c[0] = side(p, MeshSide::kAbove);
    c[2] = side(p, MeshSide::kLeft);
    c[1] = side(c[2], MeshSide::kAbove);
  } else if (v <= 0.0) {  // lower left
    c[2] = p;
    c[1] = side(p, MeshSide::kAbove);
    c[3] = side(p, MeshSide::kRight);
    c[0] = side(c[1], MeshSide::kRight);
  } else {  // upper left
    c[1] = p;
    c[0] = side(p, MeshSide::kRight);
    c[2] = side(p, MeshSide::kBelow);
    c[3] = side(c[2], MeshSide::kRight);
  }
  return c;
}

double Bilinear(const LookupCorners& corners, const StationSet& s, const IdwParams& idw, double xr,
                double yr) {
  const std::size_t n = s.value.size();
  auto missing = [&](int c) {
    // The number is checked before it is used as an index; this order must stay.
    return c <= 0 || static_cast<std::size_t>(c) > n ||
           !idw.nodata.Valid(s.value[static_cast<std::size_t>(c - 1)]);
  };
  // Four equal corners name a single station; the general formula would have zero width here.
  if (corners[0] == corners[1] && corners[0] == corners[2] && corners[0] == corners[3] &&
      !missing(corners[0])) {
    return s.value[static_cast<std::size_t>(corners[0] - 1)];
  }
  for (int c : corners) {
    // One unusable corner is enough to switch to distance weighting over the whole station set.
    if (missing(c)) return IDWAnisotropic(s, idw, xr, yr);
  }
  const auto i1 = static_cast<std::size_t>(corners[0] - 1);
  const auto i2 = static_cast<std::size_t>(corners[1] - 1);
  const auto i3 = static_cast<std::size_t>(corners[2] - 1);
  const auto i4 = static_cast<std::size_t>(corners[3] - 1);
  const double wx = s.rx[i1] - s.rx[i2];
  // Negative when corner 2 lies below corner 1, as is the numerator of ly, so ly runs from 0 at
  // the top to 1 at the bottom.
  const double wy = s.ry[i3] - s.ry[i2];
  if (wx == 0.0 || wy == 0.0) return IDWAnisotropic(s, idw, xr, yr);
  const double hx = (xr - s.rx[i2]) / wx;
  const double ly = (yr - s.ry[i2]) / wy;
  // For hx = 0.25 and ly = 0.5 the weights are 0.125, 0.375, 0.375 and 0.125. They always sum to
  // 1, but a point outside the mesh cell gives negative ones and extrapolates.
  return s.value[i1] * hx * (1 - ly) + s.value[i2] * (1 - hx) * (1 - ly) +
         s.value[i3] * (1 - hx) * ly + s.value[i4] * hx * ly;
}

std::vector<std::vector<int>> StationMeshColumns(std::span<const double> rx,
                                                 std::span<const double> ry,
                                                 const MeshSpacing& spacing) {
  const std::size_t n = rx.size();
  std::vector<char> available(n + 1, 1);
  available[0] = 0;
  std::size_t left = n;
  std::vector<std::vector<int>> columns;
  // Each round starts a column at the leftmost free station and takes at least that one, so the
  // loop ends.
  while (left > 0) {
    int start = 0;
    double smallest = 1e40;
    for (std::size_t j = 1; j <= n; ++j)
      if (available[j] && rx[j - 1] < smallest) {
        smallest = rx[j - 1];
        start = static_cast<int>(j);
      }
    if (start == 0) break;  // coordinates that compare with nothing (nan)
    std::vector<int> column{start};
    available[static_cast<std::size_t>(start)] = 0;
    --left;
    // Stopping at a station already taken keeps every station in one column only and prevents
    // endless walks.
    for (int s = NeighbourOnSide(rx, ry, spacing, start, MeshSide::kBelow);
         s != 0 && available[static_cast<std::size_t>(s)];
         s = NeighbourOnSide(rx, ry, spacing, s, MeshSide::kBelow)) {
      available[static_cast<std::size_t>(s)] = 0;
      --left;
      column.push_back(s);
    }
    for (int s = NeighbourOnSide(rx, ry, spacing, start, MeshSide::kAbove);
         s != 0 && available[static_cast<std::size_t>(s)];
         s = NeighbourOnSide(rx, ry, spacing, s, MeshSide::kAbove)) {
      available[static_cast<std::size_t>(s)] = 0;
      --left;
      // The start may lie in mid-column; inserting at the front keeps the column ordered from top
      // to bottom.
      column.insert(column.begin(), s);
    }
    columns.push_back(std::move(column));
  }
  return columns;
}

}  // namespace torva
