// The soil model's side of the dump mode: what a dumped cell records
// besides its column.
#include "unsatzon/unsatzon.h"

namespace torva {

// Collects what a dump records for one cell besides the column: process, position, soil type,
// date, land use and heat, plus the snow state if the caller passes one.
ColumnDump::Cell unsatzonmodellklasse::DumpCellOf(int r, int c, int soil_index,
                                                  const ModelDate& date, const CellHeat* heat,
                                                  const SnowLayerState* snow) const {
  ColumnDump::Cell cell;
  cell.rank = rank();
  cell.row = r;
  cell.col = c;
  cell.soil_type = soil_index;
  cell.date = date;
  // Layers count from 1, so the first entry of the list is vegetation layer 1.
  for (int i = 1; i <= vegetation_layers_; ++i)
    cell.landuse.push_back((*links_.landuse[static_cast<std::size_t>(i)])[r][c]);
  cell.heat = heat;
  if (snow != nullptr) {
    const UnsatzonSnowGrids& s = own_.snow;
    // A storage grid that is absent counts as 0.0; thickness and upper_index are read without such
    // a check.
    const auto value = [&](const Matrix2* grid) { return grid != nullptr ? (*grid)[r][c] : 0.0; };
    cell.snow = DumpSnowCell{snow,
                             s.thickness[r][c][0],
                             s.upper_index[r][c],
                             value(s.solid_storage),
                             value(s.liquid_storage),
                             value(s.total_storage)};
  }
  return cell;
}

}  // namespace torva
