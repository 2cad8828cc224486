// Multi-layer groundwater flow below the layered soil model. The set-up reads
// [groundwater_flow] (and [groundwater_tuning]), finds the grids of the soil
// model and of the aquifer layers, registers the model's own 11 grids per
// layer, sets the start heads and writes the control-point header
// (gwflow.cpp, gwflow_grids.cpp). The solver (gwflow_solver.cpp) turns the
// heads at the start of a sub-step into those at its end: leakage between the
// layers, face transmissivities, relaxed red-black sweeps or red-black row
// passes per layer, repeated until they converge, with the halo rows
// exchanged before every sweep (and between the two colours of a sweep), the
// oscillation count and the Darcy fluxes; the
// per-cell work is in gwflow_kernels.h. The time step (gwflow_step.cpp)
// takes the top layer's head from the soil model, solves, hands the change
// back as "baseflow", forms the cell balances with the upwind tracer
// transport (gwflow_balance.h) and records the control point; the tracers'
// grids and statistics are set up in gwflow_tracers.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/dump_options.h"
#include "app/base/lake_method.h"
#include "app/base/teilmodell.h"
#include "app/base/zonal_statistic.h"
#include "lateral/gwflow_kernels.h"
#include "lateral/gwflow_settings.h"

namespace torva {

class StatisticsList;
struct SubbasinChannelTable;

// The grids of one aquifer layer: those the model owns and registers, and
// the inputs it finds by name.
struct GroundwaterLayer {
  // Own rows plus one halo row on each side that exists, unless said.
  Matrix2 head;             // h [m]
  Matrix2 head_old;         // h0: head at the start of the sub-step [m]
  Matrix2 head_old_old;     // h-: head at the start of the previous sub-step [m]
  Matrix2 head_prev_sweep;  // h': head of the previous sweep, own rows [m]
  Matrix2 tx;               // east-face transmissivity [m2/s]
  Matrix2 ty;               // south-face transmissivity [m2/s]
  Matrix2 qx;               // Darcy flux towards the east [m/s]
  Matrix2 qy;               // Darcy flux towards the south [m/s]
  Matrix2 balance;          // unexplained storage change, own rows [mm]
  Matrix2 leakage;          // from layer n+1 into layer n, own rows [m/s]
  Matrix2 upper;            // elevation of the top of the layer [m]
  std::vector<GridRegistration> entries;

  // Inputs of other modules.
  Matrix2* thickness = nullptr;  // b [m]
  const Matrix2* kx = nullptr;   // [m/s]
  const Matrix2* ky = nullptr;   // [m/s]
  const Matrix2* storage = nullptr;
  const Matrix2* fixed_head = nullptr;    // [m], no-data where free
  const Matrix2* fixed_inflow = nullptr;  // [m/s], no-data where none
  const Matrix2* kolmation = nullptr;     // to the layer below [1/s]; null in the last
};

// One tracer carried by the groundwater: its stored value per layer with the
// layer's zone statistics, and the work grid that receives the new values of
// the layer being balanced.
struct GroundwaterTracer {
  struct Layer {
    Matrix2 stored;  // with halo rows
    GridRegistration entry;
    std::vector<ZoneSums> zone_sums;  // zones 0..n
    std::unique_ptr<zonalstatistic> statistic;
    std::string statistics_file;
    std::string grid_file;
  };
  bool radioactive = false;
  bool evaporating = false;
  double half_time = 0.0;     // [d]
  double decay_factor = 1.0;  // remaining share after one sub-step [-]
  std::vector<Layer> layers;  // layers 1..L at 0..L-1
  Matrix2 work;               // with halo rows
  GridRegistration work_entry;
  // A tracer that is an amount in the soil: layer 1 is the soil's saturated
  // zone, whose water the soil counts and whose concentration it sets. The
  // tracer that the exchanges of layer 1 bring in (out where negative)
  // crosses the water table with the water they hand the soil as
  // "baseflow": here it waits, as an amount per m2 of the cell (the soil's
  // unit), until the soil takes it with that water. Own rows.
  Matrix2 watertable;
  GridRegistration watertable_entry;
  std::string watertable_file;
  // The tracer the wells (negative fixed inflows) drew from every layer over
  // the model step, as an amount per m2 of the cell like the water table's.
  // Own rows; written by the tracer's write code.
  Matrix2 wells;
  GridRegistration wells_entry;
};

// Control-point records waiting to be appended to the control-point file.
struct ControlPointBuffer {
  long capacity = 0;
  long count = 0;
  std::vector<long> dates;     // year, month, day, hour per record
  std::vector<double> values;  // 6 L + 1 per record; index 0 unused
};

// Figures of the last iterations of a layer, for the progress line.
struct GroundwaterIterations {
  int count = 0;            // sweeps or passes
  double max_change = 0.0;  // global largest change of the last one [m]
  double factor_sum = 0.0;  // adaptive factors of the last sweep
  long long factor_count = 0;
  gw::OscillationSums oscillations;  // over all processes
};

class gwflowclass : public teilmodellklasse {
 public:
  gwflowclass(const ModelSettings& settings, StatisticsList& statistics, int sub_steps);
  ~gwflowclass() override;

  void SetSubSteps(int count) override;
  // Kept when the model is active; the model does not use them further.
  void SetSubbasinChannelTable(const SubbasinChannelTable* table);
  void SetQg(const Matrix2* runoff);
  // Stores the date of the model step (and writes the progress line when
  // called outside a parallel region).
  void BeginStep(const ModelDate& date);
  // One groundwater sub-step at the date of BeginStep: leakage from the
  // heads of the previous sub-step, the top layer's head from the soil
  // model, the solver, "baseflow", the cell balances with the tracer
  // transport and the control-point record.
  void step(const ModelDate& date) override;
  // Grid outputs by write code and the tracer statistics of the step.
  void EndOfStep(const ModelDate& date);
  // The base's flush (the tracer statistics), then the buffered
  // control-point records.
  void FlushStatistics() override;
  // Writes the pending control-point records when the model is marked
  // initialised, then releases every grid of the model.
  void DeleteModule() override;

  // Tracers 1..count: a stored-value grid and a zone statistic per layer and
  // a work grid per tracer; radioactive ones decay every sub-step.
  void InitTracers(int count, const std::vector<TracerDescription>& tracers,
                   StatisticsList& statistics) override;
  void FreeTracers() override;
  int gw_tracer_count() const { return static_cast<int>(tracers_.size()); }
  // Tracer 1..gw_tracer_count().
  GroundwaterTracer& gw_tracer(int t) { return tracers_.at(static_cast<std::size_t>(t - 1)); }
  // The water the tracers of layer k (2..L) are mixed in [m3], own rows.
  const Matrix2& tracer_water(int k) const {
    return tracer_water_.at(static_cast<std::size_t>(k - 2));
  }

  // Calls WriteControlPointFluxes when records are buffered.
  virtual void WriteControlPointBuffer();
  // Appends the buffered records to the control-point file (FATAL 65 when it
  // cannot be opened for appending) and empties the buffer.
  void WriteControlPointFluxes();
  const ControlPointBuffer& control_point_buffer() const { return control_buffer_; }

  // The lake settings of `section` (called by the constructor with
  // "[lake_model]"); kept and checked only.
  virtual void InitLakeModel(std::string_view section);

  // The solver of one sub-step: leakage from the heads as they stand,
  // transmissivities, the iterations of every layer with their oscillation
  // count and progress line, and the Darcy fluxes. Heads h, h0 and h- of
  // every layer must be set; the halo rows are exchanged here.
  void Solve();
  // The part of Solve after the leakage, from the start heads on.
  void SolveFromStartHeads();
  // Leakage between layers 1..L-1 of the own cells.
  void ComputeLeakage();
  virtual void ComputeTransmissivities();
  // The iterations of layer k (1..L): fixed heads applied, then sweeps
  // (solver 1) or row passes (solver 2) until the global largest change is
  // within maxerror_allowed or maxiter is reached (at least one).
  void IterateLayer(int k);
  // One relaxed sweep of layer k over the own rows; this process's largest
  // change. Collective: the halo rows of the heads are exchanged between
  // the two colours.
  virtual double SolveSOR(int k);
  // One row pass of layer k: every row solved with its north and south
  // neighbours at their current heads, the even rows first; this process's
  // largest change. Collective: the halo rows of the heads are exchanged
  // between the two colours.
  virtual double SolveRows(int k);
  // Oscillating own cells of layer k, summed over all processes (collective);
  // the count as a real.
  virtual double CountOscillations(int k);
  virtual void ComputeDarcyFluxes();

  const gw::GroundwaterSettings& gw_settings() const { return gw_; }
  int layer_count() const { return static_cast<int>(layers_.size()); }
  // Layer 1..L.
  GroundwaterLayer& layer(int k) { return layers_.at(static_cast<std::size_t>(k - 1)); }
  const GroundwaterIterations& iterations() const { return iterations_; }
  double frozen_depth_scaling() const { return gw_.frozen_depth_scaling; }
  bool pond_in_use() const { return pond_ != nullptr; }
  int lake_switch() const { return lake_switch_; }
  LakeInitMethod lake_init_method() const { return lake_init_method_; }
  // Sub-step length [s].
  double SubStepSeconds() const;
  // The command-line dump options: in dump mode a head that turns NaN or
  // infinite writes a dump file of its cell before the run ends.
  void SetDumpMode(const DumpOptions& options) { dump_ = options; }
  // Sub-steps of the current model step so far (1 in the first).
  int sub_step() const { return sub_step_; }

 private:
  std::vector<zonalstatistic*> OwnStatistics() override;
  // Set-up (gwflow_grids.cpp).
  void FindGrids();
  // FATAL 233 for a storage coefficient or conductivity below 0 on an own
  // cell (collective).
  void CheckInputValues();
  void SetTopLayerThickness();
  void RegisterLayerGrids();
  void FillStartHeads(GroundwaterLayer& l, int n);
  void FillLayerGrids(GroundwaterLayer& l, int n);
  void CreateControlPointFile();
  // The water of every layer below the top one that its tracers are mixed
  // in, read back with grid read 1 where a run wrote it; its file is named
  // after the first tracer's (gwflow_tracers.cpp).
  void InitTracerWater(const TracerDescription& first, const std::string& full);
  // The start head of an own cell from the soil model's water table.
  double StartHead(int r, int c) const;
  // The model's own grids: the own rows, with the halo rows or without,
  // preset to no-data from column 0 on.
  static constexpr OwnGridDescription kHeldGrid{
      .rows = GridRowSet::kOwnAndHalo, .inside = std::nullopt, .first_column = 0};
  static constexpr OwnGridDescription kOwnRowsGrid{.inside = std::nullopt, .first_column = 0};
  bool ControlCellIsOwn() const;

  // Time step (gwflow_step.cpp).
  // What the soil model could not drain of the last "baseflow" it was
  // given: the top layer holds that much less water than the soil's
  // saturated zone until the soil gives it.
  void TakeBackRefusedBaseflow();
  void SetStartValues();
  void ComputeBaseflow();
  // Balance and tracer transport of layer k; then the new tracer values
  // become the stored ones.
  void BalanceLayer(int k);
  void AddRowZoneSums(int k);
  void RecordControlPoint();
  int EntryOf(const GroundwaterLayer& l, const Matrix2& grid) const;
  void SetDecayFactors();

  // Solver (gwflow_solver.cpp).
  // The inputs of other modules that the sub-step reads next to the own
  // strip, and the kinds of the own cells.
  void PrepareSubStep();
  void BuildCellKinds();
  // Fills the copies above and exchanges their halo rows.
  void RefreshNeighbourInputs();
  // Every process ends with FATAL 33 when a grid of another module that the
  // solver reads in the rows next to the own strip does not hold them here.
  void CheckHeldRows();
  gw::LayerGrid Grid() const;
  gw::SorLayer SorLayerOf(int k) const;
  void ExchangeLayerHalos(int k);
  void WriteProgressStart(int k, bool due);
  void WriteProgressEnd(bool due);
  bool ProgressDue() const;
  // Where rows are shared with other processes: the borders that the row
  // pass hands its elimination across, in order.
  struct SweepBorder {
    int row = 0;
    int col = 0;        // receive: the first own cell; send: the last own cell
    int partner = 0;    // the other process
    bool send = false;  // false: receive the west neighbour's new value
  };
  void FindSweepBorders();
  // The rows of one colour that share borders with other processes, solved
  // across them in order; this process's largest change.
  double SolveBorderRows(const gw::RowPassLayer& p, int colour);
  // Every process ends with FATAL 232 when a head of layer k is NaN or
  // infinite, or lies further than kHeadRange from its layer, before or
  // after its iterations, naming the first such cell; in dump mode its owner
  // writes the dump file first.
  void EndIfHeadsLeaveRange(int k, bool at_start);
  void WriteDumpFile(int k, int r, int c, bool finite) const;

  gw::GroundwaterSettings gw_;
  DumpOptions dump_;
  int sub_step_ = 0;
  std::vector<GroundwaterLayer> layers_;
  GroundwaterIterations iterations_;

  // Grids of other modules.
  const Matrix2* elevation_ = nullptr;
  Matrix2* distance_ = nullptr;  // "groundwater_distance" [m]
  Matrix2* baseflow_ = nullptr;
  const Matrix2* recharge_ = nullptr;
  const Matrix2* soil_types_ = nullptr;
  const Matrix2* cell_dx_ = nullptr;  // with "RelCellArea"
  const Matrix2* cell_dy_ = nullptr;
  Matrix2* glacier_ = nullptr;
  Matrix2* thaw_ = nullptr;
  Matrix2* frozen_ = nullptr;
  const Matrix2* surface_storage_ = nullptr;  // "SurfStorSiltingUp" [mm]
  Matrix2* pond_ = nullptr;                   // "ponding_storage" [mm]
  const Matrix2* lake_codes_ = nullptr;
  int lake_switch_ = 0;
  LakeInitMethod lake_init_method_{};

  const SubbasinChannelTable* channel_table_ = nullptr;
  const Matrix2* runoff_ = nullptr;

  double dx_ = 0.0;  // model cell size [m]
  double dy_ = 0.0;
  // Rows held: the own rows and their halo rows.
  int held_first_ = 1;
  int held_last_ = 0;

  // Copies with halo rows of the grids of other modules that the solver
  // reads in the rows next to the own strip: the glacier fraction (clamped
  // to 0..1), the frozen-soil and the thaw depth. Empty when absent.
  Matrix2 glacier_held_;
  Matrix2 frozen_held_;
  Matrix2 thaw_held_;
  // The owner of every cell as the kernels take it: this process's number
  // where the cell is this process's (rows held; own cells only), -1 else.
  Matrix2 region_;
  Matrix2 own_region_;
  // Per cell of the own rows: gw::kActive or gw::kInactive.
  std::vector<std::uint8_t> kind_data_;
  std::vector<std::uint8_t*> kind_rows_;
  std::vector<SweepBorder> borders_;
  // Own rows that hold a border, in order; the others are passed in parallel.
  std::vector<int> border_rows_;
  std::vector<std::uint8_t> is_border_row_;
  // The per-thread slots of a relaxed sweep: largest change and adaptive
  // factors, kept between sweeps so that a sweep allocates nothing.
  std::vector<double> sweep_max_change_;
  std::vector<double> sweep_factor_sum_;
  std::vector<long long> sweep_factor_count_;

  // Method 3 of the section header: no flow between cells of different zone
  // codes (methods 1 and 2 let every neighbour exchange).
  bool zones_closed_ = false;
  // Control-point records are written by the time step; the file holds its
  // header from the set-up on.
  bool control_point_ = false;
  ControlPointBuffer control_buffer_;
  int baseflow_index_ = 0;
  // "baseflow" with halo rows, for the control point's left neighbour when
  // another process computes it.
  Matrix2 baseflow_held_;
  // "baseflow" handed to the soil model for its last sub-step [m/s], and
  // the part of it the soil could not drain [m of water].
  Matrix2 baseflow_asked_;
  Matrix2 baseflow_refused_;

  std::vector<GroundwaterTracer> tracers_;
  const std::vector<TracerDescription>* tracer_descriptions_ = nullptr;
  // Per layer below the top one (index k - 2), the water its tracers are
  // mixed in [m3], own rows: each sub-step it changes by exactly the volumes
  // the cell balance exchanges with the neighbours and the layers above and
  // below and by the well's volume, so that the tracer leaving one cell is
  // the tracer the other receives. Counted at the set-up from the layer's
  // saturated thickness, or read back with the tracers' state (the first
  // tracer's write code) where a run wrote it.
  std::vector<Matrix2> tracer_water_;
  std::vector<GridRegistration> tracer_water_entries_;
  // Per own row and tracer, the zone sums of the row's runs of cells in one
  // zone: added to the zone records in row order after the parallel loop,
  // so the sums do not depend on the number of threads.
  struct RowZoneSum {
    int zone = 0;
    double value = 0.0;   // sum of value * w
    double water = 0.0;   // sum of w * W
    double weight = 0.0;  // sum of w
  };
  std::vector<std::vector<RowZoneSum>> row_zone_sums_;
};

}  // namespace torva
