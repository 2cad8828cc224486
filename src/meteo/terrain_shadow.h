// The shadow that the terrain casts for one position of the sun, traced over
// the whole grid along rays that run from the sun-facing edges away from the
// sun (row 1 is the northern row, column 1 the western column). Every ray
// carries the height of the line of sight: a cell below it lies in shadow, a
// cell above it is lit and lifts the line to its own height. Only cells with
// zone data cast or receive shadow; the others are passed over. One thread,
// no allocation.
#pragma once

#include "core/matrix.h"
#include "grids/grid_geometry.h"

namespace torva {

struct ShadowTerrain {
  // Rows 1..nrows of columns 1..ncols, all held.
  const Matrix2* elevation = nullptr;  // [m]
  const Matrix2* zone = nullptr;       // no-data outside the domain
  int nrows = 0;
  int ncols = 0;
  double cellsize = 0.0;  // [m]
  double nodata = kNoData;
};

// Marks the cells of `shadow` (rows 1..nrows held) that the rays reach: 1.0
// in shadow, 0.0 lit, for the sun at `azimuth` (rad, clockwise from north)
// and `elevation` (rad above the horizon). Cells that no ray reaches, the
// cells without zone data among them, keep their values.
void TraceShadows(const ShadowTerrain& terrain, double azimuth, double elevation, Matrix2& shadow);

}  // namespace torva
