// Collective operations on the table of subbasin channel records: records of
// 128 bytes (words 0..14 as doubles at offsets 0..112, two ints at 120 and
// 124) that travel as a derived MPI type. Collective: every process calls
// them at the same point, on the main thread. In the serial build and with
// one process they change nothing.
#pragma once

#include <cstddef>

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

}  // namespace par
}  // namespace torva
