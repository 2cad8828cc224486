// torvavzo with soil columns lent to other processes by the schedule in
// TORVA_SOIL_LEND ("<step>:<lender>><borrower>:<rows>,...;..."): the
// borrower solves the full record of each lent cell in its ghost row and
// sends it back, so every file is the one the run that never lent
// ("TORVA_SOIL_LEND=off") writes. The valley with every sub-model on, on 2
// and 3 processes with schedules that change the lender, the borrower and
// the rows during the run; and each configuration the record carries more
// for (soil heat, layered snow, glaciers, the river-link chains in the same
// ghost row, the masters of response units in a spin-up) lent by a process
// to itself, every lent cell through pack, message, ghost row and unpack.
// A malformed schedule ends the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "alpine_files.h"
#include "support/test_files.h"
#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

// The variable that carries a schedule to every process, quoted for the
// shell; none for an empty schedule (loans planned from measured times).
std::string Lending(const std::string& schedule) {
  return schedule.empty() ? std::string() : "TORVA_SOIL_LEND='" + schedule + "' ";
}

// Processes of equal speed: the same strips in every run, so that the rows
// of a schedule lie in the strips the test meant.
void EqualSpeeds(const fs::path& dir) { WriteFile((dir / "MpiSpeedFactor.dat").string(), "1\n"); }

struct Loan {
  int lender = 0, borrower = 0, first = 0, last = 0;
};

// The loans of every entry of a schedule.
std::vector<Loan> Loans(const std::string& schedule) {
  std::vector<Loan> loans;
  std::istringstream entries(schedule);
  for (std::string entry; std::getline(entries, entry, ';');) {
    std::istringstream list(entry.substr(entry.find(':') + 1));
    for (std::string text; std::getline(list, text, ',');) {
      Loan loan;
      char sign = 0, colon = 0, dash = 0;
      std::istringstream in(text);
      in >> loan.lender >> sign >> loan.borrower >> colon >> loan.first;
      loan.last = in >> dash >> loan.last ? loan.last : loan.first;
      loans.push_back(loan);
    }
  }
  return loans;
}

// Every loan of `schedule` finds cells of its lender in its rows, as the
// run's own partition grid "MPIRegions_0" (ASCII or binary, as the run
// writes its grids) has them: the schedule lends.
void ExpectEveryLoanLendsCells(const ValleyRun& run, const std::string& schedule) {
  const AsciiGridFile zones = LoadAsciiGrid((run.dir->path() / "zones.asc").string());
  const std::string owner_file = run.Out("MPIRegions_0").string();
  const bool ascii = std::isalpha(static_cast<unsigned char>(ReadFile(owner_file).front())) != 0;
  const std::vector<double> owners =
      ascii ? ReadAsciiGrid(owner_file) : ReadDoubleGrid(owner_file, zones.ncols, zones.nrows);
  ASSERT_EQ(owners.size(), zones.v.size());
  for (const Loan& loan : Loans(schedule)) {
    int cells = 0;
    for (int r = std::max(loan.first, 1); r <= std::min(loan.last, zones.nrows); ++r)
      for (int c = 1; c <= zones.ncols; ++c) {
        const auto k = static_cast<std::size_t>((r - 1) * zones.ncols + c - 1);
        if (zones.v[k] != zones.nodata && owners[k] == loan.lender) ++cells;
      }
    EXPECT_GT(cells, 0) << schedule << ": process " << loan.lender << " owns no cell of rows "
                        << loan.first << "-" << loan.last;
  }
  // Process 0 lends or borrows from the first step on in every schedule
  // here, and says how many cells.
  const std::string note = "soil cells lent from step 1: ";
  const std::size_t at = run.result.output.find(note);
  EXPECT_TRUE(at != std::string::npos &&
              std::isdigit(static_cast<unsigned char>(run.result.output[at + note.size()])) != 0)
      << run.result.output;
}

// The runs of `control` by `runs` (processes, threads and schedule each),
// side by side: the set-up waits for the slowest, not for their sum.
struct LendingRun {
  int processes = 1;
  int threads = 1;
  std::string schedule;
};
std::vector<ValleyRun> RunAll(const std::string& control, const std::vector<LendingRun>& runs,
                              const std::function<void(const fs::path&)>& prepare) {
  std::vector<std::future<ValleyRun>> started;
  for (const LendingRun& r : runs)
    started.push_back(std::async(std::launch::async, [&control, &prepare, r] {
      return RunValley(control, r.processes, r.threads, prepare, Lending(r.schedule));
    }));
  std::vector<ValleyRun> done;
  for (std::future<ValleyRun>& run : started) done.push_back(run.get());
  return done;
}

// The first run never lends; every other writes its files to the byte.
void ExpectTheFilesOfTheRunThatNeverLent(const std::vector<LendingRun>& runs,
                                         const std::vector<ValleyRun>& done) {
  ASSERT_EQ(done.front().result.status, 0) << done.front().result.output;
  const std::map<std::string, std::string> expected = RunOutputFiles(done.front());
  EXPECT_GT(expected.size(), 20u);
  for (std::size_t k = 1; k < done.size(); ++k) {
    SCOPED_TRACE("TORVA_SOIL_LEND=" + runs[k].schedule);
    ExpectSameOutput(expected, done[k]);
    if (!runs[k].schedule.empty()) ExpectEveryLoanLendsCells(done[k], runs[k].schedule);
  }
}

// Valley steps of an hour in two soil sub-steps, 2 May 18 h to 3 May 16 h:
// lending from the first step on; on 3 processes process 1 lends and
// borrows at once, lent rows change, lending stops and starts again, and
// a process lends to two others; with two threads a process the borrowed
// cells are solved beside the strip's rows. Without a schedule the loans
// follow the measured times, whatever they are.
TEST(ValleyMpiRun, LentColumnsWriteTheFilesOfTheRunThatNeverLent) {
  const std::vector<LendingRun> runs = {
      {1, 1, "off"},
      {2, 1, "1:1>0:1-9999"},
      {3, 1, "1:2>0:1-9999;4:0>1:40-50,1>2:20-30;9:2>1:5-12,2>0:13-16,0>0:45-48;14:;18:1>0:1-9999"},
      {2, 2, "1:0>1:30-50;6:1>0:1-20,0>1:41-50"},
      {3, 1, ""},
  };
  ExpectTheFilesOfTheRunThatNeverLent(runs, RunAll(WholeValleyControl(), runs, EqualSpeeds));
}

// The valley as it ships, one day: no reader needs every level of the layer
// heights, so each cell keeps only the surface and soil they are computed
// from, and those travel with a lent cell.
TEST(ValleyMpiRun, LentColumnsWithoutTheStackOfLayerHeightsComputeTheirHeightsAlike) {
  const std::vector<LendingRun> runs = {
      {1, 1, "off"}, {1, 1, "1:0>0:1-9999"}, {2, 1, "1:1>0:1-9999,0>1:40-50"}};
  ExpectTheFilesOfTheRunThatNeverLent(runs, RunAll(ValleyControl(1), runs, EqualSpeeds));
}

// A schedule that is no schedule ends the run with the usage code 2 and an
// entry that names it.
TEST(ValleyMpiRun, AMalformedLendingScheduleEndsTheRunNamingIt) {
  for (const char* schedule : {"1:1>0", "x:0>1:3-5", "2:0>1:5-x", "4:0>1:3;2:1>0:3"}) {
    SCOPED_TRACE(schedule);
    const ValleyRun run = RunValley(ValleyControl(1), 2, 1, EqualSpeeds, Lending(schedule));
    EXPECT_EQ(run.result.status, 2) << run.result.output;
    EXPECT_TRUE(Has(run.result.output,
                    "TORVA_SOIL_LEND=\"" + std::string(schedule) + "\" is no lending schedule"))
        << run.result.output;
  }
  // A process the run does not have.
  const ValleyRun beyond = RunValley(ValleyControl(1), 2, 1, EqualSpeeds, Lending("1:0>2:3-5"));
  EXPECT_EQ(beyond.result.status, 2) << beyond.result.output;
  EXPECT_TRUE(
      Has(beyond.result.output, "TORVA_SOIL_LEND=\"1:0>2:3-5\" names process 2 of a run of 2"))
      << beyond.result.output;
}

// The alpine example with its glaciers from 10 to 15 September 2020, daily
// steps, the yearly glacier update at the end of the last.
std::string AlpineSpan() {
  return With(
      With(ReadFile(AlpineFile("alpine.ctl")), "24   start hour\n1   day\n10   month\n2019   year",
           "24   start hour\n10   day\n9   month\n2020   year"),
      "24   end hour\n30   day\n9   month\n2020   year",
      "24   end hour\n15   day\n9   month\n2020   year");
}

void AlpineFiles(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(SourceDir() + "/examples/alpine"))
    if (e.is_regular_file())
      fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
  EqualSpeeds(dir);
}

// Two passes of a spin-up of the river links' variant whose response units
// are the land-use codes: each unit's first cell is solved, the others copy
// it. The soil steps count on through the second pass.
std::string SpinUpOfLandUseUnits() {
  return With(ReadFile(ExampleFile("valley_river_links.ctl")), "[standard_grids]\n27\n",
              "[standard_grids]\n28\nlanduse.asc HydrologicResponseUnits 0\n") +
         "\n[SpinUp]\n1   switch: on\n0   no temperature pre-spin-up\n2   passes\n"
         "0   the units are the standard grid HydrologicResponseUnits\n";
}

// `control` writing its grids in double precision (and its soil tables
// with every digit) and the soil's state grids and stacks at the end.
std::string WithEveryDigitOfTheState(std::string control) {
  const std::size_t at = control.find("WriteAsciiGrids = ");
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos)
    control.replace(at, control.find('\n', at) - at, "WriteAsciiGrids = 0\nWriteDoubleGrids = 1");
  std::vector<std::string> state(std::begin(kSoilStateFiles), std::end(kSoilStateFiles));
  for (const char* snow : {"snow_hhyd", "snow_hgeo"}) state.emplace_back(snow);
  for (const std::string& name : state) {
    const std::string off = "\n" + name + "\n0   write code";
    const std::size_t line = control.find(off);
    if (line != std::string::npos)
      control.replace(line, off.size(), "\n" + name + "\n3   write code");
  }
  return control;
}

// A configuration whose cells carry more in their record than the valley's,
// and a schedule for it that lends cells from its first step and changes
// its rows; `processes` run it, with the schedule and without. The file
// `shows` is written only when the configuration is on.
struct SelfLending {
  const char* name;
  std::string (*control)();
  void (*prepare)(const fs::path&);
  int processes;
  const char* schedule;
  const char* shows;
};

const SelfLending kSelfLending[] = {
    // Implicit conduction with the heat the water carries, one day.
    {"SoilHeat", [] { return HeatTransferControl(12); }, EqualSpeeds, 1,
     "1:0>0:1-9999;7:0>0:20-35;13:;17:0>0:1-9999", "soil_temperature"},
    // An explicit heat method.
    {"ExplicitSoilHeat", [] { return HeatTransferControl(1); }, EqualSpeeds, 1,
     "1:0>0:1-9999;9:0>0:1-24", "soil_temperature"},
    // Three snow layers on the soil columns, frozen soil, 3 May 13 to 23 h.
    {"LayeredSnow", [] { return ReadFile(ExampleFile("valley_frost.ctl")); }, EqualSpeeds, 1,
     "1:0>0:1-9999;4:0>0:1-30;8:0>0:31-50", "snow_temper"},
    // Glacier shares and those of the step before, permafrost.
    {"Glaciers", AlpineSpan, AlpineFiles, 1, "1:0>0:1-9999;3:0>0:1-12;5:0>0:1-9999",
     "soil_sb2_immo.stat"},
    // The same with the soil temperatures.
    {"GlaciersWithSoilHeat", [] { return AlpineSpan() + HeatTransferSection(11); }, AlpineFiles, 1,
     "1:0>0:1-9999;3:0>0:13-25;5:0>0:1-9999", "soil_temperature"},
    // Re-infiltration along the river links (switch 2): the chains of the
    // links and the borrowed cells in one ghost row, on both processes.
    {"RiverLinkChains", [] { return ReadFile(ExampleFile("valley_river_links.ctl")); }, EqualSpeeds,
     2, "1:0>1:1-9999,1>0:1-9999;6:1>1:1-9999,0>0:1-9999;12:0>1:30-50", "soil_gwex.stat"},
    // The masters of the response units lent, in both passes of a spin-up.
    {"SpinUpUnits", SpinUpOfLandUseUnits, EqualSpeeds, 1, "1:0>0:1-9999;12:;20:0>0:1-9999",
     "MasterHydrologicResponseUnits"},
};

void PrintTo(const SelfLending& c, std::ostream* os) { *os << c.name; }

class SoilLendingRun : public ::testing::TestWithParam<SelfLending> {};

TEST_P(SoilLendingRun, LentColumnsWriteTheFilesOfTheRunThatNeverLent) {
  const SelfLending& c = GetParam();
  const std::vector<LendingRun> runs = {{c.processes, 1, "off"}, {c.processes, 1, c.schedule}};
  const std::vector<ValleyRun> done =
      RunAll(WithEveryDigitOfTheState(c.control()), runs, c.prepare);
  ExpectTheFilesOfTheRunThatNeverLent(runs, done);
  EXPECT_TRUE(fs::exists(done.front().Out(c.shows))) << c.shows;
  EXPECT_TRUE(fs::exists(done.front().Out("theta"))) << "theta";
}

INSTANTIATE_TEST_SUITE_P(Configurations, SoilLendingRun, ::testing::ValuesIn(kSelfLending),
                         [](const ::testing::TestParamInfo<SelfLending>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace torva::test
