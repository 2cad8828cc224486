// Time series of grid values at chosen points. Only its switched-off form is
// part of the program: [special_output] with method 0 or absent.
#pragma once

#include "app/teilmodell.h"

namespace torva {

class StatisticsList;

class SpecialOutputClass : public teilmodellklasse {
 public:
  // A missing section switches it off (the entry is still written).
  SpecialOutputClass(const ModelSettings& settings, StatisticsList& statistics, int sub_steps);

  // `kind` 1: after sub-step `sub_step`; 0: at the end of the step.
  void Collect(const ModelDate& /*date*/, int /*kind*/, int /*sub_step*/) {}
  void Flush() {}
};

}  // namespace torva
