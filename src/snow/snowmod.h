// The snow model of both programs: settings of [snow_model], the grids it
// binds, reads or creates, its zone statistics, the links the application
// makes after construction, its tracers and its teardown.
//
// The class is split by concern over several files:
//   snowmod.cpp           construction in its fixed order
//   snowmod_section.cpp   reading [snow_model]
//   snowmod_grids.cpp     bound input grids, state, redistribution and flux grids
//   snowmod_links.cpp     links to the other sub-models, input-grid selection,
//                         lakes, layered snow, seasonal functions
//   snowmod_teardown.cpp  statistics, tracers and the teardown
//   snowmod_glacier_list.cpp  the glacier list and its yearly balance on
//                         process 0 (the work itself in snowmod_glaciers.cpp)
//   snowmod_step.cpp      the snow step: the cell loop, CellSnow
//   snowmod_dump.cpp      dump files of cells with inconsistent layered snow
//   snowmod_end.cpp       the end of the step: response-unit copy, statistics,
//                         output grids
//   snowmod_glacier_setup.cpp  [ice_firn], glacier shares and tables
//   snowmod_glacier_grids.cpp  glacier and permafrost grids, firn stack
//   snowmod_glacier_step.cpp   glacier cells and permafrost in the step
//   snowmod_glacier_end.cpp    glacier statistics, runoff storages, teardown
//   snowmod_glacier_year.cpp   the yearly update of dynamic glaciers
//   snowmod_state.cpp     the section of the storage content file
//   snowmod_redistribution.cpp  snow slides and deposition (methods 6 to 9,
//                         12, 14) at the end of the step
#pragma once

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/dump_options.h"
#include "app/base/teilmodell.h"
#include "core/matrix.h"
#include "grids/master_cells.h"
#include "snow/snow_season.h"
#include "snow/snow_settings.h"

namespace torva::snow {
struct SnowPartForcing;
struct SnowPartResult;
}  // namespace torva::snow

namespace torva {

class StatisticsList;
struct LayeredSnowTable;

namespace snow {
class GlacierList;
class GlacierModel;
struct GlacierGrids;
struct GlacierSettings;
struct GlacierState;
struct PermafrostState;
struct FirnIceFactors;
enum class GlacierTableId : int;
}  // namespace snow
namespace par {
struct GlacierShareRecord;
}  // namespace par

// Where the snow model takes the meteorological input of its step from; the
// first SetInterceptionBeforeSnow selects them.
struct SnowInputGrids {
  Matrix2* precipitation = nullptr;        // [mm/step]; raised by the deposition index
  const Matrix2* temperature = nullptr;    // [degC]
  const Matrix2* wind = nullptr;           // [m/s]; methods that use wind
  const Matrix2* humidity = nullptr;       // [%]; energy-balance methods
  const Matrix2* radiation = nullptr;      // [W/m2]; energy-balance methods
  const Matrix2* canopy_unload = nullptr;  // [mm/step]; null without the canopy model
  const Matrix2* canopy_longwave = nullptr;
};

// The layered snow of the soil model, found by name.
struct LayeredSnowStacks {
  Matrix3* solid = nullptr;
  Matrix3* liquid = nullptr;
  Matrix3* thickness = nullptr;
  Matrix3* density = nullptr;
  Matrix3* temperature = nullptr;  // with heat transfer only
  Matrix2* upper_index = nullptr;
};

// The state of one cell that CellSnow carries from part to part of a step,
// and the water it books.
struct CellSnowState {
  double solid = 0.0;             // [mm]
  double liquid = 0.0;            // [mm]
  double total = 0.0;             // [mm]
  double snow_temperature = 0.0;  // [K]; energy-balance methods
  double surface_temperature = 0.0;
  double snow_evaporation = 0.0;  // [mm]
  double energy_balance = 0.0;    // [W/m2]
  double share = 0.0;             // snow share of the last part [-]
  // Sums over the parts, each part weighted.
  double snowfall = 0.0;  // [mm/step]
  double rainfall = 0.0;  // [mm/step]
  double surplus = 0.0;   // snowfall added by the deposition index [mm/step]
};

class schneemodellklasse : public teilmodellklasse {
 public:
  // Reads [snow_model] and sets the model up; a failure writes its entry and
  // throws its code (BuildSubModel turns other exceptions into 103).
  schneemodellklasse(const ModelSettings& settings, StatisticsList& statistics);
  ~schneemodellklasse() override;

  // Whether the model runs (the flow control parameter).
  virtual int FlowControl() const { return IsActive(); }

  const SnowSettings& snow_settings() const { return snow_; }
  double transzone() const { return snow_.transzone; }  // [K]
  double T0R() const { return snow_.T0R; }              // [degC]

  // Accumulation and melt of one part (weight w) of the step in a cell at
  // air temperature t [degC]: books snowfall and rainfall in `state` and
  // returns the melt of the part [mm], which the caller limits to the solid
  // storage (snowmod_step.cpp).
  virtual double CellSnow(int row, int col, double t, double w, double extra_solid,
                          CellSnowState& state, bool distributed_input);
  // The step (snowmod_step.cpp) and its end (snowmod_end.cpp).
  virtual void SnowStep(const ModelDate& date);
  virtual void EndOfStep(const ModelDate& date);
  // Copies the states of the master cell of every response unit to its
  // other cells (spin-up).
  void CopyHRUStates();
  // Dump events of this process so far.
  long dump_count() const { return dump_count_.load(); }
  // Seasonal factors of the current step.
  double melt_factor_of_step() const { return rmf_; }

  // Links (snowmod_links.cpp).
  virtual void SetRadiationGrid(const Matrix2* radiation);
  // "snowstorage_solid"; null while the model is off.
  virtual const Matrix2* GetSolidSnowStorage() const;
  virtual void SetQg(Matrix2* runoff);
  // Seasonal radiation melt factor and the radiation coefficients of ice and
  // snow on glaciers on a date.
  virtual double SeasonalFactor(const ModelDate& date) const;
  virtual double SeasonalIceRadiationFactor(const ModelDate& date) const;
  virtual double SeasonalSnowRadiationFactor(const ModelDate& date) const;
  virtual double SaturationVapourPressureIce(double t) const;  // [hPa] at t [degC]
  // Reads the lake switch of `section` ("[lake_model]") and binds the lake
  // and ponding grids.
  virtual void InitLakeModel(std::string_view section);
  // The snow model's section of the storage content file
  // (snowmod_state.cpp): the name is kept for the end of the run unless the
  // start mode is 2 or 4; the glacier storages are read unless it is 0.
  virtual void ReadStorageContent(const std::string& file, StartState start);
  // Writes (append: appends) the section when a name was kept; a file that
  // cannot be written is an ERROR entry naming it.
  void WriteStorageContent(int append);
  // Reads one value from the storage file being read and ends the run with
  // StorageMismatch when it differs from `control` by more than 1e-5
  // relative.
  void CompareStorageValue(double control, const std::string& text);
  [[noreturn]] void StorageMismatch(const std::string& text, double control, double stored) const;
  const std::string& storage_file() const { return storage_file_; }
  // The snow method; 0 while the model is off.
  virtual int GetSnowMethod() const;
  virtual void SetInterceptionBeforeSnow(bool interception_first);
  virtual void SetHeatTransfer(bool on) { heat_transfer_ = on; }
  virtual bool IsHeatTransferActive() const { return heat_transfer_; }
  // Binds the layered snow stacks of the soil model when `on`.
  virtual void LinkLayeredSnowModel(bool on, const LayeredSnowTable* table,
                                    double fresh_snow_offset);
  virtual bool IsLayeredSnowActive() const { return layered_snow_; }
  // Adds or removes `change` mm (times `weight`) of snow in the layer stack
  // of a cell; nothing when `skip` is set. `mode` (0 snow, 1 refreezing) does
  // not change the update.
  virtual void UpdateLayerStack(int row, int col, bool skip, int mode, double weight,
                                double change,            // [mm]
                                double air_temperature);  // [degC]
  virtual void SetDumpMode(const DumpOptions& dump) { dump_ = dump; }

  // Dynamic glaciers on process 0 (snowmod_glacier_list.cpp), working on
  // the whole glacier grids, which stay in place while the model holds
  // them. The glacier set-up hands them over with AttachGlaciers (the cell
  // size comes from the geometry); on other processes, and before, every
  // operation does nothing and the list is empty.
  void AttachGlaciers(const snow::GlacierGrids& grids, const snow::GlacierSettings& settings);
  void BuildGlacierList();
  // Initial volumes, previous areas, bands and edge cells of the list.
  void SetUpGlaciers();
  void CountGlacierCells(int code, bool full_range);
  void CollectGrowthCells(int code);
  void CollectEdgeCells(int code);
  void GlacierBalance();
  void RunGlacierBalance();
  void SpreadLostMassBalance(int code);
  const snow::GlacierList& glacier_list() const;
  // Glacier runoff state for tests: the outflow of the ice (0), firn (1) or
  // snow-on-ice (2) storage of a subbasin; its glacier share record (null
  // without glaciers).
  double glacier_outflow(int which, int subbasin) const;
  const par::GlacierShareRecord* glacier_share(int subbasin) const;
  const snow::GlacierState* glacier_state() const { return glacier_.get(); }
  const snow::PermafrostState* permafrost_state() const { return permafrost_.get(); }

  // Tracers and teardown (snowmod_teardown.cpp).
  void InitTracers(int count, const std::vector<TracerDescription>& tracers,
                   StatisticsList& statistics) override;
  void FreeTracers() override;
  void DeleteModule() override;

  // What the links and the set-up left, for the step and for tests.
  int first_row() const { return first_row_; }
  int last_row() const { return last_row_; }
  bool whole_grid() const { return whole_grid_; }
  int landuse_layer_count() const { return landuse_layer_count_; }
  const RankedZones& subbasins() const { return subbasins_; }
  // The grid the model works on (its own or one it took over); null when
  // the method does not use it.
  const Matrix2* grid(SnowGrid g) const { return grids_[Index(g)].data; }
  // True when the grid was in the grid table before and is used unchanged.
  bool adopted(SnowGrid g) const { return grids_[Index(g)].data != nullptr && !Owned(g); }
  const zonalstatistic* table(SnowTable t) const { return tables_[Index(t)].statistic.get(); }
  const SnowInputGrids& inputs() const { return inputs_; }
  const Matrix2* night_temperature() const;
  const Matrix2* radiation() const { return radiation_; }
  const Matrix2* runoff() const { return runoff_; }
  bool interception_before_snow() const { return interception_before_snow_; }
  int lake_switch() const { return lake_switch_; }
  const Matrix2* lake_codes() const { return lake_codes_; }
  const Matrix2* ponding() const { return ponding_; }
  const LayeredSnowStacks& layered_stacks() const { return layers_; }
  double fresh_snow_offset() const { return fresh_snow_offset_; }
  const DumpOptions& dump_options() const { return dump_; }
  // Tracer 1..n's input concentration grid.
  const Matrix2* tracer_input(int i) const { return tracer_inputs_.at(std::size_t(i)); }

 private:
  std::vector<zonalstatistic*> OwnStatistics() override;
  static std::size_t Index(SnowGrid g) { return static_cast<std::size_t>(g); }
  static std::size_t Index(SnowTable t) { return static_cast<std::size_t>(t); }
  bool Owned(SnowGrid g) const { return grids_[Index(g)].entry.registered(); }
  bool active() const { return IsActive() != 0; }

  // Construction steps (snowmod.cpp unless named otherwise).
  void Build(StatisticsList& statistics);
  void CheckThresholds();
  // snowmod_section.cpp
  void ReadSection();
  void ReadSecondBlock();
  void ReadGridOutput(SnowGrid g, std::string_view name_prompt, std::string_view code_prompt);
  void ReadTableOutput(SnowTable t, std::string_view prompt);
  // snowmod_teardown.cpp
  void CreateStatistics(StatisticsList& statistics);
  void CreateStatistic(SnowTable t, StatisticsList& statistics);
  void FinishStatistics();
  void ReleaseGrids();
  // snowmod_grids.cpp
  void BindLanduseGrids();
  void BindMethodGrids();
  void BindSpinUpGrids();
  void CheckFreeGridEntry();
  void SetUpStateGrids();
  void SetUpEnergyBalance();
  void SetUpRedistributionGrids();
  void SetUpFluxGrids();
  // The grid of that name when the table holds it, else null.
  Matrix2* Optional(std::string_view id);
  // The grid of that name; FATAL 33 when the table does not hold it.
  Matrix2* Required(std::string_view id);
  // Takes over a grid of the name from the table; false when there is none.
  bool Adopt(SnowGrid g);
  // The own grid `g` over `rows`, its inside the cells of the zone grid.
  OwnGridDescription Described(SnowGrid g, RowRange rows) const;
  // The new grid `g` over the model's rows: `inside` in the cells of the
  // zone grid, `outside` (no-data when none) elsewhere.
  void MakeGrid(SnowGrid g, double inside, std::optional<double> outside = std::nullopt);
  void ReadStateGrid(SnowGrid g, bool keep_whole, int fill_code, double fill_value);
  Matrix2 MaxDepositionGrid();
  void ElevationOrderGrids(Matrix2& rows, Matrix2& cols);
  // snowmod_links.cpp
  void SelectInputGrid(bool interception_first);
  void CheckLayeredSnow() const;
  // snowmod_step.cpp
  void ResetStatistics();
  void StepCell(int r, int c);
  // The energy balance of a part after its snowfall and rainfall were
  // booked (snowmod_step.cpp); returns the melt of the part [mm].
  double EnergyBalanceMelt(int row, int col, const snow::SnowPartForcing& part,
                           const snow::SnowPartResult& booked, CellSnowState& state,
                           bool distributed_input);
  void TakeEnergyBalanceState(int r, int c, CellSnowState& state) const;
  void ReturnEnergyBalanceState(int r, int c, const CellSnowState& state);
  void TracersIn(int r, int c, double storage, double precipitation);
  void TracersOut(int r, int c, double outflow, double liquid, double solid);
  // The albedo of a snow cover of `age` days at air temperature t.
  double SnowAlbedo(double age, double t) const;
  // The albedo of the cell's land use on the day of the step.
  double LanduseAlbedo(int r, int c) const;
  void EndCell(int r, int c, double t, const CellSnowState& state);
  // snowmod_glacier_setup.cpp
  void SetUpGlacierModel(StatisticsList& statistics);
  void ReadIceFirnSection(SectionReader& s);
  void CheckDynamicGlaciers();
  void ComputeGlacierShares();
  void CreateGlacierTable(snow::GlacierTableId id, TableOutput out, bool over_subbasins,
                          StatisticsList& statistics);
  ColumnRange ValidColumns(int r) const;
  // Subbasin number of a cell in "zonegrid_soilmodel"; 0 outside.
  int SubbasinOf(int r, int c) const;
  // snowmod_glacier_grids.cpp
  void RegisterGlacierGrids();
  void SetUpPermafrost(StatisticsList& statistics);
  void SetUpFirnStack(bool read);
  void FillMassBalances();
  Matrix2 CopyRange(const Matrix2& source);
  // Reads `out`'s file into `g`: the model's own state (read code 1), refused
  // in another geometry.
  void ReadGlacierGrid(OwnedGrid& g, std::string_view id, const GridOutput& out);
  bool AdoptGlacierGrid(OwnedGrid& g, std::string_view id);
  static double InitialFirnLayer(double elevation, double base, double per_metre);
  // snowmod_glacier_step.cpp
  double GlacierFraction(int r, int c) const;
  snow::FirnIceFactors FirnIceFactorsOfStep() const;
  // Items of the cell step for glacier models; true when the cell is a
  // glacier cell and computed.
  bool StepGlacierCell(int r, int c, double t, CellSnowState& state);
  double GlacierSnowModelPart(int r, int c, double t, CellSnowState& part, bool glacier_part);
  void FirnAndIceMeltOfCell(int r, int c, double t, double radiation, double snow_melt);
  void ClearGlacierPart(int r, int c);
  void GlacierTotalOfCell(int r, int c);
  void PermafrostCell(int r, int c, double storage);
  // snowmod_glacier_end.cpp
  void ResetGlacierStatistics();
  void GlacierStatistics(std::vector<zonalstatistic*>& statistics) const;
  void GlacierEndOfStep();
  void AddGlacierStatistics();
  void GlacierStorages();
  void ReleaseGlacierStorages(std::size_t subbasin, double share_before);
  void WriteGlacierOutputs();
  void ReleaseGlacierModel();
  // snowmod_dump.cpp: dump check of a cell after its step.
  void CheckDump(int r, int c, double air_temperature);
  bool WriteDumpFile(const std::string& file, int r, int c, double air_temperature) const;
  // snowmod_glacier_year.cpp
  void YearlyGlacierUpdate();
  void YearlyGlacierCells();
  void BookNewIce();
  // snowmod_redistribution.cpp
  std::vector<int> SlideStorageEntries() const;
  void RedistributeSnow();
  void SweepOnFirstProcess();
  void ReconcileLayeredSnow();
  // snowmod_end.cpp
  int GridEntryIndex(SnowGrid g) const;
  void AddStatistics();
  void ReduceStatistics();
  void WriteOutputs();

  SnowSettings snow_;
  snow::SeasonalSinusoid melt_factor_;
  // Set up with the glaciers; 0 without.
  snow::SeasonalSinusoid ice_radiation_;
  snow::SeasonalSinusoid snow_radiation_;

  // Rows of the model's own state grids: the process's strip, or the whole
  // grid on process 0 for the redistribution methods.
  int first_row_ = 0;
  int last_row_ = -1;
  bool whole_grid_ = false;

  int landuse_layer_count_ = 1;
  // Layers 1..L (element 0 unused).
  std::vector<const Matrix2*> landuse_layers_;
  RankedZones subbasins_;

  // Bound input grids.
  const Matrix2* elevation_ = nullptr;
  Matrix2* albedo_ = nullptr;
  // The evaporation of the snow cover: written by evapotranspiration for
  // the temperature-index methods, by the energy balance for the others.
  Matrix2* snow_evaporation_ = nullptr;
  const Matrix2* vapor_pressure_ = nullptr;
  const Matrix2* night_temperature_ = nullptr;
  const Matrix2* deposition_index_ = nullptr;
  // "slidefraction1".."slidefraction4" (element 0 unused).
  std::array<const Matrix2*, 5> slide_fractions_{};
  const Matrix2* slope_ = nullptr;
  const Matrix2* cloudiness_ = nullptr;
  const Matrix2* surface_temperature_ = nullptr;
  const Matrix2* response_units_ = nullptr;
  const Matrix2* master_response_units_ = nullptr;

  // The snow grids: the model's own, or grids of the same name that were in
  // the table before.
  std::array<OwnedGrid, kSnowGridCount> grids_;
  std::array<OwnZoneStatistic, kSnowTableCount> tables_;

  // Links.
  const Matrix2* radiation_ = nullptr;
  Matrix2* runoff_ = nullptr;
  bool interception_before_snow_ = false;
  bool inputs_selected_ = false;
  SnowInputGrids inputs_;
  bool heat_transfer_ = false;
  bool layered_snow_ = false;
  const LayeredSnowTable* snow_types_ = nullptr;
  double fresh_snow_offset_ = 0.0;  // [K]
  LayeredSnowStacks layers_;
  int lake_switch_ = 0;
  const Matrix2* lake_codes_ = nullptr;
  const Matrix2* ponding_ = nullptr;
  DumpOptions dump_;
  // Null without dynamic glaciers and on processes other than 0.
  std::unique_ptr<snow::GlacierModel> glaciers_;
  // Null without glacier (permafrost) grids.
  std::unique_ptr<snow::GlacierState> glacier_;
  std::unique_ptr<snow::PermafrostState> permafrost_;
  // Tracers 1..n (element 0 unused).
  std::vector<const Matrix2*> tracer_inputs_;
  const std::vector<TracerDescription>* tracer_descriptions_ = nullptr;

  // Of the current step.
  double rmf_ = 0.0;
  double snow_radiation_factor_ = 0.0;
  double ice_radiation_factor_ = 0.0;
  // Dump events of this process, shared by its threads.
  std::atomic<long> dump_count_{0};
  // Where the cells of every response unit take their values from (spin-up).
  MasterCellCopy unit_copy_;
  bool deleted_ = false;
  // The storage content file: the name handed over, the path being read and
  // the file while it is read.
  std::string storage_file_;
  std::string storage_path_;
  std::FILE* storage_in_ = nullptr;
};

}  // namespace torva
