// Checks of the code grids "landuse", "soil_types" and "irrigation_codes":
// every code inside the model area must stand in its table, and then every
// code in the grid is replaced by the position (1..n) of its table entry, so
// that the sub-models index the tables with the cell values.
//
// The tables' codes are given by position: element j - 1 of a code list is
// the code of table entry j. Process 0 checks and rewrites the whole grid;
// the hand-over of the rewritten grid and layer lists to the other processes
// follows the check (the serial build has nothing to hand over).
#pragma once

#include <span>

#include "core/error_codes.h"

namespace torva {

class DiagStream;
class GridTable;
class Matrix2;
struct GridGeometry;

// The model area: cells where the zone grid holds a value greater than the
// no-data value of the geometry, over rows 1..nrows and columns 1..ncols.
struct CodeCheckArea {
  const GridGeometry& geometry;
  const Matrix2& zones;
};

// One multilayer land-use entry: its code, the working list of its layer
// codes, which the check rewrites to land-use table positions, and the copy
// as read. Both lists hold L + 1 elements: the layer count in element 0 and
// the layers' codes in elements 1..L.
struct MultilayerLayerCodes {
  int code = 0;
  std::span<int> layerCodes;
  std::span<const int> layerCodesAsRead;
};

// Checks and rewrites the land-use grid at `grid_index` against the land-use
// table (FATAL 31 for a missing code). Index 0: nothing happens.
void check_Landuse_Codes(DiagStream& diag, GridTable& grids, int grid_index,
                         const CodeCheckArea& area, std::span<const int> landuse_codes);
// The same with a multilayer land-use table (entries 1..m in order): the
// grid holds multilayer codes (FATAL 311) and becomes multilayer positions;
// then every entry's layer codes are checked against the land-use table
// (FATAL 312) and replaced by land-use positions.
void check_Landuse_Codes(DiagStream& diag, GridTable& grids, int grid_index,
                         const CodeCheckArea& area, std::span<const int> landuse_codes,
                         std::span<const MultilayerLayerCodes> multilayer);
// Checks and rewrites the soil grid against the soil table (FATAL 32).
void check_SOIL_Codes(DiagStream& diag, GridTable& grids, int grid_index, const CodeCheckArea& area,
                      std::span<const int> soil_codes);
// Checks and rewrites the irrigation grid against the irrigation table
// (FATAL 31); cells of the model area holding 0 or less are not checked.
void check_irrig_Codes(DiagStream& diag, GridTable& grids, int grid_index,
                       const CodeCheckArea& area, std::span<const int> irrigation_codes);

}  // namespace torva
