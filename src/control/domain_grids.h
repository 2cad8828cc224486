// Grids derived from the zone and elevation grids: cell sizes and relative
// cell area, cell coordinates, slope and aspect. The functions fill matrices
// that the caller has allocated and registered for the rows given; writing
// the results and exchanging rows between processes stays with the caller.
#pragma once

#include <string>
#include <vector>

#include "control/domain.h"

namespace torva {

class DiagStream;
class Matrix2;

// One of the grids "CellSizeX", "CellSizeY", "RelCellArea": its matrix,
// whether the user supplied it and the file it was read from.
struct CellSizeGrid {
  Matrix2* data = nullptr;
  bool loaded = false;
  std::string file;
};

struct CellSizeGrids {
  CellSizeGrid x;     // [m, in the units of cellsize]
  CellSizeGrid y;     // [m]
  CellSizeGrid area;  // relative cell area [-]
};

// Makes the cell sizes and the relative cell area consistent over `rows`:
// cells outside the domain get nodata in all three grids; the grids that were
// not loaded are computed from those that were (a missing cell size takes the
// cell size of the header, with an INFO entry, when the other one is given
// without a relative cell area). A cell size of 0 or loaded grids that
// disagree by more than 1e-5 are FATAL with code 66.
void CheckCellSizes(const GridGeometry& geometry, RowRange rows, const Matrix2& zone,
                    CellSizeGrids& grids, DiagStream& diag);

// Fills CoordX and CoordY (lower-left corners of the cells) over the own rows.
// With cell-size grids the coordinates are the sums of the cell sizes: x from
// the western edge, y from the southern edge of the grid; a cell size that is
// nodata counts as the header cell size. Column 1 keeps its regular values.
// `edge` carries the accumulated y between strips: on entry the unmasked
// CoordY of row last + 1 as the process below computed it (empty when `own`
// ends at row nrows; then row nrows takes yllcorner); on return the unmasked
// CoordY of row `own.first`, to be handed to the process above. Passing it
// along makes the result independent of the partition. Cells outside the
// domain get nodata. `size_x` and `size_y` may be null: regular coordinates.
void MakeCoordinates(const GridGeometry& geometry, RowRange own, const Matrix2& zone,
                     const Matrix2* size_x, const Matrix2* size_y, std::vector<double>& edge,
                     Matrix2& coord_x, Matrix2& coord_y);

// Slope and aspect of a cell from its four direct neighbours' elevations.
struct SlopeAspect {
  double slope = 0.0;   // [deg]
  double aspect = 0.0;  // compass direction of the fall [deg clockwise from north]
};
SlopeAspect SlopeAspectAt(double north, double south, double west, double east, double cellsize);

// The mean of the valid values among the eight neighbours of (r, c) that lie
// inside the grid and in rows the matrix holds; the cell keeps its value when
// none is valid.
void FillFromNeighbours(const GridGeometry& geometry, int r, int c, Matrix2& grid);

// Computes slope and aspect over the rows `held` (their inner rows from the
// four neighbours, the borders and cells next to nodata by two passes of
// FillFromNeighbours). Either output may be null: that grid is not computed.
// The fill passes carry values from row to row, so the result equals that of
// the whole grid only when `held` covers all rows: run it over rows 1..nrows
// on process 0 and distribute the rows.
void ComputeSlopeAspect(const GridGeometry& geometry, RowRange held, const Matrix2& elevation,
                        Matrix2* slope, Matrix2* aspect, DiagStream& diag);

}  // namespace torva
