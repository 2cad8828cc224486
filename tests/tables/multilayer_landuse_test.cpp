/*
 * Checks how a multilayer land-use section is parsed, from text in memory to table entries or to a
 * fault code with its message. Each section goes through one adapter, whose result carries the
 * code, the screen text and the table. Well-formed sections are compared entry by entry, including
 * the defaults for omitted keys; malformed ones are compared by exact code and full message text.
 * The table is inspected only after the code is known to be 0 and its size is confirmed.
 */
#include "tables/multilayer_landuse.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "support/fatal_code.h"

namespace torva {
namespace {

// code 0: read without a fault.
using Outcome = test::TableRead<std::vector<MultilayerLanduseEntry>>;

// Binds the reader to the helper through a lambda, so that every test needs to supply only the
// section text.
Outcome Read(const std::string& section) {
  return test::ReadSection(
      section, [](DiagStream& diag, std::istream& in) { return ReadMultilayerLanduse(diag, in); },
      0);
}

TEST(MultilayerLanduse, Table) {
  // Varies the layout on purpose: an entry on one line, a closing brace on the next line, a key on
  // a continuation line, and a last value without a semicolon.
  const Outcome read = Read(
      "3\n"
      "21 mixed { Landuse_Layers = 11, 12; k_extinct = 0.4; LAI_scale = 8; }\n"
      "22 LAI_scale_k_extinct { Landuse_Layers = 13 ,14;\n"
      "  }\n"
      "23 spaced { Landuse_Layers = 15 16;\n"
      " LAI_scale = 2.5e1 }\n");
  ASSERT_EQ(read.code, 0) << read.screen;
  EXPECT_EQ(read.screen, "");
  // Three entries give four elements, because element 0 is extra. The assertion ends the test on a
  // mismatch, before the indexing below could run past the end.
  ASSERT_EQ(read.table.size(), 4u);

  // Element 0 carries the entry count in its code field (3 here) and otherwise one layer, no layer
  // codes and the default parameters 0.3 and 10.
  const MultilayerLanduseEntry& zero = read.table[0];
  EXPECT_EQ(zero.code, 3);
  EXPECT_EQ(zero.layerCount, 1);
  EXPECT_TRUE(zero.layerCodes.empty());
  EXPECT_DOUBLE_EQ(zero.k_extinct, 0.3);
  EXPECT_DOUBLE_EQ(zero.LAI_scale, 10.0);

  const struct {
    int code;
    const char* name;
    // The first element is the number of layers, not a code: "11, 12" is stored as {2, 11, 12}.
    std::vector<int> layers;
    double k_extinct;
    double lai_scale;
  } expected[] = {
      {21, "mixed", {2, 11, 12}, 0.4, 8.0},
      // A name holding the text of keys does not stand for them.
      {22, "LAI_scale_k_extinct", {2, 13, 14}, 0.3, 10.0},
      // Codes separated by blanks are codes as well.
      {23, "spaced", {2, 15, 16}, 0.3, 25.0},
  };
  // Entries start at index 1 but the expectations at 0, hence j - 1.
  for (std::size_t j = 1; j <= 3; ++j) {
    SCOPED_TRACE(j);
    const MultilayerLanduseEntry& e = read.table[j];
    const auto& x = expected[j - 1];
    EXPECT_EQ(e.code, x.code);
    EXPECT_EQ(e.codeAsRead, x.code);
    EXPECT_EQ(e.name, x.name);
    EXPECT_EQ(e.layerCodes, x.layers);
    EXPECT_EQ(e.layerCodesAsRead, x.layers);
    EXPECT_EQ(e.layerCount, 2);
    EXPECT_DOUBLE_EQ(e.k_extinct, x.k_extinct);
    EXPECT_DOUBLE_EQ(e.LAI_scale, x.lai_scale);
  }
}

// A count of 0 is valid input: the table still holds element 0, with code 0.
TEST(MultilayerLanduse, EmptySection) {
  const Outcome read = Read("0\n");
  ASSERT_EQ(read.code, 0) << read.screen;
  ASSERT_EQ(read.table.size(), 1u);
  EXPECT_EQ(read.table[0].code, 0);
}

// Builds the closing message that several faults share. Where a more specific line is expected, it
// comes before this one.
std::string Failure(int code, const std::string& text) {
  return "multilayer_landuse_table code " + std::to_string(code) +
         ": some parameters could not be read\n" + text + "\n";
}

TEST(MultilayerLanduse, Faults) {
  const std::string two = "1 a { Landuse_Layers = 11, 12; }\n";
  // One character over the longest accepted name, 199.
  const std::string long_name = std::string(200, 'x');
  // Each case gives a label, the section text, the expected code and the exact message, so any
  // change to the reader's wording must be repeated here.
  const test::FaultCase cases[] = {
      {"layer counts differ", "3\n" + two + "2 b { Landuse_Layers = 13, 14, 15; }\n" + two, 111,
       "\nThe numbers of landuse layers has to be equal for all multilayer-landuse types\n"
       "(here: multilayer-landuse type 2: 3 layers, but multilayer-landuse type 1: 2 layers)\n"
       "\n\n"},
      {"entry line without the layers", "2\n" + two + "2 b {\n Landuse_Layers = 13, 14; }\n", 110,
       "[multilayer_landuse]: the line of entry 2 holds no \"Landuse_Layers\"\n2 b {\n"},
      {"code unreadable", "1\nx1 a { Landuse_Layers = 11; }\n", 110,
       Failure(1, "x1 a { Landuse_Layers = 11; }\n")},
      {"name missing", "1\n5 { Landuse_Layers = 11; }\n", 110,
       Failure(5, "5 { Landuse_Layers = 11; }\n")},
      {"name too long", "1\n5 " + long_name + " { Landuse_Layers = 11; }\n", 110,
       "multilayer_landuse_table code 5: the name is longer than 199 characters\n" +
           Failure(5, "5 " + long_name + " { Landuse_Layers = 11; }\n")},
      {"code not a number", "1\n5 a { Landuse_Layers = 11, b12; }\n", 110,
       "multilayer_landuse_table code 5: a code of \"Landuse_Layers\" is not a number\n" +
           Failure(5, "5 a { Landuse_Layers = 11, b12; }\n")},
      {"no code", "1\n5 a { Landuse_Layers = ; }\n", 110,
       "multilayer_landuse_table code 5: \"Landuse_Layers\" holds no code\n" +
           Failure(5, "5 a { Landuse_Layers = ; }\n")},
      {"k_extinct not a number", "1\n5 a { Landuse_Layers = 1; k_extinct = high; }\n", 110,
       "multilayer_landuse_table code 5: the value of \"k_extinct\" is not a number\n" +
           Failure(5, "5 a { Landuse_Layers = 1; k_extinct = high; }\n")},
      {"layers only inside a longer key", "1\n5 a { Landuse_Layers_old = 1; }\n", 112,
       "multiple landuse table: parameter Landuse_Layers not found 5 a { Landuse_Layers_old = "
       "1; }\n\n"},
      {"section ends early", "2\n" + two, 110,
       "[multilayer_landuse]: the section ends before entry 2 of 2 is complete\n"},
      {"entry not closed", "1\n1 a { Landuse_Layers = 11, 12;\n", 110,
       "[multilayer_landuse]: the section ends before entry 1 of 1 is complete\n"},
      {"count unreadable", "\n", 17,
       "error in control file, number of multilayer landuse types; [multilayer_landuse]not "
       "found!\n"},
  };
  test::ExpectFaults(cases, Read);
}

}  // namespace
}  // namespace torva
