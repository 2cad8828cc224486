// The TOPMODEL-type soil model of torvavcz with its infiltration model.
//
// bodenmodellklasse is built from "[soil_model]": its grids, the subbasin
// parameters, the flow travel time zones, the initial states and the
// TOPMODEL quantities of every subbasin (bodenmod*.cpp, split by concern).
// The per-cell and per-subbasin formulas are in topmodel_physics.h, the
// parameter table in subbasin_parameters.h. What does not live in grids (the
// flow travel time records and the routed direct runoff of every subbasin)
// is kept in the section "[soil_model]" of the storage-content file,
// written at the end of a run and read at construction
// (bodenmod_state.cpp).
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/lake_method.h"
#include "app/base/teilmodell.h"
#include "core/error_codes.h"
#include "core/matrix.h"
#include "grids/grid_names.h"
#include "topmodel/subbasin_parameters.h"

namespace torva {

class SoilEntry;
class StatisticsList;

// One flow travel time record of a subbasin: record k collects the cells
// whose direct runoff needs k steps to the outlet.
struct TravelTimeRecord {
  double n = 0.0;             // cells (sum of their weights)
  double sx = 0.0;            // sum of weighted runoff values
  double zonenwert = 0.0;     // the zone number
  double rel = 0.0;           // share of the subbasin's cells in this zone alone
  double rel_cell_sum = 0.0;  // sum of cell weights
};

// Count, value sum and weight sum of one subbasin: a cell of weight w adds
// 1 to the count, v * w to the value sum
// and w to the weight sum; the mean is value / weight.
struct SubbasinSums {
  double count = 0.0;
  double value = 0.0;
  double weight = 0.0;
  void Add(double v, double w) {
    count += 1.0;
    value += v * w;
    weight += w;
  }
};

// The zones of one subbasin: records 0..maxzeit (record 0 is never filled).
struct TravelTimeZones {
  int maxzeit = 0;
  std::vector<TravelTimeRecord> records;
};

// The statistics tables of the model, in the order of their section lines.
enum class SoilStatistic { kQD, kQI, kQB, kQBB, kQg, kSB, kSUZ, kSIF, kSD };
inline constexpr int kSoilStatistics = 9;

// The grids the model owns, in the order of their grid-table entries.
enum class SoilGrid {
  kSaturationDeficit,  // "saturation_deficite", SD [mm]
  kSuz,                // "unsaturated_zone_storage" [mm]
  kSif,                // "interflow_storage" [mm]
  kSbia,               // "inaktive_soil_moisture" [-]
  kNfkia,              // "inaktive_field_capacity" [mm]
  kSsp,                // "saturated_soil_partition" [-]
  kSbOld,              // "soil_storage_old" [-]
  kDirectflow,         // "directflow" [mm]
  kInterflow,          // "interflow" [mm]
  kPeakflow,           // "peakflow" [mm]
};
inline constexpr int kSoilGrids = 10;
inline constexpr std::array<std::string_view, kSoilGrids> kSoilGridIds = {
    "saturation_deficite",
    "unsaturated_zone_storage",
    "interflow_storage",
    kInactiveSoilMoistureId,
    kInactiveFieldCapacityId,
    kSaturatedSoilPartitionId,
    kSoilStorageOldId,
    kDirectflowId,
    kInterflowId,
    "peakflow"};
// The grids that a read control parameter of 1 reads from their files.
inline constexpr int kSoilStateGrids = 6;
// Files of the state that the section names no file for, written into the
// output directory at the end of a run and read with read control 1: the
// soil storage after the last infiltration ("soil_storage_old") and the
// usable field capacity that the daily root zone rescales
// ("available_soil_moisture").
inline constexpr const char* kSbOldStateFile = "soil_storage_old";
inline constexpr const char* kAvailableStateFile = kAvailableSoilMoistureId.data();

class bodenmodellklasse : public teilmodellklasse {
 public:
  bodenmodellklasse(const ModelSettings& settings, StatisticsList& statistics);
  ~bodenmodellklasse() override;

  virtual int FlowControl() const { return IsActive(); }
  // One time step: the cascade of direct runoff moves one zone, the cells
  // and then the subbasins are computed, statistics and grids are written.
  void step(const ModelDate& date) override;
  // The row of the root zone's deficit in mm (beside the SB table), once the
  // real evapotranspiration has drawn from the root zone after the step.
  void RootZoneStatistic(const ModelDate& date);
  // Chooses the water input grid by the interception-before-snow flag;
  // nothing while the model is off. None of the candidates: FATAL 33.
  void SelectInputGrid(int interception_before_snow);
  // Lake settings of the section `section` ("[lake_model]").
  void InitLakeModel(const std::string& section);
  // Called when the snow model writes the runoff of the dynamic glaciers
  // ("GlacierizedCells") into the runoff table before each step: the glacier
  // part of a cell hands its water there, so the soil takes the share 1 - f
  // of a cell's water input, and the runoff of a subbasin with glacier is
  // the glacier runoff plus the soil's. Nothing without the grid.
  void TakeGlacierRunoff();
  // Keeps the glacierised shares with which the snow model computed this
  // step, before its end of step may change them (the yearly update): the
  // soil takes its water input, and the real evapotranspiration its open
  // parts, by these shares. Called before the snow model's end of step.
  void KeepGlacierShares();
  // Those shares, or none without the glacier runoff.
  const Matrix2* step_glacier_shares() const {
    return glacier_fraction_ != nullptr ? &glacier_in_step_ : nullptr;
  }
  // The runoff table (row 0, columns 0..n + 1: Qg of subbasin j in column j
  // [mm/step]) with flow control 1; none otherwise.
  Matrix2* GetQg();
  // The storage-content file; empty while the model is off.
  std::string GetStorageFileName() const;
  // End of the run: the peak flow grid and the state section (when the model
  // was marked initialised), then the statistics and the grids are let go.
  void DeleteModule() override;

  // The section "[soil_model]" of the storage-content file. The writer
  // empties the file when this section comes first (no routing section
  // before it), else appends; a file that cannot be opened is a WARNING.
  virtual void WriteStorageContent();
  // Reads and checks the section: a missing file is FATAL 64; a missing
  // section, a number that cannot be read or a value that differs from
  // this run's is FATAL 71. The travel time records and QDout are replaced.
  virtual void ReadStorageContent();
  // Reads the next number of the open section and compares it with the
  // value of this run (relative tolerance 1e-5; a stored 0 matches only 0).
  virtual void CompareStorageValue(double value, const std::string& name);
  // Reads a state grid of the model's own geometry; another is FATAL 24.
  void ReadStateGrid(const std::string& file, Matrix2& grid);
  // FATAL 71 naming the value of the section [soil_model] and what it holds.
  [[noreturn]] void StorageValueImpossible(const std::string& name, double value);
  [[noreturn]] virtual void StorageMismatch(const std::string& name, double control_value,
                                            double storage_value);
  // Whether the section is the first of the file (routing is off).
  void SetStorageSectionFirst(bool first) { storage_section_first_ = first; }

  // What the set-up made, for the application and for inspection.
  int method() const { return method_number_; }
  int layers() const { return layers_; }
  int subbasins() const { return n_; }
  const RankedZones& zones() const { return zones_; }
  const std::vector<int>& codes() const { return codes_; }
  const std::vector<SubbasinParameters>& parameters() const { return parameters_; }
  const std::vector<TravelTimeZones>& travel_times() const { return travel_times_; }
  const std::vector<double>& lambda() const { return lambda_; }
  const std::vector<double>& q0() const { return q0_; }
  const std::vector<double>& sd_mean() const { return sd_mean_; }
  const std::vector<double>& qb() const { return qb_; }
  const std::vector<double>& qbb() const { return qbb_; }
  const std::vector<int>& glacier_flags() const { return glacier_; }
  const Matrix2& grid(SoilGrid g) const { return grids_[std::size_t(g)]; }
  int grid_entry(SoilGrid g) const { return entries_[std::size_t(g)].index(); }
  const zonalstatistic* statistic(SoilStatistic s) const {
    return statistics_[std::size_t(s)].get();
  }
  int input_grid() const { return input_grid_; }
  double reservoir_interval() const { return reservoir_interval_; }
  bool slope_stability() const { return slope_stability_; }
  int lake_flow_control() const { return lake_flow_control_; }
  LakeInitMethod lake_init_method() const { return lake_init_method_; }
  const std::string& storage_file() const { return storage_file_; }
  const std::vector<double>& qd_out() const { return qd_out_; }
  const std::vector<double>& qi() const { return qi_; }
  // Qg of subbasin j in element j.
  const double* qg() const { return qg_[0]; }

 protected:
  // The statistics tables, in the order of SoilStatistic.
  std::vector<zonalstatistic*> OwnStatistics() override;
  // A cell of the soil model's zone grid: (row, column, subbasin, weight).
  template <typename F>
  void ForEachZoneCell(F&& f) const;
  // "infiltration_excess" of the infiltration model, when it made one.
  Matrix2* infiltration_excess_ = nullptr;
  // Time step of the linear reservoirs of QD and QBB [min]; the infiltration
  // model's interval replaces the section's.
  double reservoir_interval_ = 0.0;

 protected:
  // The infiltration model works on the same cells and grids.
  // bodenmod_section.cpp: lines 1 to 27 and 29 to 30 of the section.
  void ReadGridLines();
  void ReadStatisticLines();
  void ReadClosingLines();
  // bodenmod_grids.cpp
  void LookUpGrids();
  void MakeStatistics(StatisticsList& statistics);
  void RegisterGrids();
  void InitStateGrids();
  void SetGlacierFlags();
  void CheckSlopeStability();
  // bodenmod_zones.cpp: the flow travel time zones and their log lines.
  void MakeTravelTimeZones();
  void WriteTravelTimeShares(const std::vector<bool>& positive);
  // bodenmod_init.cpp: conversions, TOPMODEL quantities, initial runoff.
  void ConvertAndInitRunoff();
  // The base flow, the first step's runoff and the cells' deficits from
  // the subbasins' mean deficit (and the interflow of the first step).
  void FollowMeanDeficit();
  // bodenmod_step.cpp: the parts of the time step.
  void ShiftTravelTimes();
  bool IsSpecialCell(int r, int c) const;
  void SpecialCell(int r, int c, int j, double w);
  void NormalCell(int r, int c, int j, double w, Matrix2& input);
  void StepSubbasins();
  void StepOutputs(const ModelDate& date);
  TravelTimeRecord& RecordOf(int r, int c, int j);
  // The cell's soil entry: its drainable fraction and suction; a cell
  // whose soil type is no entry is FATAL 32.
  const SoilEntry& SoilOf(int r, int c) const;
  double DrainableFraction(int r, int c) const;
  double SuctionOf(int r, int c) const;

  double Weight(int r, int c) const;
  int SubbasinOf(double zone_value) const;
  Matrix2& Data(int index) const;

  int method_number_ = 0;
  // Method 2: the saturated zone recharges the deep storage QBB.
  bool deep_storage_ = false;
  int layers_ = 1;
  RankedZones zones_;
  int n_ = 0;
  std::vector<int> codes_;
  std::vector<SubbasinParameters> parameters_;

  // Section settings.
  std::array<GridOutput, kSoilGrids> grid_settings_;
  std::array<TableOutput, kSoilStatistics> statistic_settings_;
  std::string storage_file_;

  // Borrowed grids.
  Matrix2* conductivity_ = nullptr;   // [m/s], then [mm/step]
  Matrix2* topo_index_ = nullptr;     // ln(a/tan b), then the scaled index [mm]
  Matrix2* soil_storage_ = nullptr;   // [-]
  Matrix2* available_ = nullptr;      // nFK [mm]
  std::vector<Matrix2*> root_depth_;  // layers 1..L [m]; element 0 unused
  Matrix2* soil_types_ = nullptr;
  Matrix2* snow_solid_ = nullptr;
  Matrix2* flow_times_ = nullptr;  // [s], then the zone of the cell
  std::string flow_times_file_;
  Matrix2* ice_firn_ = nullptr;
  Matrix2* lake_codes_ = nullptr;
  Matrix2* ponding_top_ = nullptr;
  Matrix2* max_ponding_ = nullptr;  // [m], then [mm]
  int lake_flow_control_ = 0;
  LakeInitMethod lake_init_method_{};
  std::array<Matrix2*, 7> stability_grids_{};
  bool slope_stability_ = false;
  int interception_before_snow_ = 0;
  int input_grid_ = 0;

  // Owned grids and their grid-table entries.
  std::array<Matrix2, kSoilGrids> grids_;
  std::array<GridRegistration, kSoilGrids> entries_;

  // bodenmod_state.cpp: the next number of the section; FATAL 71 naming
  // `name` when there is none.
  double ReadStorageNumber(const std::string& name);
  int ReadStorageInteger(const std::string& name);
  void SkipStorageLine();
  // The lines of the mean deficit and the delayed base flow of every
  // subbasin after the travel time records: a value that is not finite is
  // FATAL 71; a section without them (an earlier version's) a WARNING.
  void ReadSubbasinLines();
  std::array<std::vector<double>*, 2> SubbasinLineValues() { return {&sd_mean_, &qbb_}; }
  bool storage_section_first_ = false;
  std::FILE* storage_in_ = nullptr;  // the section being read
  std::string storage_in_path_;
  bool torn_down_ = false;

  // Per subbasin 1..n.
  std::vector<double> lambda_, q0_, sd_mean_, qb_, qbb_, qbb_recharge_, percolation_, qd_in_,
      qd_out_, qi_;
  std::vector<int> glacier_;
  // bodenmod_glacier.cpp: the glacierised share of the cells when the
  // glacier runoff is taken, the subbasins with glacier, and whether this
  // step's water input was shared already (the infiltration model does it
  // before the soil step).
  void ShareGlacierInput(Matrix2& input);
  const Matrix2* glacier_fraction_ = nullptr;
  Matrix2 glacier_in_step_;
  std::vector<int> glacier_runoff_;
  bool input_shared_ = false;
  Matrix2 qg_;  // the runoff table: row 0, columns 0..n + 1
  std::vector<TravelTimeZones> travel_times_;
  // Per-subbasin sums of the percolation, the deficit, the interflow and
  // the QBB recharge.
  std::vector<SubbasinSums> percolation_sums_, sd_sums_, qi_sums_, qbb_sums_;

  std::array<std::vector<ZoneSums>, kSoilStatistics> statistic_sums_;
  std::array<std::unique_ptr<zonalstatistic>, kSoilStatistics> statistics_;
  // The deficit of the root zone in mm, beside the relative SB table: its
  // file name is that of the SB table with "_deficit" before the extension,
  // its statcode the same.
  std::vector<ZoneSums> root_zone_sums_;
  std::unique_ptr<zonalstatistic> root_zone_statistic_;
};

// The soil model with an infiltration-excess computation in front of every
// soil step ("[infiltration_model]"; infiltration*.cpp).
class infiltrationsmodellklasse : public bodenmodellklasse {
 public:
  infiltrationsmodellklasse(const ModelSettings& settings, StatisticsList& statistics);

  // With switch 1 the infiltration excess of every zone cell, then the soil
  // step.
  void step(const ModelDate& date) override;
  void DeleteModule() override;

  int infiltration_switch() const { return switch_; }
  double macropore_share() const { return macropore_share_; }
  const Matrix2& infiltration_excess() const { return infex_; }
  const Matrix2& saturation_marker() const { return marker_; }

 private:
  // The infiltration excess table before the soil model's.
  std::vector<zonalstatistic*> OwnStatistics() override;
  void ReadInfiltrationLines(StatisticsList& statistics);
  void InfiltrationCells();

  int switch_ = 0;
  double macropore_share_ = 0.0;  // P: share of the excess seeping through macropores
  Matrix2 infex_;
  Matrix2 marker_;
  GridRegistration infex_entry_;
  GridRegistration marker_entry_;
  Matrix2* fillable_porosity_ = nullptr;
  std::vector<ZoneSums> infex_sums_;
  std::unique_ptr<zonalstatistic> infex_statistic_;
};

template <typename F>
void bodenmodellklasse::ForEachZoneCell(F&& f) const {
  if (zones_.grid == nullptr) return;
  // One process: every cell of the zone grid within its row's valid columns.
  const CellDomain cells(geometry(), rank(),
                         CellGrids{zones_.grid, nullptr, &zones_.zones.columns});
  ForEachOwnCell(cells,
                 [&](int r, int c) { f(r, c, SubbasinOf((*zones_.grid)[r][c]), Weight(r, c)); });
}

}  // namespace torva
