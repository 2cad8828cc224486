// Grids derived from the land-use and soil tables: the land-use code of each
// layer of a multilayer land use, and the soil grids of the TOPMODEL-type soil
// model. The tables are given as plain values by index, as the grids
// "landuse" and "soil_types" hold table indexes after their code checks.
#pragma once

#include <vector>

#include "control/domain.h"

namespace torva {

class DiagStream;
class Matrix2;

// Marks a cell whose multilayer entry has fewer layers than the layer grid.
inline constexpr double kMissingLayer = -9999.0;

// The cells a process fills: the rows it holds, and the domain cells
// (zone greater than nodata) among them that it owns (`owner` equal to
// `rank`).
struct OwnLayerCells {
  const GridGeometry& geometry;
  RowRange held;
  int rank = 0;
  const Matrix2& zone;
  const Matrix2& owner;
};

// Fills the grid of land-use layer `layer` (1-based) over the rows held:
// in the own domain cells, the land-use value of that layer of the cell's
// multilayer entry; `entry_layers[i]` holds the values of layers 1, 2, ... of
// the entry with index i. An entry with fewer layers gives kMissingLayer;
// every other cell gets nodata. An index outside the table is FATAL (code 3).
void FillLanduseLayerGrid(const OwnLayerCells& cells, const Matrix2& landuse,
                          const std::vector<std::vector<double>>& entry_layers, int layer,
                          Matrix2& out, DiagStream& diag);

// The soil parameters the TOPMODEL-type grids take from a soil-table entry.
struct TopmodelSoil {
  double field_capacity = 0.0;     // FCap
  double conductivity = 0.0;       // ksat_topmodel
  double fillable_porosity = 0.0;  // mSB [%]
};

// The three soil grids over rows 1..nrows; a null output is not made (it was
// loaded). Domain cells (zone greater than nodata for the available soil
// moisture, not equal to nodata for the other two) take the values of their
// soil entry `soils[index]`: FCap * root depth of layer 1 * 10, ksat_topmodel
// and mSB * 0.01; every other cell gets nodata. `root_depth` is needed only
// for the available soil moisture. An index outside the table is FATAL
// (code 3).
struct TopmodelSoilGrids {
  Matrix2* available = nullptr;     // available soil moisture
  Matrix2* conductivity = nullptr;  // hydraulic conductivity
  Matrix2* porosity = nullptr;      // fillable porosity
};
void FillTopmodelSoilGrids(const GridGeometry& geometry, const Matrix2& zone,
                           const Matrix2& soil_index, const Matrix2* root_depth,
                           const std::vector<TopmodelSoil>& soils, const TopmodelSoilGrids& out,
                           DiagStream& diag);

}  // namespace torva
