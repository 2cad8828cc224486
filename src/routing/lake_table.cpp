/*
 * Turns the terrain heights of a lake into falling columns of level and volume and reads values
 * between their entries. The level counts fix the levels, and the volumes follow from the levels,
 * so both columns share one index. Interpolation takes either column as its source, which serves
 * level to volume and volume to level alike.
 */
#include "routing/lake_table.h"

#include <cmath>
#include <cstdio>

namespace torva {

namespace {
constexpr double kFineStep = 0.01;     // [m]
constexpr double kMediumStep = 0.02;   // [m]
constexpr double kCoarseStep = 0.05;   // [m]
constexpr double kFineDepth = 4.0;     // [m] of fine levels
constexpr double kMediumDepth = 10.0;  // [m] of medium levels
// These equal depth over step, 4.0 / 0.01 and 10.0 / 0.02; a changed step or depth needs a new
// count here.
constexpr int kFineLevels = 400;
constexpr int kMediumLevels = 500;
// Rim minus bottom comes out of a subtraction of heights: a depth of a whole
// number of steps must not lose a level to rounding.
constexpr double kDepthTolerance = 1e-6;  // [m]
}  // namespace

LakeLevelCounts CountLakeLevels(double depth) {
  LakeLevelCounts n;
  const double h = depth + kDepthTolerance;
  if (h >= kFineDepth) {
    n.fine = kFineLevels;
    const double below = depth - kFineDepth;
    if (below + kDepthTolerance >= kMediumDepth) {
      n.medium = kMediumLevels;
      // Rounded up, unlike the finer counts: a depth of 14.12 m leaves 0.12 m, so 3 levels at 14,
      // 14.05 and 14.10 m below the rim, then the bottom.
      n.coarse =
          static_cast<int>(std::ceil((below - kMediumDepth - kDepthTolerance) / kCoarseStep));
      if (n.coarse < 0) n.coarse = 0;
    } else {
      n.medium = static_cast<int>((below + kDepthTolerance) / kMediumStep);
    }
  } else {
    n.fine = h > 0.0 ? static_cast<int>(h / kFineStep) : 0;
    // At least the rim stays, so that even a depth of 0 gives two entries to interpolate between.
    if (n.fine == 0) n.fine = 1;
  }
  return n;
}

std::vector<double> LakeLevels(double top, double bottom) {
  const LakeLevelCounts n = CountLakeLevels(top - bottom);
  std::vector<double> levels;
  levels.reserve(std::size_t(n.size()));
  for (int j = 0; j < n.fine; ++j) levels.push_back(top - j * kFineStep);
  for (int j = 0; j < n.medium; ++j) levels.push_back(top - kFineDepth - j * kMediumStep);
  for (int j = 0; j < n.coarse; ++j)
    levels.push_back(top - kFineDepth - kMediumDepth - j * kCoarseStep);
  levels.push_back(bottom);
  return levels;
}

// With cells of 100 m2 at 8 and 9.5 m, level 10 holds 200 + 50 = 250 m3 and level 9 holds 100 m3.
std::vector<double> LakeVolumes(const std::vector<double>& levels, std::span<const double> terrain,
                                double cell_area) {
  std::vector<double> volumes(levels.size(), 0.0);
  for (std::size_t j = 0; j + 1 < levels.size(); ++j) {
    double v = 0.0;
    for (double dem : terrain)
      if (dem < levels[j]) v += cell_area * (levels[j] - dem);
    volumes[j] = v;
  }
  return volumes;
}

double InterpolateFalling(const std::vector<double>& from, const std::vector<double>& to,
                          double x) {
  const std::size_t n = from.size();
  if (n == 0 || to.size() != n) return 0.0;
  if (n == 1) return to[0];
  std::size_t c = 0;
  if (n > 2 && x < from[1]) {
    // The last segment stands unless an earlier entry at or below x turns up. With from {10, 9, 8}
    // and to {250, 100, 0}, x = 8.5 gives 50, and x = 11 runs on along the first segment to 400.
    c = n - 2;
    for (std::size_t i = 2; i < n; ++i)
      if (from[i] <= x) {
        c = i - 1;
        break;
      }
  }
  const double span = from[c] - from[c + 1];
  // Two equal entries (a level with no cell below it): the lower one.
  if (span == 0.0) return to[c + 1];
  return ((x - from[c + 1]) * to[c] + (from[c] - x) * to[c + 1]) / span;
}

std::string FormatLakeTable(int number, const LakeTable& table) {
  std::string text =
      "waterlevel-volume-table lake " + std::to_string(number) + "\nLevel[m a.s.l.]\tVolume[m^3]\n";
  char line[96];
  for (std::size_t j = 0; j < table.level.size() && j < table.volume.size(); ++j) {
    std::snprintf(line, sizeof line, "%g\t%g\n", table.level[j], table.volume[j]);
    text += line;
  }
  return text;
}

}  // namespace torva
