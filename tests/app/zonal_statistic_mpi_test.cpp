/*
 * Runs the same test code on every process and checks what arrives on process 0: first the
 * field-wise sums over the processes, then the table row built from such sums. Each process adds
 * its own part of the cells, and Reduce and Finish are called on all of them, while the row is
 * compared on process 0 only.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/zonal_statistic.h"
#include "core/diag_stream.h"
#include "grids/distribution.h"
#include "support/test_support.h"

namespace torva {
namespace {

TEST(StatisticsSums, FieldsZeroOneAndFourAreSummedOnProcessZero) {
  const int rank = par::Rank();
  const int size = par::Size();
  // Record z of process r: fields r + z, 10 r, code, share, 100 + z.
  std::vector<ZoneSums> sums(3);
  for (int z = 0; z < 3; ++z)
    sums[static_cast<std::size_t>(z)] = {double(rank + z), 10.0 * rank, 7.0 + rank, 0.5, 100.0 + z};
  // The three records go in as one run of doubles, so they must lie end to end.
  par::ReduceStatisticsSums(sums.data()->data(), 3);
  if (rank != 0) return;
  // This is 0 + 1 + ... + (size - 1). With 3 processes it is 3, so record 2 must hold 3 + 3 * 2 =
  // 9 in field 0.
  const double rank_sum = size * (size - 1) / 2.0;
  for (int z = 0; z < 3; ++z) {
    const ZoneSums& s = sums[static_cast<std::size_t>(z)];
    EXPECT_EQ(s[0], rank_sum + size * z);
    EXPECT_EQ(s[1], 10.0 * rank_sum);
    EXPECT_EQ(s[2], 7.0);  // process 0's own code and share
    EXPECT_EQ(s[3], 0.5);
    EXPECT_EQ(s[4], size * (100.0 + z));
  }
}

TEST(ZonalStatisticMpi, RowIsTheSameForAnyNumberOfProcesses) {
  const int rank = par::Rank();
  const int size = par::Size();
  std::ostringstream screen;
  DiagStream diag(screen);
  test::TempDir dir;
  StatisticsList list;
  std::vector<ZoneSums> sums(3, ZoneSums{});
  sums[1][kZoneCode] = 1;
  sums[1][kZoneShare] = 0.4;
  sums[2][kZoneCode] = 2;
  sums[2][kZoneShare] = 0.6;
  std::string name = dir.file("mpi.txt");
  zonalstatistic table(diag, nullptr, 1, 1, sums, 2, 2001, 4, name, "", {});
  EXPECT_EQ(table.WriteHeader("g", "m", list), rank == 0 ? 0 : -1);
  // Six cells dealt out to the processes in turn. Zone 1: 1, 2, 3 (weight 1):
  // mean 2. Zone 2: 4, 5 (weight 1) and 6 (weight 2): 21 / 4 = 5.25.
  // Total: 27 / 7 = 3.857142...
  const struct {
    int zone;
    double value, weight;
  } cells[] = {{1, 1, 1}, {1, 2, 1}, {1, 3, 1}, {2, 4, 1}, {2, 5, 1}, {2, 6, 2}};
  table.ResetZones();
  // With 2 processes, process 0 takes 1, 3, 5 and process 1 takes 2, 4, 6. Zone 2 then has the
  // means 5 and 16 / 3, whose plain average 5.1667 is not 5.25, so sums and weights must be
  // combined before the division.
  for (int i = 0; i < 6; ++i)
    if (i % size == rank) table.AddValue(1, 1, cells[i].zone, cells[i].value, cells[i].weight);
  table.Reduce({.hour = 5, .day = 4, .month = 3, .year = 2002}, 1);
  table.Finish();
  if (rank != 0) {
    EXPECT_FALSE(std::filesystem::exists(name));
    return;
  }
  EXPECT_EQ(test::ReadFile(name),
            "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\ttot_average\n"
            "g_submodel:m\n"
            "--\t--\t--\t--\t0.4000000\t0.6000000\t1.0000\n"
            "2002\t 3\t 4\t 5\t2.0000\t5.2500\t3.8571\n");
}

}  // namespace
}  // namespace torva
