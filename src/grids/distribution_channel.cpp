/*
 * Carries channel records and soil column values between processes over the exchange communicator.
 * The channel records travel as one MPI type that is built and freed within each call: a broadcast
 * hands process 0's records to the others, and a reduction adds up a single field onto process 0.
 * Soil column values go as point-to-point messages that are all posted first and then awaited
 * together. In the serial build the record calls do nothing and messages are copied directly from
 * send to receive buffers.
 */
#include "grids/distribution_channel.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/error_codes.h"
#include "grids/distribution.h"
#include "grids/distribution_comm.h"

namespace torva::par {

#ifdef TORVA_MPI

namespace {

bool Shared() { return IsParallelBuild() && Size() > 1; }

// The record: ten doubles, five single doubles and two ints; extent 128.
MPI_Datatype CommitRecordType(DiagStream& diag) {
  // Offsets in bytes: the ten doubles fill 0..79, the five single ones start at 80 and end at 119,
  // and the two ints at 120 and 124 close the record at 128.
  int lengths[8] = {10, 1, 1, 1, 1, 1, 1, 1};
  MPI_Aint offsets[8] = {0, 80, 88, 96, 104, 112, 120, 124};
  MPI_Datatype types[8] = {MPI_DOUBLE, MPI_DOUBLE, MPI_DOUBLE, MPI_DOUBLE,
                           MPI_DOUBLE, MPI_DOUBLE, MPI_INT,    MPI_INT};
  MPI_Datatype packed = MPI_DATATYPE_NULL;
  MPI_Datatype record = MPI_DATATYPE_NULL;
  CheckMpi(diag, MPI_Type_create_struct(8, lengths, offsets, types, &packed), kCodeReadError,
           "type creation (channel record)");
  // The extent is the step MPI takes from one record to the next, so it is set to the same
  // constant by which RiverExchangeSumOp advances its pointers.
  CheckMpi(diag,
           MPI_Type_create_resized(packed, 0, static_cast<MPI_Aint>(kChannelRecordBytes), &record),
           kCodeReadError, "type resize (channel record)");
  MPI_Type_free(&packed);
  CheckMpi(diag, MPI_Type_commit(&record), kCodeReadError, "type commit (channel record)");
  return record;
}

// The sum of word 13 of both records; every other field of the result is
// that of `in`. MPI applies a non-commutative operation with `in` from the
// lower processes, so the result keeps the fields of process 0.
void RiverExchangeSumOp(void* in, void* inout, int* len, MPI_Datatype*) {
  const auto* a = static_cast<const unsigned char*>(in);
  auto* b = static_cast<unsigned char*>(inout);
  for (int r = 0; r < *len; ++r, a += kChannelRecordBytes, b += kChannelRecordBytes) {
    // Both values are read before the record copy, which overwrites the one in `b`. With 2.0 in
    // `a` and 3.0 in `b`, the result is the record of `a` with 5.0 in the exchange field.
    double x = 0.0;
    double y = 0.0;
    std::memcpy(&x, a + kChannelExchangeOffset, sizeof x);
    std::memcpy(&y, b + kChannelExchangeOffset, sizeof y);
    std::memcpy(b, a, kChannelRecordBytes);
    y = x + y;
    std::memcpy(b + kChannelExchangeOffset, &y, sizeof y);
  }
}

}  // namespace

void BroadcastChannelRecords(DiagStream& diag, void* records, int count) {
  if (!Shared() || count <= 0) return;
  MPI_Datatype record = CommitRecordType(diag);
  // The result is kept until the type is freed, and only then checked.
  const int result = MPI_Bcast(records, count, record, 0, ExchangeComm());
  MPI_Type_free(&record);
  CheckMpi(diag, result, kCodeReadError, "broadcast (channel records)");
}

void ReduceRiverExchange(DiagStream& diag, void* records, int count) {
  if (!Shared() || count <= 0) return;
  MPI_Datatype record = CommitRecordType(diag);
  MPI_Op op = MPI_OP_NULL;
  // Declared non-commutative, so that MPI adds in process order and the sum
  // is the same in every run on the same process count.
  CheckMpi(diag, MPI_Op_create(&RiverExchangeSumOp, 0, &op), kCodeReadError,
           "operation creation (river exchange)");
  // Process 0 reduces in place, so its records serve as input and receive the sums. The other
  // processes only contribute and their records stay unchanged.
  const bool root = Rank() == 0;
  const int result = MPI_Reduce(root ? MPI_IN_PLACE : records, root ? records : nullptr, count,
                                record, op, 0, ExchangeComm());
  MPI_Op_free(&op);
  MPI_Type_free(&record);
  CheckMpi(diag, result, kCodeReadError, "reduction (river exchange)");
}

// All messages carry tag 0, so several between the same two processes are matched in the order of
// the lists; both sides must list them in the same order and with agreeing counts.
void ExchangeMessages(DiagStream& diag, std::span<const DoubleMessage> sends,
                      std::span<const DoubleMessage> receives) {
  std::vector<MPI_Request> requests;
  requests.reserve(sends.size() + receives.size());
  // Receives are posted before the sends, and neither blocks, so two processes that send to each
  // other cannot lock up.
  for (const DoubleMessage& m : receives) {
    if (m.count <= 0) continue;
    MPI_Request& request = requests.emplace_back();
    CheckMpi(diag,
             MPI_Irecv(m.data, MpiCount(diag, m.count, kCodeReadError), MPI_DOUBLE, m.partner, 0,
                       ExchangeComm(), &request),
             kCodeReadError, "receive (soil columns)");
  }
  for (const DoubleMessage& m : sends) {
    if (m.count <= 0) continue;
    MPI_Request& request = requests.emplace_back();
    CheckMpi(diag,
             MPI_Isend(m.data, MpiCount(diag, m.count, kCodeWriteError), MPI_DOUBLE, m.partner, 0,
                       ExchangeComm(), &request),
             kCodeWriteError, "send (soil columns)");
  }
  if (requests.empty()) return;
  // The buffers belong to MPI until this returns; afterwards the caller may read the received
  // values and reuse the sent ones.
  CheckMpi(diag,
           MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE),
           kCodeReadError, "wait (soil columns)");
}

#else

void BroadcastChannelRecords(DiagStream&, void*, int) {}
void ReduceRiverExchange(DiagStream&, void*, int) {}

void ExchangeMessages(DiagStream&, std::span<const DoubleMessage> sends,
                      std::span<const DoubleMessage> receives) {
  for (const DoubleMessage& s : sends) {
    if (s.count <= 0) continue;
    // The partner number alone pairs a send with a receive, and the shorter count limits the copy:
    // 5 values sent to a receive of 3 deliver the first 3.
    for (const DoubleMessage& r : receives) {
      if (r.partner != s.partner || r.count <= 0) continue;
      std::copy_n(s.data, std::min(s.count, r.count), r.data);
    }
  }
}

#endif

}  // namespace torva::par
