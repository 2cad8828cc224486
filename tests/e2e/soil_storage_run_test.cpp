// torvavzo on the soil-model variants of the example basin
// (valley_soil_m2.ctl and valley_soil_m3.ctl: the Richards soil model with
// ponding and tile drainage, 3 May 2020 8 to 23 h with a shower from 14 to
// 18 h). A first leg runs 8 to 15 h from the computed start; a second leg
// goes on from its end state for 16 to 23 h:
// - with readgrid 3 on 1, 2 and 3 processes: identical files, and the water
//   of every subbasin balances (tests/e2e/soil_balance.py, numpy on the
//   double-precision run sums and the start and end stacks);
// - with readgrid 1 (the state grids and the storage section): the state and
//   the cell runoff of its last step equal those of one run over 8 to 23 h;
// and legs that meet at midnight, where the land-use parameters of the next
// day take over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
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

std::string Control(int method) {
  return ReadFile(ExampleFile("valley_soil_m" + std::to_string(method) + ".ctl"));
}

std::string FirstLeg(const std::string& control) {
  return With(control, "\n23   end hour\n3   day", "\n15   end hour\n3   day");
}

// From 16 h with the state of the first leg, read as `mode` says.
std::string SecondLeg(const std::string& control, int mode) {
  return With(With(control, "\n8   start hour\n3   day", "\n16   start hour\n3   day"),
              "\n0   storage grids start from ini_gw_level",
              "\n" + std::to_string(mode) + "   storage grids from the first leg");
}

// The doubles of a binary double grid or stack, its twelve-value header first.
std::vector<double> BinaryValues(const fs::path& path) {
  const std::string bytes = ReadFile(path.string());
  std::vector<double> values(bytes.size() / sizeof(double));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
  return values;
}

class SoilStorageRun : public ::testing::TestWithParam<int> {};

TEST_P(SoilStorageRun, WaterBalancesOnEveryProcessCountWithTheSameFiles) {
  const std::string control = Control(GetParam());
  const SoilRun first = RunSoil(FirstLeg(control), 1);
  ASSERT_EQ(first.result.status, 0) << first.result.output;
  const fs::path start = first.Output();
  std::map<int, SoilRun> second;
  for (int np : {1, 2, 3}) {
    second[np] = RunSoil(SecondLeg(control, 3), np, &start);
    ASSERT_EQ(second[np].result.status, 0) << np << "\n" << second[np].result.output;
  }
  // Every process writes a storage file of its own; the rest is the same.
  EXPECT_TRUE(fs::exists(second[3].Output() / "soil_storage.ftz_2"));
  for (const auto& e : fs::directory_iterator(second[1].Output())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("MPIRegions", 0) == 0 || name.rfind("soil_storage.ftz", 0) == 0) continue;
    for (int np : {2, 3})
      EXPECT_TRUE(ReadFile((second[np].Output() / name).string()) == ReadFile(e.path().string()))
          << name << ", " << np;
  }

  const RunResult balance = RunCommand(
      "/usr/bin/python3 " + SourceDir() + "/tests/e2e/soil_balance.py " +
          second[1].dir->path().string() + " " + start.string() + " " + second[1].Output().string(),
      second[1].dir->path().string());
  EXPECT_EQ(balance.status, 0) << balance.output;
  EXPECT_EQ(CountOf(balance.output, "subbasin "), 3u) << balance.output;
  // The run used what the balance is to show: water in the ponds, in the
  // drains and over the surface.
  for (const char* grid : {"ponding", "drainage.sum", "directflow.sum"}) {
    double sum = 0.0;
    const std::vector<double> values = BinaryValues(second[1].Output() / grid);
    for (std::size_t i = 12; i < values.size(); ++i) sum += values[i] > 0.0 ? values[i] : 0.0;
    EXPECT_GT(sum, 1.0) << grid;
  }
}

TEST_P(SoilStorageRun, TwoLegsEndLikeOneRun) {
  const std::string control = Control(GetParam());
  const SoilRun first = RunSoil(FirstLeg(control), 1);
  ASSERT_EQ(first.result.status, 0) << first.result.output;
  const fs::path state = first.Output();
  const SoilRun second = RunSoil(SecondLeg(control, 1), 1, &state);
  ASSERT_EQ(second.result.status, 0) << second.result.output;
  const SoilRun whole = RunSoil(control, 1);
  ASSERT_EQ(whole.result.status, 0) << whole.result.output;

  std::vector<std::string> exact(std::begin(kSoilStateFiles), std::end(kSoilStateFiles));
  for (const char* grid : {"directflow", "interflow", "drainage"}) exact.push_back(grid);
  for (const std::string& name : exact)
    EXPECT_TRUE(ReadFile((second.Output() / name).string()) ==
                ReadFile((whole.Output() / name).string()))
        << name;

  // The storage section carries the flow-time records and the storage
  // outflows with six digits; the tables print five decimals.
  bool runoff = false;
  for (const char* table : {"soil_qd.stat", "soil_qi.stat", "soil_qg.stat"}) {
    const auto leg = DatedRows(ReadFile((second.Output() / table).string()));
    const auto all = DatedRows(ReadFile((whole.Output() / table).string()));
    ASSERT_EQ(leg.size(), 8u) << table;
    for (const auto& [date, row] : leg) {
      const std::vector<double>& expected = all.at(date);
      ASSERT_EQ(row.size(), expected.size()) << table << " " << date;
      for (std::size_t k = 0; k < row.size(); ++k) {
        EXPECT_NEAR(row[k], expected[k], 1e-5 * std::abs(expected[k]) + 1.000001e-5)
            << table << " " << date << " " << k;
        runoff = runoff || row[k] > 0.01;
      }
    }
  }
  EXPECT_TRUE(runoff);
}

// Legs that meet at midnight, 2 May 20 h to 23 h and 3 May 0 h to 3 h: the
// grassland's root depth and leaf area change from day to day, and every
// step works with the land-use parameters of its own day in both, so the
// second leg ends with the state of one run over the seven hours.
TEST_P(SoilStorageRun, LegsMeetingAtMidnightEndLikeOneRun) {
  const std::string control =
      With(Control(GetParam()), "\n8   start hour\n3   day", "\n20   start hour\n2   day");
  const std::string first_leg =
      With(control, "\n23   end hour\n3   day", "\n23   end hour\n2   day");
  const std::string whole_run =
      With(control, "\n23   end hour\n3   day", "\n3   end hour\n3   day");
  const std::string second_leg =
      With(With(whole_run, "\n20   start hour\n2   day", "\n0   start hour\n3   day"),
           "\n0   storage grids start from ini_gw_level", "\n1   storage grids from the first leg");
  const SoilRun first = RunSoil(first_leg, 1);
  ASSERT_EQ(first.result.status, 0) << first.result.output;
  const fs::path state = first.Output();
  const SoilRun second = RunSoil(second_leg, 1, &state);
  ASSERT_EQ(second.result.status, 0) << second.result.output;
  const SoilRun whole = RunSoil(whole_run, 1);
  ASSERT_EQ(whole.result.status, 0) << whole.result.output;
  for (const char* name : kSoilStateFiles)
    EXPECT_TRUE(ReadFile((second.Output() / name).string()) ==
                ReadFile((whole.Output() / name).string()))
        << name;
}

// The state manifest of the first leg on 1 and 3 processes: the second leg on as many
// processes goes on from the whole state without an entry about it, a byte
// changed in the theta stack ends it at set-up with 71 naming the stack, and
// a state without manifest is read with one WARNING.
TEST(SoilStateManifest, AStateIsReadWholeOrRefusedOnOneAndThreeProcesses) {
  const std::string control = Control(2);
  for (int np : {1, 3}) {
    SCOPED_TRACE(std::to_string(np) + " processes");
    const SoilRun first = RunSoil(FirstLeg(control), np);
    ASSERT_EQ(first.result.status, 0) << first.result.output;
    const std::string manifest = ReadFile((first.Output() / "state_manifest.txt").string());
    EXPECT_TRUE(
        Has(manifest, WholeStateManifestHead("torvavzo", "2020-05-03 15 h", "2020-05-03 16 h")))
        << manifest;
    // The storage files are one per process: the manifest, the same on every
    // process count, does not list them.
    EXPECT_FALSE(Has(manifest, "soil_storage.ftz_")) << manifest;
    EXPECT_TRUE(Has(manifest, "  theta\n")) << manifest;

    const auto with_state = [&](const std::function<void(const fs::path&)>& change) {
      return [&first, change](const fs::path& dir) {
        for (const auto& e : fs::directory_iterator(first.Output()))
          if (e.is_regular_file())
            fs::copy_file(e.path(), dir / e.path().filename(),
                          fs::copy_options::overwrite_existing);
        change(dir);
      };
    };
    const SoilRun whole = RunSoil(SecondLeg(control, 1), np, nullptr, with_state([](auto&) {}));
    EXPECT_EQ(whole.result.status, 0) << whole.result.output;
    EXPECT_FALSE(Has(whole.result.output, "state manifest")) << whole.result.output;

    const SoilRun changed =
        RunSoil(SecondLeg(control, 3), np, nullptr, with_state([](const fs::path& dir) {
                  std::string bytes = ReadFile((dir / "theta").string());
                  bytes[bytes.size() - 3] ^= 0x10;
                  WriteFile((dir / "theta").string(), bytes);
                }));
    EXPECT_EQ(changed.result.status, 71) << changed.result.output;
    EXPECT_TRUE(Has(changed.result.output, "the state file \"./theta\" has the checksum "))
        << changed.result.output;

    const SoilRun old =
        RunSoil(SecondLeg(control, 3), np, nullptr,
                with_state([](const fs::path& dir) { fs::remove(dir / "state_manifest.txt"); }));
    EXPECT_EQ(old.result.status, 0) << old.result.output;
    EXPECT_EQ(CountOf(old.result.output, "has no state manifest"), 1u) << old.result.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, SoilStorageRun, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Method" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace torva::test
