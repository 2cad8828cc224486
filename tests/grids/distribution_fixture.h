// Hand-made partitions of a 4 x 10 grid over 1, 2 and 3 processes for the
// tests of the row-strip exchanges. Everything here is written out by hand:
// owners, strip tables, own rows and halo lists.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "grids/distribution_strips.h"
#include "grids/grid_geometry.h"
#include "grids/grid_writer.h"

namespace torva::test {

inline constexpr int kStripRows = 4;
inline constexpr int kStripCols = 10;
inline constexpr double kNd = -9999.0;

struct HandPartition {
  // Owner of every cell, top row first; '.' marks a cell outside the domain.
  std::vector<std::string> owners;
  // Strip table of process 0, rows 1..4, slots 0..10 (missing slots are 0).
  std::vector<std::vector<double>> root_table;
  // Per worker rank (index = rank): its own rows and its strip table rows
  // (first column, length pairs from slot 1 on), indexed from its first row.
  std::vector<int> first_row, last_row;
  std::vector<std::vector<std::vector<double>>> worker_table;
  // Halo lists per rank.
  std::vector<std::vector<HaloItem>> send, receive;
};

// A grid of nrows x ncols cells of size 1 held whole.
inline GridGeometry WholeGeometry(int nrows, int ncols) {
  GridGeometry g;
  g.nrows = nrows;
  g.ncols = ncols;
  g.cellsize = 1.0;
  g.first_row = 1;
  g.last_row = nrows;
  return g;
}

// Valid columns of rows 0..4: row 1 from 3 to 9, row 4 from 1 to 8.
inline std::vector<ColumnRange> AllColumnRanges() {
  return {{0, -1}, {3, 9}, {1, 10}, {1, 10}, {1, 8}};
}

inline HandPartition PartitionFor(int size) {
  HandPartition p;
  if (size == 1) {
    p.owners = {"..0000000.", "0000000000", "00.0000000", "00..0000.."};
    p.root_table = {
        {2, 0, 7, kNd, 1}, {0, 0, 10}, {0, 0, 2, kNd, 1, 0, 7}, {0, 0, 2, kNd, 2, 0, 4, kNd, 2}};
    p.first_row = {1};
    p.last_row = {4};
    p.worker_table = {{}};
    p.send = p.receive = {{}};
  } else if (size == 2) {
    p.owners = {"..1111111.", "1111110000", "00.0000000", "00..0000.."};
    p.root_table = {{2, 1, 7, kNd, 1},
                    {0, 1, 6, 0, 4},
                    {0, 0, 2, kNd, 1, 0, 7},
                    {0, 0, 2, kNd, 2, 0, 4, kNd, 2}};
    p.first_row = {2, 1};
    p.last_row = {4, 2};
    p.worker_table = {{}, {{0, 3, 7}, {0, 1, 6}}};
    p.receive = {{{1, 6, 4, 1}, {2, 1, 6, 1}}, {{2, 7, 4, 0}, {3, 1, 7, 0}}};
    p.send = {{{2, 7, 4, 1}, {3, 1, 7, 1}}, {{1, 6, 4, 0}, {2, 1, 6, 0}}};
  } else {
    p.owners = {"..2222222.", "2222111111", "11.1110000", "00..0000.."};
    p.root_table = {{2, 2, 7, kNd, 1},
                    {0, 2, 4, 1, 6},
                    {0, 1, 2, kNd, 1, 1, 3, 0, 4},
                    {0, 0, 2, kNd, 2, 0, 4, kNd, 2}};
    p.first_row = {3, 2, 1};
    p.last_row = {4, 3, 2};
    p.worker_table = {{}, {{0, 5, 6}, {0, 1, 2, 4, 3}}, {{0, 3, 7}, {0, 1, 4}}};
    p.receive = {{{2, 6, 5, 1}, {3, 1, 6, 1}},
                 {{1, 4, 6, 2}, {2, 1, 4, 2}, {3, 7, 4, 0}, {4, 1, 7, 0}},
                 {{2, 5, 6, 1}, {3, 1, 5, 1}}};
    p.send = {{{3, 7, 4, 1}, {4, 1, 7, 1}},
              {{2, 6, 5, 0}, {3, 1, 6, 0}, {2, 5, 6, 2}, {3, 1, 5, 2}},
              {{1, 4, 6, 1}, {2, 1, 4, 1}}};
  }
  return p;
}

// Owner of a cell of the hand partition, -1 outside the domain.
inline int HandOwner(const HandPartition& p, int row, int col) {
  const char ch = p.owners[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)];
  return ch == '.' ? -1 : ch - '0';
}

// Rows held by a process: all on process 0, the own rows and one halo row
// on each side on a worker.
inline int HeldFirst(const HandPartition& p, int rank) {
  return rank == 0 ? 1 : std::max(p.first_row[static_cast<std::size_t>(rank)] - 1, 1);
}
inline int HeldLast(const HandPartition& p, int rank) {
  return rank == 0 ? kStripRows
                   : std::min(p.last_row[static_cast<std::size_t>(rank)] + 1, kStripRows);
}

// Everything one process needs to run the exchanges of the hand partition.
struct ProcessPartition {
  HandPartition hand;
  Matrix2 owners;
  Matrix2 table;
  std::vector<ColumnRange> columns;
  StripLayout layout;

  ProcessPartition(int rank, int size) : hand(PartitionFor(size)) {
    const int first = HeldFirst(hand, rank);
    const int last = HeldLast(hand, rank);
    owners = Matrix2(first, last, kStripCols, kStripRows);
    owners.Fill(kNd);
    for (int r = first; r <= last; ++r)
      for (int c = 1; c <= kStripCols; ++c) {
        const int o = HandOwner(hand, r, c);
        if (o >= 0) owners[r][c] = o;
      }
    const auto r0 = static_cast<std::size_t>(rank);
    columns = AllColumnRanges();
    if (rank == 0) {
      table = Matrix2(1, kStripRows, kStripCols, kStripRows);
      for (int r = 1; r <= kStripRows; ++r) {
        const auto& row = hand.root_table[static_cast<std::size_t>(r - 1)];
        for (std::size_t s = 0; s < row.size(); ++s) table[r][static_cast<int>(s)] = row[s];
      }
    } else {
      table = Matrix2(hand.first_row[r0], hand.last_row[r0], kStripCols, kStripRows);
      for (int r = hand.first_row[r0]; r <= hand.last_row[r0]; ++r) {
        const auto& row = hand.worker_table[r0][static_cast<std::size_t>(r - hand.first_row[r0])];
        for (std::size_t s = 0; s < row.size(); ++s) table[r][static_cast<int>(s)] = row[s];
      }
      for (int r = 0; r <= kStripRows; ++r)
        if (r < hand.first_row[r0] || r > hand.last_row[r0])
          columns[static_cast<std::size_t>(r)] = ColumnRange{};
    }
    layout.nrows = kStripRows;
    layout.ncols = kStripCols;
    layout.nodata = kNd;
    layout.first_row = hand.first_row[r0];
    layout.last_row = hand.last_row[r0];
    layout.owners = &owners;
    layout.strips = &table;
    layout.columns = &columns;
    layout.halo_send = &hand.send[r0];
    layout.halo_receive = &hand.receive[r0];
  }
  ProcessPartition(const ProcessPartition&) = delete;
  ProcessPartition& operator=(const ProcessPartition&) = delete;
};

}  // namespace torva::test
