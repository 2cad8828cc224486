// Small van Genuchten soil columns for the tests of the column kernels: a
// soil entry built from per-layer parameters, and the work vectors loaded
// from it under a surface at 100 m.
#pragma once

#include <cstddef>
#include <vector>

#include "tables/soil_table.h"
#include "unsatzon/column_context.h"
#include "unsatzon/column_solver.h"
#include "unsatzon/column_vectors.h"

namespace torva::test {

struct LayerSpec {
  double thickness = 0.2;  // [m]
  double ksat = 1e-5;      // [m/s]
  double alpha = 2.0;      // [1/m]
  double n = 1.5;
  double theta_res = 0.05;
  double theta_sat = 0.45;
};

inline SoilEntry MakeSoil(const std::vector<LayerSpec>& layers, double maxratio = 1000.0) {
  SoilEntry e;
  const int count = static_cast<int>(layers.size());
  e.code = 1;
  e.layerCount = count;
  const auto size = static_cast<std::size_t>(count + 1);
  for (auto* field :
       {&e.ksat, &e.thickness, &e.theta_sat, &e.theta_res, &e.Par_n, &e.Par_m, &e.alpha, &e.Par_tau,
        &e.k_recession, &e.DryHeatCapacity, &e.DryDensity, &e.DryThermalConduct}) {
    field->assign(size, 0.0);
  }
  e.hydraulicTables.resize(size);
  e.freezingTables.resize(size);
  for (int j = 0; j <= count; ++j) {
    const LayerSpec& s = layers[static_cast<std::size_t>(j == 0 ? 0 : j - 1)];
    const auto k = static_cast<std::size_t>(j);
    e.ksat[k] = s.ksat;
    e.thickness[k] = s.thickness;
    e.theta_sat[k] = s.theta_sat;
    e.theta_res[k] = s.theta_res;
    e.Par_n[k] = s.n;
    e.Par_m[k] = 1.0 - 1.0 / s.n;
    e.alpha[k] = s.alpha;
    e.Par_tau[k] = 0.5;
    e.DryHeatCapacity[k] = -1.0;
    e.DryDensity[k] = -1.0;
    e.DryThermalConduct[k] = -1.0;
  }
  for (int j = 0; j <= count; ++j) e.BuildTables(j);
  e.maxratio = maxratio;
  return e;
}

// Rain of hour h of a 48-hour series [mm]: dry start, showers, a cloudburst
// above the conductivity of the soil, then drizzle and drying.
inline double WettingRainOfHour(int h) {
  static const double rain[] = {0, 0, 1, 3, 8, 0, 0, 40, 110, 90, 2, 0};
  return h < 12 ? rain[h] : (h < 16 ? 0.5 : 0.0);
}

// The layered column of the wetting and drying series: 20 layers of 5 cm,
// a less permeable subsoil below 0.3 m that gives interflow above it, and
// the groundwater near the bottom.
inline std::vector<LayerSpec> WettingLayers() {
  LayerSpec spec;
  spec.thickness = 0.05;
  spec.ksat = 2e-5;
  std::vector<LayerSpec> layers(20, spec);
  for (std::size_t j = 6; j < layers.size(); ++j) layers[j].ksat = 4e-6;
  return layers;
}

inline std::vector<LayerSpec> Uniform(int count, LayerSpec spec = {}) {
  return std::vector<LayerSpec>(static_cast<std::size_t>(count), spec);
}

// A column of one soil entry; not copyable, since `soil` points at `entry`.
struct Column {
  explicit Column(const std::vector<LayerSpec>& layers, double maxratio = 1000.0,
                  int snow_layers = 0, bool heat = false)
      : entry(MakeSoil(layers, maxratio)), v(static_cast<int>(layers.size()), snow_layers, heat) {
    soil.soil = &entry;
    settings.cell_size = 100.0;
    v.geodetic_heads[0] = 100.0;
    for (int j = 1; j <= v.L; ++j) {
      const auto k = static_cast<std::size_t>(j);
      v.layer_thickness[j] = entry.thickness[k];
      v.theta_sat[j] = entry.theta_sat[k];
      v.theta_res[j] = entry.theta_res[k];
      v.geodetic_heads[j] = v.geodetic_heads[j - 1] - entry.thickness[k];
    }
  }
  Column(const Column&) = delete;
  Column& operator=(const Column&) = delete;

  // The same water content in theta, theta_old and theta_iter.
  void SetTheta(int j, double w) {
    v.theta[j] = w;
    v.theta_old[j] = w;
    v.theta_iter[j] = w;
  }
  double Zc(int j) const { return (v.geodetic_heads[j - 1] + v.geodetic_heads[j]) / 2.0; }

  // The start of the wetting series on `WettingLayers`: drier towards the
  // top, wet near the groundwater; with `drainage`, drains at 5 m from
  // layer 4.
  void StartWettingSeries(bool drainage) {
    for (int j = 1; j <= v.L; ++j) SetTheta(j, j > 17 ? 0.4 : 0.15 + 0.008 * j);
    if (drainage) {
      cell.drainage = true;
      cell.drainage_depth = 5.0;
      cell.drainage_level = 4;
    }
    cell.channel_density = 0.5;
    cell.tangens_beta = 0.2;
  }

  SoilEntry entry;
  ColumnVectors v;
  ColumnSoil soil;
  ColumnSettings settings;
  ColumnCell cell;
};

// Hourly sub-steps, fixed or dynamic solver steps of at least 5 minutes.
inline SolverControl HourlyControl(bool dynamic) {
  SolverControl control;
  control.dynamic_step = dynamic;
  control.sub_step_seconds = 3600.0;
  control.min_step = 300.0;
  control.max_iterations = 60;
  return control;
}

// The groundwater, cell state and inputs of the wetting series: base flow
// of at most 0.3 mm per step, the groundwater in layer 18 at 0.875 m, a
// pond of 2 mm (up to 15 mm) with `ponding`, and `layers` vegetation layers
// (the first covering 0.7 with roots to 0.45 m, the second 0.4 to 0.25 m).
struct WettingInputs {
  WettingInputs(bool ponding, SiltingUp silting, int layers) {
    source.max_baseflow = 0.3;
    source.recession = 1.0;
    state.groundwater_level = 18;
    state.groundwater_distance = -0.875;
    state.pond = ponding ? 2.0 : 0.0;
    in.silting_mode = silting;
    in.pond_capacity = ponding ? 15.0 : 0.0;
    in.vegetation.resize(static_cast<std::size_t>(layers) + 1);
    for (int i = 1; i <= layers; ++i) {
      VegetationInput& layer = in.vegetation[static_cast<std::size_t>(i)];
      layer.present = true;
      layer.root = {0.5, 2.0, 0.9, 0.3};
      layer.coverage = i == 1 ? 0.7 : 0.4;
      layer.root_depth = i == 1 ? 0.45 : 0.25;
    }
  }
  // The rain, silting and potential evaporation of hour h.
  void SetHour(int h) {
    in.water_input = WettingRainOfHour(h);
    in.silting_up = h % 5 == 0 ? 0.8 : 0.0;
    in.pot_evaporation = h > 16 ? 0.15 : 0.02;
    for (std::size_t i = 1; i < in.vegetation.size(); ++i)
      in.vegetation[i].pot_transpiration = h > 16 ? 0.3 : 0.05;
  }

  BaseflowSource source;
  CellState state;
  CellInputs in;
};

}  // namespace torva::test
