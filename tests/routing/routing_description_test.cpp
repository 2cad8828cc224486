/*
 * Feeds routing descriptions from texts held in memory to their readers and compares the outcome
 * with results worked out by hand. Such a text passes through three stages: one run counts
 * elements and items, a second joins continuation lines into one text per TG item, and the parser
 * turns a joined text into channels, abstractions and reservoirs. A source is used up by reading,
 * so a run gets a new one. Faults are caught with their exit code and screen text; a code of -1
 * stands for a run without a fault.
 */
#include "routing/routing_description.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::ConsoleRun;

// The text as a control file hands it to the reader: pieces of at most 2399
// characters, each ending at a line break when one comes first.
LineSource Pieces(const std::string& text) {
  // The position is shared, so a copy of the returned source goes on where the other stopped. The
  // text itself is captured by value and may be a temporary at the caller.
  auto pos = std::make_shared<std::size_t>(0);
  return [text, pos] {
    std::string piece;
    // A line longer than this comes in several pieces, and only its last piece ends with a line
    // break. That missing break is the sign that a line did not fit.
    while (*pos < text.size() && piece.size() < kDescriptionLineBuffer - 1) {
      piece.push_back(text[(*pos)++]);
      if (piece.back() == '\n') break;
    }
    return piece;
  };
}

// Codes 11, 23, 37, 42, 58 are zones 1..5.
struct FiveZones {
  FiveZones() {
    // The largest code is 58, so the map has 59 entries. A 0 marks a code without a zone.
    map.assign(59, 0);
    map[11] = 1;
    map[23] = 2;
    map[37] = 3;
    map[42] = 4;
    map[58] = 5;
    // codes points into this very object, so a copy of a FiveZones would still refer to the map of
    // the first.
    codes.code_map = &map;
    codes.count = 5;
  }
  std::vector<int> map;
  ZoneCodes codes;
};

// Value i is i itself, so a reader that starts one "=" too early or too late shows at once in
// values[0] or values[9].
const std::string kValues = " (a=1, b=2, c=3, d=4, e=5, f=6, g=7, h=8, i=9, k=10)";

TEST(CountOccurrences, OverlappingMatchesCount) {
  struct Case {
    const char* text;
    const char* pattern;
    // Matches may overlap: "aa" stands at index 0 and at index 1 of "aaa". An empty pattern counts
    // 0.
    int count;
  } cases[] = {{"&&", "&", 2},       {"aaa", "aa", 2},  {"OL 5 OL 6", "OL", 2}, {"", "OL", 0},
               {"SUMTRIB", "SP", 0}, {"5&6&7", "&", 2}, {"TG TGTG", "TG", 3},   {"x", "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    EXPECT_EQ(CountOccurrences(c.text, c.pattern), c.count);
  }
}

TEST(RoutingKeywords, ContinuationLinesHoldAnItemKeywordButNoTG) {
  EXPECT_TRUE(HoldsRoutingKeyword("TG 5 (A=1)"));
  EXPECT_TRUE(HoldsRoutingKeyword("   SP 1"));
  EXPECT_FALSE(HoldsRoutingKeyword("end of the descriptions, lower case: tg ol sp"));
  EXPECT_TRUE(ContinuesDescription(" SUMTRIB 5&6"));
  EXPECT_TRUE(ContinuesDescription(" ZL 1 = intern"));
  // TG opens a new description, so it wins over the OL on the same line.
  EXPECT_FALSE(ContinuesDescription(" TG 7 OL 5"));
  EXPECT_FALSE(ContinuesDescription(""));
}

TEST(CountNetwork, CountsEveryDescriptionLineAndWritesEightCounts) {
  // The line "end" holds no keyword and closes the network, so TG 99 is left out. Joined codes are
  // counted by their "&", with or without blanks: two in "37&42&58" and one in "58 & 42" make 3.
  const std::string lines =
      "TG 11 (A=1, f=1)\n"
      " OL 23" +
      kValues +
      "\n"
      " SUMTRIB 37&42&58" +
      kValues +
      "\n"
      " ZL 1 = constant (q=2)" +
      kValues +
      "\n"
      "TG 23 (A=1, f=1) SUMTRIB 58 & 42" +
      kValues +
      "\n"
      "end\n"
      "TG 99 never counted\n";
  ConsoleRun run;
  NetworkCounts counts;
  run.Capture([&](DiagStream& diag) {
    counts = CountNetwork(diag, Pieces(lines));
    WriteNetworkCounts(diag, counts);
  });
  EXPECT_EQ(run.code, -1);
  EXPECT_EQ(counts.elements, 2);
  EXPECT_EQ(counts.items.ol, 1);
  EXPECT_EQ(counts.items.sumtrib, 2);
  EXPECT_EQ(counts.items.joint, 3);
  EXPECT_EQ(counts.items.zl, 1);
  EXPECT_EQ(counts.items.al, 0);
  EXPECT_EQ(counts.items.sp, 0);
  // The lines combine the counts: 2 SUMTRIB and 3 joined codes are the 5 tributaries at the start,
  // and the OL makes 6. The channels are 1 + 2 = 3, because joined codes share the channel of
  // their SUMTRIB.
  EXPECT_EQ(run.screen,
            "number inbetween areas (routings)    : 2\n"
            "number tributaries  total      (OL)  : 6\n"
            " - flowing into another at the end   : 1\n"
            " - flowing into another at the start : 5\n"
            "so the total of routingchannels is   : 3\n"
            "number of inflows              (ZL)  : 1\n"
            "number of abstractions         (AL)  : 0\n"
            "number reservoirs              (SP)  : 0\n");
}

TEST(CountNetwork, TheFileMustGoOnAfterTheLastDescription) {
  // A line without a keyword has to show that the last description is complete, so a text that
  // ends right behind a TG line fails just as an empty one does.
  for (const std::string& lines : {std::string(""), std::string("TG 11 (A=1, f=1)\n")}) {
    ConsoleRun run;
    run.Capture([&](DiagStream& diag) { CountNetwork(diag, Pieces(lines)); });
    EXPECT_EQ(run.code, 38);
    EXPECT_EQ(run.screen,
              "error reading a routing description from control file! (eof reached).\n");
  }
}

std::vector<std::string> Joined(const std::string& lines, ConsoleRun& run) {
  std::vector<std::string> texts;
  run.Capture([&](DiagStream& diag) {
    DescriptionJoiner joiner(diag, Pieces(lines));
    std::string text;
    while (joiner.Next(text)) texts.push_back(text);
  });
  return texts;
}

TEST(DescriptionJoiner, JoinsContinuationLinesWithoutSeparator) {
  ConsoleRun run;
  // "SP and AL" holds keywords and is therefore taken as a continuation, although it is no item.
  // The line after it has none and ends the reading before TG 37.
  const std::vector<std::string> texts = Joined(
      "TG 11 (A=1,\n"
      " OL 23 x\n"
      "TG 23\n"
      "SP and AL\n"
      "no keyword\n"
      "TG 37 after the end\n",
      run);
  EXPECT_EQ(run.code, -1);
  EXPECT_EQ(texts, (std::vector<std::string>{"TG 11 (A=1, OL 23 x", "TG 23SP and AL"}));
  EXPECT_EQ(run.screen, "reading routing description 1\nreading routing description 2\n");
}

TEST(DescriptionJoiner, AFirstLineWithoutTGBuildsNothing) {
  ConsoleRun run;
  // Without a TG on the first line reading stops at once and without a fault, so the TG 11 on the
  // second line is not reached.
  EXPECT_TRUE(Joined(" OL 23\nTG 11\n\n", run).empty());
  EXPECT_EQ(run.code, -1);
}

TEST(DescriptionJoiner, Faults) {
  // 6 + 2393 = 2399 characters fill a whole piece, so the line break is left for the next one and
  // the line counts as too long.
  const std::string long_line = "TG 11 " + std::string(2393, 'x') + "\n\n";
  // A piece without a line break is taken as too long whatever its length, so the short last line
  // gives 40 as well. The same line with its break gives 38, for the line that should follow it.
  struct Case {
    const char* what;
    std::string lines;
    int code;
    std::string screen;
  } cases[] = {
      {"nothing left", "", 38, "rerror reading routing description \n2nd run, (1st run: o.k.)\n"},
      {"description on the last line", "TG 11 (A=1)\n", 38,
       "reading routing description 1\n"
       "unexpected end of control file reached reading routing descriptions\n"},
      {"last line without line break", "TG 11 (A=1)", 40,
       "reading routing description 1\n"
       "string is too long (max. 2400 chars):\nTG 11 (A=1)\n"},
      {"line of 2399 characters", long_line, 40,
       "reading routing description 1\n"
       "string is too long (max. 2400 chars):\n" +
           long_line.substr(0, 2399) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleRun run;
    Joined(c.lines, run);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.screen, c.screen);
  }
  // 2398 characters and the line break fit.
  ConsoleRun fits;
  const std::vector<std::string> texts = Joined("TG 11 " + std::string(2392, 'x') + "\n\n", fits);
  EXPECT_EQ(fits.code, -1);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].size(), 2398u);
}

// After a fault the items keep their initial state, so tests check the code before they look at
// them.
struct Parsed : ConsoleRun {
  DescriptionItems items;
};

// seen is a copy, so inflow numbers taken in one call do not count in another. The 2 passed on
// below is the number of the description, which comes back in the messages.
Parsed Parse(const std::string& text, int inflows = 3, std::set<int> seen = {}) {
  static const FiveZones zones;
  Parsed p;
  p.Capture([&](DiagStream& diag) {
    p.items = ParseDescription(diag, text, 2, zones.codes, inflows, seen, "routing_model");
  });
  return p;
}

TEST(ParseDescription, ReadsTheItemsInChannelOrder) {
  const Parsed p =
      Parse("TG 37 (AE=0.11, f=0.9)" + std::string(" ZL 2 = extern in.txt (r=4, c=2)") + kValues +
            " SUMTRIB 11&23" + kValues + " OL 58" + kValues + " ZL 1 = constant (q=2.5)" + kValues +
            " OL 42" + kValues);
  ASSERT_EQ(p.code, -1) << p.screen;
  EXPECT_EQ(p.items.code, 37);
  EXPECT_DOUBLE_EQ(p.items.area, 0.11);
  EXPECT_DOUBLE_EQ(p.items.area_factor, 0.9);
  // Tributaries come first, then summed tributaries, then inflows; within a kind the order of the
  // text is kept. So OL 58 and 42 lead although ZL 2 stands first in the text, and ZL 2 stays
  // ahead of ZL 1.
  ASSERT_EQ(p.items.channels.size(), 5u);
  const std::vector<ChannelItem>& c = p.items.channels;
  EXPECT_EQ(c[0].kind, ChannelKind::kTributary);
  EXPECT_EQ(c[0].code, 58);
  EXPECT_EQ(c[1].code, 42);
  EXPECT_EQ(c[2].kind, ChannelKind::kSummedTributaries);
  EXPECT_EQ(c[2].code, 11);
  EXPECT_EQ(c[2].joint, std::vector<int>{23});
  EXPECT_EQ(c[3].kind, ChannelKind::kInflow);
  EXPECT_EQ(c[3].inflow.number, 2);
  EXPECT_EQ(c[3].inflow.mode, kInflowExtern);
  EXPECT_EQ(c[3].inflow.file, "in.txt");
  EXPECT_EQ(c[3].inflow.start_row, 4);
  EXPECT_EQ(c[3].inflow.column, 2);
  EXPECT_EQ(c[4].inflow.number, 1);
  EXPECT_EQ(c[4].inflow.mode, kInflowConstant);
  EXPECT_DOUBLE_EQ(c[4].inflow.constant, 2.5);
  for (const ChannelItem& item : c) {
    // An extern inflow has two values of its own before the ten, and these must not be counted
    // among them: with r=4 and c=2 included, values[9] of ZL 2 would be 8.
    EXPECT_DOUBLE_EQ(item.values[0], 1.0);
    EXPECT_DOUBLE_EQ(item.values[9], 10.0);
  }
}

TEST(ParseDescription, SumtribJoinsOnlyCodesWrittenWithoutBlanks) {
  const Parsed tight = Parse("TG 11 (A=1, f=1) SUMTRIB 23&37&42" + kValues);
  ASSERT_EQ(tight.code, -1) << tight.screen;
  EXPECT_EQ(tight.items.channels[0].code, 23);
  EXPECT_EQ(tight.items.channels[0].joint, (std::vector<int>{37, 42}));
  EXPECT_EQ(tight.items.counts.joint, 2);

  // The blank ends the list of codes, so only 23 is read. The count of joined codes is still 2,
  // because it goes by the "&" in the text.
  const Parsed loose = Parse("TG 11 (A=1, f=1) SUMTRIB 23 & 37 & 42" + kValues);
  ASSERT_EQ(loose.code, -1) << loose.screen;
  EXPECT_EQ(loose.items.channels[0].code, 23);
  EXPECT_TRUE(loose.items.channels[0].joint.empty());
  EXPECT_EQ(loose.items.counts.joint, 2);
}

TEST(ParseDescription, OLInsideAFileNameIsParsedAsAnItem) {
  // "inflOL58.txt" holds an OL item for subbasin 58 whose values are those
  // that follow.
  const Parsed p = Parse("TG 11 (A=1, f=1) ZL 1 = extern inflOL58.txt (r=1, c=1)" + kValues);
  ASSERT_EQ(p.code, -1) << p.screen;
  ASSERT_EQ(p.items.channels.size(), 2u);
  EXPECT_EQ(p.items.channels[0].kind, ChannelKind::kTributary);
  EXPECT_EQ(p.items.channels[0].code, 58);
  EXPECT_EQ(p.items.channels[1].inflow.file, "inflOL58.txt");
  // The letters after OL are no number and are read as code 0, which belongs to no zone.
  const Parsed bad = Parse("TG 11 (A=1, f=1) ZL 1 = extern fOLder.txt (r=1, c=1)" + kValues);
  EXPECT_EQ(bad.code, 41);
  EXPECT_EQ(bad.screen,
            "there cant be a tributary with code 0 for no subbasin (according to zones)\n\n");
}

TEST(ParseDescription, Faults) {
  const std::string tg = "TG 11 (A=1, f=1)";
  // The first code opens the channel and ten more are joined to it, one above the limit of 9.
  // Codes repeat because only four are left beside the 11 of the TG item.
  const std::string ten_codes = " SUMTRIB 23&37&42&58&23&37&42&58&23&37&42" + kValues;
  // 41 stands for faults of subbasin codes and their joining, 42 for inflows and 17 for text that
  // cannot be read as expected. Codes 12 and 40 have an entry of 0 in the map, while 99, 100, -11
  // and -3 lie outside it and have to be caught before they serve as an index.
  struct Case {
    const char* what;
    std::string text;
    int code;
    std::string screen;
  } cases[] = {
      {"TG code of no zone", "TG 12 (A=1, f=1)", 41, "there is no subbasin with code 12\n"},
      {"TG code above the largest", "TG 99 (A=1, f=1)", 41, "there is no subbasin with code 99\n"},
      {"negative TG code", "TG -11 (A=1, f=1)", 41, "there is no subbasin with code -11\n"},
      {"OL code of no zone", tg + " OL 12" + kValues, 41,
       "there cant be a tributary with code 12 for no subbasin (according to zones)\n\n"},
      {"OL equal to TG", tg + " OL 11" + kValues, 41,
       "subbasin 11: code of tributary 1 (11) is equal to subbasin code!\nIt is not "
       "allowed to rout the outflow of a subbasin back into \nthe same subbasin. Use a reservoir "
       "instead.\n\n"},
      {"SUMTRIB equal to TG", tg + " OL 23" + kValues + " SUMTRIB 11" + kValues, 41,
       "subbasin 11: code of tributary 2 (11) is equal to subbasin code!\nIt is not "
       "allowed to rout the outflow of a subbasin back into \nthe same subbasin. Use a reservoir "
       "instead.\n"},
      {"SUMTRIB code of no zone", tg + " SUMTRIB -3" + kValues, 41,
       "there cant be a tributary with code -3 for no subbasin (according to zones)\n"},
      {"joined code of no zone", tg + " SUMTRIB 23&40" + kValues, 41,
       "there cant be a tributary with code 40 for no subbasin (according to zones)\n"},
      {"joined code above the largest", tg + " SUMTRIB 23&37&100" + kValues, 41,
       "there cant be a tributary with code 100 for no subbasin (according to zones)\n"},
      {"a tenth joined code", tg + ten_codes, 41,
       "in routing description 2 (TG 11), channel 1 (SUMTRIB 23): more than 9 codes are "
       "joined with \"&\"\n"},
      {"ZL number above the count", tg + " ZL 4 = intern" + kValues, 42,
       "there is/are only 3 inflow(s) for the entire basin,\n but the codes ranges from 1 "
       "to at least 4! in routing_model\n"},
      {"ZL number 0", tg + " ZL 0 = intern" + kValues, 42,
       "inflow number 0 in routing description 2 (TG 11) is below 1; inflows are numbered "
       "from 1 to 3\n"},
      {"ZL number twice", tg + " ZL 2 = intern" + kValues + " ZL 2 = intern" + kValues, 42,
       "inflow number 2 in routing description 2 (TG 11) is given twice; every inflow (ZL) "
       "of the network needs a number of its own\n"},
      {"start row beyond an int", tg + " ZL 1 = extern q.txt (r=4e78, c=5)" + kValues, 17,
       "error in routing description 2 (TG 11), channel 1 (ZL 1), start row: value 1 of 2 is no "
       "whole number below 2^31 in magnitude: 4e+78\n"},
      {"unknown mode", tg + " ZL 1 = pumped" + kValues, 42,
       "the modus \"pumped\" is not supported for inflow 1\n"},
      {"fewer than ten values", tg + " OL 23 (a=1, b=2, c=3)", 17,
       "error in routing description 2 (TG 11), channel 1: value 4 of 10 is missing (no "
       "\"=\" left)\n"},
      {"a word for a value", tg + " OL 23 (a=1, b=2, c=wide, d=4, e=5, f=6, g=7, h=8, i=9, k=1)",
       17,
       "error in routing description 2 (TG 11), channel 1: value 3 of 10 is not a number: "
       "\"wide,\"\n"},
      {"TG without area factor", "TG 11 (A=1)", 17,
       "error in routing description 2 (TG 11), TG item: value 2 of 2 is missing (no \"=\" "
       "left)\n"},
      {"OL before the TG values", "OL 23 TG 11 (A=1, f=1)" + kValues, 17,
       "error in routing description 2 (TG 11): \"OL\" occurs 1 times, but only 0 such "
       "items follow the values of the TG item; the letters OL must not stand anywhere else in a "
       "routing description\n"},
      {"AL item without number", tg + " AL = intern 1 2 3", 17,
       "error in routing description 2 (TG 11): \"AL\" is followed by \"=\"; expected its "
       "number\n"},
      {"SP item without number", tg + " SP file = r.txt", 17,
       "error in routing description 2 (TG 11): \"SP\" is followed by \"file\"; expected its "
       "number\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Parsed p = Parse(c.text);
    EXPECT_EQ(p.code, c.code);
    EXPECT_EQ(p.screen, c.screen);
  }
}

TEST(ParseDescription, AbstractionAndReservoirItemsKeepTheirNumberAndWhereTheirRestBegins) {
  // The AL items are all found before the SP items, whatever their order.
  const std::string text = "TG 11 (A=1, f=1) SP 4 file = r.txt AL 2 = extern a.txt AL 7 = intern";
  const Parsed p = Parse(text);
  ASSERT_EQ(p.code, -1) << p.screen;
  const DescriptionItems& d = p.items;
  ASSERT_EQ(d.abstractions.size(), 2u);
  ASSERT_EQ(d.reservoirs.size(), 1u);
  // position is the index right behind the number, so the rest of an item can be read from there
  // in the text that is kept with the items.
  EXPECT_EQ(d.abstractions[0].number, 2);
  EXPECT_EQ(text.substr(d.abstractions[0].position, 9), " = extern");
  EXPECT_EQ(d.abstractions[1].number, 7);
  EXPECT_EQ(text.substr(d.abstractions[1].position), " = intern");
  EXPECT_EQ(d.reservoirs[0].number, 4);
  EXPECT_EQ(text.substr(d.reservoirs[0].position, 7), " file =");
  EXPECT_EQ(d.text, text);
}

TEST(ParseDescription, AnInflowNumberOfAnEarlierDescriptionIsTaken) {
  // 3 lies within the range of 1 to 3 and occurs once in this text, so the fault can come from the
  // set alone.
  const Parsed p = Parse("TG 11 (A=1, f=1) ZL 3 = intern" + kValues, 3, {3});
  EXPECT_EQ(p.code, 42);
}

}  // namespace
}  // namespace torva
