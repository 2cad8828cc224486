// Two-dimensional surface runoff routing of torvavzo ([SurfaceRoutingModel]):
// moves the direct runoff of the soil model over the ground, cell to cell,
// until it reaches a river cell, and delays what reaches the rivers of a
// subbasin by flow travel time zones before the discharge routing takes it.
//
// Split by concern: surfrout.cpp construction, section, setters and
// teardown; surfrout_grids.cpp the grids and the terrain grids;
// surfrout_directions.cpp the per-cell operations of the flow-path methods
// 1 to 5 (kernels in surface_flow_kernels.h); surfrout_travel_times.cpp the
// travel-time zones and the tracer set-up; surfrout_step.cpp the sub-step
// loop of one soil sub-step and the filling of the cascades;
// surfrout_heads.cpp the diffusion wave of method 6 and its dump file
// (kernels of both in surface_step_kernels.h); surfrout_state.cpp the runoff
// hand-over at the end of a step, the statistics and the storage-file
// section. Substances (tracers) move with the water of every method.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/base/dump_options.h"
#include "app/base/teilmodell.h"
#include "app/base/zonal_statistic.h"
#include "core/exact_sum.h"
#include "lateral/surface_flow_kernels.h"
#include "lateral/travel_time_zones.h"

namespace torva {

class StatisticsList;
class LanduseEntry;

// The values of [SurfaceRoutingModel] after the header.
struct SurfaceRoutingSection {
  surface::FlowPath flow_path = surface::FlowPath::kSplitGround;
  TableOutput qd, qi, qb, qg, storage;  // storage: optional line 21
  GridOutput velocity, fluxes;
  double wake_tolerance = 0.0;  // [m]
  int wake_iterations = 0;
  double velocity_tolerance = 0.0;  // [m/s]
  int velocity_iterations = 0;
  double shortest_substep = 0.0;  // [s]
  double longest_substep = 0.0;   // [s]
  double crop_flow_depth = 0.0;   // [m]
  double concentration = 1.0;     // [-]
  StartState start_state;
};

class surfaceroutingclass : public teilmodellklasse {
 public:
  // `sub_steps`: the soil sub-steps K per model step.
  surfaceroutingclass(const ModelSettings& settings, StatisticsList& statistics, int sub_steps);
  ~surfaceroutingclass() override;

  virtual int FlowControl() const { return IsActive(); }
  // The command-line dump options (used by the diffusion-wave method).
  DumpOptions dump;
  void SetDumpMode(const DumpOptions& options) { dump = options; }
  void SetSubSteps(int count) override;

  // The soil model's per-subbasin base flow [mm] and storage constants of
  // direct runoff and interflow [min]; nothing while the model is off.
  void SetQBb(const std::vector<double>* base_flow);
  void SetKelsqd(const std::vector<double>* constants);
  void SetKelsqi(const std::vector<double>* constants);
  // Keeps the storage-file name and, with a start state that reads the
  // storage-content file (not 0, 2 or 4), reads the section
  // "[SurfaceRoutingModel]" from it (missing file or section: WARNING; a
  // mismatch: FATAL 71).
  void ReadStorageContent(const std::string& file, StartState start);
  // Writes the section to the kept file ("a" when `append` is 1, else "w").
  void WriteStorageContent(int append);
  [[noreturn]] void StorageMismatch(const std::string& description, double control,
                                    double stored) const;
  // The runoff array (tracer rows 0..T, subbasins 0..Z); none while the
  // model is off. Active but without tracer set-up: FATAL 57.
  Matrix2* GetQg();

  // Travel-time zones and tracers (surfrout_travel_times.cpp).
  void InitTracers(int count, const std::vector<TracerDescription>& tracers,
                   StatisticsList& statistics) override;
  void FreeTracers() override;
  virtual void FindFlowTravelTimes();
  void CountTravelZoneCells(const std::vector<int>& counts);
  void SetTravelZoneShares(const std::vector<int>& counts);
  // The per-step entry before the soil sub-steps: moves the cascades.
  void BeginStep(const ModelDate& date);

  // One soil sub-step: takes over "directflow", routes it in sub-steps and
  // leaves in "directflow" what reached river cells (surfrout_step.cpp).
  void step(const ModelDate& date) override;
  // Linear storages, Qg and the statistics of the model step
  // (surfrout_state.cpp).
  void EndOfStep(const ModelDate& date);
  // The base's flush until the module is deleted.
  void FlushStatistics() override;
  // Writes its storage-file section (appended when `append` is 1).
  virtual void FinishModel(int append);
  void DeleteModule() override;

  // Per-cell operations of the flow-path methods 1 to 5 on the grids
  // (surfrout_directions.cpp).
  surface::CellSurface SurfaceOf(int row, int col) const;
  surface::SlopeAspect SlopeAndAspect(int row, int col) const;
  // Sets the weights stack and the main direction; returns the weights.
  surface::FlowWeightResult FlowWeights(int row, int col, const surface::SlopeAspect& sa,
                                        int substep);
  double FlowResistance(int row, int col, double v, double h, double s) const;
  void DirectionalFluxes(int row, int col, int substep, int refresh, surface::CellKind kind,
                         int main_direction);
  // The same three operations for a cell whose surface the caller has
  // already looked up (the sub-step loop does it once per cell).
  surface::FlowWeightResult FlowWeights(int row, int col, const surface::CellSurface& cell,
                                        const surface::SlopeAspect& sa, int substep);
  void DirectionalFluxes(int row, int col, const surface::CellSurface& cell, int substep,
                         int refresh, surface::CellKind kind, int main_direction);
  // The largest stable sub-step of the own cells [s].
  double StableSubStep() const;
  // The same of the own cells of row r, which method 6 finds in the pass
  // that completes the river cells' faces: each row's value goes to the
  // per-row table, whose smallest entry is the process's.
  double StableSubStepOfRow(int r) const;
  void ClearRowStable() const;
  double SmallestRowStable() const;
  // Methods 1 to 5: the volumes a cell receives from its neighbours and
  // gives to them over `dt` [m3].
  struct Volumes {
    double in = 0.0;
    double out = 0.0;
  };
  Volumes ExchangeVolumes(int row, int col, double dt) const;
  // Methods 1 to 5: the tracer mass the neighbours give a cell over `dt`,
  // Σ c_n Q_n dt [m3 × concentration], with the neighbours' concentrations
  // `concentration`.
  double InflowMass(int row, int col, double dt, const Matrix2& concentration) const;
  // Methods 1 to 5: moves the water of every own cell by the discharges of
  // the fluxes stack over `dt` (scaled first where a cell would give more
  // than it holds); river cells pass what they receive to "directflow".
  void MoveByDirections(double dt);
  // Method 6 (surfrout_heads.cpp): the face conductances of the own cells,
  // one iteration of the heads (returns the largest change of this
  // process) and the face discharges and velocities from the heads.
  void ComputeConductances();
  double IterateHeads(int iteration, double dt);
  void FluxesFromHeads();
  // The faces of row r's river cells: what their neighbours send across
  // each, once FluxesFromHeads has set and exchanged the others.
  void RiverFacesOfRow(int r);
  // River cell: "river_depth" and "river_width" both positive.
  static bool IsRiverCell(double depth, double width) { return depth > 0.0 && width > 0.0; }
  bool IsRiver(int row, int col) const {
    return IsRiverCell((*river_depth_)[row][col], (*river_width_)[row][col]);
  }
  // Sub-steps of the last call of step, for the tests.
  int substeps_done() const { return substeps_done_; }
  double last_substep() const { return last_dt_; }
  // The stable sub-step the last call of step found [s].
  double stable_substep() const { return stable_dt_; }
  // The resistance inputs of a cell: its top land-use layer's entry.
  surface::ResistanceInputs ResistanceOf(int row, int col) const;

  // Mean of the valid curvatures of the eight neighbours of (row, col)
  // inside the grid; no-data when there is none.
  double FillFromNeighbours(const Matrix2& curvature, int row, int col) const;
  // Plan curvature of the own rows ("Plancurvature" when the model made it).
  void ComputePlanCurvature(Matrix2& curvature);

  // What the construction left, for the tests.
  const SurfaceRoutingSection& section_values() const { return values_; }
  const surface::TravelTimeCascade& direct_cascade() const { return cascade_qd_; }
  const surface::TravelTimeCascade& inter_cascade() const { return cascade_qi_; }
  surface::TravelTimeCascade& direct_cascade() { return cascade_qd_; }
  surface::TravelTimeCascade& inter_cascade() { return cascade_qi_; }
  const std::vector<double>& zone_counts() const { return zone_counts_; }
  const Matrix2* grid(std::string_view id) const;
  const Matrix3& velocity_stack() const { return velocity_stack_; }
  const Matrix3& fluxes_stack() const { return fluxes_stack_; }
  Matrix3& fluxes_stack() { return fluxes_stack_; }
  // The linear storages and their inputs of the last step (tracer rows,
  // subbasins).
  const Matrix2& direct_runoff() const { return qd_; }
  const Matrix2& inter_runoff() const { return qi_; }
  const Matrix2& direct_input() const { return qd_input_; }
  const Matrix2& inter_input() const { return qi_input_; }
  const Matrix3& weights_stack() const { return weights_stack_; }
  const std::vector<double>* base_flow() const { return qbb_; }
  const std::vector<double>* direct_constants() const { return kelsqd_; }
  const std::vector<double>* inter_constants() const { return kelsqi_; }
  bool has_statistic(int k) const { return statistics_[std::size_t(k)].statistic != nullptr; }

 private:
  std::vector<zonalstatistic*> OwnStatistics() override;
  enum Grid {
    kHead = 0,
    kHeadOld,
    kRoughnessX,
    kRoughnessY,
    kManning,
    kCurvature,
    kQIn,
    kQOut,
    kCriticalShear,
    kGridCount
  };

  // surfrout.cpp
  void ReadSection();
  void BoundSubSteps();
  void CreateStatistics(StatisticsList& statistics);
  // surfrout_grids.cpp
  void BindInputGrids();
  void CreateGrids();
  void FillStrickler();
  void BindRunoffGrids();
  Matrix2* Optional(std::string_view id) const;
  Matrix2* Required(std::string_view id);
  // surfrout_travel_times.cpp
  void SetUpTracerGrids(int count, const std::vector<TracerDescription>& tracers);
  // Reads the tracer grids of the standing water this model keeps itself
  // (without the sealing) back from the files of the run before; FATAL 21
  // for a missing one.
  void ReadTracerStorage();
  void AllocateRunoffArrays(int count);
  // surfrout_step.cpp
  void TakeOver();
  void ScaleOutflows(double dt);
  void SnapshotTracers();
  void TracerConcentrationsOfRunoff();
  // Calls f(q, r, c) for every valid neighbour (r, c) of (row, col) with
  // its discharge q towards the cell.
  template <typename F>
  void ForEachInflow(int row, int col, F&& f) const;
  // Method 6: the per-subbasin sums of a sub-step (U before the move, V and
  // R after it), added row by row in the passes that set what they read:
  // per thread one slot a subbasin 0..Z (SumSlots), after the slots of the
  // totals. `previous_dt` counts for R only.
  std::size_t SumSlots() const;
  void ResetSubStepSums();
  void AddRowSums(int r, bool before, double previous_dt);
  void ReduceSubStepSums(bool before);
  void DeliverRow(int r, double previous_dt);
  void ShareOverRivers(const std::vector<double>& change, std::vector<double>& loss,
                       std::vector<double>& share, std::vector<double>& even) const;
  // Method 6 with tracers: the move of row r's tracers and the sums of the
  // tracer mass before and after it (per thread one part of the subbasin
  // slots times 2 T sums, after the part of the totals), reduced over all
  // processes into what each subbasin's river cells receive.
  void MoveTracersOfRow(int r, double dt);
  void ResetTracerSums();
  void ReduceThreadParts(std::vector<ExactSum>& sums, std::size_t part, std::size_t threads);
  void ReduceTracerSums();
  void FillCascades();
  // The same in three parts, so that method 6 adds the rows in its last
  // delivery pass: BeginCascades (false: no cascades), AddCascadeRow for
  // every own row, EndCascades.
  bool BeginCascades();
  void AddCascadeRow(int r);
  void EndCascades();
  void ExchangeHalos();
  double CellArea(int row, int col) const;
  double CellWeight(int row, int col) const;
  // surfrout_heads.cpp
  void WriteDumpFile(int row, int col, int iteration, double dt,
                     const std::array<double, 5>& start);
  bool NoExchangeAcross(int row, int col, int r2, int c2) const;
  // One head iteration of row r from the start heads of rows r - 1, r and
  // r + 1 (null beyond the grid) into `out` (the whole row); river cells
  // take their ground, in the old heads too. Returns the largest change of
  // a head.
  double HeadRow(int r, const double* const start[3], double* out, double dt);
  // surfrout_state.cpp
  void HandOver();

  SurfaceRoutingSection values_;
  int halo_first_ = 1;
  int halo_last_ = 0;
  int layer_count_ = 1;
  std::vector<const Matrix2*> landuse_layers_;    // 1..n
  std::vector<const Matrix2*> vegetation_cover_;  // 1..n
  const Matrix2* soil_types_ = nullptr;
  Matrix2* surface_storage_ = nullptr;
  const Matrix2* elevation_ = nullptr;

  Matrix2 velocity_grid_, fluxes_grid_;
  Matrix3 velocity_stack_, fluxes_stack_, weights_stack_;
  GridRegistration velocity_entry_, fluxes_entry_, weights_entry_;
  // Grids the model made or took over from the table.
  std::array<OwnedGrid, kGridCount> grids_;

  Matrix2* directflow_ = nullptr;
  Matrix2* interflow_ = nullptr;
  const Matrix2* river_depth_ = nullptr;
  const Matrix2* river_width_ = nullptr;
  const Matrix2* river_links_ = nullptr;
  const Matrix2* flow_times_ = nullptr;
  std::string flow_times_file_;
  const Matrix2* rel_cell_area_ = nullptr;
  const Matrix2* cell_size_x_ = nullptr;
  const Matrix2* cell_size_y_ = nullptr;

  // QD, QI, QB, QG and storage.
  std::array<OwnZoneStatistic, 5> statistics_;
  // Accumulators of a sub-step (depth before, after, river inflow) and the
  // storage loss per subbasin [mm].
  std::array<std::vector<ZoneSums>, 3> accumulators_;
  std::vector<double> storage_loss_;

  std::vector<double> zone_counts_;  // c_z per subbasin 1..Z
  surface::TravelTimeCascade cascade_qd_;
  surface::TravelTimeCascade cascade_qi_;

  // Per tracer row 0..T and subbasin 0..Z.
  Matrix2 qd_, qi_, qd_input_, qi_input_, qg_;
  bool tracers_ready_ = false;
  std::vector<Matrix2*> conc_qd_;          // 1..T
  std::vector<Matrix2*> conc_qi_;          // 1..T
  std::vector<OwnedGrid> tracer_storage_;  // 1..T
  // The storage concentrations at the start of a sub-step (the neighbours'
  // values that flow in), 1..T.
  std::vector<Matrix2> tracer_start_;

  // Per-subbasin sums of a sub-step of method 6 (count and sum each of U,
  // V and R), exact so that they do not depend on the partition.
  struct SubStepSums {
    ExactSum u_count, u, v_count, v, r_count, r;
  };
  std::vector<SubStepSums> substep_sums_;  // 0..Z
  std::vector<double> river_share_;        // E_z per subbasin
  std::vector<double> river_even_;         // D_z / river cells when R_z is 0
  std::vector<double> u_total_;            // U_z of the current sub-step
  std::vector<ExactSum> tracer_sums_;
  // Per tracer 1..T and subbasin: the tracer's E_z and D_z / river cells.
  std::vector<std::vector<double>> tracer_share_, tracer_even_;
  // The cells' additions to the cascades in one call, per record.
  std::vector<ExactSum> cascade_sums_;
  // The layout of those sums in one filling: each subbasin's records from
  // offset[z], `fields` sums a record, `part` sums a thread.
  struct CascadePass {
    std::vector<std::size_t> offset;
    int fields = 0;
    std::size_t part = 0;
    std::size_t threads = 0;
    std::size_t zone_sums = 0;
  };
  CascadePass cascade_pass_;
  // Per thread: the storage statistic's sums of the cells and the runs of
  // one row.
  std::vector<zonalstatistic::ExactZoneSums> storage_sums_;
  std::vector<std::vector<zonalstatistic::ZoneRun>> storage_runs_;
  // The heads an iteration of method 6 writes while it reads the start heads
  // from the head grid; the two swap their contents after the iteration.
  Matrix2 head_next_;
  // Method 6: what each cell of the own rows and the halo rows is (bits
  // kOwnCell, kComputedCell, kRiverCell), one byte a cell by row from the
  // first halo row, marked at the take-over of each call of step, so that
  // the loops of the sub-steps read one byte instead of the owner and river
  // grids.
  enum CellKind : unsigned char { kOwnCell = 1, kComputedCell = 2, kRiverCell = 4 };
  std::vector<unsigned char> cell_kinds_;
  std::size_t kind_width_ = 0;
  void MarkCellKinds(int row);
  const unsigned char* CellKinds(int row) const {
    return &cell_kinds_[static_cast<std::size_t>(row - halo_first_) * kind_width_];
  }
  // The subbasin slot (ZoneOf) of each cell of the own rows, marked with
  // the kinds, so that the sums need not look up the zone grid and its
  // codes cell by cell.
  std::vector<int> cell_zones_;
  const int* CellZones(int row) const {
    return &cell_zones_[static_cast<std::size_t>(row - halo_first_) * kind_width_];
  }
  // Per row with a NaN or infinite head: the start heads of the stencil of
  // its first such cell (the cell, north, east, south, west).
  std::vector<std::array<double, 5>> bad_start_;
  // Per row: the largest head change and the first column whose head
  // turned NaN or infinite (0: none).
  std::vector<double> row_change_;
  // Per row: the largest stable sub-step (kept between calls).
  mutable std::vector<double> row_stable_;
  std::vector<int> bad_columns_;
  std::vector<long long> reduce_words_;
  int substeps_done_ = 0;
  double last_dt_ = 0.0;
  double stable_dt_ = 0.0;
  long dump_count_ = 0;
  std::string storage_file_;

  const std::vector<double>* qbb_ = nullptr;
  const std::vector<double>* kelsqd_ = nullptr;
  const std::vector<double>* kelsqi_ = nullptr;
  // Method 3 of the section header: no flow between cells of different zone
  // codes.
  bool zones_closed_ = false;
  bool deleted_ = false;
};

}  // namespace torva
