// The per-subbasin parameter rows of [unsatzon_model]: which zones read a
// value, which copy, the conversions and the faults of the rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unsatzon/unsatzon_settings.h"
#include "unsatzon_test_support.h"

namespace torva {
namespace {

using test::ReadControlText;

constexpr const char* kHelp =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first "
    "AND the last subbasin code have\nto be specified with all their parameters like this:\n(if "
    "the smallest code is 1 and the largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0.01"
    "\t0.01\n0.1\t0.1\n..\t..\nThen, to all subcatchments with zone-codes ranging from 1 to 7 the "
    "\nparameters of subbasin 1 will be assigned!";
// The console shows an entry without its level prefix "FATAL: ".
constexpr const char* kHead = "\n-----------------error------------\n";

// Zones of the given ascending codes.
UnsatzonContext Zones(const std::vector<int>& codes) {
  UnsatzonContext c;
  c.section_name = "unsatzon_model";
  c.control_file = "basin.ctl";
  c.zone_codes.push_back(0);
  c.code_map.assign(std::size_t(codes.back()) + 1, 0);
  for (std::size_t k = 0; k < codes.size(); ++k) {
    c.zone_codes.push_back(codes[k]);
    c.code_map[std::size_t(codes[k])] = int(k) + 1;
  }
  return c;
}

struct Read : test::ConsoleRun {
  SubbasinParameters p;
};

Read ReadRows(const std::string& text, const UnsatzonContext& zones) {
  Read r;
  static_cast<test::ConsoleRun&>(r) =
      ReadControlText(text + "after\n", [&](SectionReader& section, DiagStream& diag) {
        r.p = ReadSubbasinParameters(section, diag, zones);
        // The reader stands on the line after the rows.
        std::string word;
        bool too_long = false;
        section.ReadWord(word, too_long);
        if (word != "after") throw FatalError{-2};
      });
  return r;
}

const std::vector<int> kOneToEight{1, 2, 3, 4, 5, 6, 7, 8};
// Six rows of two values each: the first to the lower listed zone.
const std::string kTwoValueRows =
    "1 2 kelsqd\n3 4 kelsqi\n0.5 0.7 density\n4 -1 kelsqlat\n0.01 0.02 QB\n0.1 0.2 snow\n";

TEST(SubbasinParameters, CodesRowsGiveTheZonesTheirValues) {
  struct Case {
    const char* codes;
    std::vector<double> density;  // zones 1..8
    std::vector<double> kelsqd;
  };
  const Case cases[] = {
      {"1 8\n", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.7}, {60, 60, 60, 60, 60, 60, 60, 120}},
      // The first value reaches zone 1 and every zone up to code 3 copies it.
      {"3 8\n", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.7}, {60, 60, 60, 60, 60, 60, 60, 120}},
      // Zone 1 is left out: 0 in every row, also where the others convert.
      {"2 8\n", {0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.7}, {0, 60, 60, 60, 60, 60, 60, 120}},
      // Codes may run over several lines; the rest of the last one is passed.
      {"1\n8 the last code\n",
       {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.7},
       {60, 60, 60, 60, 60, 60, 60, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    const Read r = ReadRows(c.codes + kTwoValueRows, Zones(kOneToEight));
    ASSERT_EQ(r.code, -1) << r.screen;
    EXPECT_EQ(r.screen, "");
    std::vector<double> density(r.p.channel_density.begin() + 1, r.p.channel_density.end());
    std::vector<double> kelsqd(r.p.kelsqd.begin() + 1, r.p.kelsqd.end());
    EXPECT_EQ(density, c.density);
    EXPECT_EQ(kelsqd, c.kelsqd);
    EXPECT_EQ(r.p.codes, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  }
}

TEST(SubbasinParameters, ThreeCodesOnUnevenZoneCodes) {
  // Zones of codes 2, 5, 9, 11, 40; values for 2, 9 and 40.
  const Read r =
      ReadRows("2 9 40\n1 2 3\n1 2 3\n1 2 3\n1 2 3\n1 2 3\n1 2 3\n", Zones({2, 5, 9, 11, 40}));
  ASSERT_EQ(r.code, -1) << r.screen;
  EXPECT_EQ(r.p.snow_runoff, (std::vector<double>{0, 1, 1, 2, 2, 3}));
  EXPECT_EQ(r.p.kelsqi, (std::vector<double>{0, 60, 60, 120, 120, 180}));
  EXPECT_EQ(r.p.codes, (std::vector<int>{0, 2, 5, 9, 11, 40}));
}

TEST(SubbasinParameters, Conversions) {
  const Read r =
      ReadRows("1 2\n0.0005 2\n-3 0.001\n0.3 0.4\n4 -1\n-0.5 7\n0.25 1.5\n", Zones({1, 2}));
  ASSERT_EQ(r.code, -1) << r.screen;
  // Hours to minutes; below 0.001 h the least constant of 0.06 min.
  EXPECT_EQ(r.p.kelsqd, (std::vector<double>{0, 0.06, 120}));
  EXPECT_EQ(r.p.kelsqi, (std::vector<double>{0, 0.06, 0.06}));
  EXPECT_EQ(r.p.channel_density, (std::vector<double>{0, 0.3, 0.4}));
  // The inverse; a negative value stands for a constant base flow.
  EXPECT_EQ(r.p.kelsqlat, (std::vector<double>{0, 0.25, 0}));
  EXPECT_EQ(r.p.qb_reduction, (std::vector<double>{0, -0.5, 7}));
  EXPECT_EQ(r.p.snow_runoff, (std::vector<double>{0, 0.25, 1.5}));
}

TEST(SubbasinParameters, Faults) {
  const std::string head = kHead;
  const std::string help = kHelp;
  struct Case {
    const char* what;
    std::string text;
    std::vector<int> zones;
    std::string screen;
  };
  const Case cases[] = {
      {"code above the largest", "1 9\n" + kTwoValueRows, kOneToEight,
       head + "error! there is no code 9 (from basin.ctl) for a subbasin in unsatzon_model" + help},
      {"code without cells",
       "1 4 8\n",
       {1, 2, 3, 5, 8},
       head + "error! there is no code 4 (from basin.ctl) for a subbasin in unsatzon_model" + help},
      {"code 0", "0 8\n", kOneToEight,
       head + "error! there is no code 0 (from basin.ctl) for a subbasin in unsatzon_model" + help},
      {"unreadable code", "1 x8\n", kOneToEight,
       head + "error reading code[1] for unsatzon_model" + help},
      {"unreadable kelsqi", "1 8\n1 2\n3 x\n", kOneToEight,
       head + "error reading kelsqi[8] for unsatzon_model" + help},
      {"unreadable QB-Red.Faktor", "1 8\n1 2\n3 4\n1 1\n1 1\n", kOneToEight,
       head + "error reading QB-Red.Faktor[1] for unsatzon_model" + help + "\n"},
      {"kelsqlat 0", "1 8\n1 2\n3 4\n1 1\n4 0\n", kOneToEight,
       head + "kelsqlat[8] for unsatzon_model is 0, which has no finite inverse:\ngive a "
              "positive recession constant, or a negative value for a constant base flow\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = ReadRows(c.text, Zones(c.zones));
    EXPECT_EQ(r.code, kCodeSettingValue);
    EXPECT_EQ(r.screen, c.screen + "\n");
  }
}

}  // namespace
}  // namespace torva
