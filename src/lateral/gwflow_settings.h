// The settings of the groundwater model: the values of [groundwater_flow]
// after its header, the optional Use-Pond-Flag line, the eight file values of
// every layer, and the optional [groundwater_tuning] section.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/base/model_outputs.h"
#include "app/base/start_state.h"

namespace torva {

class DiagStream;
class SectionReader;

namespace gw {

// Files and write codes of one aquifer layer.
struct LayerFiles {
  GridOutput heads;
  std::string old_heads;  // OldHeadsName(heads.file), written by the heads' code
  GridOutput flow_x;
  GridOutput flow_y;
  GridOutput balance;
};

enum class PondFlag { kAbsent, kOff, kOn };

// The solver of [groundwater_flow], by its number there: 1 iterates relaxed
// sweeps, 2 makes one pass of row solves; any other number (the tests take
// 3) solves nothing, the heads staying as they start.
enum class GroundwaterSolver { kNone, kSweeps, kRowPass };
constexpr GroundwaterSolver GroundwaterSolverOf(int number) {
  return number == 1   ? GroundwaterSolver::kSweeps
         : number == 2 ? GroundwaterSolver::kRowPass
                       : GroundwaterSolver::kNone;
}

struct GroundwaterSettings {
  GroundwaterSolver solver = GroundwaterSolver::kNone;
  int solver_number = 0;  // as the section gives it, for the entries
  int max_iterations = 0;
  double max_error = 0.0;  // [m]
  double theta = 1.0;      // alpha: weight of the new neighbour heads [-]
  double sor = 1.0;        // relaxation factor; <= 0: adaptive
  bool adaptive = false;
  StartState start_state;  // 1: start heads from the heads files
  int layers = 0;
  int control_row = 0;
  int control_column = 0;
  std::string control_file;  // with the output directory in front
  PondFlag pond = PondFlag::kAbsent;
  std::vector<LayerFiles> layer;  // layers 1..L at 0..L-1
  double frozen_depth_scaling = 1.0;

  bool sweeps() const { return solver == GroundwaterSolver::kSweeps; }
  bool row_pass() const { return solver == GroundwaterSolver::kRowPass; }
};

// The old-heads file of a heads file: "_old" before the last "." of the file
// name, leaving directories alone ("out/head1.asc" -> "out/head1_old.asc",
// "run.2/head1" -> "run.2/head1_old").
std::string OldHeadsName(const std::string& heads);

// Reads values 3 onwards of [groundwater_flow] from `section`, which stands
// after the time interval. `module` names the model in the entries; the
// control cell must lie in the grid of nrows x ncols (codes 8 and 9).
GroundwaterSettings ReadGroundwaterSection(SectionReader& section, DiagStream& diag,
                                           std::string_view module, int nrows, int ncols,
                                           const std::string& output_directory);

// The frozen-soil depth scaling of [groundwater_tuning] in the control
// file: the number after "=" on the `key = value` line of
// "frozenDepthScaling", 1 when the section or the line is absent. A line
// without "=", another key or a value that is not a number is FATAL 17
// naming the line.
double ReadGroundwaterTuning(const std::string& control_file, DiagStream& diag);

}  // namespace gw
}  // namespace torva
