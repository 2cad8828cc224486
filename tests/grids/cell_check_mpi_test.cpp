// The first failure over all processes on 1, 2 and 3 processes: every
// process receives the entry of the lowest index, whichever process found it.
#include <gtest/gtest.h>

#include <string>

#include "grids/cell_check.h"
#include "grids/distribution.h"

namespace torva {
namespace {

TEST(FirstFailureEntry, EveryProcessReceivesTheEntryOfTheLowestIndex) {
  const int rank = par::Rank();
  const int last = par::Size() - 1;
  const std::string mine = "cell of process " + std::to_string(rank);
  // No process failed.
  EXPECT_EQ(FirstFailureEntry(-1.0, mine), "");
  // Only the last process failed: its entry, also on process 0.
  EXPECT_EQ(FirstFailureEntry(rank == last ? 512.0 : -1.0, mine),
            "cell of process " + std::to_string(last));
  // Every process failed, the later ones at lower indexes: the last one's.
  EXPECT_EQ(FirstFailureEntry(1000.0 - rank, mine), "cell of process " + std::to_string(last));
  // An entry of every byte value passes unchanged.
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  EXPECT_EQ(FirstFailureEntry(rank == 0 ? 3.0 : -1.0, rank == 0 ? bytes : mine), bytes);
}

}  // namespace
}  // namespace torva
