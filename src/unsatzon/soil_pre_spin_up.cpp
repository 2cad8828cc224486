/*
 * Builds a starting soil temperature profile from the degree-day sums that AddDailyMean gathers.
 * PreSpinUpProfile derives the temperature at the top of permafrost from them, and its sign
 * decides how the levels are filled.
 */
#include "unsatzon/soil_pre_spin_up.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "app/base/model_object.h"

namespace torva {

namespace {

constexpr double kMinutesPerYear = 525600.0;
constexpr double kDaysPerYear = 365.0;
constexpr double kAirConductivity = 0.0262;  // [W/(m K)]
// The depth [m] whose layers set the reference conductivity.
constexpr double kReferenceDepth = 1.0;

std::size_t At(int i) { return static_cast<std::size_t>(i); }

}  // namespace

double PreSpinUpYears(long steps, double interval_minutes) {
  return static_cast<double>(steps) * interval_minutes / kMinutesPerYear;
}

void AddDailyMean(double mean, double& thawing, double& freezing) {
  if (mean >= 0.0) {
    thawing += mean;
  } else {
    // Subtracting a negative mean keeps this sum positive, as TopOfPermafrostTemperature expects.
    freezing -= mean;
  }
}

double PreSpinUpConductivity(double phi, double theta, double solid, double fluid) {
  const double a = 1.0 - phi;
  // Share of everything but air, which must be above zero. With phi 0.4 and theta 0.2 it is 0.8,
  // the exponents are 0.75 and 0.25, and air fills 0.2.
  const double b = theta + a;
  return std::pow(solid, a / b) * std::pow(fluid, theta / b) * b + kAirConductivity * (phi - theta);
}

double TopOfPermafrostTemperature(double nt, double nf, double thawed, double frozen,
                                  double thawing_days, double freezing_days, double years) {
  return (nt * thawed * thawing_days - nf * frozen * freezing_days) /
         (frozen * years * kDaysPerYear);
}

double PreSpinUpProfile(const PreSpinUpColumn& col, double mean_air, double thawing_days,
                        double freezing_days, double years, std::span<double> t) {
  const int layers = static_cast<int>(col.thickness.size()) - 1;
  int k = 1;
  // Stops at the first layer whose bottom reaches the reference depth, or at the last: layers of
  // 0.3 m give k = 4.
  for (double depth = col.thickness[1]; depth < kReferenceDepth && k < layers;)
    depth += col.thickness[At(++k)];
  const auto lambda = [&](int m, double fluid) {
    return PreSpinUpConductivity(col.theta_sat[At(m)], col.theta[At(m)], col.solid[At(m)], fluid);
  };
  // At least 1, since element 0 holds no layer.
  const int ref = std::max(1, k / 3);
  const double ttop =
      TopOfPermafrostTemperature(col.nt, col.nf, lambda(ref, col.lambda_water),
                                 lambda(ref, col.lambda_ice), thawing_days, freezing_days, years);
  const auto conduct_down = [&](int from, bool by_state) {
    for (int m = from; m <= layers; ++m) {
      // The state is read from the level above, so levels must be filled downwards.
      const bool thawed = !by_state || t[At(m - 1)] > 0.0;
      t[At(m)] = t[At(m - 1)] + col.heat_flux * col.thickness[At(m)] /
                                    lambda(m, thawed ? col.lambda_water : col.lambda_ice);
    }
  };
  if (ttop < 0.0) {
    // With permafrost, level k is fixed first; both the conduction below and the interpolation
    // above start from it.
    t[At(k)] = ttop;
    conduct_down(k + 1, true);
    for (int j = k - 1; j >= 0; --j)
      t[At(j)] = modelobject::InterpolateLinear(col.heights[0], mean_air, col.heights[At(k)], ttop,
                                                col.heights[At(j)]);
  } else {
    // Level 0 is not written in this branch.
    t[1] = mean_air;
    conduct_down(2, false);
  }
  return ttop;
}

}  // namespace torva
