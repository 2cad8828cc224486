// Discharge routing with reservoirs and lakes. Only its switched-off form is
// part of the program: [routing_model] with method 0.
#pragma once

#include <string>
#include <vector>

#include "app/teilmodell.h"

namespace torva {

class StatisticsList;
class SP_class;  // a reservoir or lake element of the routing network
struct SubbasinChannelTable;
struct IrrigationWithdrawals;

class abflussmodellklasse : public teilmodellklasse {
 public:
  // `readgrid_mode` is the soil model's read mode of the storage file.
  abflussmodellklasse(const ModelSettings& settings, StatisticsList& statistics, int readgrid_mode);

  // The flow control parameter: the routing runs on process 0 only, the
  // others keep the configured value here.
  virtual int FlowControl() const { return IsActive(); }
  int configured_flow_control() const { return configured_; }

  void SetRunoffSource(const std::vector<double>* /*runoff*/) {}
  void InitLakeModel() {}
  void CheckConnectionsAndInitRouting() {}
  void SetIrrigationLink(const IrrigationWithdrawals* /*withdrawals*/) {}
  void SetSubbasinChannelTable(const SubbasinChannelTable* /*table*/) {}
  void ReadStorageContent(const std::string& /*file*/, int /*readgrid_mode*/) {}
  // Irrigation arrays of the routing; empty while it is off.
  const std::vector<double>* GetMaxIrrigation() const { return nullptr; }
  const std::vector<double>* GetMaxIrrigationFromReservoirs() const { return nullptr; }
  const std::vector<int>* GetRoutingTargets() const { return nullptr; }
  const std::vector<double>* GetZoneAreas() const { return nullptr; }
  void CollectReservoirs(std::vector<SP_class*>& /*reservoirs*/) const {}
  // Lake cells per process; none while lakes are not set up.
  const std::vector<long>* lake_cells_per_process() const { return nullptr; }
  virtual void FlushStatistics() {}

 private:
  int configured_ = 0;
};

}  // namespace torva
