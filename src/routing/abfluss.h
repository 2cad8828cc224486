// The discharge routing model of "[routing_model]": it turns the runoff of
// the soil model's subbasins (zones 1..Z) into discharge along a network of
// routing elements, one per routing description, and compares the routed
// discharge with observed discharge.
//
// The model exists on every process; only process 0 reads the section past
// its header and routes, the others keep the configured method as
// routing_on_process() and are otherwise off.
//
// Construction is split by concern: the section lines before the
// descriptions and the statistics table (abfluss_section.cpp), the observed
// discharge (abfluss_observed.cpp), the two passes over the descriptions
// (abfluss_network.cpp), the links to the other sub-models
// (abfluss_links.cpp) and the teardown (abfluss_teardown.cpp). The network
// check and the initial routing lie in abfluss_init.cpp, the step with the
// observed-discharge comparison in abfluss_step.cpp and the routing state of
// the storage-content file in abfluss_state.cpp.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/base/channel_records.h"
#include "app/base/rout_statistic.h"
#include "app/base/teilmodell.h"
#include "app/base/time_series_file.h"
#include "routing/routing_description.h"
#include "routing/routing_element.h"
#include "routing/routing_links.h"

namespace torva {

class RoutingStateText;
class StatisticsList;
class SP_class;
struct TracerDescription;
struct ZoneData;

// Observed records around the current one: rows 0..20.
inline constexpr int kObservedWindowRows = 21;
// Row of the current record in the window.
inline constexpr int kObservedWindowCentre = 10;
// Buffer of the observed-discharge file [bytes].
inline constexpr long kObservedBufferBytes = 1000000;
// observedEndCount when the observed file could not be opened.
inline constexpr int kObservedFileMissing = 10;

// The routing's own record of one tracer.
struct RoutingTracerRecord {
  std::vector<ZoneSums> zone_sums;  // zones 0..Z
  std::unique_ptr<zonalstatistic> statistic;
  std::string statistics_file;
  // Remaining share after one routing step and after one sub-interval;
  // 0 for a tracer that is not radioactive or has no half time above 0.
  double decay_per_step = 0.0;
  double decay_per_sub_interval = 0.0;
};

class abflussmodellklasse : public teilmodellklasse {
 public:
  // `soil_zones`: the zones of the soil model's zone grid (null: those of
  // the settings); `tracers` holds records 1..tracer_count; `start` is the
  // soil model's start state, its value the default of the lakes'
  // "readgrids".
  abflussmodellklasse(const ModelSettings& settings, StatisticsList& statistics,
                      std::shared_ptr<const ZoneData> soil_zones, int tracer_count,
                      const std::vector<TracerDescription>* tracers, StartState start);
  ~abflussmodellklasse() override;

  // The flow control parameter: 0 on every process but 0.
  virtual int FlowControl() const { return IsActive(); }
  // The method read on this process (routingOnProcess): 1 on process 0
  // when it routes.
  int routing_on_process() const { return routing_on_process_; }

  // Number of occurrences of `pattern` in `text` (overlapping ones count).
  virtual int CountOccurrences(const std::string& text, const std::string& pattern) const;

  // Links, in the order the applications call them.
  // The runoff table of the soil model or surface routing: rows 0..n
  // (0 water [mm per step over the zone], 1..n concentrations), columns
  // 0..Z; null is FATAL 43.
  virtual void SetRunoffSource(const Matrix2* runoff);
  // The lake-cell exchange (every process where the routing is configured):
  // the lake cells each process owns, counted and made common (DEBUG
  // "lakeCellsPerMPIRank[i] n"), and the lakes' ponding storage sent from
  // process 0. The lakes' water input is the first present of
  // "snowcover_outflow", "throughfall0", "precipitation" when
  // `interception_before_snow` is set, else of "throughfall0",
  // "snowcover_outflow", "precipitation".
  virtual void InitLakeModel(int interception_before_snow);
  // The network check and the initial routing of the network: links the
  // elements to the flow tables, pairs every intern inflow with its internal
  // abstraction (FATAL 300 to 303), fills the channels and routes the
  // current runoff initial_rounds() times (not when lakeReadGrids is set).
  virtual void CheckConnectionsAndInitRouting();
  virtual void SetIrrigationLink(const IrrigationWithdrawals* withdrawals);
  virtual void SetSubbasinChannelTable(SubbasinChannelTable* table);
  // The routing state of the storage-content file: read at set-up after the
  // initial routing (modes 0, 2 and 4 read nothing; FATAL 64 for a file that
  // does not open, 71 without the section or for a block that does not fit),
  // written by DeleteModule. An empty name reads nothing and writes
  // "storage.ftz"; a named file that cannot be written is FATAL 18.
  virtual void ReadStorageContent(const std::string& file, StartState start);
  virtual void WriteStorageContent();
  // "FATAL: error in storage file content reading ..." with the two values;
  // code 72.
  [[noreturn]] virtual void StorageMismatch(const std::string& text, double control_value,
                                            double stored_value);
  // With irrigation, the routing section ends with the river water the last
  // step left for it and its tracers' concentrations (the irrigation of the
  // next step takes them); a state without them: WARNING, the first step
  // takes no river water; unreadable values: FATAL 71.
  void ReadIrrigationRiverWater(RoutingStateText& text);
  // The arrays of the irrigation exchange; null while the routing is off.
  // Irrigation writes row 0 of both after its step (river fractions and
  // reservoir parts).
  virtual ZoneTracerTable* GetMaxIrrigation();
  virtual ZoneTracerTable* GetMaxIrrigationFromReservoirs();
  virtual const RoutingTargets* GetRoutingTargets() const;
  virtual const ZoneAreaTable* GetZoneAreas() const;
  virtual void SetOutputUnit(int unit);
  // Appends every reservoir of the network; nothing while the routing is off.
  virtual void CollectReservoirs(std::vector<SP_class*>& reservoirs) const;
  // Lake cells per process; null while lakes are not set up.
  const std::vector<long>* lake_cells_per_process() const {
    return lake_cells_.empty() ? nullptr : &lake_cells_;
  }
  // Appends the buffered rows of the routed-discharge and tracer tables, the
  // balance and the elements' output files.
  void FlushStatistics() override;
  // The routing step of `date` on process 0: runoff, inflows, the elements
  // in order, the irrigation balance, the observed-discharge comparison and
  // the statistics.
  void step(const ModelDate& date) override;
  // A spin-up repetition starts at the start date again: the inflow tables
  // and the observed file stand on it as after the set-up.
  void RewindInputs();
  // Reads "[lake_model]": lakeModel and lakeReadGrids.
  virtual void ReadLakeModelSection(const std::string& section);
  const LakeGrids& lake_grids() const { return lake_grids_; }

  // Tracer records and statistics of the routing; decay factors per step
  // and per sub-interval of radioactive tracers.
  void InitTracers(int count, const std::vector<TracerDescription>& tracers,
                   StatisticsList& statistics) override;
  void FreeTracers() override;
  void DeleteModule() override;

  // What the set-up made, for the later steps and for inspection.
  int element_count() const { return static_cast<int>(elements_.size()) - 1; }
  // Element 1..element_count().
  routingclass& element(int i) { return *elements_.at(std::size_t(i)); }
  const NetworkCounts& network_counts() const { return network_; }
  int zone_count() const { return zone_count_; }
  int sub_intervals() const { return sub_intervals_; }
  const WQTableHeader& wq_header() const { return wq_header_; }
  int rsq_offset() const { return rsq_offset_; }
  int discharge_unit() const { return discharge_unit_; }
  int observed_as_inflow() const { return observed_as_inflow_; }
  int observed_end_count() const { return observed_end_count_; }
  int observed_stat_index() const { return observed_stat_index_; }
  // Value column of the observed file per zone 0..Z (0 none).
  const std::vector<int>& observed_columns() const { return observed_column_; }
  // Rows 0..20 of values 0..N (entry 0 stays 0); empty without observed file.
  const std::vector<std::vector<double>>& observed_window() const { return observed_window_; }
  const std::string& qstat_file() const { return qstat_.file; }
  const std::string& observed_file_name() const { return observed_file_name_; }
  int lake_model() const { return lake_model_; }
  int lake_read_grids() const { return lake_read_grids_; }
  const RoutingTracerRecord& routing_tracer(int i) const {
    return routing_tracers_.at(std::size_t(i));
  }
  const std::vector<std::vector<double>>& flows() const { return flows_; }
  // Rounds of the initial routing (N); 0 before or without it.
  int initial_rounds() const { return initial_rounds_; }
  // Routed discharge of zone 1..Z in the unit of the statistics table.
  double RoutedDischarge(int zone) const;
  int step_counter() const { return step_counter_; }
  // The water the network holds [m3]: channels, reservoirs and lakes, and
  // what internal abstractions handed on for the next step.
  double NetworkVolume() const;
  // A routing element whose stored water or outflow is no finite number
  // ends the step with FATAL kCodeNonFiniteState naming it.
  void CheckFiniteElements() const;
  const FitLevels& rsq_lin() const { return rsq_lin_; }
  const FitLevels& rsq_log() const { return rsq_log_; }
  // Mean withdrawals of the irrigation per zone as the step uses them.
  const IrrigationWithdrawals& withdrawal_means() const { return withdrawal_means_; }

 private:
  // abfluss_section.cpp
  void ReadHeaderLines();
  void BuildDischargeStatistic();
  void ReadDischargeUnit();
  void WriteDischargeHeader();
  void RegisterPrecOnLakes();
  // abfluss_network.cpp
  void CountDescriptions();
  void ReadDescriptions();
  // `described_in`: the description and where the control file holds it.
  void BuildElement(const DescriptionItems& items, const std::string& described_in);
  void CheckElementOrder();
  void SetUpElements();
  // abfluss_observed.cpp
  void OpenObservedFile();
  // Puts the open file on the start date and fills the window around it.
  void PlaceObservedFile();
  [[noreturn]] void ObservedReadError(long row);
  // abfluss_init.cpp
  void CheckInternalConnections();
  int CountInitialRounds() const;
  // abfluss_lakes.cpp
  // Collective: "lake_codes" and "max_ponding_storage" whole on process 0,
  // and the surface value of every tracer's soil stack on the lake cells
  // (FATAL 33 without the stack).
  void GatherLakeGrids(int tracer_count);
  // Level 0 of tracer t's stack on this process's lake cells into the
  // lakes' copy, or (`into_stack`) back.
  void CopyLakeTracer(int t, bool into_stack);
  // Process 0: the grids of the lakes.
  void LinkLakeGrids();
  int PondingIndex();
  const Matrix2& LakeMask() const;
  // Collective, every step: the lake cells' values to process 0 before the
  // routing, their ponding storage and tracers back after it.
  void GatherLakeCells();
  void ScatterLakePonding();
  // abfluss_step.cpp
  void RouteStep(const ModelDate& date);
  // flows rows 0..n, zones 1..Z = the runoff of the source (rows it lacks: 0).
  void TakeRunoff();
  void AverageWithdrawals();
  void AddTributaryIrrigation();
  void CompareWithObserved(const ModelDate& date);
  void AdvanceObservedWindow(bool with_record);
  void AddDischargeStatistics(const ModelDate& date);
  void AddTracerStatistics(const ModelDate& date);
  // abfluss_state.cpp
  std::string StorageWritePath();
  // abfluss_balance.cpp: one row of the network's balance per step.
  void AddBalanceRow(const ModelDate& date, double stored_before);
  void FlushBalance();
  // Its file is among the outputs the set-up checks against the files read.
  void NoteBalanceFile();

  ZoneCodes zone_codes() const;
  LineSource ControlLines();

  StatisticsList* statistics_ = nullptr;
  std::shared_ptr<const ZoneData> zones_;
  int zone_count_ = 0;  // Z
  int routing_on_process_ = 0;
  ModelDate start_;

  // Section values.
  WQTableHeader wq_header_;
  int sub_intervals_ = 0;  // K
  TableOutput qstat_;
  std::string observed_file_name_;
  int column_descriptors_ = 0;  // m
  std::vector<int> observed_column_;
  int rsq_offset_ = 0;
  int discharge_unit_ = 0;
  int observed_as_inflow_ = 0;

  // Network.
  NetworkCounts network_;
  std::vector<std::unique_ptr<routingclass>> elements_;  // 1..elementCount
  RoutingTargets routing_target_;
  ZoneAreaTable abfrel_;
  ReservoirRegistry reservoir_registry_;
  OutletRegistry outlet_registry_;

  // Tables of the routing.
  const Matrix2* source_runoff_ = nullptr;
  std::vector<std::vector<double>> flows_;
  std::vector<std::vector<std::vector<double>>> sub_interval_flows_;
  std::vector<std::vector<std::vector<double>>> delay_lines_;
  ZoneTracerTable max_irrigation_;
  ZoneTracerTable max_irrigation_from_reservoirs_;
  std::vector<double> zone_work_row_;
  const IrrigationWithdrawals* irrigation_withdrawals_ = nullptr;
  // The irrigation's withdrawals of the step as means per zone, lowered by
  // the reservoir water; the elements read these, the irrigation's own
  // statistic stays as it is.
  IrrigationWithdrawals withdrawal_means_;
  SubbasinChannelTable* channel_table_ = nullptr;
  int initial_rounds_ = 0;

  // Storage-content file: the soil model's name, or none.
  std::string storage_file_name_;
  bool storage_file_named_ = false;

  // Observed discharge and its comparison.
  std::unique_ptr<TimeSeriesFile> observed_file_;
  std::vector<std::vector<double>> observed_window_;
  ModelDate observed_date_;
  int observed_end_count_ = 0;
  long observed_columns_in_file_ = 0;
  FitLevels rsq_lin_;
  FitLevels rsq_log_;
  int step_counter_ = 0;

  // The network's balance table: the volume at the end of the last step,
  // the rows not yet written, and the sources of internal inflows whose
  // element is routed before the abstraction that feeds them (their water
  // waits in the flows for the next step).
  bool balance_started_ = false;
  bool balance_started_written_ = false;
  double stored_volume_ = 0.0;
  std::string balance_rows_;
  std::vector<int> waiting_sources_;

  // Statistics.
  std::vector<ZoneSums> statistic_sums_;
  std::unique_ptr<routstatistic> discharge_statistic_;
  int observed_stat_index_ = 0;

  // Tracers 1..n.
  int routing_tracer_count_ = 0;
  const std::vector<TracerDescription>* tracer_table_ = nullptr;
  std::vector<RoutingTracerRecord> routing_tracers_;

  // Lakes.
  int lake_model_ = 0;
  int lake_read_grids_ = 0;
  Matrix2 prec_on_lakes_;
  GridRegistration prec_on_lakes_entry_;
  // Process 0: whole copies gathered from the processes (empty when the
  // grids are not distributed).
  Matrix2 lake_codes_whole_;
  Matrix2 max_ponding_whole_;
  LakeGrids lake_grids_;
  // Per tracer 1..n: grid-table index of the soil model's tracer stack and
  // the copy of its level 0 that the lakes work on (whole on process 0,
  // the own rows elsewhere).
  std::vector<int> lake_tracer_stacks_;
  std::vector<Matrix2> lake_tracers_;
  // Lake cells per process; empty while the exchange is not set up.
  std::vector<long> lake_cells_;
  // Grid-table indices of the exchanged grids (0 absent).
  struct LakeExchange {
    int codes = 0;
    int ponding = 0;
    int evaporation = 0;
    int q_down = 0;
    int baseflow = 0;
    int water_input = 0;
    int soil_exchange = 0;     // the soil model's pond exchange of lake cells
    int pond_evaporation = 0;  // and their evaporation from the pond
  };
  LakeExchange lake_exchange_;
};

}  // namespace torva
