/*
 * Drives the zone statistics table through its whole life and compares the records, the rows and
 * the written file with figures worked out by hand. A table is built over zone records owned by
 * the test, WriteHeader writes the head lines and registers an entry in a StatisticsList, and then
 * each time step runs ResetZones, adds cell values and calls Reduce. Reduce combines the number of
 * steps given by the statcode into one buffered row, which reaches the file when the buffer fills
 * or at Finish. Two tests feed the same cells once by AddValue and once as row runs through
 * partial exact sums, and require identical records.
 */
#include "app/base/zonal_statistic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "model_fixture.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::FatalCode;
using test::Lines;
using test::ReadFile;
using test::TempDir;

// Zone records 0..n for the given codes and shares, sums cleared.
std::vector<ZoneSums> Zones(const std::vector<int>& codes, const std::vector<double>& shares) {
  // One record more than there are codes: record 0 takes values whose zone number matches no zone,
  // and zone z keeps its code and share in record z. The shares must be at least as many as the
  // codes, since the loop reads both by the same index.
  std::vector<ZoneSums> sums(codes.size() + 1, ZoneSums{});
  for (std::size_t z = 1; z <= codes.size(); ++z) {
    sums[z][kZoneCode] = codes[z - 1];
    sums[z][kZoneShare] = shares[z - 1];
  }
  return sums;
}

// Members are built in the order they are declared, so screen_ has to stand before diag_, which is
// constructed on it. The list belongs to the fixture and not to a table, so its entries can be
// checked after a table has finished.
class ZonalStatisticTest : public ::testing::Test {
 protected:
  std::ostringstream screen_;
  DiagStream diag_{screen_};
  TempDir dir_;
  StatisticsList list_;
};

// With statcode 2024 the 24 hourly steps make a single row of both zones and the total. The shares
// 0.25 and 0.75 match the cell counts 1 and 3, so weighting by share and weighting by cell agree
// here: (1.25 + 3 * 2.5) / 4 is also 2.1875.
TEST_F(ZonalStatisticTest, WorkedExampleByteForByte) {
  std::vector<ZoneSums> sums = Zones({3, 5}, {0.25, 0.75});
  TableOutput table_file{"temp.txt", 2024};
  zonalstatistic table(diag_, {nullptr, 1, 1, sums, 2}, table_file,
                       {2, dir_.path().string() + "/", {}});
  // The constructor puts the directory in front of the name inside the caller's table_file, so
  // later reads have to use table_file.file. The directory is joined as it stands, which is why
  // the test supplies the closing slash.
  EXPECT_EQ(table_file.file, dir_.file("temp.txt"));
  EXPECT_EQ(table.WriteHeader("temperature", "meteo", list_), 0);
  // Zone "3": one cell of 1.25; zone "5": three cells of 2.5; every hour of a day.
  for (int hour = 1; hour <= 24; ++hour) {
    // A step starts from cleared sums. Without this call the cells of earlier hours would stay in
    // the records and be counted again by each later Reduce.
    table.ResetZones();
    table.AddValue(1, 1, 1, 1.25, 1.0);
    for (int c = 0; c < 3; ++c) table.AddValue(1, 1, 2, 2.5, 1.0);
    table.Reduce({.hour = hour, .day = 1, .month = 1, .year = 2000}, 1);
  }
  // All 24 steps have been combined, but the row is still in memory; it is Finish below that puts
  // it into the file.
  EXPECT_EQ(table.rows_buffered(), 1);
  // The descriptor sees the row: zone means and the total (0.25 * 1.25 + 0.75 * 2.5).
  const StatisticsListEntry& entry = list_[0];
  ASSERT_FALSE(entry.free());
  EXPECT_EQ(entry.arrays->name, "temperature_submodel:meteo");
  // The arrays are indexed like the zone records: slot 0 is unused, 1 and 2 are the zones, 3 is
  // the total with share 1.0 and no code, and one spare slot follows.
  EXPECT_EQ(entry.arrays->codes, (std::vector<int>{0, 3, 5, 0, 0}));
  EXPECT_EQ(entry.arrays->shares, (std::vector<double>{0, 0.25, 0.75, 1.0, 0}));
  EXPECT_EQ(entry.arrays->current[1], 1.25);
  EXPECT_EQ(entry.arrays->current[2], 2.5);
  // The descriptor holds the unrounded mean, while the file shows it with the table's two decimals
  // as 2.19.
  EXPECT_EQ(entry.arrays->current[3], 2.1875);
  table.Finish();
  // The expected file is three head lines (columns, table name, shares) and then the rows. The row
  // carries the date of the last step it combines, hour 24, and not that of the first.
  EXPECT_EQ(ReadFile(table_file.file),
            "YY\tMM\tDD\tHH\t\"3\"\t\"5\"\ttot_average\n"
            "temperature_submodel:meteo\n"
            "--\t--\t--\t--\t0.2500000\t0.7500000\t1.0000\n"
            "2000\t 1\t 1\t24\t1.25\t2.50\t2.19\n");
  // One row of three values and the date: (3 + 4) * 8 bytes.
  EXPECT_EQ(screen_.str(), "write " + table_file.file + "(56 of 2097152 buffer-bytes)\n");
  EXPECT_FALSE(list_[0].free());  // the entry outlives the finished table
  EXPECT_EQ(list_[0].arrays->current[3], 2.1875);
}

// One statcode with the file it should give. A null header_columns stands for a table that is
// switched off: WriteHeader returns -1, no file appears and the list stays empty. An empty rows
// list with columns means that only the head lines are written.
struct StatcodeCase {
  int statcode;
  std::vector<int> output_list;
  const char* header_columns;     // after "YY\tMM\tDD\tHH"
  std::vector<std::string> rows;  // after "2000\t 1\t 1\t"
};

// Six steps s = 1..6. Zone 10: one cell of s (weight 1): mean s. Zone 20: a
// cell of 2s (weight 1) and one of 4s (weight 3): mean 14s / 4 = 3.5s.
// Step total: 15s / 5 = 3s.
TEST_F(ZonalStatisticTest, StatcodesSelectColumnsAndCombineSteps) {
  // The last three digits give the steps per row, and the thousands choose columns and
  // combination: 1 the total and 2 all zones with the total, as means; 3 and 4 the same columns as
  // sums of step means; 5 and 6 the zones of output_list with the total, as mean and as sum. For
  // 4003 the second row of zone 20 is 14 + 17.5 + 21 = 52.5.
  const StatcodeCase cases[] = {
      {1000, {}, nullptr, {}},  // off
      {1001,
       {},
       "\ttot_average",
       {" 1\t3.00", " 2\t6.00", " 3\t9.00", " 4\t12.00", " 5\t15.00", " 6\t18.00"}},
      {2001,
       {},
       "\t\"10\"\t\"20\"\ttot_average",
       {" 1\t1.00\t3.50\t3.00", " 2\t2.00\t7.00\t6.00", " 3\t3.00\t10.50\t9.00",
        " 4\t4.00\t14.00\t12.00", " 5\t5.00\t17.50\t15.00", " 6\t6.00\t21.00\t18.00"}},
      // Means over three steps: (1 + 2 + 3) / 3, 14 * 6 / 12, 15 * 6 / 15.
      {2003,
       {},
       "\t\"10\"\t\"20\"\ttot_average",
       {" 3\t2.00\t7.00\t6.00", " 6\t5.00\t17.50\t15.00"}},
      {1003, {}, "\ttot_average", {" 3\t6.00", " 6\t15.00"}},
      // Sums of the step means: 1 + 2 + 3, 3.5 * 6, 3 * 6.
      {4003,
       {},
       "\t\"10\"\t\"20\"\ttot_average",
       {" 3\t6.00\t21.00\t18.00", " 6\t15.00\t52.50\t45.00"}},
      {3003, {}, "\ttot_average", {" 3\t18.00", " 6\t45.00"}},
      {5003, {20}, "\t\"20\"\ttot_average", {" 3\t7.00\t6.00", " 6\t17.50\t15.00"}},
      {6001,
       {10, 20, 30},
       "\t\"10\"\t\"20\"\ttot_average",
       {" 1\t1.00\t3.50\t3.00", " 2\t2.00\t7.00\t6.00", " 3\t3.00\t10.50\t9.00",
        " 4\t4.00\t14.00\t12.00", " 5\t5.00\t17.50\t15.00", " 6\t6.00\t21.00\t18.00"}},
      {6002,
       {10},
       "\t\"10\"\ttot_average",
       {" 2\t3.00\t9.00", " 4\t7.00\t21.00", " 6\t11.00\t33.00"}},
      // Above 6: the total only, summed: 3 + 6, 9 + 12, 15 + 18.
      {7002, {}, "\ttot_average", {" 2\t9.00", " 4\t21.00", " 6\t33.00"}},
      {2000, {}, "\t\"10\"\t\"20\"\ttot_average", {}},  // no step count: never a row
  };
  // The records, the list and the output name are made anew for each case, so that no sums carry
  // over and the first registration gets entry 0 again.
  for (const StatcodeCase& c : cases) {
    SCOPED_TRACE(c.statcode);
    std::vector<ZoneSums> sums = Zones({10, 20}, {0.4, 0.6});
    std::string name = dir_.file("stat_" + std::to_string(c.statcode) + ".txt");
    StatisticsList list;
    TableOutput table_file{name, c.statcode};
    zonalstatistic table(diag_, {nullptr, 1, 1, sums, 2}, table_file, {2, "", c.output_list});
    // The return value is the index of the entry taken in the list, or -1 if none was registered.
    EXPECT_EQ(table.WriteHeader("g", "m", list), c.header_columns ? 0 : -1);
    for (int s = 1; s <= 6; ++s) {
      table.ResetZones();
      // The third argument is the record number of the zone, not its code: 1 is zone 10 and 2 is
      // zone 20. The total follows the cell weights and not the shares; at s = 1 it is (1 + 2 + 4
      // * 3) / 5 = 3, where the shares 0.4 and 0.6 would give 2.5.
      table.AddValue(1, 1, 1, s, 1.0);
      table.AddValue(1, 1, 2, 2.0 * s, 1.0);
      table.AddValue(1, 1, 2, 4.0 * s, 3.0);
      table.Reduce({.hour = s, .day = 1, .month = 1, .year = 2000}, 1);
    }
    table.Finish();
    // A table that is off still accepts the full sequence of calls up to Finish; it just leaves no
    // trace.
    if (c.header_columns == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(name));
      EXPECT_TRUE(list[0].free());
      continue;
    }
    const std::vector<std::string> lines = Lines(ReadFile(name));
    // Asserted rather than expected, because the loop below indexes lines up to this count. For
    // statcode 2000 it also proves that six steps gave no row.
    ASSERT_EQ(lines.size(), 3 + c.rows.size());
    EXPECT_EQ(lines[0], std::string("YY\tMM\tDD\tHH") + c.header_columns);
    for (std::size_t r = 0; r < c.rows.size(); ++r)
      EXPECT_EQ(lines[3 + r], "2000\t 1\t 1\t" + c.rows[r]);
  }
}

TEST_F(ZonalStatisticTest, WeightingGridAndMissingWeights) {
  // Weighting grid of 2 x 2: (1,1) = 2, (1,2) = no data, (2,1) = 0.5, (2,2) = 3.
  Matrix2 grid(1, 2, 2, 0);
  // A cell weight and its grid weighting f multiply: a value enters the value sum as value *
  // weight * f, and the mean divides by the sum of weight * f. The entry -9999 means no data and
  // counts as f = 1, just like a cell outside the grid.
  grid[1][1] = 2.0;
  grid[1][2] = -9999.0;
  grid[2][1] = 0.5;
  grid[2][2] = 3.0;
  std::vector<ZoneSums> sums = Zones({1, 2, 3}, {0.5, 0.3, 0.2});
  std::string name = dir_.file("weighted.txt");
  TableOutput table_file{name, 2001};
  zonalstatistic table(diag_, {&grid, 2, 2, sums, 3}, table_file, {3, "", {}});
  table.WriteHeader("g", "m", list_);
  // Step 1. Zone 1: 10 at f = 2 and 4 at f = 1 (no data): 24 / 3 = 8.
  // Zone 2: 8 with weight 2 at f = 0.5, and 2 outside the grid (f = 1):
  // (8 + 2) / (1 + 1) = 5. Zone 3: no cell. Total: 34 / 5 = 6.8.
  table.ResetZones();
  table.AddValue(1, 1, 1, 10.0, 1.0);
  table.AddValue(1, 2, 1, 4.0, 1.0);
  table.AddValue(2, 1, 2, 8.0, 2.0);
  table.AddValue(3, 1, 2, 2.0, 1.0);
  table.AddValue(1, 1, 4, 50.0, 1.0);  // no such zone: zone 0, never written
  table.AddValue(1, 1, -1, 50.0, 1.0);
  table.Reduce({.hour = 4, .day = 3, .month = 2, .year = 2001}, 0);
  // The records are the caller's own and can be read after Reduce. Both stray values lie on cell
  // (1,1), where f = 2, yet the sum is 1 + 1 = 2: kZoneWeightSum adds the plain cell weights, and
  // the weighted ones go to kZoneWeightingSum. The 50s are also absent from the total of 6.8.
  EXPECT_EQ(sums[0][kZoneWeightSum], 2.0);
  // Step 2: no cell at all, so no zone and no total has a mean.
  table.ResetZones();
  // With a weight sum of zero there is nothing to divide by, so the row is still written but holds
  // -9999 in each column, the total included.
  table.Reduce({.hour = 5, .day = 3, .month = 2, .year = 2001}, 0);
  table.Finish();
  const std::vector<std::string> lines = Lines(ReadFile(name));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "--\t--\t--\t--\t0.5000000\t0.3000000\t0.2000000\t1.0000");
  EXPECT_EQ(lines[3], "2001\t 2\t 3\t 4\t8.000\t5.000\t-9999.000\t6.800");
  EXPECT_EQ(lines[4], "2001\t 2\t 3\t 5\t-9999.000\t-9999.000\t-9999.000\t-9999.000");
}

// Rows added by AddRowRunsTo into partial sums, in any order and split among
// several sets, give the zone records that AddValue cell by cell gives.
TEST_F(ZonalStatisticTest, PartialSumsOfRowRunsGiveTheCellByCellRecords) {
  // 3 rows of 4 cells; weighting 2 in row 2, none elsewhere.
  Matrix2 grid(1, 3, 4, 0);
  // Rows 1 and 3 are set to no data, so their cells count with weighting 1 while those of row 2
  // count twice.
  for (int c = 1; c <= 4; ++c) grid[1][c] = grid[3][c] = -9999.0;
  for (int c = 1; c <= 4; ++c) grid[2][c] = 2.0;
  // Values whose plain double sum depends on the order.
  const double values[4][5] = {{0, 0, 0, 0, 0},
                               {0, 1e15, 0.1, -1e15, 0.3},
                               {0, 0.7, 1e-3, 3e14, 0.2},
                               {0, -3e14, 0.1, 0.1, 1e-17}};
  // A run is first column, last column and zone, with both ends included. Rows and columns count
  // from 1, so index 0 is filler here and in values.
  const std::vector<zonalstatistic::ZoneRun> runs[4] = {
      {}, {{1, 2, 1}, {3, 4, 2}}, {{1, 4, 1}}, {{1, 1, 2}, {2, 4, 1}}};
  std::vector<ZoneSums> by_cell = Zones({1, 2}, {0.5, 0.5});
  std::vector<ZoneSums> by_part = Zones({1, 2}, {0.5, 0.5});
  std::string name_cell = dir_.file("cell.txt");
  std::string name_part = dir_.file("part.txt");
  TableOutput cell_table_file{name_cell, 2001};
  zonalstatistic cell_table(diag_, {&grid, 3, 4, by_cell, 2}, cell_table_file, {3, "", {}});
  TableOutput part_table_file{name_part, 2001};
  zonalstatistic part_table(diag_, {&grid, 3, 4, by_part, 2}, part_table_file, {3, "", {}});
  cell_table.ResetZones();
  part_table.ResetZones();
  for (int r = 1; r <= 3; ++r)
    for (const zonalstatistic::ZoneRun& run : runs[r])
      for (int c = run.first; c <= run.last; ++c)
        cell_table.AddValue(r, c, run.zone, values[r][c], 1.0);
  // Two zones and record 0 make three; a set of partial sums needs that many elements.
  ASSERT_EQ(part_table.zone_sum_count(), 3u);
  std::vector<zonalstatistic::ExactZoneSums> first(3), second(3);
  // Rows 3 and 1 go into one set and row 2 into the other, and the sets are then added in the
  // opposite order. With plain doubles this could change the last digits; exact sums must give the
  // same result for any order and split.
  for (int r : {3, 1})
    part_table.AddRowRunsTo(second, r, runs[r].data(), runs[r].size(), values[r]);
  part_table.AddRowRunsTo(first, 2, runs[2].data(), runs[2].size(), values[2]);
  part_table.AddExactSums(second);
  part_table.AddExactSums(first);
  // A set with fewer elements than zone_sum_count() is refused by an exception. The table's own
  // records are unaffected, as the comparison after Reduce shows.
  std::vector<zonalstatistic::ExactZoneSums> too_few(2);
  EXPECT_THROW(part_table.AddRowRunsTo(too_few, 1, runs[1].data(), runs[1].size(), values[1]),
               std::invalid_argument);
  const ModelDate date{.hour = 1, .day = 1, .month = 1, .year = 2001};
  cell_table.Reduce(date, 0);
  part_table.Reduce(date, 0);
  for (std::size_t z = 0; z < 3; ++z)
    for (int k : {kZoneWeightSum, kZoneValueSum, kZoneWeightingSum})
      EXPECT_EQ(by_part[z][static_cast<std::size_t>(k)], by_cell[z][static_cast<std::size_t>(k)])
          << "zone " << z << " field " << k;
  // Zone 1: weighting 2 + 8 + 3 = 13 from cells 1e15, 0.1 | 2 x (0.7, 1e-3, 3e14, 0.2) |
  // 0.1, 0.1, 1e-17: the exact sum 1.6e15 + 2.102, rounded once to the nearest
  // multiple of 0.25.
  EXPECT_EQ(by_part[1][kZoneWeightingSum], 13.0);
  // In this range 2.102 lies 0.102 above 2.0 and 0.148 below 2.25, so the fraction rounds down to
  // 2.0.
  EXPECT_EQ(by_part[1][kZoneValueSum], 1600000000000002.0);
  cell_table.Finish();
  part_table.Finish();
}

// Long runs, with and without cell weightings (some of them missing): the
// runs' exact sums, made by two sets of sums in different row orders, give
// the records of AddValue cell by cell. Values of both signs from 1e-12 to
// 1e6, whose plain double sums depend on the order; a run with a NaN and one
// with a value above 2^64 are summed cell by cell (their zones NaN and huge
// in both tables).
TEST_F(ZonalStatisticTest, LongRowRunsGiveTheCellByCellRecordsWithAndWithoutWeightings) {
  constexpr int kRows = 5;
  constexpr int kCols = 700;
  // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-40, 20);
  Matrix2 weightings(1, kRows, kCols, 0);
  Matrix2 values(1, kRows, kCols, 0);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      // Weightings lie between 0.25 and 0.75, and every seventh column has none, so the long runs
      // mix real weightings with the replacement value 1.
      weightings[r][c] = c % 7 == 0 ? -9999.0 : 0.5 + unit(random) * 0.25;
      values[r][c] = std::ldexp(unit(random), exponent(random));
    }
  values[4][100] = std::numeric_limits<double>::quiet_NaN();  // zone 3
  values[5][650] = 1e20;                                      // zone 2
  // Zone 9 is outside the zones 1..3 and counts as zone 0.
  const std::vector<zonalstatistic::ZoneRun> runs[kRows + 1] = {
      {},
      {{1, 350, 1}, {351, 700, 2}},
      {{1, 1, 2}, {2, 699, 1}, {700, 700, 9}},
      {{5, 600, 2}},
      {{1, 200, 3}, {201, 700, 1}},
      {{1, 600, 1}, {601, 700, 2}}};
  // The null pointer stands for a table without a weighting grid, where each cell counts with f =
  // 1.
  const Matrix2* const tables[] = {&weightings, nullptr};
  for (const Matrix2* weights : tables) {
    std::vector<ZoneSums> by_cell = Zones({1, 2, 3}, {0.5, 0.25, 0.25});
    std::vector<ZoneSums> by_part = Zones({1, 2, 3}, {0.5, 0.25, 0.25});
    std::string name_cell = dir_.file("cell.txt");
    std::string name_part = dir_.file("part.txt");
    TableOutput cell_table_file{name_cell, 2001};
    zonalstatistic cell_table(diag_, {weights, kRows, kCols, by_cell, 3}, cell_table_file,
                              {3, "", {}});
    TableOutput part_table_file{name_part, 2001};
    zonalstatistic part_table(diag_, {weights, kRows, kCols, by_part, 3}, part_table_file,
                              {3, "", {}});
    cell_table.ResetZones();
    part_table.ResetZones();
    for (int r = 1; r <= kRows; ++r)
      for (const zonalstatistic::ZoneRun& run : runs[r])
        for (int c = run.first; c <= run.last; ++c)
          cell_table.AddValue(r, c, run.zone, values[r][c], 1.0);
    std::vector<zonalstatistic::ExactZoneSums> first(4), second(4);
    // The row with 1e20 goes into the first set and the row with the NaN into the second, so both
    // special cases also pass through AddExactSums.
    for (int r : {5, 2, 3})
      part_table.AddRowRunsTo(first, r, runs[r].data(), runs[r].size(), values[r]);
    for (int r : {4, 1})
      part_table.AddRowRunsTo(second, r, runs[r].data(), runs[r].size(), values[r]);
    part_table.AddExactSums(second);
    part_table.AddExactSums(first);
    const ModelDate date{.hour = 1, .day = 1, .month = 1, .year = 2001};
    cell_table.Reduce(date, 0);
    part_table.Reduce(date, 0);
    for (std::size_t z = 0; z < 4; ++z)
      for (int k : {kZoneWeightSum, kZoneValueSum, kZoneWeightingSum}) {
        const double want = by_cell[z][static_cast<std::size_t>(k)];
        const double got = by_part[z][static_cast<std::size_t>(k)];
        // NaN is unequal even to itself, so an equality check would fail on two matching NaN sums.
        if (std::isnan(want))
          EXPECT_TRUE(std::isnan(got)) << "zone " << z << " field " << k;
        else
          EXPECT_EQ(got, want) << "zone " << z << " field " << k;
      }
    EXPECT_TRUE(std::isnan(by_part[3][kZoneValueSum]));
    // Column 650 is no multiple of 7, so its weighting is at least 0.25 and the cell adds at least
    // 2.5e19; the other values, near 1e6 at most, cannot bring the sum below the limit.
    EXPECT_GT(by_part[2][kZoneValueSum], 1e19);
    EXPECT_EQ(by_part[0][kZoneWeightSum], 1.0);
    // The run lengths of zone 1 in rows 1, 2, 4 and 5. The count holds in both passes because the
    // grid does not enter the plain weight sum.
    EXPECT_EQ(by_part[1][kZoneWeightSum], 350.0 + 698.0 + 500.0 + 600.0);
    cell_table.Finish();
    part_table.Finish();
  }
}

// The precision is the number of decimals up to 98; 99 switches to six significant digits. The
// double nearest to 1/3 ends after 54 decimals, so at 98 the remaining 44 are zeros.
TEST_F(ZonalStatisticTest, PrecisionAbove98UsesSixSignificantDigits) {
  struct Case {
    int precision;
    std::string value;
  };
  const Case cases[] = {{99, "0.333333"},
                        {0, "0"},
                        {98,
                         "0.33333333333333331482961625624739099293947219848632812500000000"
                         "000000000000000000000000000000000000"}};
  for (const Case& c : cases) {
    std::vector<ZoneSums> sums = Zones({1}, {1.0});
    std::string name = dir_.file("p" + std::to_string(c.precision) + ".txt");
    TableOutput table_file{name, 1001};
    zonalstatistic table(diag_, {nullptr, 1, 1, sums, 1}, table_file, {c.precision, "", {}});
    table.ResetZones();
    table.AddValue(1, 1, 1, 1.0 / 3.0, 1.0);
    table.Reduce({.hour = 23, .day = 31, .month = 12, .year = 1999}, 0);
    table.Finish();
    // WriteHeader was not called, so the file consists of the row alone.
    EXPECT_EQ(ReadFile(name), "1999\t12\t31\t23\t" + c.value + "\n") << c.precision;
  }
}

// Zone 15 does not exist, and the constructor already stops on it. Compare the statcode 6001 case
// above, whose list {10, 20, 30} also names a missing zone but is accepted and gives both existing
// zones.
TEST_F(ZonalStatisticTest, OutputListCodeWithoutZoneFailsConstruction) {
  std::vector<ZoneSums> sums = Zones({10, 20}, {0.5, 0.5});
  const std::vector<int> kList = {10, 15};
  TableOutput file{"x.txt", 5001};
  std::unique_ptr<zonalstatistic> table;
  EXPECT_EQ(FatalCode([&] {
              table = std::make_unique<zonalstatistic>(diag_, ZoneLayout{nullptr, 1, 1, sums, 2},
                                                       file, TableFormat{2, "", kList});
            }),
            1);
  // The fatal error leaves make_unique before it returns, so the assignment never happens.
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(screen_.str(),
            "\n\n ------ error ------\n\n there is a code in the output list which no zone "
            "exists for (15)\n");
}

TEST_F(ZonalStatisticTest, FileNamesAndOutputDirectory) {
  struct Case {
    const char* given;
    const char* directory;
    const char* expected;
  };
  // The directory is only put before relative names: a name starting with a slash or a tilde stays
  // as given, and an empty directory changes nothing.
  const Case cases[] = {{"a.txt", "out/", "out/a.txt"},
                        {"/abs/a.txt", "out/", "/abs/a.txt"},
                        {"~/a.txt", "out/", "~/a.txt"},
                        {"a.txt", "", "a.txt"}};
  for (const Case& c : cases) {
    std::vector<ZoneSums> sums = Zones({1}, {1.0});
    TableOutput table_file{c.given, 1001};
    zonalstatistic table(diag_, {nullptr, 1, 1, sums, 1}, table_file, {2, c.directory, {}});
    EXPECT_EQ(table_file.file, c.expected);
    EXPECT_EQ(table.file_name(), c.expected);
  }
}

// The list takes two entries, so the third WriteHeader returns -1. That is no error: the table
// still buffers its row and writes its file, and only the registration is missing.
TEST_F(ZonalStatisticTest, FullListRegistersNothingAndTheTableWorksOn) {
  StatisticsList list(2);
  std::vector<ZoneSums> sums = Zones({1}, {1.0});
  std::vector<std::string> names = {dir_.file("a"), dir_.file("b"), dir_.file("c")};
  std::vector<int> entries;
  std::vector<std::unique_ptr<zonalstatistic>> tables;
  for (const std::string& name : names) {
    TableOutput file{name, 1001};
    tables.push_back(std::make_unique<zonalstatistic>(diag_, ZoneLayout{nullptr, 1, 1, sums, 1},
                                                      file, TableFormat{1, "", {}}));
    entries.push_back(tables.back()->WriteHeader("g", "m", list));
  }
  EXPECT_EQ(entries, (std::vector<int>{0, 1, -1}));
  EXPECT_TRUE(list[2].free());  // the spare entry is never used
  tables[2]->ResetZones();
  tables[2]->AddValue(1, 1, 1, 4.0, 1.0);
  tables[2]->Reduce({.hour = 1, .day = 1, .month = 1, .year = 2000}, 0);
  tables[2]->Finish();
  EXPECT_EQ(Lines(ReadFile(names[2])).back(), "2000\t 1\t 1\t 1\t4.0");
}

TEST_F(ZonalStatisticTest, RowsAreWrittenWhenTheBufferIsFullAndNotBefore) {
  std::vector<ZoneSums> sums = Zones({1}, {1.0});
  std::string name = dir_.file("full.txt");
  TableOutput table_file{name, 1001};
  zonalstatistic table(diag_, {nullptr, 1, 1, sums, 1}, table_file, {0, "", {}});
  // The division leaves a remainder (43690 * 48 = 2097120), so the last 32 bytes hold no row.
  EXPECT_EQ(table.buffer_rows(), 43690);  // 2097152 / (2 * 8 + 32)
  table.WriteHeader("g", "m", list_);
  table.WriteRows();  // nothing buffered: no entry
  EXPECT_EQ(screen_.str(), "");
  // Statcode 1001 makes one row per step, so the last pass fills the buffer exactly and Reduce
  // itself writes the rows out. One step fewer would leave them all in memory.
  for (long step = 1; step <= 43690; ++step) {
    table.ResetZones();
    table.AddValue(1, 1, 1, 1.0, 1.0);
    table.Reduce({.hour = 0, .day = 1, .month = 1, .year = 2000}, 0);
  }
  EXPECT_EQ(table.rows_buffered(), 0);
  EXPECT_EQ(Lines(ReadFile(name)).size(), 3u + 43690u);
  // The next row starts a new buffer and waits there until Finish, which appends it to the rows
  // already in the file.
  table.ResetZones();
  table.Reduce({.hour = 0, .day = 1, .month = 1, .year = 2000}, 0);
  EXPECT_EQ(table.rows_buffered(), 1);
  table.Finish();
  EXPECT_EQ(Lines(ReadFile(name)).size(), 3u + 43691u);
}

TEST_F(ZonalStatisticTest, UnwritableFileIsFatal) {
  std::vector<ZoneSums> sums = Zones({1}, {1.0});
  std::string name = dir_.file("missing_dir/t.txt");
  TableOutput table_file{name, 1001};
  zonalstatistic table(diag_, {nullptr, 1, 1, sums, 1}, table_file, {2, "", {}});
  // The constructor accepts the path; the missing directory is first noticed when WriteHeader
  // opens the file.
  EXPECT_EQ(FatalCode([&] { table.WriteHeader("g", "m", list_); }), kCodeStatisticsOpen);
  EXPECT_EQ(screen_.str(), "error opening \n" + name + " (No such file or directory)\n");
}

}  // namespace
}  // namespace torva
