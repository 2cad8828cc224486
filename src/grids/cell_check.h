// A look over a grid's cells for values a model cannot take (a NaN counter,
// a negative storage), alike on every process.
#pragma once

#include <string>
#include <string_view>

#include "core/matrix.h"

namespace torva {

class DiagStream;

// Columns 1..ncols of the rows first_row..last_row of `grid` (the rows a
// process holds) hold data where they are above `nodata`; every such value
// (and a NaN) must pass `ok`. The first one that does not, over all processes
// in row and column order, is FATAL 22 on every process: "the grid <name>
// holds <value> at row <r>, column <c>; expected <expected>". Collective.
void CheckGridCells(DiagStream& diag, const Matrix2& grid, int first_row, int last_row, int ncols,
                    double nodata, bool (*ok)(double), std::string_view name,
                    std::string_view expected);

// As CheckGridCells, for a grid that only the calling process holds (process
// 0 while it reads the base grids alone): no other process takes part.
void CheckGridCellsHere(DiagStream& diag, const Matrix2& grid, int first_row, int last_row,
                        int ncols, double nodata, bool (*ok)(double), std::string_view name,
                        std::string_view expected);

// The first refused value over all processes: each gives the index of its
// first one (below 0: none) and the value. Collective; `found` is false when
// no process has one. A NaN is told apart, as it takes no part in a reduction.
struct RefusedValue {
  bool found = false;
  double index = 0.0;
  double value = 0.0;
  bool nan = false;
  // The value as the entries print it ("nan", "-1e+09").
  std::string Text() const;
};
RefusedValue FirstRefusedValue(double index, double value);

// The entry of the first failure over all processes of a look each process
// makes over its own cells: each gives the index of its first failing cell
// (below 0: none) and the entry it would write; every process receives the
// entry of the lowest index, empty when no process failed. A failure found on
// another process than 0 is thus written by process 0 and ends every process
// alike. Collective.
std::string FirstFailureEntry(double index, const std::string& entry);

// `ok` of CheckGridCells for counters, sums and storages: finite and 0 or more.
bool FiniteAndNotNegative(double v);

}  // namespace torva
