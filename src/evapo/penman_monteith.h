// Penman-Monteith for one vegetation layer of a cell and one part of a step
// (the hours with or without daylight). Layers are computed from the top
// (layer 1) down: each absorbs a share of the radiation that reaches it and
// leaves the rest to the layer below; the lowest layer's rest drives the
// evaporation of the soil, or, on open water, the whole radiation drives
// the evaporation of the water surface. A pure function of its arguments.
//
// Units: temperatures [deg C], pressures [hPa], radiation [Wh/m2 per step],
// resistances [s/m], lengths [m], wind speed [m/s], the interval [min],
// water amounts [mm per part of the step].
#pragma once

namespace torva::evapo {

struct PenmanMonteithLayer {
  double leaf_area_index = 0.0;          // L [m2/m2]
  double cover = 0.0;                    // v [-]
  double canopy_resistance = 0.0;        // r_sc [s/m]
  double interception_resistance = 0.0;  // r_i [s/m]
  double roughness = 0.0;                // z0 [m]
  bool top = true;                       // layer 1
  bool lowest = true;
  // The lowest layer of a lake cell: the caller sets L = v = r_sc = 0 and
  // the roughness of open water.
  bool open_water = false;
};

struct PenmanMonteithAir {
  double temperature = 0.0;      // T of this part [deg C]
  double pressure = 1013.0;      // [hPa]
  bool humidity_given = false;   // e = e_s(T) humidity, else vapour_pressure
  double humidity = 0.0;         // [-]
  double vapour_pressure = 0.0;  // [hPa]
  double wind_speed = 0.0;       // [m/s]
  double soil_resistance = 0.0;  // r_e [s/m]
};

struct PenmanMonteithRadiation {
  bool day = true;                 // the part with daylight
  double time_fraction = 1.0;      // b, the part's share of the step [-]
  double interval = 60.0;          // dt [min]
  bool net_input = false;          // the input is the net radiation
  double net_radiation = 0.0;      // [Wh/m2]
  double net_shortwave = 0.0;      // R_s = (1 - albedo) RG [Wh/m2]
  double relative_sunshine = 0.0;  // s [-]
  double diffuse_fraction = 0.0;   // c0 [-]
  double extinction = 0.3;         // k [-]
  double leaf_area_scale = 10.0;   // sigma [s/m]
};

// What the layers of a cell hand down, one per cell and step.
struct PenmanMonteithCarry {
  double aerodynamic_resistance = 0.0;  // r_a of layer 1 [s/m]
  double remaining_day = 0.0;           // radiation left below [mm]
  double remaining_night = 0.0;         // [mm]
  double leaf_area_above = 0.0;         // sum of L of the layers above [m2/m2]
};

struct PenmanMonteithResult {
  double etp = 0.0;   // potential transpiration [mm]
  double eip = 0.0;   // potential interception evaporation [mm]
  double soil = 0.0;  // potential soil evaporation, lowest layer only [mm]
};

PenmanMonteithResult PenmanMonteith(const PenmanMonteithLayer& layer, const PenmanMonteithAir& air,
                                    const PenmanMonteithRadiation& radiation,
                                    PenmanMonteithCarry& carry);

// The layers 1..n of a cell over a step: the part without daylight (when
// night_part) and the part with it (when day_part), each from layer 1 down
// with carries of its own. ETP and EIP of layer m go to etp[m] and eip[m]
// (the sum of both parts, at least 0; 0 for a layer without land use); the
// soil evaporation of both parts is returned with the totals over the layers,
// ETP_0 = sum of ETP_m + soil evaporation and EIP_0 = sum of EIP_m.
struct PenmanMonteithCellResult {
  double etp = 0.0;   // ETP_0 [mm/step]
  double eip = 0.0;   // EIP_0 [mm/step]
  double soil = 0.0;  // potential soil evaporation E [mm/step]
};
struct PenmanMonteithParts {
  bool day_part = false;
  bool night_part = false;
  PenmanMonteithAir day_air;
  PenmanMonteithAir night_air;
  PenmanMonteithRadiation day;
  PenmanMonteithRadiation night;
};
// layers[1..n] and present[1..n] (a land-use code in the layer); etp and
// eip hold n + 1 places.
PenmanMonteithCellResult PenmanMonteithCell(int n, const PenmanMonteithLayer* layers,
                                            const bool* present, const PenmanMonteithParts& parts,
                                            double* etp, double* eip);

}  // namespace torva::evapo
