// [LayeredSnowModel] and the snow-type table of [LayeredSnowProperties].
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unsatzon/unsatzon_settings.h"
#include "unsatzon_test_support.h"

namespace torva {
namespace {

using test::Has;
using test::ReadControlText;

// Joins the exit code and console text of a run with the settings it read, so one object serves
// both the good and the failing cases.
struct SnowRead : test::ConsoleRun {
  LayeredSnowSettings s;
};

SnowRead ReadSnow(const std::string& text, bool heat) {
  SnowRead r;
  // Only the base part is assigned from the run. The settings arrive through the lambda, which
  // writes r.s while the section is being read, and this assignment leaves them untouched.
  static_cast<test::ConsoleRun&>(r) =
      ReadControlText(text, [&](SectionReader& section, DiagStream& diag) {
        r.s = ReadLayeredSnowSection(section, diag, heat);
      });
  return r;
}

std::string SnowSection(int on) {
  std::string t = "[LayeredSnowModel]\n" + std::to_string(on) +
                  " switch\n4 method\n300 density\n450 density\n-1.5 offset\n2.5 drainage\n"
                  "0.08 holding\n0.7 se\n0.9 se soil\n";
  // Ten pairs of file name and write code. The number k appears in both, so a pair that is shifted
  // or swapped shows up in the comparison.
  for (int k = 0; k < 10; ++k) t += "stack" + std::to_string(k) + "\n" + std::to_string(k) + "\n";
  return t;
}

TEST(LayeredSnowModel, EveryValueInItsPlace) {
  const SnowRead r = ReadSnow(SnowSection(1), true);
  // A code of -1 stands for a run that was not ended by an error; the console text is printed if
  // it was.
  ASSERT_EQ(r.code, -1) << r.screen;
  const LayeredSnowSettings& s = r.s;
  EXPECT_TRUE(s.active());
  EXPECT_EQ(s.method, 4);
  EXPECT_EQ(s.max_density_1, 300);
  EXPECT_EQ(s.max_density_2, 450);
  EXPECT_EQ(s.t_offset_fresh_snow, -1.5);
  EXPECT_EQ(s.drainage_density, 2.5);
  EXPECT_EQ(s.water_holding_capacity, 0.08);
  EXPECT_EQ(s.se_effectiveness, 0.7);
  EXPECT_EQ(s.se_effectiveness_soil, 0.9);
  // The first nine pairs fill the stacks in order; the tenth belongs to the separate upper index
  // grid checked after the loop.
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(s.stacks[std::size_t(k)].file, "stack" + std::to_string(k));
    EXPECT_EQ(s.stacks[std::size_t(k)].write_code, k);
  }
  EXPECT_EQ(s.upper_index_grid.file, "stack9");
  EXPECT_EQ(s.upper_index_grid.write_code, 9);
}

TEST(LayeredSnowModel, OffOrAbsentReadsNothingMore) {
  // A missing section, a switch of 0 and a negative switch all count as off. The word after -2
  // would be no valid method, so it also shows that reading stops at the switch.
  for (const std::string& text :
       {std::string("[other]\n1\n"), std::string("[LayeredSnowModel]\n0\n"),
        std::string("[LayeredSnowModel]\n-2\nnonsense\n")}) {
    // With the model off, the demand for heat transfer must not apply, so both settings have to
    // pass.
    for (bool heat : {true, false}) {
      const SnowRead r = ReadSnow(text, heat);
      ASSERT_EQ(r.code, -1) << r.screen;
      EXPECT_FALSE(r.s.active());
      // These are the defaults, which differ from the 0.08, 0.9 and -1.5 that SnowSection writes.
      EXPECT_EQ(r.s.water_holding_capacity, 0.1);
      EXPECT_EQ(r.s.se_effectiveness_soil, 1.0);
      EXPECT_EQ(r.s.t_offset_fresh_snow, 0.0);
    }
  }
}

TEST(LayeredSnowModel, OnWithoutHeatTransferEndsBeforeAnyOtherValue) {
  // Nothing after the switch could be read.
  const SnowRead r = ReadSnow("[LayeredSnowModel]\n1\n", false);
  EXPECT_EQ(r.code, kCodeLayeredSnowWithoutHeat);
  // Filed without a level prefix: "ERROR:" is followed by a line feed.
  EXPECT_EQ(r.screen,
            "ERROR:\n-----------------\n Error in model configuration: when using "
            "[LayeredSnowModel], [heat_transfer] must be used as well.\nIt is currently not "
            "implemented to rout water through the snow without accounting\nfor the temperature "
            "of the snow pack. So you need to either switch heat_transfer on or LayeredSnowModel "
            "off\n-----------------\n\n");
}

const std::string kLayers =
    "ksat = 2e-06; theta_sat = 0.4; theta_res = 0.05; alpha = 5; "
    "Par_n = 2; thickness = 0.1;";

// Code and layer count are free while the layer parameters stay the same, so cases differ just in
// what the table reader has to check. The name is derived from the code, as in "snow4".
std::string Block(int code, int layers) {
  return std::to_string(code) + " snow" + std::to_string(code) +
         " {method = MultipleHorizons; layers = " + std::to_string(layers) + "; " + kLayers + "}\n";
}

using Read = test::TableRead<std::vector<SoilEntry>>;
Read ReadTypes(const std::string& text) {
  return test::ReadSection(text, ReadLayeredSnowTypes, -1);
}

TEST(LayeredSnowProperties, BlocksInTheSyntaxOfTheSoilTable) {
  // The second block runs over three lines and ends at its first "}".
  const Read r =
      ReadTypes("[LayeredSnowProperties]\n2 types\n" + Block(4, 3) +
                "9 wet {method = MultipleHorizons;\nlayers = 3;\n" + kLayers + "} } not read\n");
  ASSERT_EQ(r.code, -1) << r.screen;
  // Two types give three entries: entry 0 carries the number of types in its code field, and the
  // types themselves start at index 1.
  ASSERT_EQ(r.table.size(), 3u);
  EXPECT_EQ(r.table[0].code, 2);
  EXPECT_EQ(r.table[1].code, 4);
  EXPECT_EQ(r.table[1].name, "snow4");
  // The codes 4 and 9 are neither consecutive nor equal to the positions 1 and 2, so a code taken
  // from the index would be noticed.
  EXPECT_EQ(r.table[2].code, 9);
  EXPECT_EQ(r.table[2].name, "wet");
  EXPECT_EQ(r.table[2].layerCount, 3);
}

TEST(LayeredSnowProperties, Faults) {
  const std::string head = "[LayeredSnowProperties]\n";
  struct Case {
    const char* what;
    std::string text;
    int code;
    std::string message;  // part of the console
  };
  // Different faults share an exit code, such as the old format and unequal layer counts, so the
  // message is needed to tell them apart. A bad count or missing section ends with
  // kCodeControlFile, while text that runs out too early ends with kCodeUnexpected. With layer
  // counts 5, 5 and 6 the fault is found at type 3 and reported against type 2.
  const Case cases[] = {
      {"old format", head + "2\n" + Block(1, 5) + "2 old 0.4 0.05 2e-06 5 2\n", kCodeSoilOldFormat,
       "entries in [LayeredSnowProperties] must use the MultipleHorizons syntax, i.e. no "
       "very-old-style soil table entries are allowed here\n\n"},
      {"layer counts 5 5 6", head + "3\n" + Block(1, 5) + Block(2, 5) + Block(3, 6),
       kCodeSoilOldFormat,
       "the numbers of snow layers has to be equal for all snow types\n(here: snow type "
       "3: 6 layers, but snow type 2: 5 layers)\n\n"},
      {"no section", "[other]\n1\n", kCodeControlFile, "[LayeredSnowProperties]"},
      {"unreadable count", head + "many\n" + Block(1, 5), kCodeControlFile,
       "the number of snow types in [LayeredSnowProperties] must be a positive number, not many"},
      {"count 0", head + "0\n", kCodeControlFile, "must be a positive number, not 0"},
      {"negative count", head + "-1\n", kCodeControlFile, "must be a positive number, not -1"},
      {"cut off inside a block", head + "1\n1 s {method = MultipleHorizons;\nlayers = 2;\n",
       kCodeUnexpected, "the control file ends inside snow type 1 of 1 in [LayeredSnowProperties]"},
      {"fewer types than counted", head + "2\n" + Block(1, 5), kCodeUnexpected, "snow type 2 of 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = ReadTypes(c.text);
    // A failed expectation does not leave the loop, so the remaining faults are still tried.
    EXPECT_EQ(r.code, c.code);
    EXPECT_TRUE(Has(r.screen, c.message)) << r.screen;
  }
}

}  // namespace
}  // namespace torva
