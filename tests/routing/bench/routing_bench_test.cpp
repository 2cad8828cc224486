// Runs of the routing test bench on the five-subbasin fixture
// (tests/routing/fixture), on one process and under mpirun.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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
    ASSERT_TRUE(Has(ReadFile(control), from)) << from;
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

// Two lakes over the strips of the processes: lake 5 on three cells of 58
// (rows 1 and 2, rim 652 m), lake 9 on five cells of 11 (rows 3 and 4, rim
// 601 m). The bench rains 1.5 mm per step on every lake cell.
void AddLakes(const BenchRun& run) {
  const std::string header =
      "ncols 12\nnrows 4\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nnodata_value -9999\n";
  const std::string none = " -9999 -9999 -9999 -9999 -9999 -9999 -9999\n";
  WriteFile(run.dir.file("lakes.asc"),
            header + "5 5 -9999 -9999 -9999" + none + "5 -9999 -9999 -9999 -9999" + none +
                "-9999 -9999 -9999 9 9" + none + "-9999 -9999 9 9 9" + none);
  WriteFile(run.dir.file("maxpond.asc"), header + "12000 2000 0 0 0" + none + "52000 0 0 0 0" +
                                             none + "0 0 0 11000 1000" + none +
                                             "0 0 61000 51000 41000" + none);
  run.Edit("[variable_grids]\n0\n",
           "[variable_grids]\n5\nlakes.asc lake_codes 0 -9999\n0\n1\n"
           "maxpond.asc max_ponding_storage 0 0\n0\n1\nponding ponding_storage 0 0\n0\n2\n"
           "rain precipitation 0 1.5\n0\n2\netr real_transpiration0 0 0\n0\n2\n");
  run.Edit("[lake_model]\n0   lakes off\n60\n",
           "[lake_model]\n1   lakes on\n60\n1\n1\n0   readgrids\n");
  run.Edit(
      "TG 58 (AE=0.03, AreaFactor=1.0)\n",
      "TG 58 (AE=0.03, AreaFactor=1.0) SP 5 file = lake5.txt V0 = 200000 C0 = 0 dTmin = 600\n");
  run.Edit(" OL 23 (kh=1.0, kv=5.0, Bm=2, Bv=10, Tm=0.5, Mm=25, Mv=15, I=0.01, L=150, AE=0.03)\n",
           " OL 23 (kh=1.0, kv=5.0, Bm=2, Bv=10, Tm=0.5, Mm=25, Mv=15, I=0.01, L=150, AE=0.03)\n"
           " SP 9 file = lake9.txt V0 = 500000 C0 = 0 dTmin = 600\n");
  const std::string control = run.dir.file("routing.ctl");
  WriteFile(control, ReadFile(control) +
                         "\n[abstraction_rule_reservoir_5]\n2\n0 0\n1000000 2\n\n"
                         "[abstraction_rule_reservoir_9]\n2\n0 0\n1000000 1\n\n");
}

TEST(RoutingBench, LakesAcrossTheStripsOfOneTwoAndThreeProcesses) {
  BenchRun one;
  AddLakes(one);
  const RunResult first = one.Run();
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_TRUE(Has(first.output, "lakeCellsPerMPIRank[0] 8\n"));
  // The rain reached the lakes: every row of both tables books it, and the
  // water on the cells closes the balance (Err, column 32).
  for (const char* lake : {"output/lake5.txt", "output/lake9.txt"}) {
    SCOPED_TRACE(lake);
    const std::vector<std::string> rows = Lines(ReadFile(one.dir.file(lake)));
    ASSERT_EQ(rows.size(), 3u + 3u);
    for (std::size_t i = 3; i < rows.size(); ++i) {
      std::istringstream in(rows[i]);
      std::vector<double> v;
      for (double x; in >> x;) v.push_back(x);
      ASSERT_EQ(v.size(), 34u) << rows[i];
      // 1.5 mm on the wet cells of 100 m.
      EXPECT_GT(v[22], 0.0);
      EXPECT_NEAR(std::fmod(v[22], 15.0), 0.0, 1e-6);
      EXPECT_LT(std::fabs(v[31]), 1e-6 * v[6]);
    }
  }
  const std::string ponding = ReadFile(one.dir.file("output/ponding_end.txt"));
  ASSERT_EQ(Lines(ponding).size(), 4u);

  for (int processes : {2, 3}) {
    SCOPED_TRACE(processes);
    BenchRun run;
    AddLakes(run);
    const RunResult result = run.Run(processes);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(Has(result.output, "lakeCellsPerMPIRank[" + std::to_string(processes - 1)));
    // The lakes lie in the strips of several processes.
    EXPECT_FALSE(Has(result.output, "lakeCellsPerMPIRank[0] 8\n"));
    for (const char* file : {"output/lake5.txt", "output/lake9.txt", "W_V_Table_05.dat",
                             "W_V_Table_09.dat", "output/ponding_end.txt", "output/Qstat.dat"})
      EXPECT_EQ(ReadFile(run.dir.file(file)), ReadFile(one.dir.file(file))) << file;
  }
}

// The values of one data row of a reservoir file: the date, then W, A, V and
// the m3, mm and m3/s columns of Qin, Qout, Irrig, QGW, ETR, PREC, dV, Abstr
// and Err.
std::vector<double> ReservoirRow(const std::string& file, int hour) {
  const std::vector<std::string> rows = Lines(ReadFile(file));
  for (std::size_t i = 3; i < rows.size(); ++i) {
    std::istringstream in(rows[i]);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    if (v.size() == 34u && v[3] == hour) return v;
  }
  ADD_FAILURE() << "no row of hour " << hour << " in " << file;
  return std::vector<double>(34, 0.0);
}

// The volume [m3] of a flat surface at `level` over cells of 100 m with the
// terrain heights `terrain`.
double FlatVolume(double level, std::initializer_list<double> terrain) {
  double v = 0.0;
  for (double dem : terrain) v += std::max(0.0, level - dem) * 1e4;
  return v;
}

// Lake 3 on the four cells of 37 in rows 2 and 3 (610, 620, 570, 580 m,
// rim 625 m), empty at the start, besides the lakes of AddLakes; equal
// process speeds, so that the cells go to the processes alike in every run.
void AddLakeThree(const BenchRun& run) {
  WriteFile(run.dir.file("MpiSpeedFactor.dat"), "1\n");
  const auto edit = [&](const std::string& file, const std::string& from, const std::string& to) {
    const std::string path = run.dir.file(file);
    ASSERT_TRUE(Has(ReadFile(path), from)) << from;
    WriteFile(path, With(ReadFile(path), from, to));
  };
  edit("lakes.asc", "\n5 -9999 -9999 -9999 -9999 ", "\n5 3 3 -9999 -9999 ");
  edit("lakes.asc", "\n-9999 -9999 -9999 9 9 ", "\n-9999 3 3 9 9 ");
  edit("maxpond.asc", "\n52000 0 0 0 0 ", "\n52000 15000 5000 0 0 ");
  edit("maxpond.asc", "\n0 0 0 11000 1000 ", "\n0 55000 45000 11000 1000 ");
  run.Edit("TG 37 (AE=0.11, AreaFactor=1.0)\n",
           "TG 37 (AE=0.11, AreaFactor=1.0) SP 3 file = lake3.txt V0 = 0 C0 = 0 dTmin = 600\n");
  const std::string control = run.dir.file("routing.ctl");
  WriteFile(control, ReadFile(control) + "\n[abstraction_rule_reservoir_3]\n2\n0 0\n1000000 1\n");
}

// Data assimilation sets lake 3 to 600 m at hour 1 (a "torva" list; its
// -9999 of hour 2 changes nothing), lake 9 to 575 m at hour 2 (a "torva"
// list) and lake 5 to 645 m at hour 2 (a "fedo" list).
void AddLevelRules(const BenchRun& run) {
  const std::string head = "observations\nx 1 y 2 3\nx 1 y 2 4\nx 1 y 2 5\nname a b c values\n";
  WriteFile(run.dir.file("levels3.txt"), head + "2020 5 1 1 600\n2020 5 1 2 -9999\n");
  WriteFile(run.dir.file("levels9.txt"), head + "2020 5 1 2 575\n");
  char fedo[128];
  std::snprintf(fedo, sizeof fedo, "%-22s2020-05-01 02:00 %-10s\n", "LAKE5 level", "645");
  WriteFile(run.dir.file("levels5.fedo"), std::string("header\nunits\ncolumns\n") + fedo);
  const auto rule = [](int lake, const std::string& list, const std::string& options) {
    return "reservoir {\n  lake-ID = " + std::to_string(lake) +
           ";\n  AverageWaterTable = 600;\n  listfilename = " + list + ";\n" + options + "}\n";
  };
  const std::string control = run.dir.file("routing.ctl");
  WriteFile(control, ReadFile(control) + "\n[data_assimilation]\n1 on\n60 interval\n3 rules\n" +
                         rule(3, "levels3.txt", "") + rule(9, "levels9.txt", "") +
                         rule(5, "levels5.fedo",
                              "  options {\n    format = fedo;\n    skiprows = 0;\n  }\n"));
}

TEST(RoutingBench, AssimilatedLevelsSetTheLakesOnOneTwoAndThreeProcesses) {
  std::map<int, std::unique_ptr<BenchRun>> runs;
  for (int processes : {1, 2, 3}) {
    runs[processes] = std::make_unique<BenchRun>();
    BenchRun& run = *runs[processes];
    AddLakes(run);
    AddLakeThree(run);
    AddLevelRules(run);
    const RunResult result = run.Run(processes);
    ASSERT_EQ(result.status, 0) << processes << "\n" << result.output;
    // The cells go out from the bottom row: on two processes process 0
    // holds lake 9 and lake 3's two cells of row 3, process 1 the rest of
    // lake 3 and lake 5; on three, 4, 4 and 4 cells split lakes 9 and 3.
    const std::vector<std::vector<int>> counts = {{12}, {7, 5}, {4, 4, 4}};
    for (int p = 0; p < processes; ++p)
      EXPECT_TRUE(Has(result.output,
                      "lakeCellsPerMPIRank[" + std::to_string(p) + "] " +
                          std::to_string(counts[std::size_t(processes - 1)][std::size_t(p)]) +
                          "\n"))
          << result.output;
  }
  const BenchRun& one = *runs[1];
  const std::string lake3 = one.dir.file("output/lake3.txt");
  const std::string lake9 = one.dir.file("output/lake9.txt");
  const std::string lake5 = one.dir.file("output/lake5.txt");

  // Lake 3 over 610, 620, 570, 580 m: at 600 m the two lowest cells hold
  // 30 and 20 m of water.
  const double v3 = FlatVolume(600.0, {610, 620, 570, 580});
  ASSERT_EQ(v3, 500000.0);
  // Lake 9 over 590, 600, 540, 550, 560 m: at 575 m 35, 25 and 15 m.
  const double v9 = FlatVolume(575.0, {590, 600, 540, 550, 560});
  ASSERT_EQ(v9, 750000.0);
  // Lake 5 over 640, 650, 600 m: at 645 m 5 and 45 m.
  const double v5 = FlatVolume(645.0, {640, 650, 600});
  ASSERT_EQ(v5, 500000.0);
  struct Case {
    const char* what;
    std::string file;
    int hour;
    double volume;  // assimilated [m3]
    double level;   // assimilated [m]
    double wet;     // cells below the level [m2]
    double rain;    // 1.5 mm on every lake cell [m3]
  } cases[] = {{"lake 3 at hour 1", lake3, 1, v3, 600.0, 2e4, 60.0},
               {"lake 9 at hour 2", lake9, 2, v9, 575.0, 3e4, 75.0},
               {"lake 5 at hour 2", lake5, 2, v5, 645.0, 2e4, 45.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> row = ReservoirRow(c.file, c.hour);
    const double volume = row[6], dv = row[25], err = row[31];
    // The step starts from the assimilated volume, which the cells held as
    // a flat surface: the rain on them is the step's only change besides
    // the flows, and the balance closes.
    EXPECT_NEAR(volume - dv - err, c.volume, 2.0);
    EXPECT_NEAR(row[22], c.rain, 1e-9);
    EXPECT_LT(std::fabs(err), 1e-6 * volume);
    EXPECT_EQ(row[5], c.wet);
    // The end level over the wet cells of the segment above the level.
    EXPECT_NEAR(row[4], c.level + (volume - c.volume) / c.wet, 2e-3);
  }
  // Steps without a record start from the volume of the step before: lake 3
  // from its empty start, lake 9 at hour 1, and lake 3 at hour 2, whose
  // record holds -9999.
  const auto start = [](const std::vector<double>& row) { return row[6] - row[25] - row[31]; };
  EXPECT_NEAR(start(ReservoirRow(lake3, 0)), 0.0, 1e-6);
  EXPECT_NEAR(start(ReservoirRow(lake9, 1)), ReservoirRow(lake9, 0)[6], 2.0);
  EXPECT_NEAR(start(ReservoirRow(lake3, 2)), ReservoirRow(lake3, 1)[6], 2.0);
  // Lake 5 ends its last step as a flat surface at its level W.
  const std::vector<std::string> ponding = Lines(ReadFile(one.dir.file("output/ponding_end.txt")));
  ASSERT_EQ(ponding.size(), 4u);
  const double w5 = ReservoirRow(lake5, 2)[4];
  std::istringstream row1(ponding[0]), row2(ponding[1]);
  double p11 = 0, p12 = 0, p21 = 0;
  row1 >> p11 >> p12;
  row2 >> p21;
  EXPECT_NEAR(p11, (w5 - 640.0) * 1000.0, 2.0);
  EXPECT_EQ(p12, 0.0);
  EXPECT_NEAR(p21, (w5 - 600.0) * 1000.0, 2.0);

  for (int processes : {2, 3})
    for (const char* file : {"output/lake3.txt", "output/lake5.txt", "output/lake9.txt",
                             "W_V_Table_03.dat", "output/ponding_end.txt"})
      EXPECT_EQ(ReadFile(runs[processes]->dir.file(file)), ReadFile(one.dir.file(file)))
          << file << ", " << processes;
}

}  // namespace
}  // namespace torva::test
