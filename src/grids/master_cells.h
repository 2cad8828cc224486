// Spin-up on response units: a sub-model computes each unit at its master
// cell alone, and every other cell of the unit takes the master's values.
// The units and their masters are numbered over the whole grid, so a unit
// whose cells lie on the rows of several processes has its master on one of
// them; the others receive the master's values through the distribution
// layer, bit for bit. The result does not depend on the number of
// processes.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "grids/cell_domain.h"

namespace torva {

class DiagStream;

// The levels first..last of a stack that a copy moves.
struct StackLevels {
  Matrix3* stack = nullptr;
  int first = 0;
  int last = 0;
};

class MasterCellCopy {
 public:
  // Finds the unit (`units`) of every own cell that is no master cell
  // (`masters` no-data there) and where its master lies: among this
  // process's own cells or another's. Collective: call it on every process
  // at the same point, on the main thread. With `missing_code` 0 a cell
  // whose unit has no master cell on any process is left as it is; else it
  // ends the run on every process with that code, naming `model` and the
  // first such cell. Planned once: a plan serves every step, and later calls
  // keep it.
  void Plan(DiagStream& diag, const std::string& model, const CellDomain& cells,
            const Matrix2& units, const Matrix2& masters, int missing_code);

  // Every planned cell takes the values of its master cell in `grids` and
  // in the levels of `stacks`. Collective, like Plan, with the same number
  // of grids and stack levels on every process.
  void Copy(DiagStream& diag, std::span<Matrix2* const> grids,
            std::span<const StackLevels> stacks = {});

  // Whether `unit` has a master cell on some process.
  bool HasMaster(double unit) const;

 private:
  struct Target {
    int r = 0;
    int c = 0;
    // The master cell on this process, or the index of the unit among the
    // shared ones (`from_shared`).
    int mr = 0;
    int mc = 0;
    std::size_t shared = 0;
    bool from_shared = false;
  };
  bool planned_ = false;
  std::vector<Target> targets_;
  // Units whose master lies on another process than some of their cells,
  // in the order of their numbers: the master cell where this process holds
  // it, else row 0.
  std::vector<std::pair<int, int>> shared_masters_;
  std::vector<char> mastered_;  // per unit number: a master cell somewhere
  std::vector<double> values_;
  std::vector<char> held_;
  std::vector<long long> words_;
};

// One copy with a plan of its own (see MasterCellCopy), for a caller that
// copies at one point of its step.
void CopyFromMasterCells(DiagStream& diag, const std::string& model, const CellDomain& cells,
                         const Matrix2& units, const Matrix2& masters, int missing_code,
                         std::span<Matrix2* const> grids);

}  // namespace torva
