/*
 * Runs the soil sealing sub-model on a one-row grid and compares its state grids, direct runoff,
 * remaining water input and tracer masses with formulas evaluated in the tests. The fixture first
 * reads the land-use and soil tables and registers the input grids; a control section assembled
 * from text then picks the method, the zones' minimum rain pauses and the start of the storage
 * grids. The model reads that section while it is constructed, so faulty sections are expected to
 * end the construction, whereas errors inside typed statements appear at the first step. Each step
 * takes rain plus surface storage and divides it into runoff and the input handed on, while energy
 * and rain pause carry over to the next step. The last test uses its own eight-zone grid to check
 * how a short code list is spread over the zones.
 */
#include "lateral/siltingup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/base/statistics_list.h"
#include "app/base/teilmodell_fixture.h"
#include "app/base/tracer_settings.h"
#include "grids/zones.h"
#include "landuse_entry.h"
#include "lateral/sealing_physics.h"
#include "support/grid_bench.h"
#include "support/test_support.h"
#include "tables/landuse_table.h"
#include "tables/soil_table.h"

namespace torva {
namespace {

using test::FatalCode;

// The field is tilled on days 20 and 200 of the year and has a residue cover of 0.2. The meadow
// has no tillage key, which is what makes its cell untilled.
const std::string kLanduse =
    "[landuse_table]\n2\n" +
    test::ConstantLanduseEntry(1, "field",
                               "  SoilTillage = 20 200;\n  SR_ResidCovrg = 0.2 0.2;\n") +
    test::ConstantLanduseEntry(2, "meadow");

// GrainSizeDist is sand, silt, clay. The eight SU_PAR values appear again, in the same order, as
// control lines for method 2 and as literals in the expected formulas, so a change here has to be
// made there too.
constexpr const char* kSoil = R"([soil_table]
1
1 loam {method = MultipleHorizons;
  layers = 2;
  ksat = 8e-06;
  theta_sat = 0.46;
  theta_res = 0.08;
  alpha = 3.2;
  Par_n = 1.5;
  thickness = 0.1;
  GrainSizeDist = 0.42 0.38 0.2;
  SU_PAR01 = 65.0; SU_PAR02 = 12.2; SU_PAR03 = 0.52; SU_PAR04 = -0.64;
  SU_PAR05 = 0.013; SU_PAR06 = -1.03; SU_PAR07 = 0.7; SU_PAR08 = -0.19;
}
)";

// The method-1 formulas typed as statements.
constexpr const char* kMethod1Statements = R"(SiltingUpExpressions {
  Y = B * K^C * (100*L)^D;
  X = A;
  W = (P > 0.05) * (P < 76.2) * (11.89 + 8.73 * log10(P + (P <= 0)))
      + (P >= 76.2) * 28.33;
  z = (O > 0) * E * (100*L)^F * K^G * (O + (O <= 0))^H;
  V = (exp(-Q*Z) * (X - Y) + Y) * R / 60;
}
)";

// A 1 x 4 grid: zones 1, 1, 2 and a cell outside; cells 1 and 3 are tilled
// fields, cell 2 a meadow without tillage. 20 January is a tillage day.
class SealingTest : public testing::Test, public test::GridBench {
 protected:
  // Settings borrow the tables and zones instead of owning them, so these are members that live as
  // long as the fixture. The fourth cell is no-data in the zone, land-use, soil, storage and rain
  // grids, which puts it outside the model area.
  SealingTest() {
    NewBench(1, 4);
    std::istringstream lu(kLanduse);
    // Skips the "[landuse_table]" line, because this reader is handed the stream from the entry
    // count on. The soil reader opens the file itself and gets its header line as well.
    lu.ignore(1000, '\n');
    landuse_ = ReadLanduseTable(fx_->diag, lu, ProgramVariant::kRichards);
    const test::TempDir dir;
    test::WriteFile(dir.file("soil.txt"), kSoil);
    soils_ = ReadSoilTableFile(fx_->diag, dir.file("soil.txt"), ProgramVariant::kRichards);
    fx_->settings.landuse_table = test::Borrow(landuse_);
    fx_->settings.soil_table = test::Borrow(soils_);
    zones_.count = 2;
    zones_.max_code = 2;
    zones_.code_map = {0, 1, 2};
    // Entry 0 is a placeholder, as zones count from 1. The shares 2/3 and 1/3 follow from two
    // cells in zone 1 and one in zone 2, out of three valid cells.
    zones_.zones = {{0, 0, 0, 0, 0}, {2, 2, 1, 2.0 / 3, 2}, {1, 1, 2, 1.0 / 3, 1}};
    fx_->settings.zones = test::Borrow(zones_);
    // Hour, day, month, year, as in the calls of step(). The latest step of these tests is on 21
    // January, so it stays before this end.
    fx_->settings.end = {23, 21, 1, 2021};
    registrar_ = std::make_unique<test::NamedModelObject>(fx_->settings, "defaultini");
    const double nd = kNoData;
    Add(1, "[zone_grid]", {1, 1, 2, nd});
    Add(2, "[elevation_model]", {500, 600, 700, 800});
    Add(3, "landuse1", {1, 2, 1, nd});
    Add(4, "vegetation_coverage_degree1", {0.1, 0.1, 0.1, nd});
    Add(5, "soil_types", {1, 1, 1, nd});
    Add(6, "SurfStorSiltingUp", {2.0, 0.5, 0.0, nd});
    Add(7, "precipitation", {76.2, 76.2, 76.2, nd});
  }

  // The grid `id` at `index`, under its own name as the file.
  void Add(int index, const std::string& id, const std::vector<double>& values) {
    Put(index, id, id, values);
  }

  // Lines are read by position: switch, interval in minutes, method, two statistics files, five
  // grids with a code each, zone codes and pauses, storage switch. `tail` follows the switch and
  // holds the eight parameters of method 2 or the statement block of method 3. Each argument must
  // bring its own line breaks, since the parts are simply joined.
  static std::string Section(const std::string& method_line, const std::string& zones,
                             const std::string& tail = "") {
    return "[SiltingUpModel]\n1 on\n60 interval\n" + method_line +
           "sdisp.stat 1000\nqdsu.stat 1000\nsdisp.asc\n0\nrp.asc\n0\nekin.asc\n0\ntsbb.asc\n0\n"
           "qdsu.asc\n0\n" +
           zones + "0   storage grids start at 0\n" + tail;
  }
  // The control text has to be written before the construction, which reads it. Grids a test adds
  // itself must also be registered before this call. Tests that expect the constructor to fail
  // create the model directly instead.
  std::unique_ptr<siltingupclass> Build(const std::string& control) {
    fx_->WriteControl(control);
    auto m = std::make_unique<siltingupclass>(fx_->settings, list_);
    m->SelectInputGrid(0);
    return m;
  }

  std::vector<LanduseEntry> landuse_;
  // A change made here after the constructor still reaches models built later, because the
  // settings refer to this vector; the test of a soil without sand relies on it.
  std::vector<SoilEntry> soils_;
  ZoneData zones_;
  StatisticsList list_;
};

// Two equal rain steps separate what is carried over from what is not. Cell 1 starts with 76.2 + 2
// = 78.2 mm and has 76.2 mm in the second step, since its storage was emptied, while its energy
// doubles from about 1511 to 3022.
TEST_F(SealingTest, FirstStepsMatchTheFormulasAndCloseTheBalance) {
  auto m = Build(Section("1 method\n", "1 2\n0.5 0\n"));
  // In a 60-minute step 76.2 mm is an intensity of 76.2 mm/h, exactly the bound from which the
  // energy per mm is the constant 28.33.
  const double w = 76.2, interval = 60.0;
  const double storage[] = {2.0, 0.5, 0.0};

  // Worked out beside the model: d_g of sand 0.42, silt 0.38, clay 0.2.
  const double dg = std::pow(10.0, 0.5 * (-1.0969100130080562 * 0.2 + 2.1003620619491743 * 0.38 +
                                          5.100385157531412 * 0.42));
  const double i_inf = 12.2 * std::pow(dg, 0.52) * std::pow(42.0, -0.64);
  // The last factor is the time since tillage. It is 0.3 on the tillage day itself, as 0 could not
  // be raised to the negative power -0.19. The cover of 0.3 in the next formula is a different
  // quantity that happens to have the same value.
  const double sdisp = 0.013 * std::pow(42.0, -1.03) * std::pow(dg, 0.7) * std::pow(0.3, -0.19);
  const double ekin1 = (1.0 - 0.3) * 76.2 * 28.33;  // cover: residue 0.2 + vegetation 0.1

  double ekin_before[4] = {0, 0, 0, 0};
  for (int s = 1; s <= 2; ++s) {
    SCOPED_TRACE(s);
    double input_before[4], storage_before[4];
    for (int c = 1; c <= 3; ++c) {
      Grid("precipitation")[1][c] = w;
      input_before[c] = Grid("precipitation")[1][c];
      // Read before the step, because the step empties this grid. The first pass compares with the
      // fixture's own numbers, the second finds the 0 left by the first.
      storage_before[c] = s == 1 ? storage[c - 1] : Grid("SurfStorSiltingUp")[1][c];
    }
    m->step({s, 20, 1, 2021});
    for (int c = 1; c <= 3; ++c) {
      SCOPED_TRACE(c);
      const bool tilled = c != 2;
      const double tsbb = m->grid(siltingupclass::kTsbb)[1][c];
      const double ekin = m->grid(siltingupclass::kEkin)[1][c];
      const double q = m->grid(siltingupclass::kQdsu)[1][c];
      EXPECT_EQ(tsbb, tilled ? 0.3 : 0.0);
      EXPECT_EQ(m->grid(siltingupclass::kRainPause)[1][c], 0.0);
      EXPECT_NEAR(m->grid(siltingupclass::kSdisp)[1][c], tilled ? sdisp : 0.0, 1e-15);
      // Zone 1 carries the energy over (minimum pause 0.5 days), zone 2 not.
      const double expected_ekin = !tilled ? 0.0 : ekin1 + (c == 1 ? ekin_before[c] : 0.0);
      EXPECT_NEAR(ekin, expected_ekin, 1e-9);
      ekin_before[c] = ekin;
      // For cell 1 in the first step the exponent is about -4.7, so the capacity has almost fallen
      // to the final rate: about 6.2 mm. Roughly 72 of the 78.2 mm then run off.
      const double capacity = (std::exp(-ekin * sdisp) * (65.0 - i_inf) + i_inf) * interval / 60;
      const double total = input_before[c] + storage_before[c];
      EXPECT_NEAR(q, tilled ? total - capacity : 0.0, 1e-9);
      // Water input + storage = the input handed on + QDSU, the storage
      // emptied and booked as added; the grid the water came in stays.
      EXPECT_DOUBLE_EQ(input_before[c] + storage_before[c], m->water_input()[1][c] + q);
      EXPECT_EQ(m->storage_added()[1][c], storage_before[c]);
      EXPECT_EQ(Grid("SurfStorSiltingUp")[1][c], 0.0);
      EXPECT_EQ(Grid("precipitation")[1][c], input_before[c]);
    }
    // The cell outside keeps no-data in the rain, in the input handed on and in the runoff; a
    // calculation with -9999 would show up here.
    EXPECT_EQ(Grid("precipitation")[1][4], kNoData);
    EXPECT_EQ(m->water_input()[1][4], kNoData);
    EXPECT_EQ(m->grid(siltingupclass::kQdsu)[1][4], kNoData);
  }
  // 0.05 mm/h is still a pause: it grows by the step and brings no energy;
  // zone 1 (minimum pause 0.5 days) keeps its energy, zone 2 (0) loses it.
  for (int c = 1; c <= 3; ++c) Grid("precipitation")[1][c] = 0.05;
  // The pause becomes 60 / 1440 = 0.042 days, still shorter than the 0.5 days of zone 1 but not
  // shorter than the 0 days of zone 2.
  m->step({3, 20, 1, 2021});
  for (int c = 1; c <= 3; ++c)
    EXPECT_EQ(m->grid(siltingupclass::kRainPause)[1][c], 60.0 / 1440.0) << c;
  EXPECT_NEAR(m->grid(siltingupclass::kEkin)[1][1], ekin_before[1], 1e-9);
  EXPECT_EQ(m->grid(siltingupclass::kEkin)[1][3], 0.0);
  // 0.05 mm is far below the final infiltration rate of about 5.7 mm/h, so everything infiltrates.
  EXPECT_EQ(m->grid(siltingupclass::kQdsu)[1][1], 0.0);
  m->DeleteModule();
}

// A tracer with the rain: its mass joins the cell's stored value, and the
// share that leaves with QDSU is its concentration in the runoff.
TEST_F(SealingTest, TracersLeaveWithTheDirectRunoff) {
  // Index 8 follows the fixture's seven grids. A concentration of 2 in 76.2 mm of rain brings a
  // mass of 152.4 to each cell; the water already in the storage brings none.
  Add(8, "concflux_tracer_1_input", {2.0, 2.0, 2.0, kNoData});
  TracerDescription chloride;
  chloride.name = "chl";
  chloride.max_conc = 100.0;
  chloride.half_time = -9999;
  chloride.statcode = 1000;  // no statistics table
  chloride.path = fx_->dir.file("");
  chloride.statext = "stat";
  chloride.gridext = "grd";
  // Tracers count from 1, so entry 0 is an empty description that holds the place.
  const std::vector<TracerDescription> tracers = {TracerDescription{}, chloride};
  auto m = Build(Section("1\n", "1 2\n0.5 0\n"));
  m->InitTracers(1, tracers, list_);
  ASSERT_EQ(m->tracer_count(), 1);
  m->step({0, 20, 1, 2021});
  const double q = m->grid(siltingupclass::kQdsu)[1][1];
  ASSERT_GT(q, 0.0);
  const double total = 76.2 + 2.0;
  const double mass = 76.2 * 2.0;
  // The first term caps the mass at max_conc: 78.2 * 100 = 7820. The second shares the mass
  // between the runoff and the water: with q near 72 it is 78.2 * 152.4 / 150.2, about 79.4, so
  // the cap is not reached and about 73 stays in the cell.
  const double taken = std::min(total * 100.0, total * mass / (q + total));
  EXPECT_NEAR(m->tracer(1).flux[1][1], taken / q, 1e-12);
  EXPECT_NEAR(m->tracer(1).concentration[1][1], mass - taken, 1e-12);
  // The meadow has no runoff: the mass stays.
  EXPECT_NEAR(m->tracer(1).concentration[1][2], 76.2 * 2.0, 1e-12);
  m->FreeTracers();
  m->DeleteModule();
}

// With the storage switch at 1 the four state grids continue from files of
// an earlier run; QDSU starts at 0.
TEST_F(SealingTest, StorageGridsContinueFromFiles) {
  // The order must be that of the model's Grid enumeration, because k serves both as index here
  // and as the grid to compare. Cells 1 and 3 hold values that differ between files, k + 1 and 10
  // (k + 1), so exchanged grids would be noticed.
  const char* names[] = {"sdisp.asc", "rp.asc", "ekin.asc", "tsbb.asc"};
  for (int k = 0; k < 4; ++k)
    test::WriteFile(fx_->dir.file(names[k]),
                    "ncols 4\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 100\n"
                    "nodata_value -9999\n" +
                        std::to_string(k + 1) + " 2.5 " + std::to_string(10 * (k + 1)) +
                        " -9999\n");
  std::string control = Section("1\n", "1 2\n0.5 0\n");
  // The bare names of the section are replaced by full paths into the fixture's directory, where
  // the files were just written.
  for (const char* n : names) control = test::With(control, n, fx_->dir.file(n));
  control = test::With(control, "0   storage grids start at 0", "1   storage grids from files");
  auto m = Build(control);
  for (int k = 0; k < 4; ++k) {
    const Matrix2& g = m->grid(static_cast<siltingupclass::Grid>(k));
    EXPECT_EQ(g[1][1], k + 1.0) << k;
    EXPECT_EQ(g[1][2], 2.5) << k;
    EXPECT_EQ(g[1][3], 10.0 * (k + 1)) << k;
  }
  EXPECT_EQ(m->grid(siltingupclass::kQdsu)[1][1], 0.0);
  m->DeleteModule();
}

// Without a statement for V the capacity is 0: all water of a tilled cell
// runs off, none of an untilled one.
TEST_F(SealingTest, WithoutVTheCapacityIsZero) {
  auto m = Build(Section("3\n", "1 2\n0.5 0\n", "SiltingUpExpressions { Z = 0.001; W = 10; }\n"));
  m->step({0, 20, 1, 2021});
  EXPECT_EQ(m->grid(siltingupclass::kQdsu)[1][1], 76.2 + 2.0);
  EXPECT_EQ(m->water_input()[1][1], 0.0);
  EXPECT_EQ(m->grid(siltingupclass::kQdsu)[1][2], 0.0);
  EXPECT_EQ(m->water_input()[1][2], 76.2 + 0.5);
  // The value of Z goes into the SDISP grid as it stands. W is the energy per mm, so the energy is
  // 0.7 * 76.2 * 10 = 533.4, with 0.7 the uncovered share of the soil.
  EXPECT_EQ(m->grid(siltingupclass::kSdisp)[1][1], 0.001);
  EXPECT_NEAR(m->grid(siltingupclass::kEkin)[1][1], 0.7 * 76.2 * 10, 1e-9);
  m->DeleteModule();
}

// The formulas of methods 1 and 2 raise the sand percentage to negative
// powers: a soil without sand in the basin ends the construction.
TEST_F(SealingTest, ASoilWithoutSandIsRefusedByTheFormulaMethods) {
  soils_[1].sand = 0.0;
  for (const char* method : {"1\n", "2\n"}) {
    // Emptied for each method, so that the message searched for below cannot come from the
    // previous pass.
    fx_->screen.str("");
    fx_->WriteControl(
        Section(method, "1 2\n0.5 0\n", "65.0\n12.2\n0.52\n-0.64\n0.013\n-1.03\n0.7\n-0.19\n"));
    EXPECT_EQ(FatalCode([&] { siltingupclass m(fx_->settings, list_); }), kCodeTableEntry);
    EXPECT_NE(fx_->screen.str().find("the soil type 1 (loam) has no sand"), std::string::npos)
        << fx_->screen.str();
  }
}

TEST_F(SealingTest, MethodsTwoAndThreeGiveMethodOnesResults) {
  const std::string zones = "1 2\n0.5 0\n";
  const std::string defaults = "65.0\n12.2\n0.52\n-0.64\n0.013\n-1.03\n0.7\n-0.19\n";
  const std::string controls[] = {Section("1\n", zones), Section("2\n", zones, defaults),
                                  Section("3\n", zones, kMethod1Statements)};
  std::vector<std::vector<double>> results;
  // One value for each branch of the energy formula: at and above 76.2, between the bounds, at the
  // 0.05 that still counts as a pause, and 0, where the typed statement has to keep log10 and the
  // power away from 0.
  const double rain[] = {76.2, 3.0, 0.05, 0.0, 12.0, 200.0};
  for (const std::string& control : controls) {
    // The previous model emptied the storage, so it is refilled; otherwise the three runs would
    // not start from the same water.
    for (int c = 1; c <= 3; ++c) Grid("SurfStorSiltingUp")[1][c] = 1.0;
    auto m = Build(control);
    std::vector<double> values;
    int s = 0;
    for (double w : rain) {
      for (int c = 1; c <= 3; ++c) Grid("precipitation")[1][c] = w;
      // The integer division puts steps 0 to 2 on the tillage day and steps 3 to 5 on the day
      // after it, so the time since tillage changes within the run.
      m->step({s, 20 + s / 3, 1, 2021});
      ++s;
      for (int g = 0; g < siltingupclass::kGridCount; ++g)
        for (int c = 1; c <= 3; ++c)
          values.push_back(m->grid(static_cast<siltingupclass::Grid>(g))[1][c]);
      for (int c = 1; c <= 3; ++c) values.push_back(m->water_input()[1][c]);
    }
    m->DeleteModule();
    results.push_back(values);
  }
  ASSERT_EQ(results[0].size(), results[1].size());
  ASSERT_EQ(results[0].size(), results[2].size());
  for (std::size_t i = 0; i < results[0].size(); ++i) {
    SCOPED_TRACE(i);
    // Relative for values above 1 and absolute below. Energies of about 1500 may differ by 1.5e-9,
    // which leaves room for the rounding of formulas evaluated in a different order.
    const double tolerance = 1e-12 * std::max(1.0, std::fabs(results[0][i]));
    EXPECT_NEAR(results[1][i], results[0][i], tolerance);
    EXPECT_NEAR(results[2][i], results[0][i], tolerance);
  }
}

TEST_F(SealingTest, AMethodLineThatIsNoNumberIsTheStatisticsLine) {
  // With no method line, "sdisp.stat 1000" stands in its place. The correct pauses below show that
  // this line was still used as the statistics line and the following ones did not shift.
  fx_->WriteControl(Section("", "1 2\n0.5 0\n"));
  auto m = std::make_unique<siltingupclass>(fx_->settings, list_);
  EXPECT_EQ(m->method(), SealingMethod::kBuiltIn);
  EXPECT_EQ(m->zones().min_rain_pause[2], 0.0);
  EXPECT_EQ(m->zones().min_rain_pause[1], 0.5);
  m->DeleteModule();
}

TEST_F(SealingTest, BlockStatementsAndGroups) {
  // Empty lines may stand between the name and the bracket, and a statement may run over a line
  // break. White space is removed, and the text after the last semicolon is dropped.
  auto m =
      Build(Section("3\n", "1 2\n0.5 0\n",
                    "SiltingUpExpressions\n\n  {\n Z = 1 ;\n  DV = 3 ;V=\n2; no semicolon }\n"));
  ASSERT_EQ(m->expressions(), (std::vector<std::string>{"Z=1", "DV=3", "V=2"}));
  EXPECT_EQ(m->second_group(), 1u);  // "DV=3" contains "V="
  m->DeleteModule();
}

// `method`, `zones` and `tail` are the arguments of Section, `code` is the expected exit code and
// `text` a part of the message that must be on the screen.
struct FailureCase {
  const char* what;
  std::string method;
  std::string zones;
  std::string tail;
  int code;
  const char* text;
};

TEST_F(SealingTest, SectionFailuresEndWithTheirCodes) {
  const std::string ok = "1 2\n0.5 0\n";
  // The block has to start in the first column of the line right after the storage switch, hence
  // the indented case and the one with an empty line. In the last case the first group ends at V,
  // so the Z behind it does not count.
  const FailureCase cases[] = {
      {"code not readable", "1\n", "x 2\n", "", 10, "error reading code[0] for SiltingUpModel"},
      {"code of no zone", "1\n", "1 3\n", "", 10, "error! there is no code 3 (from "},
      {"pause not readable", "1\n", "1 2\n0.5 x\n", "", 10, "error reading RainPause[2] for"},
      {"no opening bracket", "3\n", ok, "SiltingUpExpressions Z=1;\n", 400,
       "error looking for opening bracket \"{\" after \"SiltingUpExpressions\""},
      {"no closing bracket", "3\n", ok, "SiltingUpExpressions {\nZ=1;\n", 401,
       "error looking for closing bracket"},
      {"no block", "3\n", ok, "", 402, "no SiltingUpExpressios found"},
      {"indented block line", "3\n", ok, " SiltingUpExpressions { Z=1; }\n", 402,
       "no SiltingUpExpressios found"},
      {"empty line before it", "3\n", ok, "\nSiltingUpExpressions { Z=1; }\n", 402,
       "no SiltingUpExpressios found"},
      {"no Z in the first group", "3\n", ok, "SiltingUpExpressions { X=1; V=2; Z=3; }\n", 402,
       "has no statement \"Z=...\""},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    fx_->screen.str("");
    fx_->WriteControl(Section(c.method, c.zones, c.tail));
    EXPECT_EQ(FatalCode([&] { siltingupclass m(fx_->settings, list_); }), c.code);
    EXPECT_NE(fx_->screen.str().find(c.text), std::string::npos) << fx_->screen.str();
  }
}

TEST_F(SealingTest, GlacierGridsExcludeTheModel) {
  // Zeros in every cell are enough: the mere presence of this grid ends the construction.
  Add(8, "GlacierCodes", {0, 0, 0, 0});
  fx_->WriteControl(Section("1\n", "1 2\n0.5 0\n"));
  EXPECT_EQ(FatalCode([&] { siltingupclass m(fx_->settings, list_); }), 2);
}

TEST_F(SealingTest, StatementErrorsStopTheRunOnceAfterTheLoop) {
  const std::string bad = "SiltingUpExpressions {\nZ=1;\nW=3!+1;\nV=1;\n}\n";
  // Construction succeeds although "3!+1" cannot be parsed; the error is raised by the step.
  auto m = Build(Section("3\n", "1 2\n0.5 0\n", bad));
  fx_->screen.str("");
  EXPECT_EQ(FatalCode([&] { m->step({1, 20, 1, 2021}); }), 403);
  const std::string screen = fx_->screen.str();
  EXPECT_NE(screen.find("expression W=3!+1 could not be parsed correctly. Parser message: Error: "
                        "Unknown operator !+ (col 4)"),
            std::string::npos)
      << screen;
  // First and last position agree when the word occurs no more than once, although the statement
  // applies to several cells.
  EXPECT_EQ(screen.find("FATAL"), screen.rfind("FATAL"));  // one entry
  m->DeleteModule();

  // A value that is not a finite number, of any variable the step takes,
  // names its statement and the cell.
  for (const auto& [statements, wrong] :
       {std::pair{"Z=1;\nV=0/0;\n", "V=0/0"}, std::pair{"Z=1/0;\nV=1;\n", "Z=1/0"},
        std::pair{"Z=1;\nY=-1/0;\nV=1;\n", "Y=-1/0"}, std::pair{"Z=1;\nV=1/0;\n", "V=1/0"}}) {
    SCOPED_TRACE(wrong);
    // A new model for each pair. In the case of Y the value of V does not depend on it, and the
    // step is still expected to stop.
    auto n = Build(Section("3\n", "1 2\n0.5 0\n",
                           "SiltingUpExpressions {\n" + std::string(statements) + "}\n"));
    fx_->screen.str("");
    EXPECT_EQ(FatalCode([&] { n->step({1, 20, 1, 2021}); }), 403);
    EXPECT_NE(fx_->screen.str().find("the value of the statement \"" + std::string(wrong) +
                                     "\" of the cell at row 1, column 1 is not a finite number"),
              std::string::npos)
        << fx_->screen.str();
    n->DeleteModule();
  }
}

// Codes 1, 3, 8 for zones 1..8: zone 2 takes the value of code 1, zones 4..7
// that of code 3.
TEST(SealingZones, CodeListFillsTheGaps) {
  test::SubModelFixture fx(1, 8);
  ZoneData zones;
  zones.count = 8;
  zones.max_code = 8;
  zones.code_map = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  zones.zones.resize(9);
  for (int z = 1; z <= 8; ++z) zones.zones[std::size_t(z)] = {1, 1, double(z), 0.125, 1};
  fx.settings.zones = test::Borrow(zones);
  test::NamedModelObject registrar(fx.settings, "defaultini");
  // The registrar gets raw pointers, so each matrix has its own allocation and stays in place
  // while the vector grows.
  std::vector<std::unique_ptr<Matrix2>> grids;
  const char* ids[] = {"[zone_grid]", "[elevation_model]",
                       "landuse1",    "vegetation_coverage_degree1",
                       "soil_types",  "SurfStorSiltingUp"};
  for (int i = 0; i < 6; ++i) {
    grids.push_back(std::make_unique<Matrix2>(1, 1, 8, 1));
    // The zone grid numbers its cells 1 to 8, one cell per zone; the other grids are 1 throughout.
    // No step is run, so there is no rain grid.
    for (int c = 1; c <= 8; ++c) (*grids.back())[1][c] = i == 0 ? c : 1;
    registrar.RegisterGrid(i + 1, GridSpec{.file = ids[i],
                                           .data = grids.back().get(),
                                           .identifier = ids[i],
                                           .rows = RowRange{1, 1}});
  }
  // Both vectors are the expected result by zone, with -1 as the code of a zone that took over the
  // value before it.
  struct Case {
    const char* list;
    std::vector<int> codes;
    std::vector<double> pauses;
  };
  // The list is read up to the highest zone code, 8, across line breaks if necessary; a 9 behind
  // it is ignored. The first value also covers the zones below its code: with "3 8" zones 1 to 7
  // get 0.3, and zone 1 is entered with code 1.
  const Case cases[] = {
      {"1 3 8\n0.1 0.3 0.8\n",
       {1, -1, 3, -1, -1, -1, -1, 8},
       {0.1, 0.1, 0.3, 0.3, 0.3, 0.3, 0.3, 0.8}},
      {"3\n8\n0.3 0.8\n", {1, -1, -1, -1, -1, -1, -1, 8}, {0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.8}},
      {"1 2 3 4 5 6 7 8 9\n1 2 3 4 5 6 7 8\n", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"8\n0.8\n", {1, -1, -1, -1, -1, -1, -1, -1}, {0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8}},
  };
  StatisticsList list;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    fx.WriteControl(std::string("[SiltingUpModel]\n1\n60\n1\ns 1000\nq 1000\na\n0\nb\n0\nc\n0\n"
                                "d\n0\ne\n0\n") +
                    c.list + "0\n");
    siltingupclass m(fx.settings, list);
    const SealingZones& z = m.zones();
    // Entry 0 is left out of the comparison, as zones count from 1.
    EXPECT_EQ(std::vector<int>(z.codes.begin() + 1, z.codes.end()), c.codes);
    EXPECT_EQ(std::vector<double>(z.min_rain_pause.begin() + 1, z.min_rain_pause.end()), c.pauses);
    m.DeleteModule();
  }
}

}  // namespace
}  // namespace torva
