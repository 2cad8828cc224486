// The soil model's side of the dump mode: what a dumped cell records
// besides its column.
#include "unsatzon/unsatzon.h"

namespace torva {

ColumnDump::Cell unsatzonmodellklasse::DumpCellOf(int r, int c, int soil_index,
                                                  const ModelDate& date,
                                                  const CellHeat* heat) const {
  ColumnDump::Cell cell;
  cell.rank = rank();
  cell.row = r;
  cell.col = c;
  cell.soil_type = soil_index;
  cell.date = date;
  for (int i = 1; i <= vegetation_layers_; ++i)
    cell.landuse.push_back((*links_.landuse[static_cast<std::size_t>(i)])[r][c]);
  cell.heat = heat;
  return cell;
}

}  // namespace torva
