// Set-up of the lake-cell exchange: every process counts the masked cells it
// owns (in the order and by the rule of the masked-cell exchange,
// grids/distribution_cells.h), and the counts are made common to all
// processes. Every process calls these at the same point, on the main
// thread.
#pragma once

#include <vector>

#include "grids/distribution_strips.h"

namespace torva::par {

// Number of cells where `mask` holds a value above no-data within the valid
// column range of each row and that this process owns; every masked cell of
// the mask when the exchange does not act (serial build, one process, no
// owner grid).
long CountOwnMaskedCells(const StripLayout& layout, const Matrix2& mask);

// The entries of `counts` (one per process) summed over all processes and
// sent back to every process; nothing in the serial build or with one
// process. An MPI failure: FATAL 19.
void SumCountsOverProcesses(DiagStream& diag, std::vector<long>& counts);

}  // namespace torva::par
