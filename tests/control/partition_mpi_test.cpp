// The partition over 1, 2 and 3 processes: the set-up messages and the
// whole load balance on the grid of the hand-made partitions, whose owners,
// strip tables and halo lists are written out in distribution_fixture.h.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "control/partition.h"
#include "core/diag_stream.h"
#include "grids/distribution.h"
#include "grids/distribution_fixture.h"
#include "grids/distribution_partition.h"
#include "grids/distribution_records.h"

namespace torva {
namespace {

using test::kNd;
using test::kStripCols;
using test::kStripRows;

GridGeometry HandGeometry() { return test::WholeGeometry(kStripRows, kStripCols); }

// The domain of the hand partitions as a zone grid (zone 1), whole.
Matrix2 HandZone() {
  const test::HandPartition hand = test::PartitionFor(1);
  Matrix2 zone(1, kStripRows, kStripCols, kStripRows);
  for (int r = 1; r <= kStripRows; ++r)
    for (int c = 1; c <= kStripCols; ++c) zone[r][c] = test::HandOwner(hand, r, c) < 0 ? kNd : 1;
  return zone;
}

class PartitionMpi : public ::testing::Test {
 protected:
  int rank = par::Rank();
  int size = par::Size();
  std::ostringstream screen;
  DiagStream diag{screen};
  test::HandPartition hand = test::PartitionFor(size);
};

TEST_F(PartitionMpi, TimesReachProcessZeroInProcessOrder) {
  const std::vector<double> times = par::GatherToRoot(diag, rank + 0.5);
  if (rank != 0) {
    EXPECT_EQ(times, (std::vector<double>{rank + 0.5}));
    return;
  }
  ASSERT_EQ(times.size(), static_cast<std::size_t>(size));
  for (int p = 0; p < size; ++p) EXPECT_EQ(times[static_cast<std::size_t>(p)], p + 0.5);
}

TEST_F(PartitionMpi, HaloRequestsBecomeTheNeighboursSendLists) {
  const std::vector<HaloItem> send =
      par::ExchangeHaloRequests(diag, hand.receive[static_cast<std::size_t>(rank)]);
  EXPECT_EQ(send, hand.send[static_cast<std::size_t>(rank)]) << "rank " << rank;
}

// Speeds chosen so that the quotas give the hand partitions: 19 and 13
// cells on two processes, 10, 11 and 11 on three.
double HandTime(int rank, int size) {
  if (size == 2) return rank == 0 ? 13.0 : 19.0;
  if (size == 3) return rank == 0 ? 1.0 / 10 : 1.0 / 11;
  return 1.0;
}

TEST_F(PartitionMpi, LoadBalanceGivesTheHandPartition) {
  const GridGeometry g = HandGeometry();
  const Matrix2 zone = HandZone();
  Matrix2 elevation(1, kStripRows, kStripCols, kStripRows);
  const bool root = rank == 0;
  const Partition p = PartitionProcesses(
      diag, g, root ? &zone : nullptr, root ? &elevation : nullptr, nullptr, HandTime(rank, size));
  const auto q = static_cast<std::size_t>(rank);
  EXPECT_EQ(p.first_row, hand.first_row[q]);
  EXPECT_EQ(p.last_row, hand.last_row[q]);
  const int first = test::HeldFirst(hand, rank);
  const int last = test::HeldLast(hand, rank);
  for (int r = first; r <= last; ++r)
    for (int c = 1; c <= kStripCols; ++c) {
      const int o = test::HandOwner(hand, r, c);
      EXPECT_EQ(p.owners[r][c], o < 0 ? kNd : o) << "rank " << rank << " " << r << "," << c;
    }
  for (int r = hand.first_row[q]; r <= hand.last_row[q]; ++r) {
    const std::vector<double>& want =
        root ? hand.root_table[static_cast<std::size_t>(r - 1)]
             : hand.worker_table[q][static_cast<std::size_t>(r - hand.first_row[q])];
    for (int s = 0; s <= kStripCols; ++s)
      EXPECT_EQ(p.strips[r][s], static_cast<std::size_t>(s) < want.size() ? want[s] : 0.0)
          << "rank " << rank << " row " << r << " slot " << s;
  }
  EXPECT_EQ(p.halo_receive, hand.receive[q]);
  EXPECT_EQ(p.halo_send, hand.send[q]);
  const std::vector<long> cells[] = {{32}, {19, 13}, {10, 11, 11}};
  EXPECT_EQ(p.cells_per_process, cells[size - 1]);
}

TEST_F(PartitionMpi, RiverLinksReachEveryProcessWithTheirOwners) {
  const GridGeometry g = HandGeometry();
  const Matrix2 zone = HandZone();
  Matrix2 rivers(1, kStripRows, kStripCols, kStripRows);
  Matrix2 elevation(1, kStripRows, kStripCols, kStripRows);
  rivers[2][3] = rivers[2][4] = rivers[3][4] = 5.0;
  elevation[3][4] = 9.0;
  elevation[2][3] = 5.0;
  elevation[2][4] = 1.0;
  const bool root = rank == 0;
  const Partition p = PartitionProcesses(
      diag, g, root ? &zone : nullptr, root ? &elevation : nullptr, root ? &rivers : nullptr, 1.0);
  // The link goes to process 0. Equal speeds: on two processes process 1
  // runs out of its 16 cells in row 3, on three processes process 2 at
  // (2,5) and process 1 at (3,8) (river cells do not count).
  const int data_owner[3][3] = {{0, 0, 0}, {0, 1, 1}, {1, 2, 2}};
  std::vector<RiverCell> cells = {
      {3, 4, 5, 0, 0, 9.0, 0}, {2, 3, 5, 0, 0, 5.0, 1}, {2, 4, 5, 0, 0, 1.0, 2}};
  for (int i = 0; i < 3; ++i)
    cells[static_cast<std::size_t>(i)].data_owner = data_owner[size - 1][i];
  ASSERT_EQ(p.links.size(), 1u);
  EXPECT_EQ(p.links[0].GetCells(), cells);
  EXPECT_EQ(p.links[0].number, 5);
  EXPECT_EQ(p.links[0].owner, 0);
  // Cells whose data this process holds, all computed by process 0.
  std::vector<RiverCell> mine;
  for (const RiverCell& c : cells)
    if (c.data_owner == rank) mine.push_back(c);
  if (mine.empty())
    EXPECT_TRUE(p.groups.by_link_owner.empty());
  else
    EXPECT_EQ(p.groups.by_link_owner, (std::vector<std::vector<RiverCell>>{mine}));
  ASSERT_EQ(p.groups.by_data_owner.size(), static_cast<std::size_t>(size));
  for (int d = 0; d < size; ++d) {
    std::vector<RiverCell> held;
    if (rank == 0)
      for (const RiverCell& c : cells)
        if (c.data_owner == d) held.push_back(c);
    EXPECT_EQ(p.groups.by_data_owner[static_cast<std::size_t>(d)], held) << d;
  }
}

}  // namespace
}  // namespace torva
