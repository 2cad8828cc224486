#include "grids/distribution_sweep.h"

#include "grids/distribution.h"

#ifdef TORVA_MPI
#include <mpi.h>

#include "grids/distribution_comm.h"
#endif

namespace torva::par {

#ifdef TORVA_MPI

namespace {
// Both sides pass the borders in the same order (rows from north to south,
// columns from west to east), and messages between two processes arrive in
// the order sent, so one tag per direction serves every border; the row
// pass keeps its two directions apart.
constexpr int kRowForwardTag = 32002;
constexpr int kRowReplyTag = 32003;
int RowPassTag(RowPassMessage kind) {
  return kind == RowPassMessage::kForward ? kRowForwardTag : kRowReplyTag;
}
}  // namespace

void SendRowPassValues(DiagStream& diag, const double* values, int count, int dest,
                       RowPassMessage kind) {
  SendDoubles(diag, values, count, dest, RowPassTag(kind));
}

void ReceiveRowPassValues(DiagStream& diag, double* values, int count, int source,
                          RowPassMessage kind) {
  ReceiveDoubles(diag, values, count, source, RowPassTag(kind));
}

double ReduceSum(double value) {
  if (Size() <= 1) return value;
  double result = value;
  MPI_Reduce(&value, &result, 1, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
  MPI_Bcast(&result, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  return result;
}

long long ReduceSum(long long value) {
  if (Size() <= 1) return value;
  // Integers add up exactly in any order: one all-reduce gives every
  // process the same sum.
  long long result = value;
  MPI_Allreduce(&value, &result, 1, MPI_LONG_LONG, MPI_SUM, MPI_COMM_WORLD);
  return result;
}

#else

void SendRowPassValues(DiagStream&, const double*, int, int, RowPassMessage) {}
void ReceiveRowPassValues(DiagStream&, double*, int, int, RowPassMessage) {}
double ReduceSum(double value) { return value; }
long long ReduceSum(long long value) { return value; }

#endif

}  // namespace torva::par
