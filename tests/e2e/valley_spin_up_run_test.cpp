// A spin-up of torvavzo through 3 May 2020, 8 to 23 h, twice: the soil
// variant valley_soil_m2.ctl with the routing of the example, compared with
// its observed discharge. Every cell is a response unit of its own (a grid
// of a code per cell), so the partition into processes changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

std::string SpinUpControl() {
  std::string c = With(ReadFile(ExampleFile("valley_soil_m2.ctl")),
                       "[routing_model]\n0   method: off\n60   interval [min]\n\n",
                       ReadFile(ExampleFile("routing.txt")));
  // One grid more than the variant lists: the response units.
  const std::string head = "[standard_grids]\n";
  const std::size_t count = c.find(head) + head.size();
  const std::string grids = c.substr(count, c.find('\n', count) - count);
  c = With(c, head + grids + "\n",
           head + std::to_string(std::stoi(grids) + 1) + "\nunits.asc HydrologicResponseUnits 0\n");
  return c +
         "\n[SpinUp]\n1   switch: on\n0   no temperature pre-spin-up\n2   passes through the "
         "period\n0   the units are the standard grid HydrologicResponseUnits\n";
}

// The example's grid header with the code row * ncols + column + 1 in every
// cell.
void WriteUnitGrid(const fs::path& dir) {
  const std::string elevation = ExampleFile("elevation.asc");
  const AsciiGridFile grid = LoadAsciiGrid(elevation);
  const std::vector<std::string> lines = Lines(ReadFile(elevation));
  std::string text;
  for (std::size_t k = 0; k < 6 && k < lines.size(); ++k) text += lines[k] + "\n";
  const int ncols = grid.ncols;
  for (int r = 0; r < grid.nrows; ++r) {
    for (int c = 0; c < ncols; ++c) text += std::to_string(r * ncols + c + 1) + " ";
    text += "\n";
  }
  WriteFile((dir / "units.asc").string(), text);
  // Processes of equal speed: the same strips in every run.
  WriteFile((dir / "MpiSpeedFactor.dat").string(), "1\n");
}

// The comparison blocks of discharge.stat recomputed by routing_fit.py from
// the rows of pass `pass` ("last" or a number) and the observed file:
// subbasin 3, observed column 1, no offset.
std::string Fit(const SoilRun& run, const std::string& pass) {
  const RunResult fit =
      RunCommand("/usr/bin/python3 " + SourceDir() +
                     "/tests/e2e/routing_fit.py output/discharge.stat observed_discharge.txt "
                     "3 1 0 " +
                     pass,
                 run.dir->path().string());
  return fit.output;
}

// The R-square and variation figures at the end describe the last pass
// alone: they equal those recomputed from its 16 rows, not those of the
// first pass, whose discharge differs (the network and the soil start it
// from other stores). The network's balance runs on across the repetition,
// and three processes write the same routing tables.
TEST(ValleySpinUpRun, TheComparisonWithObservedDischargeDescribesTheLastPass) {
  const std::string control = SpinUpControl();
  const SoilRun one = RunSoil(control, 1, nullptr, WriteUnitGrid);
  const SoilRun three = RunSoil(control, 3, nullptr, WriteUnitGrid);
  for (const SoilRun* run : {&one, &three}) {
    ASSERT_EQ(run->result.status, 0) << run->result.output;
    EXPECT_EQ(CountOf(run->result.output,
                      "SpinUp reached end of defined time range for run #1, "
                      "resetting inputs and starting again now (repetition 2 "
                      "of 2)"),
              1u);
    EXPECT_EQ(CountOf(run->result.output, "SpinUp reached end"), 1u);
  }
  const std::string table = ReadFile((one.Output() / "discharge.stat").string());
  EXPECT_EQ(CountOf(table, "\n2020\t 5\t 3\t 8\t"), 2u);
  EXPECT_EQ(CountOf(table, "\n2020\t"), 32u);

  const std::string last = Fit(one, "last");
  EXPECT_TRUE(Has(last, "16 rows, 21 shifts compared, 0 failures")) << last;
  const std::string first = Fit(one, "1");
  EXPECT_TRUE(Has(first, "16 rows, 21 shifts compared")) << first;
  EXPECT_FALSE(Has(first, " 0 failures")) << first;

  const RunResult balance = RunCommand(kRoutingBalanceCheck, one.dir->path().string());
  EXPECT_TRUE(Has(balance.output, "32 rows, 0 open, run closed")) << balance.output;

  for (const char* name :
       {"discharge.stat", "routing_balance.txt", "reservoir_3.txt", "abstraction_3.txt"})
    EXPECT_EQ(ReadFile((three.Output() / name).string()), ReadFile((one.Output() / name).string()))
        << name;
}

}  // namespace
}  // namespace torva::test
