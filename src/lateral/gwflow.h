// Multi-layer groundwater flow. Only its switched-off form is part of the
// program: [groundwater_flow] with method 0.
#pragma once

#include <vector>

#include "app/teilmodell.h"

namespace torva {

class StatisticsList;
struct SubbasinChannelTable;

class gwflowclass : public teilmodellklasse {
 public:
  gwflowclass(const ModelSettings& settings, StatisticsList& statistics, int sub_steps);

  void SetSubbasinChannelTable(const SubbasinChannelTable* /*table*/) {}
  void SetQg(const Matrix2* /*runoff*/) {}
  void BeginStep(const ModelDate& /*date*/) {}
  void EndOfStep(const ModelDate& /*date*/) {}
  void FlushStatistics() {}
};

}  // namespace torva
