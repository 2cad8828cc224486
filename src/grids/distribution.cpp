#include "grids/distribution.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef TORVA_MPI
#include <mpi.h>

#include "grids/distribution_comm.h"
#endif

namespace torva::par {

namespace {
int g_rank = 0;
int g_size = 1;
bool g_started = false;
}  // namespace

#ifdef TORVA_MPI

bool IsParallelBuild() { return true; }

void Init(int* argc, char*** argv) {
  int provided = 0;
  MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
  g_started = true;
  MPI_Comm_rank(MPI_COMM_WORLD, &g_rank);
  MPI_Comm_size(MPI_COMM_WORLD, &g_size);
  OpenExchangeComm();
}

void Finalize() {
  int finalized = 0;
  MPI_Finalized(&finalized);
  if (g_started && !finalized) {
    CloseExchangeComm();
    MPI_Finalize();
  }
}

void AbortAll(int code) {
  std::fflush(nullptr);
  if (g_started && g_size > 1) MPI_Abort(MPI_COMM_WORLD, code);
  Finalize();
  std::exit(code);
}

void Barrier() {
  if (g_started) MPI_Barrier(MPI_COMM_WORLD);
}

void Broadcast(int* values, int count, int root) {
  if (g_started) MPI_Bcast(values, count, MPI_INT, root, MPI_COMM_WORLD);
}

void Broadcast(double* values, int count, int root) {
  if (g_started) MPI_Bcast(values, count, MPI_DOUBLE, root, MPI_COMM_WORLD);
}

namespace {
// Adds fields 0, 1 and 4 of each incoming record to the resident one.
void StatisticsSumOp(void* in, void* inout, int* len, MPI_Datatype*) {
  const double* a = static_cast<const double*>(in);
  double* b = static_cast<double*>(inout);
  for (int r = 0; r < *len; ++r, a += 5, b += 5) {
    b[0] += a[0];
    b[1] += a[1];
    b[4] += a[4];
  }
}
}  // namespace

void ReduceStatisticsSums(double* records, int count) {
  if (!g_started || g_size <= 1 || count <= 0) return;
  MPI_Datatype record;
  MPI_Type_contiguous(5, MPI_DOUBLE, &record);
  MPI_Type_commit(&record);
  MPI_Op op;
  // Declared non-commutative so that the partial sums are always combined in
  // rank order: the same process count gives the same table every run.
  MPI_Op_create(&StatisticsSumOp, 0, &op);
  if (g_rank == 0) {
    // MPI may combine into any process's copy, so the fields that are not
    // summed (zone code and share) are put back from process 0's own.
    std::vector<double> kept(2 * static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
      kept[2 * static_cast<std::size_t>(r)] = records[5 * r + 2];
      kept[2 * static_cast<std::size_t>(r) + 1] = records[5 * r + 3];
    }
    MPI_Reduce(MPI_IN_PLACE, records, count, record, op, 0, MPI_COMM_WORLD);
    for (int r = 0; r < count; ++r) {
      records[5 * r + 2] = kept[2 * static_cast<std::size_t>(r)];
      records[5 * r + 3] = kept[2 * static_cast<std::size_t>(r) + 1];
    }
  } else {
    MPI_Reduce(records, nullptr, count, record, op, 0, MPI_COMM_WORLD);
  }
  MPI_Op_free(&op);
  MPI_Type_free(&record);
}

double ReduceMax(double value) {
  if (!g_started || g_size <= 1) return value;
  double result = value;
  MPI_Reduce(&value, &result, 1, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
  MPI_Bcast(&result, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  return result;
}

#else

bool IsParallelBuild() { return false; }
void Init(int*, char***) { g_started = true; }
void Finalize() {}
void AbortAll(int code) {
  std::fflush(nullptr);
  std::exit(code);
}
void Barrier() {}
void Broadcast(int*, int, int) {}
void Broadcast(double*, int, int) {}
void ReduceStatisticsSums(double*, int) {}
double ReduceMax(double value) { return value; }

#endif

int Rank() { return g_rank; }
int Size() { return g_size; }

}  // namespace torva::par
