// Irrigation from groundwater, rivers and reservoirs. Only its switched-off
// form is part of the program: [irrigation] with method 0.
#pragma once

#include <vector>

#include "app/teilmodell.h"

namespace torva {

class StatisticsList;
struct SubbasinChannelTable;
struct IrrigationWithdrawals;

class irrigationclass : public teilmodellklasse {
 public:
  irrigationclass(const ModelSettings& settings, StatisticsList& statistics);

  void SetSubbasinChannelTable(const SubbasinChannelTable* /*table*/) {}
  void SetQg(const std::vector<double>* /*runoff*/) {}
  void LinkSoilTracers() {}
  void SetMaxIrrigation(const std::vector<double>* /*river*/,
                        const std::vector<double>* /*reservoirs*/) {}
  void SetRoutingTargets(const std::vector<int>* /*targets*/) {}
  void SetZoneAreas(const std::vector<double>* /*areas*/) {}
  // The withdrawals from surface water; none while the model is off.
  const IrrigationWithdrawals* GetWithdrawals() const { return nullptr; }
  void FlushStatistics() {}
};

}  // namespace torva
