#include "grids/distribution.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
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

namespace {
void FreeStatisticsReduction();
}  // namespace

bool IsParallelBuild() { return true; }

void Init(int* argc, char*** argv) {
  // A process waiting for a message gives its core to other work between
  // polls (Open MPI; the environment's own setting wins): on shared cores
  // the waiting processes otherwise take the cores from the one that
  // computes (bench/README.md, "Shared cores").
  setenv("OMPI_MCA_mpi_yield_when_idle", "1", 0);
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
    FreeStatisticsReduction();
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
constexpr int kSummedFields[] = {0, 1, 4};
constexpr int kSummedCount = 3;

// A packed record: the bits of fields 0, 1 and 4, then the integer words.
// Adds the fields of each incoming record to the resident one as doubles and
// the words as integers.
void StatisticsSumOp(void* in, void* inout, int* len, MPI_Datatype* type) {
  int bytes = 0;
  MPI_Type_size(*type, &bytes);
  const int width = bytes / static_cast<int>(sizeof(long long));
  const long long* a = static_cast<const long long*>(in);
  long long* b = static_cast<long long*>(inout);
  for (int r = 0; r < *len; ++r, a += width, b += width) {
    for (int k = 0; k < kSummedCount; ++k) {
      double x = 0.0;
      double y = 0.0;
      std::memcpy(&x, a + k, sizeof x);
      std::memcpy(&y, b + k, sizeof y);
      y += x;
      std::memcpy(b + k, &y, sizeof y);
    }
    for (int k = kSummedCount; k < width; ++k) b[k] += a[k];
  }
}

// The reduction's operation, its record types by width and its packing
// buffer, made at the first reduction and kept for the run: the tables are
// reduced every step.
struct StatisticsReduction {
  MPI_Op op = MPI_OP_NULL;
  std::vector<std::pair<int, MPI_Datatype>> records;  // width, type
  std::vector<long long> packed;

  MPI_Datatype Record(int width) {
    for (const auto& [w, type] : records)
      if (w == width) return type;
    MPI_Datatype type;
    MPI_Type_contiguous(width, MPI_LONG_LONG, &type);
    MPI_Type_commit(&type);
    records.emplace_back(width, type);
    return type;
  }
  MPI_Op Op() {
    // Declared non-commutative so that the partial sums are always combined
    // in rank order: the same process count gives the same table every run.
    // The integer words add up exactly in any order.
    if (op == MPI_OP_NULL) MPI_Op_create(&StatisticsSumOp, 0, &op);
    return op;
  }
  void Free() {
    if (op != MPI_OP_NULL) MPI_Op_free(&op);
    for (auto& [w, type] : records) MPI_Type_free(&type);
    records.clear();
  }
};
StatisticsReduction g_reduction;
void FreeStatisticsReduction() { g_reduction.Free(); }
}  // namespace

void ReduceStatisticsSums(double* records, int count) {
  ReduceStatisticsSums(records, count, nullptr, 0);
}

void ReduceStatisticsSums(double* records, int count, long long* words, int words_per_record) {
  if (!g_started || g_size <= 1 || count <= 0) return;
  const int width = kSummedCount + words_per_record;
  const auto at = [](int r, int k, int w) {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(w) + static_cast<std::size_t>(k);
  };
  std::vector<long long>& packed = g_reduction.packed;
  packed.resize(at(count, 0, width));
  for (int r = 0; r < count; ++r) {
    for (int k = 0; k < kSummedCount; ++k)
      std::memcpy(&packed[at(r, k, width)], &records[5 * r + kSummedFields[k]], sizeof(double));
    for (int k = 0; k < words_per_record; ++k)
      packed[at(r, kSummedCount + k, width)] = words[at(r, k, words_per_record)];
  }
  const MPI_Datatype record = g_reduction.Record(width);
  const MPI_Op op = g_reduction.Op();
  if (g_rank == 0) {
    MPI_Reduce(MPI_IN_PLACE, packed.data(), count, record, op, 0, MPI_COMM_WORLD);
    // Only the summed fields are taken back: the zone code and share stay
    // process 0's own.
    for (int r = 0; r < count; ++r) {
      for (int k = 0; k < kSummedCount; ++k)
        std::memcpy(&records[5 * r + kSummedFields[k]], &packed[at(r, k, width)], sizeof(double));
      for (int k = 0; k < words_per_record; ++k)
        words[at(r, k, words_per_record)] = packed[at(r, kSummedCount + k, width)];
    }
  } else {
    MPI_Reduce(packed.data(), nullptr, count, record, op, 0, MPI_COMM_WORLD);
  }
}

double ReduceMax(double value) {
  if (!g_started || g_size <= 1) return value;
  // One all-reduce rather than a reduction and a broadcast: the maximum is
  // exact, so every process receives the same value either way.
  double result = value;
  MPI_Allreduce(&value, &result, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return result;
}

int ReduceMaxInt(int value) {
  if (!g_started || g_size <= 1) return value;
  int result = value;
  MPI_Allreduce(&value, &result, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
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
void ReduceStatisticsSums(double*, int, long long*, int) {}
double ReduceMax(double value) { return value; }
int ReduceMaxInt(int value) { return value; }

#endif

int Rank() { return g_rank; }
int Size() { return g_size; }

}  // namespace torva::par
