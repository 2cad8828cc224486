// Regional superposition of interpolated grids. Only its switched-off form is
// part of the program: [RegionalSuperposition] with method 0.
#pragma once

#include "app/teilmodell.h"

namespace torva {

class StatisticsList;

class RegionalSuperposition : public teilmodellklasse {
 public:
  // Throws its code itself (FatalError) when it fails.
  RegionalSuperposition(const ModelSettings& settings, StatisticsList& statistics);

  void WriteOutputs() {}
  void FlushStatistics() {}
};

}  // namespace torva
