// The response units of a spin-up as a role of the soil model: the unit
// and master-cell grids it links, and the copy of every master cell's state
// and outputs to the other cells of its unit (unsatzon_step.cpp).
#pragma once

#include <span>
#include <string>

#include "core/matrix.h"
#include "grids/master_cells.h"

namespace torva {

class CellDomain;
class DiagStream;

class SoilResponseUnits {
 public:
  // The grids once linked (null: not found).
  bool linked() const { return units_ != nullptr; }
  void Link(const Matrix2* units, const Matrix2* masters) {
    if (units != nullptr) units_ = units;
    if (masters != nullptr) masters_ = masters;
  }
  const Matrix2* units() const { return units_; }
  const Matrix2* masters() const { return masters_; }
  // Without both grids there is nothing to copy.
  bool copies() const { return units_ != nullptr && masters_ != nullptr; }
  // Plans the copy once, then copies the grids and stack levels
  // (MasterCellCopy); collective.
  void Copy(DiagStream& diag, const std::string& model, const CellDomain& cells, int missing_code,
            std::span<Matrix2* const> grids, std::span<const StackLevels> stacks) {
    copy_.Plan(diag, model, cells, *units_, *masters_, missing_code);
    copy_.Copy(diag, grids, stacks);
  }

 private:
  const Matrix2* units_ = nullptr;
  const Matrix2* masters_ = nullptr;
  MasterCellCopy copy_;  // planned at the first copy
};

}  // namespace torva
