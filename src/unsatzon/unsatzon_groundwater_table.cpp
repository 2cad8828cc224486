// The pumpable water of the saturated layers (Max_Pumping, the limit of
// irrigation from groundwater) and the groundwater table that an external
// program delivers: the column is filled or drained to that table.
#include "unsatzon/unsatzon_groundwater_table.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "unsatzon/unsatzon.h"

namespace torva {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

constexpr double kDrainableSuction = 3.45;  // [m]

// Water a layer gives between saturation and the suction of 3.45 m [-].
double Drainable(const SoilEntry& soil, int k) {
  return soil.theta_sat[At(k)] - soil.SaturationFromSuction(k, kDrainableSuction);
}

}  // namespace

void unsatzonmodellklasse::ComputeSoilStorage() {
  if (IsActive() == 0 || settings_.irrigation_table == nullptr) return;
  const GridGeometry& geo = geometry();
  UnsatzonOwnGrids& o = own_;
  for (int r = geo.first_row; r <= geo.last_row; ++r) {
    const CellDomain::Row row = cells().row(r);
    for (int c = row.first; c <= row.last; ++c) {
      if (!row.Own(c)) {
        o.max_pumping[r][c] = geo.nodata;
        continue;
      }
      const SoilEntry& soil = CellSoil(r, c);
      double pumpable = 0.0;
      for (int k = std::max(1, static_cast<int>(o.groundwater_level[r][c])); k < soil.layerCount;
           ++k)
        pumpable += 1000.0 * soil.thickness[At(k)] * Drainable(soil, k);
      o.max_pumping[r][c] = pumpable;
    }
  }
}

double ExternalTableColumn::Apply(double external, int layers) {
  const int n = layers;
  const std::vector<double>& z = geodetic;
  const double head = z[0] + distance;
  int g = std::clamp(level, 1, n);
  table = external;
  double water = 0.0;  // [m]
  if (head > table) {
    int lower = g;
    while (lower <= n && z[At(lower)] > table) ++lower;
    if (lower > n) {
      table = z[At(n)];
      lower = n;
    }
    // Drains `height` metres of layer k.
    const auto drain = [&](int k, double height) {
      const double w = drainable[At(k)] * height;
      theta[At(k)] -= w / thickness[At(k)];
      water -= w;
    };
    if (lower == g) {
      drain(g, head - table);
    } else {
      drain(g, head - z[At(g)]);
      for (int k = g + 1; k < lower; ++k) drain(k, thickness[At(k)]);
      drain(lower, z[At(lower - 1)] - table);
    }
    g = lower;
  } else {
    int upper = g;
    while (upper > 1 && z[At(upper - 1)] < table) --upper;
    // Fills `height` metres of layer k's free pore space, at most to
    // saturation; books what it took.
    const auto fill = [&](int k, double height) {
      const double room = std::max(0.0, theta_sat[At(k)] - theta[At(k)]);
      const double w = room * std::min(height, thickness[At(k)]);
      theta[At(k)] += w / thickness[At(k)];
      water += w;
    };
    if (upper == g) {
      fill(g, table - head);
    } else {
      for (int k = upper + 1; k <= g; ++k) fill(k, thickness[At(k)]);
      fill(upper, table - z[At(upper)]);
    }
    g = upper;
  }
  level = g;
  distance = table - z[0];
  return 1000.0 * water;
}

void unsatzonmodellklasse::ApplyExternalGroundwaterTable(int /*external_step_minutes*/) {
  if (IsActive() == 0) return;
  external_groundwater_ = true;
  const GridGeometry& geo = geometry();
  const double nodata = geo.nodata;
  const int layers = soil_layers_;
  UnsatzonOwnGrids& o = own_;
  const Matrix2& zones = *cells().grids().zone;
  ExternalTableColumn col;
  for (int r = geo.first_row; r <= geo.last_row; ++r) {
    const CellDomain::Row row = cells().row(r);
    for (int c = 1; c <= geo.ncols; ++c) {
      if (!(zones[r][c] > nodata)) {
        o.balance[r][c] = o.baseflow[r][c] = o.groundwater_distance[r][c] = nodata;
        continue;
      }
      // A cell of another process holds no column here.
      if (!row.Own(c)) continue;
      const double table = o.gw_table_extern[r][c];
      if (!(table > nodata)) {
        o.balance[r][c] = 0.0;
        continue;
      }
      const SoilEntry& soil = CellSoil(r, c);
      col.Resize(layers);
      LayerHeights(r, c, col.geodetic.data());
      for (int k = 0; k <= layers; ++k) {
        col.theta[At(k)] = o.theta[r][c][k];
        col.theta_sat[At(k)] = soil.theta_sat[At(k)];
        col.thickness[At(k)] = soil.thickness[At(k)];
        col.drainable[At(k)] = k >= 1 ? Drainable(soil, k) : 0.0;
      }
      col.level = static_cast<int>(o.groundwater_level[r][c]);
      col.distance = o.groundwater_distance[r][c];
      o.balance[r][c] = col.Apply(table, layers);
      // A table below the column is clipped to its bottom.
      o.gw_table_extern[r][c] = col.table;
      for (int k = 1; k <= layers; ++k) o.theta[r][c][k] = col.theta[At(k)];
      o.groundwater_level[r][c] = col.level;
      o.groundwater_distance[r][c] = col.distance;
      o.baseflow[r][c] = 0.0;
    }
  }
}

}  // namespace torva
