// Irrigation from groundwater, rivers and reservoirs. Only its switched-off
// form is part of the program: [irrigation] with method 0.
#pragma once

#include <vector>

#include "app/teilmodell.h"
#include "routing/routing_links.h"

namespace torva {

class StatisticsList;
struct SubbasinChannelTable;
struct IrrigationWithdrawals;

class irrigationclass : public teilmodellklasse {
 public:
  irrigationclass(const ModelSettings& settings, StatisticsList& statistics);

  void SetSubbasinChannelTable(const SubbasinChannelTable* /*table*/) {}
  void SetQg(const Matrix2* /*runoff*/) {}
  void LinkSoilTracers() {}
  void SetMaxIrrigation(const ZoneTracerTable* /*river*/, const ZoneTracerTable* /*reservoirs*/) {}
  void SetRoutingTargets(const RoutingTargets* /*targets*/) {}
  void SetZoneAreas(const ZoneAreaTable* /*areas*/) {}
  // The withdrawals from surface water; none while the model is off.
  const IrrigationWithdrawals* GetWithdrawals() const { return nullptr; }
  void FlushStatistics() {}
};

}  // namespace torva
