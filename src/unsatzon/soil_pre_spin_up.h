// The soil-temperature pre-spin-up of a cell: degree days from the daily
// mean air temperatures, the mean annual temperature at the top of the
// permafrost (TTOP) from them, and the soil temperature profile that starts
// the main run, conducted down from that temperature with the geothermal
// heat flux.
#pragma once

#include <span>

namespace torva {

// Length of the pre-spin-up in years: steps of `interval_minutes`.
double PreSpinUpYears(long steps, double interval_minutes);

// Adds a daily mean air temperature [degC] to the thawing degree days
// (0 and above) or its magnitude to the freezing degree days.
void AddDailyMean(double mean, double& thawing, double& freezing);

// Conductivity of a layer of pores `phi` holding water `theta` [m3/m3],
// solid conductivity `solid` and the conductivity of its water or ice
// `fluid` [W/(m K)]: the geometric mean of solid and fluid by their shares,
// with the air of the empty pores.
double PreSpinUpConductivity(double phi, double theta, double solid, double fluid);

// TTOP [degC] from the n-factors of thawing and freezing, the thawed and
// frozen conductivities and the degree days of `years`.
double TopOfPermafrostTemperature(double nt, double nf, double thawed, double frozen,
                                  double thawing_days, double freezing_days, double years);

// A cell's column for the profile, elements 0..L (element 0 unused but for
// the heights, which hold the layer boundaries with level 0 the surface).
struct PreSpinUpColumn {
  std::span<const double> thickness, theta_sat, theta, solid, heights;  // [m], [m3/m3], [W/(m K)]
  double lambda_water = 0.5562;
  double lambda_ice = 2.33;
  double heat_flux = 0.06;    // geothermal [W/m2]
  double nf = 1.0, nt = 1.0;  // n-factors of freezing and thawing
};

// The temperature profile of a cell, levels 0..L of `t` (level 0 only
// with permafrost): returns TTOP.
double PreSpinUpProfile(const PreSpinUpColumn& col, double mean_air, double thawing_days,
                        double freezing_days, double years, std::span<double> t);

}  // namespace torva
