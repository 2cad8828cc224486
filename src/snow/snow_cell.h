// Accumulation and melt of snow in one cell for one part of a step by the
// temperature-index methods (1 to 4, 8, 9, 10, 12, 13, 14): the rain/snow
// split, the raise of snowfall by the deposition index, the melt of the
// method and the refreezing of methods 3 and 4. Pure functions; the snow
// model calls them per cell and books their results in its grids.
#pragma once

#include "snow/snow_settings.h"

namespace torva::snow {

// Share of the precipitation that falls as snow [-]: 1 at or below
// t0r - transzone, 0 above t0r + transzone, linear between; 0 on a lake
// cell with ponded water.
double SnowShare(double temperature,  // [degC]
                 double t0r,          // [degC]
                 double transzone,    // [K]
                 bool ponded_lake);

// The settings one part of a step works with.
struct SnowPartSettings {
  SnowMethod method;
  double T0R = 0.0;        // [degC]
  double transzone = 0.0;  // [K]
  double T0 = 0.0;         // [degC]
  double C0 = 0.0;         // [mm/(degC day)]
  double C1 = 0.0;         // [mm/(degC day)]
  double C2 = 0.0;         // [mm/(degC day) per m/s]
  double CRFR = 0.0;       // [-]
  double rmf = 0.0;        // seasonal radiation melt factor of the day [mm/(degC day)]
  double steps_per_day = 24.0;
};

// What falls on the cell and the weather of the part.
struct SnowPartForcing {
  double temperature = 0.0;       // [degC]
  double weight = 1.0;            // share of the step [-]
  double precipitation = 0.0;     // of the whole step [mm/step]
  double extra_solid = 0.0;       // snow unloaded from the canopy [mm/step]
  double deposition_index = 0.0;  // [-]; used by the deposition methods
  double wind = 0.0;              // [m/s]
  double vapour_pressure = 0.0;   // [hPa]; method 4
  double radiation_factor = 1.0;  // f_R = (1 + corrected radiation) / 2, or 1 [-]
  bool ponded_lake = false;
};

struct SnowPartResult {
  double share = 0.0;     // snow share of the precipitation [-]
  double snowfall = 0.0;  // with the deposition raise and the unload [mm/step]
  double rainfall = 0.0;  // [mm/step]
  double surplus = 0.0;   // snowfall added by the deposition index [mm/step]
  double melt = 0.0;      // melt of the part, weighted [mm]
  double frozen = 0.0;    // liquid water refrozen in the part [mm]
};

// Melt rate of the method when the air is warmer than T0 [mm/step], never
// negative; 0 for the energy-balance methods, which this does not cover.
double TemperatureIndexMelt(const SnowPartSettings& s, const SnowPartForcing& f);

// One part of a step: the part's snowfall and rainfall (times the weight)
// join the storages, then the melt of the part is returned (the caller
// limits it to the solid storage) or, for methods 3 and 4 below T0, liquid
// water refreezes.
SnowPartResult SnowPart(const SnowPartSettings& s, const SnowPartForcing& f,
                        double& solid,    // [mm]
                        double& liquid);  // [mm]

}  // namespace torva::snow
