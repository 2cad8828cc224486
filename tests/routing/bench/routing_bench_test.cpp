// Runs of the routing test bench on the five-subbasin fixture
// (tests/routing/fixture), on one process and under mpirun.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

// A run directory with a copy of the fixture and an empty output/.
struct BenchRun {
  BenchRun() {
    const fs::path fixture = fs::path(SourceDir()) / "tests/routing/fixture";
    for (const auto& entry : fs::directory_iterator(fixture))
      fs::copy_file(entry.path(), dir.path() / entry.path().filename());
    fs::create_directory(dir.path() / "output");
  }
  RunResult Run(int processes = 1) const {
    std::string command =
        std::string(TORVA_ROUTING_BENCH_PATH) + " routing.ctl runoff.txt bench.xml";
    if (processes > 1) command = test::MpiRun(processes, command);
    return test::Run(command, dir.path().string());
  }
  void Edit(const std::string& from, const std::string& to) const {
    const std::string control = dir.file("routing.ctl");
    WriteFile(control, With(ReadFile(control), from, to));
  }
  TempDir dir;
};

TEST(RoutingBench, BuildsTheFixtureNetworkAndStepsOverTheRunoff) {
  BenchRun bench;
  const RunResult run = bench.Run();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Has(run.output, "routing bench: exit code 0"));
  EXPECT_TRUE(Has(run.output, "number inbetween areas (routings)    : 5\n"));
  EXPECT_TRUE(Has(run.output, "reading routing description 5\n"));
  // 19 cells of 0.01 km2 against the 0.25 km2 the control file gives.
  EXPECT_TRUE(Has(run.output,
                  "Basin 11: area in contr.file: 0.25 <-> zone-grid 0.19 "
                  "(adjusted to the latter)\n"));
  EXPECT_EQ(CountOf(run.output, "Basin "), 1u);
  EXPECT_TRUE(Has(run.output, "looking for starting date in observed.txt\n"));
  // A progress line per runoff record.
  EXPECT_EQ(CountOf(run.output, "routing_model 1.5.2020 "), 3u);
  const std::string table = ReadFile(bench.dir.file("output/Qstat.dat"));
  EXPECT_TRUE(Has(table,
                  "YY\tMM\tDD\tHH\t\"11\"\t\"23\"\t\"37\"\t\"42\"\t\"58\"\n"
                  "routed discharge [mm per subbasin] _submodel:routing_model\n"));
  // The upstream area shares by hand: 19, 3, 4 + 3 + 4, 4 and 3 of 19 cells.
  EXPECT_TRUE(
      Has(table, "--\t--\t--\t--\t1.0000000\t0.1578947\t0.5789474\t0.2105263\t0.1578947\n"));
  EXPECT_TRUE(Has(run.output, " free memory TG 37, OL 1 (Subb. 58), OL 2 (Subb. 42) Rest..."));
  // A table file per channel in the run directory, named by the zone index
  // of the channel's upstream subbasin.
  const struct {
    const char* file;
    int from, to;
  } tables[] = {{"wq_table.005", 58, 37},
                {"wq_table.004", 42, 37},
                {"wq_table.003", 37, 11},
                {"wq_table.002", 23, 11}};
  for (const auto& t : tables)
    EXPECT_EQ(Lines(ReadFile(bench.dir.file(t.file))).at(0),
              "waterlevel-discharge-table for the channel of subbasin " + std::to_string(t.from) +
                  " to the outlet of subbasin " + std::to_string(t.to))
        << t.file;
}

TEST(RoutingBench, EndsWithTheFatalCode) {
  BenchRun bench;
  bench.Edit(" OL 37 (", " OL 12 (");
  const RunResult run = bench.Run();
  EXPECT_EQ(run.status, 41) << run.output;
  EXPECT_TRUE(Has(run.output,
                  "there cant be a tributary with code 12 for no subbasin "
                  "(according to zones)\n"));
  EXPECT_TRUE(Has(run.output, "routing bench: exit code 41"));
}

TEST(RoutingBench, TwoProcessesRouteAsOne) {
  BenchRun one;
  ASSERT_EQ(one.Run().status, 0);
  BenchRun two;
  const RunResult run = two.Run(2);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Has(run.output, "reading routing description 5"));
  EXPECT_EQ(ReadFile(two.dir.file("output/Qstat.dat")), ReadFile(one.dir.file("output/Qstat.dat")));
  // Every output, the routed discharge with its R-square blocks and the
  // routing state, alike on one, two and three processes.
  BenchRun three;
  ASSERT_EQ(three.Run(3).status, 0);
  for (const char* file : {"output/Qstat.dat", "output/storage.ftz"}) {
    SCOPED_TRACE(file);
    const std::string expected = ReadFile(one.dir.file(file));
    EXPECT_TRUE(Has(expected, file[7] == 'Q' ? "LIN. R-SQUARE\t0" : "[routing_model]\n"));
    EXPECT_EQ(ReadFile(two.dir.file(file)), expected);
    EXPECT_EQ(ReadFile(three.dir.file(file)), expected);
  }

  // A fault after the section header, which only process 0 reads, ends
  // every process with its code.
  BenchRun faulty;
  faulty.Edit("0.001 1000.0 40.0 2", "0.001 1000.0 40.0 0");
  const RunResult failed = faulty.Run(2);
  EXPECT_EQ(failed.status, 17) << failed.output;
}

}  // namespace
}  // namespace torva::test
