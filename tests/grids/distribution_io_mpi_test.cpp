// Binary grids and stacks read and written by all processes together, on
// 1, 2 and 3 processes. Process 0 writes or reads the files with plain
// streams to compare.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "distribution_fixture.h"
#include "grids/distribution.h"
#include "grids/distribution_io.h"
#include "grids/distribution_records.h"
#include "grids/distribution_strips.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::HandOwner;
using test::kNd;
using test::kStripCols;
using test::kStripRows;

double S(int r, int c, int l) { return 100.0 * r + c + 0.25 * l; }

// Twelve header values, then the values, in either precision.
std::string FileBytes(const std::vector<double>& values, bool double_precision) {
  std::string bytes;
  for (double v : values) {
    if (double_precision) {
      bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    } else {
      const float f = static_cast<float>(v);
      bytes.append(reinterpret_cast<const char*>(&f), sizeof f);
    }
  }
  return bytes;
}

std::vector<double> Header(int nrows, int ncols, int levels) {
  return {double(ncols), double(nrows), 10, 20, 5, kNd, 0, 0, 0, 0, 0, double(levels)};
}

class CollectiveIo : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_name = dir.path().string();
    par::Broadcast(diag, dir_name);  // every process uses process 0's directory
  }
  void TearDown() override { par::Barrier(); }
  std::string File(const std::string& name) const { return dir_name + "/" + name; }

  int rank = par::Rank();
  int size = par::Size();
  test::TempDir dir;
  std::string dir_name;
  std::ostringstream screen;
  DiagStream diag{screen};
};

TEST_F(CollectiveIo, EveryProcessReadsItsOwnRowsOfGridsAndStacks) {
  const test::HandPartition hand = test::PartitionFor(size);
  const int first = hand.first_row[static_cast<std::size_t>(rank)];
  const int last = hand.last_row[static_cast<std::size_t>(rank)];
  const int levels = 2;
  for (bool dbl : {true, false}) {
    const std::string grid_path = File(dbl ? "g8.bin" : "g4.bin");
    const std::string stack_path = File(dbl ? "s8.bin" : "s4.bin");
    if (rank == 0) {
      std::vector<double> grid = Header(kStripRows, kStripCols, 0);
      std::vector<double> stack = Header(kStripRows, kStripCols, levels);
      for (int r = 1; r <= kStripRows; ++r)
        for (int c = 1; c <= kStripCols; ++c) {
          grid.push_back(S(r, c, 0));
          for (int l = 0; l <= levels; ++l) stack.push_back(S(r, c, l));
        }
      test::WriteFile(grid_path, FileBytes(grid, dbl));
      test::WriteFile(stack_path, FileBytes(stack, dbl));
    }
    par::Barrier();
    Matrix2 grid(first, last, kStripCols, kStripRows);
    Matrix3 stack(first, last, kStripCols, levels, kStripRows);
    par::ReadGridRows(diag, grid_path, kStripCols, dbl, first, last, grid);
    par::ReadStackRows(diag, stack_path, kStripCols, dbl, first, last, stack);
    for (int r = first; r <= last; ++r)
      for (int c = 1; c <= kStripCols; ++c) {
        EXPECT_EQ(grid[r][c], S(r, c, 0)) << "rank " << rank << " " << r << "," << c;
        for (int l = 0; l <= levels; ++l) EXPECT_EQ(stack[r][c][l], S(r, c, l));
      }
  }
}

TEST_F(CollectiveIo, MissingFileIsFatal21OnEveryProcess) {
  Matrix2 grid(1, kStripRows, kStripCols, kStripRows);
  EXPECT_EQ(test::FatalCode([&] {
              par::ReadGridRows(diag, File("missing.bin"), kStripCols, true, 1, 1, grid);
            }),
            21);
}

// Writes a stack of the partition given by owner strings (top row first)
// and own rows, and compares the file with the expected bytes on process 0.
void WriteAndCompare(DiagStream& diag, const std::string& path,
                     const std::vector<std::string>& owners, const std::vector<int>& first_rows,
                     const std::vector<int>& last_rows, bool dbl) {
  const int rank = par::Rank();
  const int nrows = static_cast<int>(owners.size());
  const int ncols = static_cast<int>(owners[0].size());
  const int levels = 1;
  auto owner = [&](int r, int c) {
    const char ch = owners[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
    return ch == '.' ? -1 : ch - '0';
  };
  const int own_first = first_rows[static_cast<std::size_t>(rank)];
  const int own_last = last_rows[static_cast<std::size_t>(rank)];
  const int held_first = rank == 0 ? 1 : std::max(own_first - 1, 1);
  const int held_last = rank == 0 ? nrows : std::min(own_last + 1, nrows);
  Matrix2 owner_grid(held_first, held_last, ncols, nrows);
  // Own cells hold their values, cells outside the domain no-data, the
  // cells of other processes something that must not reach the file.
  Matrix3 stack(held_first, held_last, ncols, levels, nrows);
  for (int r = held_first; r <= held_last; ++r)
    for (int c = 1; c <= ncols; ++c) {
      const int o = owner(r, c);
      owner_grid[r][c] = o < 0 ? kNd : o;
      for (int l = 0; l <= levels; ++l)
        stack[r][c][l] = o == rank ? S(r, c, l) : o < 0 ? kNd : -5.0;
    }
  StripLayout layout;
  layout.nrows = nrows;
  layout.ncols = ncols;
  layout.first_row = own_first;
  layout.last_row = own_last;
  layout.owners = &owner_grid;
  GridGeometry g = test::WholeGeometry(nrows, ncols);
  g.xllcorner = 10;
  g.yllcorner = 20;
  g.cellsize = 5;
  par::WriteStackFile(diag, path, g, dbl, layout, stack);
  par::Barrier();
  if (rank != 0) return;
  std::vector<double> expected = Header(nrows, ncols, levels);
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c)
      for (int l = 0; l <= levels; ++l) expected.push_back(owner(r, c) < 0 ? kNd : S(r, c, l));
  EXPECT_EQ(test::ReadFile(path), FileBytes(expected, dbl)) << path;
}

TEST_F(CollectiveIo, StackWrittenByAllProcessesHoldsEveryCellOnce) {
  const test::HandPartition hand = test::PartitionFor(size);
  WriteAndCompare(diag, File("w8.bin"), hand.owners, hand.first_row, hand.last_row, true);
  WriteAndCompare(diag, File("w4.bin"), hand.owners, hand.first_row, hand.last_row, false);
}

// Each process owns two cells at the end of one row, and a row outside the
// domain follows: the cells outside the domain after a process's last row
// and before the next process's first cell are no process's own run, and
// still hold no-data in the file.
TEST_F(CollectiveIo, CellsBetweenTheProcessesRowsAreWrittenAsNoData) {
  std::vector<std::string> owners;
  std::vector<int> first(static_cast<std::size_t>(size)), last(static_cast<std::size_t>(size));
  for (int k = 0; k < size; ++k) {
    const int q = size - 1 - k;
    owners.push_back(std::string("..") + char('0' + q) + char('0' + q));
    owners.push_back("....");
    first[static_cast<std::size_t>(q)] = last[static_cast<std::size_t>(q)] = 2 * k + 1;
  }
  WriteAndCompare(diag, File("gaps.bin"), owners, first, last, true);
}

}  // namespace
}  // namespace torva
