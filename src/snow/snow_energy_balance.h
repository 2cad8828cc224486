// The energy balance of the snow surface in one cell for one part of a step
// (snow methods 5, 6, 7 and 11): the temperature states from the grids, the
// melt branch above the melt threshold (long-wave, sensible and latent heat,
// warming of the pack, wet-bulb test, melt and sublimation) and the cold
// branch at or below it (the surface temperature that closes the balance,
// conduction into the pack, sublimation or deposition, refreezing). Pure
// functions; the snow model calls them per cell after the snowfall and
// rainfall of the part have joined the storages.
#pragma once

namespace torva::snow {

// Largest number of balance evaluations of the surface-temperature search.
inline constexpr int kMaxBalanceEvaluations = 151;
// The search stops once the balance is this close to 0 [W/m2].
inline constexpr double kBalanceTolerance = 0.25;

struct EnergyBalanceSettings {
  double T0 = 0.0;            // melt threshold [degC]
  double LWINcorr = 1.0;      // [-]
  double LWOUTcorr = 1.0;     // [-]
  double EnBalScaling = 1.0;  // [-]; melt branch only
  double time_step = 60.0;    // dt [min]
  // Heat transfer and layered snow both on: the soil model's snow layers
  // carry the pack temperature, melt and refreezing.
  bool layered_heat = false;
  double nodata = -9999.0;
};

// The weather of the part and what fell in it.
struct EnergyBalanceForcing {
  double temperature = 0.0;    // T [degC]
  double weight = 1.0;         // w, share of the step [-]
  double precipitation = 0.0;  // P of the step [mm/step]
  double snowfall = 0.0;       // of the part, unweighted [mm/step]
  double rainfall = 0.0;       // of the part, unweighted [mm/step]
  double wind = 0.0;           // u [m/s]
  double humidity = 0.0;       // rh [0..1]
  double radiation = 0.0;      // G [Wh/m2 per step]
  double cloudiness = 0.0;     // n [0..1]
  double elevation = 0.0;      // z [m]
  double albedo = 0.0;         // [-]
  // Long-wave radiation below the canopy [W/m2]; used when it exists and
  // LWINcorr times it is positive.
  bool has_canopy_longwave = false;
  double canopy_longwave = 0.0;
  // The optional "surfacetemperature" grid [K, or degC below 100].
  bool has_surface_temperature = false;
  double surface_temperature = 0.0;
  bool distributed_input = false;
};

// The energy-balance state of the cell, carried from part to part.
struct EnergyBalanceCell {
  double solid = 0.0;                // [mm]
  double liquid = 0.0;               // [mm]
  double total = 0.0;                // [mm]
  double snow_temperature = 0.0;     // T_p [K]; 0 or nodata: no snow before
  double surface_temperature = 0.0;  // [K]; 0 or nodata: no snow before
  // Snow that left by sublimation (positive) or came by deposition
  // (negative) in the step; the parts add to it [mm].
  double snow_evaporation = 0.0;
  double energy_balance = 0.0;  // [W/m2]
};

struct EnergyBalanceResult {
  double melt = 0.0;  // melt of the part, weighted [mm]
  // Change of the solid storage by sublimation or deposition, and the
  // liquid water refrozen; the caller passes them to the layered snow [mm].
  double sublimation_change = 0.0;
  double frozen = 0.0;
  // Diagnostics of the part.
  double surface_temperature = 0.0;  // T_s of the balance [K]
  double balance = 0.0;              // last balance evaluated (cold branch) [W/m2]
  int evaluations = 0;               // of the cold-branch balance
  double wet_bulb = 0.0;             // [degC]; melt branch
};

// Saturation vapour pressure [hPa] of the snow surface's own formulas: over
// ice at or below 273.16 K, over water above.
double EnergyBalanceSaturationPressure(double temperature);  // [degC]

// Wet-bulb temperature [degC] by at most 15 updates of the step search.
double EnergyBalanceWetBulb(double temperature,      // [degC]
                            double vapour_pressure,  // [hPa]
                            double elevation);       // [m]

// The balance of the snow surface at the surface temperature ts [K] in the
// cold branch [W/m2]; `latent` receives its latent heat flux.
double ColdBalance(const EnergyBalanceSettings& s, const EnergyBalanceForcing& f, double ts,
                   double& latent);

// One part of a step of an energy-balance method, after its snowfall and
// rainfall have joined the storages of `cell`: prepares the temperature
// states, then runs the melt or the cold branch. No snow: 0 and nodata
// temperatures; the snow evaporation and the balance are left alone.
EnergyBalanceResult EnergyBalancePart(const EnergyBalanceSettings& s, const EnergyBalanceForcing& f,
                                      EnergyBalanceCell& cell);

}  // namespace torva::snow
