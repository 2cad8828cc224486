#include "grids/distribution.h"

#include <cstdio>
#include <cstdlib>

#ifdef TORVA_MPI
#include <mpi.h>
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
}

void Finalize() {
  int finalized = 0;
  MPI_Finalized(&finalized);
  if (g_started && !finalized) MPI_Finalize();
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

#endif

int Rank() { return g_rank; }
int Size() { return g_size; }

}  // namespace torva::par
