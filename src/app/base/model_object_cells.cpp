// The own-cell view of a model object, looked up in the grid table.
#include "app/base/model_object.h"

namespace torva {

CellGrids modelobject::cell_grids() const {
  CellGrids grids;
  grids.zone = ZoneGrid();
  if (const int i = FindGrid(kOwnerGridId, true)) grids.owners = grid_table()[i].data;
  grids.columns = &output_columns();
  if (settings_.spin_up != 0)
    if (const int i = FindGrid(kMasterUnitsGridId, true)) grids.master_units = grid_table()[i].data;
  return grids;
}

const CellDomain& modelobject::cells() const {
  const GridGeometry& g = geometry();
  const CellGrids& held = cells_.grids();
  const GridGeometry& built = cells_.geometry();
  // The owner grid and the master units appear during the set-up; until
  // then every call looks for them again.
  const bool current = cells_built_ && held.owners != nullptr &&
                       (settings_.spin_up == 0 || held.master_units != nullptr) &&
                       held.zone == ZoneGrid() && held.columns == &output_columns() &&
                       built.first_row == g.first_row && built.last_row == g.last_row &&
                       built.nrows == g.nrows && built.ncols == g.ncols && built.nodata == g.nodata;
  if (!current) {
    cells_ = CellDomain(g, rank_, cell_grids());
    cells_built_ = true;
  }
  return cells_;
}

}  // namespace torva
