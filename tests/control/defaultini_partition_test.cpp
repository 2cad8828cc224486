// The load balance of a single process in the set-up: the re-infiltration
// switch of [unsatzon_model] that decides whether river links stay whole,
// the links themselves, and the partition grids of a grid too narrow for a
// full strip table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/defaultini_run.h"
#include "core/fatal.h"

namespace torva {
namespace {

using test::AsciiGrid;
using test::FatalCode;
using test::SmallRun;
using test::WriteFile;

constexpr double N = -9999.0;

struct SwitchCase {
  const char* section;
  int code;   // -1: the set-up runs through
  int value;  // the re-infiltration switch then
};

class ReinfiltrationSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(ReinfiltrationSwitch, FromTheFourthValueUnlessSwitchedOff) {
  const SwitchCase& t = GetParam();
  SmallRun run("0\n", t.section);
  const int code = FatalCode([&] { run.setup->RunAll(); });
  ASSERT_EQ(code, t.code) << run.fx.screen.str();
  if (code == -1) {
    EXPECT_EQ(run.setup->ReadReinfiltrationSwitch(), t.value);
  } else {
    EXPECT_NE(run.fx.screen.str().find("looking for re-infiltration parameter in [unsatzon_model]"),
              std::string::npos)
        << run.fx.screen.str();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sections, ReinfiltrationSwitch,
    ::testing::Values(SwitchCase{"", -1, 0},
                      // A switched-off model may end after its interval line.
                      SwitchCase{"[unsatzon_model]\n0\n60\n", -1, 0},
                      SwitchCase{"[unsatzon_model]\n0 # off\n60\n3\n2\n", -1, 0},
                      SwitchCase{"[unsatzon_model]\n1 # on\n60 # min\n3\n2 # links\n", -1, 2},
                      SwitchCase{"[unsatzon_model]\n1\n60\n3\n1\n", -1, 1},
                      // A model that is on needs all four values.
                      SwitchCase{"[unsatzon_model]\n1\n60\n3\n", 17, 0},
                      SwitchCase{"[unsatzon_model]\n0\n", 17, 0},
                      SwitchCase{"[unsatzon_model]\non\n60\n3\n2\n", 17, 0}));

// Links 1 and 2 of the small domain; the elevation 500 - 10 (r - 1) +
// 10 (c - 1) puts (1, 2) and (2, 3) at 510 m, (2, 2) at 500 m, (3, 2) and
// (4, 3) at 490 m.
const test::GridRows kLinks = {{0, 1, N}, {0, 1, 1}, {N, 2, 0}, {0, 0, 2}};

TEST(SingleProcessPartition, RiverLinksWhenTheSoilModelReinfiltratesAlongThem) {
  SmallRun run("1\nlinks.asc river_links 0\n", "[unsatzon_model]\n1\n60\n3\n2\n");
  WriteFile(run.file("links.asc"), AsciiGrid(kLinks));
  ASSERT_EQ(FatalCode([&] { run.setup->RunAll(); }), -1) << run.fx.screen.str();
  const auto& links = run.setup->river_links();
  ASSERT_EQ(links.size(), 2u);
  // The larger link first, its cells from the highest; equal heights keep
  // the row order.
  const std::vector<std::vector<std::array<int, 2>>> cells = {{{1, 2}, {2, 3}, {2, 2}},
                                                              {{3, 2}, {4, 3}}};
  const int numbers[] = {1, 2};
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(links[k].number, numbers[k]);
    ASSERT_EQ(links[k].GetCells().size(), cells[k].size());
    for (std::size_t i = 0; i < cells[k].size(); ++i) {
      const RiverCell& cell = links[k].GetCells()[i];
      EXPECT_EQ(cell.row, cells[k][i][0]);
      EXPECT_EQ(cell.col, cells[k][i][1]);
      EXPECT_EQ(cell.index, static_cast<int>(i));
      EXPECT_EQ(cell.link_owner, 0);
      EXPECT_EQ(cell.data_owner, 0);
    }
  }
  ASSERT_EQ(run.setup->river_groups().by_link_owner.size(), 1u);
  EXPECT_EQ(run.setup->river_groups().by_link_owner[0].size(), 5u);
  EXPECT_EQ(run.setup->GetSettings().cells_per_process, std::vector<long>{10});
}

TEST(SingleProcessPartition, NoLinksWithoutReinfiltrationAlongThem) {
  for (const char* section : {"", "[unsatzon_model]\n1\n60\n3\n1\n", "[unsatzon_model]\n0\n60\n"}) {
    SmallRun run("1\nlinks.asc river_links 0\n", section);
    WriteFile(run.file("links.asc"), AsciiGrid(kLinks));
    ASSERT_EQ(FatalCode([&] { run.setup->RunAll(); }), -1) << run.fx.screen.str();
    EXPECT_TRUE(run.setup->river_links().empty()) << section;
    EXPECT_TRUE(run.setup->river_groups().by_link_owner.empty()) << section;
  }
}

// Row 1 (5, 5, nodata) needs two pairs where three columns leave room for
// one: nothing reads the strip table of a single process, so the set-up goes
// on with the owner grid and halo grid of one process and an empty table.
TEST(SingleProcessPartition, NarrowGridWithGaps) {
  SmallRun run("0\n");
  ASSERT_EQ(FatalCode([&] { run.setup->RunAll(); }), -1) << run.fx.screen.str();
  test::TestSetUp& s = *run.setup;
  test::ExpectGrid(*s.Grid("MPIRegions"), {{0, 0, N}, {0, 0, 0}, {N, 0, 0}, {0, 0, 0}}, "owners");
  test::ExpectGrid(*s.Grid("MPIHalo"), {{N, N, N}, {N, N, N}, {N, N, N}, {N, N, N}}, "halo");
  test::ExpectGrid(*s.Grid("MPIHelper"), {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, "strips");
  const ModelSettings m = s.GetSettings();
  EXPECT_EQ(m.cells_per_process, std::vector<long>{10});
  EXPECT_TRUE(m.halo_send.empty());
  EXPECT_TRUE(m.halo_receive.empty());
  EXPECT_EQ(m.geometry.first_row, 1);
  EXPECT_EQ(m.geometry.last_row, 4);
}

}  // namespace
}  // namespace torva
