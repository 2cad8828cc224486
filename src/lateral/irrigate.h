// Irrigation of torvavzo: once per step every irrigated cell gets water by
// its entry of the irrigation table (a schedule, the soil moisture or the
// ratio of real to potential evapotranspiration), from groundwater (up to
// "Max_Pumping"; the soil model takes it from the base flow) or from the
// rivers and reservoirs of the routing, and the amount is added to the
// precipitation of the step. The set-up and the links are in irrigate.cpp,
// the step in irrigate_step.cpp, the per-cell and per-zone computations in
// irrigation_kernels.h.
//
// Several processes: each computes the cells of its own rows. The zones'
// surface-water demand is summed exactly over the processes; process 0,
// which holds the routing's arrays, splits it on reservoirs and rivers and
// sends the river fractions, the reservoir water and whether the step is
// short to every process, which then recomputes and mixes its own cells.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/base/channel_records.h"
#include "app/base/teilmodell.h"
#include "core/exact_sum.h"
#include "routing/routing_links.h"

namespace torva {

class StatisticsList;
struct IrrigationEntry;

// The per-zone sums of the surface-water demand of the cells (weight,
// weighted value, weighting), exact whatever process adds which cell.
class ZoneDemandSums {
 public:
  void Reset(int zone_count);
  void Add(int zone, double value, double weighting);
  // Collective: process 0 receives the sums of all processes.
  void Reduce();
  // [0], [1] and [4] of `sums` for zones 1..n from the sums (process 0
  // after Reduce).
  void Write(std::vector<ZoneSums>& sums) const;

 private:
  struct Zone {
    ExactSum weight;
    ExactSum value;
    ExactSum weighting;
  };
  std::vector<Zone> zones_;
};

class irrigationclass : public teilmodellklasse {
 public:
  irrigationclass(const ModelSettings& settings, StatisticsList& statistics);
  ~irrigationclass() override;

  // The setters keep what they are given while the model is on.
  void SetQg(const Matrix2* runoff);
  void SetSubbasinChannelTable(SubbasinChannelTable* table);
  // FATAL 60 when either array is missing: irrigation needs the routing.
  void SetMaxIrrigation(ZoneTracerTable* river, ZoneTracerTable* reservoirs);
  void SetRoutingTargets(const RoutingTargets* targets);
  void SetZoneAreas(const ZoneAreaTable* areas);
  // The soil model's grid of the aquifer's concentration of every tracer.
  void LinkSoilTracers();
  // The surface-water withdrawals of the step per zone, which the routing
  // reads at the end of the step; none while the model is off.
  const IrrigationWithdrawals* GetWithdrawals() const;
  // The base's flush, while the model is on.
  void FlushStatistics() override;

  // The base's tracers, and per tracer the concentration of the water input.
  void InitTracers(int count, const std::vector<TracerDescription>& tracers,
                   StatisticsList& statistics) override;
  void FreeTracers() override;
  void step(const ModelDate& date) override;
  void DeleteModule() override;

  bool on() const { return on_; }
  const std::vector<ZoneSums>& groundwater_sums() const { return groundwater_sums_; }
  const std::vector<ZoneSums>& surface_sums() const { return surface_sums_; }
  int zone_count() const { return zones_.zones.count; }

 private:
  std::vector<zonalstatistic*> OwnStatistics() override;
  // What the zone part of process 0 hands to every process.
  struct ZoneShares {
    bool short_step = false;
    std::vector<double> fraction;        // river fraction of zones 0..n
    std::vector<double> reservoir;       // reservoir water on offer S
    std::vector<double> reservoir_part;  // reservoir water given R
    // Tracer rows 1..count of the river water's concentrations, zones 0..n.
    std::vector<std::vector<double>> river_concentration;
  };

  void FindGrids();
  // The zone (1..n) of a cell in the soil model's zone grid; 0 for none.
  int SoilZoneOf(int r, int c) const;
  double CellWeighting(int r, int c) const;
  // Method, origin and statistics of every own cell; the surface-water
  // demand goes to `demand_`.
  void ComputeCells(const ModelDate& date);
  // Process 0's split of the demand, shared with every process.
  ZoneShares ShareZoneSplit();
  void RecomputeShortStep(const ZoneShares& shares);
  // The tracers of the water added, and the precipitation.
  void MixAndAdd(const ZoneShares& shares);
  void PublishWithdrawals();
  // The table entry of an irrigation code; null when it names none.
  const IrrigationEntry* EntryOf(double code) const;

  bool on_ = false;
  std::shared_ptr<const std::vector<IrrigationEntry>> table_;
  RankedZones zones_;

  Matrix2* precipitation_ = nullptr;
  const Matrix2* codes_ = nullptr;
  const Matrix2* max_pumping_ = nullptr;
  Matrix2* amounts_ = nullptr;
  const Matrix2* sb_ = nullptr;
  const Matrix2* sb_low_ = nullptr;
  const Matrix2* sb_high_ = nullptr;
  const Matrix2* etr2etp_ = nullptr;
  const Matrix2* root_depth_ = nullptr;

  TableOutput groundwater_table_;
  TableOutput surface_table_;
  std::vector<ZoneSums> groundwater_sums_;
  std::vector<ZoneSums> surface_sums_;
  std::unique_ptr<zonalstatistic> groundwater_statistic_;
  std::unique_ptr<zonalstatistic> surface_statistic_;
  // The step's surface-water demand per zone, whatever the statistic writes.
  ZoneDemandSums demand_;
  IrrigationWithdrawals withdrawals_;

  const Matrix2* runoff_ = nullptr;
  SubbasinChannelTable* channels_ = nullptr;
  ZoneTracerTable* river_ = nullptr;
  ZoneTracerTable* reservoirs_ = nullptr;
  const RoutingTargets* targets_ = nullptr;
  const ZoneAreaTable* areas_ = nullptr;
  // Tracers 1..n: the concentration of the soil model's aquifer, which
  // water pumped from groundwater carries, and that of the water input.
  std::vector<const Matrix2*> soil_tracers_;
  std::vector<const Matrix2*> input_tracers_;
};

}  // namespace torva
