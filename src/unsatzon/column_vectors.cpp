#include "unsatzon/column_vectors.h"

namespace torva {

ColumnVectors::ColumnVectors(int soil_layers, int snow_layers, bool with_heat)
    : L(soil_layers), S(snow_layers), heat(with_heat) {
  for (ColumnVector* c : {&layer_thickness,
                          &theta_sat,
                          &theta_res,
                          &theta,
                          &hydraulic_heads,
                          &geodetic_heads,
                          &q_down,
                          &theta_old,
                          &theta_iter,
                          &theta_third,
                          &suction_old,
                          &evaporation_layer,
                          &transpiration_layer,
                          &et_accumulated,
                          &interflow_layer,
                          &river_inflow_layer,
                          &river_outflow_layer,
                          &gw_rise_layer,
                          &gw_drain_layer,
                          &macropore_layer,
                          &root_weights,
                          &thickness_share,
                          &ksat}) {
    *c = ColumnVector(L, S);
  }
  if (!heat) return;
  for (ColumnVector* c :
       {&temperature, &temperature_new, &temperature_change, &heat_flux, &liquid_share,
        &liquid_share_slope, &thermal_conductivity, &heat_capacity}) {
    *c = ColumnVector(L, S);
  }
  for (ColumnVector& c : heat_solver) c = ColumnVector(L, S);
}

void ColumnVectors::Clear() {
  for (ColumnVector* c : {&layer_thickness,
                          &theta_sat,
                          &theta_res,
                          &theta,
                          &hydraulic_heads,
                          &geodetic_heads,
                          &q_down,
                          &theta_old,
                          &theta_iter,
                          &theta_third,
                          &suction_old,
                          &evaporation_layer,
                          &transpiration_layer,
                          &et_accumulated,
                          &interflow_layer,
                          &river_inflow_layer,
                          &river_outflow_layer,
                          &gw_rise_layer,
                          &gw_drain_layer,
                          &macropore_layer,
                          &root_weights,
                          &thickness_share,
                          &ksat,
                          &temperature,
                          &temperature_new,
                          &temperature_change,
                          &heat_flux,
                          &liquid_share,
                          &liquid_share_slope,
                          &thermal_conductivity,
                          &heat_capacity}) {
    c->Fill(0.0);
  }
  for (ColumnVector& c : heat_solver) c.Fill(0.0);
  river_tracer_conc.fill(0.0);
  river_reserved = 0.0;
}

}  // namespace torva
