// Sealing of the soil surface by rain drops on bare, tilled soil: the pure
// per-cell formulas. Rain energy since the last rain pause and the time since
// the last tillage raise a silting disposition that lowers the infiltration
// capacity of the surface from its initial value I_0 towards its final
// value I_inf; water beyond that capacity runs off at once.
#pragma once

#include <span>

namespace torva::sealing {

// Parameters A..H of the built-in formulas (method 2 reads them, method 1
// takes these values).
struct Parameters {
  double A = 65.0;   // I_0 [mm/h]
  double B = 12.2;   // I_inf factor
  double C = 0.52;   // I_inf exponent of d_g
  double D = -0.64;  // I_inf exponent of the sand percentage
  double E = 0.013;  // C_v factor
  double F = -1.03;  // C_v exponent of the sand percentage
  double G = 0.7;    // C_v exponent of d_g
  double H = -0.19;  // C_v exponent of TSBB
};

// Fractions [-] of the grain-size classes of a soil type.
struct GrainFractions {
  double sand = 0.0;
  double silt = 0.0;
  double clay = 0.0;
  double stones1 = 0.0;
  double stones2 = 0.0;
  double stones3 = 0.0;
  double stones4 = 0.0;
};

// Geometric mean grain diameter d_g [um].
double MeanGrainDiameter(const GrainFractions& f);

// Days since the last tillage on day of year `day`, from the tillage days
// t[0..n] of a land use (t[0] = t[n] - 366: the last tillage of the year
// before). 0 without tillage days (t[0] below -9997); a tillage day itself
// gives 0.3, never 0.
double TimeSinceTillage(int day, std::span<const int> tillage);
bool HasTillage(std::span<const int> tillage);

// Water-input intensity [mm/h] of `water` [mm] over `interval` [min].
double Intensity(double water, double interval);
// Time since the last rain [days]: 0 when the intensity is above 0.05 mm/h,
// else grown by the step.
double UpdatedRainPause(double pause, double intensity, double interval);
// Kinetic energy of the rain per mm [J/(m2 mm)] at an intensity [mm/h].
double RainEnergy(double intensity);

// Final infiltration rate I_inf [mm/h].
double FinalInfiltration(const Parameters& p, double grain_diameter, double sand);
// Silting disposition C_v [m2/J]; 0 when tsbb is not positive.
double Disposition(const Parameters& p, double grain_diameter, double sand, double tsbb);

// Kinetic energy reaching the bare soil since the last rain pause [J/m2]:
// 0 when tsbb is not positive, else the energy of this step on the uncovered
// share, plus the energy before when `carry_over` (the rain pause is still
// shorter than the zone's minimum).
double KineticEnergy(double tsbb, double soil_cover, double intensity, double energy_per_mm,
                     double interval, double previous, bool carry_over);

// Infiltration capacity of the step [mm/step].
double Capacity(double kinetic_energy, double disposition, double initial, double final_rate,
                double interval);

// The water at the surface after sealing: all of it (input and storage)
// meets the capacity; what exceeds it runs off on tilled soil.
struct SurfaceWater {
  double total = 0.0;   // input + storage [mm]
  double runoff = 0.0;  // QDSU [mm]
  double input = 0.0;   // what the soil model receives [mm]
};
SurfaceWater SplitSurfaceWater(double input, double storage, double capacity, bool tilled);

}  // namespace torva::sealing
