/*
 * Checks the readers that pull values out of "key = value;" text, the cutter that splits a source
 * into such blocks, and two small string helpers. Most cases are table rows of literal text run
 * through the real functions. Output variables are preset to values no row expects, so a reader
 * that leaves its output alone can be told from one that writes it. The single-value readers
 * report an absent key as std::out_of_range and a bad number as std::invalid_argument, while the
 * list readers report an absent key by returning 0.
 */
#include "app/base/keyed_blocks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace torva {
namespace {

// One block as BlockFromBrace leaves it, closing brace included.
const std::string kBlock =
    "GRID = 12; ID = 7;\n"
    "  Symbol = Q; Name = two words;\tRatio = 2.5;\n"
    "ksat_topmodel = 4; my_rate = 8; Empty = ;\n"
    "Spaced \t =\t 3.5e2mm; Bad = x5; Flag; Big = 99999999999;\n"
    "Last = 9}";

// kUnchanged is a key that is present with an empty value, which is no error. kMalformed concerns
// the numeric readers only; the string reader still delivers the text.
enum class Outcome { kValue, kUnchanged, kAbsent, kMalformed };

// A 0 in int_value or double_value means that reader is not run for the row, so a row that really
// expects the number 0 would go unchecked.
struct SingleCase {
  const char* key;
  Outcome outcome;
  const char* text;  // expected text value
  int int_value;
  double double_value;
};

TEST(ReadBlockValues, TableOfKeys) {
  const SingleCase cases[] = {
      {"ID", Outcome::kValue, "7", 7, 7.0},  // not the ID inside GRID
      {"GRID", Outcome::kValue, "12", 12, 12.0},
      {"Symbol", Outcome::kValue, "Q", 0, 0.0},
      {"Name", Outcome::kValue, "two", 0, 0.0},            // first word only
      {"Ratio", Outcome::kValue, "2.5", 0, 2.5},           // no int: see NumbersAreWhole
      {"Spaced", Outcome::kMalformed, "3.5e2mm", 0, 0.0},  // a number and a unit word
      {"Last", Outcome::kValue, "9", 9, 9.0},              // no ';', the brace is not part of it
      {"Empty", Outcome::kUnchanged, "", 0, 0.0},
      {"ksat", Outcome::kAbsent, "", 0, 0.0},  // only a longer key exists
      {"rate", Outcome::kAbsent, "", 0, 0.0},  // only as the tail of a longer key
      {"Flag", Outcome::kAbsent, "", 0, 0.0},  // a word without '='
      {"Missing", Outcome::kAbsent, "", 0, 0.0},
      {"Bad", Outcome::kMalformed, "x5", 0, 0.0},
  };
  for (const SingleCase& c : cases) {
    SCOPED_TRACE(c.key);
    std::string text = "preset";
    int int_value = -1;
    double double_value = -1.0;
    switch (c.outcome) {
      case Outcome::kValue:
        ReadBlockString(kBlock, c.key, text);
        EXPECT_EQ(text, c.text);
        // Ratio = 2.5 has int_value 0 and double_value 2.5: the string and double readers run, but
        // the int reader is skipped because it would throw.
        if (c.int_value != 0) {
          ReadBlockInt(kBlock, c.key, int_value);
          EXPECT_EQ(int_value, c.int_value);
        }
        if (c.double_value != 0.0) {
          ReadBlockDouble(kBlock, c.key, double_value);
          EXPECT_DOUBLE_EQ(double_value, c.double_value);
        }
        break;
      case Outcome::kUnchanged:  // the preset defaults survive
        ReadBlockString(kBlock, c.key, text);
        ReadBlockInt(kBlock, c.key, int_value);
        ReadBlockDouble(kBlock, c.key, double_value);
        EXPECT_EQ(text, "preset");
        EXPECT_EQ(int_value, -1);
        EXPECT_EQ(double_value, -1.0);
        break;
      // An absent key throws instead of keeping the default, which separates it from "Empty = ;".
      case Outcome::kAbsent:
        EXPECT_THROW(ReadBlockString(kBlock, c.key, text), std::out_of_range);
        EXPECT_THROW(ReadBlockInt(kBlock, c.key, int_value), std::out_of_range);
        EXPECT_THROW(ReadBlockDouble(kBlock, c.key, double_value), std::out_of_range);
        break;
      case Outcome::kMalformed:
        ReadBlockString(kBlock, c.key, text);
        EXPECT_EQ(text, c.text);
        EXPECT_THROW(ReadBlockInt(kBlock, c.key, int_value), std::invalid_argument);
        EXPECT_THROW(ReadBlockDouble(kBlock, c.key, double_value), std::invalid_argument);
        // The throw has to come before the output is assigned, so that a caller who catches it
        // still holds its default.
        EXPECT_EQ(int_value, -1);
        EXPECT_EQ(double_value, -1.0);
        break;
    }
  }
}

// 99999999999 is all digits but exceeds a 32-bit int. It must not surface as std::out_of_range,
// the type std::stoi would throw, because here that type means an absent key.
TEST(ReadBlockValues, IntOutOfRangeIsMalformed) {
  int value = -1;
  EXPECT_THROW(ReadBlockInt(kBlock, "Big", value), std::invalid_argument);
  EXPECT_EQ(value, -1);
}

// A value is one number or refused: never the number its text starts with.
TEST(ReadBlockValues, NumbersAreWhole) {
  struct Case {
    const char* block;
    bool int_read;  // the int reader takes it (as 4)
    bool double_read;
    double value;
  };
  // Blanks before the ';' and a closing brace do not spoil a number: "3.5e2 ;" gives 350 and "4 }"
  // gives 4. The int reader goes by the spelling, not the value, so it refuses "-4e0" although
  // that is a whole number.
  const Case cases[] = {
      {"A = 46,5;", false, false, 0.0},    {"A = 12abc;", false, false, 0.0},
      {"A = 3.5e2mm;", false, false, 0.0}, {"A = 1.5 2;", false, false, 0.0},
      {"A = 2.5;", false, true, 2.5},      {"A =\t 3.5e2 ;", false, true, 350.0},
      {"A = 4 }", true, true, 4.0},        {"A = -4e0;", false, true, -4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    int int_value = -1;
    double double_value = -1.0;
    if (c.int_read) {
      ReadBlockInt(c.block, "A", int_value);
      EXPECT_EQ(int_value, 4);
    } else {
      EXPECT_THROW(ReadBlockInt(c.block, "A", int_value), std::invalid_argument);
      EXPECT_EQ(int_value, -1);
    }
    if (c.double_read) {
      ReadBlockDouble(c.block, "A", double_value);
      EXPECT_DOUBLE_EQ(double_value, c.value);
    } else {
      EXPECT_THROW(ReadBlockDouble(c.block, "A", double_value), std::invalid_argument);
      EXPECT_EQ(double_value, -1.0);
    }
  }
  // In a list a word is one number: "46,5" is two, "5mm" none.
  std::vector<double> values;
  EXPECT_EQ(ReadBlockDoubleList("L = 46,5;", "L", values), 2);
  EXPECT_THROW(ReadBlockDoubleList("L = 1 5mm;", "L", values), std::invalid_argument);
  // The second list failed at "5mm", and its valid leading 1 was not added either.
  EXPECT_EQ(values, (std::vector<double>{46, 5}));
}

struct ListCase {
  const char* block;
  const char* key;
  std::vector<double> before;
  // The size of the whole vector after the call, earlier elements included: {9} plus three numbers
  // gives 4. An absent key gives 0 even when the vector holds elements.
  int expected_count;
  std::vector<double> after;
};

// Numbers are appended to what the vector holds. A run of commas and blanks is one separator, so
// "-1,,2 ,, 3e1" yields three numbers. When a key occurs twice the later entry replaces the
// earlier one: L gives {3, 4}, not {1, 2, 3, 4}.
TEST(ReadBlockLists, TableOfLists) {
  const ListCase cases[] = {
      {"Xcoords = 1.5, 2 3;", "Xcoords", {}, 3, {1.5, 2, 3}},
      {"Xcoords = 1.5, 2 3;", "Xcoords", {9}, 4, {9, 1.5, 2, 3}},
      {"L = 1 2; M = 5; L = 3,\t4;", "L", {}, 2, {3, 4}},  // last entry counts
      {"V = -1,,2 ,, 3e1}", "V", {}, 3, {-1, 2, 30}},      // closing brace dropped
      {"V = 1 2 }", "V", {}, 2, {1, 2}},
      {"Xcoords = 1;", "coords", {7}, 0, {7}},  // absent: untouched
      {"Yc = 1;", "Xc", {}, 0, {}},
      {"Empty = ;", "Empty", {5}, 1, {5}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(std::string(c.block) + " / " + c.key);
    std::vector<double> values = c.before;
    EXPECT_EQ(ReadBlockDoubleList(c.block, c.key, values), c.expected_count);
    EXPECT_EQ(values, c.after);
  }
}

// The count 4 includes the 1 already present, and the list ends at its ';', so the value of Other
// is not picked up.
TEST(ReadBlockLists, IntListTakesLeadingIntegers) {
  std::vector<int> values{1};
  EXPECT_EQ(ReadBlockIntList("Zones = 4, 5 ,6; Other = 1;", "Zones", values), 4);
  EXPECT_EQ(values, (std::vector<int>{1, 4, 5, 6}));
}

// Both lists begin with good numbers, so a reader that appended while parsing would leave {8, 1,
// 2} and {3} behind.
TEST(ReadBlockLists, WordThatIsNoNumberIsMalformedAndAppendsNothing) {
  // A list whose ';' is missing runs into the next entry, whose key is no number.
  std::vector<double> values{8};
  EXPECT_THROW(ReadBlockDoubleList("X = 1 2\nSymbol = Q;", "X", values), std::invalid_argument);
  EXPECT_EQ(values, (std::vector<double>{8}));
  std::vector<int> ints;
  EXPECT_THROW(ReadBlockIntList("I = 3, four;", "I", ints), std::invalid_argument);
  EXPECT_TRUE(ints.empty());
}

// Each call consumes the source through the closing brace, dropping the head before '{' and
// keeping the '}' in the block. Repeated calls therefore walk through all blocks.
TEST(BlockFromBrace, CutsOneBlockAfterTheOther) {
  std::string source = "entity {ID = 1;} entity {ID = 2;}";
  std::string block;
  BlockFromBrace(block, source);
  EXPECT_EQ(block, "ID = 1;}");
  EXPECT_EQ(source, " entity {ID = 2;}");
  int id = 0;
  ReadBlockInt(block, "ID", id);
  EXPECT_EQ(id, 1);
  BlockFromBrace(block, source);
  EXPECT_EQ(block, "ID = 2;}");
  EXPECT_EQ(source, "");
  // With no '{' left the call throws, which ends such a walk, and the block keeps its previous
  // content.
  EXPECT_THROW(BlockFromBrace(block, source), std::out_of_range);
  EXPECT_EQ(block, "ID = 2;}");
}

// A missing '}' is accepted. Emptying the source matters here: the next call throws instead of
// delivering the same text again.
TEST(BlockFromBrace, UnclosedBlockTakesTheRestAndUsesUpTheSource) {
  std::string source = "head { A = 1; B = 2;";
  std::string block;
  BlockFromBrace(block, source);
  EXPECT_EQ(block, " A = 1; B = 2;");
  EXPECT_EQ(source, "");
  EXPECT_THROW(BlockFromBrace(block, source), std::out_of_range);
}

// A result of 0 alone cannot tell a caller whether the text was found. With several occurrences
// the first one counts, hence 5 for "$x".
TEST(SubstringOffset, ZeroStandsForAbsentAndForTheStart) {
  EXPECT_EQ(SubstringOffset("#comment", "#"), 0);
  EXPECT_EQ(SubstringOffset(" #comment", "#"), 1);
  EXPECT_EQ(SubstringOffset(" a = $x # $x", "$x"), 5);
  EXPECT_EQ(SubstringOffset("no hash", "#"), 0);
}

struct CutCase {
  const char* line;
  int start;
  int length;
  const char* expected;
};

// The length counts the characters after the start, so one more is kept: start 2 and length 1 give
// "cd". A length past the end is clamped, a start at the end gives an empty line, and a negative
// start or length leaves the line as it is.
TEST(CutLine, KeepsStartThroughStartPlusLength) {
  const CutCase cases[] = {
      {"abcdef", 0, 2, "abc"},     {"abcdef", 2, 1, "cd"}, {"abcdef", 3, 10, "def"},
      {"abcdef", 5, 0, "f"},       {"abcdef", 6, 0, ""},   {"abcdef", -1, 2, "abcdef"},
      {"abcdef", 2, -1, "abcdef"},
  };
  for (const CutCase& c : cases) {
    std::string line = c.line;
    // The line is changed in place and the returned reference is the argument itself.
    EXPECT_EQ(&CutLine(line, c.start, c.length), &line);
    EXPECT_EQ(line, c.expected) << c.line << " " << c.start << " " << c.length;
  }
}

TEST(CutLine, LongLinesAreNotTruncated) {
  std::string line(2400, 'x');
  line.back() = 'y';
  // Start 0 and length 2399 span all 2400 characters, so the line must come back whole, with the
  // 'y' marking its last position.
  CutLine(line, 0, 2399);
  EXPECT_EQ(line.size(), 2400u);
  EXPECT_EQ(line.back(), 'y');
}

}  // namespace
}  // namespace torva
