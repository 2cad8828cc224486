/*
 * Grid cells that hold a table index are turned here into the values of the table entry, one
 * output cell at a time. Both fill functions send the index through the same check before using
 * it, so a bad index ends the run instead of reading past the table. Cells that do not qualify are
 * set to nodata without their index being looked at.
 */
#include "control/domain_layers.h"

#include <cmath>
#include <sstream>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "grids/cell_domain.h"
#include "grids/grid_names.h"

namespace torva {

namespace {

// The table index a cell holds; FATAL when it is not one of 0..size-1.
std::size_t TableIndex(double value, std::size_t size, const char* grid, int r, int c,
                       DiagStream& diag) {
  // The condition is written as a negated "valid" test so that NaN, for which every comparison is
  // false, is rejected too. For a table of 3 entries, 0, 1 and 2 pass, while -1, 1.5 and 3 are
  // fatal; an empty table accepts nothing.
  if (!(value >= 0.0 && value < static_cast<double>(size) && value == std::floor(value))) {
    std::ostringstream out;
    out << "invalid table index " << value << " in grid " << grid << " at row " << r << ", column "
        << c << " (expected a whole number from 0 to " << static_cast<long long>(size) - 1 << ")";
    Fatal(diag, kCodeInvalidCode, out.str());
  }
  return static_cast<std::size_t>(value);
}

}  // namespace

void FillLanduseLayerGrid(const OwnLayerCells& own, const Matrix2& landuse,
                          const std::vector<std::vector<double>>& entry_layers, int layer,
                          Matrix2& out, DiagStream& diag) {
  const GridGeometry& geometry = own.geometry;
  const RowRange held = own.held;
  const double nodata = geometry.nodata;
  // Layers of the domain cells above no-data that this process owns.
  CellRules rules;
  rules.zone = CellRules::Zone::kAboveNoData;
  const CellDomain cells(geometry, own.rank, {&own.zone, &own.owner}, rules);
  for (int r = held.first; r <= held.last; ++r) {
    const CellDomain::Row row = cells.row(r);
    for (int c = 1; c <= geometry.ncols; ++c) {
      if (!row.Own(c)) {
        out[r][c] = nodata;
        continue;
      }
      const auto& layers = entry_layers[TableIndex(landuse[r][c], entry_layers.size(),
                                                   kLanduseId.data(), r, c, diag)];
      // `layer` must be at least 1. An entry with the values {4, 7} gives 7 for layer 2 and
      // kMissingLayer for layer 3.
      out[r][c] = static_cast<int>(layers.size()) >= layer ? layers[layer - 1] : kMissingLayer;
    }
  }
}

void FillTopmodelSoilGrids(const GridGeometry& geometry, const Matrix2& zone,
                           const Matrix2& soil_index, const Matrix2* root_depth,
                           const std::vector<TopmodelSoil>& soils, const TopmodelSoilGrids& out,
                           DiagStream& diag) {
  const double nodata = geometry.nodata;
  Matrix2* available = out.available;
  Matrix2* conductivity = out.conductivity;
  Matrix2* porosity = out.porosity;
  for (int r = 1; r <= geometry.nrows; ++r) {
    for (int c = 1; c <= geometry.ncols; ++c) {
      const double z = zone[r][c];
      const TopmodelSoil* soil = nullptr;
      // The index is checked for each cell not equal to nodata, even if only one output is wanted.
      // A zone above nodata is also unequal to it, so `soil` is set wherever the available
      // moisture reads it.
      if (z != nodata)
        soil = &soils[TableIndex(soil_index[r][c], soils.size(), kSoilTypesId.data(), r, c, diag)];
      if (available)
        (*available)[r][c] =
            z > nodata ? soil->field_capacity * (*root_depth)[r][c] * 10.0 : nodata;
      if (conductivity) (*conductivity)[r][c] = soil ? soil->conductivity : nodata;
      if (porosity) (*porosity)[r][c] = soil ? soil->fillable_porosity * 0.01 : nodata;
    }
  }
}

}  // namespace torva
