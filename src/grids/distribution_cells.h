// The value exchange of masked cells (lake and assimilation cells) between
// their owners and process 0, where the discharge routing runs alone. Cells
// are taken in a fixed order: rows 1..nrows, in each row its valid column
// range, the cells where the mask grid holds a value above no-data. Every
// process calls these at the same point, on the main thread.
#pragma once

#include <span>

#include "grids/distribution_strips.h"

namespace torva::par {

// Every worker sends the values of its masked cells to process 0, which
// places them: into `target` when one is given (process 0's own masked cells
// then take the value grid's value there), else into `values` (process 0's
// own cells keep theirs). `counts[p]` is the number of masked cells process p
// owns. In the serial build, with one process or without owner grid, a given
// target receives the value grid's value in every masked cell and nothing
// else happens. A count that does not match the cells: FATAL 18 (sender) or
// 19 (process 0).
void GatherMaskedCells(DiagStream& diag, const StripLayout& layout, Matrix2& values,
                       const Matrix2& mask, std::span<const long> counts, Matrix2* target);

// The reverse: process 0 sends every worker the values of that worker's
// masked cells, which the worker places into `values`. Nothing in the serial
// build, with one process or without owner grid.
void ScatterMaskedCells(DiagStream& diag, const StripLayout& layout, Matrix2& values,
                        const Matrix2& mask, std::span<const long> counts);

}  // namespace torva::par
