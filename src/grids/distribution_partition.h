// The messages of the set-up of the partition: the owner-grid rows that
// process 0 sends to each worker, and the exchange in which every process
// tells its halo neighbours which of their cells it needs. Collective: every
// process calls them at the same point, on the main thread. Nothing happens
// in the serial build or with one process.
#pragma once

#include <span>
#include <vector>

#include "grids/distribution_strips.h"

namespace torva {

class DiagStream;
class Matrix2;

namespace par {

// Process 0 sends every worker q, in process order, the rows
// max(first_rows[q] - 1, 1)..min(last_rows[q] + 1, nrows) of `grid`
// (columns 1..ncols) as one message tagged with the first of them; each
// worker receives them into its `grid`, which must hold those rows.
void SendRowsToWorkers(DiagStream& diag, int nrows, int ncols, std::span<const int> first_rows,
                       std::span<const int> last_rows, Matrix2& grid);

// Announces to every partner of the receive list (in ascending order) how
// many items it will ask of it, sends the items (row, first column, count,
// this process), and receives the partners' requests. Returns the send list:
// the received items, partner by partner in ascending order, each naming the
// process that asked.
std::vector<HaloItem> ExchangeHaloRequests(DiagStream& diag,
                                           const std::vector<HaloItem>& receive_list);

}  // namespace par
}  // namespace torva
