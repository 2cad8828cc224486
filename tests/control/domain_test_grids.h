// Small grids for the tests of the domain, zone and region computations.
#pragma once

#include <vector>

#include "core/matrix.h"
#include "grids/grid_geometry.h"

namespace torva::test {

using Rows = std::vector<std::vector<double>>;

// nrows x ncols cells with the lower-left corner at (100, 200), held whole.
inline GridGeometry TestGeometry(int nrows, int ncols, double cellsize) {
  GridGeometry g;
  g.nrows = nrows;
  g.ncols = ncols;
  g.cellsize = cellsize;
  g.xllcorner = 100.0;
  g.yllcorner = 200.0;
  g.first_row = 1;
  g.last_row = nrows;
  return g;
}

// A whole grid with the given rows, north to south.
inline Matrix2 Grid(const Rows& rows) {
  const int nrows = static_cast<int>(rows.size());
  const int ncols = static_cast<int>(rows[0].size());
  Matrix2 m(1, nrows, ncols, nrows);
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) m[r][c] = rows[r - 1][c - 1];
  return m;
}

// A whole grid of zeros.
inline Matrix2 EmptyGrid(const GridGeometry& g) { return Matrix2(1, g.nrows, g.ncols, g.nrows); }

}  // namespace torva::test
