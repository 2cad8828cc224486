// torvavzo on the Richards variant of the example basin (valley_soil_m2.ctl,
// ponding on) with the discharge routing and a lake: lake 7 lies on
// columns 15 and 16 of rows 15 to 28 in subbasin 1, a flat rim 0.5 m above
// its highest cell. A first leg runs 8 to 15 h from the
// computed start on one process; the second leg goes on from its end state
// (readgrid 3, the lake's water read from the ponding grid) for 16 to 23 h
// on 1, 2 and 3 processes, the lake's cells in the strips of several
// processes. A third set of runs carries a tracer through the soil and the
// lake, 8 to 11 h on 1, 2 and 3 processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

const char kRoutingOff[] = "[routing_model]\n0   method: off\n60   interval [min]\n";
// Subbasins 1 and 2 into 3; lake 7 on subbasin 1.
const char kRoutingOn[] =
    "[routing_model]\n1   method: routing\n60   interval [min]\n"
    "0.001 1000 40 2   w-q tables, 2 sub-intervals\nlakeQ.dat 2001\nnone.txt\n0\n0\n"
    "TG 1 (AE=5.0, f=1) SP 7 file = lake7.txt V0 = 0 C0 = 0 dTmin = 600\n"
    "TG 2 (AE=5.0, f=1)\nTG 3 (AE=20.0, f=1)\n"
    " OL 1 (kh=1, kv=5, Bm=4, Bv=10, Tm=1, Mm=25, Mv=15, I=0.005, L=2000, AE=5)\n"
    " OL 2 (kh=1, kv=5, Bm=4, Bv=10, Tm=1, Mm=25, Mv=15, I=0.005, L=2000, AE=5)\n"
    "end of the routing descriptions\n";

std::string LakeSection(int read_grids) {
  return "\n[lake_model]\n1   lakes on\n1   initialization method\n0.08   open-water albedo\n"
         "0.001   open-water z0\n" +
         std::to_string(read_grids) +
         "   readgrids\n\n[abstraction_rule_reservoir_7]\n2\n0 0\n10000000 1\n";
}

bool IsLakeCell(int row, int col) { return row >= 15 && row <= 28 && (col == 15 || col == 16); }

// The lake grid and the ponding capacity [m] that gives every lake cell
// the same rim.
void WriteLakeGrids(const fs::path& dir) {
  const AsciiGridFile dem = LoadAsciiGrid((dir / "elevation.asc").string());
  AsciiGridFile lakes = LoadAsciiGrid((dir / "zones.asc").string());
  AsciiGridFile capacity = LoadAsciiGrid((dir / "max_ponding_storage.asc").string());
  double rim = 0.0;
  for (int r = 1; r <= 50; ++r)
    for (int c = 1; c <= 40; ++c)
      if (IsLakeCell(r, c)) rim = std::max(rim, dem.at(r, c) + 0.5);
  for (int r = 1; r <= 50; ++r)
    for (int c = 1; c <= 40; ++c) {
      const bool lake = IsLakeCell(r, c);
      lakes.at(r, c) = lake ? 7.0 : -9999.0;
      if (lake) capacity.at(r, c) = rim - dem.at(r, c);
    }
  // The values with ten significant digits.
  WriteAsciiGrid((dir / "lakes.asc").string(), lakes, 10);
  WriteAsciiGrid((dir / "max_ponding_storage.asc").string(), capacity, 10);
}

std::string Control(int read_grids) {
  std::string control = ReadFile(ExampleFile("valley_soil_m2.ctl"));
  control = With(control, kRoutingOff, kRoutingOn);
  control =
      With(control, "[standard_grids]\n13\n", "[standard_grids]\n14\nlakes.asc lake_codes 0\n");
  return control + LakeSection(read_grids);
}

std::string FirstLeg() {
  return With(Control(0), "\n23   end hour\n3   day", "\n15   end hour\n3   day");
}

std::string SecondLeg() {
  return With(With(Control(1), "\n8   start hour\n3   day", "\n16   start hour\n3   day"),
              "\n0   storage grids start from ini_gw_level",
              "\n3   storage grids from the first leg");
}

// The run of `control` with the lake's grids and equal process speeds.
SoilRun RunLake(const std::string& control, int np, const fs::path* state = nullptr) {
  return RunSoil(control, np, state, [](const fs::path& dir) {
    WriteFile((dir / "MpiSpeedFactor.dat").string(), "1\n");
    WriteLakeGrids(dir);
  });
}

// The data rows of a reservoir file as numbers (34 values, and one more
// per tracer).
std::vector<std::vector<double>> ReservoirRows(const fs::path& file, std::size_t tracers = 0) {
  std::vector<std::vector<double>> rows;
  const std::vector<std::string> lines = Lines(ReadFile(file.string()));
  for (std::size_t i = 3; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    if (v.size() == 34u + tracers) rows.push_back(v);
  }
  return rows;
}

class LakeRestartRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    first_ = new SoilRun(RunLake(FirstLeg(), 1));
    if (first_->result.status != 0) return;
    const fs::path state = first_->Output();
    for (int np : {1, 2, 3}) second_[np] = new SoilRun(RunLake(SecondLeg(), np, &state));
  }
  static void TearDownTestSuite() {
    delete first_;
    for (auto& [np, run] : second_) delete run;
    second_.clear();
  }
  static SoilRun* first_;
  static std::map<int, SoilRun*> second_;
};

SoilRun* LakeRestartRun::first_ = nullptr;
std::map<int, SoilRun*> LakeRestartRun::second_;

TEST_F(LakeRestartRun, ARestartedRunWithTheLakeSplitOverProcessesWritesTheSameFiles) {
  ASSERT_EQ(first_->result.status, 0) << first_->result.output;
  for (int np : {1, 2, 3}) {
    SCOPED_TRACE(np);
    ASSERT_EQ(second_[np]->result.status, 0) << second_[np]->result.output;
  }
  // 28 lake cells; with several processes none holds all of them.
  EXPECT_TRUE(Has(second_[1]->result.output, "lakeCellsPerMPIRank[0] 28\n"));
  for (int np : {2, 3})
    for (int p = 0; p < np; ++p)
      EXPECT_FALSE(
          Has(second_[np]->result.output, "lakeCellsPerMPIRank[" + std::to_string(p) + "] 28\n"))
          << second_[np]->result.output;
  // The lake took up the water the first leg left on its cells.
  const auto rows = ReservoirRows(second_[1]->Output() / "lake7.txt");
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_GT(rows.front()[6], 0.0);
  for (const char* file : {"lake7.txt", "ponding", "lakeQ.dat"})
    for (int np : {2, 3})
      EXPECT_TRUE(ReadFile((second_[np]->Output() / file).string()) ==
                  ReadFile((second_[1]->Output() / file).string()))
          << file << ", " << np;
  EXPECT_TRUE(ReadFile((second_[3]->dir->path() / "W_V_Table_07.dat").string()) ==
              ReadFile((second_[1]->dir->path() / "W_V_Table_07.dat").string()));
}

// Every row of the lake's file closes in both legs: the change of the volume
// is dV, the sum of the booked terms (inflow, outflow, the water input,
// pond evaporation and ground exchange of the lake's cells), and Err is 0
// to round-off: what the soil model did to the lake's pond (infiltration from
// it, water rising into it) is booked as the lake's ground exchange.
TEST_F(LakeRestartRun, EveryRowOfTheLakeFileCloses) {
  for (SoilRun* run : {first_, second_[1]}) {
    ASSERT_EQ(run->result.status, 0) << run->result.output;
    const auto rows = ReservoirRows(run->Output() / "lake7.txt");
    ASSERT_EQ(rows.size(), 8u);
    double infiltrated = 0.0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      SCOPED_TRACE(k);
      const std::vector<double>& v = rows[k];
      // Columns from 0: V 6, Qin 7, Qout 10, QGW 16, ETR 19, PREC 22, dV 25, Err 31.
      const double scale = std::fabs(v[6]) + std::fabs(v[7]) + std::fabs(v[10]) + std::fabs(v[16]) +
                           std::fabs(v[19]) + std::fabs(v[22]);
      EXPECT_NEAR(v[25], v[7] - v[10] + v[16] + v[22] - v[19], 1e-5 * scale);
      EXPECT_LE(std::fabs(v[31]), 1e-9 * scale) << "Err " << v[31];
      if (k > 0) {
        EXPECT_NEAR(v[6] - rows[k - 1][6], v[25], 1e-5 * scale);
      }
      infiltrated += v[16];
    }
    // The lake loses water into its bed.
    EXPECT_LT(infiltrated, 0.0);
  }
}

// The lake with a tracer, 8 to 11 h on 1, 2 and 3 processes: bromide, which
// halves in two days and does not evaporate, 4 units per litre in the water
// reaching the ground, 1 in the unsaturated soil and 6 in the saturated
// soil; the lake starts empty.
std::string TracerControl() {
  std::string c = With(Control(0), "\n23   end hour\n3   day", "\n11   end hour\n3   day");
  c = With(c, "[substance_transport]\n0   no tracers",
           "[substance_transport]\n1\nBr radioactive half_time = 2 d non_evaporating min_conc = 0 "
           "max_conc = 1000 mg/l soilini = 1 gwini = 6 statcode = 2001 gridcode = 0 path = tr_ "
           "statext = sta gridext = stk");
  return With(c, "[variable_grids]\n2\n",
              "[variable_grids]\n3\nconcflux_tracer_1_input concflux_tracer_1_input 0 4.0\n0   "
              "write code\n2   read code: filled\n");
}

class LakeTracerRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (int np : {1, 2, 3}) runs_[np] = new SoilRun(RunLake(TracerControl(), np));
  }
  static void TearDownTestSuite() {
    for (auto& [np, run] : runs_) delete run;
    runs_.clear();
  }
  static std::map<int, SoilRun*> runs_;
};

std::map<int, SoilRun*> LakeTracerRun::runs_;

TEST_F(LakeTracerRun, TheLakesTracerIsTheSameOnOneTwoAndThreeProcesses) {
  for (int np : {1, 2, 3}) ASSERT_EQ(runs_[np]->result.status, 0) << runs_[np]->result.output;
  for (int p = 0; p < 2; ++p)
    EXPECT_FALSE(
        Has(runs_[2]->result.output, "lakeCellsPerMPIRank[" + std::to_string(p) + "] 28\n"));
  // The lake's file carries the tracer: what the lake gathered from its
  // cells and its inflow, a mixture of what the sources carry.
  const auto rows = ReservoirRows(runs_[1]->Output() / "lake7.txt", 1);
  ASSERT_EQ(rows.size(), 4u);
  for (const std::vector<double>& v : rows) {
    EXPECT_GE(v[34], 0.0);
    EXPECT_LE(v[34], 6.0);
  }
  EXPECT_GT(rows.back()[6], 0.0);
  EXPECT_GT(rows.back()[34], 0.5);
  int compared = 0;
  for (const auto& e : fs::directory_iterator(runs_[1]->Output())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("MPIRegions", 0) == 0 || name.rfind("soil_storage.ftz", 0) == 0) continue;
    ++compared;
    for (int np : {2, 3})
      EXPECT_TRUE(ReadFile((runs_[np]->Output() / name).string()) == ReadFile(e.path().string()))
          << name << ", " << np;
  }
  EXPECT_GT(compared, 5);
}

}  // namespace
}  // namespace torva::test
