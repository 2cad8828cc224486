/*
 * Checks reading soil types from text: single entries in the block and the one-line format, whole
 * [soil_table] sections, and the lookups an entry offers afterwards. The helpers run a parser
 * inside a console capture, so a test can compare the fatal code, the exact console text and the
 * entry together. Per-layer vectors hold layers 1..L at their own index, with an extra element 0
 * in front, and a table likewise has an extra element before its first soil type. The later tests
 * drive the shared entry loop with callbacks and compare the lookups with closed-form van
 * Genuchten and Mualem values.
 */
#include "tables/soil_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "support/fatal_code.h"
#include "support/test_support.h"
#include "tables/van_genuchten.h"

namespace torva {
namespace {

// The outcome of parsing one entry: the entry, the console text and the code
// of the fatal error (-1 without one).
struct Parsed : test::ConsoleRun {
  // Stays readable after a fatal error too, in whatever state the parser left it; the tests look
  // at the code before they trust these values.
  SoilEntry entry;
};

// Presets code 7 before parsing, so a message that names 7 although the text carries no readable
// number shows that the parser kept the code it was given. The last argument is the method name
// the block must state; a block with another method ends in code 29.
Parsed ParseBlock(const std::string& text) {
  Parsed p;
  p.entry.code = 7;
  p.Capture([&](DiagStream& diag) { p.entry.ParseBlock(diag, text, "MultipleHorizons"); });
  return p;
}

// Presets code 4, which differs from the 5 or 6 that the old-format lines carry. A test can thus
// tell whether the code came from the line or was left over: the empty line is reported under code
// 4.
Parsed ParseOld(const std::string& line, ProgramVariant variant) {
  Parsed p;
  p.entry.code = 4;
  p.Capture([&](DiagStream& diag) { p.entry.ParseOldFormat(diag, line, variant); });
  return p;
}

using Read = test::TableRead<std::vector<SoilEntry>>;

// Sends the text through a real file because the reader takes a path. The temporary directory is a
// local declared before the capture, so it lives until the reading is done. The table is assigned
// inside the capture, so a fatal error thrown by the reader leaves it empty.
Read ReadTable(const std::string& control, ProgramVariant variant) {
  test::TempDir dir;
  const std::string path = dir.file("control.txt");
  test::WriteFile(path, control);
  Read outcome;
  outcome.Capture(
      [&](DiagStream& diag) { outcome.table = ReadSoilTableFile(diag, path, variant); });
  return outcome;
}

// A block of two horizons: 2 layers of 0.1 m and 3 layers of 0.2 m.
const std::string kTwoHorizons =
    "7 test_loam {method = MultipleHorizons;\n"
    "  layers = 2 3;\n"
    "  ksat = 1e-05 4e-06;\n"
    "  theta_sat = 0.45 0.40;\n"
    "  theta_res = 0.05 0.04;\n"
    "  alpha = 2.0 4.0;\n"
    "  Par_n = 1.5 2.0;\n"
    "  thickness = 0.1 0.2;\n"
    "  k_recession = 0.5 0.25;\n"
    "  MaxInterflowDepth = 0.6;\n"
    "}\n";

// Builds the expected vector for two horizons of 2 and 3 layers. Element 0 repeats the value of
// layer 1, which makes six elements for five layers.
std::vector<double> PerLayer(double first, double second) {
  return {first, first, first, second, second, second};
}

// Gives the required keys plus two optional ones, k_recession and MaxInterflowDepth, so that the
// remaining members show their defaults. The expected console text is empty: falling back to a
// default is not reported.
TEST(SoilEntryBlock, TwoHorizonsWithDefaults) {
  const Parsed p = ParseBlock(kTwoHorizons);
  ASSERT_EQ(p.code, -1) << p.screen;
  EXPECT_EQ(p.screen, "");
  const SoilEntry& e = p.entry;
  EXPECT_EQ(e.code, 7);
  EXPECT_EQ(e.name, "test_loam");
  EXPECT_EQ(e.layerCount, 5);
  EXPECT_EQ(e.horizonCount, 2);
  // The first element is the layer total and the horizons follow from index 1, so 2 and 3 layers
  // become 5, 2, 3.
  EXPECT_EQ(e.layersPerHorizon, (std::vector<int>{5, 2, 3}));
  EXPECT_EQ(e.theta_sat, PerLayer(0.45, 0.40));
  EXPECT_EQ(e.theta_res, PerLayer(0.05, 0.04));
  EXPECT_EQ(e.alpha, PerLayer(2.0, 4.0));
  EXPECT_EQ(e.Par_n, PerLayer(1.5, 2.0));
  EXPECT_EQ(e.thickness, PerLayer(0.1, 0.2));
  EXPECT_EQ(e.k_recession, PerLayer(0.5, 0.25));
  EXPECT_EQ(e.Par_tau, std::vector<double>(6, 0.5));
  EXPECT_EQ(e.DryDensity, std::vector<double>(6, -1.0));
  EXPECT_EQ(e.DryHeatCapacity, std::vector<double>(6, -1.0));
  EXPECT_EQ(e.DryThermalConduct, std::vector<double>(6, -1.0));
  // Without a Par_m key, m follows from n as 1 - 1/n: n = 1.5 gives 1/3 for elements 0 to 2, and n
  // = 2 gives 0.5 for the rest.
  for (int k = 0; k <= 5; ++k) EXPECT_DOUBLE_EQ(e.Par_m[k], k <= 2 ? 1.0 / 3.0 : 0.5) << k;

  // Layer centres lie 0.05, 0.15, 0.3, 0.5 and 0.7 m deep, and 0.05, 0.15,
  // 0.1, 0.3 and 0.5 m below the top of their horizon; layer 5 lies below
  // the interflow depth of 0.6 m and keeps its value. Element 0 stays as read.
  const double expected_ksat[] = {1e-05,
                                  1e-05 * std::pow(0.5, 0.05),
                                  1e-05 * std::pow(0.5, 0.15),
                                  4e-06 * std::pow(0.25, 0.1),
                                  4e-06 * std::pow(0.25, 0.3),
                                  4e-06};
  ASSERT_EQ(e.GetKsat().size(), 6u);
  // The recession value is a factor per metre, raised to the depth of the layer centre below the
  // top of its own horizon. Layer 4 lies 0.3 m below its horizon top, so 4e-06 * 0.25^0.3 is about
  // 2.64e-06. The absolute tolerance is tiny because the values themselves are near 1e-06.
  for (int k = 0; k <= 5; ++k) EXPECT_NEAR(e.GetKsat()[k], expected_ksat[k], 1e-18) << k;

  // Sums layers 1 to 5, 2 x 0.1 + 3 x 0.2 = 0.8 m. Element 0 must stay out of the sum, or the
  // result would be 0.9.
  EXPECT_DOUBLE_EQ(e.totalDepth, 0.8);
  EXPECT_EQ(e.EvapMaxDepth, 0.1);
  EXPECT_EQ(e.ThicknessScaling, 1.0);
  EXPECT_EQ(e.MaxInterflowDepth, 0.6);
  EXPECT_EQ(e.FCap, 25.0);
  EXPECT_EQ(e.mSB, 35.0);
  // The difference of mSB and FCap turned from percent into a share: (35 - 25) / 100 = 0.1.
  EXPECT_DOUBLE_EQ(e.fillableShare, 0.1);
  EXPECT_EQ(e.ksat_topmodel, 1e-05);
  EXPECT_EQ(e.suction, 300.0);
  EXPECT_EQ(e.maxratio, 1000.0);
  // Given in mm/h and kept in m/s, hence the division by 1000 * 3600 = 3.6e6; the default of 1000
  // mm/h is about 2.78e-04 m/s.
  EXPECT_DOUBLE_EQ(e.PMacroThresh, 1000.0 / 3.6e6);
  EXPECT_EQ(e.MacroCapacity, 0.0);
  EXPECT_EQ(e.CapacityRedu, 1.0);
  EXPECT_EQ(e.MacroDepth, 1.0);
  EXPECT_EQ(e.sand, 0.3333);
  EXPECT_EQ(e.silt, 0.3333);
  EXPECT_EQ(e.clay, 0.3334);
  EXPECT_EQ(e.stones1 + e.stones2 + e.stones3 + e.stones4, 0.0);
  for (double v : e.SU_PAR) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(e.KMinFrozenSoil, -1.0);
  EXPECT_EQ(e.lnKMinFrozenSoil, -20.0);
  EXPECT_EQ(e.conductivityRows, 30);
  EXPECT_EQ(e.retentionRows, 30);
  // There is one table per vector element, element 0 included, so that a layer number can be used
  // as the index directly.
  EXPECT_EQ(e.hydraulicTables.size(), 6u);
  EXPECT_EQ(e.freezingTables.size(), 6u);
}

TEST(SoilEntryBlock, OneLineWithEveryOptionalKey) {
  const Parsed p = ParseBlock(
      "3 sandy {method = MultipleHorizons; layers = 1 2; ksat = 3e-05; theta_sat = 0.4; "
      "theta_res = 0.05; alpha = 5; Par_n = 2.5; thickness = 0.2 0.3; ThicknessScaling = 2; "
      "GrainSizeDist = 0.6 0.3 0.1; SU_PAR03 = 4.5; SU_PAR10 = -2; Par_tau = 0.7 1.5; "
      "Par_m = 0.4; PMacroThresh = 36; MacroCapacity = 7.2; CapacityRedu = 0.25; "
      "MacroDepth = 0.9; DryDensity = 1600 1700; DryHeatCapacity = 800; "
      "DryThermalConduct = 0.3 0.4; KMinFrozenSoil = 1e-08; maxratio = 50; FCap = 20; "
      "mSB = 32; ksat_topmodel = 2e-06; suction = 150; MaxInterflowDepth = 0.1;}");
  ASSERT_EQ(p.code, -1) << p.screen;
  EXPECT_EQ(p.screen, "Soil layers for soil type 3 will be scaled by a factor of 2\n");
  const SoilEntry& e = p.entry;
  EXPECT_EQ(e.layerCount, 3);
  // The factor 2 applies to each thickness, element 0 included: 0.2 becomes 0.4 and 0.3 becomes
  // 0.6. The total depth below is taken after scaling, 0.4 + 0.6 + 0.6 = 1.6 m.
  EXPECT_EQ(e.thickness, (std::vector<double>{0.4, 0.4, 0.6, 0.6}));
  EXPECT_DOUBLE_EQ(e.totalDepth, 1.6);
  // The default evaporation depth is the first thickness before scaling.
  EXPECT_EQ(e.EvapMaxDepth, 0.2);
  EXPECT_EQ(e.sand, 0.6);
  EXPECT_EQ(e.silt, 0.3);
  EXPECT_EQ(e.clay, 0.1);
  EXPECT_EQ(e.stones1 + e.stones2 + e.stones3 + e.stones4, 0.0);
  // The two digits at the end of the key are the index: SU_PAR03 fills element 3 and SU_PAR10
  // element 10. The neighbours checked next must stay 0, which would fail if the key for 10 were
  // also taken as one for 1.
  EXPECT_EQ(e.SU_PAR[3], 4.5);
  EXPECT_EQ(e.SU_PAR[10], -2.0);
  EXPECT_EQ(e.SU_PAR[0] + e.SU_PAR[1] + e.SU_PAR[9], 0.0);
  EXPECT_EQ(e.Par_tau, (std::vector<double>{0.7, 0.7, 1.5, 1.5}));
  // A given Par_m replaces the value derived from n, which would be 1 - 1/2.5 = 0.6 here, and a
  // single number serves both horizons.
  EXPECT_EQ(e.Par_m, std::vector<double>(4, 0.4));
  EXPECT_DOUBLE_EQ(e.PMacroThresh, 1e-05);   // 36 mm/h
  EXPECT_DOUBLE_EQ(e.MacroCapacity, 2e-06);  // 7.2 mm/h
  EXPECT_EQ(e.CapacityRedu, 0.25);
  EXPECT_EQ(e.MacroDepth, 0.9);
  EXPECT_EQ(e.DryDensity, (std::vector<double>{1600, 1600, 1700, 1700}));
  EXPECT_EQ(e.DryHeatCapacity, std::vector<double>(4, 800.0));
  EXPECT_EQ(e.DryThermalConduct, (std::vector<double>{0.3, 0.3, 0.4, 0.4}));
  EXPECT_EQ(e.KMinFrozenSoil, 1e-08);
  // For a positive minimum the stored logarithm is the natural one: ln(1e-08) is about -18.42. The
  // fixed fallbacks for missing or non-positive values have a test of their own.
  EXPECT_NEAR(e.lnKMinFrozenSoil, -18.420680743952367, 1e-12);
  EXPECT_EQ(e.maxratio, 50.0);
  EXPECT_EQ(e.FCap, 20.0);
  EXPECT_EQ(e.mSB, 32.0);
  EXPECT_DOUBLE_EQ(e.fillableShare, 0.12);
  EXPECT_EQ(e.ksat_topmodel, 2e-06);
  EXPECT_EQ(e.suction, 150.0);
  // Without k_recession nothing decreases, whatever the interflow depth.
  EXPECT_EQ(e.k_recession, (std::vector<double>{0.0, 1.0, 1.0, 1.0}));
  // With a recession factor of 1 in the layers, the power is 1 at any depth and ksat stays as
  // given.
  EXPECT_EQ(e.ksat, std::vector<double>(4, 3e-05));
}

TEST(SoilEntryBlock, KeysMatchWholeNames) {
  // "ksat_topmodel" after "ksat" neither feeds the ksat list nor is fed by it.
  const Parsed p = ParseBlock(
      "1 a {method = MultipleHorizons; layers = 2; ksat = 2e-06; ksat_topmodel = 7e-05; "
      "theta_sat = 0.4; theta_res = 0.05; alpha = 5; Par_n = 2; thickness = 0.1;\n"
      "my_FCap = 99; FCap = 12;}");
  // my_FCap stands before FCap on purpose: a search that accepted the key inside a longer name
  // would find it first and return 99 instead of 12.
  ASSERT_EQ(p.code, -1) << p.screen;
  EXPECT_EQ(p.entry.ksat, std::vector<double>(3, 2e-06));
  EXPECT_EQ(p.entry.ksat_topmodel, 7e-05);
  EXPECT_EQ(p.entry.FCap, 12.0);
}

// Checks how a list with one number per horizon is spread over the layers, using ksat as the
// example. With 2 and 3 layers, "5 6" gives element 0 and layers 1 and 2 the value 5 and layers 3
// to 5 the value 6. A surplus number, as in "5 6 7" for two horizons, has no horizon to fill and
// is ignored without an error.
TEST(SoilEntryBlock, HorizonListsFillLayers) {
  struct Case {
    const char* layers;
    const char* ksat;
    std::vector<double> expected;  // layers 0..L
  };
  const Case cases[] = {
      {"2 3", "5", {5, 5, 5, 5, 5, 5}},
      {"2 3", "5 6", {5, 5, 5, 6, 6, 6}},
      {"2 3", "5 6 7", {5, 5, 5, 6, 6, 6}},
      // The numbers run out: later horizons take the last one.
      {"1 1 2", "5 6", {5, 5, 6, 6, 6}},
      // A horizon without layers takes its number and fills nothing.
      {"2 0 3", "5 6 7", {5, 5, 5, 7, 7, 7}},
      // Commas separate counts and numbers as blanks do.
      {"2,3", "5,6", {5, 5, 5, 6, 6, 6}},
  };
  for (const Case& c : cases) {
    const Parsed p = ParseBlock(std::string("1 a {method = MultipleHorizons; layers = ") +
                                c.layers + "; ksat = " + c.ksat +
                                "; theta_sat = 0.4; theta_res = 0.05; alpha = 5; Par_n = 2; "
                                "thickness = 0.1;}");
    ASSERT_EQ(p.code, -1) << c.layers << " " << p.screen;
    EXPECT_EQ(p.entry.ksat, c.expected) << c.layers << " / " << c.ksat;
    // The expected vector includes element 0, so its size is one more than the number of layers:
    // six values stand for 2 + 3 layers.
    EXPECT_EQ(p.entry.layerCount, static_cast<int>(c.expected.size()) - 1) << c.layers;
  }
}

// Covers the cases where the logarithm is not simply taken. A missing key leaves -1 and the fixed
// -20, while a given 0 or -3 is kept as it was read and gets -27.631, because no finite logarithm
// exists for it. The value 1 gives exactly 0.
TEST(SoilEntryBlock, FrozenConductivityLogarithm) {
  struct Case {
    const char* key;
    double k_min;
    double ln_k_min;
  };
  const Case cases[] = {{"", -1.0, -20.0},
                        {"KMinFrozenSoil = 0;", 0.0, -27.631},
                        {"KMinFrozenSoil = -3;", -3.0, -27.631},
                        {"KMinFrozenSoil = 1;", 1.0, 0.0}};
  for (const Case& c : cases) {
    const Parsed p = ParseBlock(
        std::string("1 a {method = MultipleHorizons; layers = 1; ksat = 1e-5; theta_sat = 0.4; "
                    "theta_res = 0.05; alpha = 5; Par_n = 2; thickness = 0.1; ") +
        c.key + "}");
    ASSERT_EQ(p.code, -1) << c.key;
    EXPECT_EQ(p.entry.KMinFrozenSoil, c.k_min) << c.key;
    EXPECT_EQ(p.entry.lnKMinFrozenSoil, c.ln_k_min) << c.key;
  }
}

// Ends in the middle of an entry: the caller must append the fractions and then ";}" to get a
// complete block. The other required keys are valid, so a failure can be put down to the
// fractions.
const std::string kMinimalKeys =
    "{method = MultipleHorizons; layers = 1; ksat = 1e-5; theta_sat = 0.4; theta_res = 0.05; "
    "alpha = 5; Par_n = 2; thickness = 0.1; GrainSizeDist = ";

// The failing fractions each break a single rule. "0 0.5 0.5" and "0.6 -0.1 0.5" still sum to 1,
// so they get past the sum test and reach the message about sand or negative values. The sum has a
// small tolerance: 1.00005 passes and 1.0002 does not. A negative zero counts as >= 0 and passes.
TEST(SoilEntryBlock, GrainSizeTests) {
  struct Case {
    const char* fractions;
    int code;
    const char* message;  // start of the first entry; empty when it passes
  };
  const Case cases[] = {
      {"0.5 0.3 0.2", -1, ""},
      {"0.5 0.3 0.20005", -1, ""},  // 5e-5 off passes
      {"0.4 0.3 0.2 0.05 0.02 0.02 0.01", -1, ""},
      {"0.5 0.3 0.2002", 29,
       "Grainsize distribution: sum of all fractions (sand, silt, clay, stones1..4) must be "
       "1.0\n soil type: 7\n{"},
      {"0 0.5 0.5", 29, "Grainsize distribution: fraction of sand must be > 0 \nsoil type: 7\n{"},
      {"0.6 -0.1 0.5", 29,
       "Grainsize distribution: all grain size fractions must be >= 0 (sand must be >0)\n"
       "soil type: 7\n{"},
      {"0.6 0.4 0 0 0 0 -0.0", -1, ""},
  };
  for (const Case& c : cases) {
    const std::string block = kMinimalKeys + c.fractions + ";}";
    const Parsed p = ParseBlock("7 g " + block);
    EXPECT_EQ(p.code, c.code) << c.fractions;
    // Passing cases have no message to compare, so the text checks below would fail for them.
    if (c.code == -1) continue;
    // The grain-size entry, then the entry of the unreadable block.
    EXPECT_EQ(p.screen.rfind(c.message, 0), 0u) << p.screen;
    // The block is printed twice, from its brace on: once at the end of the grain-size message and
    // once after the general line on unreadable values. Searching for both in a row also proves
    // their order.
    EXPECT_NE(p.screen.find(block + "\nSoil table code 7: some values could not be read\n" + block +
                            "\n"),
              std::string::npos)
        << p.screen;
  }
  // Three fractions are a complete distribution: the stone classes that are not listed stay 0 and
  // do not disturb the sum.
  const Parsed three = ParseBlock("7 g " + kMinimalKeys + "0.5 0.3 0.2;}");
  EXPECT_EQ(three.entry.sand, 0.5);
  EXPECT_EQ(three.entry.stones1 + three.entry.stones4, 0.0);
}

TEST(SoilEntryBlock, UnreadableBlocks) {
  // Supplies valid values for the required keys other than layers. Cases that append it can fail
  // only through their own layers value or the extra key that follows.
  const std::string rest =
      "ksat = 1e-5; theta_sat = 0.4; theta_res = 0.05; alpha = 5; Par_n = 2; thickness = 0.1;";
  struct Case {
    std::string keys;
    int code;
    // Wider than int because the message states the true sum: 2147483647 + 2147483647 = 4294967294
    // does not fit into 32 signed bits. Zero means that the case is not about too many layers.
    long long too_many = 0;  // the layers of an entry with more than allowed
  };
  const Case cases[] = {
      {"layers = 2; ksat = 1e-5; theta_sat = 0.4; alpha = 5; Par_n = 2; thickness = 0.1;", 29},
      {"ksat = 1e-5; theta_sat = 0.4; theta_res = 0.05; alpha = 5; Par_n = 2; thickness = 0.1;",
       29},  // no "layers"
      {"layers = 2 x; " + rest, 29},
      {"layers = 2 -1; " + rest, 29},
      {"layers = 2; ksat = 1e-5 abc; theta_sat = 0.4; theta_res = 0.05; alpha = 5; Par_n = 2; "
       "thickness = 0.1;",
       29},
      {"layers = 2; ksat = ; theta_sat = 0.4; theta_res = 0.05; alpha = 5; Par_n = 2; "
       "thickness = 0.1;",
       29},
      {"layers = 2; " + rest + " FCap = abc;", 29},
      {"layers = 2; " + rest + " Par_tau = ;", 29},
      {"layers = 0; " + rest, 30},
      {"layers = 0 0; " + rest, 30},
      {"layers = ; " + rest, 30},
      // At most 1000 layers, however the horizons share them.
      {"layers = 1001; " + rest, 30, 1001},
      {"layers = 3 4711111; " + rest, 30, 4711114},
      {"layers = 2147483647 2147483647; " + rest, 30, 4294967294},
  };
  for (const Case& c : cases) {
    const std::string block = "{method = MultipleHorizons; " + c.keys + "}";
    const Parsed p = ParseBlock("12 bad " + block);
    EXPECT_EQ(p.code, c.code) << c.keys;
    // Chooses the closing message by outcome. Code 29 means a value was missing or unreadable;
    // code 30 means the counts could be read but give zero layers or more than 1000. An empty
    // layers value belongs to the second group and counts as no layer, whereas an empty ksat or
    // Par_tau is unreadable.
    std::string expected = c.code == 29 ? "Soil table code 12: some values could not be read\n"
                           : c.too_many == 0
                               ? "Soil table code 12: the key \"layers\" gives no soil layer\n"
                               : "Soil table code 12: the key \"layers\" gives " +
                                     std::to_string(c.too_many) +
                                     " soil layers; at most 1000 are allowed\n";
    expected += block + "\n";
    // A value that is not one number is named in an entry of its own first.
    ASSERT_GE(p.screen.size(), expected.size()) << c.keys;
    // Compares just the end of the console text, since some cases print a line about the bad value
    // first. The size check before it keeps the subtraction of unsigned lengths from wrapping
    // around.
    EXPECT_EQ(p.screen.substr(p.screen.size() - expected.size()), expected) << c.keys;
  }
  // The most layers allowed are read.
  EXPECT_EQ(ParseBlock("12 deep {method = MultipleHorizons; layers = 600 400; " + rest + "}").code,
            -1);
  EXPECT_EQ(
      ParseBlock("12 bad {method = MultipleHorizons; layers = 2 x; " + rest + "}")
          .screen.find("Soil table code 12: the value of key layers is not a number: \"x\"\n"),
      0u);
  // An unreadable code keeps the code the entry had.
  EXPECT_EQ(ParseBlock("x bad {method = MultipleHorizons; layers = 1;}").screen,
            "Soil table code 7: some values could not be read\n"
            "{method = MultipleHorizons; layers = 1;}\n");
  // A method other than the expected one is refused before the keys are looked at: the message
  // differs from the one for unreadable values and quotes the whole entry, number and name
  // included, instead of starting at the brace.
  const Parsed unknown = ParseBlock("5 x {method = Horizons; layers = 1;}");
  EXPECT_EQ(unknown.code, 29);
  EXPECT_EQ(unknown.screen,
            "soil table definition method unknown 5 x {method = Horizons; "
            "layers = 1;}\n");
}

// The line is read by position: code, name, FCap, mSB, ksat, suction, method, theta_sat,
// theta_res, alpha, n, layer count, layer thickness d, maxratio and the ksat reduction base. The
// single set of values applies to all layers, which form one horizon.
TEST(SoilEntryOldFormat, RichardsVariant) {
  const std::string line = "5 oldloam 20 40 2e-05 250 1 0.43 0.08 3.6 1.56 4 0.2 500 0.1";
  const Parsed p = ParseOld(line, ProgramVariant::kRichards);
  ASSERT_EQ(p.code, -1) << p.screen;
  EXPECT_EQ(p.screen, "");
  const SoilEntry& e = p.entry;
  EXPECT_EQ(e.code, 5);
  EXPECT_EQ(e.name, "oldloam");
  EXPECT_EQ(e.FCap, 20.0);
  EXPECT_EQ(e.mSB, 40.0);
  EXPECT_DOUBLE_EQ(e.fillableShare, 0.2);
  EXPECT_EQ(e.ksat_topmodel, 2e-05);
  EXPECT_EQ(e.suction, 250.0);
  EXPECT_EQ(e.method, 1);
  EXPECT_EQ(e.layerCount, 4);
  EXPECT_EQ(e.horizonCount, 1);
  EXPECT_EQ(e.layersPerHorizon, (std::vector<int>{4, 4}));
  EXPECT_EQ(e.theta_sat, std::vector<double>(5, 0.43));
  EXPECT_EQ(e.theta_res, std::vector<double>(5, 0.08));
  EXPECT_EQ(e.alpha, std::vector<double>(5, 3.6));
  EXPECT_EQ(e.Par_n, std::vector<double>(5, 1.56));
  EXPECT_EQ(e.Par_tau, std::vector<double>(5, 0.5));
  for (double m : e.Par_m) EXPECT_DOUBLE_EQ(m, 1.0 - 1.0 / 1.56);
  EXPECT_EQ(e.maxratio, 500.0);
  EXPECT_EQ(e.kReductionBase, 0.1);
  ASSERT_EQ(e.thickness.size(), 5u);
  // Element 0 holds d itself, while layer 1 is fixed at 0.05 m and layer 2 takes the remainder,
  // 0.2 - 0.05 = 0.15 m. From layer 3 on the thickness is d, so the total is 0.05 + 0.15 + 0.2 +
  // 0.2 = 0.6 m.
  EXPECT_EQ(e.thickness[0], 0.2);
  EXPECT_EQ(e.thickness[1], 0.05);
  EXPECT_DOUBLE_EQ(e.thickness[2], 0.15);
  EXPECT_EQ(e.thickness[3], 0.2);
  EXPECT_EQ(e.thickness[4], 0.2);
  EXPECT_DOUBLE_EQ(e.totalDepth, 0.6);
  // ksat falls by a factor of 0.1 per metre of depth: layer 1 at 0.025 m,
  // layer 2 at (0.15 - 0.05) / 2 + 0.05 = 0.1 m (half of d, not the layer's
  // centre), layers 3 and 4 at their centres 0.3 and 0.5 m.
  EXPECT_EQ(e.ksat[0], 2e-05);
  EXPECT_NEAR(e.ksat[1], 2e-05 * std::pow(0.1, 0.025), 1e-18);
  EXPECT_NEAR(e.ksat[2], 2e-05 * std::pow(0.1, 0.1), 1e-18);
  EXPECT_NEAR(e.ksat[3], 2e-05 * std::pow(0.1, 0.3), 1e-18);
  EXPECT_NEAR(e.ksat[4], 2e-05 * std::pow(0.1, 0.5), 1e-18);
  EXPECT_EQ(e.k_recession, std::vector<double>(5, 1.0));
  EXPECT_EQ(e.DryDensity, std::vector<double>(5, -1.0));
  EXPECT_EQ(e.hydraulicTables.size(), 5u);
  EXPECT_EQ(e.freezingTables.size(), 5u);
  // Unlike in a block, where the default is the first thickness, the 0.1 here matches neither
  // element 0 (0.2) nor layer 1 (0.05).
  EXPECT_EQ(e.EvapMaxDepth, 0.1);
}

TEST(SoilEntryOldFormat, DeepLayersAndThinnestLayers) {
  // d = 1 m: layer 3 centre at 1.5 m, layer 4 at 2.5 m keeps layer 3's ksat.
  const Parsed deep = ParseOld("5 deep 20 40 1e-05 250 1 0.43 0.08 3.6 1.56 4 1.0 500 0.5",
                               ProgramVariant::kRichards);
  ASSERT_EQ(deep.code, -1) << deep.screen;
  // Layer 2 is 0.95 m thick here, and the depth used is (0.95 - 0.05) / 2 + 0.05 = 0.5 m, again
  // half of d. Layer 3 then uses its centre at 1.5 m.
  EXPECT_NEAR(deep.entry.ksat[2], 1e-05 * std::pow(0.5, 0.5), 1e-18);
  EXPECT_NEAR(deep.entry.ksat[3], 1e-05 * std::pow(0.5, 1.5), 1e-18);
  EXPECT_EQ(deep.entry.ksat[4], deep.entry.ksat[3]);
  // d = 0.1 m is the thinnest accepted layer: 0.05, 0.05, 0.1.
  const Parsed thin = ParseOld("6 thin 20 40 1e-05 250 1 0.43 0.08 3.6 1.56 3 0.1 500 0.5",
                               ProgramVariant::kRichards);
  // The lower limit belongs to the accepted range: with d = 0.1 the remainder for layer 2 is 0.05
  // m, just as thick as layer 1. The failure test below shows 0.09 being refused.
  ASSERT_EQ(thin.code, -1) << thin.screen;
  EXPECT_EQ(thin.entry.thickness[1], 0.05);
  EXPECT_EQ(thin.entry.thickness[2], 0.05);
  EXPECT_EQ(thin.entry.thickness[3], 0.1);
}

// The second line continues with "7 x", which would be an unsupported method followed by a word
// that is no number. It must still pass, because this variant stops after the suction. The entry
// then has no layers and its layer vectors stay empty.
TEST(SoilEntryOldFormat, TopmodelVariantReadsTheFirstSixValues) {
  for (const std::string line : {"5 oldloam 20 40 2e-05 250", "5 oldloam 20 40 2e-05 250 7 x"}) {
    const Parsed p = ParseOld(line, ProgramVariant::kTopmodel);
    ASSERT_EQ(p.code, -1) << line;
    EXPECT_EQ(p.entry.code, 5);
    EXPECT_EQ(p.entry.name, "oldloam");
    EXPECT_EQ(p.entry.ksat_topmodel, 2e-05);
    EXPECT_EQ(p.entry.suction, 250.0);
    EXPECT_DOUBLE_EQ(p.entry.fillableShare, 0.2);
    EXPECT_EQ(p.entry.layerCount, 0);
    EXPECT_EQ(p.entry.method, 0);
    EXPECT_TRUE(p.entry.ksat.empty());
  }
}

TEST(SoilEntry, ImpossibleValuesAreRefusedNamingTypeLayerValueAndRange) {
  // A block of two horizons (layers 1-2 and 3-5), one value changed; an old
  // line with one value changed.
  const auto block = [](const std::string& key, const std::string& values) {
    // Replaces the values of one key and keeps its semicolon. The search text starts with the two
    // blanks of the indentation, so a key is found at the start of its line and not inside another
    // name. The key must exist in the block; otherwise replace throws because the position is out
    // of range.
    std::string text = kTwoHorizons;
    const std::size_t at = text.find("  " + key + " = ");
    const std::size_t end = text.find(';', at);
    return text.replace(at, end - at, "  " + key + " = " + values);
  };
  // The block with further "key = values" before its end.
  const auto added = [](const std::string& keys) {
    // Inserts before the last closing brace, so the new keys still belong to the block. The text
    // may hold several "key = value" pairs separated by semicolons; the final semicolon is added
    // here.
    std::string text = kTwoHorizons;
    return text.insert(text.rfind('}'), "  " + keys + ";\n");
  };
  const std::string old_line = "5 oldloam 20 40 2e-05 250 1 0.43 0.08 3.6 1.56 4 0.2 500 0.1";
  // Swaps one word of the old line, counted from 0: 2 is FCap, 3 mSB, 4 ksat, 7 theta_sat, 8
  // theta_res, 9 alpha, 10 n and 14 the reduction base. The index must lie within 0..14, since it
  // is not checked.
  const auto old = [&](int word, const std::string& value) {
    std::istringstream in(old_line);
    std::vector<std::string> words{std::istream_iterator<std::string>(in), {}};
    words[std::size_t(word)] = value;
    std::string line;
    for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
    return line;
  };
  struct Case {
    std::string text;
    bool old_format;
    int code;
    std::string entry;
  };
  // In a block the message names the first layer of the offending horizon, which is layer 1 or 3
  // here. In the old format the layers share their values, so the next prefix names the range 1..4
  // instead.
  const std::string loam = "soil type 7 (test_loam), layer ";
  const std::string oldloam = "soil type 5 (oldloam), layer 1..4: ";
  const Case cases[] = {
      {block("thickness", "0.1 0"), false, 29,
       loam + "3: thickness = 0 is impossible; allowed: > 0 m"},
      {block("thickness", "-0.1 0.2"), false, 29,
       loam + "1: thickness = -0.1 is impossible; allowed: > 0 m"},
      {block("Par_n", "1.5 1"), false, 29, loam + "3: Par_n = 1 is impossible; allowed: > 1"},
      {block("alpha", "0 4"), false, 29, loam + "1: alpha = 0 is impossible; allowed: > 0 1/m"},
      {block("theta_sat", "0.45 0.04"), false, 29,
       loam + "3: theta_sat = 0.04 is impossible; allowed: > theta_res (0.04)"},
      {block("ksat", "1e-05 -4e-06"), false, 29,
       loam + "3: ksat = -4e-06 is impossible; allowed: >= 0 m/s"},
      {block("k_recession", "0.5 -0.25"), false, 29,
       loam + "3: k_recession = -0.25 is impossible; allowed: >= 0"},
      {old(7, "0.08"), true, 30,
       oldloam + "theta_sat = 0.08 is impossible; allowed: > theta_res (0.08)"},
      {old(9, "-3.6"), true, 30, oldloam + "alpha = -3.6 is impossible; allowed: > 0 1/m"},
      {old(10, "0.9"), true, 30, oldloam + "Par_n = 0.9 is impossible; allowed: > 1"},
      {old(4, "-2e-05"), true, 30, oldloam + "ksat = -2e-05 is impossible; allowed: >= 0 m/s"},
      {old(14, "-0.1"), true, 30,
       oldloam + "ksat reduction base = -0.1 is impossible; allowed: >= 0"},
      {block("theta_res", "0.05 -0.01"), false, 29,
       loam + "3: theta_res = -0.01 is impossible; allowed: >= 0"},
      {block("theta_sat", "1.01 0.4"), false, 29,
       loam + "1: theta_sat = 1.01 is impossible; allowed: <= 1"},
      {added("Par_m = 0.3 0"), false, 29,
       loam + "3: Par_m = 0 is impossible; allowed: > 0 and < 1"},
      {added("Par_m = -0.2"), false, 29,
       loam + "1: Par_m = -0.2 is impossible; allowed: > 0 and < 1"},
      {added("Par_m = 0.5 1"), false, 29,
       loam + "3: Par_m = 1 is impossible; allowed: > 0 and < 1"},
      {added("ksat_topmodel = -1e-06"), false, 29,
       "soil type 7 (test_loam): ksat_topmodel = -1e-06 is impossible; allowed: >= 0 m/s"},
      {added("FCap = 40; mSB = 35"), false, 29,
       "soil type 7 (test_loam): FCap = 40 is impossible; allowed: <= mSB (35)"},
      {old(8, "-0.01"), true, 30, oldloam + "theta_res = -0.01 is impossible; allowed: >= 0"},
      {old(7, "1.2"), true, 30, oldloam + "theta_sat = 1.2 is impossible; allowed: <= 1"},
      {old(2, "45"), true, 30,
       "soil type 5 (oldloam): FCap = 45 is impossible; allowed: <= mSB (40)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Parsed p =
        c.old_format ? ParseOld(c.text, ProgramVariant::kRichards) : ParseBlock(c.text);
    EXPECT_EQ(p.code, c.code);
    // The whole console text is compared, so an impossible value must give exactly one line,
    // without the general message on unreadable values. Block entries end in code 29 and old lines
    // in code 30.
    EXPECT_EQ(p.screen, c.entry + "\n");
  }
  // The TOPMODEL-type model reads only the first six values of the old line.
  for (const auto& [word, value, entry] :
       {std::tuple{4, "-2e-05", "ksat_topmodel = -2e-05 is impossible; allowed: >= 0 m/s"},
        std::tuple{3, "19", "FCap = 20 is impossible; allowed: <= mSB (19)"}}) {
    // Without layers the same word 4 is reported as ksat_topmodel and no layer is named, whereas
    // the Richards variant above calls it ksat of layer 1..4.
    const Parsed p = ParseOld(old(word, value), ProgramVariant::kTopmodel);
    EXPECT_EQ(p.code, 30);
    EXPECT_EQ(p.screen, "soil type 5 (oldloam): " + std::string(entry) + "\n");
  }
  // The boundaries themselves are taken.
  for (const std::string& text :
       {block("theta_res", "0 0"), block("theta_sat", "1 1"), added("Par_m = 1e-09 0.999999"),
        added("ksat_topmodel = 0; FCap = 35; mSB = 35")}) {
    // The limits that belong to the range must pass: theta_res of 0, theta_sat of 1, ksat_topmodel
    // of 0 and FCap equal to mSB, which leaves a fillable share of 0. Par_m has open limits, so it
    // is tried just inside them.
    const Parsed p = ParseBlock(text);
    EXPECT_EQ(p.code, -1) << text << p.screen;
  }
  for (const std::string& line : {old(8, "0"), old(7, "1"), old(4, "0"), old(2, "40")}) {
    EXPECT_EQ(ParseOld(line, ProgramVariant::kRichards).code, -1) << line;
    EXPECT_EQ(ParseOld(line, ProgramVariant::kTopmodel).code, -1) << line;
  }
}

// Compares complete console texts. A wrong method or a too thin layer prints its own explanation
// and then the general failure with the line, while a bad layer count prints its own message and
// the line without the general one. A missing last value or a word in place of a number gives the
// general failure alone. The empty line is reported under the preset code 4.
TEST(SoilEntryOldFormat, Failures) {
  const std::string failure = "soil table code 5: some values could not be read\n";
  struct Case {
    std::string line;
    ProgramVariant variant;
    std::string screen;
  };
  const std::string method2 = "5 a 20 40 2e-05 250 2 0.43 0.08 3.6 1.56 4 0.2 500 0.1";
  const std::string thin = "5 a 20 40 2e-05 250 1 0.43 0.08 3.6 1.56 4 0.09 500 0.1";
  const std::string one_layer = "5 a 20 40 2e-05 250 1 0.43 0.08 3.6 1.56 1 0.2 500 0.1";
  const std::string too_many = "5 a 20 40 2e-05 250 1 0.43 0.08 3.6 1.56 1001 0.2 500 0.1";
  const std::string short_line = "5 a 20 40 2e-05 250 1 0.43 0.08 3.6 1.56 4 0.2 500";
  const std::string word = "5 a 20 forty 2e-05 250";
  const Case cases[] = {
      {method2, ProgramVariant::kRichards,
       "error reading soil parameters for soil type 5: only old method 1 (van-Genuchten "
       "Parameter) is supported in Torva newer than 6.4.\nUse the new soil type table format "
       "instead.\n" +
           failure + method2 + "\n"},
      {thin, ProgramVariant::kRichards,
       "\nerror soil type 5:\nthickness of single layers (here 0.09 m)\nhas to be at minimum "
       "twice as thick as the\nthickness of the top layer (here 0.05 m)\n" +
           failure + thin + "\n"},
      {one_layer, ProgramVariant::kRichards,
       "soil table code 5: an entry in this format needs at least 2 soil layers (here 1)\n" +
           one_layer + "\n"},
      // The most an entry may have is 1000 layers: more would only allocate.
      {too_many, ProgramVariant::kRichards,
       "soil table code 5: an entry in this format needs at most 1000 soil layers (here 1001)\n" +
           too_many + "\n"},
      {short_line, ProgramVariant::kRichards, failure + short_line + "\n"},
      {word, ProgramVariant::kTopmodel, failure + word + "\n"},
      {"", ProgramVariant::kTopmodel, "soil table code 4: some values could not be read\n\n"},
  };
  for (const Case& c : cases) {
    const Parsed p = ParseOld(c.line, c.variant);
    EXPECT_EQ(p.code, 30) << c.line;
    EXPECT_EQ(p.screen, c.screen) << c.line;
  }
}

TEST(SoilTableReader, MixedFormats) {
  const std::string control =
      "[model_time]\n1 1 2000\n"
      "[soil_table]   # the soils\n"
      "3 soil types\n"
      "10 first {method = MultipleHorizons;\n"
      "  layers = 1 3;\n  ksat = 1e-5; theta_sat = 0.4; theta_res = 0.05;\n"
      "  alpha = 5; Par_n = 2; thickness = 0.1;\n"
      "}\n"
      "20 second {method = MultipleHorizons; layers = 4; ksat = 2e-5; theta_sat = 0.4; "
      "theta_res = 0.05; alpha = 5; Par_n = 2; thickness = 0.1;}\n"
      "30 old 20 40 2e-05 250 1 0.43 0.08 3.6 1.56 4 0.2 500 0.1\n"
      "[next_section]\n";
  const Read r = ReadTable(control, ProgramVariant::kRichards);
  ASSERT_EQ(r.code, -1) << r.screen;
  EXPECT_EQ(r.screen, "");
  // Three soil types give four elements. Element 0 is no soil: its code holds the number of types
  // and it has no layers. SoilCodes leaves it out, as the list 10, 20, 30 shows.
  ASSERT_EQ(r.table.size(), 4u);
  EXPECT_EQ(r.table[0].code, 3);
  EXPECT_EQ(r.table[0].layerCount, 0);
  EXPECT_EQ(r.table[1].code, 10);
  EXPECT_EQ(r.table[1].name, "first");
  // The horizons may be cut differently from type to type as long as the totals agree: 1 + 3 here,
  // 4 in one horizon for the second type, and 4 in the old line.
  EXPECT_EQ(r.table[1].layersPerHorizon, (std::vector<int>{4, 1, 3}));
  EXPECT_EQ(r.table[2].code, 20);
  EXPECT_EQ(r.table[2].ksat, std::vector<double>(5, 2e-5));
  EXPECT_EQ(r.table[3].code, 30);
  EXPECT_EQ(r.table[3].name, "old");
  EXPECT_EQ(r.table[3].layerCount, 4);
  EXPECT_EQ(SoilCodes(r.table), (std::vector<int>{10, 20, 30}));

  // torvavcz reads the same table; its old-format entry has no layers, so
  // the layer counts differ at the third entry.
  const Read topmodel = ReadTable(control, ProgramVariant::kTopmodel);
  // Blocks still get their layers in this variant, so types 10 and 20 agree on 4. The old line
  // then brings 0 layers, and the comparison with the type before it fails.
  EXPECT_EQ(topmodel.code, 30);
  EXPECT_EQ(topmodel.screen,
            "the numbers of soil layers has to be equal for all soil types\n(here: soil type 30: "
            "0 layers, but soil type 20: 4 layers)\n\n\n");
}

// Faults of the section itself end in code 17 and name the place: a missing header, a count that
// is no number or is negative, too few entries, a block without its closing brace, or an entry
// that is too long. In the last case the third line is no valid entry; the message about layer
// counts shows that it was not parsed.
TEST(SoilTableReader, ControlFileErrors) {
  const std::string entry =
      "1 a {method = MultipleHorizons; layers = 2; ksat = 1e-5; theta_sat = 0.4; "
      "theta_res = 0.05; alpha = 5; Par_n = 2; thickness = 0.1;}\n";
  struct Case {
    std::string control;
    int code;
    std::string screen;
  };
  const Case cases[] = {
      {"[landuse_table]\n0\n", 17, "error in control file, [soil_table]; (EOF)not found!\n"},
      // A header without a line end leaves nothing to read.
      {"[soil_table]", 17, "error in control file, [soil_table]; (EOF)not found!\n"},
      {"[soil_table]\nthree\n", 17,
       "error in control file, number of soil types; [soil_table] not found!\n"},
      {"[soil_table]\n-1\n", 17,
       "error in control file, number of soil types; [soil_table] not found!\n"},
      {"[soil_table]\n2\n" + entry, 17,
       "error in control file, soil type 2 of 2 in [soil_table]; (EOF)not found!\n"},
      {"[soil_table]\n1\n1 a {method = MultipleHorizons; layers = 2;\n", 17,
       "error in control file, soil type 1 of 1 in [soil_table]; (EOF)not found!\n"},
      {"[soil_table]\n1\n" + std::string(2401, 'x') + "\n", 17,
       "error in control file, soil type 1 of 1 in [soil_table] is longer than 2400 "
       "characters\n"},
      // The first pair of differing layer counts stops the reading.
      {"[soil_table]\n3\n" + entry +
           "2 b {method = MultipleHorizons; layers = 3; ksat = 1e-5; theta_sat = 0.4; "
           "theta_res = 0.05; alpha = 5; Par_n = 2; thickness = 0.1;}\nnot an entry\n",
       30,
       "the numbers of soil layers has to be equal for all soil types\n(here: soil type 2: 3 "
       "layers, but soil type 1: 2 layers)\n\n\n"},
  };
  for (const Case& c : cases) {
    const Read r = ReadTable(c.control, ProgramVariant::kRichards);
    // Cuts the text shown on failure to 60 characters, because one of the cases holds a line of
    // 2401.
    EXPECT_EQ(r.code, c.code) << c.control.substr(0, 60);
    EXPECT_EQ(r.screen, c.screen) << c.control.substr(0, 60);
  }
  // An empty table is read as such; a line of exactly 2400 characters is
  // taken (and fails as an entry).
  const Read empty = ReadTable("[soil_table]\n0\n", ProgramVariant::kRichards);
  EXPECT_EQ(empty.code, -1);
  ASSERT_EQ(empty.table.size(), 1u);
  EXPECT_EQ(empty.table[0].code, 0);
  // Code 30 instead of 17 shows that the length check let the line through and the old-format
  // parser refused it.
  EXPECT_EQ(
      ReadTable("[soil_table]\n1\n" + std::string(2400, 'x') + "\n", ProgramVariant::kRichards)
          .code,
      30);
}

TEST(SoilTableReader, ExampleBasinTable) {
  // The table must read the same in both variants. Its types have 10 layers each, so the check for
  // equal layer counts passes even where an old-format line would bring none.
  for (ProgramVariant variant : {ProgramVariant::kRichards, ProgramVariant::kTopmodel}) {
    std::ostringstream screen;
    DiagStream diag(screen);
    std::vector<SoilEntry> table;
    ASSERT_NO_THROW(table = ReadSoilTableFile(
                        diag, test::SourceDir() + "/examples/valley/soil_table.txt", variant))
        << screen.str();
    EXPECT_EQ(screen.str(), "");
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(SoilCodes(table), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(table[1].name, "alluvial_loam");
    EXPECT_EQ(table[3].name, "lithosol_loamy_sand");
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(table[k].layerCount, 10) << k;
    EXPECT_EQ(table[3].layersPerHorizon, (std::vector<int>{10, 4, 6}));
    EXPECT_EQ(table[2].FCap, 18.0);
    EXPECT_EQ(table[2].ksat_topmodel, 1.5e-05);
    EXPECT_EQ(table[2].stones1, 0.05);
    EXPECT_EQ(table[2].stones2, 0.03);
    EXPECT_DOUBLE_EQ(table[1].PMacroThresh, 12.0 / 3.6e6);
    // alluvial_loam: 3 x 0.1 + 4 x 0.2 + 3 x 0.4 m.
    EXPECT_NEAR(table[1].totalDepth, 2.3, 1e-12);
  }
  // For a file that cannot be opened the message names the path where the other cases say (EOF);
  // the code is the same 17.
  test::ConsoleRun missing;
  missing.Capture([](DiagStream& diag) {
    ReadSoilTableFile(diag, "/nonexistent/control", ProgramVariant::kRichards);
  });
  EXPECT_EQ(missing.code, 17);
  EXPECT_EQ(missing.screen,
            "error in control file, [soil_table]; /nonexistent/control not found!\n");
}

// The loop both soil-syntax tables read with: one-line entries and blocks up
// to the line holding '}', each with its code, the byte where it starts and
// the lines it asked for; the kind names the layer-count fault.
TEST(SoilSyntaxEntries, LinesBlocksAndLayerCounts) {
  struct Seen {
    int code;
    std::string text;
    bool block;
    long offset;
  };
  // The start offsets follow from the byte lengths: the first line has 11 bytes with its line end,
  // and the block after it has 32 + 12 + 2 = 46, so the third entry starts at byte 57.
  const std::string section =
      "1 old line\n"
      "2 x {method = MultipleHorizons;\nlayers = 2;\n}\n"
      "3 {\n}\n";
  std::istringstream in(section);
  std::vector<Seen> seen;
  std::vector<int> asked;
  std::ostringstream console;
  DiagStream diag(console);
  // Reads from the same stream that is passed to the loop, which the offsets depend on. The
  // recorded numbers show how many lines an entry took: one for the plain line, three for the
  // first block and two for the second.
  const auto next_line = [&](int k) {
    asked.push_back(k);
    std::string line;
    std::getline(in, line);
    return line;
  };
  const std::vector<SoilEntry> table = ReadSoilSyntaxEntries(
      diag, in, 3, "snow", next_line,
      [&](SoilEntry& entry, const std::string& text, bool block, long offset) {
        seen.push_back({entry.code, text, block, offset});
        // The callback has to set the layer count, because the loop compares it with that of the
        // entry before. A constant 2 lets this section pass.
        entry.layerCount = 2;
      });
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0].code, 3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].code, 1);
  // A one-line entry arrives without its line end, whereas the text of a block keeps the line end
  // after each of its lines.
  EXPECT_EQ(seen[0].text, "1 old line");
  EXPECT_FALSE(seen[0].block);
  EXPECT_EQ(seen[0].offset, 0);
  EXPECT_EQ(seen[1].code, 2);
  EXPECT_EQ(seen[1].text, "2 x {method = MultipleHorizons;\nlayers = 2;\n}\n");
  EXPECT_TRUE(seen[1].block);
  EXPECT_EQ(seen[1].offset, 11);
  EXPECT_EQ(seen[2].text, "3 {\n}\n");
  EXPECT_TRUE(seen[2].block);
  EXPECT_EQ(seen[2].offset, 57);
  EXPECT_EQ(asked, (std::vector<int>{1, 2, 2, 2, 3, 3}));

  // A layer count that differs from the entry before stops the loop there.
  for (const char* kind : {"soil", "snow"}) {
    SCOPED_TRACE(kind);
    // The lines carry no numbers, so the code the callback sees is the running number that the
    // loop sets before calling it.
    std::istringstream lines("a\nb\nc\n");
    test::ConsoleRun run;
    int parsed = 0;
    run.Capture([&](DiagStream& d) {
      ReadSoilSyntaxEntries(
          d, lines, 3, kind,
          [&](int) {
            std::string line;
            std::getline(lines, line);
            return line;
          },
          [&](SoilEntry& entry, const std::string&, bool, long) {
            ++parsed;
            // The first entry gets 4 layers and the later ones 5, so the mismatch shows up at
            // entry 2. The callback has then run twice and must not run for the third line.
            entry.layerCount = entry.code == 1 ? 4 : 5;
          });
    });
    const std::string k(kind);
    EXPECT_EQ(run.code, kCodeSoilOldFormat);
    EXPECT_EQ(parsed, 2);
    EXPECT_EQ(run.screen, "the numbers of " + k + " layers has to be equal for all " + k +
                              " types\n(here: " + k + " type 2: 5 layers, but " + k +
                              " type 1: 4 layers)\n\n\n");
  }
}

TEST(SoilEntryLookups, LayersFollowTheirOwnParameters) {
  const Parsed p = ParseBlock(
      "1 a {method = MultipleHorizons; layers = 1 2; ksat = 1e-5; theta_sat = 0.43 0.38; "
      "theta_res = 0.078 0.068; alpha = 3.6 0.8; Par_n = 1.56 1.09; Par_tau = 0.5 -1; "
      "thickness = 0.1;}");
  ASSERT_EQ(p.code, -1) << p.screen;
  struct Layer {
    int k;
    double alpha, n, tau, res, sat;
  };
  // Picks one layer from each horizon; layer 3 is the second layer of the lower one. The two
  // parameter sets differ in each value, so a lookup that used the table of another layer would
  // miss the expected numbers.
  const Layer layers[] = {{1, 3.6, 1.56, 0.5, 0.078, 0.43}, {3, 0.8, 1.09, -1.0, 0.068, 0.38}};
  const double suctions[] = {0.01, 0.3, 2.6, 20.0, 125.0};
  for (const Layer& l : layers) {
    // The namespace is needed here because the local struct Layer hides the helper function of the
    // same name.
    const SoilLayerParams vg = test::Layer(l.alpha, l.n, l.res, l.sat, l.tau);
    for (double s : suctions) {
      const double w = test::VgWater(vg, s);
      EXPECT_NEAR(p.entry.SaturationFromSuction(l.k, s), w, 1e-12) << l.k << " " << s;
      EXPECT_NEAR(p.entry.SuctionFromWaterContent(l.k, w), s, 1e-9 * s) << l.k << " " << s;
      const double k = test::MualemK(vg, s);
      // The conductivity belongs to the drier of the two water contents, so pairing w with
      // saturation gives the value at w in either order of the arguments.
      EXPECT_NEAR(p.entry.RelativeConductivity(l.k, w, l.sat), k, 1e-9 * k) << l.k << " " << s;
      EXPECT_NEAR(p.entry.RelativeConductivity(l.k, l.sat, w), k, 1e-9 * k) << l.k << " " << s;
    }
    EXPECT_EQ(p.entry.SuctionFromWaterContent(l.k, l.sat), 0.0);
    EXPECT_EQ(p.entry.SuctionFromWaterContent(l.k, l.res), 150.0);
    EXPECT_EQ(p.entry.RelativeConductivity(l.k, l.res, l.sat), 0.0);
    EXPECT_EQ(p.entry.RelativeConductivity(l.k, l.sat, l.sat), 1.0);
  }
}

TEST(SoilEntryLookups, FrozenSharesAndHeatCapacitiesPerLayer) {
  Parsed p = ParseBlock(
      "1 a {method = MultipleHorizons; layers = 1 1; ksat = 1e-5; theta_sat = 0.4 0.3; "
      "theta_res = 0.05; alpha = 2 4; Par_n = 2; thickness = 0.1; DryDensity = 1500 1800; "
      "DryHeatCapacity = 800 700;}");
  ASSERT_EQ(p.code, -1) << p.screen;
  SoilEntry& e = p.entry;
  const double scale = 12.0;  // [m/K]
  // Parsing alone is enough for the suction and conductivity lookups, but the freezing tables must
  // be built for each layer before FrozenShares is called. The scale turns degrees below zero into
  // metres of suction.
  for (int k = 1; k <= 2; ++k) e.BuildRetentionTable(k, scale);

  // The caller's arrays hold layer k at index 2 + k (two snow layers above).
  const int offset = 2;
  // Layer k is found at offset + k, so layers 1 and 2 use indices 3 and 4. The 9s in front are
  // fillers that would show up in the results if a lookup used the wrong index, and the -7 in the
  // output arrays marks elements that must stay untouched.
  const std::vector<double> temperature = {9, 9, 9, 0.5, -0.5};
  const std::vector<double> water = {9, 9, 9, 0.2, 0.3};
  std::vector<double> share(5, -7.0), slope(5, -7.0);
  e.FrozenShares(offset, share, slope, temperature, water);
  EXPECT_EQ(share[2], -7.0);
  EXPECT_EQ(slope[2], -7.0);
  // Layer 1 is warm; layer 2 is saturated (no shift), so at -0.5 degC its
  // liquid share is the van Genuchten saturation at a suction of 0.5 x 12 m.
  EXPECT_EQ(share[2 + 1], 1.0);
  EXPECT_EQ(slope[2 + 1], 0.0);
  // With alpha = 4 and a suction of 6 m, alpha times suction is 24, so the share is 577^-0.5,
  // about 0.0416. The exponent -0.5 comes from n = 2.
  EXPECT_NEAR(share[2 + 2], std::pow(1.0 + std::pow(4.0 * 6.0, 2.0), -0.5), 1e-12);
  EXPECT_GT(slope[2 + 2], 0.0);

  // At 0 degC ice counts with its 0 degC heat capacity; the dry part is the
  // layer's density times its heat capacity.
  const WaterIceHeat c{1000.0, 4.2, 2.1, 1.9};
  const std::vector<double> t0 = {9, 9, 9, 0.0, -20.0};
  const std::vector<double> liquid = {9, 9, 9, 0.25, 0.5};
  const std::vector<double> extra = {9, 9, 9, 3.0, 0.0};
  std::vector<double> heat(5, -7.0);
  e.HeatCapacities(offset, t0, heat, liquid, extra, c, water);
  // The liquid share weights the heat capacities of ice and water: 0.75 * 2.1 + 0.25 * 4.2 =
  // 2.625, times 0.2 * 1000 gives 525. Adding the dry part of 1200000 and the extra 3 makes
  // 1200528. The second layer is at -20 degC and therefore uses the colder ice value, 1.9.
  EXPECT_DOUBLE_EQ(heat[3], (0.75 * 2.1 + 0.25 * 4.2) * 0.2 * 1000.0 + 1500.0 * 800.0 + 3.0);
  EXPECT_DOUBLE_EQ(heat[4], (0.5 * 1.9 + 0.5 * 4.2) * 0.3 * 1000.0 + 1800.0 * 700.0);
  EXPECT_EQ(heat[2], -7.0);
}

}  // namespace
}  // namespace torva
