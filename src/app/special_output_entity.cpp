#include "app/special_output_entity.h"

#include <array>
#include <cmath>
#include <sstream>

#include "app/base/keyed_blocks.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "grids/cell_domain.h"
#include "grids/grid_names.h"
#include "grids/grid_table.h"

namespace torva {

namespace {

// Names of the grids whose values are updated at every sub-step; a grid
// whose name contains one of them is summed over the sub-steps of a step.
constexpr std::array<std::string_view, 22> kSubStepFluxes = {
    kBaseflowId,
    kIrrigationAmountsId,
    kMacroporeInfiltrationId,
    kGroundwaterRechargeId,
    kCapillaryRiseId,
    kPercolationId,
    kSiltingUpDirectRunoffId,
    kDirectflowId,
    kInterflowId,
    kInfiltrationExcessId,
    kTotalInfiltrationId,
    kDrainageFlowId,
    kRiverInfiltrationId,
    kRiverExfiltrationId,
    kQDownId,
    kSurfaceRoutingFluxesId,
    kSurfaceRoutingHeadId,
    kSurfaceRoutingQInId,
    kSurfaceRoutingQOutId,
    kGroundwaterFlowXPrefix,
    kGroundwaterFlowYPrefix,
    kGroundwaterLeakagePrefix,
};

constexpr std::string_view kErrorStart = "Error in section [special_output]: ";

}  // namespace

SpecialOutputEntity::SpecialOutputEntity(const SpecialOutputContext& context,
                                         std::string_view block, std::string_view file_name)
    : context_(&context) {
  ReadBlockString(block, "ID", id_);
  ReadBlockString(block, "Symbol", symbol_);
  ReadBlockDoubleList(block, "Xcoords", x_);
  ReadBlockDoubleList(block, "Ycoords", y_);
  ReadBlockIntList(block, "Level", levels_);

  DiagStream& diag = *context.diag;
  if (x_.size() != y_.size())
    Fatal(diag, kCodeSpecialOutputCoordinates,
          std::string(kErrorStart) +
              "count of X coordinates dos not match the number of Y coordinates for entity " + id_);
  if (!levels_.empty() && levels_.size() != x_.size())
    Fatal(diag, kCodeSpecialOutputLevels,
          std::string(kErrorStart) +
              "number of levels dos not match the number of X and Y coordinates for entity " + id_ +
              ". EIther each point has a level or none has.");
  LocatePoints();

  grid_index_ = FindGridIndex(*context.grids, id_);
  if (grid_index_ == 0)
    diag << "WARNING: special output file " << std::string(file_name) << ": no grid named " << id_
         << ", its columns hold -9999[end-entry]";
  sums_sub_steps_ = context.sub_steps > 1 && IsSubStepFlux(id_);

  // The records are summed over the processes: each point is owned by one
  // process, by process 0 when there is no owner grid.
  CellGrids grids;
  grids.owners = context.owners;
  CellRules rules;
  rules.without_owner_grid = CellRules::WithoutOwnerGrid::kProcessZero;
  const CellDomain cells(context.geometry, context.rank, grids, rules);
  owned_.assign(x_.size(), 0);
  for (int i = 0; i < points(); ++i) owned_[std::size_t(i)] = cells.Owned(row(i), column(i));
}

void SpecialOutputEntity::LocatePoints() {
  const GridGeometry& g = context_->geometry;
  const auto outside = [&](const char* axis, double coordinate, int i) {
    std::ostringstream text;
    text << kErrorStart << axis << "-coordinate " << coordinate << ", defined as point " << i
         << " for entity " << id_ << ", is located outside the actual grid.";
    Fatal(*context_->diag, kCodeSpecialOutputOutside, text.str());
  };
  // All columns first, then all rows. The checks run on the floating-point
  // values, so that no coordinate, however far off, is converted unchecked.
  for (int i = 0; i < points(); ++i) {
    const double column = std::ceil((x(i) - g.xllcorner) / g.cellsize);
    if (!(column >= 1.0 && column <= g.ncols)) outside("x", x(i), i);
    columns_.push_back(static_cast<int>(column));
  }
  for (int i = 0; i < points(); ++i) {
    const double row = g.nrows - std::floor((y(i) - g.yllcorner) / g.cellsize);
    if (!(row >= 1.0 && row <= g.nrows)) outside("y", y(i), i);
    rows_.push_back(static_cast<int>(row));
  }
}

int SpecialOutputEntity::FindGridIndex(const GridTable& grids, std::string_view name) {
  // Every registered entry counts, stacks included, so that a stack can be
  // sampled by level.
  return grids.Search(name);
}

bool SpecialOutputEntity::IsSubStepFlux(std::string_view id) {
  for (std::string_view flux : kSubStepFluxes)
    if (id.find(flux) != std::string_view::npos) return true;
  return false;
}

bool SpecialOutputEntity::Sample(int i, double& value) const {
  if (!owned(i) || grid_index_ == 0) return false;
  const GridTableEntry& e = (*context_->grids)[grid_index_];
  if (!e.in_use) return false;
  const GridGeometry& g = context_->geometry;
  const int r = row(i);
  const int c = column(i);
  if (r < g.first_row || r > g.last_row || c < 1 || c > g.ncols) return false;
  if (e.stack != nullptr && has_levels()) {
    const Matrix3& stack = *e.stack;
    const int l = level(i);
    if (l < 0 || l > e.levels || l > stack.levels()) return false;
    if (!stack.HasRow(r) || c > stack.last_col()) return false;
    value = stack[r][c][l];
    return true;
  }
  // A stack sampled without levels has no plain grid to give.
  if (e.data == nullptr || !e.data->HasRow(r) || c > e.data->last_col()) return false;
  value = (*e.data)[r][c];
  return true;
}

void SpecialOutputEntity::Collect(double* columns, int sub_step_flag, int sub_step) const {
  if (!sums_sub_steps_ && sub_step_flag != 0) return;
  // A rate adds the millimetres of its sub-step to the sum.
  double scale = 1.0;
  if (sums_sub_steps_ && grid_index_ != 0 && context_->rate_grid != nullptr &&
      (*context_->grids)[grid_index_].data == context_->rate_grid)
    scale = context_->rate_sub_step_seconds * 1000.0;
  for (int i = 0; i < points(); ++i) {
    double value = kNoData;
    double& column = columns[i];
    if (!Sample(i, value)) {
      column = kNoData;
    } else if (!sums_sub_steps_) {
      column = value;
    } else if (sub_step_flag != 0) {
      // The end-of-step call keeps the sum of the sub-steps.
      value *= scale;
      column = sub_step <= 1 ? value : column + value;
    }
  }
}

}  // namespace torva
