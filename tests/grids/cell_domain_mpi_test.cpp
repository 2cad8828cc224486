// On 1, 2 and 3 processes: every domain cell is the own cell of exactly one
// process, also in the rows that two processes share and in the halo rows.
#include <gtest/gtest.h>

#include <vector>

#include "distribution_fixture.h"
#include "grids/cell_domain.h"
#include "grids/distribution.h"

namespace torva {
namespace {

using test::HandOwner;
using test::kStripCols;
using test::kStripRows;
using test::ProcessPartition;

TEST(CellDomainMpi, EveryDomainCellIsOwnOnExactlyOneProcess) {
  const int rank = par::Rank();
  const int size = par::Size();
  ProcessPartition part(rank, size);
  const auto r0 = static_cast<std::size_t>(rank);
  GridGeometry g = test::WholeGeometry(kStripRows, kStripCols);
  g.nodata = test::kNd;
  g.first_row = part.hand.first_row[r0];
  g.last_row = part.hand.last_row[r0];

  // The zone grid over the rows the owner grid holds: data in the domain.
  const int held_first = part.owners.first_row();
  const int held_last = part.owners.last_row();
  Matrix2 zone(held_first, held_last, kStripCols, kStripRows);
  zone.Fill(test::kNd);
  for (int r = held_first; r <= held_last; ++r)
    for (int c = 1; c <= kStripCols; ++c)
      if (HandOwner(part.hand, r, c) >= 0) zone[r][c] = 7.0;

  // Field 0 of one record of five per cell counts the processes that own it.
  std::vector<double> records(static_cast<std::size_t>(kStripRows * kStripCols) * 5, 0.0);
  const auto record = [](int r, int c) {
    return static_cast<std::size_t>((r - 1) * kStripCols + (c - 1)) * 5;
  };
  const CellDomain cells(g, rank, {&zone, &part.owners, &part.columns});
  // Every held row with the valid columns of the whole grid: the owner grid
  // alone keeps a process from the cells of the others, also in the halo
  // rows and in the rows process 0 holds for the others.
  const std::vector<ColumnRange> all_columns = test::AllColumnRanges();
  const CellDomain held(g, rank, {&zone, &part.owners, &all_columns});
  for (int r = held_first; r <= held_last; ++r) {
    const CellDomain::Row row = held.row(r);
    for (int c = row.first; c <= row.last; ++c)
      if (row.Own(c)) records[record(r, c)] += 1.0;
  }
  std::vector<double> own_rows(records.size(), 0.0);
  ForEachOwnCell(cells, [&](int r, int c) { own_rows[record(r, c)] += 1.0; });
  par::ReduceStatisticsSums(records.data(), kStripRows * kStripCols);
  par::ReduceStatisticsSums(own_rows.data(), kStripRows * kStripCols);
  if (rank != 0) return;
  for (int r = 1; r <= kStripRows; ++r)
    for (int c = 1; c <= kStripCols; ++c) {
      const double expected = HandOwner(part.hand, r, c) >= 0 ? 1.0 : 0.0;
      EXPECT_EQ(records[record(r, c)], expected) << "cell " << r << "," << c << " of " << size;
      EXPECT_EQ(own_rows[record(r, c)], expected) << "cell " << r << "," << c << " of " << size;
    }
}

}  // namespace
}  // namespace torva
