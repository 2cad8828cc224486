// The default-initialisation object: turns a control file into the shared
// set-up of a run. It preprocesses the control file, reads the general
// sections, loads the zone, elevation, standard and variable grids, derives
// the domain data, ranks zones and regions, divides the grid over the
// processes, reads the parameter tables and the coupling settings, one stage
// per InitStep call, and hands the result over as one ModelSettings.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/base/model_object.h"
#include "app/base/model_settings.h"
#include "app/base/section_reader.h"
#include "control/coupling.h"
#include "control/domain.h"
#include "control/general_settings.h"
#include "control/partition.h"
#include "control/zones_regions.h"
#include "core/error_codes.h"
#include "grids/grid_names.h"
#include "grids/zones.h"
#include "tables/landuse_table.h"
#include "tables/soil_table.h"

namespace torva {

class DiagStream;
class GridTable;
class LanduseEntry;
class StatisticsList;
struct LanduseCells;
struct LanduseDayState;
class zonalstatistic;
struct IrrigationEntry;
struct MultilayerLanduseEntry;

// Number of the last initialisation step: the call after it closes up.
inline constexpr int kLastInitStep = 22;

inline constexpr std::string_view kHruMasterId = kMasterUnitsGridId;

// One hydrologic response unit of the spin-up mode: its number (from 1), the
// class string that defines it, the row and column of its master cell (the
// first of its cells in row order) and a value that the sub-models use.
struct HruRecord {
  long long number = 0;
  std::string classes;
  int row = 0;
  int col = 0;
  long long value = 0;
};

class defaultini : public modelobject {
 public:
  // `statistics` (capacity `capacity`) receives the statistics of the
  // standard grids; it may be null while none is created. The program
  // `variant` goes into the settings, where it decides the irrigation table
  // and the soil grids of the TOPMODEL-type soil model. A failure throws its
  // code (103 for one that carries none).
  defaultini(DiagStream& diag, const std::string& control_file, StatisticsList* statistics,
             int capacity, ProgramVariant variant, GridTable& grid_table);
  ~defaultini() override;

  // Carries out the next initialisation step; the call after the last step
  // closes the control file and sets `done`. Failures are FATAL.
  void InitStep(bool& done);
  // After the last step: the zone statistics of every grid of the set-up
  // that names a statistics file.
  void CreateStatistics();
  // The settings of the run for the application and every model object.
  ModelSettings GetSettings() const;
  // Called with the output directory as soon as it is read, before any
  // output is written (the application takes the folder's lock there).
  void OnOutputDirectory(std::function<void(const std::string&)> hook) {
    on_output_directory_ = std::move(hook);
  }
  // The highest elevation of the domain (nodata before FindHighestElevation).
  double GetGridMaximum() const { return highest_elevation_; }
  // Sets cell (row, col) to the mean of its valid neighbours inside the grid
  // (rows this process does not hold are passed over); without any it keeps
  // its value.
  void FillFromNeighbours(int row, int col, Matrix2& grid) const;
  // Releases what the set-up holds, then the model-object part.
  void DeleteModule() override;

  // Per step: re-reads the periodic standard grids that are due and restores
  // non-persistent ones after their number of steps.
  void UpdatePeriodicGrids(const ModelDate& date);
  // Per step: output by write code of the elevation and standard grids (with
  // the internal grids after them) and of the variable grids.
  void WriteStandardGrids(const ModelDate& date);
  void WriteVariableGrids(const ModelDate& date);
  // Per step, in this order: the zone statistics of the grids are cleared,
  // summed over the own cells and reduced into a dated row.
  using modelobject::ResetStatistics;
  void ResetStatistics();
  void CollectStatistics();
  void ReduceStatistics(const ModelDate& date);
  // Writes the buffered rows of every zone statistic.
  void FlushStatistics();

  // Reads [SpinUp] and builds the response-unit grids and list; `units`
  // always starts with the placeholder of number 0.
  SpinUpSettings CreateHRUs(std::vector<HruRecord>& units);

  // General settings. [output_interval], [output_list], [coordinates],
  // [meteo_data_count] and [meteo_names], reading the file itself.
  virtual void ReadOutputSettings();
  // [model_time] on the control file left open by OpenAndReadStandardGrids.
  virtual void ReadModelTime();
  // [soil_surface_groundwater_substeps]: 1 when the section is absent.
  int ReadSubsteps();
  // The switch of [radiation_correction] on the open control file.
  virtual void ReadRadiationCorrection();

  // Operations of the steps. The code checks do nothing for index 0 and
  // ReadIrrigationTable nothing for torvavcz.
  virtual void ReadStandardGrids();
  virtual void ReadMultilayerLanduse();
  virtual void ReadLanduseTable();
  virtual void ReadSoilTable();
  virtual void ReadIrrigationTable();
  virtual void ReadDomainHeader();
  // Step 6: process 0 reads the zone, elevation and river-links grids.
  virtual void ReadBaseGrids();
  // Step 6, every process: divides the domain cells over the processes
  // (river links whole when [unsatzon_model] re-infiltrates along them) and
  // registers the owner grid "MPIRegions", the strip table "MPIHelper" and
  // the halo grid "MPIHalo"; this process's rows, the cells per process and
  // the halo lists go into the settings. More processes than domain cells:
  // FATAL 120 on every process.
  virtual void BalanceMpiLoad();
  virtual void RankZones();
  // Step 7: process 0 writes the owner grid "MPIRegions_0".
  virtual void WriteRegionGrid();
  // Step 7: the other processes take their rows (own and halo rows, every
  // column) of the zone, elevation and river-links grids from process 0.
  virtual void DistributeBaseGrids();
  // Step 8: reads or fills every standard grid not loaded yet.
  virtual void LoadStandardGrids();
  virtual void ReadVariableGrids();
  virtual void CheckCellSizes();
  virtual void MakeCoordinateGrids();
  // Maximum of grid `index` over all processes.
  virtual double GridMaximum(int index);
  virtual void check_Landuse_Codes(int index);
  virtual void MakeLanduseLayerGrids();
  virtual void generateMultiLayerParameterGrids(int layers);
  virtual void check_irrig_Codes(int index);
  virtual void check_SOIL_Codes(int index);
  virtual void make_nFK_kWert_and_Na();
  virtual void make_Slope_and_Aspect();
  virtual void check_ice_firn_grid();
  virtual void MakeRegionWeightGrids();
  virtual void GetCouplingParameters();

  // The river links of the partition (largest first) and this process's
  // two grouping tables of their cells; empty without re-infiltration
  // along river links.
  const std::vector<RiverLink>& river_links() const { return river_links_; }
  const RiverGroups& river_groups() const { return river_groups_; }

  // The coupling with an external model, read by GetCouplingParameters.
  ExternalCoupling& coupling() { return coupling_; }
  const ExternalCoupling& coupling() const { return coupling_; }
  ProgramVariant variant() const { return settings_.variant; }
  int radiation_correction() const { return radiation_correction_; }
  int irrigation_switch() const { return irrigation_switch_; }
  int substeps() const { return substeps_; }
  // The land-use layer grids (slots 0 and 1 hold the land-use grid itself
  // when there is no multilayer land use); empty without a land-use grid.
  const std::vector<Matrix2*>& landuse_layers() const { return landuse_layers_; }
  int landuse_layer_count() const { return landuse_layer_count_; }
  // The cell-weight grid "RelCellArea", null when there is none.
  const Matrix2* cell_weights() const { return cell_weights_; }
  // Zones and regions as ranked (empty before RankZonesAndDistribute and MakeRegionWeights).
  const ZoneData& zones() const { return *zones_; }
  const RegionData& regions() const { return *regions_; }
  double transition_distance() const { return transition_distance_; }
  // The grid "ice_firn", null when there is none.
  const Matrix2* ice_firn() const { return ice_firn_; }
  // The variable grid "soil_storage", null when there is none.
  Matrix2* soil_storage() const { return soil_storage_; }
  int variable_grid_count() const { return static_cast<int>(variable_read_codes_.size()); }

  // Daily land-use parameter grids and dynamic phenology
  // (defaultini_phenology.cpp). The land-use table they evaluate:
  std::vector<LanduseEntry>& landuse_table();
  // True when a land-use grid exists: "landuse", or the land-use grid that
  // serves as layer 1 under the name "landuse1" when there is no multilayer
  // table. Step 14 builds the parameter grids on it.
  bool HasLanduseGrid() const;
  // One day of the dynamic phenology of every cell and layer `1..layers`.
  void PhenologyCell(int day_of_year, int layers);
  // Called by the time loop of torvavzo every step after the interpolation:
  // accumulates the day's temperature, runs the phenology at the end of a
  // day (RenewLanduseDayGrids then renews the parameter grids after the
  // step) and counts the vegetation period.
  virtual void UpdateDynamicPhenology(const ModelDate& date, int step_minutes);
  // The torvavcz form, after the soil step, with the soil model's grids
  // "soil_storage_old", "saturated_soil_partition", "inaktive_field_capacity"
  // and "inaktive_soil_moisture" (any null: the parameter grids stay).
  virtual void UpdateDynamicPhenologyFromGrids(const ModelDate& date, int step_minutes,
                                               Matrix2* soil_storage_old,
                                               Matrix2* saturated_soil_partition,
                                               Matrix2* inaktive_field_capacity,
                                               Matrix2* inaktive_soil_moisture);
  // Called by the time loops at the end of every step: after the last step
  // of a day the parameter grids take the values of the next day (and in
  // torvavcz the root zone's storages follow its root depth), so that every
  // step works with the parameters of its own day, as a run started on that
  // day does.
  void RenewLanduseDayGrids();
  // Releases the grid-table entries of the grids made for the daily
  // parameters and drops their state; for the teardown.
  void ReleaseLanduseDayGrids();

 protected:
  // Grids and state of the daily parameters; shared_ptr so that the state
  // type stays private to its source file.
  std::shared_ptr<LanduseDayState> landuse_day_;
  // The daily update of both programs; the soil grids are null for torvavzo.
  void DailyLanduseUpdate(const ModelDate& date, int step_minutes, bool topmodel,
                          const std::array<Matrix2*, 4>& soil);

 private:
  std::function<void(const std::string&)> on_output_directory_;
  // The phases of generateMultiLayerParameterGrids, in their order.
  void ScanLanduseMethods(LanduseDayState& s);
  void FindAlbedoGrid(LanduseDayState& s);
  void MakeSurfaceAndTemperatureGrids(LanduseDayState& s);
  void MakeLayerGrids(LanduseDayState& s);
  void MakeMultipleStartTimes(LanduseDayState& s, const LanduseCells& cells);
  void LinkDynamicEntries(LanduseDayState& s);
  void FillStartDayParameters(LanduseDayState& s, const LanduseCells& cells);
  Matrix2* LanduseDayGrid(LanduseDayState& s, const std::string& name, bool* created = nullptr);
  // The phases of DailyLanduseUpdate, in their order; all but the first and
  // the last run at the end of a model day only.
  void AccumulateDayTemperature(LanduseDayState& s, const LanduseCells& cells, int step_minutes);
  void ReportParameterDate(const ModelDate& date, bool topmodel);
  void UpdateMovingAverage(LanduseDayState& s, const LanduseCells& cells);
  void RenewParameterGrids(LanduseDayState& s, const LanduseCells& cells, const ModelDate& date,
                           bool topmodel, const std::array<Matrix2*, 4>& soil);
  void FlagVegetationGrids(const ModelDate& date, bool topmodel);
  void CountVegetationDays(LanduseDayState& s, const LanduseCells& cells);

 protected:
  // This process's time for the load balance: the first number of
  // "MpiSpeedFactor.dat", or the measured benchmark time without that file.
  virtual double ProcessTime();
  // The re-infiltration switch of [unsatzon_model] (0 without the section or
  // with the model switched off); FATAL 28, 17 or 11.
  int ReadReinfiltrationSwitch();
  // Collective: process 0 sends every other process the rows it holds of a
  // grid that process 0 holds whole (own and halo rows, every column);
  // ExchangeHalo fills the halo cells of the receive list from their owners;
  // ShareRows does both.
  void SendHeldRows(Matrix2& grid);
  void ExchangeHalo(Matrix2& grid);
  void ShareRows(Matrix2& grid);
  // Collective after a code check on process 0: the rewritten layer lists of
  // the multilayer land use (with `layer_lists`), then the grid's rows.
  void ShareCheckedGrid(int index, bool layer_lists);

  // A new zero-filled matrix of rows `rows` and columns 1..ncols that the
  // object owns until it is destroyed.
  Matrix2& OwnedMatrix(RowRange rows);
  // Makes a derived grid at the first free entry (FATAL 12 with `full_text`
  // when there is none): file name from `base_file` and `suffix` (or
  // `base_file` as it stands when `suffix` is empty),
  // registered with write code 0 for `rows`; the grid count grows by one.
  // Returns the entry.
  int MakeDerivedGrid(std::string_view base_file, std::string_view suffix,
                      std::string_view identifier, RowRange rows, const std::string& full_text);
  // The single write of a grid the object made (ones digit 1 for one call).
  void WriteOnce(int index);
  // Notes the dated files a periodic grid is read from during the run.
  void NotePeriodicFiles(const GridTableEntry& e);
  // The matrix of grid-table entry `index`.
  Matrix2& GridData(int index) const { return *grid_table()[index].data; }

  // State that the operations of the steps fill.
  int irrigation_switch_ = 0;
  bool has_irrigation_table_ = false;
  bool has_multilayer_table_ = false;
  // The parameter tables; the irrigation and multilayer ones may be null.
  std::shared_ptr<std::vector<LanduseEntry>> landuse_table_;
  std::shared_ptr<std::vector<SoilEntry>> soil_table_;
  std::shared_ptr<std::vector<IrrigationEntry>> irrigation_table_;
  std::shared_ptr<std::vector<MultilayerLanduseEntry>> multilayer_table_;
  // Land-use layers of the first multilayer land-use entry.
  int multilayer_layer_count_ = 0;
  std::vector<Matrix2*> landuse_layers_;
  int landuse_layer_count_ = 0;
  // The control file of the first steps and of the coupling settings, open
  // from OpenAndReadStandardGrids to ReadIrrigationAndRadiation and from
  // ReadCouplingParameters to the closing call.
  SectionReader control_file_{diag(), name_};
  // External coupling: the settings of [ExternalCoupling] and the items
  // exchanged with the partner.
  ExternalCoupling coupling_{*this};

 private:
  void PreprocessControlFile();
  void OpenAndReadStandardGrids();
  void ReadModelTimeAndWriteDate();
  void ReadLanduseTables();
  void ReadIrrigationAndRadiation();
  void ReadDomainAndBalance();
  void RankZonesAndDistribute();
  void LoadGrids();
  void FindCellWeights();
  void FindHighestElevation();
  void MakeLanduseLayers();
  void MakeLayerParameterGrids();
  void CheckIrrigationCodes();
  void CheckSoilCodes();
  void MakeTopmodelSoilGrids();
  void MakeSlopeAndAspect();
  void CheckIceAndFirnGrid();
  void MakeRegionWeights();
  void ReadCouplingParameters();
  void CloseUp(bool& done);
  // Runs `operation` between the entries "<label>" and "...ok".
  template <typename F>
  void Logged(const char* label, F operation);

  // Reads a value as scanf does; one that cannot be read keeps its default.
  // The rest of the line is passed over.
  template <typename T>
  void ReadUnchecked(SectionReader& file, T& value);
  // Passes over the rest of the line; a line over the limit is FATAL 17.
  void SkipRestOfLine(SectionReader& file);
  // The date as an int date; a year or hour beyond int is FATAL 17.
  ModelDate ToModelDate(const CalendarDate& date, const char* which);

  // Parts of ReadOutputSettings.
  void ReadOutputInterval(SectionReader& file);
  void ReadOutputOptions(SectionReader& file);
  void ReadOutputList(SectionReader& file);
  void ReadCoordinates(SectionReader& file);
  void ReadMeteoNames(SectionReader& file);

  StatisticsList* statistics_;
  int statistics_capacity_;
  int next_step_ = 0;

  // Copies the cells of the own rows within their valid columns.
  void CopyOwnCells(const Matrix2& from, Matrix2& to) const;
  // Re-reads a periodic grid from its dated file.
  void RereadPeriodicGrid(int index, const ModelDate& date);
  // The land-use layer grids of the multilayer land use anew from "landuse".
  void FillLanduseLayers();
  // Builds the response units from class grids or from the given grid.
  void BuildHrusFromClasses(SectionReader& file, int count, std::vector<HruRecord>& units);
  void BuildHrusFromGrid(std::vector<HruRecord>& units);
  // Writes a response-unit grid: per process under "<name>_<rank>", the
  // whole grid by process 0 under its name.
  void WriteHruGrid(const std::string& file_name, const Matrix2& grid);

  int radiation_correction_ = 0;
  int substeps_ = 1;
  double highest_elevation_;
  const Matrix2* cell_weights_ = nullptr;

  // Matrices of the grids the object reads or makes.
  std::vector<std::unique_ptr<Matrix2>> owned_;
  // Write code of every standard grid line (index p = 1..N at p - 1).
  std::vector<int> standard_write_codes_;
  // Read code of every variable grid, and the entry of the first one.
  std::vector<int> variable_read_codes_;
  int first_variable_index_ = 0;
  Matrix2* soil_storage_ = nullptr;
  const Matrix2* ice_firn_ = nullptr;
  std::shared_ptr<ZoneData> zones_ = std::make_shared<ZoneData>();
  std::shared_ptr<RegionData> regions_ = std::make_shared<RegionData>();
  double transition_distance_ = 0.0;
  // Zone statistics of the set-up grids: the grid entry, its sums and table.
  struct GridStatistic {
    int index = 0;
    std::vector<std::array<double, 5>> sums;
    std::unique_ptr<zonalstatistic> table;
  };
  std::vector<GridStatistic> statistics_tables_;
  // Entries of the response-unit grids that CreateHRUs made.
  std::vector<GridRegistration> hru_entries_;
  // Partition: the river links with the grouping tables of their cells, and
  // the first and last row of every process (all on process 0, only its own
  // elsewhere; -1 when unknown).
  std::vector<RiverLink> river_links_;
  RiverGroups river_groups_;
  std::vector<int> first_rows_;
  std::vector<int> last_rows_;
};

}  // namespace torva
