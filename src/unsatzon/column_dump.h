// Dump mode of the column solver: a copy of the column at the start of every
// solver step, the checks of water content, snow layers, temperature and
// baseflow after the Richards iteration, and for a column that left its
// range the binary dump file (the copy) and, with heat transfer or layered
// snow, a text file of old and new values; then the run stops, or the
// values are put back into range. The checks, repairs, file names and file
// contents are plain functions on the column; ColumnDump joins them to the
// solver as its step observer.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/base/dump_options.h"
#include "core/model_date.h"
#include "unsatzon/column_solver.h"
#include "unsatzon/snow_percolation.h"

namespace torva {

class CellHeat;
class DiagStream;

// The layered snow of a cell: stacks of levels 0..S and the cell values.
struct DumpSnow {
  std::vector<double> solid, liquid, density, thickness;  // levels 0..S
  double upper_index = 0.0, storage_solid = 0.0, storage_liquid = 0.0, storage_total = 0.0;
};

// A cell's layered snow while the solver runs: the ice, water and density
// of its levels 0..S change in `layers` and the thicknesses of levels 1..S
// in the column's snow indices; level 0's thickness and the cell values are
// those of the stacks and grids at the start of the sub-step.
struct DumpSnowCell {
  const SnowLayerState* layers = nullptr;
  double thickness0 = 0.0, upper_index = 0.0, storage_solid = 0.0, storage_liquid = 0.0,
         storage_total = 0.0;
};

// The snow of `cell` as it stands in the column `v`: upperIndexSnow is the
// top layer that holds ice (the stacks' value when none does).
DumpSnow CurrentSnow(const DumpSnowCell& cell, const ColumnVectors& v);

// The heat values of a cell that are not column vectors.
struct DumpHeat {
  double step_seconds = 0.0;  // length of a heat step [s]
  int heat_steps = 0;         // n_h
  int per_solver_step = 0;    // n_hw
  double air = 0.0;           // [degC]
  double surface = 0.0;       // T_s of the last heat step [degC]
  double n_factor = 1.0;
};

// The copy of a column at the start of a solver step.
struct DumpSnapshot {
  int et_layer = 1;
  double suction = 0.0;                    // left by the last head computation [m]
  double input_flux = 0.0;                 // of the previous solver step [m/s]
  double baseflow = 0.0;                   // the cell's value
  std::vector<double> real_transpiration;  // 0..V, summed so far in the sub-step
  std::vector<double> vectors;             // the 14 water vectors, each -S..L
  std::vector<double> heat_vectors;        // the 7 heat vectors, each -S..L; empty without heat
  DumpHeat heat;
  bool has_snow = false;
  DumpSnow snow;
  int soil_type = 0;
  ModelDate date;
  int solver_steps = 0;  // n_w
  double dt = 0.0;       // [s]
  int top = 0;           // t

  // Old value of water vector `which` (0..13) or heat vector at index i.
  double Water(int which, int i) const;
  double Heat(int which, int i) const;
  int S = 0;
  int L = 0;
};

// Positions of the vectors in a snapshot.
enum DumpWaterVector { kDumpTheta = 13 };
enum DumpHeatVector { kDumpTemperature = 1 };

// What the checks found; a layer is a column index.
struct DumpChecks {
  std::optional<int> heat, theta, thetasnow;
  bool dgw = false;
  bool fired() const { return dgw || heat || theta || thetasnow; }
};

// Copies the column into `snap`, reusing its room.
void TakeSnapshot(const SolverStepView& view, const ColumnVectors& v, const DumpHeat* heat,
                  const DumpSnow* snow, DumpSnapshot& snap);

// The four checks of a column after its iteration: the baseflow beyond +-10,
// a water content below 0 (not the empty mark -9999) or above saturation,
// an empty snow layer below one with water, a temperature beyond +-70 or
// outside the band of its neighbours' old and new values.
DumpChecks CheckColumn(const ColumnVectors& v, const DumpSnapshot& old, double baseflow, int top,
                       const DumpHeat* heat);

// Puts the values of the fired checks back into range (soil layers only).
void RepairColumn(const DumpChecks& checks, const DumpSnapshot& old, const DumpHeat* heat,
                  ColumnVectors& v, double& baseflow);

// "MPI_<rank>_<tags>dump_row_<r>_col_<c>_substep_<k>_<yyyymmddhh>" + ext.
std::string DumpFileName(int rank, const DumpChecks& checks, int row, int col, int step,
                         const ModelDate& date, const std::string& extension);

// The bytes of the binary dump file: the snapshot, with the land-use codes
// and the surface temperature as they are when it is written.
std::vector<unsigned char> DumpFileBytes(const DumpSnapshot& snap,
                                         const std::vector<double>& landuse, double surface_now);
// The text dump file: current and old values of snow and heat.
std::string DumpText(const DumpSnapshot& snap, const ColumnVectors& v, const DumpSnow* snow_now,
                     double surface_now);

// The settings and counter of the dump mode of one model (one process).
struct DumpControl {
  DumpOptions options;
  std::atomic<std::int64_t> count{0};
};

// The solver's observer in dump mode for one cell: it passes every call on
// to `next` and adds the snapshot and the checks.
class ColumnDump : public SolverStepObserver {
 public:
  struct Cell {
    int rank = 0, row = 0, col = 0, soil_type = 0;
    ModelDate date;
    std::vector<double> landuse;       // landuse1..V of the cell
    std::optional<DumpSnowCell> snow;  // the layered snow; none without
    const CellHeat* heat = nullptr;    // the cell's heat; null without
  };
  ColumnDump(DumpControl& control, DiagStream& diag, const Cell& cell, DumpSnapshot& buffer,
             SolverStepObserver* next)
      : control_(control), diag_(diag), cell_(cell), snap_(buffer), next_(next) {}

  int MatchSolverSteps(int solver_steps) override;
  void BeforeIteration(ColumnVectors& v) override;
  void AfterSolverStep(const SolverStepReport& report, const ColumnVectors& v) override;
  void AtSolverStepStart(const SolverStepView& view, const ColumnVectors& v) override;
  void AfterIteration(const SolverStepView& view, ColumnVectors& v, double& baseflow) override;

 private:
  // Writes the dump files of the column; one that cannot be written is
  // FATAL 18.
  void WriteFiles(const DumpChecks& checks, int step, const ColumnVectors& v,
                  const DumpHeat* heat) const;

  DumpControl& control_;
  DiagStream& diag_;
  const Cell& cell_;
  DumpSnapshot& snap_;
  SolverStepObserver* next_;
};

}  // namespace torva
