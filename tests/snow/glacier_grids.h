// Whole glacier grids on a few cells, written by a test row by row, and the
// settings of a dynamic glacier model.
#pragma once

#include <vector>

#include "core/matrix.h"
#include "grids/grid_geometry.h"
#include "snow/snowmod_glaciers.h"

namespace torva::snow {

using Rows = std::vector<std::vector<double>>;

// Whole glacier grids of n x m cells with a frame of one cell around them
// that lies outside the grid the operations see.
struct GlacierGridSet {
  GlacierGridSet(int n, int m, int levels = 4)
      : nrows(n),
        ncols(m),
        fraction(0, n + 1, m + 1, 0),
        codes(0, n + 1, m + 1, 0),
        codes_old(0, n + 1, m + 1, 0),
        zones(0, n + 1, m + 1, 0),
        elevation(0, n + 1, m + 1, 0),
        firn(0, n + 1, m + 1, 0),
        mass_balance(0, n + 1, m + 1, 0),
        old_mass_balance(0, n + 1, m + 1, 0),
        stack(0, n + 1, m + 1, levels, 0) {
    fraction.Fill(kNoData);
    codes.Fill(-9999.0);
    codes_old.Fill(-9999.0);
    zones.Fill(1.0);
    elevation.Fill(1000.0);
  }
  static void Set(Matrix2& grid, const Rows& rows) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < rows[r].size(); ++c) grid[int(r) + 1][int(c) + 1] = rows[r][c];
    }
  }
  GlacierGrids View() {
    return GlacierGrids{nrows,      ncols, &fraction, &codes,        &codes_old,       &zones,
                        &elevation, &firn, &stack,    &mass_balance, &old_mass_balance};
  }
  // Glacierized area of a code [km2] with cells of `cell_size` m.
  double Area(int code, double cell_size) const {
    double sum = 0.0;
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        if (codes[r][c] == code && fraction[r][c] > 0.0) sum += fraction[r][c];
      }
    }
    return sum * cell_size * cell_size / 1e6;
  }
  int nrows, ncols;
  Matrix2 fraction, codes, codes_old, zones, elevation, firn, mass_balance, old_mass_balance;
  Matrix3 stack;
};

inline GlacierSettings Dynamic(int bands = 1, int extra = 0) {
  GlacierSettings s;
  s.method = GlacierMethod::kDynamicDegreeDay;
  s.numElevBands = bands;
  s.extraWeightFactorBand0 = extra;
  return s;
}

}  // namespace torva::snow
