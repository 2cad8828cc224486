// The parameter tables in the set-up: which tables the hand-over carries for
// each program, and the irrigation grid checked against its table.
#include <gtest/gtest.h>

#include <string>

#include "control/defaultini_run.h"
#include "core/fatal.h"
#include "tables/code_checks.h"
#include "tables/irrigation_table.h"
#include "tables/landuse_table.h"

namespace torva {
namespace {

using test::AsciiGrid;
using test::FatalCode;
using test::SmallRun;
using test::WriteFile;

constexpr double N = -9999.0;

// Irrigation code 4 (method 4: irrigate below an ETR/ETP ratio of 0.5) and
// code 8 (method 3, by suction); 0 marks cells without irrigation.
std::string Irrigation(int on) {
  return "[irrigation]\n" + std::to_string(on) +
         "\n[irrigation_table]\n2\n4 field 4 1 0.5\n8 orchard 3 2 30 5\n";
}

TEST(SetUpTables, IrrigationOnlyInTorvavzoAndWhenSwitchedOn) {
  struct Case {
    ProgramVariant variant;
    int on;
    bool handed_over;
  };
  for (const Case& c :
       {Case{ProgramVariant::kRichards, 1, true}, Case{ProgramVariant::kRichards, 0, false},
        Case{ProgramVariant::kTopmodel, 1, false}}) {
    SmallRun run("1\nirr.asc irrigation_codes 0\n", Irrigation(c.on), c.variant);
    WriteFile(run.file("irr.asc"), AsciiGrid({{4, 0, N}, {8, 8, 4}, {N, 0, 0}, {4, 4, 8}}));
    ASSERT_EQ(FatalCode([&] { run.setup->RunAll(); }), -1) << run.fx.screen.str();
    const ModelSettings m = run.setup->GetSettings();
    EXPECT_EQ(static_cast<bool>(m.irrigation_table), c.handed_over)
        << static_cast<int>(c.variant) << c.on;
    EXPECT_EQ(run.setup->irrigation_switch(), c.variant == ProgramVariant::kRichards ? c.on : 0);
    const Matrix2& grid = *run.setup->Grid("irrigation_codes");
    if (c.handed_over) {
      ASSERT_EQ(m.irrigation_table->size(), 3u);
      EXPECT_EQ((*m.irrigation_table)[2].name, "orchard");
      // Codes become table positions; 0 stays.
      EXPECT_EQ(grid[1][1], 1.0);
      EXPECT_EQ(grid[2][1], 2.0);
      EXPECT_EQ(grid[1][2], 0.0);
    } else {
      EXPECT_EQ(grid[2][1], 8.0);
    }
    // The land-use and soil tables of the run are empty, but there.
    ASSERT_TRUE(m.landuse_table && m.soil_table);
    EXPECT_EQ(m.landuse_table->size(), 1u);
    EXPECT_EQ(m.soil_table->size(), 1u);
    EXPECT_FALSE(m.multilayer_table);
  }
}

TEST(SetUpTables, IrrigationCodeMissingFromTheTable) {
  SmallRun run("1\nirr.asc irrigation_codes 0\n", Irrigation(1));
  WriteFile(run.file("irr.asc"), AsciiGrid({{4, 0, N}, {8, 6, 4}, {N, 0, 0}, {4, 4, 8}}));
  EXPECT_EQ(FatalCode([&] { run.setup->RunAll(); }), kCodeLanduseCodeMissing);
}

TEST(SetUpTables, RequiredSectionsMissing) {
  struct Case {
    const char* extra;
    const char* message;
  };
  // Each section is given without its content, so that the reader meets the
  // end of the file.
  for (const Case& c :
       {Case{"[irrigation]\n", "error in control file, irrigation switch ; defaultsnot found!"},
        Case{"[irrigation]\n1\n", "error in control file, [irrigation_table]; (EOF)"}}) {
    SmallRun run("0\n", c.extra);
    EXPECT_EQ(FatalCode([&] { run.setup->RunAll(); }), kCodeControlFile) << c.extra;
    EXPECT_NE(run.fx.screen.str().find(c.message), std::string::npos) << run.fx.screen.str();
  }
}

}  // namespace
}  // namespace torva
