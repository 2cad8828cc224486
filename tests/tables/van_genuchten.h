// Closed-form van Genuchten effective saturation and water content and
// Mualem relative conductivity of a soil layer, written out here
// independently of the code under test.
#pragma once

#include <cmath>

#include "tables/soil_hydraulics.h"

namespace torva::test {

inline SoilLayerParams Layer(double alpha, double n, double theta_res, double theta_sat,
                             double tau = 0.5) {
  SoilLayerParams p;
  p.alpha = alpha;
  p.n = n;
  p.m = 1.0 - 1.0 / n;
  p.tau = tau;
  p.theta_res = theta_res;
  p.theta_sat = theta_sat;
  return p;
}

inline double Se(const SoilLayerParams& p, double suction) {
  return std::pow(1.0 + std::pow(p.alpha * suction, p.n), -p.m);
}

inline double VgWater(const SoilLayerParams& p, double suction) {
  return p.theta_res + (p.theta_sat - p.theta_res) * Se(p, suction);
}

inline double MualemK(const SoilLayerParams& p, double suction) {
  const double se = Se(p, suction);
  const double bracket = 1.0 - std::pow(1.0 - std::pow(se, 1.0 / p.m), p.m);
  return std::pow(se, p.tau) * bracket * bracket;
}

}  // namespace torva::test
