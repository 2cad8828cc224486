// The layered soil-water model after Richards. Its construction reads
// [unsatzon_model] with the per-subbasin parameters, [heat_transfer],
// [unsatzon_tuning], the permafrost value and the layered snow settings,
// links the grids of other modules, registers its own grids, stacks and zone
// statistics, sets up the initial soil state and the lakes, and creates the
// control-point detail files. The second phase (InitTracers) builds the
// flow-travel-time zones and the per-subbasin runoff arrays; every step then
// runs BeginStep, K sub-steps (step: the column solver, then the cells into
// the statistics and flow-time queues) and EndOfStep (runoff concentration
// through two linear storages per subbasin, base flow, total runoff).
//
// The class is split by concern: unsatzon.cpp (construction order, getters),
// unsatzon_section.cpp ([unsatzon_model]), unsatzon_heat.cpp (heat transfer,
// tuning, permafrost), unsatzon_layered_snow.cpp (layered snow),
// unsatzon_control_point.cpp (detail files), unsatzon_links.cpp (grids of
// other modules, zone statistics), unsatzon_grids.cpp (own grids and
// stacks), unsatzon_initial_state.cpp (initial soil state, glacier records,
// start-of-run water contents), unsatzon_lakes.cpp ([lake_model]),
// unsatzon_solve.cpp (the column solver over the cells),
// unsatzon_flow_times.cpp (flow-time zones, runoff arrays, initial base
// flow), unsatzon_step.cpp (BeginStep, step, response-unit copy),
// unsatzon_end_of_step.cpp (runoff concentration, statistics, grid output),
// unsatzon_finish.cpp (detail files, flush and end of run),
// unsatzon_storage.cpp (its section of the storage content file),
// unsatzon_reinfiltration.cpp (the river-link chains computed in ghost rows
// and their exchange between processes); the column of
// one cell in soil_column.h, its sub-step in column_solver.h, the queue
// arithmetic in runoff_concentration.h. The members of its roles belong to
// role objects (soil_runoff_concentration.h, soil_storage_section.h,
// soil_river_link_chains.h, soil_glacier_records.h, soil_zone_statistics.h,
// soil_response_units.h, soil_layered_snow.h, soil_heat_transfer.h; the
// README's table), which the concern files call.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/base/dump_options.h"
#include "app/base/lake_method.h"
#include "app/base/statistic_parts.h"
#include "app/base/teilmodell.h"
#include "control/partition.h"
#include "core/error_codes.h"
#include "grids/master_cells.h"
#include "tables/layered_snow_table.h"
#include "unsatzon/cell_snow.h"
#include "unsatzon/column_context.h"
#include "unsatzon/column_dump.h"
#include "unsatzon/column_lending.h"
#include "unsatzon/column_solver.h"
#include "unsatzon/flow_time_step_sums.h"
#include "unsatzon/runoff_concentration.h"
#include "unsatzon/soil_glacier_records.h"
#include "unsatzon/soil_heat_transfer.h"
#include "unsatzon/soil_layered_snow.h"
#include "unsatzon/soil_response_units.h"
#include "unsatzon/soil_river_link_chains.h"
#include "unsatzon/soil_runoff_concentration.h"
#include "unsatzon/soil_storage_section.h"
#include "unsatzon/soil_tracers.h"
#include "unsatzon/soil_zone_statistics.h"
#include "unsatzon/unsatzon_detail_files.h"
#include "unsatzon/unsatzon_grids.h"
#include "unsatzon/unsatzon_reinfiltration.h"
#include "unsatzon/unsatzon_rivers.h"
#include "unsatzon/unsatzon_settings.h"

namespace torva {

class StatisticsList;
struct SubbasinChannelTable;
struct CellHeatInputs;

class unsatzonmodellklasse : public teilmodellklasse {
 public:
  // `chains` and `groups` are the river-link chains and their send and
  // receive lists of the load balance; they stay with the set-up, which
  // keeps them for the whole run.
  unsatzonmodellklasse(const ModelSettings& settings, StatisticsList& statistics,
                       const std::vector<RiverLink>& chains, const RiverGroups& groups,
                       int sub_steps);

  virtual int FlowControl() const { return IsActive(); }
  // 1 when the groundwater model runs.
  int groundwater_flag = 0;
  // Sets groundwater_flag; with the groundwater model on, the soil also
  // writes the water its columns gave that model (unsatzon_links.cpp).
  void SetGroundwaterActive(bool on);

  // Max_Pumping of every own cell [mm]: the drainable water of the layers
  // from the groundwater layer down to the last but one; only with an
  // irrigation table (unsatzon_groundwater_table.cpp).
  void ComputeSoilStorage();
  // Moves every column's water table to "GWTableExtern" (cells without a
  // value keep theirs, with Balance 0): Balance the water added or taken
  // [mm], baseflow 0; from then on the solver keeps the baseflow grid and
  // books the flux into the groundwater layer as recharge.
  void ApplyExternalGroundwaterTable(int external_step_minutes);
  bool external_groundwater() const { return external_groundwater_; }
  // Links the water input once: the first of "throughfall0",
  // "snowcover_outflow", "precipitation" that exists (snow cover first when
  // interception runs before snow); FATAL 33 when none does. A later call
  // stores the flag and keeps the grid.
  void SelectInputGrid(int interception_before_snow);
  int interception_before_snow() const { return interception_before_snow_; }
  // Dump mode of the column solver (column_dump.h).
  void SetDumpMode(const DumpOptions& dump) { dump_.options = dump; }
  const DumpOptions& dump_options() const { return dump_.options; }
  // The dump events of this process so far.
  std::int64_t dump_count() const { return dump_.count.load(); }
  bool IsHeatTransferActive() const { return heat_.active(); }
  bool IsLayeredSnowActive() const { return snow_.active(); }
  // Null until [LayeredSnowProperties] is read.
  const LayeredSnowTable* GetLayeredSnowTable() const { return snow_.table(); }
  double GetTOffsetFreshSnow() const { return snow_.settings().t_offset_fresh_snow; }
  // The per-subbasin runoff arrays [t][z] (row 0 water in mm per step,
  // elements 1..n the subbasins): null while the model is off, FATAL 57
  // before the second phase has made them. Their addresses hold for the run.
  const std::vector<double>* GetQBb() const;
  Matrix2* GetQg();
  // Concentrated direct runoff and interflow: the inflows of the storages.
  const Matrix2* GetQD() const;
  const Matrix2* GetQI() const;
  const std::vector<double>* GetKelsqd() const;
  const std::vector<double>* GetKelsqi() const;
  // The storage file of this process; empty while the model is off.
  std::string GetStorageFileName() const { return storage_.file_name(); }
  // The section "[unsatzon_model]" of this process's storage content file
  // (unsatzon_storage.cpp). Writing opens the file "a" with `append` (the
  // routing wrote its section first), else "w"; a file that cannot be
  // written is an ERROR entry. Reading compares the parameters and takes
  // over the flow-time records and storage outflows: FATAL 64 without the
  // file, 71 without the section, for a value that cannot be read or does
  // not agree (soil_storage_section.h).
  void WriteStorageContent(int append);
  void ReadStorageContent();
  // With surface routing on, direct runoff and interflow go to the outlet
  // record and pass no linear storage of this model.
  void SetSurfaceRoutingActive(int on) { surface_routing_ = on != 0; }
  // The routing fills the records and converts the exchange in place. Null
  // while the model is off or without the groundwater model.
  SubbasinChannelTable* GetSubbasinChannelTable() const;
  // The channel records (unsatzon_rivers.cpp): process 0's table to every
  // process at the start of a step; after a sub-step with the exchange
  // between processes word 14 gains word 13 / K and word 13 starts again;
  // at the end of a step word 13 takes word 14 and process 0's word 13
  // becomes the sum of all processes'. Nothing without a table.
  void BroadcastStepRecord();
  void AccumulateRiverExchange();
  void ReduceRiverExchangeToRoot();
  const UnsatzonRivers& rivers() const { return rivers_; }
  // Re-infiltration along the river links (unsatzon_reinfiltration.cpp).
  // Collective set-up with switch 2: the record arrays, the ghost row of
  // the cells of the chains this process computes, the exchange buffers
  // and one exchange each way; returns the record length R, the same on
  // every process, and 0 with a lower switch. FATAL 1150 when a process
  // with ghost cells carries tracers.
  // Made again before the first step, it drops what the earlier call made
  // and makes the same; between steps only SizeGhostRow is for re-sizing
  // (the set-up's own exchange books a sub-step's river exchange).
  long long prepareMPIReinfiltration();
  // The exchange record of a cell, collected whatever the switch: every
  // array present here, in record order, each once (after the choice of
  // KeepLayerFluxes); returns the doubles a cell takes. Not collective.
  long long CollectExchangeRecord();
  // A ghost row of `count` cells for every array of the record, in place of
  // the one made before (unmapped first); 0 leaves none.
  void SizeGhostRow(int count);
  // End of the set-up, before prepareMPIReinfiltration: the stack of the
  // layer fluxes, which the column solver itself starts at 0 in every
  // sub-step, is made whole only for a reader of every layer (a write
  // code, a special output sampling its levels: `sampled_by_level`, the
  // dump mode, a control point with re-infiltration along the links);
  // otherwise the control point keeps its own column. The first call
  // chooses; the exchange's set-up and the first step make it with false.
  void KeepLayerFluxes(bool sampled_by_level);
  const Matrix3& layer_fluxes() const { return own_.q_down; }
  // The geodetic heights of cell (r, c)'s layer bottoms, levels 0..L (0 the
  // surface) into `heights`: from their stack, or without it as the set-up
  // computed them from the cell's surface and soil entry of that moment
  // (no-data where the stack would hold no-data).
  void LayerHeights(int r, int c, double* heights) const;
  // End of the set-up: the stack of the layer heights is made from them for
  // a special output sampling its levels (`sampled_by_level`); the other
  // readers of every level (a write code, the response units of the
  // spin-up, the exchange along the links, the heat model) have it from the
  // start.
  void KeepLayerHeights(bool sampled_by_level);
  const Matrix3& layer_heights() const { return own_.geodetic_heads; }
  // The record of cell (row, column) into or out of `buffer` at `position`
  // (row 0: ghost column `column`); the new position.
  std::size_t PackExchangeCells(int row, int column, double* buffer, std::size_t position) const;
  std::size_t UnpackExchangeCells(int row, int column, const double* buffer, std::size_t position);
  std::size_t PackCellList(const std::vector<RiverCell>& list, double* buffer,
                           std::size_t position) const;
  // Before the solver: the owners' cells into the ghost rows, then the
  // ghost row mapped. After it: the ghost cells back to their owners, the
  // row unmapped, and the sub-step's river exchange accumulated.
  // Collective, on the main thread.
  void ExchangeHaloBefore();
  void ExchangeHaloAfter();
  // The ghost row in place of the row above the own strip, and back; only
  // on a process with ghost cells.
  void MapGhostRow();
  void UnmapGhostRow();
  const ReinfiltrationExchange& reinfiltration() const { return river_chains_.exchange(); }
  // The row above the own strip, where the solver meets the ghost cells.
  int ghost_row() const { return geometry().first_row - 1; }
  // Soil cells lent to other processes (unsatzon_lending.cpp). At the start
  // of a step (collective): the loans in force, from the schedule of
  // TORVA_SOIL_LEND, resolved into the cells each process lends and
  // borrows; the ghost row sized for the chains' and the borrowed cells.
  // Around the solver (collective, on the main thread): the lent cells'
  // records to their borrowers and back.
  void PlanColumnLoans();
  void LendColumnsBefore();
  void LendColumnsAfter();
  const ColumnLending& lending() const { return river_chains_.lending(); }
  // Second phase: the flow-time zones, the runoff arrays and the initial base
  // flow and total runoff; with `readgrid-Parameter` 1 the storage file's
  // section.
  void InitTracers(int count, const std::vector<TracerDescription>& tracers,
                   StatisticsList& statistics) override;
  void FreeTracers() override;
  // Start of a step: progress line, queue shift, statistics reset; process
  // 0 clears the total runoff, into which the snow model writes the glacier
  // runoff of the step.
  void BeginStep(const ModelDate& date);
  // One sub-step: the column solver, the response-unit copy in spin-up,
  // the cells into statistics and queues, the control point's records.
  void step(const ModelDate& date) override;
  // End of a step: the runoff concentration on process 0, the statistics
  // rows and the grid output (collective).
  void EndOfStep(const ModelDate& date);
  // What the time loop calls when a coupling delivers "GWTableExtern".
  void UpdateStorageCoefficients(int external_step_minutes) {
    ApplyExternalGroundwaterTable(external_step_minutes);
  }
  // The soil-temperature pre-spin-up (unsatzon_pre_spin_up.cpp). A step
  // adds the air temperature to the day's and the period's sums of every
  // own cell and a complete day's mean to its degree days; FATAL 1040
  // without heat transfer or air temperature, 12 when the grid table has no
  // room for the four working grids. The end sets and writes the soil
  // temperature profiles, writes the degree days and the mean, and releases
  // the working grids; the main run starts from these profiles.
  virtual void PreSpinUpStep(const ModelDate& date);
  virtual void FinishPreSpinUp();
  // Appends the buffered detail lines, then the base's flush (the
  // statistics of OwnStatistics and the tracers').
  void FlushStatistics() override;
  // End-of-run balances and its storage-file section (appended when
  // `routing_active` is 1).
  virtual void FinishModel(int routing_active);
  // Appends the records of `buffer` to its file (values first..last of each
  // record; last 0 means L) and empties it. FATAL 65 when the file cannot
  // be opened.
  void WriteDetailFile(DetailBuffer& buffer, int first, int last);

  // The flow-time zones: N_z and both water queues (records 0..N_z) of
  // subbasin z; the runoff state of the storages.
  const std::vector<double>& flow_zone_counts() const { return runoff_.zones(); }
  const std::vector<FlowTimeRecord>& direct_queue(int z) const {
    return runoff_.direct_queues().at(std::size_t(z));
  }
  const std::vector<FlowTimeRecord>& interflow_queue(int z) const {
    return runoff_.inter_queues().at(std::size_t(z));
  }
  // Routed direct runoff and interflow, row 0 [mm per step].
  const Matrix2& routed_direct() const { return runoff_.qd_out(); }
  const Matrix2& routed_interflow() const { return runoff_.qi_out(); }

  // [LayeredSnowModel]: returns its switch.
  int ReadLayeredSnowModel();
  // [LayeredSnowProperties]: the snow-type table with its heat values.
  void ReadLayeredSnowProperties();
  // The snow model's grids the columns use and the snow stacks, read
  // (`readgrid-Parameter` 1 or 3; FATAL 13 for a stack whose level count is
  // not S) or started empty (top index S + 1), each in a free grid-table
  // entry (FATAL 12 when none is left); q_down_Snow always starts at 0.
  void RegisterSnowGrids();
  // 1 while the snow temperatures are still to be initialised.
  int snow_temperatures_to_initialise() const { return snow_.temperatures_to_initialise(); }

  // One sub-step of every own cell (unsatzon_solve.cpp): the soil column
  // after Richards with its surface water, evapotranspiration, baseflow and
  // groundwater surface. `first_row` is the first own row, or the row
  // before it when that row holds the river-link cells this process
  // computes for others. With heat transfer the columns carry their soil
  // temperatures (cell_heat.h). FATAL 5 when the model log cannot take an
  // iteration line; FATAL 103 (an internal error) when no water-input
  // grid is set. In dump mode the columns that leave
  // their range are dumped, and the run stops (FATAL 199) or they are
  // repaired (column_dump.h).
  void SolveColumns(const ModelDate& date, int first_row);
  // The grid of the water that reaches the ground [mm per model step].
  void SetWaterInputGrid(const Matrix2* grid) { water_input_ = grid; }
  const Matrix2* water_input() const { return water_input_; }
  // The second half of a sub-step: every own cell's outputs (directflow,
  // interflow, baseflow and the other statistic grids) into the zone
  // statistics and the flow-time queues, weighted by its glacier-free and
  // glacier shares and the cell weight; amounts per sub-step count K times.
  void AddSubStepResults();
  // The water fluxes of the model step (runoff, recharge, percolation,
  // infiltration, drainage, river exchange): the sums of its sub-steps, each
  // as the lateral models left it, which the grid outputs write (the grids
  // themselves hold the sub-step, as the lateral models read them). Called
  // before every sub-step but the first and at the end of the step.
  void SumStepRunoff();
  // Each summed flux grid with its step sum; grids not in use are left out.
  std::vector<std::pair<Matrix2*, Matrix2*>> StepSumGrids();
  // The same, every pair whether in use or not.
  std::vector<std::pair<Matrix2*, Matrix2*>> StepSumPairs();
  // True when the own entry of `grid` asks for an output.
  bool OwnEntryWrites(const Matrix2* grid) const;
  // Exchanges the flux grids with their step sums (around the grid outputs).
  void SwapStepSums();
  // The cell's irrigation from groundwater, pumped from its saturated
  // layers in every sub-step of the step [m/s]; 0 for other cells.
  double IrrigationPumping(int r, int c) const;

  // What the column kernels (richards_column.h, root_zone.h,
  // river_exchange.h) take from the model (unsatzon_column.cpp): the tables
  // of soil type `soil_index` (1..n) with the first snow type when the
  // layered snow runs, and the settings. The lake switch and the external
  // groundwater flag stay 0 there; the solver sets them.
  ColumnSoil ColumnSoilOf(int soil_index) const;
  ColumnSettings ColumnNumericsSettings() const;

  // The settings as read.
  const UnsatzonSection& section_values() const { return section_values_; }
  const HeatTransferSettings& heat_transfer() const { return heat_.settings(); }
  const TuningSettings& tuning() const { return heat_.tuning(); }
  const LayeredSnowSettings& layered_snow() const { return snow_.settings(); }
  double reduced_ksat() const { return heat_.reduced_ksat(); }  // [m/s]
  // The soil table the model computes with: with heat transfer its own copy
  // with the heat values filled in, else the shared one.
  const std::vector<SoilEntry>* soil_table() const { return soil_table_.get(); }
  int soil_layers() const { return soil_layers_; }              // L
  int vegetation_layers() const { return vegetation_layers_; }  // v
  const std::string& option_tag() const { return option_tag_; }
  const std::vector<DetailBuffer>& detail_buffers() const { return detail_buffers_; }
  // Own rows widened by one row on each side where the grid goes on.
  RowRange halo_rows() const { return halo_rows_; }

  // Grids of other modules, own grids and stacks, zone statistics.
  const UnsatzonLinks& links() const { return links_; }
  const UnsatzonOwnGrids& own_grids() const { return own_; }
  const std::vector<OwnZoneStatistic>& zone_statistics() const { return stats_.tables(); }
  // Zones 0..n; empty without a glacier grid.
  const std::vector<GlacierRecord>& glacier_records() const { return glacier_.records(); }
  // The four start-of-run sums (of all processes on process 0).
  const StartWaterContents& start_water() const { return glacier_.start_water(); }
  // 1 while the soil temperatures are still to be initialised.
  int temperatures_to_initialise() const { return heat_.temperatures_to_initialise(); }
  // [lake_model]: the lake method (0 off) and its initialisation method.
  int lake_method() const { return lake_method_; }
  LakeInitMethod lake_init_method() const { return lake_init_method_; }

 private:
  std::vector<zonalstatistic*> OwnStatistics() override;
  void Construct();
  void ReadModelSection(const RankedZones& ranked);
  void ReopenControlFile();
  void CloseControlFile();
  void ReadHeatAndTuning();
  void ReadPermafrostValue();
  void FillSoilTableHeatValues();
  bool OwnsControlPoint() const;
  void OpenDetailFiles();
  void LinkResponseUnits();
  // Grids of other modules and the zone statistics (unsatzon_links.cpp).
  void LinkGrids();
  // The grid of `id` in the grid table, null when it has none.
  Matrix2* OptionalGrid(std::string_view id) const;
  void ConvertPondingCapacity(int index);
  void CreateZoneStatistics();
  int AddStatistic(const TableOutput& output, int precision, const std::string& title);
  void KeepGlacierShares();
  void AddGlacierResizing();
  // Own grids and stacks (unsatzon_grids.cpp).
  enum class Fill { kZeroInModel, kZeroEverywhere, kOneInModel };
  Matrix2& NewGrid(Matrix2& grid, RowRange rows, Fill fill);
  void Register(Matrix2* grid, Matrix3* stack, int levels, std::string_view identifier,
                const GridOutput& output, RowRange rows);
  void NewRegisteredGrid(Matrix2& grid, RowRange rows, Fill fill, std::string_view identifier,
                         const GridOutput& output);
  RowRange own_rows() const;
  RowRange all_rows_on_zero(RowRange others) const;
  void RegisterRemainingGrids();
  void FillIrrigationGrids();
  void CreateDrainageAndPondStatistics();
  // Initial soil state (unsatzon_initial_state.cpp).
  void SetUpInitialState();
  void ReadState();
  void ComputeState(StartState start);
  void ReadCheckedStack(const GridOutput& output, Matrix3& stack);
  void DefaultLowerBoundary();
  void SetDrainageLevels();
  void PrepareGlacierRecords();
  void LogStartWaterContents();
  const SoilEntry& CellSoil(int r, int c) const;
  std::vector<double> CellElevations(int r, int c) const;
  // Whether the layer heights keep a stack from the start (LayerHeights).
  bool KeepsLayerHeightStack() const;
  // The layer heights `h` (levels 0..L), or no-data when `h` is null, of
  // cell (r, c) into their stack or, without it, its surface and soil.
  void SetLayerHeights(int r, int c, const std::vector<double>* h);
  // The surface and soil grids that stand in for the stack of the heights.
  void NewHeightSources();
  // [lake_model] (unsatzon_lakes.cpp).
  void InitLakes(std::string_view section);
  void SetUpPreSpinUp();
  // Zeroes the lake cells' pond exchange and evaporation at the start of a
  // model step.
  void ResetLakeExchange();
  // The column solver (unsatzon_solve.cpp).
  void ZeroGlacierCell(int r, int c);
  // Heat of the columns (unsatzon_column_heat.cpp): the initial profile
  // while the flag asks for it, the n-factor of a cell, the profiles of the
  // own cells at the start of a sub-step (empty without heat or glacier)
  // and the copy into a glacier cell.
  void InitialiseSoilTemperatures();
  double CellNFactor(int r, int c, double air) const;
  Matrix3 GlacierDonorProfiles();
  void CopyGlacierTemperatures(int r, int c, const Matrix3& start);
  // What every cell of a sub-step shares.
  struct ColumnStep {
    SolverControl control;
    BaseflowSource source;
    ColumnSettings settings;
  };
  // The work storage of a thread (unsatzon_solve.cpp).
  struct CellWork;
  // One sub-step of cell (r, c), in the stages below.
  void SolveCell(int r, int c, const ColumnStep& step, SolverStepObserver& log, CellWork& work);
  void ResetCellOutputs(int r, int c);
  int ZoneOfCell(int r, int c) const;
  void LoadColumn(int r, int c, const SoilEntry& entry, ColumnVectors& v) const;
  ColumnCell ColumnCellOf(int r, int c, int zone, const SoilEntry& entry) const;
  BaseflowSource BaseflowSourceOf(int r, int c, int zone, const BaseflowSource& step) const;
  void FillCellInputs(int r, int c, int zone, const ColumnCell& cell, double water_input,
                      bool layered, CellInputs& in) const;
  CellHeatInputs HeatInputsOf(int r, int c, const ColumnSoil& soil, const SolverControl& control,
                              double snow_solid, bool layered) const;
  void StoreColumn(int r, int c, const ColumnVectors& v, CellHeat* cell_heat,
                   const CellState& state);
  void FollowSurfaceFlux(int r, int c, bool own);
  void KeepControlFluxes(const ColumnVectors& v);
  void StoreLayeredSnow(int r, int c, const ColumnVectors& v, const SnowLayerState& snow_state,
                        SnowCellStacks& stacks);
  void BookCellOutputs(int r, int c, const ColumnCell& cell, const CellInputs& in,
                       const CellState& state, const CellOutputs& out);
  // The cell's values for the dump mode (unsatzon_dump.cpp).
  // `snow` is the cell's layered snow (null without).
  ColumnDump::Cell DumpCellOf(int r, int c, int soil_index, const ModelDate& date,
                              const CellHeat* heat, const SnowLayerState* snow) const;
  // The snow stacks of cell (r, c) (layered snow only).
  SnowCellStacks SnowStacksOf(int r, int c);
  // The snow model's release of the step into the layers' level 0, kept for
  // the sub-steps; the initial snow temperatures while the flag asks.
  void TakeSnowRelease();
  void InitialiseSnowTemperatures();
  void AppendControlPointRecords(const ModelDate& date, int r, int c, bool computed,
                                 const ColumnVectors& v, const CellOutputs& out);
  // Second phase (unsatzon_flow_times.cpp).
  void InitFlowTimes();
  void LogFlowTimeShares();
  void AllocateRunoffArrays();
  void InitBaseflowAndRunoff();
  // With the groundwater model: river grids, GWIN and GWEX, the two own
  // river grids and the channel table (unsatzon_rivers.cpp).
  void SetUpRiverCoupling();
  // The exchange record's arrays (unsatzon_reinfiltration.cpp).
  void CollectRecordArrays();
  void CollectRecordStacks();
  void NewFluxStack(Matrix3& stack);
  int allocateGridElementsInRow0(Matrix2* grid, int count);
  int allocateStackElementsInRow0(Matrix3* stack, int count, int n);
  void MarkChainCells();
  // The own cells of row r that may be lent: computed here, outside the
  // chains, not the control point, not wholly glacier.
  std::vector<int> LendableCells(int r) const;
  void ResolveColumnLoans(std::vector<SoilLoan> loans);
  long long LendingRecord();
  SoilStepMeasurement StepMeasurement() const;
  void PlanFromMeasuredTimes();
  template <typename Move>
  void WalkGhostCells(Move&& move);
  // The river values of cell (r, c) for the column solver; FATAL 199 for a
  // river link that names no subbasin. Only a cell of the ghost row (a
  // chain cell, computed by one thread in chain order) gets its channel
  // record: no two threads ever draw on the same record.
  void LoadRiverCell(int r, int c, ColumnCell& cell) const;
  // Step (unsatzon_step.cpp).
  int SubbasinOf(int r, int c) const;
  double CellWeight(int r, int c) const;
  void CopyResponseUnits();
  void AppendLayerRecords(const ModelDate& date);
  void WriteFullDetailBuffers();
  OwnZoneStatistic* Statistic(int index);
  // End of step (unsatzon_end_of_step.cpp).
  void ConcentrateRunoff();
  void WriteStatisticRows(const ModelDate& date);
  // Storage content file (unsatzon_storage.cpp).
  std::vector<FlowTimeRecord>& RunoffQueue(int t, int z, bool direct);
  // End of run (unsatzon_finish.cpp).
  void FlushDetailFiles();
  void LogEndOfRunWater();

  // Tracers in the soil (unsatzon_tracers.cpp): per tracer the stack of
  // levels 0..L (0 the surface value; amounts per m2 for a non-evaporating
  // tracer, concentrations for an evaporating one), its top-layer
  // concentration, the direct-runoff and interflow values of the last
  // sub-step, the grids it takes from other models and its flow-time queues.
  struct SoilTracer {
    TracerKind kind;
    double sub_step_decay = 1.0;  // factor of one sub-step
    Matrix3 stack;
    Matrix2 top, qd, qi;
    // Of the cell's last sub-step: what its drainage to the base flow
    // carried, less what rising groundwater brought (non-evaporating).
    Matrix2 drained;
    // The concentration of the cell's aquifer at the end of the step,
    // which irrigation from groundwater gives the water it pumps.
    Matrix2 aquifer_conc;
    GridRegistration stack_entry, qd_entry, qi_entry, aquifer_entry;
    std::string stack_file;
    const Matrix2* input = nullptr;    // input concentration
    const Matrix2* silting = nullptr;  // concentration of the silting-up water
    Matrix2* aquifer = nullptr;        // the groundwater model's layer 1
    // The tracer the groundwater model moved across the water table, which
    // the cells take with the water (an amount; null: none).
    Matrix2* watertable = nullptr;
    std::vector<std::vector<FlowTimeRecord>> direct_queue, inter_queue;
    std::vector<double> base_conc;        // base-flow concentration per subbasin
    std::unique_ptr<DetailBuffer> point;  // the control point's layers
  };
  void SetUpSoilTracers();
  void SetUpTracerStack(int t, SoilTracer& tracer);
  void InitialTracerValues();
  // The aquifer's concentration of every own cell: the groundwater model's
  // layer 1, else the soil's saturated zone (its groundwater layer).
  void KeepAquiferConcentrations(SoilTracer& tracer);
  void AllocateTracerQueues();
  void BeginTracerStep();
  // A cell's place in the step's results: row, column, subbasin, flow time,
  // weight and the share of the cell outside the glacier.
  struct ResultPlace {
    int r, c, z, k;
    double w, share;
  };
  // Adds the tracers' runoff and statistics of a cell into the parts of its
  // thread; tracer t's statistic is table first_slot + t - 1 of `tables`.
  void AddTracerResults(const ResultPlace& cell, FlowTimeStepSums::Part& sums,
                        const StatisticParts::Part& tables, std::size_t first_slot) const;
  void ReduceTracerRecords();
  void ConcentrateTracers();
  void MixTracerRunoff();
  void EndTracerStep(const ModelDate& date);
  void FreeSoilTracers();
  void OpenTracerPointFile(int t, SoilTracer& tracer);
  void AppendTracerPointRecords(const ModelDate& date);
  // Moves the tracers of cell (r, c) through its sub-step.
  std::unique_ptr<ColumnTracerHook> TracerHookOf(int r, int c);
  // Keeps what the cell's tracers left with the base flow in the sub-step.
  void KeepTracerResults(int r, int c, const ColumnTracerHook& hook);
  std::vector<SoilTracer> soil_tracers_;  // 1..T

  DumpControl dump_;
  // KeepLayerFluxes has chosen what keeps the layer fluxes.
  bool layer_fluxes_chosen_ = false;
  // The working grids of the pre-spin-up and its step counters.
  struct PreSpinUpState {
    Matrix2 freezing, thawing, daily, annual;
    std::array<GridRegistration, 4> entries;
    long day_steps = 0;
    long total_steps = 0;
  };
  std::unique_ptr<PreSpinUpState> pre_spin_up_;
  const Matrix2* water_input_ = nullptr;
  int interception_before_snow_ = 0;
  bool surface_routing_ = false;
  // Flow-time zones, the water's queues, the step sums and the runoff
  // arrays (soil_runoff_concentration.h).
  SoilRunoffConcentration runoff_;
  // The queue lists of the step sums: the water's, then every tracer's.
  std::vector<FlowTimeQueues*> QueueLists();
  // The chains, their exchange through the ghost row and the lent cells
  // (soil_river_link_chains.h).
  SoilRiverLinkChains river_chains_;

  UnsatzonSection section_values_;
  // [heat_transfer], [unsatzon_tuning], the permafrost and the soil
  // temperatures' flag (soil_heat_transfer.h).
  SoilHeatTransfer heat_;
  // [LayeredSnowModel], the snow types and the snow temperatures' flag
  // (soil_layered_snow.h).
  SoilLayeredSnow snow_;
  // The response units of a spin-up (soil_response_units.h).
  SoilResponseUnits units_;
  std::shared_ptr<const std::vector<SoilEntry>> soil_table_;
  SoilStorageSection storage_;
  std::string option_tag_;
  std::vector<DetailBuffer> detail_buffers_;
  RowRange halo_rows_;
  // The zone statistics and the positions of the tables
  // (soil_zone_statistics.h).
  SoilZoneStatistics stats_;
  RankedZones ranked_;
  UnsatzonLinks links_;
  UnsatzonRivers rivers_;
  bool external_groundwater_ = false;
  UnsatzonOwnGrids own_;
  // Glacier records, the shares of a step, the resizing table and the
  // start-of-run water (soil_glacier_records.h).
  SoilGlacierRecords glacier_;
  int lake_method_ = 0;
  LakeInitMethod lake_init_method_{};
  int soil_layers_ = 0;
  int vegetation_layers_ = 1;
  int sub_step_ = 0;  // sub-steps of the model step computed so far
};

}  // namespace torva
