// torvavzo on the example basin with evapotranspiration (Penman-Monteith)
// on, the air humidity given as a fraction: at noon of 1 May the bare-rock
// cells (land use 3: no leaves, canopy resistance 2000 s/m, interception
// resistance 20 s/m, roughness 0.05 m all year) transpire and intercept by
// the aerodynamic term alone, worked out here from the temperature,
// humidity and wind grids the run writes and the elevation grid. Without the
// soil model, snow and interception the real evapotranspiration is 0.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

constexpr double kNodata = -9999.0;

// ETP and EIP of a leafless layer over a whole step of daylight.
struct Aerodynamic {
  double etp, eip;
};
Aerodynamic LeaflessLayer(double t, double humidity, double wind, double elevation) {
  const double es = 6.1078 * std::exp(17.269 * t / (237.3 + t));
  const double e = es * humidity;
  const double p = 1013.0 * std::exp(-elevation / (t * 29.33 + 7991.0));
  const double slope = 25029.0 * std::exp(17.26 * t / (237.3 + t)) / std::pow(237.3 + t, 2);
  const double gamma = 1.6158 * p / (2500.8 - 2.372 * t);
  const double dg = slope / gamma;
  const double ra = 4.72 * std::pow(std::log(20.0 / 0.05), 2) / (1.0 + 0.54 * wind);
  const double q = 60.0 * 60.0 * 0.216876 * std::max(0.0, es - e) / (t + 273.15) / ra;
  return {q / (dg + 1.0 + 2500.0 / ra), q / (1.0 + dg + 20.0 / ra)};
}

TEST(EvapotranspirationRun, BareRockAtNoonByTheAerodynamicTerm) {
  // Without the lake: the soil model, whose ponding it needs, is off here.
  std::string control =
      With(WithoutLake(ValleyControl(1)), "23   end hour\n1   day", "12   end hour\n1   day");
  control = With(control, "[snow_model]\n1   on", "[snow_model]\n0   off");
  control = With(control, "[interception_model]\n1   switch", "[interception_model]\n0   switch");
  control = With(control, "[unsatzon_model]\n2   method", "[unsatzon_model]\n0   method");
  control = WithoutGroundwater(WithoutRouting(WithoutSurfaceRouting(control)));
  control = With(control, "humidity_grid   result grid, also its file name\n0",
                 "humidity_grid   result grid, also its file name\n3");
  control = With(control, "wind_grid   result grid, also its file name\n0",
                 "wind_grid   result grid, also its file name\n3");
  TempDir dir;
  PrepareValleyRun(dir.path(), control, "run.ctl");
  const RunResult r = RunCommand("OMP_NUM_THREADS=2 timeout 600 " + Vzo("run.ctl"), dir.path());
  ASSERT_EQ(r.status, 0) << r.output;

  const auto out = [&](const char* name) {
    return ReadAsciiGrid(dir.file(std::string("output/") + name));
  };
  const std::vector<double> landuse = ReadAsciiGrid(ExampleFile("landuse.asc"));
  const std::vector<double> elevation = ReadAsciiGrid(ExampleFile("elevation.asc"));
  const std::vector<double> zones = ReadAsciiGrid(ExampleFile("zones.asc"));
  const std::vector<double> t = out("corr_temperature_grid"), h = out("humidity_grid"),
                            u = out("wind_grid"), etp = out("etp_Layer_1"),
                            eip = out("eip_Layer_1"), etr = out("etr"), real = out("evap_real");
  ASSERT_EQ(etp.size(), landuse.size());
  int rock = 0;
  for (std::size_t k = 0; k < landuse.size(); ++k) {
    if (zones[k] == kNodata) {
      EXPECT_EQ(etp[k], kNodata) << k;
      continue;
    }
    EXPECT_EQ(etr[k], 0.0) << k;
    EXPECT_EQ(real[k], 0.0) << k;
    if (landuse[k] != 3) continue;
    ++rock;
    ASSERT_GT(h[k], 0.0);
    ASSERT_LT(h[k], 1.0);
    const Aerodynamic want = LeaflessLayer(t[k], h[k], u[k], elevation[k]);
    // The grids hold six significant digits.
    EXPECT_NEAR(etp[k], want.etp, 1e-4 * want.etp + 1e-6) << k;
    EXPECT_NEAR(eip[k], want.eip, 1e-4 * want.eip + 1e-6) << k;
    EXPECT_GT(want.etp, 0.0);
  }
  EXPECT_GT(rock, 20);
}

}  // namespace
}  // namespace torva::test
