// Energy balance of a snow-covered forest canopy on a CanopySnow record that
// CanopySnow::Step has just updated: absorbed short-wave, net long-wave,
// sensible heat and the heat stored in the biomass (no latent heat). Solve
// finds the canopy temperature that closes the balance and the long-wave
// radiation that reaches the ground.
#pragma once

#include "snow/canopy_snow.h"

namespace torva::snow {

struct CanopyBalance {
  double balance = 0.0;       // [W/m2] positive = surplus of the canopy
  double heat_storage = 0.0;  // [W/m2] into the biomass
};

class CanopyEnergyBalance {
 public:
  CanopyEnergyBalance() = delete;

  // Marks a balance without a sign change between the bounds of the search.
  static constexpr double kNoSignChange = 666.0;  // [W/m2]
  // Canopies up to this height take the air temperature inside the canopy.
  static constexpr double kLowestSolvedHeight = 3.0;    // [m], exclusive
  static constexpr double kLowestTemperature = 240.0;   // [K] of the search
  static constexpr double kHighestTemperature = 350.0;  // [K] of the search

  // The balance at the canopy temperature of the record. Writes the incoming
  // long-wave radiation above the canopy into the record's long-wave.
  static CanopyBalance Evaluate(CanopySnow& record);

  // Canopies higher than 3 m: the canopy temperature by bisection between
  // 240 K and 350 K until the balance is within 1 W/m2 or the interval is
  // 1e-8 K (at most 300 rounds), with the balance left and the difference to
  // the air above the canopy; without a sign change between the bounds the
  // air temperature inside the canopy and kNoSignChange. Lower canopies take
  // the air temperature inside the canopy and leave balance and difference
  // as they were. Then the long-wave radiation below the canopy [W/m2],
  // which is returned and stored in the record.
  static double Solve(CanopySnow& record);
};

}  // namespace torva::snow
