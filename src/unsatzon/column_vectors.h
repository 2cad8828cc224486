// The work vectors of the soil column of one cell. One set is allocated per
// thread and grid row and reused for every cell of the row and every pass of
// the iteration. Every vector is addressed from -S (the snow layers above
// the soil) to L (the bottom soil layer): index 1 is the top soil layer,
// indices 0, -1, ..., 1 - S hold snow layers S, S - 1, ..., 1, and a boundary
// value at index j belongs to the lower boundary of layer j. Fluxes are
// positive upward [m/s], water contents in m3/m3, heights in m.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace torva {

// A vector of doubles addressed from -S upwards.
class ColumnVector {
 public:
  ColumnVector() = default;
  // Room for 2 (L + 1 + S) values, all 0: indices -S .. L + 1 + L + S.
  ColumnVector(int soil_layers, int snow_layers)
      : offset_(snow_layers),
        data_(static_cast<std::size_t>(2 * (soil_layers + 1 + snow_layers)), 0.0) {}

  double& operator[](int i) { return data_[static_cast<std::size_t>(i + offset_)]; }
  double operator[](int i) const { return data_[static_cast<std::size_t>(i + offset_)]; }
  void Fill(double value) {
    for (double& v : data_) v = value;
  }
  bool empty() const { return data_.empty(); }
  // Address of index 0, for loops that index from it directly (null when
  // the vector is empty).
  double* at0() { return data_.empty() ? nullptr : data_.data() + offset_; }
  const double* at0() const { return data_.empty() ? nullptr : data_.data() + offset_; }
  // All values, index -S first: layer k of the soil sits at S + k.
  std::span<double> raw() { return data_; }
  std::span<const double> raw() const { return data_; }

 private:
  int offset_ = 0;
  std::vector<double> data_;
};

struct ColumnVectors {
  // `heat`: the heat-transfer vectors (liquid share and the heat solver's)
  // are allocated as well.
  ColumnVectors(int soil_layers, int snow_layers, bool heat);

  int L = 0;  // soil layers
  int S = 0;  // snow layers
  bool heat = false;
  // The upper boundary of the computed column: 0, or with snow layers in
  // use the index above the uppermost of them (the column runs top + 1..L).
  int top = 0;

  // Soil and snow properties.
  ColumnVector layer_thickness, theta_sat, theta_res;
  // State.
  ColumnVector theta, hydraulic_heads, geodetic_heads, q_down;
  // Iteration copies.
  ColumnVector theta_old, theta_iter, theta_third, suction_old;
  // Per-layer fluxes of the solver step [m/s].
  ColumnVector evaporation_layer, transpiration_layer, et_accumulated, interflow_layer,
      river_inflow_layer, river_outflow_layer, gw_rise_layer, gw_drain_layer, macropore_layer,
      root_weights, thickness_share;
  // Saturated conductivity per layer, filled by the layer fluxes [m/s].
  ColumnVector ksat;
  // Heat transfer only (empty otherwise).
  ColumnVector temperature, temperature_new, temperature_change, heat_flux, liquid_share,
      liquid_share_slope, thermal_conductivity, heat_capacity;
  std::array<ColumnVector, 6> heat_solver;
  // Table rows where each layer's last lookups found their water content,
  // from which the next lookups of the layer start: the contents move
  // little between passes and between neighbouring cells. They change no
  // value, only where the search begins.
  enum LookupKind { kConductivityMean, kConductivityIter, kSuction, kLookupKinds };
  int& TableRow(int j, LookupKind kind) {
    return table_rows[static_cast<std::size_t>((j + S) * kLookupKinds + kind)];
  }
  std::vector<int> table_rows;
  // TableRow(j, kind) is rows0()[j * kLookupKinds + kind].
  int* rows0() { return table_rows.data() + static_cast<std::ptrdiff_t>(S) * kLookupKinds; }
  // River inflow the current solver step holds in its channel record's
  // exchange word [m3/s]; RiverExchange renews it, BookRiverInflow settles it.
  double river_reserved = 0.0;

  // Liquid factor of layer j with effectiveness e: 1 - (1 - liquid share) e,
  // 1 without heat transfer.
  double LiquidFactor(int j, double e) const {
    return heat ? 1.0 - (1.0 - liquid_share[j]) * e : 1.0;
  }
  // Every vector back to 0.
  void Clear();
};

}  // namespace torva
