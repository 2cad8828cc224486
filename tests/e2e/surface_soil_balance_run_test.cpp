// torvavzo on the Richards variant of the example basin
// (valley_soil_m2.ctl: ponding and tile drainage on, snow, interception and
// soil-surface sealing off) with the surface routing switched on, by
// directions (method 3) and by heads (method 6), 3 May 2020 13 to 20 h
// through the shower of the afternoon. Without the
// sealing model the soil model takes the water standing on the surface
// ("SurfStorSiltingUp") as input of its next step, and the surface routing
// takes over the soil's direct runoff. The run writes, in double precision
// and every step, the water input, the evapotranspiration, the runoff grids,
// the soil water, the ponds and the surface storage; from them, step by
// step over the whole basin:
// - the direct runoff the soil handed over (its balance closed with the
//   water it took back from the surface) is the change of the surface
//   storage plus what reached the river cells plus what the soil took back;
// - the soil and the surface together lose or make no water: method 3 to
//   rounding, method 6 to a millionth of the water handed over (its heads
//   come from an iteration that stops at a tolerance);
// - in every subbasin the soil's direct runoff and interflow statistics
//   report the water its cells handed over in the step, from the first
//   step on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

constexpr int kFirstHour = 13;
constexpr int kLastHour = 20;
constexpr double kNoData = -9999.0;

// valley_soil_m2.ctl from 13 to 20 h with the surface routing on by
// `method` and the balance terms written every step under dated names.
std::string Control(int method) {
  std::string c = ReadFile(ExampleFile("valley_soil_m2.ctl"));
  c = With(c, "\n8   start hour\n3   day",
           "\n" + std::to_string(kFirstHour) + "   start hour\n3   day");
  c = With(c, "\n23   end hour\n3   day",
           "\n" + std::to_string(kLastHour) + "   end hour\n3   day");
  c = With(c, "[SurfaceRoutingModel]\n0   off", "[SurfaceRoutingModel]\n1   on");
  c = With(c, "\n3   method for flowpath-calculation ",
           "\n" + std::to_string(method) + "   method for flowpath-calculation ");
  // The sealing model stays off: the soil model takes the surface storage.
  EXPECT_TRUE(Has(c, "[SiltingUpModel]\n0   off")) << "the sealing model is on";
  c = With(c, "surface_storage.asc SurfStorSiltingUp 0\n",
           "surface_storage.asc SurfStorSiltingUp 0 writecode=2\n");
  c = With(c, "13   write code: the last grid at the end, run sum", "2   write code");
  c = With(c, "13   Writegrid ETR for", "2   Writegrid ETR for");
  c = With(c, "13   Writegrid evaporation real for", "2   Writegrid evaporation real for");
  for (const char* grid : {"directflow", "interflow", "baseflow"})
    c = With(c, std::string("\n") + grid + "\n13   write code",
             std::string("\n") + grid + "\n2   write code");
  c = With(c, "\ntheta\n3   write code", "\ntheta\n2   write code");
  return With(c, "\nponding\n3   write code", "\nponding\n2   write code");
}

std::string Dated(const std::string& stem, int hour) {
  char name[96];
  std::snprintf(name, sizeof name, "%s_20200503.%03d", stem.c_str(), hour);
  return name;
}

// The doubles of a binary grid or stack after its twelve header values; for
// a stack `levels` receives the level count of its header.
std::vector<double> Binary(const fs::path& path, int* levels = nullptr) {
  const std::string bytes = ReadFile(path.string());
  std::vector<double> v(bytes.size() / sizeof(double));
  std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
  EXPECT_GT(v.size(), 12u) << path;
  if (v.size() <= 12) return {};
  if (levels != nullptr) *levels = static_cast<int>(v[11]);
  return {v.begin() + 12, v.end()};
}

// Per soil code the thickness of every layer [m], from the horizons of
// soil_table.txt ("layers" per horizon, "thickness" of each horizon's layers).
std::map<int, std::vector<double>> LayerThicknesses() {
  const std::string text = ReadFile(ExampleFile("soil_table.txt"));
  const std::regex entry(R"((^|\n)(\d+)\s+\S+\s*\{([^}]*)\})");
  const auto numbers = [](const std::string& body, const std::string& key) {
    std::smatch m;
    std::vector<double> v;
    if (!std::regex_search(body, m, std::regex("(^|[;\\s])" + key + "\\s*=\\s*([^;]*);"))) return v;
    std::istringstream in(m[2].str());
    for (double x; in >> x;) v.push_back(x);
    return v;
  };
  std::map<int, std::vector<double>> soils;
  for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
    const std::string body = (*it)[3].str();
    const std::vector<double> counts = numbers(body, "layers");
    const std::vector<double> thickness = numbers(body, "thickness");
    EXPECT_EQ(counts.size(), thickness.size()) << body;
    std::vector<double> layers;
    for (std::size_t h = 0; h < counts.size() && h < thickness.size(); ++h)
      layers.insert(layers.end(), static_cast<std::size_t>(counts[h]), thickness[h]);
    soils[std::stoi((*it)[2].str())] = layers;
  }
  return soils;
}

class SurfaceSoilBalanceRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (int method : kMethods) {
      Run& run = runs_[method];
      run.dir = std::make_unique<TempDir>();
      PrepareValleyRun(run.dir->path(), Control(method), "surface.ctl");
      run.result = RunCommand("OMP_NUM_THREADS=2 timeout 600 " + Vzo("surface.ctl"),
                              run.dir->path().string());
    }
  }
  static void TearDownTestSuite() { runs_.clear(); }

  static constexpr int kMethods[] = {3, 6};
  struct Run {
    std::unique_ptr<TempDir> dir;
    RunResult result;
  };
  static std::map<int, Run> runs_;
  static int method_;  // the run the test reads

  static fs::path Out(const std::string& name) {
    return runs_.at(method_).dir->path() / "output" / name;
  }

  // The state of the soil and the surface at the end of the step `hour`, per
  // cell [mm]: the soil water of the profile, the pond and the surface
  // storage.
  struct Stores {
    std::vector<double> soil, pond, surface;
  };
  static Stores StoresAt(int hour) {
    static const std::map<int, std::vector<double>> thickness = LayerThicknesses();
    static const std::vector<double> soil_types = AsciiValues(ExampleFile("soil_types.asc"));
    int levels = 0;
    const std::vector<double> theta = Binary(Out(Dated("thet", hour)), &levels);
    Stores s;
    s.pond = Binary(Out(Dated("ponding", hour)));
    s.surface = Binary(Out(Dated("surface_storage", hour)));
    s.soil.assign(s.pond.size(), 0.0);
    const auto stride = static_cast<std::size_t>(levels) + 1;
    EXPECT_EQ(theta.size(), s.pond.size() * stride);
    for (std::size_t k = 0; k < s.soil.size() && (k + 1) * stride <= theta.size(); ++k) {
      if (soil_types[k] == kNoData) continue;
      const std::vector<double>& d = thickness.at(static_cast<int>(soil_types[k]));
      for (std::size_t j = 0; j < d.size(); ++j)
        s.soil[k] += theta[k * stride + j + 1] * d[j] * 1000.0;
    }
    return s;
  }
};

std::map<int, SurfaceSoilBalanceRun::Run> SurfaceSoilBalanceRun::runs_;
int SurfaceSoilBalanceRun::method_ = 3;

TEST_F(SurfaceSoilBalanceRun, SoilAndSurfaceCloseTheirBalanceEveryStep) {
  const std::vector<double> zones = AsciiValues(ExampleFile("zones.asc"));
  const std::vector<double> depth = AsciiValues(ExampleFile("river_depth.asc"));
  const std::vector<double> width = AsciiValues(ExampleFile("river_width.asc"));
  const auto model = [&](std::size_t k) { return zones[k] != kNoData; };
  const auto river = [&](std::size_t k) { return depth[k] > 0.0 && width[k] > 0.0; };

  for (int method : kMethods) {
    SCOPED_TRACE(testing::Message() << "method " << method);
    method_ = method;
    const RunResult& result = runs_.at(method).result;
    ASSERT_EQ(result.status, 0) << result.output;
    ASSERT_FALSE(Has(result.output, "FATAL")) << result.output;
    Stores before = StoresAt(kFirstHour);
    const std::vector<std::vector<double>> qd = StatRows(Out("soil_qd.stat").string());
    const std::vector<std::vector<double>> qi = StatRows(Out("soil_qi.stat").string());
    ASSERT_EQ(qd.size(), std::size_t(kLastHour - kFirstHour + 1));
    ASSERT_EQ(qi.size(), qd.size());
    double rain = 0.0, delivered = 0.0, taken_back = 0.0, stood = 0.0, run_residual = 0.0;
    double moved = 0.0;  // the water handed over in all steps
    for (int hour = kFirstHour + 1; hour <= kLastHour; ++hour) {
      SCOPED_TRACE(testing::Message() << "3 May, " << hour << " h");
      const Stores after = StoresAt(hour);
      const auto grid = [&](const std::string& stem) { return Binary(Out(Dated(stem, hour))); };
      const std::vector<double> input = grid("precipitation_grid");
      const std::vector<double> transpiration = grid("etr_Layer_1");
      const std::vector<double> evaporation = grid("evap_real");
      const std::vector<double> to_rivers = grid("directflow");
      const std::vector<double> interflow = grid("interflow");
      const std::vector<double> baseflow = grid("baseflow");
      ASSERT_EQ(input.size(), zones.size());
      for (const auto* g : {&transpiration, &evaporation, &to_rivers, &interflow, &baseflow,
                            &after.soil, &after.pond, &after.surface})
        ASSERT_EQ(g->size(), zones.size());

      // The sums of the step over the basin [mm summed over the cells].
      double handed_over = 0.0;  // the soil's direct runoff
      double storage_change = 0.0, delivery = 0.0, back = 0.0, in = 0.0, scale = 0.0;
      // Per subbasin: cells, direct runoff and interflow handed over [mm].
      std::vector<double> cells(4, 0.0), direct(4, 0.0), inter(4, 0.0);
      for (std::size_t k = 0; k < zones.size(); ++k) {
        if (!model(k)) continue;
        // The soil's balance: what it got (the water input and what stood on
        // its surface) less what it evaporated, gave sideways and downwards
        // and kept; the rest ran off at its surface.
        const double soil_change = after.soil[k] - before.soil[k] + after.pond[k] - before.pond[k];
        const double runoff = input[k] + before.surface[k] - transpiration[k] - evaporation[k] -
                              interflow[k] - baseflow[k] - soil_change;
        handed_over += runoff;
        const auto z = static_cast<std::size_t>(zones[k]);
        cells[z] += 1.0;
        direct[z] += runoff;
        inter[z] += interflow[k];
        storage_change += after.surface[k] - before.surface[k];
        delivery += to_rivers[k];
        back += before.surface[k];
        in += input[k];
        scale += after.soil[k] + input[k];
        EXPECT_GE(after.surface[k], 0.0) << k;
        // Water reaches the rivers only on river cells, which hold none.
        if (!river(k)) {
          EXPECT_EQ(to_rivers[k], 0.0) << k;
        } else {
          EXPECT_EQ(after.surface[k], 0.0) << k;
        }
      }
      // The statistics print the subbasin means to 1e-6 mm; the flow-time
      // zones of subbasin 3 reach four hours.
      const std::vector<double>& qd_row = qd[std::size_t(hour - kFirstHour)];
      const std::vector<double>& qi_row = qi[std::size_t(hour - kFirstHour)];
      for (std::size_t z = 1; z <= 3; ++z) {
        SCOPED_TRACE(testing::Message() << "subbasin " << z);
        ASSERT_GE(qd_row.size(), z);
        EXPECT_NEAR(qd_row[z - 1], direct[z] / cells[z], 1e-6 + 1e-9 * scale / cells[z]);
        EXPECT_NEAR(qi_row[z - 1], inter[z] / cells[z], 1e-6);
      }
      const double residual = handed_over - (storage_change + delivery + back);
      // Method 6 moves the water by heads that its iteration finds to a
      // tolerance: what that leaves unbalanced stays below a millionth of
      // the water handed over. Method 3 moves volumes: rounding only.
      const double iteration = method == 6 ? 1e-6 * handed_over : 0.0;
      EXPECT_NEAR(residual, 0.0, 1e-12 * scale + iteration)
          << "handed over " << handed_over << ", storage change " << storage_change
          << ", delivered " << delivery << ", taken back " << back;
      rain += in;
      delivered += delivery;
      taken_back += back;
      stood = std::max(stood, storage_change + back);
      run_residual += residual;
      moved += handed_over;
      before = after;
    }
    // Over the run the residuals do not add up either.
    EXPECT_NEAR(run_residual, 0.0, 1e-9 * rain + (method == 6 ? 1e-6 * moved : 0.0));
    // The run moved what the balance is to show: rain, water standing on the
    // surface that the soil took back, and water reaching the rivers.
    EXPECT_GT(rain, 0.0);
    EXPECT_GT(stood, 0.0);
    EXPECT_GT(taken_back, 0.0);
    EXPECT_GT(delivered, 0.0);
  }
}

}  // namespace
}  // namespace torva::test
