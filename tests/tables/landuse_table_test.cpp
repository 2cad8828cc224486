/*
 * Feeds the text of a land use section to ReadLanduseTable and checks the table, the fault code
 * and the screen text that come back. The input is put together from small helpers: kCore supplies
 * the required keys, Block wraps keys in a braced entry, and Section puts the count line in front.
 * The table read has one slot more than the section has entries: slot 0 holds table-wide values
 * and the entries follow from slot 1 in section order. Lists by fix point inside an entry are
 * built alike, with fix points from 1 and a slot 0 that carries the last fix point round to the
 * front. Fault tests build the expected text from the same block text they feed in, so a change to
 * a helper moves input and expectation together.
 */
#include "tables/landuse_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::With;

// code 0: read without a fault.
using Outcome = test::TableRead<std::vector<LanduseEntry>>;

// The variant matters for old-format lines: kRichards needs the two numbers at the end of the
// line, kTopmodel does without them. Callers assert code 0 before they index the table, because
// after a fault there may be no entry to look at.
Outcome Read(const std::string& section, ProgramVariant variant = ProgramVariant::kRichards) {
  return test::ReadSection(
      section,
      [&](DiagStream& diag, std::istream& in) { return ReadLanduseTable(diag, in, variant); }, 0);
}

// The keys every block needs, for the four fix points 1, 90, 180, 365.
const std::string kCore =
    " RootDist = 1.5; TReduWet = 0.9; HReduDry = 2.5;\n"
    " JulDays = 1, 90, 180, 365;\n"
    " Albedo = 0.2 0.25 0.3 0.15; rsc = 80 60 50 70; LAI = 1 3 4 2;\n"
    " Z0 = 0.02 0.05 0.06 0.03; VCF = 0.5 0.8 0.9 0.6; RootDepth = 0.1 0.3 0.4 0.2;\n"
    " AltDep = 0.01 0.02 -0.01 -0.02;\n";

// The keys are pasted in as they are, so each must bring its own ';'. They must hold no '}', since
// BraceText cuts at the first one. Block(4, "M", " a = 1;\n") gives "4 crop { method = M;\n a =
// 1;\n}\n".
std::string Block(int code, const std::string& method, const std::string& keys) {
  return std::to_string(code) + " crop { method = " + method + ";\n" + keys + "}\n";
}

// The count line is taken from the list, so it fits the entries; the fault tests that need a wrong
// count overwrite its single digit afterwards. Nothing is put between entries, so each one must
// end with its own newline.
std::string Section(const std::vector<std::string>& entries) {
  std::string text = std::to_string(entries.size()) + "\n";
  for (const std::string& entry : entries) text += entry;
  return text;
}

// The text a fault of a block shows: the block from its '{' to its '}'.
std::string BraceText(const std::string& entry) {
  // The entry must contain both braces. The + 1 keeps the closing brace, and whatever follows it,
  // such as the newline, is dropped: in "4 crop { a }\n" the braces are at 7 and 11, so 5
  // characters, "{ a }", are returned.
  const std::size_t open = entry.find('{');
  return entry.substr(open, entry.find('}') - open + 1);
}

// These are the closing lines of a fault inside an entry. A more specific message, where there is
// one, comes before them, so callers add this text at the end.
std::string ReadFailure(int code, const std::string& text) {
  return "landuse table code " + std::to_string(code) + ": some values could not be read\n" + text +
         "\n";
}

// T is deduced from the actual list alone, which is why callers can pass the expected values as a
// plain braced list for int and double lists alike.
template <typename T>
void ExpectList(const std::vector<T>& actual, const std::vector<T>& expected,
                const std::string& what) {
  // A wrong size ends this function before the loop could read past the shorter list. It returns
  // only from here; the calling test goes on with its next check.
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_DOUBLE_EQ(actual[i], expected[i]) << what << " [" << i << "]";
}

// Each optional key gets a value that differs from its default in BlockWithoutOptionalKeys, so a
// key that is skipped while reading shows up as a failed check. Keep the two tests apart in this
// way when a key is added.
TEST(LanduseTable, BlockWithEveryKey) {
  const std::string entry =
      Block(5, "VariableDayCount",
            kCore +
                " LimitReduWet = 0.5; ETPHamonFactor = 1.2; IntercepCap = 0.3;\n"
                " StressFactorDynPhen = 0.4; useInternalParameters = 01111110;\n"
                " StartVegetationPeriodForBalance = 2; StopVegetationPeriodForBalance = 3;\n"
                " JDVegetationResetForBalance = 10; JDVegetationWriteForBalance = 300;\n"
                " rs_interception = 30 31 32 33; rs_evaporation = 150 160 170 180;\n"
                " SoilTillage = 100, 250; SR_cultivation = conserving;\n"
                " SR_CropDistX = 0.5; SR_CropDistY = 0.6; SR_K_ST = 12; SR_C_WR = 2;\n"
                " SR_rough_coeff1 = 1 2 3; SR_rough_coeff2 = 4, 5, 6;\n"
                " SR_StemDiameter = 0.1 0.2 0.3 0.4; SR_ResidCovrg = 0.5 0.6 0.7 0.8;\n"
                " n-factor = 0.9 0.8 0.7 0.6; nf_freezing = 0.45; nf_thawing = 1.1;\n");
  const Outcome read = Read(Section({entry}));
  ASSERT_EQ(read.code, 0) << read.screen;
  EXPECT_EQ(read.screen, "");
  // One entry gives two slots, because slot 0 is the table-wide one.
  ASSERT_EQ(read.table.size(), 2u);
  const LanduseEntry& e = read.table[1];
  EXPECT_EQ(e.GetCode(), 5);
  EXPECT_EQ(e.GetName(), "crop");
  EXPECT_EQ(e.GetMethod(), kLanduseVariableDayCount);
  EXPECT_EQ(e.GetFixPointCount(), 4);
  EXPECT_DOUBLE_EQ(e.GetRootDist(), 1.5);
  EXPECT_DOUBLE_EQ(e.GetTReduWet(), 0.9);
  EXPECT_DOUBLE_EQ(e.GetHReduDry(), 2.5);
  EXPECT_DOUBLE_EQ(e.GetLimitReduWet(), 0.5);
  EXPECT_DOUBLE_EQ(e.GetETPHamonFactor(), 1.2);
  EXPECT_DOUBLE_EQ(e.GetIntercepCap(), 0.3);
  EXPECT_DOUBLE_EQ(e.GetStressFactorDynPhen(), 0.4);
  EXPECT_EQ(e.GetUseInternalParameters(), "01111110");
  // The characters weigh 128, 64, 32 and so on down to 1 from left to right. In "01111110" the
  // first and the last are 0, which leaves 126.
  EXPECT_EQ(e.GetInternalParameterMask(), 64 + 32 + 16 + 8 + 4 + 2);
  EXPECT_EQ(e.UsesInternalParameter(kInternalZ0), 0);
  // A flag that is set comes back as its own bit value, not as 1, so callers should test for
  // nonzero.
  EXPECT_EQ(e.UsesInternalParameter(kInternalRootDepth), kInternalRootDepth);
  EXPECT_EQ(e.GetStartVegetationPeriod(), 2);
  EXPECT_EQ(e.GetStopVegetationPeriod(), 3);
  EXPECT_EQ(e.GetJDVegetationReset(), 10);
  EXPECT_EQ(e.GetJDVegetationWrite(), 300);
  EXPECT_EQ(e.GetTStart(), -1);
  EXPECT_FALSE(e.GetForcingActive());
  // 0 is the value for a method without a dynamic fix point. DynamicPhenology_1 gives -1 instead
  // when its days contain none.
  EXPECT_EQ(e.GetDynamicFixPoint(), 0);

  // Slot 0 is the last day moved back by 366, here 365 - 366 = -1, so the days still rise from
  // slot 0 to slot 1. The value lists below repeat their last value in slot 0 unchanged.
  ExpectList(e.GetJulDaysList(), {-1, 1, 90, 180, 365}, "JulDays");
  ExpectList(e.GetCorrectedJulDaysList(), {-1, 1, 90, 180, 365}, "correctedJulDays");
  ExpectList(e.GetAlbedoList(), {0.15, 0.2, 0.25, 0.3, 0.15}, "Albedo");
  ExpectList(e.GetRscList(), {70, 80, 60, 50, 70}, "rsc");
  ExpectList(e.GetLAIList(), {2, 1, 3, 4, 2}, "LAI");
  ExpectList(e.GetZ0List(), {0.03, 0.02, 0.05, 0.06, 0.03}, "Z0");
  ExpectList(e.GetVCFList(), {0.6, 0.5, 0.8, 0.9, 0.6}, "VCF");
  ExpectList(e.GetRootDepthList(), {0.2, 0.1, 0.3, 0.4, 0.2}, "RootDepth");
  ExpectList(e.GetAltDepList(), {-0.02, 0.01, 0.02, -0.01, -0.02}, "AltDep");
  ExpectList(e.GetRsInterceptionList(), {33, 30, 31, 32, 33}, "rs_interception");
  ExpectList(e.GetRsEvaporationList(), {180, 150, 160, 170, 180}, "rs_evaporation");
  ExpectList(e.GetStemDiameterList(), {0.4, 0.1, 0.2, 0.3, 0.4}, "SR_StemDiameter");
  ExpectList(e.GetResidCovrgList(), {0.8, 0.5, 0.6, 0.7, 0.8}, "SR_ResidCovrg");
  ExpectList(e.GetNFactorList(), {0.6, 0.9, 0.8, 0.7, 0.6}, "n-factor");
  EXPECT_TRUE(e.GetForcingThresholds().empty());

  // Both variables start with values the call has to overwrite, so a call that leaves them alone
  // fails the checks.
  int count = -1;
  const int* days = nullptr;
  e.GetSoilTillage(count, days);
  ASSERT_EQ(count, 2);
  // The tillage days follow the same layout as the fix points: the count of 2 leaves out slot 0,
  // which holds the last day moved back, 250 - 366 = -116.
  EXPECT_EQ(days[0], 250 - 366);
  EXPECT_EQ(days[1], 100);
  EXPECT_EQ(days[2], 250);
  EXPECT_EQ(e.GetSR_cultivation(), 1);
  EXPECT_DOUBLE_EQ(e.GetSR_CropDistX(), 0.5);
  EXPECT_DOUBLE_EQ(e.GetSR_CropDistY(), 0.6);
  EXPECT_DOUBLE_EQ(e.GetSR_K_ST(), 12.0);
  EXPECT_DOUBLE_EQ(e.GetSR_C_WR(), 2.0);
  double c1 = 0, c2 = 0, c3 = 0;
  e.GetSR_rough_coeff1(c1, c2, c3);
  EXPECT_EQ(std::vector<double>({c1, c2, c3}), std::vector<double>({1, 2, 3}));
  e.GetSR_rough_coeff2(c1, c2, c3);
  EXPECT_EQ(std::vector<double>({c1, c2, c3}), std::vector<double>({4, 5, 6}));
  EXPECT_DOUBLE_EQ(e.GetNfFreezing(), 0.45);
  EXPECT_DOUBLE_EQ(e.GetNfThawing(), 1.1);

  // Reads by fix point stay inside 0..n.
  EXPECT_EQ(e.GetJulDay(0), -1);
  EXPECT_EQ(e.GetJulDay(4), 365);
  // Index 5 is past the four fix points and gives -1. Slot 0 also gives -1, but as the result of
  // 365 - 366, so the value alone does not tell an index out of range from a real day.
  EXPECT_EQ(e.GetJulDay(5), -1);
  EXPECT_EQ(e.GetJulDay(-1), -1);
  EXPECT_DOUBLE_EQ(e.GetAltDep(2), 0.02);
  EXPECT_DOUBLE_EQ(e.GetAltDep(5), 0.0);
  EXPECT_DOUBLE_EQ(e.GetAltDep(-1), 0.0);
  // The method decides here, not the index: 1 is a valid fix point, but this entry has no
  // threshold list.
  EXPECT_DOUBLE_EQ(e.GetForcingThreshold(1), -1.0);  // not DynamicPhenology_3
}

// Pins the default of each key that may be left out. The block has two fix points instead of four,
// which shows that the default lists take their length from JulDays: 2 fix points plus slot 0 make
// 3 values.
TEST(LanduseTable, BlockWithoutOptionalKeys) {
  const std::string entry =
      "7 bare { method = VariableDayCount; RootDist = 0.5; TReduWet = 0.8; HReduDry = 2;\n"
      " JulDays = 100 300; Albedo = 0.1 0.2; rsc = 10 20; LAI = 1 2; Z0 = 0.1 0.2;\n"
      " VCF = 0.3 0.4; RootDepth = 0.5 0.6; AltDep = 0 0; }\n";
  const Outcome read = Read(Section({entry}));
  ASSERT_EQ(read.code, 0) << read.screen;
  const LanduseEntry& e = read.table[1];
  EXPECT_EQ(e.GetFixPointCount(), 2);
  // The wrapped day is negative whenever the last day is below 366: 300 - 366 = -66.
  ExpectList(e.GetJulDaysList(), {300 - 366, 100, 300}, "JulDays");
  EXPECT_EQ(e.GetUseInternalParameters(), "11111111");
  EXPECT_EQ(e.GetInternalParameterMask(), 255);
  EXPECT_DOUBLE_EQ(e.GetLimitReduWet(), 0.0);
  EXPECT_DOUBLE_EQ(e.GetETPHamonFactor(), 1.0);
  EXPECT_DOUBLE_EQ(e.GetIntercepCap(), -1.0);
  EXPECT_DOUBLE_EQ(e.GetStressFactorDynPhen(), 0.0);
  EXPECT_EQ(e.GetStartVegetationPeriod(), 0);
  EXPECT_EQ(e.GetStopVegetationPeriod(), 0);
  EXPECT_EQ(e.GetJDVegetationReset(), -1);
  EXPECT_EQ(e.GetJDVegetationWrite(), -1);
  ExpectList(e.GetRsInterceptionList(), {20, 20, 20}, "rs_interception");
  ExpectList(e.GetRsEvaporationList(), {200, 200, 200}, "rs_evaporation");
  ExpectList(e.GetStemDiameterList(), {0.01, 0.01, 0.01}, "SR_StemDiameter");
  ExpectList(e.GetResidCovrgList(), {0.01, 0.01, 0.01}, "SR_ResidCovrg");
  ExpectList(e.GetNFactorList(), {-9999.9, -9999.9, -9999.9}, "n-factor");
  int count = -1;
  const int* days = nullptr;
  e.GetSoilTillage(count, days);
  // Without tillage days the count is 0, yet the pointer must still lead to a readable slot 0,
  // which then holds -9999 and not a wrapped day.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(days[0], -9999);
  EXPECT_EQ(e.GetSR_cultivation(), 3);
  EXPECT_DOUBLE_EQ(e.GetSR_CropDistX(), 0.3);
  EXPECT_DOUBLE_EQ(e.GetSR_CropDistY(), 0.3);
  EXPECT_DOUBLE_EQ(e.GetSR_K_ST(), 10.0);
  EXPECT_DOUBLE_EQ(e.GetSR_C_WR(), 1.5);
  double c1 = 0, c2 = 0, c3 = 0;
  e.GetSR_rough_coeff1(c1, c2, c3);
  EXPECT_EQ(std::vector<double>({c1, c2, c3}), std::vector<double>({0.0198, 0.712, 0.142}));
  e.GetSR_rough_coeff2(c1, c2, c3);
  EXPECT_EQ(std::vector<double>({c1, c2, c3}), std::vector<double>({0.0198, 0.712, 0.142}));
  EXPECT_DOUBLE_EQ(e.GetNfFreezing(), -9999.9);
  EXPECT_DOUBLE_EQ(e.GetNfThawing(), -9999.9);
}

// An old-format line has no keys, so position alone gives a number its meaning: code, name, one
// albedo, 12 rsc values, 4 days, then 4 values each for LAI, Z0, VCF and RootDepth, and at the end
// RootDist and HReduDry. The values within a group differ, so a read that is off by one place
// fails.
TEST(LanduseTable, OldFormatLine) {
  const std::string numbers =
      "3 field 0.2 70 71 72 73 74 75 76 77 78 79 80 81 120 150 240 300 1 2 3 4 "
      "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.11 0.12 0.13 0.14";
  struct Case {
    const char* what;
    std::string line;
    ProgramVariant variant;
    double root_dist;
    double h_redu_dry;
  };
  // With kTopmodel both RootDist and HReduDry stay 0, even when the line does give 1.5 and 2.5.
  // With kRichards the two numbers are used.
  const Case cases[] = {
      {"torvavzo", numbers + " 1.5 2.5", ProgramVariant::kRichards, 1.5, 2.5},
      {"torvavcz without the last two numbers", numbers, ProgramVariant::kTopmodel, 0.0, 0.0},
      {"torvavcz ignores the last two numbers", numbers + " 1.5 2.5", ProgramVariant::kTopmodel,
       0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome read = Read("1\n" + c.line + "\n", c.variant);
    ASSERT_EQ(read.code, 0) << read.screen;
    const LanduseEntry& e = read.table[1];
    EXPECT_EQ(e.GetCode(), 3);
    EXPECT_EQ(e.GetName(), "field");
    EXPECT_EQ(e.GetMethod(), kLanduseOldFormat);
    EXPECT_EQ(e.GetFixPointCount(), 4);
    // The line has a single albedo, which is spread over slot 0 and the four fix points.
    ExpectList(e.GetAlbedoList(), {0.2, 0.2, 0.2, 0.2, 0.2}, "Albedo");
    // The 12 rsc values are wrapped at both ends, which makes 14 slots: slot 0 repeats the last
    // value, 81, and slot 13 repeats the first, 70. This list is therefore not indexed by fix
    // point as it is in a block.
    ExpectList(e.GetRscList(), {81, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 70}, "rsc");
    ExpectList(e.GetJulDaysList(), {300 - 366, 120, 150, 240, 300}, "JulDays");
    ExpectList(e.GetCorrectedJulDaysList(), {300 - 366, 120, 150, 240, 300}, "corrected");
    ExpectList(e.GetLAIList(), {4, 1, 2, 3, 4}, "LAI");
    ExpectList(e.GetZ0List(), {0.4, 0.1, 0.2, 0.3, 0.4}, "Z0");
    ExpectList(e.GetVCFList(), {0.8, 0.5, 0.6, 0.7, 0.8}, "VCF");
    ExpectList(e.GetRootDepthList(), {0.14, 0.11, 0.12, 0.13, 0.14}, "RootDepth");
    // AltDep does not occur in the line. The reader fills in fixed values, positive for the first
    // two fix points and negative for the last two, with slot 0 again equal to the last.
    ExpectList(e.GetAltDepList(), {-0.025, 0.025, 0.025, -0.025, -0.025}, "AltDep");
    EXPECT_DOUBLE_EQ(e.GetRootDist(), c.root_dist);
    EXPECT_DOUBLE_EQ(e.GetHReduDry(), c.h_redu_dry);
    EXPECT_DOUBLE_EQ(e.GetTReduWet(), 0.95);
    EXPECT_DOUBLE_EQ(e.GetLimitReduWet(), 0.0);
    // Everything the line does not give takes the value of a block that
    // leaves the key out.
    ExpectList(e.GetRsInterceptionList(), std::vector<double>(14, 20.0), "rs_interception");
    ExpectList(e.GetRsEvaporationList(), std::vector<double>(14, 200.0), "rs_evaporation");
    ExpectList(e.GetNFactorList(), std::vector<double>(5, -9999.9), "n-factor");
    ExpectList(e.GetStemDiameterList(), std::vector<double>(5, 0.01), "SR_StemDiameter");
    EXPECT_DOUBLE_EQ(e.GetETPHamonFactor(), 1.0);
    EXPECT_DOUBLE_EQ(e.GetNfFreezing(), -9999.9);
    EXPECT_EQ(e.GetSR_cultivation(), 3);
    EXPECT_EQ(e.GetInternalParameterMask(), 255);
    EXPECT_EQ(e.GetStopVegetationPeriod(), 0);
    EXPECT_EQ(e.GetJDVegetationReset(), -1);
    EXPECT_EQ(e.GetJDVegetationWrite(), -1);
  }
}

// Only a '1' sets a bit, and its place counts from the left, so a short text is not shifted: "01"
// gives 64, not 1, and "1a1" gives 128 + 32 = 160. The text getter returns all characters from the
// first 0 or 1 on, even those that no longer count for the mask.
TEST(LanduseTable, InternalParameterMask) {
  const struct {
    const char* value;
    const char* text;
    int mask;
  } cases[] = {
      {"01", "01", 64},
      {"0", "0", 0},
      {"11111111", "11111111", 255},
      {"10100001", "10100001", 128 + 32 + 1},
      {"x10", "10", 128},               // the text starts at its first 0 or 1
      {"111111111", "111111111", 255},  // characters past the eighth set no bit
      {"1a1", "1a1", 128 + 32},
      {"1 1 1", "1", 128},  // a value is one word         // other characters hold their place
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const Outcome read = Read(Section(
        {Block(4, "VariableDayCount", kCore + " useInternalParameters = " + c.value + ";\n")}));
    ASSERT_EQ(read.code, 0) << read.screen;
    EXPECT_EQ(read.table[1].GetUseInternalParameters(), c.text);
    EXPECT_EQ(read.table[1].GetInternalParameterMask(), c.mask);
  }
}

// The accepted words contain each other, so the order of the tests in the parser matters. "other"
// wins over both remaining words, as in "nonconserving_other", and "nonconserving" must not be
// taken for the "conserving" inside it.
TEST(LanduseTable, Cultivation) {
  const struct {
    const char* value;
    int expected;  // 0: a fault
  } cases[] = {
      {"nonconserving", 2},       {"conserving", 1}, {"other_conserving", 3},
      {"nonconserving_other", 3}, {"other", 3},      {"plough", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string entry =
        Block(4, "VariableDayCount", kCore + " SR_cultivation = " + c.value + ";\n");
    const Outcome read = Read(Section({entry}));
    // For a value that is not accepted, the message naming the key comes first and the general
    // failure text with the whole block follows. The table is not looked at in this case.
    if (c.expected == 0) {
      EXPECT_EQ(read.code, kCodeTableEntry);
      EXPECT_EQ(read.screen, "no valid value for parameter \"SR_cultivation\" for land use 4\n" +
                                 ReadFailure(4, BraceText(entry)));
    } else {
      ASSERT_EQ(read.code, 0) << read.screen;
      EXPECT_EQ(read.table[1].GetSR_cultivation(), c.expected);
    }
  }
}

// Tests for methods 1, 2 and 4 add these keys to kCore. DynamicFixPoint checks the values one by
// one, and Faults cuts out the F* and maxStartJDforDP1 items by their exact text, so a change here
// has to be made there too.
const std::string kPhenology1 =
    " F* = 150; DP1_t1_dorm = 32; DP1_T_Bf = 5.5; JDReset_TStart = 300; maxStartJDforDP1 = 160;\n";

// A -1 among JulDays marks the dynamic fix point, and the entry reports its position counted from
// 1: in "1, -1, 30, 200" that is 2. If no fix point before the last is marked, the result is -1.
TEST(LanduseTable, DynamicFixPoint) {
  const struct {
    const char* days;
    int expected;
  } cases[] = {
      {"-1, 30, 120, 300", 1},
      {"1, -1, 30, 200", 2},
      {"1, 30, 200, -1", -1},  // the last fix point is never the dynamic one
      {"1, 30, 200, 300", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    const std::string entry =
        Block(8, "DynamicPhenology_1", With(kCore, "1, 90, 180, 365", c.days) + kPhenology1);
    const Outcome read = Read(Section({entry}));
    ASSERT_EQ(read.code, 0) << read.screen;
    const LanduseEntry& e = read.table[1];
    EXPECT_EQ(e.GetMethod(), kLanduseDynamicPhenology1);
    EXPECT_EQ(e.GetDynamicFixPoint(), c.expected);
    EXPECT_DOUBLE_EQ(e.GetFStar(), 150.0);
    EXPECT_EQ(e.GetDP1_t1_dorm(), 32);
    EXPECT_DOUBLE_EQ(e.GetDP1_T_Bf(), 5.5);
    EXPECT_EQ(e.GetJDReset_TStart(), 300);
    EXPECT_EQ(e.GetMaxStartJDforDP1(), 160);
    // The start day is still -1 after reading, even though a dynamic method is chosen.
    EXPECT_EQ(e.GetTStart(), -1);
  }
}

// Each method asks for its own set of keys on top of kCore, so each gets a block with just those
// keys. The blocks are read one after the other into the same variable.
TEST(LanduseTable, PhenologyMethods) {
  // DynamicPhenology_2 without its offsets: INFO entries and the defaults.
  const std::string dp2 =
      Block(9, "DynamicPhenology_2",
            kCore + kPhenology1 +
                " DP2_t0_dorm = 280; DP2_t1_dorm = 40; DP2_T_Bf = 4; DP2_T_Bc = 7;"
                " DP2_Par_a = 0.5; DP2_Par_b = -0.01;\n");
  Outcome read = Read(Section({dp2}));
  ASSERT_EQ(read.code, 0) << read.screen;
  // A missing offset is only reported, one line for each, and the read still ends with code 0.
  // Other missing phenology keys, such as F*, are faults.
  EXPECT_EQ(read.screen,
            "parameter \"DP2_Offset_1\" not found for land use 9; Using default of -3.4\n"
            "parameter \"DP2_Offset_2\" not found for land use 9; Using default of 12\n");
  const LanduseEntry& e2 = read.table[1];
  EXPECT_EQ(e2.GetMethod(), kLanduseDynamicPhenology2);
  EXPECT_EQ(e2.GetDP2_t0_dorm(), 280);
  EXPECT_EQ(e2.GetDP2_t1_dorm(), 40);
  EXPECT_DOUBLE_EQ(e2.GetDP2_T_Bf(), 4.0);
  EXPECT_DOUBLE_EQ(e2.GetDP2_T_Bc(), 7.0);
  EXPECT_DOUBLE_EQ(e2.GetDP2_Par_a(), 0.5);
  EXPECT_DOUBLE_EQ(e2.GetDP2_Par_b(), -0.01);
  EXPECT_DOUBLE_EQ(e2.GetDP2_Offset_1(), -3.4);
  EXPECT_DOUBLE_EQ(e2.GetDP2_Offset_2(), 12.0);

  // The offsets are put in with the second before the first, and each still gets its own value, so
  // keys are found by name and not by position. Assigning read replaces the table that e2 refers
  // to, so e2 must not be used from here on; the checks index the new table instead.
  read = Read(Section({With(dp2, "DP2_Par_a", "DP2_Offset_2 = 3; DP2_Offset_1 = -1; DP2_Par_a")}));
  ASSERT_EQ(read.code, 0) << read.screen;
  EXPECT_EQ(read.screen, "");
  EXPECT_DOUBLE_EQ(read.table[1].GetDP2_Offset_1(), -1.0);
  EXPECT_DOUBLE_EQ(read.table[1].GetDP2_Offset_2(), 3.0);

  // DynamicPhenology_3 needs no F* but its forcing thresholds, from day 1 to 366.
  const std::string dp3 =
      Block(10, "DynamicPhenology_3",
            With(kCore, "1, 90, 180, 365", "1, 90, 180, 366") +
                " DP1_t1_dorm = 1; DP1_T_Bf = 0; JDReset_TStart = 1; maxStartJDforDP1 = 200;\n"
                " ForcingThreshold = 0 100 250 0;\n");
  read = Read(Section({dp3}));
  ASSERT_EQ(read.code, 0) << read.screen;
  const LanduseEntry& e3 = read.table[1];
  EXPECT_EQ(e3.GetMethod(), kLanduseDynamicPhenology3);
  // Method 3 gives 0, as VariableDayCount does, and not the -1 by which method 1 reports that no
  // day is marked.
  EXPECT_EQ(e3.GetDynamicFixPoint(), 0);
  // The thresholds wrap like the other lists, so the leading 0 is the last threshold repeated.
  ExpectList(e3.GetForcingThresholds(), {0, 0, 100, 250, 0}, "ForcingThreshold");
  EXPECT_DOUBLE_EQ(e3.GetForcingThreshold(3), 250.0);
  // An index past the last fix point gives -1, the same value an entry without thresholds returns.
  EXPECT_DOUBLE_EQ(e3.GetForcingThreshold(5), -1.0);

  const std::string dp4 =
      Block(11, "DynamicPhenology_4",
            With(kCore, "1, 90, 180, 365", "1, -1, 60, 365") + kPhenology1 +
                " DP4_t0_dorm = 270; DP4_t1_dorm = 30; DP4_T0 = 2.5; DP4_T1 = 9; DP4_Par_a = 0.1;\n"
                " DP4_Par_b = 0.2; DP4_T_xylstop = 11; DP4_t_xs1 = 180; DP4_SPSLF = 20;\n");
  // Some keys of this method differ in little more than the case of one letter, such as DP4_T1 = 9
  // and DP4_t1_dorm = 30. The checks below fail if the lookup ignores case or accepts the start of
  // a longer key.
  read = Read(Section({dp4}));
  ASSERT_EQ(read.code, 0) << read.screen;
  const LanduseEntry& e4 = read.table[1];
  EXPECT_EQ(e4.GetMethod(), kLanduseDynamicPhenology4);
  EXPECT_EQ(e4.GetDynamicFixPoint(), 2);
  EXPECT_EQ(e4.GetDP4_t0_dorm(), 270);
  EXPECT_EQ(e4.GetDP4_t1_dorm(), 30);
  EXPECT_DOUBLE_EQ(e4.GetDP4_T0(), 2.5);
  EXPECT_DOUBLE_EQ(e4.GetDP4_T1(), 9.0);
  EXPECT_DOUBLE_EQ(e4.GetDP4_Par_a(), 0.1);
  EXPECT_DOUBLE_EQ(e4.GetDP4_Par_b(), 0.2);
  EXPECT_DOUBLE_EQ(e4.GetDP4_T_xylstop(), 11.0);
  EXPECT_EQ(e4.GetDP4_t_xs1(), 180);
  EXPECT_EQ(e4.GetDP4_SPSLF(), 20);
}

// Slot 0 takes the first positive day in entry order, not the smallest or the last: write days -1,
// 200, 150 give 200. Reset and write day are chosen independently, and without a positive day they
// fall back to 1 and 365.
TEST(LanduseTable, TableWideDays) {
  const auto entry = [](int code, const std::string& balance) {
    return Block(code, "VariableDayCount", kCore + balance);
  };
  // The last two numbers are needed because Read defaults to kRichards.
  const std::string old_line =
      "6 old 0.2 1 2 3 4 5 6 7 8 9 10 11 12 10 20 30 40 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4 1 1\n";
  const struct {
    const char* what;
    std::string section;
    int reset;
    int write;
  } cases[] = {
      {"no entries", "0\n", 1, 365},
      {"first positive write day",
       Section({entry(1, " JDVegetationWriteForBalance = -1;\n"),
                entry(2, " JDVegetationWriteForBalance = 200;\n"),
                entry(3, " JDVegetationWriteForBalance = 150;\n")}),
       1, 200},
      {"no positive day", Section({entry(1, " JDVegetationResetForBalance = 0;\n"), entry(2, "")}),
       1, 365},
      {"first positive reset day",
       Section({entry(1, ""), entry(2, " JDVegetationResetForBalance = 90;\n"),
                entry(3, " JDVegetationResetForBalance = 40;\n")}),
       90, 365},
      // An old-format entry has no days of its own: the block after it decides.
      {"old format first",
       Section({old_line, entry(2,
                                " JDVegetationResetForBalance = 100;"
                                " JDVegetationWriteForBalance = 250;\n")}),
       100, 250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome read = Read(c.section);
    ASSERT_EQ(read.code, 0) << read.screen;
    // The code of slot 0 holds the number of entries, so an empty section gives a table of one
    // slot with code 0.
    EXPECT_EQ(read.table[0].GetCode(), static_cast<int>(read.table.size()) - 1);
    EXPECT_EQ(read.table[0].GetJDVegetationReset(), c.reset);
    EXPECT_EQ(read.table[0].GetJDVegetationWrite(), c.write);
  }
}

// Blocks and old-format lines may be mixed in one section, since the form is decided entry by
// entry. The reader must stop right after the closing brace, or the line that follows would be
// lost.
TEST(LanduseTable, EntriesInOrder) {
  // A block over several lines, then an old-format line. The first line
  // opens the block by the words of its name; the method comes from the
  // block's "method" item.
  const std::string block =
      "21 VariableDayCount_method {\n"
      " method = DynamicPhenology_1;\n" +
      kCore + kPhenology1 + "}\n";
  const std::string old_line =
      "22 old 0.2 1 2 3 4 5 6 7 8 9 10 11 12 10 20 30 40 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4 1 1\n";
  const Outcome read = Read(Section({block, old_line}));
  ASSERT_EQ(read.code, 0) << read.screen;
  ASSERT_EQ(read.table.size(), 3u);
  // This is the entry count, not a land use code; the codes 21 and 22 start at slot 1.
  EXPECT_EQ(read.table[0].GetCode(), 2);
  EXPECT_EQ(read.table[1].GetCode(), 21);
  EXPECT_EQ(read.table[1].GetName(), "VariableDayCount_method");
  EXPECT_EQ(read.table[1].GetMethod(), kLanduseDynamicPhenology1);
  EXPECT_EQ(read.table[2].GetCode(), 22);
  EXPECT_EQ(read.table[2].GetMethod(), kLanduseOldFormat);
}

// Every case starts from an entry that reads well and spoils one thing, then compares the fault
// code and the complete screen text. The order of the messages is therefore part of what is
// checked.
TEST(LanduseTable, Faults) {
  const std::string good = Block(4, "VariableDayCount", kCore);
  const std::string dp1 = Block(8, "DynamicPhenology_1", kCore + kPhenology1);
  // One character more than the 199 a name may have.
  const std::string long_name = std::string(200, 'n');
  // This line stops before RootDist and HReduDry. The case about the missing RootDist uses it as
  // it is; the case with the bad day adds " 1 1" so that the day is its only error.
  const std::string old_line =
      "6 old 0.2 1 2 3 4 5 6 7 8 9 10 11 12 10 20 30 40 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4";
  using Case = test::FaultCase;
  // The code 4 is fixed in the expected text, so only entries with that code fit; dp1_case does
  // the same for 8. An empty first argument means that just the general failure text is expected.
  const auto block_case = [](const char* what, const std::string& entry, const std::string& first) {
    return Case{what, Section({entry}), kCodeTableEntry, first + ReadFailure(4, BraceText(entry))};
  };
  const auto dp1_case = [](const char* what, const std::string& entry, const std::string& first) {
    return Case{what, Section({entry}), kCodeTableEntry, first + ReadFailure(8, BraceText(entry))};
  };
  const std::string no_rsc = With(good, "rsc = 80 60 50 70;", "");
  // Everything method 3 needs except ForcingThreshold. The two cases with a wrong first or last
  // day reuse it and expect the message about the day.
  const std::string dp3 = Block(4, "DynamicPhenology_3",
                                With(kCore, "1, 90, 180, 365", "1, 90, 180, 366") +
                                    " DP1_t1_dorm = 1; DP1_T_Bf = 0; JDReset_TStart = 1;"
                                    " maxStartJDforDP1 = 200;\n");
  // One letter more than a known method, so the name has to match as a whole word and not just at
  // its start.
  const std::string unknown = With(good, "VariableDayCount;", "VariableDayCounts;");
  // The two forms treat a bad number differently. In a block, "four" is named as not a number; in
  // an old-format line, "2x" just ends the list, so "10 2x 30 40" counts as 1 day read. A code
  // that cannot be read is reported as 1 for the first entry. The longer key rsc_night must not
  // stand in for a missing rsc. A count that is too high fails at the first entry that is not
  // there, whether it says 2 or 2000000000.
  const Case cases[] = {
      block_case("RootDist absent", With(good, "RootDist = 1.5;", ""), ""),
      block_case("HReduDry blank", With(good, "HReduDry = 2.5;", "HReduDry = ;"), ""),
      block_case("rsc absent", no_rsc, ""),
      block_case("only a longer key", With(no_rsc, "Z0 =", "rsc_night = 1 2 3 4; Z0 ="), ""),
      block_case("JulDays absent", With(good, "JulDays = 1, 90, 180, 365;", ""), ""),
      block_case("mask without 0 or 1",
                 With(good, "RootDist", "useInternalParameters = yes; RootDist"), ""),
      block_case("rsc short", With(good, "rsc = 80 60 50 70", "rsc = 80 60 50"),
                 "landuse table code 4: too few values for \"rsc\": 4 needed, 3 read\n"),
      block_case("rs_evaporation short", With(good, "AltDep", "rs_evaporation = 100 100; AltDep"),
                 "landuse table code 4: too few values for \"rs_evaporation\": 4 needed, 2 "
                 "read\n"),
      block_case("not a number", With(good, "LAI = 1 3 4 2", "LAI = 1 3 four 2"),
                 "landuse table code 4: a value of \"LAI\" is not a number\n"),
      block_case("name too long", With(good, "crop", long_name),
                 "landuse table code 4: the name is longer than 199 characters\n"),
      dp1_case("F* absent", With(dp1, "F* = 150;", ""),
               "parameter \"F*\" not found for land use 8\n"),
      dp1_case("maxStartJDforDP1 absent", With(dp1, "maxStartJDforDP1 = 160;", ""),
               "parameter \"maxStartJDforDP1\" not found for land use 8\n"),
      block_case("DynamicPhenology_3 without thresholds", dp3, ""),
      block_case("DynamicPhenology_3 first day", With(dp3, "1, 90, 180, 366", "2, 90, 180, 366"),
                 "Error in Landuse Table (Code: 4): for Method DynamicPhenology_3 the first "
                 "sample day (JulDay) must be 1 and not 2\n"),
      block_case("DynamicPhenology_3 last day", With(dp3, "1, 90, 180, 366", "1, 90, 180, 365"),
                 "Error in Landuse Table (Code: 4): for Method DynamicPhenology_3 the last "
                 "sample day (JulDay) must be 366 and not 365\n"),
      {"method named, no brace", "1\n4 crop method = VariableDayCount; RootDist = 1;\n",
       kCodeTableEntry, ReadFailure(4, "4 crop method = VariableDayCount; RootDist = 1;")},
      {"method item unknown", Section({unknown}), kCodeTableEntry,
       "landuse table method unknown " + BraceText(unknown) + "\n"},
      {"old format ends after the albedo", "1\n6 old 0.2\n", kCodeTableEntry,
       ReadFailure(6, "6 old 0.2")},
      {"old format code unreadable", "1\nsix old 0.2 1 2\n", kCodeTableEntry,
       ReadFailure(1, "six old 0.2 1 2")},
      {"old format short rsc", "1\n6 old 0.2 1 2 3\n", kCodeTableEntry,
       "landuse table code 6: too few values for \"rsc\": 12 needed, 3 read\n" +
           ReadFailure(6, "6 old 0.2 1 2 3")},
      {"old format day not a number", "1\n" + With(old_line, "10 20", "10 2x") + " 1 1\n",
       kCodeTableEntry,
       "landuse table code 6: too few values for \"JulDays\": 4 needed, 1 read\n" +
           ReadFailure(6, With(old_line, "10 20", "10 2x") + " 1 1")},
      {"old format without RootDist in torvavzo", "1\n" + old_line + "\n", kCodeTableEntry,
       "landuse table code 6: too few values for \"RootDist\": 1 needed, 0 read\n" +
           ReadFailure(6, old_line)},
      {"section ends early", Section({good}).replace(0, 1, "2"), kCodeTableEntry,
       "[landuse_table]: the section ends before entry 2 of 2 is complete\n"},
      {"count far beyond the lines", Section({good}).replace(0, 1, "2000000000"), kCodeTableEntry,
       "[landuse_table]: the section ends before entry 2 of 2000000000 is complete\n"},
      {"block not closed", "1\n4 crop { method = VariableDayCount;\n RootDist = 1;\n",
       kCodeTableEntry, "[landuse_table]: the section ends before entry 1 of 1 is complete\n"},
      {"count unreadable", "many\n", kCodeControlFile,
       "error in control file, number of landuse classes; [landuse_table]not found!\n"},
      {"count negative", "-2\n", kCodeTableEntry,
       "[landuse_table]: the number of entries must be 0 or more, not -2\n"},
  };
  // The lambda keeps the default variant, which a plain pointer to Read would lose. The case
  // without RootDist is a fault only with kRichards.
  test::ExpectFaults(cases, [](const std::string& section) { return Read(section); });
}

// Tests both sides of the limit: 2398 characters pass and one more fails. The newline is not
// counted, but blanks at the end of the line are.
TEST(LanduseTable, LineLengthLimit) {
  const std::string line =
      "6 old 0.2 1 2 3 4 5 6 7 8 9 10 11 12 10 20 30 40 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4 1 1";
  // The sample line must stay shorter than 2398 characters, because the subtraction is unsigned
  // and would wrap round to a huge padding length.
  const std::string longest = line + std::string(2398 - line.size(), ' ');
  Outcome read = Read("1\n" + longest + "\n");
  ASSERT_EQ(read.code, 0) << read.screen;
  EXPECT_EQ(read.table[1].GetCode(), 6);

  read = Read("1\n" + longest + " \n");
  EXPECT_EQ(read.code, kCodeTableEntry);
  // The message names the entry by its place in the section, not by its code 6, and the general
  // failure text does not follow.
  EXPECT_EQ(read.screen, "[landuse_table]: entry 1: the line is longer than 2398 characters\n");
}

// Calls ParseBlock without the table reader around it. The method is passed as an argument and the
// block has no method item, so the unknown name can only come from the argument. The message shows
// the text from the '{' on and leaves out "3 crop".
TEST(LanduseTable, ParseBlockDirectly) {
  std::ostringstream screen;
  DiagStream diag(screen);
  LanduseEntry entry;
  entry.SetCode(3);
  const std::string text = "3 crop { RootDist = 1; }";
  EXPECT_EQ(test::FatalCode([&] { entry.ParseBlock(diag, text, "StaticPhenology"); }),
            kCodeTableEntry);
  EXPECT_EQ(screen.str(), "landuse table method unknown { RootDist = 1; }\n");
}

}  // namespace
}  // namespace torva
