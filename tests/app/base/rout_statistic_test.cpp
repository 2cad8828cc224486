/*
 * Checks the zone tables that routstatistic writes for routed discharge, and the measures of fit
 * it derives from sums of simulated and observed values. A test builds a table over its own zone
 * records, writes the header, feeds it hourly steps, optionally adds the blocks of measures, and
 * after Finish compares the file as text. The zone records are shared: the test puts discharge
 * into them, the table aggregates them and later stores a measure there. They therefore have to
 * outlive the table.
 */
#include "app/base/rout_statistic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::Lines;
using test::ReadFile;
using test::TempDir;

// Zones count from 1, so record 0 is a spare and the vector is one longer than the codes: codes
// 101 and 102 give three records, with the codes in 1 and 2.
std::vector<ZoneSums> Zones(const std::vector<int>& codes) {
  std::vector<ZoneSums> sums(codes.size() + 1, ZoneSums{});
  for (std::size_t z = 1; z <= codes.size(); ++z) sums[z][kZoneCode] = codes[z - 1];
  return sums;
}

// Accumulates the fit sums of one series pair as the routing does at lag 0.
FitSums Sums(const std::vector<double>& sim, const std::vector<double>& obs) {
  // Slots 0 to 2 hold the count, sum and sum of squares of the differences; slots 3 to 5 hold the
  // same for the observed values. The two counts are kept apart because they can differ, though
  // here they grow together.
  FitSums r{};
  for (std::size_t i = 0; i < sim.size(); ++i) {
    const double d = sim[i] - obs[i];
    r[0] += 1;
    r[1] += d;
    r[2] += d * d;
    r[3] += 1;
    r[4] += obs[i];
    r[5] += obs[i] * obs[i];
  }
  return r;
}

// Nash-Sutcliffe efficiency, straight from its definition.
double NashSutcliffe(const std::vector<double>& sim, const std::vector<double>& obs) {
  // The spread needs the finished mean, hence two passes. The observed values must not be empty or
  // all equal, since the spread would then give no usable divisor.
  double mean = 0.0;
  for (double o : obs) mean += o;
  mean /= static_cast<double>(obs.size());
  double errors = 0.0;
  double spread = 0.0;
  for (std::size_t i = 0; i < obs.size(); ++i) {
    errors += (sim[i] - obs[i]) * (sim[i] - obs[i]);
    spread += (obs[i] - mean) * (obs[i] - mean);
  }
  return 1.0 - errors / spread;
}

// Holds what outlives a single table: the captured screen output, the directory of the files and
// the list in which tables register. screen_ is declared before diag_, which writes to it.
class RoutStatisticTest : public ::testing::Test {
 protected:
  std::unique_ptr<routstatistic> Make(int statcode, std::vector<ZoneSums>& sums,
                                      const std::vector<double>& weights,
                                      const std::vector<int>& output_list = {}) {
    // The statcode is part of the file name, so tables with different codes in one test do not
    // share a file. The last zone is sums.size() - 1 because record 0 is a spare.
    TableOutput file{dir_.file("q_" + std::to_string(statcode) + ".txt"), statcode};
    auto table = std::make_unique<routstatistic>(
        diag_, ZoneLayout{nullptr, 1, 1, sums, static_cast<int>(sums.size()) - 1}, weights, file,
        TableFormat{5, "", output_list});
    name_ = file.file;
    return table;
  }
  // One routing step: every zone gets its discharge.
  static void Step(routstatistic& table, std::vector<ZoneSums>& sums,
                   const std::vector<double>& discharge, int hour) {
    // The records accumulate, so they are cleared before the step's values go in. With both
    // weights at 1, the weighted mean of a zone is its discharge itself.
    table.ResetZones();
    for (std::size_t z = 1; z < sums.size(); ++z) {
      sums[z][kZoneWeightSum] += 1.0;
      sums[z][kZoneWeightingSum] += 1.0;
      sums[z][kZoneValueSum] += discharge[z - 1];
    }
    table.AggregateInterval({.hour = hour, .day = 1, .month = 6, .year = 2010});
  }

  std::ostringstream screen_;
  DiagStream diag_{screen_};
  TempDir dir_;
  // Receives the table's entry first and that of the observed values after it.
  StatisticsList list_;
  // Path of the file of the latest table made, for reading it back.
  std::string name_;
};

TEST_F(RoutStatisticTest, HeaderRowsAndObservedDescriptor) {
  std::vector<ZoneSums> sums = Zones({101, 102});
  // Statcode 2002 writes means over two steps. The weights start with a spare 0 for zone 0; the
  // other two return as the line of shares in the file.
  auto table = Make(2002, sums, {0.0, 0.3, 0.7});
  EXPECT_EQ(table->width(), 2);
  EXPECT_EQ(table->WriteHeader("routed discharge [ m3 per sec ] ", "routing", list_), 1);
  // Two steps per row: means (1 + 3) / 2 and (10 + 20) / 2, then (5 + 5) / 2 and 0.
  Step(*table, sums, {1.0, 10.0}, 1);
  Step(*table, sums, {3.0, 20.0}, 2);
  Step(*table, sums, {5.0, 0.0}, 3);
  Step(*table, sums, {5.0, 0.0}, 4);
  EXPECT_EQ(list_[0].arrays->name, "routed discharge [ m3 per sec ] _submodel:routing");
  EXPECT_EQ(list_[0].arrays->current[1], 5.0);
  EXPECT_EQ(list_[1].arrays->name, "observed Runoff");
  EXPECT_EQ(list_[1].width, 2);
  // The arrays have a spare slot at each end, so width 2 gives four elements and the zones sit at
  // 1 and 2.
  EXPECT_EQ(list_[1].arrays->codes, (std::vector<int>{0, 101, 102, 0}));
  EXPECT_EQ(list_[1].arrays->shares, (std::vector<double>{0, 0.3, 0.7, 0}));
  table->Finish();
  // A row carries the hour of the last step it covers, so steps 1 to 4 end up under hours 2 and 4.
  EXPECT_EQ(ReadFile(name_),
            "YY\tMM\tDD\tHH\t\"101\"\t\"102\"\n"
            "routed discharge [ m3 per sec ] _submodel:routing\n"
            "--\t--\t--\t--\t0.3000000\t0.7000000\n"
            "2010\t 6\t 1\t 2\t2.00000\t15.00000\n"
            "2010\t 6\t 1\t 4\t5.00000\t0.00000\n");
}

TEST_F(RoutStatisticTest, StatcodesOfDischargeTables) {
  struct Case {
    int statcode;
    std::vector<int> output_list;
    std::vector<std::string> rows;  // after "2010\t 6\t 1\t"
  };
  // Zone discharges per step s = 1..4: s and 10 s.
  const Case cases[] = {
      {1002, {}, {" 2", " 4"}},                                        // date alone
      {4002, {}, {" 2\t3.00000\t30.00000", " 4\t7.00000\t70.00000"}},  // sums of the steps
      {5001, {102}, {" 1\t10.00000", " 2\t20.00000", " 3\t30.00000", " 4\t40.00000"}},
      {6004, {101}, {" 4\t10.00000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statcode);
    std::vector<ZoneSums> sums = Zones({101, 102});
    auto table = Make(c.statcode, sums, {0.0, 0.5, 0.5}, c.output_list);
    table->WriteHeader("q", "r", list_);
    for (int s = 1; s <= 4; ++s) Step(*table, sums, {1.0 * s, 10.0 * s}, s);
    table->Finish();
    const std::vector<std::string> lines = Lines(ReadFile(name_));
    // Three lines come before the data: the column titles, the name of the quantity and the
    // shares.
    ASSERT_EQ(lines.size(), 3 + c.rows.size());
    for (std::size_t r = 0; r < c.rows.size(); ++r)
      EXPECT_EQ(lines[3 + r], "2010\t 6\t 1\t" + c.rows[r]);
  }
}

TEST_F(RoutStatisticTest, RegistrationFailuresAreReported) {
  std::vector<ZoneSums> sums = Zones({1});
  {
    StatisticsList list(2);  // room for the table's entry and the observed one
    EXPECT_EQ(Make(2001, sums, {0.0, 1.0})->WriteHeader("q", "r", list), 1);
  }
  {
    StatisticsList list(1);  // the observed descriptor finds no entry
    // The first entry is taken before the second one fails, and it stays taken although the
    // temporary table is gone by the end of the statement.
    EXPECT_EQ(Make(2001, sums, {0.0, 1.0})->WriteHeader("q", "r", list), -1);
    EXPECT_FALSE(list[0].free());
    EXPECT_TRUE(list[1].free());
  }
  {
    StatisticsList list(2);
    // A table that is switched off gives the same -1 as a full list, but takes no entry.
    EXPECT_EQ(Make(1000, sums, {0.0, 1.0})->WriteHeader("q", "r", list), -1);  // off
    EXPECT_TRUE(list[0].free());
  }
}

TEST_F(RoutStatisticTest, MeasuresFromFitSums) {
  // Both measures answer -9999 when they cannot be formed. That takes fewer than three pairs,
  // fewer than three observed values, or observed values without variance; the fourth case has
  // five observed values but only two pairs.
  struct Case {
    FitSums r;
    double r_square;
    double cv;
  };
  const Case cases[] = {
      // o = 1, 2, 3, 4; s = 1.5, 2, 2.5, 4.5: d = 0.5, 0, -0.5, 0.5.
      // var_o = 5 / 3; R² = 1 - (0.75 / 3) / (5 / 3) = 0.85;
      // CV = 1 - ((0.75 - 0.25 / 4) / 3) / (5 / 3) = 0.8625.
      {{4, 0.5, 0.75, 4, 10, 30}, 0.85, 0.8625},
      // A perfect simulation of 2, 4, 6.
      {{3, 0, 0, 3, 12, 56}, 1.0, 1.0},
      // Two observations only, or two pairs only.
      {{2, 1, 1, 2, 3, 5}, -9999.0, -9999.0},
      {{2, 1, 1, 5, 15, 55}, -9999.0, -9999.0},
      // Observed values all equal (3, 3, 3): no variance.
      {{3, 0, 2, 3, 9, 27}, -9999.0, -9999.0},
      // 0.1 three times: the variance is lost in rounding, not a tiny number.
      {{3, 0, 0.01, 3, 0.1 + 0.1 + 0.1, 0.1 * 0.1 + 0.1 * 0.1 + 0.1 * 0.1}, -9999.0, -9999.0},
      {{}, -9999.0, -9999.0},
  };
  for (const Case& c : cases) {
    // Neighbouring doubles near 9999 lie about 1.8e-12 apart, so this tolerance accepts -9999 only
    // when it is exact.
    EXPECT_NEAR(routstatistic::RSquare(c.r), c.r_square, 1e-12);
    EXPECT_NEAR(routstatistic::CoefficientOfVariation(c.r), c.cv, 1e-12);
  }
}

TEST_F(RoutStatisticTest, LagZeroRSquareIsTheNashSutcliffeEfficiency) {
  std::vector<double> obs;
  std::vector<double> sim;
  for (int i = 0; i < 200; ++i) {
    // The simulation differs in mean, amplitude and phase and has a small sawtooth, so the errors
    // do not vanish. R² divides errors and variance by the same n - 1, which cancels and leaves
    // the efficiency.
    obs.push_back(5.0 + 4.0 * std::sin(0.1 * i));
    sim.push_back(5.3 + 3.6 * std::sin(0.1 * i - 0.2) + 0.05 * (i % 7));
  }
  const double nse = NashSutcliffe(sim, obs);
  EXPECT_NEAR(routstatistic::RSquare(Sums(sim, obs)), nse, 1e-9);
  // A biased simulation: the coefficient of variation ignores the bias.
  std::vector<double> biased = obs;
  // Each difference is now 2: the squares add up to 800, and the squared sum over the count is 400
  // * 400 / 200 = 800 as well. Nothing remains after the bias is taken out, so the measure is 1.
  for (double& v : biased) v += 2.0;
  EXPECT_NEAR(routstatistic::CoefficientOfVariation(Sums(biased, obs)), 1.0, 1e-9);
  EXPECT_NEAR(routstatistic::RSquare(Sums(biased, obs)), NashSutcliffe(biased, obs), 1e-9);
}

TEST_F(RoutStatisticTest, FourBlocksOfMeasures) {
  std::vector<ZoneSums> sums = Zones({7, 9});
  auto table = Make(2001, sums, {0.0, 0.5, 0.5});
  table->WriteHeader("q", "r", list_);
  Step(*table, sums, {1.0, 2.0}, 1);
  // The first index is the lag plus 10, the second the zone, with a spare at 0. Only index 10, lag
  // 0, is filled below, so the other lags have to print -9999.
  FitLevels lin(kFitLevels, std::vector<FitSums>(3, FitSums{}));
  FitLevels log(kFitLevels, std::vector<FitSums>(3, FitSums{}));
  lin[10][1] = {4, 0.5, 0.75, 4, 10, 30};  // R² 0.85, CV 0.8625 (worked above)
  lin[10][2] = {3, 0, 0, 3, 12, 56};       // perfect: 1 and 1
  log[10][2] = {3, 0, 2, 3, 9, 27};        // no variance
  table->WriteRSquare(lin, log);
  // The lag-0 linear coefficient of variation lands in the zone records.
  EXPECT_DOUBLE_EQ(sums[1][kZoneValueSum], 0.8625);
  // A weight of 1 beside the measure means that value over weight gives the measure unchanged.
  EXPECT_EQ(sums[1][kZoneWeightSum], 1.0);
  EXPECT_EQ(sums[2][kZoneValueSum], 1.0);
  table->Finish();

  std::string expected =
      "YY\tMM\tDD\tHH\t\"7\"\t\"9\"\n"
      "q_submodel:r\n"
      "--\t--\t--\t--\t0.5000000\t0.5000000\n"
      "2010\t 6\t 1\t 1\t1.00000\t2.00000\n";
  // The label in capitals marks the row of lag 0 among the 21 lags from -10 to 10.
  const char* labels[4][2] = {{"lin. R-square", "LIN. R-SQUARE"},
                              {"log. R-square", "LOG. R-SQUARE"},
                              {"coeff.var.lin", "COEFF.VAR.LIN"},
                              {"coeff.var.log", "COEFF.VAR.LOG"}};
  // In the order of the blocks: R² linear and logarithmic, then the coefficient of variation
  // linear and logarithmic. The logarithmic sums are empty for the first zone and without variance
  // for the second.
  const char* lag_zero[4] = {"\t0.8500\t1.0000", "\t-9999.0000\t-9999.0000", "\t0.8625\t1.0000",
                             "\t-9999.0000\t-9999.0000"};
  for (int b = 0; b < 4; ++b) {
    expected += "----------------------\n";
    for (int k = 0; k < 21; ++k) {
      if (k == 10) {
        expected += std::string(labels[b][1]) + "\t0" + lag_zero[b] + "\n";
      } else {
        expected += std::string(labels[b][0]) + "\t" + std::to_string(k - 10) +
                    "\t-9999.0000\t-9999.0000\n";
      }
    }
  }
  expected += "----------------------\n";
  EXPECT_EQ(ReadFile(name_), expected);
}

TEST_F(RoutStatisticTest, TotalOnlyTablesWriteLabelsAlone) {
  std::vector<ZoneSums> sums = Zones({7});
  auto table = Make(1001, sums, {0.0, 1.0});
  table->WriteHeader("q", "r", list_);
  // The empty levels are allowed here because a table without zone columns has no measure to look
  // up.
  table->WriteRSquare(FitLevels{}, FitLevels{});
  table->Finish();
  const std::vector<std::string> lines = Lines(ReadFile(name_));
  ASSERT_EQ(lines.size(), 3u + 4u * 22u + 1u);
  EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH");
  EXPECT_EQ(lines[2], "--\t--\t--\t--");
  EXPECT_EQ(lines[4], "lin. R-square\t-10");
  EXPECT_EQ(lines[14], "LIN. R-SQUARE\t0");
}

}  // namespace
}  // namespace torva
