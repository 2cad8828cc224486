// Infiltration excess of a cell after the wetting-front approach with a time
// to ponding (Mein and Larson): water input i and conductivity K in mm per
// step, the suction head S = M * psi in mm, times in steps.
#pragma once

namespace torva::topmodel {

// Fillable porosity [-]: the drainable share of the unsaturated zone above
// the saturated one, (1 - SUZ / SD) * f when SD > 0, plus the free soil
// storage (1 - SB) * nFK over the root depth R [m] when R > 0.
double FillablePorosity(double sd, double suz, double drainable, double sb, double nfk,
                        double root_depth);

struct InfiltrationResult {
  double infex = 0.0;   // infiltration excess leaving as surface runoff
  double input = 0.0;   // what is left of the input for the soil
  double marker = 0.0;  // 1 when the surface was saturated in the step
};

// One step of the cell: M fillable porosity, psi suction [mm/-], marker the
// saturation marker of the step before, share the part of the excess that
// seeps through macropores. Time to ponding t_s = S / (i * (i / K - 1)); the
// infiltration F = min(i, K'/2 + sqrt(K'^2/4 + (2 S + F_s) K' + F_s^2)).
InfiltrationResult InfiltrationStep(double input, double k, double porosity, double suction,
                                    double marker, double share);

}  // namespace torva::topmodel
