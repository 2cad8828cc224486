/*
 * Splits a cell's water input for one step into infiltration and surface excess, with the fillable
 * porosity from the first function setting the suction head of the second.
 */
#include "topmodel/infiltration_physics.h"

#include <algorithm>
#include <cmath>

namespace torva::topmodel {

namespace {
constexpr double kMetersPerMm = 0.001;
constexpr double kSaturatedMarker = 0.5;
}  // namespace

double FillablePorosity(double sd, double suz, double drainable, double sb, double nfk,
                        double root_depth) {
  // A deficit of zero or less would make the ratio meaningless, so this term drops out.
  double m = sd > 0.0 ? (1.0 - suz / sd) * drainable : 0.0;
  if (root_depth > 0.0) m += (1.0 - sb) * nfk * kMetersPerMm / root_depth;
  return m;
}

InfiltrationResult InfiltrationStep(double input, double k, double porosity, double suction,
                                    double marker, double share) {
  InfiltrationResult r{0.0, input, 0.0};
  // These conditions keep both divisions below defined; otherwise all input stays with the soil.
  if (!(input > k && k > 0.0 && porosity > 0.0)) return r;
  const double s = porosity * suction;
  double f_s = 0.0;
  double k_rest = k;
  if (marker < kSaturatedMarker) {
    // With s = 20, input 20 and k 5, t_s is 1 / 3 of the step.
    const double t_s = s / input / (input / k - 1.0);
    if (t_s > 1.0) return r;
    f_s = t_s * input;
    k_rest = k * (1.0 - t_s);
  }
  const double f = std::min(input, k_rest / 2.0 + std::sqrt(k_rest * k_rest / 4.0 +
                                                            (2.0 * s + f_s) * k_rest + f_s * f_s));
  r.infex = (input - f) * (1.0 - share);
  r.input = input - r.infex;
  r.marker = 1.0;
  return r;
}

}  // namespace torva::topmodel
