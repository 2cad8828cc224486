// Sealing of the soil surface. Only its switched-off form is part of the
// program: [SiltingUpModel] with method 0.
#pragma once

#include "app/teilmodell.h"

namespace torva {

class StatisticsList;

class siltingupclass : public teilmodellklasse {
 public:
  siltingupclass(const ModelSettings& settings, StatisticsList& statistics);

  void SelectInputGrid(int /*interception_before_snow*/) {}
  void FlushStatistics() {}
};

}  // namespace torva
