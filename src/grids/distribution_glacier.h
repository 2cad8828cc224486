// The per-subbasin glacier records of the snow model between processes: the
// glacier shares that process 0 computes and sends to every process as a
// derived structure type, and the sums of glacier melt that each process
// collects over its own rows. Collective, on the main thread; the serial
// build and one process change nothing.
#pragma once

#include <span>

namespace torva {

class DiagStream;

namespace par {

// One record per subbasin: a bool and two doubles at the byte offsets 0, 8
// and 16, the layout the broadcast type describes.
struct GlacierShareRecord {
  bool has_glacier = false;
  double glacier = 0.0;      // sum of the clipped glacier values of the cells
  double non_glacier = 0.0;  // sum of 1 minus them
};

// After a barrier, every process receives process 0's records. A failure is
// FATAL with code 19.
void BroadcastGlacierShares(DiagStream& diag, std::span<GlacierShareRecord> records);

// Every process receives the element-wise sum of the processes' values. Each
// element must be non-zero on at most one process: the sums are then exact,
// the same for any number of processes. A failure is FATAL with code 19.
void SumDisjoint(DiagStream& diag, std::span<double> values);

}  // namespace par
}  // namespace torva
