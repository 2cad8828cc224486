/*
 * Runs collective operations on small arrays over MPI in the parallel build, and replaces them
 * with versions that leave their arguments alone in the other build. The MPI versions return early
 * when a single process runs; otherwise they convert their element count with MpiCount and hand
 * the outcome to CheckMpi. Calls that pack data, such as BroadcastRecords and AllReduceExactSums,
 * fill a flat buffer, communicate it once and unpack it in the same order. Lengths travel only
 * with a broadcast text and with the gathers of texts and number lists, so in the other calls
 * every process must pass the same count.
 */
#include "grids/distribution_records.h"

#include <bit>
#include <string>
#include <vector>

#include "core/exact_sum.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "grids/distribution_comm.h"

namespace torva::par {

namespace {

constexpr int kRecordFields = 5;

// Records lie end to end, so field 4 of record 2 is element 2 * 5 + 4 = 14. The widening comes
// before the multiplication, which keeps a large record number from overflowing int.
std::size_t Field(int record, int field) {
  return static_cast<std::size_t>(record) * kRecordFields + static_cast<std::size_t>(field);
}

bool Shared() { return IsParallelBuild() && Size() > 1; }

#ifdef TORVA_MPI
// Process 0 is the root: its data is read and everyone else's is overwritten. A failure carries
// the read error code on the sending process too.
void BroadcastRaw(DiagStream& diag, void* data, std::size_t count, MPI_Datatype type) {
  const int n = MpiCount(diag, static_cast<long long>(count), kCodeReadError);
  CheckMpi(diag, MPI_Bcast(data, n, type, 0, ExchangeComm()), kCodeReadError, "broadcast");
}
#endif

}  // namespace

// `n` is the last record index, not a count: n = 0 still handles one record, and only a negative n
// means there are none.
void ReduceRecords(DiagStream& diag, double* records, int n, bool sum_field4) {
  if (!Shared() || n < 0) return;
  std::vector<double> own_field4;
  if (Rank() == 0 && !sum_field4) {
    // Process 0 saves its field 4 before the reduction and puts it back afterwards. On other
    // processes, or when field 4 is to be summed, the vector stays empty and the restoring loop
    // does not run.
    own_field4.resize(static_cast<std::size_t>(n) + 1);
    for (int r = 0; r <= n; ++r) own_field4[static_cast<std::size_t>(r)] = records[Field(r, 4)];
  }
  ReduceStatisticsSums(records, n + 1);
  for (std::size_t r = 0; r < own_field4.size(); ++r)
    records[Field(static_cast<int>(r), 4)] = own_field4[r];
}

void BroadcastRecords(DiagStream& diag, double* records, int n) {
  if (!Shared() || n < 0) return;
  // Only these three fields are staged, so fields 2 and 3 are never overwritten. With n = 1 the
  // buffer holds six doubles: fields 0, 1, 4 of record 0, then of record 1. Receivers pack their
  // own values merely to give the buffer its size.
  constexpr int kShared[] = {0, 1, 4};
  std::vector<double> staged;
  staged.reserve(3 * (static_cast<std::size_t>(n) + 1));
  for (int r = 0; r <= n; ++r)
    for (int f : kShared) staged.push_back(records[Field(r, f)]);
  Broadcast(diag, std::span<double>(staged));
  // Unpacking must walk records and fields exactly as the packing did, because the buffer carries
  // no indices. Process 0 writes back the values it already had.
  std::size_t k = 0;
  for (int r = 0; r <= n; ++r)
    for (int f : kShared) records[Field(r, f)] = staged[k++];
}

#ifdef TORVA_MPI

namespace {
// Adds the counts (field 0) and weight sums (field 4) of each incoming
// record to the resident one; the value sum of the result is 0.
void FlowTimeZoneSumOp(void* in, void* inout, int* len, MPI_Datatype*) {
  const double* a = static_cast<const double*>(in);
  double* b = static_cast<double*>(inout);
  // `len` counts whole records, since the datatype built in AllReduceCountRecords spans five
  // doubles; hence both pointers step by five. Incoming (3, 7, .., .., 1.5) and resident (2, 9,
  // .., .., 0.5) give (5, 0, .., .., 2.0).
  for (int r = 0; r < *len; ++r, a += kRecordFields, b += kRecordFields) {
    b[0] += a[0];
    b[1] = 0.0;
    b[4] += a[4];
  }
}
}  // namespace

void AllReduceMax(DiagStream& diag, std::span<double> values) {
  if (!Shared() || values.empty()) return;
  const int n = MpiCount(diag, static_cast<long long>(values.size()), kCodeReadError);
  // With MPI_IN_PLACE the array is both input and result, so the caller's own values are gone
  // after the call.
  CheckMpi(diag, MPI_Allreduce(MPI_IN_PLACE, values.data(), n, MPI_DOUBLE, MPI_MAX, ExchangeComm()),
           kCodeReadError, "all-reduce (maximum)");
}

void AllReduceSum(DiagStream& diag, std::span<long long> values) {
  if (!Shared() || values.empty()) return;
  const int n = MpiCount(diag, static_cast<long long>(values.size()), kCodeReadError);
  CheckMpi(diag,
           MPI_Allreduce(MPI_IN_PLACE, values.data(), n, MPI_LONG_LONG, MPI_SUM, ExchangeComm()),
           kCodeReadError, "all-reduce (integer sum)");
}

void AllReduceCountRecords(DiagStream& diag, std::span<double> records) {
  if (!Shared() || records.size() < kRecordFields) return;
  // The count is in records: 10 doubles make 2. Fewer than five doubles hold no record and have
  // already returned.
  const int n =
      MpiCount(diag, static_cast<long long>(records.size() / kRecordFields), kCodeReadError);
  MPI_Datatype record;
  // One element of this type is a full record, so MPI cannot split a record between two calls of
  // the operation. The type must be committed before it is used in communication.
  MPI_Type_contiguous(kRecordFields, MPI_DOUBLE, &record);
  MPI_Type_commit(&record);
  MPI_Op op;
  // Not commutative: the partial sums are combined in process order, so the
  // same process count gives the same sums every run.
  MPI_Op_create(&FlowTimeZoneSumOp, 0, &op);
  // The result is kept until the operation and the type are freed, so both are released before a
  // failure is reported.
  const int result = MPI_Allreduce(MPI_IN_PLACE, records.data(), n, record, op, ExchangeComm());
  MPI_Op_free(&op);
  MPI_Type_free(&record);
  CheckMpi(diag, result, kCodeReadError, "all-reduce (travel-time records)");
}

void Broadcast(DiagStream& diag, std::span<int> values) {
  if (Shared()) BroadcastRaw(diag, values.data(), values.size(), MPI_INT);
}
void Broadcast(DiagStream& diag, std::span<long> values) {
  if (Shared()) BroadcastRaw(diag, values.data(), values.size(), MPI_LONG);
}
void Broadcast(DiagStream& diag, std::span<double> values) {
  if (Shared()) BroadcastRaw(diag, values.data(), values.size(), MPI_DOUBLE);
}
void Broadcast(DiagStream& diag, std::span<std::byte> bytes) {
  if (Shared()) BroadcastRaw(diag, bytes.data(), bytes.size(), MPI_BYTE);
}
void Broadcast(DiagStream& diag, std::string& text) {
  if (!Shared()) return;
  long length = static_cast<long>(text.size());
  // The length goes first so that receivers can size their text before the characters arrive.
  // Process 0 resizes to the length it already has.
  Broadcast(diag, std::span<long>(&length, 1));
  text.resize(static_cast<std::size_t>(length));
  BroadcastRaw(diag, text.data(), text.size(), MPI_CHAR);
}

namespace {

// Every process's `count` items of `type` on process 0, end to end in `all`
// (resized there); returns the offset of each process's items and, last,
// the total. Elsewhere `all` is left alone and nothing is returned.
template <typename Items>
std::vector<int> GatherItems(DiagStream& diag, const void* items, std::size_t count,
                             MPI_Datatype type, Items& all, const char* what) {
  const int length = MpiCount(diag, static_cast<long long>(count), kCodeWriteError);
  // Only process 0 needs room for the lengths; MPI ignores the receive arguments of a gather on
  // the other processes.
  std::vector<int> lengths(Rank() == 0 ? static_cast<std::size_t>(Size()) : 0);
  CheckMpi(diag, MPI_Gather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, 0, ExchangeComm()),
           kCodeWriteError, "gather (lengths)");
  std::vector<int> offsets(lengths.size());
  long long total = 0;
  // Each offset is the sum of the lengths before it. Lengths 3, 0, 2 give offsets 0, 3, 3 and,
  // with the total appended below, 0, 3, 3, 5. The items of process p then run from entry p up to
  // entry p + 1, and a process that sent nothing gets an empty range. The sum is kept in long long
  // and checked before it is narrowed.
  for (std::size_t p = 0; p < lengths.size(); ++p) {
    offsets[p] = MpiCount(diag, total, kCodeWriteError);
    total += lengths[p];
  }
  // The storage must have its full size before MPI_Gatherv writes into it.
  if (Rank() == 0) all.resize(static_cast<std::size_t>(total));
  CheckMpi(diag,
           MPI_Gatherv(items, length, type, all.data(), lengths.data(), offsets.data(), type, 0,
                       ExchangeComm()),
           kCodeWriteError, what);
  if (Rank() == 0) offsets.push_back(MpiCount(diag, total, kCodeWriteError));
  return offsets;
}

}  // namespace

std::vector<std::string> GatherTextToRoot(DiagStream& diag, const std::string& text) {
  if (!Shared()) return {text};
  std::string all;
  const std::vector<int> at =
      GatherItems(diag, text.data(), text.size(), MPI_CHAR, all, "gather (text)");
  if (Rank() != 0) return {text};
  std::vector<std::string> texts;
  for (std::size_t p = 0; p + 1 < at.size(); ++p)
    texts.push_back(
        all.substr(static_cast<std::size_t>(at[p]), static_cast<std::size_t>(at[p + 1] - at[p])));
  return texts;
}

std::vector<std::vector<double>> GatherDoublesToRoot(DiagStream& diag,
                                                     std::span<const double> values) {
  if (!Shared()) return {std::vector<double>(values.begin(), values.end())};
  std::vector<double> all;
  const std::vector<int> at =
      GatherItems(diag, values.data(), values.size(), MPI_DOUBLE, all, "gather (numbers)");
  std::vector<std::vector<double>> gathered;
  // Away from process 0 the offsets are empty, so the loop does not run and an empty list is
  // returned.
  for (std::size_t p = 0; p + 1 < at.size(); ++p)
    gathered.emplace_back(all.begin() + at[p], all.begin() + at[p + 1]);
  return gathered;
}

#else

// Without MPI the gathers return the caller's own data as the only entry, just as the parallel
// build does with one process.
std::vector<std::string> GatherTextToRoot(DiagStream&, const std::string& text) { return {text}; }
std::vector<std::vector<double>> GatherDoublesToRoot(DiagStream&, std::span<const double> values) {
  return {std::vector<double>(values.begin(), values.end())};
}

void AllReduceMax(DiagStream&, std::span<double>) {}
void AllReduceSum(DiagStream&, std::span<long long>) {}
void AllReduceCountRecords(DiagStream&, std::span<double>) {}
void Broadcast(DiagStream&, std::span<int>) {}
void Broadcast(DiagStream&, std::span<long>) {}
void Broadcast(DiagStream&, std::span<double>) {}
void Broadcast(DiagStream&, std::string&) {}
void Broadcast(DiagStream&, std::span<std::byte>) {}

#endif

// The bits of each value summed as integers: the holder's pattern plus zeros
// from every other process is the pattern itself, whatever the value.
void ShareHeldValues(DiagStream& diag, std::span<double> values, std::span<const char> held,
                     std::vector<long long>& words) {
  // There is no early return for one process: the reduction then leaves the words unchanged, held
  // values survive the round trip and the others still become +0.0.
  words.resize(values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    words[i] = held[i] != 0 ? std::bit_cast<long long>(values[i]) : 0;
  // The sum has to be taken on integers. Added as doubles, -0.0 plus +0.0 would arrive as +0.0,
  // and a NaN might not keep its bits.
  AllReduceSum(diag, words);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::bit_cast<double>(words[i]);
}

void AllReduceExactSums(DiagStream& diag, std::span<ExactSum> sums) {
  std::vector<long long> words;
  AllReduceExactSums(diag, sums, words);
}

void AllReduceExactSums(DiagStream& diag, std::span<ExactSum> sums, std::vector<long long>& words) {
  if (!Shared() || sums.empty()) return;
  constexpr std::size_t kWords = ExactSum::kWords;
  words.resize(sums.size() * kWords);
  // Sum i occupies words i * kWords up to, but not including, (i + 1) * kWords. Store and Load use
  // the same slices, so each total returns to the sum it came from.
  const auto at = [&](std::size_t i) {
    return std::span<long long, kWords>(&words[i * kWords], kWords);
  };
  for (std::size_t i = 0; i < sums.size(); ++i) sums[i].Store(at(i));
  AllReduceSum(diag, std::span<long long>(words));
  for (std::size_t i = 0; i < sums.size(); ++i) sums[i].Load(at(i));
}

std::vector<double> GatherToRoot(DiagStream& diag, double value) {
  std::vector<double> values = {value};
  if (!Shared()) return values;
  if (Rank() != 0) {
    // The tag is the sender's number, which is what the receiving loop on process 0 expects from
    // process p.
    SendDoubles(diag, &value, 1, 0, Rank());
    return values;
  }
  // Growing the vector keeps process 0's own value at index 0; the loop fills the rest from index
  // 1.
  values.resize(static_cast<std::size_t>(Size()));
  for (int p = 1; p < Size(); ++p)
    ReceiveDoubles(diag, &values[static_cast<std::size_t>(p)], 1, p, p);
  return values;
}

}  // namespace torva::par
