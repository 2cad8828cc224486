// Zone sums added by the threads of a row loop into parts of their own give
// the records of the cells added one by one on one thread.
#include "app/base/statistic_parts.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/parallel_rows.h"
#include "support/test_support.h"
#include "support/thread_team.h"

namespace torva {
namespace {

constexpr int kRows = 200;
constexpr int kCols = 60;
constexpr int kZones = 3;

std::vector<ZoneSums> Zones() {
  std::vector<ZoneSums> sums(kZones + 1, ZoneSums{});
  for (int z = 1; z <= kZones; ++z) {
    sums[std::size_t(z)][kZoneCode] = z;
    sums[std::size_t(z)][kZoneShare] = 1.0 / kZones;
  }
  return sums;
}

class StatisticPartsTest : public ::testing::Test {
 protected:
  test::ThreadTeam team_{4};
  std::ostringstream screen_;
  DiagStream diag_{screen_};
  test::TempDir dir_;
};

// Three tables (one weighted by a grid with gaps, one off, one plain) and a
// null entry; values of both signs from 1e-9 to 1e6, whose plain double sums
// depend on the order. Every cell adds AddValue to the first and third
// table and AddSums to the first; the team's parts must give, bit for bit,
// the records of the same additions on one thread, over two steps (the
// parts start cleared in each).
TEST_F(StatisticPartsTest, TheThreadsPartsGiveTheRecordsOfOneThread) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 20);
  Matrix2 values(1, kRows, kCols, 0), weightings(1, kRows, kCols, 0), zones(1, kRows, kCols, 0);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      values[r][c] = unit(random) * std::ldexp(1.0, exponent(random));
      weightings[r][c] = (r + c) % 7 == 0 ? -9999.0 : 0.5 + (r * c) % 5;
      zones[r][c] = (r * 3 + c) % (kZones + 2);  // zone 4 counts as 0
    }
  struct Tables {
    std::vector<ZoneSums> weighted = Zones(), off = Zones(), plain = Zones();
    std::vector<std::unique_ptr<zonalstatistic>> tables;
  };
  const auto make = [&](Tables& t, const std::string& stem) {
    TableOutput a{dir_.file(stem + "a"), 2001}, b{dir_.file(stem + "b"), 0},
        c{dir_.file(stem + "c"), 2001};
    const TableFormat format{5, "", {}};
    t.tables.push_back(std::make_unique<zonalstatistic>(
        diag_, ZoneLayout{&weightings, kRows, kCols, t.weighted, kZones}, a, format));
    t.tables.push_back(std::make_unique<zonalstatistic>(
        diag_, ZoneLayout{nullptr, kRows, kCols, t.off, kZones}, b, format));
    t.tables.push_back(std::make_unique<zonalstatistic>(
        diag_, ZoneLayout{nullptr, kRows, kCols, t.plain, kZones}, c, format));
  };
  Tables one, team;
  make(one, "one");
  make(team, "team");
  StatisticParts parts;
  for (int step = 1; step <= 2; ++step) {
    for (Tables* t : {&one, &team})
      for (auto& table : t->tables) table->ResetZones();
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        const int z = static_cast<int>(zones[r][c]);
        one.tables[0]->AddValue(r, c, z, values[r][c] * step, 0.25 * c);
        one.tables[0]->AddSums(z, 1.0, values[r][c], values[r][c] * values[r][c]);
        one.tables[2]->AddValue(r, c, z, values[r][c], 1.0);
      }
    parts.Begin({team.tables[0].get(), nullptr, team.tables[1].get(), team.tables[2].get()});
    ParallelRowsWithState(
        1, kRows, [&] { return &parts.Mine(); },
        [&](int r, StatisticParts::Part* part) {
          for (int c = 1; c <= kCols; ++c) {
            const int z = static_cast<int>(zones[r][c]);
            (*part)[0].AddValue(r, c, z, values[r][c] * step, 0.25 * c);
            (*part)[0].AddSums(z, 1.0, values[r][c], values[r][c] * values[r][c]);
            (*part)[1].AddValue(r, c, z, 1.0, 1.0);  // null entry: nothing
            (*part)[2].AddValue(r, c, z, 1.0, 1.0);  // table off: nothing
            (*part)[3].AddValue(r, c, z, values[r][c], 1.0);
          }
        });
    parts.End();
    const ModelDate date{.hour = step, .day = 1, .month = 1, .year = 2001};
    for (Tables* t : {&one, &team})
      for (auto& table : t->tables) table->Reduce(date, 0);
    for (std::size_t z = 0; z <= kZones; ++z)
      for (int k : {kZoneWeightSum, kZoneValueSum, kZoneWeightingSum}) {
        const auto f = static_cast<std::size_t>(k);
        EXPECT_EQ(team.weighted[z][f], one.weighted[z][f]) << step << " zone " << z << " " << k;
        EXPECT_EQ(team.plain[z][f], one.plain[z][f]) << step << " zone " << z << " " << k;
      }
    // Every cell counted: weight 1 per cell in the plain table.
    double cells = 0.0;
    for (std::size_t z = 0; z <= kZones; ++z) cells += team.plain[z][kZoneWeightSum];
    EXPECT_EQ(cells, double(kRows * kCols));
  }
  for (Tables* t : {&one, &team})
    for (auto& table : t->tables) table->Finish();
}

}  // namespace
}  // namespace torva
