// Collective operations on the table of subbasin channel records: records of
// 128 bytes (words 0..14 as doubles at offsets 0..112, two ints at 120 and
// 124) that travel as a derived MPI type; and the paired exchange of soil
// columns between processes. Collective: every process calls them at the
// same point, on the main thread. In the serial build and with one process
// the record operations change nothing.
#pragma once

#include <cstddef>
#include <span>

namespace torva {

class DiagStream;

namespace par {

inline constexpr std::size_t kChannelRecordBytes = 128;
inline constexpr std::size_t kChannelExchangeOffset = 104;  // word 13

// Process 0's `count` records become every process's. A failure is FATAL
// with code 19.
void BroadcastChannelRecords(DiagStream& diag, void* records, int count);

// Word 13 of every record on process 0 becomes the sum of the processes'
// word 13, added in process order; every other field of process 0's records
// stays as it is, and the other processes keep theirs. Framed by barriers.
// A failure is FATAL with code 19.
void ReduceRiverExchange(DiagStream& diag, void* records, int count);

// One message of doubles to or from process `partner`.
struct DoubleMessage {
  double* data = nullptr;
  long long count = 0;
  int partner = 0;
};

// Posts every send and every receive of non-zero length at once (tag 0, a
// process may send to itself) and waits for all of them. A failure is FATAL
// with code 18 (send) or 19 (receive, wait). In the serial build a message to
// process 0 is copied into the receive from process 0.
void ExchangeMessages(DiagStream& diag, std::span<const DoubleMessage> sends,
                      std::span<const DoubleMessage> receives);

}  // namespace par
}  // namespace torva
