// Messages of the row pass of the groundwater solver, whose rows may be
// shared by several processes, and the sums that the solvers reduce over
// all processes. Every call is made on the main thread, outside OpenMP
// loops.
#pragma once

namespace torva {
class DiagStream;
}

namespace torva::par {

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
// process (the integers in one all-reduce: their sum is exact in any order).
// Collective; with one process the value itself.
double ReduceSum(double value);
long long ReduceSum(long long value);

}  // namespace torva::par
