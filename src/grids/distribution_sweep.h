// Messages of the ordered row sweeps of the lateral models: a row whose
// cells belong to several processes is swept from west to east across them,
// each process handing the new value of its last cell before a border to
// the process that owns the cell after it. Also the sums that such solvers
// reduce over all processes. Every call is made on the main thread, outside
// OpenMP loops.
#pragma once

namespace torva {
class DiagStream;
}

namespace torva::par {

// Sends the value of cell (row, col) to process `dest`, which receives it
// with ReceiveSweepValue for the same cell. FATAL 18 when it fails; nothing
// in the serial build.
void SendSweepValue(DiagStream& diag, double value, int row, int col, int dest);
// Receives the value of cell (row, col) from process `source`. FATAL 19 when
// it fails; returns `fallback` in the serial build.
double ReceiveSweepValue(DiagStream& diag, int row, int col, int source, double fallback);

// The messages of a row solved once across process borders (the row pass of
// the groundwater solver): the state of the last cell before a border, sent
// west to east, and the answer, sent back east to west, each `count`
// values. Both sides pass the borders of a row in the same order, the rows
// from north to south. FATAL 18 when a send fails, 19 when a receive fails;
// nothing in the serial build, where `values` stay as they are.
enum class RowPassMessage { kForward, kReply };
void SendRowPassValues(DiagStream& diag, const double* values, int count, int dest,
                       RowPassMessage kind);
void ReceiveRowPassValues(DiagStream& diag, double* values, int count, int source,
                          RowPassMessage kind);

// The sum of the processes' values, reduced onto process 0 and sent to every
// process. Collective; with one process the value itself.
double ReduceSum(double value);
long long ReduceSum(long long value);

}  // namespace torva::par
