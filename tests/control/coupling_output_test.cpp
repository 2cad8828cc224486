/*
 * Checks what the model hands to its coupling partner at the end of an interval, from the output
 * codes and file names to the contents of grid and statistics files. A test reads a coupling
 * section, binds its names to grids and tables, and then plays the time loop:
 * AccumulateExternalStats takes in each step but the last, and WriteExternalStats takes in the
 * last one itself and writes the files. Sums and means start afresh after each write, while totals
 * run on. The expected values are worked out from the step inputs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/base/statistics_list.h"
#include "control/coupling.h"
#include "control/coupling_test_fixture.h"
#include "support/fatal_code.h"

namespace torva {
namespace {

namespace fs = std::filesystem;
using test::CouplingFixture;
using test::kOut;
using test::Values;

TEST(CouplingOutputCodes, WriteCodesAndDatedCopies) {
  struct Case {
    const char* code;
    CouplingOutput output;
    bool day, month, year;
  };
  // An unknown code falls back to the value of the moment, whereas anything that begins with
  // SumTotal is still a total. The letters count only in certain combinations: DY gives the day
  // copy alone, and YM gives no copy at all.
  const std::vector<Case> cases = {
      {"Sum", CouplingOutput::kSum, false, false, false},
      {"Mean", CouplingOutput::kMean, false, false, false},
      {"SumTotal", CouplingOutput::kSumTotal, false, false, false},
      {"SumTotal_D", CouplingOutput::kSumTotal, true, false, false},
      {"SumTotal_DM", CouplingOutput::kSumTotal, true, true, false},
      {"SumTotal_DMY", CouplingOutput::kSumTotal, true, true, true},
      {"SumTotal_M", CouplingOutput::kSumTotal, false, true, false},
      {"SumTotal_MY", CouplingOutput::kSumTotal, false, true, true},
      {"SumTotal_Y", CouplingOutput::kSumTotal, false, false, true},
      {"SumTotal_DY", CouplingOutput::kSumTotal, true, false, false},
      {"SumTotal_YM", CouplingOutput::kSumTotal, false, false, false},
      {"SumTotalX", CouplingOutput::kSumTotal, false, false, false},
      // Case matters, and "Sum" and "Mean" must stand alone.
      {"sum", CouplingOutput::kMoment, false, false, false},
      {"Sums", CouplingOutput::kMoment, false, false, false},
      {"Meanwhile", CouplingOutput::kMoment, false, false, false},
      {"Other", CouplingOutput::kMoment, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CouplingOutputOf(c.code), c.output) << c.code;
    const DatedCopies d = DatedCopiesOf(c.code);
    EXPECT_EQ(d.day, c.day) << c.code;
    EXPECT_EQ(d.month, c.month) << c.code;
    EXPECT_EQ(d.year, c.year) << c.code;
  }
  // The prefix and the date go in front of the last path component, so a copy lands in the
  // directory of its grid. Month and day are padded to two digits and the year to four, as 812
  // becomes 0812, which keeps the names in date order when sorted.
  EXPECT_EQ(EndOfDayName("a/b/g.asc", ModelDate{.day = 3, .month = 5, .year = 2003}),
            "a/b/SumTotal_EndOf_Day_2003_05_03_g.asc");
  EXPECT_EQ(EndOfDayName("g.asc", ModelDate{.day = 31, .month = 12, .year = 812}),
            "SumTotal_EndOf_Day_0812_12_31_g.asc");
  EXPECT_EQ(EndOfMonthName("/x/g", ModelDate{.month = 1, .year = 2003}),
            "/x/SumTotal_EndOf_Month_2003_01_g");
  EXPECT_EQ(EndOfYearName("d/g.asc", 2003), "d/SumTotal_EndOf_Year_2003_g.asc");
}

// The value of the grid "G" in a step: a + 10 r + c inside the domain, 777
// outside.
Values StepGrid(double a) {
  // Rows and columns count from 1 in the formula and from 0 in the vector. With a = 1, the cell
  // (2, 3) holds 1 + 20 + 3 = 24.
  Values v(4, std::vector<double>(3));
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 3; ++c) v[r - 1][c - 1] = a + 10 * r + c;
  // The corners (1, 1) and (4, 3) are the cells outside the domain. Their 777 must give way to
  // no-data in sums, means and totals.
  v[0][0] = v[3][2] = 777;
  return v;
}

// k * (10 r + c) + a in the cells that the partner receives, no-data in the
// cells outside the domain and in the cell (2, 2) of another process.
Values Expected(double a, double k) {
  // For a sum, k is the number of steps and a the sum of their offsets. Steps with a = 1, 2 and 6
  // give the cell (3, 2) the values 33, 34 and 38, together 105 = 9 + 3 * 32.
  Values v(4, std::vector<double>(3));
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 3; ++c) v[r - 1][c - 1] = a + k * (10 * r + c);
  v[0][0] = v[3][2] = v[1][1] = kOut;
  return v;
}

// One grid is requested six times with different codes, so each output must keep its own
// accumulation. Two intervals are needed to tell a sum, which restarts, from a total, which runs
// on.
TEST(CouplingOutputGrids, SumsMeansAndTotalsOverTheIntervals) {
  CouplingFixture f;
  // create_directory makes a single level, so "out" must exist already; "tot" is needed by the
  // entry tot/total.asc.
  fs::create_directory(f.dir.file("out/tot"));
  // The cell (2, 2) belongs to process 1.
  Matrix2 owners;
  CouplingFixture::Set(owners, {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}});
  f.host->RegisterGrid(
      5, GridSpec{.data = &owners, .identifier = "MPIRegions", .rows = RowRange{1, 4}});
  // Two entries share the file name total.asc in different directories, which shows that their
  // dated copies do not mix.
  f.Read(
      "[ExternalCoupling]\n1 x\nin.sem x\n100 x\nD x\n60 x\n0 r\n"
      "6 w\n"
      "sum.asc G Sum\n"
      "mean.asc G Mean\n"
      "tot/total.asc G SumTotal_DM\n"
      "total.asc G SumTotal_DMY\n"
      "plain.asc G SumTotal\n"
      "now.asc G Other\n"
      "0 s\nout.sem x\ngo x\n");
  StatisticsList list;
  f.coupling->BindExternalNames(list, 200);
  ExternalCoupling& c = *f.coupling;
  const auto out = [&](const std::string& name) {
    return CouplingFixture::ReadAscii(f.dir.file("out/" + name));
  };

  // Interval 1: steps with a = 1, 2 and 6, the answer at the end of a day.
  CouplingFixture::Set(f.g, StepGrid(1));
  c.AccumulateExternalStats();
  CouplingFixture::Set(f.g, StepGrid(2));
  c.AccumulateExternalStats();
  // Only two of the three steps are counted here. The third is taken in by WriteExternalStats, so
  // accumulating it beforehand as well would count it twice.
  EXPECT_EQ(c.step_counter(), 2);
  CouplingFixture::Set(f.g, StepGrid(6));
  c.WriteExternalStats({.hour = 0, .day = 31, .month = 12, .year = 2002}, true, true, false, false);
  // The counter must be back at zero, or the mean of the next interval would be divided by too
  // many steps.
  EXPECT_EQ(c.step_counter(), 0);
  EXPECT_EQ(out("sum.asc"), Expected(1 + 2 + 6, 3));
  // The sum divided by its three steps: in the cell (3, 2), 105 / 3 = 35 = 3 + 32.
  EXPECT_EQ(out("mean.asc"), Expected(3, 1));
  EXPECT_EQ(out("total.asc"), Expected(9, 3));
  EXPECT_EQ(out("tot/total.asc"), Expected(9, 3));
  EXPECT_EQ(out("plain.asc"), Expected(9, 3));
  EXPECT_EQ(out("SumTotal_EndOf_Day_2002_12_31_total.asc"), Expected(9, 3));
  EXPECT_EQ(out("tot/SumTotal_EndOf_Day_2002_12_31_total.asc"), Expected(9, 3));
  // The grid of the moment goes as it is held.
  EXPECT_EQ(out("now.asc"), StepGrid(6));

  // Interval 2: one step with a = 10 at the end of a year.
  CouplingFixture::Set(f.g, StepGrid(10));
  // The copies are named after the date passed in, here the first of January 2003, with no step
  // back to the day before.
  c.WriteExternalStats({.hour = 0, .day = 1, .month = 1, .year = 2003}, true, true, true, true);
  EXPECT_EQ(out("sum.asc"), Expected(10, 1));
  EXPECT_EQ(out("mean.asc"), Expected(10, 1));
  // The total carries on from interval 1: offsets 9 + 10 = 19 over 3 + 1 = 4 steps. In the cell
  // (3, 2) that is 105 + 42 = 147 = 19 + 4 * 32.
  EXPECT_EQ(out("total.asc"), Expected(19, 4));
  EXPECT_EQ(out("tot/total.asc"), Expected(19, 4));
  EXPECT_EQ(out("plain.asc"), Expected(19, 4));
  EXPECT_EQ(out("SumTotal_EndOf_Day_2003_01_01_total.asc"), Expected(19, 4));
  EXPECT_EQ(out("SumTotal_EndOf_Month_2003_01_total.asc"), Expected(19, 4));
  EXPECT_EQ(out("SumTotal_EndOf_Year_2003_total.asc"), Expected(19, 4));
  EXPECT_EQ(out("tot/SumTotal_EndOf_Day_2003_01_01_total.asc"), Expected(19, 4));
  EXPECT_EQ(out("tot/SumTotal_EndOf_Month_2003_01_total.asc"), Expected(19, 4));
  // The earlier day copies stay; the plain total and the SumTotal_DM grid
  // get no year copy.
  EXPECT_EQ(out("SumTotal_EndOf_Day_2002_12_31_total.asc"), Expected(9, 3));
  EXPECT_FALSE(fs::exists(f.dir.file("out/tot/SumTotal_EndOf_Year_2003_total.asc")));
  EXPECT_FALSE(fs::exists(f.dir.file("out/SumTotal_EndOf_Year_2003_plain.asc")));
  EXPECT_EQ(out("now.asc"), StepGrid(10));
}

// A statistics entry: name, zone codes, shares; `total` adds the
// area-weighted total column with code 0 and share 1 that zone tables end
// with.
StatisticsListEntry Table(const std::string& name, const std::vector<int>& codes,
                          const std::vector<double>& shares, bool total) {
  const int columns = static_cast<int>(codes.size());
  StatisticsListEntry e;
  // The total takes one more column after the zones, so an entry without codes but with a total
  // has width 1.
  e.width = columns + (total ? 1 : 0);
  e.arrays = StatisticsArrays::Make(e.width);
  e.arrays->name = name;
  // Table columns count from 1, the vectors passed in from 0.
  for (int k = 1; k <= columns; ++k) {
    e.arrays->codes[k] = codes[k - 1];
    e.arrays->shares[k] = shares[k - 1];
  }
  if (total) e.arrays->shares[e.width] = 1.0;
  return e;
}

// Writes into the arrays that a bound entry shares, so it also takes effect after
// BindExternalNames. The values may include the total column but must not outnumber the columns;
// entries count from 0 in the order of registration.
void SetCurrent(StatisticsList& list, int entry, const std::vector<double>& values) {
  for (std::size_t k = 0; k < values.size(); ++k) list[entry].arrays->current[k + 1] = values[k];
}

// The average line is computed from the shares, 0.4 * 0.25 + 0.6 * 1.5 = 1, and not copied from
// the total column, which holds 99 to show the difference. The number of zones in the heading
// comes from the zone data, here 12, and not from the two columns of the table.
TEST(CouplingOutputStatistics, TheValueOfTheMomentAsInTheExample) {
  CouplingFixture f;
  f.zone_data.count = 12;
  StatisticsList list;
  list.Register(Table("T_submodel:S", {1, 2}, {0.4, 0.6}, true));
  SetCurrent(list, 0, {0.25, 1.5, 99});
  const std::string file = f.dir.file("t.txt");
  f.Read("[ExternalCoupling]\n1 x\nin.sem x\n100 x\nI x\n60 x\n0 r\n0 w\n1 s\n" + file +
         " T_submodel:S Other\nout.sem x\ngo x\n");
  f.coupling->BindExternalNames(list, 200);
  f.coupling->WriteExternalStats({.hour = 7, .day = 3, .month = 5, .year = 2003}, false, false,
                                 false, false);
  EXPECT_EQ(test::ReadFile(file),
            "date: 2003-05-03\nhour: 07h\nT_submodel:S; 12 zones\n1\t0.25\n2\t1.5\naverage\t1\n");
}

TEST(CouplingOutputStatistics, SumsMeansAndTotalsOverTheIntervals) {
  CouplingFixture f;
  StatisticsList list;
  list.Register(Table("A_submodel:zones", {3, 8}, {0.25, 0.75}, true));
  // A routing table: its last column is a subbasin, not a total.
  list.Register(Table("B_submodel:routing", {5, 7}, {0.5, 0.5}, false));
  const auto file = [&](const std::string& name) { return f.dir.file(name); };
  // Part of a table's name is enough to bind it: "A_" finds A_submodel:zones and "routing" finds
  // B_submodel:routing. Four entries use the same table, each with its own code.
  f.Read("[ExternalCoupling]\n1 x\nin.sem x\n100 x\nD x\n60 x\n0 r\n0 w\n5 s\n" + file("sum.txt") +
         " A_ Sum\n" + file("mean.txt") + " A_ Mean\n" + file("total.txt") + " A_ SumTotal_DMY\n" +
         file("now.txt") + " A_ Other\n" + file("route.txt") + " routing Sum\nout.sem x\ngo x\n");
  f.coupling->BindExternalNames(list, 200);
  ExternalCoupling& c = *f.coupling;

  // Interval 1: three steps. The total column (100 and more) is not handed on.
  SetCurrent(list, 0, {1, 2, 100});
  // Table 1 is not set again in this interval, so each of the three steps adds 1 and 3.
  SetCurrent(list, 1, {1, 3});
  c.AccumulateExternalStats();
  SetCurrent(list, 0, {2, 4, 101});
  c.AccumulateExternalStats();
  SetCurrent(list, 0, {6, 8, 102});
  // This call adds the third step, 6 and 8, before it writes: 1 + 2 + 6 = 9 and 2 + 4 + 8 = 14.
  c.WriteExternalStats({.hour = 7, .day = 3, .month = 5, .year = 2003}, false, false, false, false);
  const std::string head1 = "date: 2003-05-03\nhour: 07h\nA_submodel:zones; 2 zones\n";
  // Sum 9 and 14; average 0.25 * 9 + 0.75 * 14 = 12.75.
  EXPECT_EQ(test::ReadFile(file("sum.txt")), head1 + "3\t9\n8\t14\naverage\t12.75\n");
  // Mean 3 and 14 / 3; average 12.75 / 3.
  EXPECT_EQ(test::ReadFile(file("mean.txt")), head1 + "3\t3\n8\t4.66667\naverage\t4.25\n");
  EXPECT_EQ(test::ReadFile(file("total.txt")), head1 + "3\t9\n8\t14\naverage\t12.75\n");
  // The moment: 6 and 8; average 1.5 + 6.
  EXPECT_EQ(test::ReadFile(file("now.txt")), head1 + "3\t6\n8\t8\naverage\t7.5\n");
  // Both subbasins, the last one included: 3 and 9, average 6.
  EXPECT_EQ(test::ReadFile(file("route.txt")),
            "date: 2003-05-03\nhour: 07h\nB_submodel:routing; 2 zones\n5\t3\n7\t9\naverage\t6\n");

  // Interval 2: one step.
  SetCurrent(list, 0, {10, 20, 103});
  // The tiny value checks the number format: six significant digits, with an exponent where
  // needed. It prints as 1e-07, and the average 0.25000005 is rounded to 0.25.
  SetCurrent(list, 1, {0.5, 1e-7});
  c.WriteExternalStats({.hour = 0, .day = 1, .month = 1, .year = 2004}, true, true, true, true);
  const std::string head2 = "date: 2004-01-01\nhour: 00h\nA_submodel:zones; 2 zones\n";
  // With a single step, sum, mean and moment agree: 0.25 * 10 + 0.75 * 20 = 17.5.
  EXPECT_EQ(test::ReadFile(file("sum.txt")), head2 + "3\t10\n8\t20\naverage\t17.5\n");
  EXPECT_EQ(test::ReadFile(file("mean.txt")), head2 + "3\t10\n8\t20\naverage\t17.5\n");
  // Running totals 19 and 34; average 4.75 + 25.5.
  EXPECT_EQ(test::ReadFile(file("total.txt")), head2 + "3\t19\n8\t34\naverage\t30.25\n");
  EXPECT_EQ(test::ReadFile(file("now.txt")), head2 + "3\t10\n8\t20\naverage\t17.5\n");
  EXPECT_EQ(test::ReadFile(file("route.txt")),
            "date: 2004-01-01\nhour: 00h\nB_submodel:routing; 2 zones\n5\t0.5\n7\t1e-07\n"
            "average\t0.25\n");
}

// The two names lie on either side of the limit. The one of 151 characters loses its last
// character and gains "...", while the one of 150 is written unchanged.
TEST(CouplingOutputStatistics, NamesAreCutAfter150CharactersAndEmptyTablesGiveTheAverageOnly) {
  CouplingFixture f;
  StatisticsList list;
  const std::string long_name = "L_" + std::string(149, 'x');   // 151 characters
  const std::string exact_name = "E_" + std::string(148, 'y');  // 150 characters
  list.Register(Table(long_name, {4}, {1.0}, true));
  list.Register(Table(exact_name, {4}, {1.0}, true));
  // A zone table without zone columns: only its total.
  list.Register(Table("N_submodel:none", {}, {}, true));
  SetCurrent(list, 0, {2.5, 2.5});
  SetCurrent(list, 1, {3, 3});
  // This 5 lands in the total column, the only one the table has.
  SetCurrent(list, 2, {5});
  const auto file = [&](const std::string& name) { return f.dir.file(name); };
  f.Read("[ExternalCoupling]\n1 x\nin.sem x\n100 x\nI x\n60 x\n0 r\n0 w\n3 s\n" + file("l.txt") +
         " L_ Other\n" + file("e.txt") + " E_ Other\n" + file("n.txt") +
         " N_ Mean\nout.sem x\ngo x\n");
  f.coupling->BindExternalNames(list, 200);
  f.coupling->WriteExternalStats({.hour = 12, .day = 9, .month = 10, .year = 1999}, false, false,
                                 false, false);
  const std::string date = "date: 1999-10-09\nhour: 12h\n";
  EXPECT_EQ(test::ReadFile(file("l.txt")),
            date + long_name.substr(0, 150) + "...; 2 zones\n4\t2.5\naverage\t2.5\n");
  EXPECT_EQ(test::ReadFile(file("e.txt")), date + exact_name + "; 2 zones\n4\t3\naverage\t3\n");
  // With no zone column to weight, the average is an empty sum, 0, and the 5 in the total column
  // does not show up. The heading still gives the count from the zone data.
  EXPECT_EQ(test::ReadFile(file("n.txt")), date + "N_submodel:none; 2 zones\naverage\t0\n");
}

TEST(CouplingOutputStatistics, AFileThatCannotBeWrittenIsAWriteError) {
  CouplingFixture f;
  StatisticsList list;
  list.Register(Table("A_submodel:zones", {3, 8}, {0.25, 0.75}, true));
  // The directory "later" is not created, so the file cannot be opened. Reading the section and
  // binding its names still succeed; the error comes only with the write.
  const std::string file = f.dir.file("later/sum.txt");
  f.Read("[ExternalCoupling]\n1 x\nin.sem x\n100 x\nI x\n60 x\n0 r\n0 w\n1 s\n" + file +
         " A_ Sum\nout.sem x\ngo x\n");
  f.coupling->BindExternalNames(list, 200);
  SetCurrent(list, 0, {1, 2, 0});
  // The partner would read a file that is not there: the run ends.
  EXPECT_EQ(test::FatalCode([&] {
              f.coupling->WriteExternalStats({.hour = 1, .day = 1, .month = 1, .year = 2000}, false,
                                             false, false, false);
            }),
            kCodeWriteError);
  // The message must name the file, so that a user can tell which entry failed.
  EXPECT_NE(f.model.screen.str().find("cannot write the statistics file " + file),
            std::string::npos)
      << f.model.screen.str();
}

TEST(CouplingOutputStatistics, HandedOnColumns) {
  // Zone tables leave their total (code 0) out; routing tables hand on all.
  EXPECT_EQ(CouplingColumns(Table("z", {3, 8}, {0.5, 0.5}, true)), 2);
  // A table that holds nothing but its total hands on no column.
  EXPECT_EQ(CouplingColumns(Table("z", {}, {}, true)), 0);
  EXPECT_EQ(CouplingColumns(Table("r", {5, 7}, {0.5, 0.5}, false)), 2);
  // A single column with a code other than 0 is kept, so a last column is not dropped for its
  // position alone.
  EXPECT_EQ(CouplingColumns(Table("r", {5}, {1.0}, false)), 1);
  // A default entry, with no table behind it, counts as having no columns.
  EXPECT_EQ(CouplingColumns(StatisticsListEntry{}), 0);
}

}  // namespace
}  // namespace torva
