// [heat_transfer], [unsatzon_tuning], the permafrost value and the heat
// values the soil table gets with heat transfer on.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "unsatzon/unsatzon_settings.h"
#include "unsatzon_test_support.h"

namespace torva {
namespace {

using test::Has;
using test::ReadControlText;

// Carries the settings read along with the exit code and screen text of the run, so a test can
// check both from one call.
struct HeatRead : test::ConsoleRun {
  HeatTransferSettings h;
};

HeatRead ReadHeat(const std::string& text) {
  HeatRead r;
  // The callback fills r.h while ReadControlText is still running. Assigning through the base
  // reference afterwards replaces only the ConsoleRun part; assigning a whole HeatRead here would
  // overwrite the settings just read.
  static_cast<test::ConsoleRun&>(r) =
      ReadControlText(text, [&](SectionReader& section, DiagStream&) {
        // The callback marks names it is applied to with "out/", which lets the tests tell the
        // detail file, where the prefix is expected, from the statistics file, whose name stays as
        // written.
        r.h = ReadHeatTransfer(section, [](std::string_view f) { return "out/" + std::string(f); });
      });
  return r;
}

// The values 1..19 in the order of the section.
std::string HeatSection(int on) {
  std::string t = "[heat_transfer]\n" + std::to_string(on) + " switch\n11 method\n0\n0\n";
  // Each value differs from the others, so two swapped fields are noticed. Halves are exact in
  // binary, so the test can compare with EXPECT_EQ: k = 3 writes "3.5" and must read back as
  // exactly 3.5.
  for (int k = 1; k <= 19; ++k) t += std::to_string(k) + ".5 value\n";
  return t + "temper.txt detail file\ntemper.stat 7 statistics\ntemper\n8\nthaw\n9\nse\n10\n";
}

TEST(HeatTransfer, TheNineteenValuesInOrder) {
  // Another section stands in front, so the reader has to find the heading and cannot simply start
  // at the top of the text.
  const HeatRead r = ReadHeat("[other]\n1\n" + HeatSection(1));
  // A code of -1 means that the run was not ended by an error.
  ASSERT_EQ(r.code, -1) << r.screen;
  const HeatTransferSettings& h = r.h;
  EXPECT_TRUE(h.active());
  EXPECT_EQ(h.method, 11);
  // The fields are listed in the order of the lines in the section, not by topic. Element k - 1
  // must hold k + 0.5, from low_bound_base at 1.5 to nfactor_thawing at 19.5. A value added to the
  // section needs its place here and in HeatSection.
  const std::vector<double> got = {
      h.low_bound_base, h.lapse_rate,   h.c_dry_soil,       h.rho_dry_soil,     h.lam_dry_soil,
      h.k_min,          h.lam_water,    h.lam_ice,          h.c_water,          h.c_ice_20,
      h.c_ice_0,        h.latent_heat,  h.rho_water,        h.retention_factor, h.se_for_stat,
      h.shortest_step,  h.longest_step, h.nfactor_freezing, h.nfactor_thawing};
  for (int k = 1; k <= 19; ++k) EXPECT_EQ(got[std::size_t(k - 1)], k + 0.5) << k;
  EXPECT_EQ(h.temperature_detail_file, "out/temper.txt");
  EXPECT_EQ(h.temperature_statistics.file, "temper.stat");
  EXPECT_EQ(h.temperature_statistics.statcode, 7);
  EXPECT_EQ(h.temperature_stack.write_code, 8);
  EXPECT_EQ(h.thaw_depth_grid.file, "thaw");
  EXPECT_EQ(h.se_stack.write_code, 10);
}

TEST(HeatTransfer, OffOrAbsentKeepsTheDefaults) {
  // The two switched-off sections still contain the values 1.5 to 19.5. They must be ignored:
  // low_bound_base stays 12, not 1.5. A negative switch counts as off, just like 0.
  for (const std::string& text : {std::string("[other]\n1\n"), HeatSection(0), HeatSection(-1)}) {
    const HeatRead r = ReadHeat(text);
    ASSERT_EQ(r.code, -1) << r.screen;
    EXPECT_FALSE(r.h.active());
    EXPECT_EQ(r.h.low_bound_base, 12.0);
    EXPECT_EQ(r.h.lapse_rate, -0.007);
    EXPECT_EQ(r.h.rho_dry_soil, 1500.0);
    EXPECT_EQ(r.h.retention_factor, 1.22);
    EXPECT_EQ(r.h.nfactor_thawing, 1.0);
  }
}

TEST(HeatTransfer, AnUnreadableValueNamesIt) {
  // After the switch, the method and two zeros, 12 and -0.007 are the first two values, so "x"
  // falls on the third, the heat capacity of dry soil. The message must name that one.
  const HeatRead r = ReadHeat("[heat_transfer]\n1\n11\n0\n0\n12\n-0.007\nx\n");
  EXPECT_EQ(r.code, kCodeControlFile);
  EXPECT_TRUE(Has(r.screen, "error in control file,  dTModCDrySoil ; unsatzon_model")) << r.screen;
}

TEST(Tuning, KeyValueLines) {
  // Expected settings after the read; a key that was not reached keeps its default, 1e-05 or 100.
  struct Case {
    const char* what;
    std::string lines;
    double max_error;
    double max_iterations;
  };
  // Only the first key of a line counts, so the second one in "both keys on one line" leaves
  // max_iterations at 100. An empty line, a line of blanks or the next heading ends the section,
  // which is why max_error = 0.3 is not taken in the last three cases.
  const Case cases[] = {
      {"CR LF", "max_error = 0.0001\r\n", 0.0001, 100},
      {"LF only", "max_error = 0.0001\n", 0.0001, 100},
      {"no line end at the end", "  \tmax_iterations=7", 1e-05, 7},
      {"both keys on one line", "max_error = 0.5 max_iterations = 9\n", 0.5, 100},
      {"comment after the number", "max_iterations = 50 // comment\n", 1e-05, 50},
      {"leading blanks", "  max_iterations = 20\n", 1e-05, 20},
      {"a key after an empty line", "max_iterations = 20\n\nmax_error = 0.3\n", 1e-05, 20},
      {"a blank line ends too", "max_iterations = 20\r\n \t\r\nmax_error = 0.3\r\n", 1e-05, 20},
      {"a key in the next section", "max_iterations = 20\n[groundwater_tuning]\nmax_error = 0.3\n",
       1e-05, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so a key missed in one case cannot pass with the value left by the
    // case before.
    TuningSettings t;
    const auto run = ReadControlText(
        "[unsatzon_tuning]\n" + c.lines,
        [&](SectionReader& section, DiagStream&) { t = ReadTuningSection(section); });
    ASSERT_EQ(run.code, -1) << run.screen;
    EXPECT_EQ(t.max_error, c.max_error);
    EXPECT_EQ(t.max_iterations, c.max_iterations);
  }
}

// A line that is not "<known key> = <number>" ends the set-up with code 17
// naming it, instead of leaving a setting at 0 or at its default.
TEST(Tuning, ALineThatIsNotAKnownKeyAndANumberIsFatal) {
  struct Case {
    const char* what;
    std::string lines;
    const char* text;
  };
  const Case cases[] = {
      {"no number", "max_error =\r\n", "max_error in [unsatzon_tuning], line 2 of "},
      {"no equals sign", "max_iterations 50\n", "\"<key> = <value>\" expected in"},
      {"an unknown key", "tolerance = 3\n", "unknown key \"tolerance\" in [unsatzon_tuning]"},
      {"a misspelt key", "max_iteration = 3\n", "did you mean max_iterations?"},
      {"a decimal comma", "max_error = 0,001\n", "\"0,001\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run =
        ReadControlText("[unsatzon_tuning]\n" + c.lines,
                        [&](SectionReader& section, DiagStream&) { ReadTuningSection(section); });
    EXPECT_EQ(run.code, kCodeControlFile);
    EXPECT_TRUE(Has(run.screen, c.text)) << run.screen;
  }
}

TEST(Tuning, TheSectionIsFoundInTheFile) {
  const auto tuning = [](const std::string& text) {
    TuningSettings t;
    ReadControlText(text,
                    [&](SectionReader& section, DiagStream&) { t = ReadTuningSection(section); });
    return t;
  };
  // The same key under [a] must not be taken, and the mixed LF and CR LF line ends must not hide
  // the heading.
  EXPECT_EQ(tuning("[a]\nmax_error = 7\n\n[unsatzon_tuning]\r\nmax_error = 0.002\r\n").max_error,
            0.002);
  // Without the section the default holds, although the key occurs elsewhere.
  EXPECT_EQ(tuning("[a]\nmax_error = 7\n").max_error, 1e-05);
  test::TempDir dir;
  std::ostringstream screen;
  DiagStream diag(screen);
  const std::string owner;
  SectionReader none(diag, owner);
  // The directory is new and nothing is written to it, so opening fails. A reader without a file
  // must then give the defaults, just as a file without the section does.
  ASSERT_FALSE(none.Open(dir.file("none.txt")));
  EXPECT_EQ(ReadTuningSection(none).max_iterations, 100.0);
}

TEST(Tuning, ValuesOutsideTheirRangesAreRefused) {
  // max_error 0 with an unbounded iteration count would hold the run for ever.
  struct Case {
    double max_error;
    // Both limits, 1 and 10000, are allowed. NaN compares false with everything, so a test for
    // "below 1 or above 10000" alone would let it through; the check has to hold for NaN too.
    double max_iterations;
    const char* entry;  // empty: taken
  } const cases[] = {
      {1e-05, 1, ""},
      {1e-05, 10000, ""},
      {1e-300, 100, ""},
      {1e-05, 0, "max_iterations = 0 is out of range; allowed: 1 to 10000"},
      {1e-05, 0.5, "max_iterations = 0.5 is out of range; allowed: 1 to 10000"},
      {1e-05, 10001, "max_iterations = 10001 is out of range; allowed: 1 to 10000"},
      {1e-05, 1e12, "max_iterations = 1e+12 is out of range; allowed: 1 to 10000"},
      {1e-05, -3, "max_iterations = -3 is out of range; allowed: 1 to 10000"},
      {1e-05, std::nan(""), "max_iterations = nan is out of range; allowed: 1 to 10000"},
      {0, 100, "max_error = 0 is out of range; allowed: finite and > 0"},
      {-1e-05, 100, "max_error = -1e-05 is out of range; allowed: finite and > 0"},
      {HUGE_VAL, 100, "max_error = inf is out of range; allowed: finite and > 0"},
      {std::nan(""), 100, "max_error = nan is out of range; allowed: finite and > 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    test::ConsoleRun run;
    run.Capture([&](DiagStream& diag) {
      CheckTuningRanges(diag, {c.max_error, c.max_iterations});
    });
    // An empty entry marks a pair that is accepted, so the run must go on without an exit code.
    if (*c.entry == 0) {
      EXPECT_EQ(run.code, -1) << run.screen;
      continue;
    }
    EXPECT_EQ(run.code, kCodeControlFile);
    // Compares the whole screen, so a second message besides the expected one fails as well.
    EXPECT_EQ(run.screen,
              std::string("error in control file, [unsatzon_tuning]: ") + c.entry + "\n");
  }
}

TEST(Permafrost, TheFifthValueOfTheSection) {
  double ksat = 0;
  // "thaw.stat 3" is one entry with a name and a code, which makes 2e-08 the fifth. The four
  // before it must be consumed in order to reach it.
  const auto run = ReadControlText(
      "[snow_model]\n1\n[permafrost]\n1 method\n60 interval\n0.5\nthaw.stat 3\n2e-08 ksat\n",
      [&](SectionReader& section, DiagStream&) { ksat = ReadPermafrostKsat(section); });
  ASSERT_EQ(run.code, -1) << run.screen;
  EXPECT_EQ(ksat, 2e-08);
  // Unlike the heat and tuning sections, this one has no default to fall back on: asking for the
  // value without the section ends the run.
  const auto missing =
      ReadControlText("[snow_model]\n1\n",
                      [&](SectionReader& section, DiagStream&) { ReadPermafrostKsat(section); });
  EXPECT_EQ(missing.code, kCodeControlFile);
  EXPECT_TRUE(Has(missing.screen, "[permafrost]")) << missing.screen;
}

// Parses a single table line; messages go to a local stream and are dropped, so the tests judge
// the entry alone.
SoilEntry Entry(const std::string& block) {
  SoilEntry e;
  std::ostringstream console;
  DiagStream diag(console);
  e.ParseBlock(diag, block, "MultipleHorizons");
  return e;
}

TEST(HeatValues, NegativeValuesTakeTheDefaults) {
  std::vector<SoilEntry> table(3);
  // Element 0 holds no soil; its code 2 matches the two entries that follow at 1 and 2.
  table[0].code = 2;
  const std::string common =
      "method = MultipleHorizons; layers = 2; ksat = 2e-06; theta_sat = 0.4; theta_res = 0.05; "
      "alpha = 5; Par_n = 2; thickness = 0.1;";
  table[1] = Entry("1 bare {" + common + "}");
  table[2] = Entry("2 given {" + common +
                   " DryDensity = 1600 1700; DryHeatCapacity = 900; KMinFrozenSoil = 1e-08;}");
  // Confirms that parsing leaves -1 for values not given, so the defaults checked below can only
  // come from FillHeatValues.
  ASSERT_EQ(table[1].DryDensity, (std::vector<double>{-1, -1, -1}));
  HeatTransferSettings heat;
  FillHeatValues(table, heat);
  // Layers 1..L get the defaults; element 0 stays as it was.
  EXPECT_EQ(table[1].DryDensity, (std::vector<double>{-1, 1500, 1500}));
  EXPECT_EQ(table[1].DryHeatCapacity, (std::vector<double>{-1, 800, 800}));
  EXPECT_EQ(table[1].DryThermalConduct, (std::vector<double>{-1, 0.58, 0.58}));
  EXPECT_EQ(table[1].KMinFrozenSoil, 1e-10);
  // One horizon of two layers: its value in both.
  EXPECT_EQ(table[2].DryDensity[1], 1600);
  // The single horizon uses the first of the two densities given, so 1700 must not appear in layer
  // 2.
  EXPECT_EQ(table[2].DryDensity[2], 1600);
  EXPECT_EQ(table[2].DryHeatCapacity[2], 900);
  EXPECT_EQ(table[2].KMinFrozenSoil, 1e-08);
  // The freezing tables are built: fully liquid at 0 degC, partly frozen at
  // -10 degC.
  for (int l = 1; l <= 2; ++l) {
    // Index 0 is the 0 degC end of the table and kFreezingSteps the -10 degC end. The share there
    // must lie strictly between 0 and 1: some water has frozen and some is still liquid.
    const FreezingColumn& share = table[1].freezingTables[std::size_t(l)].liquid_share;
    EXPECT_EQ(share[0], 1.0) << l;
    EXPECT_GT(share[kFreezingSteps], 0.0) << l;
    EXPECT_LT(share[kFreezingSteps], 1.0) << l;
  }
}

}  // namespace
}  // namespace torva
