/*
 * Allocates and zeroes a column's work vectors through two pointer lists that the constructor and
 * Clear share, so a vector missing from both would stay without storage.
 */
#include "unsatzon/column_vectors.h"

namespace torva {

namespace {

// The water vectors of a column, then its heat vectors but the solver's.
std::array<ColumnVector*, 23> WaterVectors(ColumnVectors& v) {
  // The array size must match the number of pointers: with fewer, the remaining entries are null
  // and the loops would dereference them.
  return {&v.layer_thickness,
          &v.theta_sat,
          &v.theta_res,
          &v.theta,
          &v.hydraulic_heads,
          &v.geodetic_heads,
          &v.q_down,
          &v.theta_old,
          &v.theta_iter,
          &v.theta_third,
          &v.suction_old,
          &v.evaporation_layer,
          &v.transpiration_layer,
          &v.et_accumulated,
          &v.interflow_layer,
          &v.river_inflow_layer,
          &v.river_outflow_layer,
          &v.gw_rise_layer,
          &v.gw_drain_layer,
          &v.macropore_layer,
          &v.root_weights,
          &v.thickness_share,
          &v.ksat};
}

std::array<ColumnVector*, 8> HeatVectors(ColumnVectors& v) {
  return {&v.temperature,  &v.temperature_new,    &v.temperature_change,   &v.heat_flux,
          &v.liquid_share, &v.liquid_share_slope, &v.thermal_conductivity, &v.heat_capacity};
}

}  // namespace

// Table rows cover layers -S to L + 1: with L = 3 and S = 2 there are 7 * 3 = 21 entries, the last
// at (4 + 2) * 3 + 2 = 20.
ColumnVectors::ColumnVectors(int soil_layers, int snow_layers, bool with_heat)
    : L(soil_layers),
      S(snow_layers),
      heat(with_heat),
      table_rows(static_cast<std::size_t>((soil_layers + snow_layers + 2) * kLookupKinds), 1) {
  for (ColumnVector* c : WaterVectors(*this)) *c = ColumnVector(L, S);
  if (!heat) return;
  for (ColumnVector* c : HeatVectors(*this)) *c = ColumnVector(L, S);
  for (ColumnVector& c : heat_solver) c = ColumnVector(L, S);
}

// Without heat the heat vectors are empty and their fills do nothing; `top` and the table rows
// keep their values.
void ColumnVectors::Clear() {
  for (ColumnVector* c : WaterVectors(*this)) c->Fill(0.0);
  for (ColumnVector* c : HeatVectors(*this)) c->Fill(0.0);
  for (ColumnVector& c : heat_solver) c.Fill(0.0);
  river_reserved = 0.0;
}

}  // namespace torva
