// The example basin with its groundwater model (valley.ctl: two aquifer
// layers below the Richards soil model, solver 1, two sub-steps per hour) on
// 3 May 2020 from 12 to 15 h, into the shower of the afternoon, with the
// groundwater grids, "baseflow" and the top layer's storage coefficient
// written every step. The suite's set-up runs torvavzo once per
// configuration: one process with one thread (the reference) and with four
// threads, and two and three processes with one thread each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 50;
constexpr int kCols = 40;
constexpr double kNoData = -9999.0;
constexpr double kCell = 100.0;      // m
constexpr double kSubStep = 1800.0;  // s: an hour in two sub-steps
constexpr double kMaxError = 1e-4;   // maxerror_allowed of valley.ctl [m]
constexpr int kFirstHour = 12;
constexpr int kLastHour = 15;
constexpr int kControlRow = 30;
constexpr int kControlColumn = 20;
constexpr int kLayers = 2;

std::size_t At(int r, int c) { return static_cast<std::size_t>((r - 1) * kCols + (c - 1)); }

// A double-precision binary grid: twelve header doubles, then the rows.
std::vector<double> ReadBinaryGrid(const fs::path& path) {
  return ReadDoubleGrid(path.string(), kCols, kRows);
}

// Every occurrence of `from` between `section` and the next empty line.
std::string InSection(std::string text, const std::string& section, const std::string& from,
                      const std::string& to) {
  const std::size_t start = text.find(section);
  EXPECT_NE(start, std::string::npos) << section;
  if (start == std::string::npos) return text;
  const std::size_t end = text.find("\n\n", start);
  std::string part = text.substr(start, end - start);
  for (std::size_t p = part.find(from); p != std::string::npos; p = part.find(from, p + to.size()))
    part.replace(p, from.size(), to);
  return text.substr(0, start) + part + text.substr(end);
}

// valley.ctl from 12 to 15 h on 3 May with double-precision grids; the
// groundwater grids, "baseflow" (with its run sum), the soil model's
// groundwater distance and the top layer's storage coefficient are written
// under dated names every step too.
std::string Control() {
  std::string c = ReadFile(ExampleFile("valley.ctl"));
  c = With(c, "0   start hour\n1   day", std::to_string(kFirstHour) + "   start hour\n3   day");
  c = With(c, "23   end hour\n15   day", std::to_string(kLastHour) + "   end hour\n3   day");
  c = With(c, "WriteAsciiGrids = 1\n", "WriteAsciiGrids = 0\nWriteDoubleGrids = 1\n");
  c = InSection(c, "[groundwater_flow]", "\n3   Writegrid", "\n2   Writegrid");
  c = With(c, "baseflow\n3   write code", "baseflow\n12   write code");
  c = With(c, "groundwater_distance\n3   write code", "groundwater_distance\n2   write code");
  c = With(c, "gw_storage_coeff_1.asc gw_storage_coeff_1 0\n",
           "gw_storage_coeff_1.asc gw_storage_coeff_1 0 writecode=2\n");
  return With(c, "aquifer_thickness_1.asc aquifer_thickness_1 0\n",
              "aquifer_thickness_1.asc aquifer_thickness_1 0 writecode=3\n");
}

using GwRun = ValleyRun;

std::string Dated(const std::string& grid, int hour) {
  char name[96];
  std::snprintf(name, sizeof name, "%s_20200503.%03d", grid.c_str(), hour);
  return name;
}

std::string Layer(const std::string& grid, int k) { return grid + std::to_string(k); }

// The transmissivity of a cell: the saturated thickness (below the top of the
// layer the head's height above its bottom) times the conductivity.
double CellT(double h, double top, double thickness, double k) {
  return (h < top + 0.01 ? h - top + thickness : thickness) * k;
}

// The transmissivity of the face between cells p and e (heads of the start of
// the sub-step), with the rule for dry cells, as a harmonic mean.
double FaceT(double hp, double tp, double kp, double he, double te, double ke) {
  if (tp <= 0.0) tp = te > 0.0 && he > hp && kp > 0.0 ? te : 0.0;
  if (te <= 0.0) te = tp > 0.0 && hp > he && ke > 0.0 ? tp : 0.0;
  return tp + te > 0.0 ? 2.0 * tp * te / (tp + te) : 0.0;
}

class GroundwaterRun : public SharedValleyRuns<GroundwaterRun> {
 public:
  static std::string Control() { return torva::test::Control(); }

 protected:
  void SetUp() override { ASSERT_EQ(reference_.result.status, 0) << reference_.result.output; }

  static std::vector<double> Input(const std::string& name) {
    return ReadAsciiGrid(ExampleFile(name));
  }
};

TEST_F(GroundwaterRun, WritesHeadsFluxesBalancesBaseflowAndTheControlPoint) {
  for (int k = 1; k <= kLayers; ++k)
    for (const char* grid : {"gw_head_", "gw_flow_x_", "gw_flow_y_", "gw_balance_"}) {
      const std::string name = Layer(grid, k);
      EXPECT_TRUE(fs::exists(reference_.Out(name))) << name;
      EXPECT_TRUE(
          fs::exists(reference_.Out(name + (std::string(grid) == "gw_head_" ? "_old" : ""))));
    }
  EXPECT_TRUE(fs::exists(reference_.Out("baseflow")));

  // One record per sub-step: the date, then per layer the heads of the cell
  // and of its neighbours above, right, below and left, and the left
  // neighbour's "baseflow".
  const std::vector<std::string> lines = Lines(ReadFile(reference_.Out("gw_control_point.txt")));
  ASSERT_EQ(lines.size(), 1u + 2u * (kLastHour - kFirstHour + 1));
  EXPECT_EQ(lines[0].rfind("YY\tMM\tDD\tHH\tcontrol_point_fluxes[30][20][lr: 1, 1]\t", 0), 0u)
      << lines[0];
  std::vector<double> last;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    last.clear();
    for (double x; in >> x;) last.push_back(x);
    ASSERT_EQ(last.size(), 4u + 6u * kLayers) << lines[i];
    EXPECT_EQ(last[3], kFirstHour + static_cast<int>(i - 1) / 2) << lines[i];
  }
  const std::vector<double> baseflow = ReadBinaryGrid(reference_.Out("baseflow"));
  for (int k = 1; k <= kLayers; ++k) {
    const std::vector<double> h = ReadBinaryGrid(reference_.Out(Layer("gw_head_", k)));
    const int r = kControlRow;
    const int c = kControlColumn;
    const double expected[] = {h[At(r, c)],     h[At(r - 1, c)], h[At(r, c + 1)],
                               h[At(r + 1, c)], h[At(r, c - 1)], baseflow[At(r, c - 1)]};
    for (int j = 0; j < 6; ++j) {
      const double written = last[static_cast<std::size_t>(4 + 6 * (k - 1) + j)];
      EXPECT_NEAR(written, expected[j], 1e-5 * std::abs(expected[j]) + 1e-12)
          << "layer " << k << " value " << j + 1;
    }
  }
}

TEST_F(GroundwaterRun, EveryOutputIsTheSameOnProcessesAndThreads) {
  const std::map<std::string, std::string> expected = RunOutputFiles(reference_);
  EXPECT_GT(expected.count("gw_head_2"), 0u);
  ASSERT_EQ(others_.size(), 3u);  // 1 process with 4 threads, 2 and 3 processes
  for (const ValleyRun& other : others_) ExpectSameOutput(expected, other);
}

// Per step (its second sub-step): "baseflow" is the fall of the top layer's
// head times its storage coefficient per second; it is written once per step,
// so its run sum is the sum of the steps' grids.
TEST_F(GroundwaterRun, BaseflowIsTheTopLayersHeadChange) {
  const std::vector<double> zones = Input("zones.asc");
  std::vector<double> sum(zones.size(), 0.0);
  for (int hour = kFirstHour; hour <= kLastHour; ++hour) {
    SCOPED_TRACE(hour);
    const std::vector<double> h = ReadBinaryGrid(reference_.Out(Dated("gw_head_1", hour)));
    const std::vector<double> h0 = ReadBinaryGrid(reference_.Out(Dated("gw_head_1_old", hour)));
    const std::vector<double> s = ReadBinaryGrid(reference_.Out(Dated("gw_storage_coeff_1", hour)));
    const std::vector<double> b = ReadBinaryGrid(reference_.Out(Dated("baseflow", hour)));
    EXPECT_FALSE(fs::exists(reference_.Out(Dated("baseflow", hour) + "_001")));
    int moved = 0;
    for (std::size_t i = 0; i < zones.size(); ++i) {
      if (zones[i] == kNoData) continue;
      const double expected = (h0[i] - h[i]) * s[i] / kSubStep;
      EXPECT_NEAR(b[i], expected, 1e-9 * std::abs(expected) + 1e-18) << "cell " << i;
      moved += b[i] != 0.0;
      sum[i] += b[i];
    }
    EXPECT_GT(moved, 0);
  }
  const std::vector<double> run_sum = ReadBinaryGrid(reference_.Out("baseflow.sum"));
  for (std::size_t i = 0; i < zones.size(); ++i)
    if (zones[i] != kNoData) {
      EXPECT_NEAR(run_sum[i], sum[i], 1e-12 * std::abs(sum[i]) + 1e-20);
    }
}

// The water balance of the aquifers in the second sub-step of every step and
// summed over the run: the storage change of the cells whose head is free
// (the top layer's handed to the soil as "baseflow") equals the water that
// the fixed-head cells at the outlet take, worked out from the heads with the
// face transmissivities, plus the unexplained rests "gw_balance" of the free
// cells, which are about 0 where the solver converged. A fixed-head cell's
// "gw_balance" is the water it takes.
TEST_F(GroundwaterRun, AquiferBalanceCloses) {
  const std::vector<double> zones = Input("zones.asc");
  const std::vector<double> elevation = Input("elevation.asc");
  const std::vector<double> lakes = Input("lakes.asc");
  const std::vector<double> capacity = Input("max_ponding_storage_lake.asc");  // m
  // The top layer is the soil column: its thickness the depth of the soil
  // profile of the cell's soil type (horizons of layers times layer thickness
  // in soil_table.txt: 2.3, 1.8 and 0.8 m).
  const std::vector<double> soil = Input("soil_types.asc");
  const std::vector<double> depth = ReadBinaryGrid(reference_.Out("aquifer_thickness_1.asc"));
  const std::map<int, double> profile = {
      {1, 3 * 0.1 + 4 * 0.2 + 3 * 0.4}, {2, 3 * 0.1 + 4 * 0.15 + 3 * 0.3}, {3, 4 * 0.05 + 6 * 0.1}};
  for (std::size_t i = 0; i < zones.size(); ++i)
    if (zones[i] != kNoData) {
      ASSERT_NEAR(depth[i], profile.at(static_cast<int>(soil[i])), 1e-12) << "cell " << i;
    }
  std::vector<std::vector<double>> thickness = {depth, Input("aquifer_thickness_2.asc")};
  std::vector<std::vector<double>> kx = {Input("gw_k_x_1.asc"), Input("gw_k_x_2.asc")};
  std::vector<std::vector<double>> ky = {Input("gw_k_y_1.asc"), Input("gw_k_y_2.asc")};
  std::vector<std::vector<double>> fixed = {Input("gw_boundary_fix_h_1.asc"),
                                            Input("gw_boundary_fix_h_2.asc")};
  const std::vector<double> storage_2 = Input("gw_storage_coeff_2.asc");
  std::vector<std::vector<double>> top(kLayers, elevation);
  for (std::size_t i = 0; i < zones.size(); ++i) top[1][i] = elevation[i] - depth[i];
  const double area = kCell * kCell;

  double run_storage = 0.0, run_taken = 0.0, run_rest = 0.0, run_gross = 0.0;
  for (int hour = kFirstHour; hour <= kLastHour; ++hour) {
    SCOPED_TRACE(hour);
    const std::vector<double> s1 =
        ReadBinaryGrid(reference_.Out(Dated("gw_storage_coeff_1", hour)));
    const std::vector<double> baseflow = ReadBinaryGrid(reference_.Out(Dated("baseflow", hour)));
    const std::vector<double> distance =
        ReadBinaryGrid(reference_.Out(Dated("groundwater_distance", hour)));
    double storage = 0.0;  // change of the free cells [m3]
    double taken = 0.0;    // into the fixed-head cells [m3]
    double rest = 0.0;     // "gw_balance" of the free cells [m3]
    double gross = 0.0;
    for (int k = 1; k <= kLayers; ++k) {
      const std::size_t n = static_cast<std::size_t>(k - 1);
      const auto grid = [&](const std::string& name) {
        return ReadBinaryGrid(reference_.Out(Dated(Layer(name, k), hour)));
      };
      const std::vector<double> h = grid("gw_head_");
      const std::vector<double> h0 =
          ReadBinaryGrid(reference_.Out(Dated(Layer("gw_head_", k) + "_old", hour)));
      const std::vector<double> balance = grid("gw_balance_");
      // The transmissivities come from the heads at the start of the
      // sub-step before the fixed heads are set: in the top layer the soil
      // model's water table.
      // Where the table is at the surface the lake's ponding storage (not
      // written at the sub-step) adds to it, up to the lake's rim.
      std::vector<double> start = h0;
      if (k == 1)
        for (std::size_t i = 0; i < zones.size(); ++i) {
          if (zones[i] == kNoData) continue;
          start[i] = elevation[i] + distance[i];
          if (lakes[i] != kNoData && std::abs(distance[i]) < 0.001) {
            EXPECT_GE(h0[i], start[i] - 1e-9) << "lake cell " << i;
            EXPECT_LE(h0[i], start[i] + capacity[i] + 1e-9) << "lake cell " << i;
            start[i] = h0[i];
          }
        }
      const auto t = [&](int r, int c, const std::vector<double>& kk) {
        return CellT(start[At(r, c)], top[n][At(r, c)], thickness[n][At(r, c)], kk[At(r, c)]);
      };
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
          const std::size_t i = At(r, c);
          if (zones[i] == kNoData) continue;
          if (fixed[n][i] == kNoData) {
            // Below the top of a layer the top layer's storage coefficient applies.
            const double s = k == 1 || h0[i] < top[n][i] ? s1[i] : storage_2[i];
            const double change =
                k == 1 ? -baseflow[i] * kSubStep * area : s * (h[i] - h0[i]) * area;
            if (k == 1) {
              EXPECT_NEAR(h0[i], start[i], 1e-9) << "cell " << r << " " << c;
              EXPECT_NEAR(change, s * (h[i] - h0[i]) * area, 1e-9 * std::abs(change) + 1e-12);
            }
            storage += change;
            gross += std::abs(change);
            rest += balance[i] / 1000.0 * area;
            // The solver stopped when no head changed by more than
            // maxerror_allowed in a sweep (five times that where the layer is
            // full); the relaxation by 1.2 leaves a fifth of that change
            // unbalanced, and the neighbours' changes after it add little.
            EXPECT_LE(std::abs(balance[i]), 1000.0 * kMaxError * (s + 0.01))
                << "layer " << k << " cell " << r << " " << c;
            continue;
          }
          EXPECT_EQ(h[i], fixed[n][i]);
          EXPECT_EQ(h0[i], fixed[n][i]);
          // The faces of the fixed-head cell: the neighbours' heads at the
          // end of the sub-step (fully implicit), the transmissivities from
          // those at its start.
          double in = 0.0;
          const auto face = [&](int rn, int cn, double tface) {
            if (rn < 1 || rn > kRows || cn < 1 || cn > kCols || zones[At(rn, cn)] == kNoData)
              return;
            in += (h[At(rn, cn)] - h[i]) / kCell * tface * kCell * kSubStep;
          };
          if (c < kCols)
            face(r, c + 1,
                 FaceT(start[i], t(r, c, kx[n]), kx[n][i], start[At(r, c + 1)], t(r, c + 1, kx[n]),
                       kx[n][At(r, c + 1)]));
          if (c > 1)
            face(r, c - 1,
                 FaceT(start[At(r, c - 1)], t(r, c - 1, kx[n]), kx[n][At(r, c - 1)], start[i],
                       t(r, c, kx[n]), kx[n][i]));
          if (r < kRows)
            face(r + 1, c,
                 FaceT(start[i], t(r, c, ky[n]), ky[n][i], start[At(r + 1, c)], t(r + 1, c, ky[n]),
                       ky[n][At(r + 1, c)]));
          if (r > 1)
            face(r - 1, c,
                 FaceT(start[At(r - 1, c)], t(r - 1, c, ky[n]), ky[n][At(r - 1, c)], start[i],
                       t(r, c, ky[n]), ky[n][i]));
          EXPECT_NEAR(-balance[i] / 1000.0 * area, in, 1e-9 * std::abs(in) + 1e-9)
              << "fixed-head cell " << r << " " << c << " layer " << k;
          taken += in;
          gross += std::abs(in);
        }
    }
    EXPECT_GT(gross, 0.0);
    EXPECT_NEAR(storage, -taken + rest, 1e-9 * gross);
    run_storage += storage;
    run_taken += taken;
    run_rest += rest;
    run_gross += gross;
  }
  EXPECT_NEAR(run_storage, -run_taken + run_rest, 1e-9 * run_gross);
  std::printf(
      "aquifers over the run [m3]: storage change %.6g, to the fixed heads %.6g, rests %.6g\n",
      run_storage, run_taken, run_rest);
}

}  // namespace
}  // namespace torva::test
