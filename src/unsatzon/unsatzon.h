// The layered soil-water model after Richards. Only its switched-off form is
// part of the program: [unsatzon_model] with method 0.
#pragma once

#include <string>
#include <vector>

#include "app/dump_options.h"
#include "app/teilmodell.h"
#include "core/error_codes.h"

namespace torva {

class StatisticsList;
struct LayeredSnowTable;
struct SubbasinChannelTable;

class unsatzonmodellklasse : public teilmodellklasse {
 public:
  unsatzonmodellklasse(const ModelSettings& settings, StatisticsList& statistics, int sub_steps);

  virtual int FlowControl() const { return IsActive(); }
  // 1 when the groundwater model runs.
  int groundwater_flag = 0;

  void ComputeSoilStorage() {}
  void SelectInputGrid(int /*interception_before_snow*/) {}
  void SetDumpMode(const DumpOptions& dump) { dump_ = dump; }
  const DumpOptions& dump_options() const { return dump_; }
  bool IsHeatTransferActive() const { return false; }
  bool IsLayeredSnowActive() const { return false; }
  const LayeredSnowTable* GetLayeredSnowTable() const { return nullptr; }
  double GetTOffsetFreshSnow() const { return 0.0; }
  const std::vector<double>* GetQBb() const { return nullptr; }
  const std::vector<double>* GetKelsqd() const { return nullptr; }
  const std::vector<double>* GetKelsqi() const { return nullptr; }
  // The storage file; empty while the model is off.
  std::string GetStorageFileName() const { return {}; }
  void SetSurfaceRoutingActive(int /*on*/) {}
  const std::vector<double>* GetQg() const { return nullptr; }
  const SubbasinChannelTable* GetSubbasinChannelTable() const { return nullptr; }
  void prepareMPIReinfiltration() {}
  void BeginStep(const ModelDate& /*date*/) {}
  void EndOfStep(const ModelDate& /*date*/) {}
  void UpdateStorageCoefficients(int /*external_step_minutes*/) {}
  // One step of the soil-temperature pre-spin-up: needs the heat transfer.
  virtual void PreSpinUpStep(const ModelDate& date);
  virtual void FinishPreSpinUp() {}
  virtual void FlushStatistics() {}
  // End-of-run balances and its storage-file section (appended when
  // `routing_active` is 1).
  virtual void FinishModel(int routing_active);

 private:
  DumpOptions dump_;
};

}  // namespace torva
