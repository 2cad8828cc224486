// The yearly glacier update of the example basin "alpine" (examples/alpine,
// update at the end of 15 September) on the shortest span that holds it:
// 10 to 15 September 2020, once with the update and once with the update
// moved to the next day, so that the two runs differ by the update alone.
// A cold, snowy variant makes both glaciers grow, a milder one shrink them.
// What the update does is read from the double-precision grids of the last
// step: the snow of both parts of the cells stays, but for the glacier
// parts' snow that becomes the youngest firn layer; each firn layer moves
// down one level, the oldest leaving the firn, and keeps its water over a
// changed glacier share, so that snow and firn of the basin together lose
// only the oldest layer, to round-off; snow that an open part hands
// to a glacier part it vanished into is the new glacier year's mass balance;
// and the glacier runoff storages keep their water over the new glacier
// share of the subbasin, to round-off (the storage content file carries
// every digit of their outflows when grids are written in double precision).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "alpine_files.h"
#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

constexpr int kCells = 25 * 20;
constexpr double kNoData = -9999.0;
constexpr int kFirnLevels = 3;

struct SpanRun {
  fs::path out;
  std::vector<double> fraction, open, on_glacier, balance, old_balance;
  std::vector<double> stack;            // levels 0..3 of each cell, cell after cell
  double storage[3] = {0.0, 0.0, 0.0};  // outflows of subbasin 1
};

// The example from 10 to 15 September 2020 with its update on `eval_day`,
// temperatures shifted by `warmer` and precipitation scaled by `wetter`.
SpanRun RunSpan(const TempDir& dir, int eval_day, double warmer, double wetter) {
  std::string control = PrepareAlpineRun(dir, warmer, wetter);
  control = With(control, "24   start hour\n1   day\n10   month\n2019   year",
                 "24   start hour\n10   day\n9   month\n2020   year");
  control = With(control, "24   end hour\n30   day\n9   month\n2020   year",
                 "24   end hour\n15   day\n9   month\n2020   year");
  control = With(control, "15 9   GMBEvalDay", std::to_string(eval_day) + " 9   GMBEvalDay");
  WriteFile(dir.file("run.ctl"), control);
  const RunResult r =
      RunCommand("OMP_NUM_THREADS=2 timeout 600 " + Vzo("run.ctl"), dir.path().string());
  EXPECT_EQ(r.status, 0) << r.output;

  SpanRun run;
  run.out = dir.path() / "output";
  const auto grid = [&](const std::string& name) {
    std::vector<double> v = BinaryCells((run.out / name).string());
    EXPECT_EQ(v.size(), static_cast<std::size_t>(kCells)) << name;
    v.resize(kCells, kNoData);
    return v;
  };
  run.fraction = grid("GlacierizedCells.asc");
  run.open = grid("snow_total");
  run.on_glacier = grid("total_on_glacier");
  run.balance = grid("glacier_mass_balance");
  run.old_balance = grid("glacier_mass_balance_old");
  // The stack: the header, then levels 0..3 of each cell in turn.
  run.stack = BinaryCells((run.out / "firn_stack").string());
  EXPECT_EQ(run.stack.size(), static_cast<std::size_t>(kCells * (kFirnLevels + 1)));
  run.stack.resize(static_cast<std::size_t>(kCells * (kFirnLevels + 1)), 0.0);
  // The glacier storages of subbasin 1 in the storage content file.
  const std::string state = ReadFile((run.out / "soil_storage.ftz_0").string());
  const std::size_t section = state.find("[snow_model]");
  EXPECT_NE(section, std::string::npos);
  std::istringstream in(section != std::string::npos ? state.substr(section) : "");
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  for (double& q : run.storage) {
    std::getline(in, line);
    std::istringstream fields(line);
    int subbasin = 0;
    fields >> subbasin >> q;
    EXPECT_EQ(subbasin, 1);
  }
  return run;
}

double Share(double f) { return f > 0.0 ? std::min(f, 1.0) : 0.0; }

// Degrees added to the temperatures, and the factor of the precipitation.
struct Weather {
  double warmer;
  double wetter;
};

class GlacierUpdateRun : public ::testing::TestWithParam<Weather> {};

TEST_P(GlacierUpdateRun, MovesWaterWithoutMakingOrLosingAny) {
  const Weather w = GetParam();
  const bool grows = w.wetter > 5.0;
  TempDir with, without;
  const SpanRun after = RunSpan(with, 15, w.warmer, w.wetter);
  const SpanRun before = RunSpan(without, 16, w.warmer, w.wetter);
  const std::vector<double> zones = AsciiValues(AlpineFile("zones.asc"));
  const std::vector<double> codes = AsciiValues(AlpineFile("GlacierCodes.asc"));

  double snow_before = 0.0, snow_after = 0.0, new_firn = 0.0, handed = 0.0, booked = 0.0;
  double firn_before = 0.0, firn_after = 0.0, leaving = 0.0;
  double glacier_before[3] = {0.0, 0.0, 0.0}, glacier_after[3] = {0.0, 0.0, 0.0};
  double cells1 = 0.0, share_before = 0.0, share_after = 0.0;
  const auto level = [](const SpanRun& r, int k, int l) {
    return r.stack[static_cast<std::size_t>(k * (kFirnLevels + 1) + l)];
  };
  for (int k = 0; k < kCells; ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    if (zones[i] == kNoData) continue;
    const double f0 = Share(before.fraction[i]);
    const double f1 = Share(after.fraction[i]);
    snow_before += (1.0 - f0) * before.open[i] + f0 * before.on_glacier[i];
    snow_after += (1.0 - f1) * after.open[i] + f1 * after.on_glacier[i];
    // The firn is a depth over the glacier part of its cell.
    firn_before += f0 * level(before, k, 0);
    firn_after += f1 * level(after, k, 0);
    if (zones[i] == 1.0) {
      cells1 += 1.0;
      share_before += f0;
      share_after += f1;
    }
    const int code = static_cast<int>(codes[i]);
    if (code == 1 || code == 2) {
      glacier_before[code] += f0;
      glacier_after[code] += f1;
    }
    if (f0 <= 0.0) continue;
    SCOPED_TRACE(k);
    // The glacier part's snow is the youngest firn layer, on the share it
    // lay on; the older layers move down, the oldest leaves the firn.
    new_firn += f0 * before.on_glacier[i];
    leaving += f0 * level(before, k, kFirnLevels);
    if (f1 <= 0.0) {
      // A vanished glacier part hands its firn on.
      for (int l = 0; l <= kFirnLevels; ++l) EXPECT_EQ(level(after, k, l), 0.0) << l;
    } else {
      // Over a changed share the layers keep their water.
      const double spread = f0 / f1;
      EXPECT_NEAR(level(after, k, 1), spread * before.on_glacier[i],
                  1e-12 * (1.0 + level(after, k, 1)));
      for (int l = 2; l <= kFirnLevels; ++l)
        EXPECT_NEAR(level(after, k, l), spread * level(before, k, l - 1),
                    1e-12 * (1.0 + level(after, k, l)))
            << l;
      EXPECT_NEAR(
          level(after, k, 0),
          spread * (level(before, k, 0) - level(before, k, kFirnLevels) + before.on_glacier[i]),
          1e-9 * (1.0 + level(after, k, 0)));
    }
    // The new glacier year books the snow of a vanished open part.
    if (f1 >= 1.0 && f0 < 1.0) handed += (1.0 - f0) * before.open[i];
    if (f1 > 0.0) booked += f1 * (after.balance[i] - after.old_balance[i]);
  }
  ASSERT_GT(snow_before, 0.0);
  ASSERT_GT(firn_before, 0.0);
  // Snow and firn together lose only the oldest firn layer, which leaves
  // the firn for the ice; the glacier parts' snow is the new firn.
  EXPECT_NEAR(snow_after + firn_after + leaving, snow_before + firn_before,
              1e-9 * (snow_before + firn_before));
  EXPECT_NEAR(firn_after, firn_before - leaving + new_firn, 1e-9 * (firn_before + new_firn));
  EXPECT_NEAR(snow_after + new_firn, snow_before, 1e-9 * snow_before);
  EXPECT_NEAR(booked, handed, 1e-9 * (1.0 + handed));
  for (int code : {1, 2}) {
    SCOPED_TRACE(code);
    if (grows) {
      EXPECT_GT(glacier_after[code], glacier_before[code]);
    } else {
      EXPECT_LT(glacier_after[code], glacier_before[code]);
    }
  }
  // The storages keep their water (with grids in double precision the
  // storage content file holds every digit of their outflows).
  ASSERT_NE(share_before, share_after);
  for (int x = 0; x < 3; ++x) {
    SCOPED_TRACE(x);
    const double kept = before.storage[x] * share_before / cells1;
    EXPECT_NEAR(after.storage[x] * share_after / cells1, kept, 1e-9 * kept);
  }
  // The warm days melt snow and ice into the storages.
  if (!grows) {
    EXPECT_GT(before.storage[0] + before.storage[1] + before.storage[2], 0.01);
  }
}

// 12 K colder with ten times the precipitation: the glaciers grow; 2 K
// colder with one and a half times the precipitation: some snow on the
// heights, melt below, and they shrink.
INSTANTIATE_TEST_SUITE_P(Years, GlacierUpdateRun,
                         ::testing::Values(Weather{-12.0, 10.0}, Weather{-2.0, 1.5}),
                         [](const ::testing::TestParamInfo<Weather>& info) {
                           return info.param.wetter > 5.0 ? std::string("Growing")
                                                          : std::string("Shrinking");
                         });

}  // namespace
}  // namespace torva::test
