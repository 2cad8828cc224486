// Multi-layer groundwater flow below the layered soil model. The set-up reads
// [groundwater_flow] (and [groundwater_tuning]), finds the grids of the soil
// model and of the aquifer layers, registers the model's own 11 grids per
// layer, sets the start heads and writes the control-point header
// (gwflow.cpp, gwflow_grids.cpp). The solver (gwflow_solver.cpp) turns the
// heads at the start of a sub-step into those at its end: leakage between the
// layers, face transmissivities, relaxed sweeps or one row pass per layer
// with the halo rows exchanged before every sweep, the oscillation count and
// the Darcy fluxes; the per-cell work is in gwflow_kernels.h. The time step
// with the exchanges with the soil model is not part of the program yet: an
// active model ends the run at its first step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/teilmodell.h"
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
  // The groundwater sub-step. Not available yet: an active model ends the
  // run here with FATAL 990.
  void step(const ModelDate& date) override;
  void EndOfStep(const ModelDate& /*date*/) {}
  void FlushStatistics() {}
  void DeleteModule() override;

  // The lake settings of `section` (called by the constructor with
  // "[lake_model]"); kept and checked only.
  virtual void InitLakeModel(std::string_view section);

  // The solver of one sub-step: leakage from the heads as they stand,
  // transmissivities, the iterations of every layer with their oscillation
  // count and progress line, and the Darcy fluxes. Heads h, h0 and h- of
  // every layer must be set; the halo rows are exchanged here.
  void Solve();
  // Leakage between layers 1..L-1 of the own cells.
  void ComputeLeakage();
  virtual void ComputeTransmissivities();
  // The iterations of layer k (1..L): fixed heads applied, then sweeps
  // (solver 1) or one pass (solver 2) until the global largest change is
  // within maxerror_allowed or maxiter is reached (at least one).
  void IterateLayer(int k);
  // One relaxed sweep of layer k over the own rows; this process's largest
  // change. Collective when rows are shared with other processes.
  virtual double SolveSOR(int k);
  // One row pass of layer k; this process's largest change.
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
  int lake_init_method() const { return lake_init_method_; }
  // Sub-step length [s].
  double SubStepSeconds() const;

 private:
  // Set-up (gwflow_grids.cpp).
  void FindGrids();
  void SetTopLayerThickness();
  void RegisterLayerGrids();
  void FillStartHeads(GroundwaterLayer& l, int n);
  void FillLayerGrids(GroundwaterLayer& l, int n);
  void CreateControlPointFile();
  // The start head of an own cell from the soil model's water table.
  double StartHead(int r, int c) const;
  // A matrix of the own rows, with the halo rows when asked, preset to
  // no-data.
  Matrix2 OwnMatrix(bool halo);
  bool ControlCellIsOwn() const;

  // Solver (gwflow_solver.cpp).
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
  // Where rows are shared with other processes: the borders that a sweep
  // passes along a row, in order.
  struct SweepBorder {
    int row = 0;
    int col = 0;        // receive: the first own cell; send: the last own cell
    int partner = 0;    // the other process
    bool send = false;  // false: receive the west neighbour's new value
  };
  void FindSweepBorders();

  gw::GroundwaterSettings gw_;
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
  int lake_init_method_ = 0;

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
  // Heads at the start of a sweep, rows held.
  Matrix2 sweep_start_;
  std::vector<SweepBorder> borders_;
  // Own rows that hold a border, in order; the others are swept in parallel.
  std::vector<int> border_rows_;
  std::vector<std::uint8_t> is_border_row_;

  // Control-point records are written by the time step; the file holds its
  // header from the set-up on.
  bool control_point_ = false;
};

}  // namespace torva
