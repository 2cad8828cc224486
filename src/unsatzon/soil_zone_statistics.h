// The zone statistics of the soil model as a role of its own: the list of
// all models' statistics it adds to, its own tables, and the positions of
// its tables by key (UnsatzonStatistic) and of the four it adds beside them
// (unsatzon_links.cpp creates them).
#pragma once

#include <array>
#include <vector>

#include "app/base/model_outputs.h"
#include "unsatzon/unsatzon_settings.h"

namespace torva {

class StatisticsList;

class SoilZoneStatistics {
 public:
  explicit SoilZoneStatistics(StatisticsList& list) : list_(&list) {}

  StatisticsList& list() const { return *list_; }
  std::vector<OwnZoneStatistic>& tables() { return tables_; }
  const std::vector<OwnZoneStatistic>& tables() const { return tables_; }
  // Table `index`; null for -1 (not created) or past the end.
  OwnZoneStatistic* At(int index);
  // Empties the zone sums of every table for the next step.
  void ResetZones();

  // Positions in tables(), -1 where not created: by key, the number of
  // steps, the thaw depth, the water of the runoff concentration (beside the
  // QD table, its statcode) and the water the columns gave the groundwater
  // model (beside the QB table; with that model only).
  std::array<int, kUnsatzonStatisticCount>& keyed() { return keyed_; }
  int& substeps() { return substeps_; }
  int& thaw_depth() { return thaw_depth_; }
  int& runoff_store() { return runoff_store_; }
  int& groundwater_exchange() { return groundwater_exchange_; }

 private:
  StatisticsList* list_;
  std::vector<OwnZoneStatistic> tables_;
  std::array<int, kUnsatzonStatisticCount> keyed_{};
  int substeps_ = -1;
  int thaw_depth_ = -1;
  int runoff_store_ = -1;
  int groundwater_exchange_ = -1;
};

}  // namespace torva
