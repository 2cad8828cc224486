#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/zonal_statistic.h"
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
  par::ReduceStatisticsSums(sums.data()->data(), 3);
  if (rank != 0) return;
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
  TableOutput table_file{name, 2001};
  zonalstatistic table(diag, {nullptr, 1, 1, sums, 2}, table_file, {4, "", {}});
  EXPECT_EQ(table.WriteHeader("g", "m", list), rank == 0 ? 0 : -1);
  // Six cells dealt out to the processes in turn. Zone 1: 1, 2, 3 (weight 1):
  // mean 2. Zone 2: 4, 5 (weight 1) and 6 (weight 2): 21 / 4 = 5.25.
  // Total: 27 / 7 = 3.857142...
  const struct {
    int zone;
    double value, weight;
  } cells[] = {{1, 1, 1}, {1, 2, 1}, {1, 3, 1}, {2, 4, 1}, {2, 5, 1}, {2, 6, 2}};
  table.ResetZones();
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

// Cell values whose double sum depends on the order of the additions (from
// the left, 1e16 + 1 rounds back to 1e16). Zone 1: 1e16, 1, 1, -1e16, 0.25,
// exact sum 2.25 over 5 cells (mean 0.45). Zone 2: 3, -1e16, 1e16, 0.5, exact
// sum 3.5 over 4 cells (mean 0.875). Total: 5.75 / 9 = 0.63888...
constexpr double kOrderValues[] = {1e16, 1.0, 1.0, -1e16, 0.25, 3.0, -1e16, 1e16, 0.5};
constexpr int kOrderZones[] = {1, 1, 1, 1, 1, 2, 2, 2, 2};
constexpr int kOrderCells = 9;

TEST(ZonalStatisticMpi, ZoneSumsAreExactForAnyProcessCountAndOrder) {
  const int rank = par::Rank();
  const int size = par::Size();
  std::ostringstream screen;
  DiagStream diag(screen);
  test::TempDir dir;
  // The cells lie in row 1, columns 1..9; every way below deals them out to
  // the processes differently and adds them in another order, as other
  // partitions and thread counts would.
  enum class Way { kForward, kBackward, kRowRunsSplit, kRowValuesBlocks };
  for (const Way way : {Way::kForward, Way::kBackward, Way::kRowRunsSplit, Way::kRowValuesBlocks}) {
    SCOPED_TRACE(static_cast<int>(way));
    std::vector<ZoneSums> sums(3, ZoneSums{});
    sums[1][kZoneCode] = 1;
    sums[1][kZoneShare] = 0.5;
    sums[2][kZoneCode] = 2;
    sums[2][kZoneShare] = 0.5;
    std::string name = dir.file("order" + std::to_string(static_cast<int>(way)) + ".txt");
    TableOutput table_file{name, 2001};
    zonalstatistic table(diag, {nullptr, 1, kOrderCells, sums, 2}, table_file, {4, "", {}});
    StatisticsList list;
    table.WriteHeader("g", "m", list);
    table.ResetZones();
    std::vector<double> row(kOrderCells + 1, 0.0);
    for (int c = 1; c <= kOrderCells; ++c) row[std::size_t(c)] = kOrderValues[c - 1];
    switch (way) {
      case Way::kForward:
        for (int i = 0; i < kOrderCells; ++i)
          if (i % size == rank) table.AddValue(1, i + 1, kOrderZones[i], kOrderValues[i], 1.0);
        break;
      case Way::kBackward:
        for (int i = kOrderCells - 1; i >= 0; --i)
          if ((kOrderCells - 1 - i) % size == rank)
            table.AddValue(1, i + 1, kOrderZones[i], kOrderValues[i], 1.0);
        break;
      case Way::kRowRunsSplit: {
        // Runs of one zone, the first split after its second cell; the runs
        // go to the processes in turn, backwards.
        const std::vector<zonalstatistic::ZoneRun> runs = {{1, 2, 1}, {3, 5, 1}, {6, 9, 2}};
        for (int k = 2; k >= 0; --k)
          if (k % size == rank) table.AddRowRuns(1, &runs[std::size_t(k)], 1, row.data());
        break;
      }
      case Way::kRowValuesBlocks: {
        // Blocks of three columns to the processes in turn, the zone -1
        // leaving out the cells of the other processes.
        std::vector<int> zones(kOrderCells, -1);
        for (int i = 0; i < kOrderCells; ++i)
          if ((i / 3) % size == rank) zones[std::size_t(i)] = kOrderZones[i];
        table.AddRowValues(1, 1, kOrderCells, zones.data(), &row[1]);
        break;
      }
    }
    table.Reduce({.hour = 0, .day = 1, .month = 1, .year = 2000}, 1);
    table.Finish();
    if (rank != 0) continue;
    EXPECT_EQ(sums[1][kZoneValueSum], 2.25);
    EXPECT_EQ(sums[1][kZoneWeightSum], 5.0);
    EXPECT_EQ(sums[1][kZoneWeightingSum], 5.0);
    EXPECT_EQ(sums[2][kZoneValueSum], 3.5);
    EXPECT_EQ(sums[2][kZoneWeightSum], 4.0);
    EXPECT_EQ(sums[2][kZoneWeightingSum], 4.0);
    EXPECT_EQ(test::ReadFile(name),
              "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\ttot_average\n"
              "g_submodel:m\n"
              "--\t--\t--\t--\t0.5000000\t0.5000000\t1.0000\n"
              "2000\t 1\t 1\t 0\t0.4500\t0.8750\t0.6389\n");
  }
}

// What a sub-model writes into the records directly is summed over the
// processes as before, and the cells added through the table come on top.
TEST(ZonalStatisticMpi, DirectRecordsAndAddedCellsCombine) {
  const int rank = par::Rank();
  const int size = par::Size();
  std::ostringstream screen;
  DiagStream diag(screen);
  test::TempDir dir;
  std::vector<ZoneSums> sums(2, ZoneSums{});
  sums[1][kZoneCode] = 1;
  sums[1][kZoneShare] = 1.0;
  std::string name = dir.file("direct.txt");
  TableOutput table_file{name, 1001};
  zonalstatistic table(diag, {nullptr, 1, 1, sums, 1}, table_file, {4, "", {}});
  table.ResetZones();
  // Every process: record (1, 2, -, -, 1) directly and a cell of value 4.
  sums[1][kZoneWeightSum] = 1.0;
  sums[1][kZoneValueSum] = 2.0;
  sums[1][kZoneWeightingSum] = 1.0;
  table.AddValue(1, 1, 1, 4.0, 1.0);
  table.CombineSums(1);
  if (rank == 0) {
    EXPECT_EQ(sums[1][kZoneWeightSum], 2.0 * size);
    EXPECT_EQ(sums[1][kZoneValueSum], 6.0 * size);
    EXPECT_EQ(sums[1][kZoneWeightingSum], 2.0 * size);
  } else {
    EXPECT_EQ(sums[1][kZoneValueSum], 6.0);  // the own sums
  }
  table.Finish();
}

// Three tables of different zones and kinds, each with cells dealt out to
// the processes and values written into the records directly, formed over
// two steps: reduced in one batch per step they give the same records and
// files as reduced one by one.
struct BatchTable {
  int zones;
  int statcode;
  double offset;  // added to the cell values of the table
};
constexpr BatchTable kBatchTables[] = {{2, 2001, 0.0}, {5, 4002, 1e16}, {1, 1001, -3.5}};

// Records of zones 0..n, zone z with code z and share 1 / n.
std::vector<ZoneSums> EvenZones(int n) {
  std::vector<ZoneSums> sums(std::size_t(n) + 1, ZoneSums{});
  for (int z = 1; z <= n; ++z) {
    sums[std::size_t(z)][kZoneCode] = z;
    sums[std::size_t(z)][kZoneShare] = 1.0 / n;
  }
  return sums;
}

struct BatchRun {
  std::vector<std::vector<ZoneSums>> sums;
  std::vector<std::string> files;
};

BatchRun RunTables(const test::TempDir& dir, const std::string& tag, bool batched) {
  const int rank = par::Rank();
  const int size = par::Size();
  std::ostringstream screen;
  DiagStream diag(screen);
  StatisticsList list;
  BatchRun run;
  std::vector<std::unique_ptr<zonalstatistic>> tables;
  run.sums.resize(std::size(kBatchTables));
  for (std::size_t t = 0; t < std::size(kBatchTables); ++t) {
    const BatchTable& b = kBatchTables[t];
    std::vector<ZoneSums>& sums = run.sums[t];
    sums = EvenZones(b.zones);
    TableOutput file{dir.file(tag + std::to_string(t) + ".txt"), b.statcode};
    tables.push_back(std::make_unique<zonalstatistic>(
        diag, ZoneLayout{nullptr, 1, 12, sums, b.zones}, file, TableFormat{4, "", {}}));
    tables.back()->WriteHeader("g", "m", list);
  }
  for (int step = 1; step <= 2; ++step) {
    std::optional<StatisticsBatch> batch;
    if (batched) batch.emplace();
    for (std::size_t t = 0; t < tables.size(); ++t) {
      const BatchTable& b = kBatchTables[t];
      zonalstatistic& table = *tables[t];
      table.ResetZones();
      // Twelve cells, cell i of zone 1 + i % zones, to process i % size.
      for (int i = 0; i < 12; ++i)
        if (i % size == rank)
          table.AddValue(1, i + 1, 1 + i % b.zones, b.offset * (i % 2 ? 1 : -1) + i * step, 1.0);
      // A record written directly on every process.
      run.sums[t][1][kZoneValueSum] = 0.1 * (rank + 1) * step;
      table.Reduce({.hour = step, .day = 1, .month = 1, .year = 2000}, 1);
    }
    if (batched) {
      EXPECT_EQ(batch->queued(), par::Size() > 1 ? tables.size() : 0u);
      batch->Flush();
    }
  }
  for (auto& table : tables) {
    table->Finish();
    run.files.push_back(rank == 0 ? test::ReadFile(table->file_name()) : "");
  }
  return run;
}

TEST(StatisticsBatchMpi, TablesReducedTogetherGiveTheRecordsOfOneByOne) {
  test::TempDir dir;
  const BatchRun single = RunTables(dir, "single", false);
  const BatchRun batched = RunTables(dir, "batched", true);
  for (std::size_t t = 0; t < std::size(kBatchTables); ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(single.sums[t].size(), batched.sums[t].size());
    for (std::size_t z = 0; z < single.sums[t].size(); ++z)
      for (std::size_t f = 0; f < 5; ++f)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(single.sums[t][z][f]),
                  std::bit_cast<std::uint64_t>(batched.sums[t][z][f]))
            << "zone " << z << " field " << f;
    EXPECT_EQ(single.files[t], batched.files[t]);
    if (par::Rank() == 0) {
      EXPECT_NE(batched.files[t].find("2000\t 1\t 1\t 2"), std::string::npos);
    }
  }
}

// A table reduced twice before the flush keeps both rows: the second
// reduction first flushes the queue.
TEST(StatisticsBatchMpi, TableQueuedAgainFlushesFirst) {
  std::ostringstream screen;
  DiagStream diag(screen);
  test::TempDir dir;
  StatisticsList list;
  std::vector<ZoneSums> sums = EvenZones(1);
  TableOutput file{dir.file("twice.txt"), 1001};
  zonalstatistic table(diag, {nullptr, 1, 1, sums, 1}, file, {2, "", {}});
  table.WriteHeader("g", "m", list);
  {
    StatisticsBatch batch;
    for (int step = 1; step <= 2; ++step) {
      table.ResetZones();
      if (par::Rank() == 0) table.AddValue(1, 1, 1, 2.0 * step, 1.0);
      table.Reduce({.hour = step, .day = 1, .month = 1, .year = 2000}, 1);
    }
    batch.Flush();
    EXPECT_EQ(batch.queued(), 0u);
  }
  table.Finish();
  if (par::Rank() != 0) return;
  EXPECT_EQ(test::ReadFile(file.file),
            "YY\tMM\tDD\tHH\ttot_average\n"
            "g_submodel:m\n"
            "--\t--\t--\t--\t1.0000\n"
            "2000\t 1\t 1\t 1\t2.00\n"
            "2000\t 1\t 1\t 2\t4.00\n");
}

}  // namespace
}  // namespace torva
