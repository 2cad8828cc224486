// The distance methods over a whole row of cells at once: the per-step form of
// IDW, IDWAnisotropic, Thiessen and ThiessenLapseRate (station_interpolation.h).
//
// A row is cut into tiles of a few dozen cells; for each tile only the
// stations that can reach one of its cells (by the search radius, or by being
// possibly nearest) are visited, in station order, and eight or more cells
// are computed side by side. Every cell gets exactly the value the per-cell
// function gives: the same operations on the same stations in the same order
// (a station left out of a tile would have counted for none of its cells),
// so the grids do not depend on the tiling, the thread count or the
// vector width.
#pragma once

#include <vector>

#include "meteo/station_interpolation.h"

namespace torva {

// The valid stations of one station file in the current record, in station
// order, in contiguous arrays. Packed once per step.
struct StationPack {
  std::vector<double> x;         // [m] plain frame
  std::vector<double> y;         // [m]
  std::vector<double> rx;        // [m] rotated frame
  std::vector<double> ry;        // [m]
  std::vector<double> value;     // valid values only
  std::vector<double> altitude;  // [m a.s.l.]

  // Keeps the capacity of earlier steps: no allocation after the first.
  void Pack(const StationSet& s, const StationNoData& nodata);
  std::size_t size() const { return value.size(); }
};

// Work space of one thread, reused from row to row and step to step.
struct RowScratch {
  std::vector<int> candidates;  // pack indices of the stations of a tile
  std::vector<double> lower;    // [m^2] per station: nearest distance to the tile
  std::vector<double> upper;    // [m^2] per station: farthest distance to the tile
};

// The search radius of the distance weighting as a bound on squared
// distances: a station counts when d2 <= SquaredRadiusBound(p) (a station at
// the point itself, d2 = 0, when 1 passes the radius test). Exact: for codes
// other than 2000 the bound is the largest d2 whose square root stays within
// the radius.
double SquaredRadiusBound(const IdwParams& p);

// The n cells of a row: at (x[i], y[i]), computed where active[i] != 0.
struct CellRow {
  const double* x = nullptr;
  const double* y = nullptr;
  const unsigned char* active = nullptr;
  int n = 0;
};

// Distance weighting of the cells from the packed stations in their rotated
// frame (rx, ry; the cells' coordinates in that frame, distances along x'
// times `ratio`, 1 for the plain form): out[i] is IDWAnisotropic (ratio < 1)
// or IDW (ratio 1) of the cell. Inactive cells are skipped (out[i]
// undefined).
void IdwRow(const StationPack& s, const IdwParams& p, double ratio, const CellRow& cells,
            double* out, RowScratch& scratch);

// Pack index of the nearest station (plain frame, x/y) to each active cell, -1
// when there is none: the station NearestStation chooses with the same tie rule.
void NearestRow(const StationPack& s, NearestTie tie, const CellRow& cells, int* out,
                RowScratch& scratch);

// Value of pack station `index` (Thiessen), the no-station value for -1.
inline double NearestValue(const StationPack& s, int index, const StationNoData& nodata) {
  return index < 0 ? nodata.NoStation() : s.value[static_cast<std::size_t>(index)];
}

// Value of pack station `index` carried to elevation z [m] (ThiessenLapseRate),
// the no-station value for -1.
inline double LapseRateValue(const StationPack& s, int index, double z,
                             const LapseRateParams& lapse, const StationNoData& nodata) {
  if (index < 0) return nodata.NoStation();
  const auto i = static_cast<std::size_t>(index);
  const double v = s.value[i];
  if (lapse.keep_zero && v == 0.0) return 0.0;
  return CarryToElevation(v, s.altitude[i], z, lapse.lapse_rate, lapse.inversion_height,
                          lapse.upper_lapse_rate);
}

}  // namespace torva
