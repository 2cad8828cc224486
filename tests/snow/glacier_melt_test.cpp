// The per-cell glacier functions worked by hand: firn and ice melt of every
// glacier method with debris and the snow melt above, the firn stack walk,
// the thaw depth with both resets, the linear storage and the name of the
// snow-on-glacier table.
#include "snow/glacier_melt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "snow/glacier_settings.h"

namespace torva::snow {
namespace {

constexpr double kNoData = -9999.0;

FirnIceFactors Factors(int method) {
  FirnIceFactors f;
  f.method = GlacierMethodOf(method).value();
  f.DDFice = 6.0;
  f.DDFfirn = 4.0;
  f.MF = 2.0;
  f.A_ice = 0.01;
  f.A_snow = 0.005;
  f.steps_per_day = 2.0;
  f.debris_scaling = 0.5;
  return f;
}

struct MeltCase {
  const char* name;
  int method;
  GlacierSurface surface;
  double t;
  double radiation;
  double debris;
  double snow_melt;
  double ice;
  double firn;
};

TEST(GlacierMelt, FirnAndIceMeltOfEveryMethod) {
  const std::vector<MeltCase> cases = {
      // (5 - 1) * 0.8 * 0.5 * 6 / 2 = 4.8, less 1.0 of snow melt.
      {"ice, degree day", 1, GlacierSurface::kIce, 5.0, 0.0, 0.8, 1.0, 3.8, 0.0},
      // (5 - 1) * 4 / 2 = 8, less 1.0; debris does not cover firn.
      {"firn, degree day", 11, GlacierSurface::kFirn, 5.0, 0.0, 0.8, 1.0, 0.0, 7.0},
      // (5 - 1) * (200 * 0.01 + 2 / 2) * 0.8 * 0.5 = 4.8, less 1.0.
      {"ice, radiation", 2, GlacierSurface::kIce, 5.0, 200.0, 0.8, 1.0, 3.8, 0.0},
      // (200 * 0.005 + 1) * 4 = 8, less 1.0.
      {"firn, radiation", 13, GlacierSurface::kFirn, 5.0, 200.0, 0.8, 1.0, 0.0, 7.0},
      {"snow melt covers all", 1, GlacierSurface::kIce, 5.0, 0.0, 0.8, 4.8, 0.0, 0.0},
      {"at T0 nothing", 12, GlacierSurface::kIce, 1.0, 200.0, 1.0, 0.0, 0.0, 0.0},
      {"no surface", 1, GlacierSurface::kNone, 5.0, 0.0, 1.0, 0.0, 0.0, 0.0},
  };
  for (const MeltCase& c : cases) {
    const FirnIceMelt m =
        FirnAndIceMelt(Factors(c.method), c.surface, c.t, 1.0, c.radiation, c.debris, c.snow_melt);
    EXPECT_NEAR(m.ice, c.ice, 1e-12) << c.name;
    EXPECT_NEAR(m.firn, c.firn, 1e-12) << c.name;
  }
}

TEST(GlacierMelt, SurfaceByCodeOrFirn) {
  EXPECT_EQ(StaticSurface(1.0), GlacierSurface::kIce);
  EXPECT_EQ(StaticSurface(2.0), GlacierSurface::kFirn);
  EXPECT_EQ(StaticSurface(1.5), GlacierSurface::kNone);
  EXPECT_EQ(DynamicSurface(0.0), GlacierSurface::kIce);
  EXPECT_EQ(DynamicSurface(kNoData), GlacierSurface::kIce);
  EXPECT_EQ(DynamicSurface(0.1), GlacierSurface::kFirn);
}

TEST(GlacierMelt, StaticSnowMeltFactorByMethod) {
  EXPECT_DOUBLE_EQ(StaticSnowMeltFactor(Factors(1), 3.0, 500.0), 1.5);
  EXPECT_DOUBLE_EQ(StaticSnowMeltFactor(Factors(11), 3.0, 500.0), 1.5);
  EXPECT_DOUBLE_EQ(StaticSnowMeltFactor(Factors(2), 3.0, 200.0), 1.0 + 200.0 * 0.005);
  EXPECT_DOUBLE_EQ(StaticSnowMeltFactor(Factors(12), 3.0, 200.0), 2.0);
}

TEST(GlacierMelt, FirnStackWalkFromTheLowestLevel) {
  // Levels 1..3: nodata counts as empty and becomes 0.
  std::vector<double> stack = {0.0, 50.0, kNoData, 80.0};
  EXPECT_DOUBLE_EQ(TakeFromFirnStack(stack.data(), 3, 60.0, kNoData), 0.0);
  EXPECT_EQ(stack, (std::vector<double>{70.0, 0.0, 0.0, 70.0}));

  std::vector<double> small = {0.0, 200.0, 200.0, 200.0};
  EXPECT_DOUBLE_EQ(TakeFromFirnStack(small.data(), 3, 150.0, kNoData), 0.0);
  EXPECT_EQ(small, (std::vector<double>{450.0, 50.0, 200.0, 200.0}));
  // More than the whole stack: every level empty, the rest comes back.
  EXPECT_DOUBLE_EQ(TakeFromFirnStack(small.data(), 3, 1000.0, kNoData), 550.0);
  EXPECT_EQ(small, (std::vector<double>{0.0, 0.0, 0.0, 0.0}));
}

TEST(GlacierMelt, ThawDepthGrowsWithTheRootOfSnowFreeDaysAndResets) {
  ThawState s;
  // Daily steps with at most 5 mm of snow count as snow-free.
  for (int day = 1; day <= 4; ++day) UpdateThawDepth(s, 5.0, 1.0, 0.3, 5.0, 3.0);
  EXPECT_DOUBLE_EQ(s.snow_free_days, 4.0);
  EXPECT_DOUBLE_EQ(s.thaw_depth, 0.3 * 2.0);
  // Two snow days keep the depth, the third refreezes.
  UpdateThawDepth(s, 6.0, 1.0, 0.3, 5.0, 3.0);
  UpdateThawDepth(s, 6.0, 1.0, 0.3, 5.0, 3.0);
  EXPECT_DOUBLE_EQ(s.thaw_depth, 0.6);
  EXPECT_DOUBLE_EQ(s.snow_cover_days, 2.0);
  UpdateThawDepth(s, 6.0, 1.0, 0.3, 5.0, 3.0);
  EXPECT_EQ(s.thaw_depth, 0.0);
  EXPECT_EQ(s.snow_free_days, 0.0);
  // A snow-free step sets the cover days back; hourly steps count 1/24 day.
  UpdateThawDepth(s, 0.0, 24.0, 0.3, 5.0, 3.0);
  EXPECT_EQ(s.snow_cover_days, 0.0);
  EXPECT_DOUBLE_EQ(s.thaw_depth, 0.3 * std::sqrt(1.0 / 24.0));
}

TEST(GlacierMelt, LinearStorageClosesItsBalanceInEveryStep) {
  // What a storage of outflow Q holds: Q e / (1 - e). Then input = outflow
  // + change of content in every step, whatever the input does.
  for (double k : {1.0, 5.0, 20.0, 240.0}) {
    SCOPED_TRACE(k);
    const double e = std::exp(-1.0 / k);
    const auto content = [&](double q) { return q * e / (1.0 - e); };
    double q = 0.7;
    double in = 0.0, out = 0.0;
    const double start = content(q);
    for (int i = 0; i < 400; ++i) {
      const double input = i % 7 == 0 ? 0.0 : 3.0 + std::sin(0.1 * i);
      const double next = LinearStorageOutflow(q, k, input);
      EXPECT_NEAR(input, next + content(next) - content(q), 1e-12 * (1.0 + content(q)));
      in += input;
      out += next;
      q = next;
    }
    EXPECT_NEAR(in, out + content(q) - start, 1e-9 * in);
  }
}

TEST(GlacierMelt, AStorageKeepsItsWaterWhenTheGlacierShareChanges) {
  // Depth over the glacier part times the share: the water per subbasin
  // area stays.
  struct Case {
    double q, share_old, share_new, expected;
  };
  for (const Case& c : {Case{2.0, 0.3, 0.2, 3.0}, Case{2.0, 0.2, 0.4, 1.0},
                        Case{1.5, 0.25, 0.25, 1.5}, Case{1.5, 0.25, 0.0, 1.5}}) {
    const double kept = KeptStorageOutflow(c.q, c.share_old, c.share_new);
    EXPECT_DOUBLE_EQ(kept, c.expected) << c.share_old << " -> " << c.share_new;
    if (c.share_new > 0.0) {
      EXPECT_DOUBLE_EQ(kept * c.share_new, c.q * c.share_old);
    }
  }
}

TEST(GlacierMelt, LinearStorageApproachesItsInput) {
  const double e = std::exp(-1.0 / 4.0);
  EXPECT_DOUBLE_EQ(LinearStorageOutflow(2.0, 4.0, 10.0), 2.0 * e + (1.0 - e) * 10.0);
  double q = 0.0;
  for (int i = 0; i < 200; ++i) q = LinearStorageOutflow(q, 4.0, 10.0);
  EXPECT_NEAR(q, 10.0, 1e-9);
}

TEST(GlacierMelt, SnowOnGlacierTableName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"out/qglac.stat", "out/qglac_qsgl_.stat"},
      {"out.d/qglac.a.b", "out.d/qglac.a_qsgl_.b"},
      {"out.d/qglac", "out.d/qglac_qsgl"},
      {"qglac", "qglac_qsgl"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(SnowOnGlacierTableName(in), out) << in;
}

}  // namespace
}  // namespace torva::snow
