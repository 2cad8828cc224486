// The routing state in the storage-content file: a run split in two through
// the file goes on as the whole run, a block read and written again is the
// same text, and the faults of reading and writing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "routing/routing_model_fixture.h"

namespace torva {
namespace {

using test::Has;
using test::kZone11;
using test::kZone58;
using test::RoutingModelFixture;

// The channels' values; main channels `depth` [m] deep.
std::string Values(double length, double area, double depth) {
  char text[160];
  std::snprintf(text, sizeof text,
                " (kh=1.5, kv=4, Bm=2, Bv=10, Tm=%g, Mm=25, Mv=15, I=0.002, L=%g, AE=%g)", depth,
                length, area);
  return text;
}

std::size_t WordsOf(const std::string& line) {
  std::istringstream in(line);
  std::size_t n = 0;
  std::string word;
  while (in >> word) ++n;
  return n;
}

// 58 and 42 into 37 through one SUMTRIB channel, 37 and 23 into 11 through
// two OL channels, and a constant inflow at 11. Main channels 0.3 m deep
// hold the flood; 3 cm deep they spill, more while it passes.
std::string Network(double depth = 0.3) {
  return "TG 58 (AE=0.03, f=1)\nTG 42 (AE=0.04, f=1)\nTG 37 (AE=0.11, f=1)\n SUMTRIB 58&42" +
         Values(2500, 0.07, depth) + "\nTG 23 (AE=0.03, f=1)\nTG 11 (AE=0.19, f=1)\n OL 37" +
         Values(3000, 0.11, depth) + "\n OL 23" + Values(900, 0.03, depth) +
         "\n ZL 1 = constant (q=0.002)" + Values(400, 0.02, depth) + "\n";
}

// Smoothly varying runoff with a flood in the middle [mm per step].
std::vector<double> Runoff(int n) {
  std::vector<double> r(5);
  for (int z = 0; z < 5; ++z)
    r[std::size_t(z)] = 0.2 + 0.05 * z + 1.5 * std::exp(-std::pow((n - 14 - z) / 4.0, 2));
  return r;
}

struct StateRun : RoutingModelFixture {
  StateRun() { table.records.resize(6); }
  // Builds and links with `mode`, the runoff of hour `start` at set-up.
  int Start(int start, int mode) {
    settings.start = test::HourOfMay(start);
    const int built = Build(Section(Network(depth), options));
    if (built != -1) return built;
    const std::vector<double> r = Runoff(start);
    for (int z = 1; z <= 5; ++z) runoff[0][z] = r[std::size_t(z - 1)];
    return Link("state.ftz", mode, &table);
  }
  std::vector<double> Run(int from, int to) {
    std::vector<double> outlet;
    for (int n = from; n < to; ++n) {
      Step(n, Runoff(n));
      outlet.push_back(routing->flows()[0][kZone11]);
      // The flood-plain shares of the sub-channels of OL 37 at element 5.
      const std::vector<double>& q = routing->element(5).channels()[1].storages.qvzuq;
      for (std::size_t s = 1; s + 1 < q.size(); ++s) shares.insert(q[s]);
    }
    return outlet;
  }
  SubbasinChannelTable table;
  Options options;
  double depth = 0.3;
  std::set<double> shares;
};

// `text` with every number that has a fraction or an exponent written with
// "%g", as files of earlier versions held them.
std::string InSixDigits(const std::string& text) {
  std::string out;
  for (const std::string& line : test::Lines(text)) {
    std::istringstream in(line);
    std::string word;
    std::string rewritten;
    while (in >> word) {
      char* end = nullptr;
      const double v = std::strtod(word.c_str(), &end);
      if (*end == '\0' && word.find_first_of(".eE") != std::string::npos) {
        char six[32];
        std::snprintf(six, sizeof six, "%g", v);
        word = six;
      }
      rewritten += (rewritten.empty() ? "" : " ") + word;
    }
    out += rewritten + "\n";
  }
  return out;
}

TEST(RoutingState, ARunSplitThroughTheStateFileGoesOnAsTheWholeRun) {
  // Tables of one row, where a channel's delay stays, and of 40 rows, where
  // the flood moves the channels across rows and their delays change, and
  // with shallow main channels their flood-plain shares too: the file keeps
  // the positions up to which the delay lines are filled and every value in
  // the digits that read back as the same number, so the second half is the
  // whole run's exactly.
  for (const auto& [tables, depth] :
       {std::pair{"100 100 1 2", 0.3}, {"0.01 1000 40 2", 0.3}, {"0.01 1000 40 2", 0.03}}) {
    SCOPED_TRACE(::testing::Message() << tables << ", depth " << depth);
    StateRun whole;
    whole.options.line3 = tables;
    whole.depth = depth;
    ASSERT_EQ(whole.Start(0, 0), -1) << whole.screen.str();
    const std::vector<double> all = whole.Run(0, 30);
    // The shallow channel spills more as the flood rises and less as it
    // falls.
    if (depth < 0.1) {
      EXPECT_GE(whole.shares.size(), 3u);
    } else {
      EXPECT_EQ(whole.shares, std::set<double>{0.0});
    }

    StateRun first;
    first.options.line3 = tables;
    first.depth = depth;
    ASSERT_EQ(first.Start(0, 0), -1) << first.screen.str();
    first.Run(0, 15);
    // The file is written while the shallow channel spills.
    if (depth < 0.1) {
      EXPECT_GT(first.routing->element(5).channels()[1].storages.qvzuq[1], 0.0);
    }
    first.routing->DeleteModule();

    StateRun second;
    second.options.line3 = tables;
    second.depth = depth;
    std::filesystem::copy_file(first.dir.file("state.ftz"), second.dir.file("state.ftz"));
    ASSERT_EQ(second.Start(15, 1), -1) << second.screen.str();
    // Delay lines of more than one text line.
    ASSERT_GT(DelayLineLength(second.routing->element(5).channels()[1].table), 10);
    const std::vector<double> rest = second.Run(15, 30);
    for (std::size_t i = 0; i < rest.size(); ++i)
      EXPECT_EQ(rest[i], all[15 + i]) << "hour " << 15 + i;
    // A file of earlier versions, its values in six significant digits, is
    // read and goes on as the whole run to those digits.
    StateRun six;
    six.options.line3 = tables;
    six.depth = depth;
    test::WriteFile(six.dir.file("state.ftz"),
                    InSixDigits(test::ReadFile(first.dir.file("state.ftz"))));
    ASSERT_EQ(six.Start(15, 1), -1) << six.screen.str();
    const std::vector<double> near = six.Run(15, 30);
    for (std::size_t i = 0; i < near.size(); ++i)
      EXPECT_NEAR(near[i] / all[15 + i], 1.0, 1e-5) << "hour " << 15 + i;
    // Without the state the second half starts from the initial routing.
    StateRun fresh;
    fresh.options.line3 = tables;
    fresh.depth = depth;
    ASSERT_EQ(fresh.Start(15, 0), -1);
    EXPECT_GT(std::fabs(fresh.Run(15, 16)[0] / all[15] - 1.0), 1e-3);
  }
}

TEST(RoutingState, ABlockReadAndWrittenAgainIsTheSameText) {
  StateRun first;
  ASSERT_EQ(first.Start(0, 0), -1) << first.screen.str();
  first.Run(0, 9);
  first.routing->DeleteModule();
  const std::string text = test::ReadFile(first.dir.file("state.ftz"));

  StateRun again;
  test::WriteFile(again.dir.file("state.ftz"), text);
  ASSERT_EQ(again.Start(9, 3), -1) << again.screen.str();
  const int length = DelayLineLength(again.routing->element(3).channels()[1].table);
  again.routing->DeleteModule();
  EXPECT_EQ(test::ReadFile(again.dir.file("state.ftz")), text);

  // The section opens the file; an element without channels writes its
  // first line and the reservoir count.
  EXPECT_EQ(text.rfind("[routing_model]\n58 (routing subbasin with tributaries\n"
                       "0 (water held in channels and reservoirs [m3])\n"
                       "0 (number of reservoirs)\n\n\n42 (routing subbasin",
                       0),
            0u);
  EXPECT_TRUE(Has(text, "\n11 (routing subbasin with tributaries 37 23\n"));
  EXPECT_TRUE(Has(text,
                  " (water held in channels and reservoirs [m3])\n0 3 (tracer/flow index "
                  "and tributary subbasin)\n"));
  EXPECT_TRUE(Has(text, "0 6 (tracer/flow index and external inflow)\n"));
  EXPECT_EQ(text.substr(text.size() - 4), "\n\n\n\n");

  // A delay line ten values to a line; a line of a multiple of ten values
  // ends with an empty line.
  const std::vector<std::string> lines = test::Lines(text);
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != "0 4 (tracer/flow index and tributary subbasin)") ++at;
  ASSERT_LT(at, lines.size());
  int values = 0;
  for (std::size_t i = at + 1; values < length; ++i) {
    const int on_line = int(WordsOf(lines.at(i)));
    EXPECT_EQ(on_line, std::min(10, length - values)) << lines[i];
    values += on_line;
  }
  const std::size_t after = at + 1 + std::size_t((length + 9) / 10);
  EXPECT_EQ(lines.at(after).empty(), length % 10 == 0);
  EXPECT_TRUE(Has(lines.at(after + (length % 10 == 0 ? 1 : 0)),
                  " (wqtab[local tributary 1].Qaus[subchannel 1][1..2])"));
}

// A file written before the state held the volumes and the table positions
// is read: the positions stay as the set-up made them and the run goes on.
// A position that cannot be is refused.
TEST(RoutingState, AFileWithoutTheLaterLinesIsRead) {
  StateRun first;
  first.options.line3 = "0.01 1000 40 2";
  ASSERT_EQ(first.Start(0, 0), -1) << first.screen.str();
  first.Run(0, 15);
  first.routing->DeleteModule();
  std::string old;
  for (const std::string& line : test::Lines(test::ReadFile(first.dir.file("state.ftz"))))
    if (!Has(line, "(water held") && !Has(line, ".last[")) old += line + "\n";

  StateRun second;
  second.options.line3 = "0.01 1000 40 2";
  test::WriteFile(second.dir.file("state.ftz"), old);
  ASSERT_EQ(second.Start(15, 1), -1) << second.screen.str();
  const std::vector<double> rest = second.Run(15, 20);
  EXPECT_GT(rest.back(), 0.0);

  // A position outside its sub-channel's segment is refused.
  std::string text = test::ReadFile(first.dir.file("state.ftz"));
  const std::size_t at = text.find(" (wqtab[local tributary 1].last[subchannel 1])");
  ASSERT_NE(at, std::string::npos);
  const std::size_t from = text.rfind('\n', at) + 1;
  text.replace(from, at - from, "999999");
  StateRun bad;
  bad.options.line3 = "0.01 1000 40 2";
  test::WriteFile(bad.dir.file("state.ftz"), text);
  EXPECT_EQ(bad.Start(15, 1), kCodeStorageContent);
  EXPECT_TRUE(Has(bad.screen.str(), "error reading the delay-line position 999999"))
      << bad.screen.str();
}

// Files of the versions that kept the flood plain's part of each stored
// outflow hold a line of it after each table position; the store keeps no
// such part, so the lines are read past and the run goes on exactly as from
// the file without them, which is what is written back.
TEST(RoutingState, TheFloodPlainOutflowLinesOfEarlierFilesAreIgnored) {
  StateRun first;
  first.options.line3 = "0.01 1000 40 2";
  first.depth = 0.03;
  ASSERT_EQ(first.Start(0, 0), -1) << first.screen.str();
  first.Run(0, 15);
  first.routing->DeleteModule();
  const std::string text = test::ReadFile(first.dir.file("state.ftz"));
  EXPECT_FALSE(Has(text, "Qflood"));
  std::string earlier;
  int added = 0;
  for (const std::string& line : test::Lines(text)) {
    earlier += line + "\n";
    const std::size_t at = line.find(".last[subchannel ");
    if (at == std::string::npos) continue;
    const std::string tributary = line.substr(line.find("(wqtab["));
    earlier += "0.25 0.75 " + tributary.substr(0, tributary.find(".last[")) + ".Qflood" +
               line.substr(at + 5, line.find(']', at) - at - 4) + "[1..2])\n";
    ++added;
  }
  EXPECT_GT(added, 5);
  EXPECT_TRUE(Has(earlier, "0.25 0.75 (wqtab[local tributary 1].Qflood[subchannel 1][1..2])\n"))
      << earlier;

  StateRun now;
  now.options.line3 = "0.01 1000 40 2";
  now.depth = 0.03;
  test::WriteFile(now.dir.file("state.ftz"), text);
  ASSERT_EQ(now.Start(15, 1), -1) << now.screen.str();
  const std::vector<double> expected = now.Run(15, 25);
  StateRun old;
  old.options.line3 = "0.01 1000 40 2";
  old.depth = 0.03;
  test::WriteFile(old.dir.file("state.ftz"), earlier);
  ASSERT_EQ(old.Start(15, 1), -1) << old.screen.str();
  EXPECT_EQ(old.Run(15, 25), expected);
  old.routing->DeleteModule();
  now.routing->DeleteModule();
  EXPECT_EQ(test::ReadFile(old.dir.file("state.ftz")), test::ReadFile(now.dir.file("state.ftz")));
}

TEST(RoutingState, ReadingFaults) {
  StateRun source;
  ASSERT_EQ(source.Start(0, 0), -1);
  source.routing->DeleteModule();
  const std::string text = test::ReadFile(source.dir.file("state.ftz"));
  const std::string after_section = text.substr(text.find('\n') + 1);
  std::string wrong_tracer = text;
  wrong_tracer.replace(wrong_tracer.find("0 3 (tracer/flow"), 1, "1");

  struct Case {
    const char* what;
    bool file;
    std::string content;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no file", false, "", "error opening storage content file "},
      {"no section", true, "[soil_model]\n1\n", "error looking for the section routing_model in "},
      {"section line without line break", true, "[soil_model]\n[routing_model]",
       "error looking for the section routing_model in "},
      {"another element first", true, "[routing_model]\n42 (routing subbasin\n" + after_section,
       "error reading subbasin code in file "},
      {"wrong tracer index", true, wrong_tracer, "error reading tracer code in file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StateRun run;
    if (c.file) test::WriteFile(run.dir.file("state.ftz"), c.content);
    EXPECT_EQ(run.Start(0, 1), c.file ? kCodeStorageContent : kCodeStorageFileOpen);
    EXPECT_TRUE(Has(run.screen.str(), c.message + run.dir.file("state.ftz"))) << run.screen.str();
  }
  StateRun code;
  test::WriteFile(code.dir.file("state.ftz"), "[routing_model]\n42 (routing subbasin\n");
  EXPECT_EQ(code.Start(0, 1), kCodeStorageContent);
  EXPECT_TRUE(Has(code.screen.str(), "state.ftz (position 1)\n"));

  // Modes 0, 2 and 4 never open the file, which does not exist.
  for (int mode : {0, 2, 4}) {
    StateRun run;
    EXPECT_EQ(run.Start(0, mode), -1) << mode;
  }
}

// A NaN that comes into the network, from a state file or with the runoff,
// ends the step with the element and the date instead of routing on.
TEST(RoutingState, ANonFiniteValueEndsTheStepNamingTheElement) {
  StateRun source;
  ASSERT_EQ(source.Start(0, 0), -1);
  source.routing->DeleteModule();
  std::string text = test::ReadFile(source.dir.file("state.ftz"));
  // The first outflow of the first sub-channel of OL 37 at element 5
  // (subbasin 11).
  const std::size_t label = text.find(".Qaus[subchannel 1]", text.find("0 3 (tracer/flow"));
  const std::size_t line = text.rfind('\n', label) + 1;
  text.replace(line, text.find(' ', line) - line, "nan");
  const std::string tail = " in a value that is not a finite number at the end of the step of ";

  // Such a value in the file is refused as it is read.
  StateRun restart;
  test::WriteFile(restart.dir.file("state.ftz"), text);
  EXPECT_EQ(restart.Start(4, 1), kCodeStorageContent);
  EXPECT_TRUE(Has(restart.screen.str(),
                  "error reading the stored outflows of sub-channel 1 of the routing element of "
                  "subbasin 11 in file " +
                      restart.dir.file("state.ftz") + ", line "))
      << restart.screen.str();

  StateRun rain;
  ASSERT_EQ(rain.Start(0, 0), -1);
  rain.Run(0, 2);
  std::vector<double> runoff = Runoff(2);
  runoff[kZone58 - 1] = std::nan("");
  EXPECT_EQ(test::FatalCode([&] { rain.Step(2, runoff); }), kCodeNonFiniteState);
  EXPECT_TRUE(Has(rain.screen.str(),
                  "routing element 1 (subbasin 58) has its outflow" + tail + "1.5.2020 2:00"))
      << rain.screen.str();
}

// Every kind of value line of the block: a word, a value that is not a
// finite number of 0 or more, a value short or too many is FATAL 71 naming
// the file, the element, the line and the value's kind.
TEST(RoutingState, ValuesThatCannotBeStateAreRefusedNamingElementAndLine) {
  StateRun source;
  ASSERT_EQ(source.Start(0, 0), -1) << source.screen.str();
  source.Run(0, 12);
  source.routing->DeleteModule();
  const std::vector<std::string> lines = test::Lines(test::ReadFile(source.dir.file("state.ftz")));
  // The index of the first line that holds `label` after the line `after`.
  const auto find = [&](const std::string& label, const std::string& after) {
    std::size_t i = 0;
    while (i < lines.size() && !Has(lines[i], after)) ++i;
    while (i < lines.size() && !Has(lines[i], label)) ++i;
    return i;
  };
  // The text with word `word` of line `line` replaced (`value` empty: left
  // out; word -1: `value` put in front of the line; word -2: the line left
  // out).
  const auto edited = [&](std::size_t line, int word, const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i != line) {
        out += lines[i] + "\n";
        continue;
      }
      if (word == -2) continue;
      std::istringstream in(lines[i]);
      std::vector<std::string> words{std::istream_iterator<std::string>(in), {}};
      if (word < 0)
        words.insert(words.begin(), value);
      else if (value.empty())
        words.erase(words.begin() + word);
      else
        words[std::size_t(word)] = value;
      std::string joined;
      for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
      out += joined + "\n";
    }
    return out;
  };
  const std::size_t delay = find("", "0 3 (tracer/flow index and tributary subbasin)") + 1;
  const std::size_t qaus = find(".Qaus[subchannel 1]", "0 3 (tracer/flow");
  const std::size_t share = find(".qvzuq[subchannel 1]", "0 3 (tracer/flow");
  const std::size_t record = find("(riverflow_table[3].flow_mm", "");
  const std::size_t speed = find("(riverflow_table[3].flowm3s/speed", "");
  const std::size_t inflow = find("", "0 6 (tracer/flow index and external inflow)") + 1;
  ASSERT_LT(speed, lines.size());
  ASSERT_LT(inflow, lines.size());
  // The last line of the first delay line (before its empty line, if any).
  std::size_t delay_end = qaus - 1;
  while (lines[delay_end].empty()) --delay_end;
  const std::size_t inflow_qaus = find(".Qaus[subchannel 1]", "0 6 (tracer/flow");
  const std::string positive = " is not a finite number of 0 or more";
  const std::string short_line = " values stand before the line \"";
  // `at`: the line the entry names, when not the edited one (index, counted
  // from 0, in the text before the edit).
  struct Case {
    std::size_t line;
    int word;
    std::string value;
    std::string what;
    std::string problem;
    std::size_t at = std::size_t(-1);
  };
  const std::string ol37 = " of the routing element of subbasin 11";
  const Case cases[] = {
      {delay, 0, "abc", "the delay line of tracer/flow index 0 and source 3" + ol37,
       "no number where it stands"},
      {delay, 0, "nan", "the delay line of tracer/flow index 0 and source 3" + ol37,
       "the value nan" + positive},
      {delay, 0, "inf", "the delay line of tracer/flow index 0 and source 3" + ol37,
       "the value inf" + positive},
      {inflow, 0, "-1e-300", "the delay line of tracer/flow index 0 and source 6" + ol37,
       "the value -1e-300" + positive},
      {qaus, 0, "word", "the stored outflows of sub-channel 1" + ol37, "no number where it stands"},
      {qaus, 1, "-1e9", "the stored outflows of sub-channel 1" + ol37,
       "the value -1e+09" + positive},
      {qaus, -1, "0.5", "the stored outflows of sub-channel 1" + ol37,
       "a value more than the block holds"},
      {share, 0, "nan", "the flood-plain share of sub-channel 1" + ol37,
       "the value nan" + positive},
      {share, 0, "x", "the flood-plain share of sub-channel 1" + ol37, "no number where it stands"},
      {share, -1, "0", "the flood-plain share of sub-channel 1" + ol37,
       "a value more than the block holds"},
      {record, 0, "nan", "the river-flow record of source 3" + ol37, "the value nan" + positive},
      {speed, 1, "-inf", "the river-flow record of source 3" + ol37, "the value -inf" + positive},
      {speed, -1, "1", "the river-flow record of source 3" + ol37,
       "a value more than the block holds"},
      // A delay line a value short or long, the short one found at the
      // labelled line after it.
      {delay, 0, "", "the delay line of tracer/flow index 0 and source 3" + ol37, short_line, qaus},
      {delay, -1, "0.5", "the delay line of tracer/flow index 0 and source 3" + ol37,
       "a value more than the block holds", delay_end},
      {inflow, 0, "", "the delay line of tracer/flow index 0 and source 6" + ol37, short_line,
       inflow_qaus},
      // A labelled line missing: the entry names the line that stands there.
      {qaus, -2, "", "the stored outflows of sub-channel 1" + ol37,
       "its line, labelled \".Qaus[subchannel 1]\", is missing; the line holds \"", qaus + 1},
      {speed, -2, "", "the river-flow record of source 3" + ol37,
       "its line, labelled \"(riverflow_table[3].flowm3s/speed\", is missing", speed + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + ": " + c.value);
    ASSERT_LT(c.line, lines.size());
    StateRun run;
    test::WriteFile(run.dir.file("state.ftz"), edited(c.line, c.word, c.value));
    EXPECT_EQ(run.Start(12, 1), kCodeStorageContent);
    const std::string screen = run.screen.str();
    // Lines are counted from 1; a line left out moves the later ones up.
    const std::size_t at = c.at == std::size_t(-1) ? c.line : c.at;
    const std::size_t number = at + 1 - (c.word == -2 && at > c.line ? 1 : 0);
    EXPECT_TRUE(Has(screen, "error reading " + c.what + " in file " + run.dir.file("state.ftz") +
                                ", line " + std::to_string(number) + ": "))
        << screen;
    EXPECT_TRUE(Has(screen, c.problem)) << screen;
  }
  // The boundary, 0, is a state.
  StateRun zero;
  test::WriteFile(zero.dir.file("state.ftz"), edited(qaus, 0, "0"));
  EXPECT_EQ(zero.Start(12, 1), -1) << zero.screen.str();
}

TEST(RoutingState, WritingFaults) {
  // Output into a directory that does not exist; the statistics table
  // elsewhere.
  const auto into_missing = [](RoutingModelFixture& f, RoutingModelFixture::Options& o) {
    f.settings.output_directory = f.dir.file("missing") + "/";
    o.qstat = f.dir.file("Qstat.dat") + " 2001";
  };
  // A file the soil model names must be written.
  StateRun named;
  into_missing(named, named.options);
  ASSERT_EQ(named.Start(0, 0), -1) << named.screen.str();
  EXPECT_EQ(test::FatalCode([&] { named.routing->DeleteModule(); }), kCodeWriteError);
  EXPECT_TRUE(Has(named.screen.str(), "\"" + named.dir.file("missing/state.ftz") + "\""));

  // Without a name the state goes to "storage.ftz"; a failure there is the
  // same write error.
  RoutingModelFixture unnamed;
  ASSERT_EQ(unnamed.Build(unnamed.Section(Network(), {})), -1);
  ASSERT_EQ(unnamed.Link(), -1);
  unnamed.routing->DeleteModule();
  EXPECT_TRUE(Has(test::ReadFile(unnamed.dir.file("storage.ftz")), "[routing_model]\n58 (routing"));
  RoutingModelFixture lost;
  RoutingModelFixture::Options o;
  into_missing(lost, o);
  ASSERT_EQ(lost.Build(lost.Section(Network(), o)), -1) << lost.screen.str();
  ASSERT_EQ(lost.Link(), -1);
  EXPECT_EQ(test::FatalCode([&] { lost.routing->DeleteModule(); }), kCodeWriteError);
  EXPECT_TRUE(Has(lost.screen.str(), "\"" + lost.dir.file("missing/storage.ftz") + "\""))
      << lost.screen.str();
}

TEST(RoutingState, NothingIsWrittenBeforeTheSetUpIsComplete) {
  RoutingModelFixture f;
  ASSERT_EQ(f.Build(f.Section(Network(), {})), -1);
  f.routing->DeleteModule();
  EXPECT_FALSE(std::filesystem::exists(f.dir.file("storage.ftz")));
}

}  // namespace
}  // namespace torva
