/*
 * Checks how SectionReader finds sections in a control file and takes values, pairs, words and
 * whole lines from it. A test writes a small file, opens it and reads from the current position,
 * which each successful read moves on; FindSection goes back to the top first. Input that cannot
 * be used ends in a fatal error, which FatalCode turns into a code, with -1 for none, while the
 * message is caught in a string stream. Limits on length are tested on both sides of the border,
 * and the last tests cover closing and the release of the file.
 */
#include "app/base/section_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "model_fixture.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::FatalCode;

// Open file descriptors of this process.
std::size_t OpenFiles() {
  // The iterator holds a descriptor of its own while it counts. This adds the same amount to each
  // call, so only differences between two calls mean something.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

// The reader is built from diag_ and owner_, so both are declared before it. The screen text
// gathers over a whole test; tests that loop over cases clear it for each one.
class SectionReaderTest : public testing::Test {
 protected:
  // Writes the content and opens it in the reader.
  SectionReader& Write(const std::string& content) {
    // There is one file and one reader per test, so a further call replaces the content and starts
    // from the top. References returned earlier then read the new content as well.
    const std::string path = dir_.file("control.txt");
    test::WriteFile(path, content);
    EXPECT_TRUE(reader_.Open(path));
    return reader_;
  }
  test::TempDir dir_;
  std::ostringstream screen_;
  DiagStream diag_{screen_};
  std::string owner_ = "snow_model";
  SectionReader reader_{diag_, owner_};
};

using Value = std::variant<int, long, double, std::string, char>;

// The type held in the expected value also selects which kind of value is read.
struct ValueCase {
  const char* content;
  Value expected;
  const char* rest;
};

TEST_F(SectionReaderTest, ReadValueTakesOneValueAndTheRestOfItsLine) {
  const ValueCase cases[] = {
      {"12 snow depth\n", 12, " snow depth"},
      {"  -7\tmethod\n", -7, "\tmethod"},
      {"\n\n42\n", 42, ""},
      {"123456789012 cells\n", 123456789012L, " cells"},
      {"3.25e2 mm\n", 325.0, " mm"},
      {"-0.5", -0.5, ""},
      {"out/grids/a.asc # file\n", std::string("out/grids/a.asc"), " # file"},
      {"Iinterpolate\n", 'I', "interpolate"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.content);
    SectionReader& file = Write(c.content);
    // Starts with a text that no case expects, so an empty rest has to come from the reader.
    std::string rest = "old";
    // The copy only puts the right type into the variant, so that visit calls ReadValue for it.
    Value got = c.expected;
    std::visit([&](auto& v) { rest = file.ReadValue(v, "value"); }, got);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(rest, c.rest);
  }
  EXPECT_EQ(screen_.str(), "");
}

// A number field that holds more than a number is named with its line, not
// read as the number at its start.
TEST_F(SectionReaderTest, ANumberFieldHoldsOnlyANumber) {
  // The value's type decides what counts as a number: 12.5 is refused only because a whole number
  // is asked for.
  struct Case {
    const char* content;
    Value value;
    const char* word;
  } cases[] = {
      {"[a]\n46,5   latitude\n", 0.0, "46,5"},
      {"[a]\n\n  12abc\n", 0, "12abc"},
      {"[a]\n12.5 snow depth\n", 0, "12.5"},
      {"[a]\n7L\n", 0L, "7L"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    screen_.str("");
    SectionReader& file = Write(c.content);
    file.FindSection("[a]", true);
    Value got = c.value;
    std::visit(
        [&](auto& v) {
          EXPECT_EQ(FatalCode([&] { file.ReadValue(v, "Albedo"); }), kCodeControlFile);
        },
        got);
    EXPECT_EQ(screen_.str(), "error in control file, Albedo in snow_model, line " +
                                 std::string(c.content[4] == '\n' ? "3" : "2") + " of " +
                                 dir_.file("control.txt") + ": \"" + c.word +
                                 "\" is not a number\n");
  }
  int a = 0;
  int b = 0;
  // The check also covers the second value of a pair and, below, Scan.
  EXPECT_EQ(FatalCode([&] { Write("3 4x\n").ReadValues(a, b, "pair"); }), kCodeControlFile);
  double d = 0;
  EXPECT_EQ(FatalCode([&] { Write("2,5\n").Scan(d); }), kCodeControlFile);
  EXPECT_NE(screen_.str().find("line 1 of " + dir_.file("control.txt") + ": \"2,5\""),
            std::string::npos)
      << screen_.str();
}

TEST_F(SectionReaderTest, KnownKeysAndTheNearestOne) {
  static constexpr std::array<std::string_view, 2> kKeys{"max_error", "max_iterations"};
  // A comment or a semicolon may follow the number. The blank line ends the section, so the key x
  // is not reported as unknown.
  SectionReader& file = Write("[t]\nmax_error = 0.5 a comment\n  max_iterations=7;\n\nx = 1\n");
  const std::vector<KeyValueLine> lines = file.ReadKnownKeys("[t]", kKeys);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].key, "max_error");
  EXPECT_EQ(file.RequireNumber(lines[0], "[t]"), 0.5);
  EXPECT_EQ(lines[1].where, "line 3 of " + dir_.file("control.txt"));
  EXPECT_EQ(file.RequireNumber(lines[1], "[t]"), 7.0);
  // A missing section gives an empty list and no error.
  EXPECT_TRUE(Write("[u]\n").ReadKnownKeys("[t]", kKeys).empty());

  struct Case {
    const char* content;
    const char* text;
  } cases[] = {
      {"[t]\nmax_eror = 1\n",
       "unknown key \"max_eror\" in [t], line 2 of CONTROL; did you mean max_error?"},
      {"[t]\nMAX_ITERATIONS = 1\n", "did you mean max_iterations?"},
      {"[t]\ntolerance = 3\n", "known keys: max_error, max_iterations"},
      {"[t]\nmax_iterations 50\n",
       "\"<key> = <value>\" expected in [t], line 2 of CONTROL: \"max_iterations 50\""},
      {"[t]\nmax_error = 46,5\n", "max_error in [t], line 2 of CONTROL: \"46,5\" is not a number"},
      {"[t]\nmax_error =\n", "\"\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    screen_.str("");
    SectionReader& reader = Write(c.content);
    // Unknown keys and lines without an equals sign fail in ReadKnownKeys, bad numbers only in
    // RequireNumber, so both run under the same check.
    EXPECT_EQ(FatalCode([&] {
                for (const KeyValueLine& l : reader.ReadKnownKeys("[t]", kKeys))
                  reader.RequireNumber(l, "[t]");
              }),
              kCodeControlFile);
    std::string text = c.text;
    // The path of the temporary directory is known only at run time, so the expected text holds a
    // placeholder of 7 letters for it.
    const std::size_t at = text.find("CONTROL");
    if (at != std::string::npos) text.replace(at, 7, dir_.file("control.txt"));
    EXPECT_NE(screen_.str().find(text), std::string::npos) << screen_.str();
  }
  EXPECT_EQ(NearestKey(
                "DefaultOutputDirectroy",
                std::array<std::string_view, 2>{"InitialStateDirectory", "DefaultOutputDirectory"}),
            "DefaultOutputDirectory");
  // Without a key that is close enough, the answer is empty.
  EXPECT_EQ(NearestKey("abc", kKeys), "");
}

TEST_F(SectionReaderTest, ValuesAreReadOnePerLineInOrder) {
  SectionReader& file = Write("5 first 9\n2.5 second\nname third\n");
  int i = 0;
  double d = 0;
  std::string s;
  // Each read uses up its line, so the 9 left on the first line is not taken for the next value.
  file.ReadValue(i, "first");
  file.ReadValue(d, "second");
  const std::string rest = file.ReadValue(s, "third");
  EXPECT_EQ(i, 5);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(s, "name");
  EXPECT_EQ(rest, " third");
}

TEST_F(SectionReaderTest, UnreadableValueShowsTheNextWordThenFails) {
  const std::string xml = dir_.file("diag.xml");
  // Level 4 lets the debug entry into the log file, where the word and the failure can be told
  // apart by their levels.
  diag_.open(xml, 4);
  SectionReader& file = Write("snow 12\n");
  int v = 0;
  EXPECT_EQ(FatalCode([&] { file.ReadValue(v, "Method"); }), kCodeControlFile);
  // The word does not begin like a number, so it counts as a missing value and not as a bad
  // number. Only the word itself is shown, not the 12 behind it.
  EXPECT_EQ(screen_.str(),
            "--> In .\n  Next line in Torva control file: \n"
            "snow\n"
            "error in control file, Method; snow_modelnot found!\n");
  // The log is closed before it is read back, so that its entries are in the file.
  diag_.close();
  const std::string log = test::ReadFile(xml);
  // The word is a DEBUG entry of its own; the failure is FATAL.
  EXPECT_NE(log.find("<line level=\"4\" description= \"snow\"/>"), std::string::npos) << log;
  EXPECT_NE(log.find("<line level=\"0\" description= \"error in control file, Method; "
                     "snow_modelnot found!\"/>"),
            std::string::npos)
      << log;
}

TEST_F(SectionReaderTest, ValueMissingAtTheEndOfTheFileFails) {
  SectionReader& file = Write("\n  \n");
  double v = 0;
  EXPECT_EQ(FatalCode([&] { file.ReadValue(v, "Albedo"); }), kCodeControlFile);
  // Only blanks are left, so the word shown is empty and its line stays blank.
  EXPECT_EQ(screen_.str(),
            "--> In .\n  Next line in Torva control file: \n\n"
            "error in control file, Albedo; snow_modelnot found!\n");
}

TEST_F(SectionReaderTest, TheOwnerNameIsTakenWhenTheEntryIsWritten) {
  SectionReader& file = Write("x\n");
  // The name changes after the reader was built, and the message shows the new, empty one. The
  // reader thus refers to the string instead of keeping its text, and owner_ has to outlive it.
  owner_ = "";
  int v = 0;
  EXPECT_EQ(FatalCode([&] { file.ReadValue(v, "Method"); }), kCodeControlFile);
  EXPECT_NE(screen_.str().find("error in control file, Method; not found!\n"), std::string::npos)
      << screen_.str();
}

TEST_F(SectionReaderTest, ReadValuesTakesAPair) {
  // One pair per line, whatever follows on it. 9000000000 does not fit into 32 bits and so needs
  // the long version.
  SectionReader& file =
      Write("3 4 rows and columns\n1.5 0.25\n-8 9000000000 cells\nin.asc out.asc files\n");
  int a = 0;
  int b = 0;
  double x = 0;
  double y = 0;
  long l1 = 0;
  long l2 = 0;
  std::string s1;
  std::string s2;
  EXPECT_EQ(file.ReadValues(a, b, "pair"), " rows and columns");
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(file.ReadValues(x, y, "pair"), "");
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(y, 0.25);
  EXPECT_EQ(file.ReadValues(l1, l2, "pair"), " cells");
  EXPECT_EQ(l1, -8);
  EXPECT_EQ(l2, 9000000000L);
  EXPECT_EQ(file.ReadValues(s1, s2, "pair"), " files");
  EXPECT_EQ(s1, "in.asc");
  EXPECT_EQ(s2, "out.asc");
}

TEST_F(SectionReaderTest, IncompletePairFailsWithoutShowingTheNextWord) {
  for (const bool text : {false, true}) {
    SCOPED_TRACE(text);
    screen_.str("");
    // The text pair ends with the file after its first word; the number pair meets a word that
    // does not begin like a number. Both count as missing.
    SectionReader& file = Write(text ? "single" : "7 days\n");
    int a = 0;
    int b = 0;
    std::string s1;
    std::string s2;
    EXPECT_EQ(FatalCode([&] {
                if (text)
                  file.ReadValues(s1, s2, "Interval");
                else
                  file.ReadValues(a, b, "Interval");
              }),
              kCodeControlFile);
    EXPECT_EQ(screen_.str(), "error in control file, Interval; snow_modelnot found!\n");
  }
}

// A line after its value may hold 2399 more characters; the text "%s" reads
// at most 2400.
TEST_F(SectionReaderTest, LineLengthLimitIsKeptAndOverLongInputIsFatal) {
  struct LimitCase {
    std::string content;
    bool value_is_text;
    bool fits;
  };
  // The rest includes the blank after the value: 2398 letters make 2399 characters and fit, one
  // more does not. A text value has its own limit of 2400, separate from what follows it.
  const LimitCase cases[] = {
      {"7 " + std::string(2398, 'c') + "\n", false, true},
      {"7 " + std::string(2399, 'c') + "\n", false, false},
      {"7 " + std::string(2398, 'c'), false, true},
      {std::string(2400, 'p') + " x\n", true, true},
      {std::string(2401, 'p') + " x\n", true, false},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.content.size());
    screen_.str("");
    SectionReader& file = Write(c.content);
    std::string rest;
    int n = 0;
    std::string text;
    const int code = FatalCode([&] {
      if (c.value_is_text)
        rest = file.ReadValue(text, "Grid file");
      else
        rest = file.ReadValue(n, "Count");
    });
    if (c.fits) {
      EXPECT_EQ(code, -1);
      // The value and its rest together must give the whole line without its break, so no
      // character is lost. The number 7 counts as one.
      EXPECT_EQ(rest.size() + (c.value_is_text ? text.size() : 1),
                c.content.size() - (c.content.back() == '\n'));
    } else {
      EXPECT_EQ(code, kCodeControlFile);
      const std::string what = c.value_is_text ? "Grid file" : "Count";
      // A search from the end limited to position 0 finds the text only at the very start, so this
      // compares the beginning of the message.
      EXPECT_EQ(screen_.str().rfind("error in control file, " + what +
                                        " in snow_model is longer than 2400 characters: ",
                                    0),
                0u)
          << screen_.str();
    }
  }
}

// A value line of 2399, 2400 and 2401 characters (line break not counted):
// the last is the one FATAL, with the start of the rest shown.
TEST_F(SectionReaderTest, ValueLineOf2400CharactersIsTheLongestThatFits) {
  struct Case {
    std::size_t length;
    int code;
  };
  // The message shows the first 80 characters of the rest: the blank and 79 letters, then three
  // dots.
  const std::string shown = " " + std::string(79, 'c') + "...";
  for (const Case& c : {Case{2399, -1}, Case{2400, -1}, Case{2401, kCodeControlFile}}) {
    SCOPED_TRACE(c.length);
    screen_.str("");
    // Two characters go to the value and the blank, so the whole line has the length of the case.
    SectionReader& file = Write("7 " + std::string(c.length - 2, 'c') + "\n8\n");
    int n = 0;
    EXPECT_EQ(FatalCode([&] { file.ReadValue(n, "Count"); }), c.code);
    if (c.code == -1) {
      EXPECT_EQ(screen_.str(), "");
      // Reading the 8 shows that the longest allowed line was used up whole, with nothing left
      // over for the next read.
      file.ReadValue(n, "Next");
      EXPECT_EQ(n, 8);
    } else {
      EXPECT_EQ(screen_.str(),
                "error in control file, Count in snow_model is longer than 2400 characters: " +
                    shown + "\n");
    }
  }
}

// A next value of 0 means that nothing is read after the search.
struct SectionCase {
  const char* content;
  bool found;
  int next;  // the value after the header when found
};

TEST_F(SectionReaderTest, FindSectionMatchesTheFirstWordOfALineExactly) {
  // Blanks before the header and text after a blank are accepted, but another letter case, a word
  // in front or a letter attached to the header is not. A header on the last line without a line
  // break is not found either.
  const SectionCase cases[] = {
      {"[model_time]\n1\n[snow_model]\n2\n", true, 2},
      {"\n\n   [snow_model]  the snow\n5\n", true, 5},
      {"[snow_model]\n", true, 0},
      {"[Snow_Model]\n2\n", false, 0},
      {"[SNOW_MODEL]\n2\n", false, 0},
      {"x [snow_model]\n2\n", false, 0},
      {"[snow_model]x\n2\n", false, 0},
      {"[model_time]\n[snow_model]", false, 0},
      {"", false, 0},
  };
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.content);
    SectionReader& file = Write(c.content);
    EXPECT_EQ(file.FindSection("[snow_model]", false), c.found);
    if (c.found && c.next != 0) {
      int v = 0;
      file.ReadValue(v, "next");
      EXPECT_EQ(v, c.next);
    }
  }
  EXPECT_EQ(screen_.str(), "");
}

TEST_F(SectionReaderTest, KeyValueSectionEndsAtABlankLineOrTheNextHeader) {
  // Lines come back without leading blanks and without the carriage return, and a line without an
  // equals sign is kept as it is. A line of blanks or an indented header ends the section.
  struct Case {
    const char* content;
    std::vector<std::string> lines;
  } cases[] = {
      {"[a]\n1\n[tuning]\r\n  a = 1\r\n\tb=2\nc\n", {"a = 1", "b=2", "c"}},
      {"[tuning]\na = 1\n \t\r\nb = 2\n", {"a = 1"}},
      {"[tuning]\na = 1\n  [next]\nb = 2\n", {"a = 1"}},
      {"[tuning]\na = 1", {"a = 1"}},
      {"[tuning]", {}},
      {"[other]\na = 1\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(Write(c.content).ReadKeyValueSection("[tuning]"), c.lines);
  }
  EXPECT_EQ(screen_.str(), "");
}

TEST_F(SectionReaderTest, NumberAfterEquals) {
  EXPECT_EQ(NumberAfterEquals("a = 0.5 // note"), 0.5);
  EXPECT_EQ(NumberAfterEquals("a=-2e-3"), -2e-3);
  // The number after the first equals sign counts; what follows a blank or a semicolon is ignored.
  // A comma or letters attached to it leave no number at all.
  EXPECT_EQ(NumberAfterEquals("a = 1 = 2"), 1.0);
  EXPECT_EQ(NumberAfterEquals("a 0.5"), std::nullopt);
  EXPECT_EQ(NumberAfterEquals("a = x"), std::nullopt);
  EXPECT_EQ(NumberAfterEquals("a ="), std::nullopt);
  EXPECT_EQ(NumberAfterEquals("a = 46,5"), std::nullopt);
  EXPECT_EQ(NumberAfterEquals("a = 12abc"), std::nullopt);
  EXPECT_EQ(NumberAfterEquals("a = 2;"), 2.0);
  // This form of RequireNumber works on the given text alone, so an empty file is enough; the
  // message quotes the text instead of a line number.
  SectionReader& file = Write("");
  EXPECT_EQ(file.RequireNumber("k = 3", "k", "[t]"), 3.0);
  EXPECT_EQ(FatalCode([&] { file.RequireNumber("k = ?", "k", "[t]"); }), kCodeControlFile);
  EXPECT_NE(
      screen_.str().find(R"(error in control file, "k = <number>" expected in [t], line "k = ?")"),
      std::string::npos)
      << screen_.str();
}

TEST_F(SectionReaderTest, FindSectionStartsFromTheTopAndPassesOverLongLines) {
  // The first [b] ends a line of over 5000 characters and is not its first word, so the match has
  // to be the later one, which leads to 2.
  SectionReader& file = Write("[a]\n1\n" + std::string(5000, 'w') + " [b]\n[b]\n2\n");
  int v = 0;
  EXPECT_TRUE(file.FindSection("[b]", false));
  file.ReadValue(v, "b");
  EXPECT_EQ(v, 2);
  // This header lies before the current position and is found only because the search starts again
  // from the top.
  EXPECT_TRUE(file.FindSection("[a]", false));
  file.ReadValue(v, "a");
  EXPECT_EQ(v, 1);
}

TEST_F(SectionReaderTest, MissingSectionWithReportIsFatal) {
  SectionReader& file = Write("[model_time]\n1\n");
  // With the second argument true a missing section is fatal; with false the same search only
  // returns false.
  EXPECT_EQ(FatalCode([&] { file.FindSection("[snow_model]", true); }), kCodeControlFile);
  EXPECT_EQ(screen_.str(), "error in control file, [snow_model]; (EOF)not found!\n");
}

TEST_F(SectionReaderTest, FileThatDidNotOpenReadsNothing) {
  SectionReader file(diag_, owner_);
  // The path is kept although opening failed, so it is still there for a message.
  EXPECT_FALSE(file.Open(dir_.file("missing.txt")));
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(file.path(), dir_.file("missing.txt"));
  EXPECT_FALSE(file.FindSection("[snow_model]", false));
  int v = 0;
  // Reads that must deliver a value are fatal without a file, while Scan and the line readers only
  // report that there is nothing.
  EXPECT_EQ(FatalCode([&] { file.ReadValue(v, "Method"); }), kCodeControlFile);
  EXPECT_EQ(FatalCode([&] { file.ReadValues(v, v, "Pair"); }), kCodeControlFile);
  EXPECT_FALSE(file.Scan(v));
  std::string line;
  EXPECT_FALSE(file.ReadLine(line, "a line"));
  EXPECT_FALSE(file.ReadLongLine(line));
  EXPECT_FALSE(file.ReadNonBlankLine(line));
  EXPECT_EQ(file.ReadLinePiece(), "");
  EXPECT_EQ(file.Tell(), -1);
  // Closing a reader without a file is allowed and raises no error.
  EXPECT_EQ(FatalCode([&] { file.Close(); }), -1);
}

TEST_F(SectionReaderTest, ScanReadsOneValueAndLeavesTheLine) {
  SectionReader& file = Write("12 2.5 x 4\n");
  int i = -1;
  double d = -1.0;
  EXPECT_TRUE(file.Scan(i));
  EXPECT_TRUE(file.Scan(d));
  // A failed scan leaves the variable at 12 and the word in place for the next read, so the rest
  // of the line starts with it.
  EXPECT_FALSE(file.Scan(i));  // "x": the value stays, the blank before it is passed
  EXPECT_EQ(i, 12);
  EXPECT_EQ(d, 2.5);
  const ControlLine rest = file.ReadRestOfLine();
  EXPECT_EQ(rest.text, "x 4");
  EXPECT_TRUE(rest.had_line_break);
  EXPECT_FALSE(rest.too_long);
}

TEST_F(SectionReaderTest, WordsPassOverLineBreaksAndKeepTheLineLimit) {
  // Line breaks separate words like blanks do. The word of 2400 letters fits exactly; the one of
  // 2401 is cut to 2400 and flagged.
  SectionReader& file =
      Write("  one\n\n\ttwo " + std::string(2400, 'a') + " " + std::string(2401, 'b') + "\n");
  std::string word;
  // Starts as true so that the first read has to reset it.
  bool too_long = true;
  EXPECT_TRUE(file.ReadWord(word, too_long));
  EXPECT_EQ(word, "one");
  EXPECT_FALSE(too_long);
  EXPECT_TRUE(file.ReadWord(word, too_long));
  EXPECT_EQ(word, "two");
  EXPECT_TRUE(file.ReadWord(word, too_long));
  EXPECT_EQ(word, std::string(2400, 'a'));
  EXPECT_FALSE(too_long);
  EXPECT_TRUE(file.ReadWord(word, too_long));
  EXPECT_EQ(word, std::string(2400, 'b'));
  EXPECT_TRUE(too_long);
  // The letter cut off the long word does not come back as a word of its own, and a failed read
  // clears both results.
  EXPECT_FALSE(file.ReadWord(word, too_long));
  EXPECT_EQ(word, "");
  EXPECT_FALSE(too_long);
}

TEST_F(SectionReaderTest, RestOfLineKeeps2399Characters) {
  struct Case {
    std::string content;
    std::size_t kept;
    bool had_line_break;
    bool too_long;
  };
  // With 2400 characters only 2399 are kept, but the reader still goes on to the line break and
  // reports it together with the flag. At the end of the file there is no break to report.
  const Case cases[] = {
      {std::string(2399, 'r') + "\nnext", 2399, true, false},
      {std::string(2400, 'r') + "\nnext", 2399, true, true},
      {std::string(5, 'r'), 5, false, false},
      {"\nnext", 0, true, false},
      {"", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.size());
    SectionReader& file = Write(c.content);
    const ControlLine line = file.ReadRestOfLine();
    EXPECT_EQ(line.text, std::string(c.kept, 'r'));
    EXPECT_EQ(line.had_line_break, c.had_line_break);
    EXPECT_EQ(line.too_long, c.too_long);
  }
}

TEST_F(SectionReaderTest, WholeLinesUpTo2400CharactersAndBeyondAsFatal) {
  struct Case {
    std::size_t length;
    int code;
  };
  for (const Case& c : {Case{2399, -1}, Case{2400, -1}, Case{2401, kCodeControlFile}}) {
    SCOPED_TRACE(c.length);
    screen_.str("");
    // The second line has no line break and must still be delivered; only the read after it
    // returns false.
    SectionReader& file = Write(std::string(c.length, 'l') + "\nsecond");
    std::string line;
    bool got = false;
    EXPECT_EQ(FatalCode([&] { got = file.ReadLine(line, "a line of section [m]"); }), c.code);
    if (c.code == -1) {
      EXPECT_TRUE(got);
      EXPECT_EQ(line, std::string(c.length, 'l'));
      EXPECT_TRUE(file.ReadLine(line, "a line of section [m]"));
      EXPECT_EQ(line, "second");
      EXPECT_FALSE(file.ReadLine(line, "a line of section [m]"));
    } else {
      EXPECT_EQ(screen_.str(),
                "error in control file, a line of section [m] is longer than 2400 characters: " +
                    std::string(80, 'l') + "...\n");
    }
  }
}

TEST_F(SectionReaderTest, OtherLineForms) {
  SectionReader& file =
      Write(std::string(3000, 'x') + "\n\n  \t\n" + std::string(2500, 'y') + "\nlast");
  std::string line;
  // A long line whole.
  EXPECT_TRUE(file.ReadLongLine(line));
  EXPECT_EQ(line, std::string(3000, 'x'));
  // Blank lines passed over, the next one cut at the limit.
  EXPECT_TRUE(file.ReadNonBlankLine(line));
  // Only 2400 of the 2500 letters are delivered. The other 100 are dropped, since the next read
  // gives the line after them.
  EXPECT_EQ(line, std::string(2400, 'y'));
  EXPECT_TRUE(file.ReadNonBlankLine(line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(file.ReadNonBlankLine(line));
  EXPECT_FALSE(file.ReadLongLine(line));

  // Pieces as a line buffer of 2400 bytes takes them, the break included.
  SectionReader& pieces = Write(std::string(2500, 'p') + "\n\nend");
  // A piece holds at most 2399 characters, one less than the buffer. The other 101 letters follow
  // with the line break, which shows the caller that the line is complete; an empty piece means
  // the end of the file.
  EXPECT_EQ(pieces.ReadLinePiece(), std::string(2399, 'p'));
  EXPECT_EQ(pieces.ReadLinePiece(), std::string(101, 'p') + "\n");
  EXPECT_EQ(pieces.ReadLinePiece(), "\n");
  EXPECT_EQ(pieces.ReadLinePiece(), "end");
  EXPECT_EQ(pieces.ReadLinePiece(), "");

  // Passing over a line, and the position for readers that take over.
  SectionReader& skip = Write("abc def\nxyz");
  skip.SkipLine();
  // Seven characters and the line break are passed, so the next line begins at byte 8.
  EXPECT_EQ(skip.Tell(), 8);
  EXPECT_TRUE(skip.ReadLongLine(line));
  EXPECT_EQ(line, "xyz");
  EXPECT_EQ(screen_.str(), "");
}

TEST_F(SectionReaderTest, TheFileIsClosedOnScopeExit) {
  const std::string path = dir_.file("control.txt");
  test::WriteFile(path, "[m]\n1\n");
  // The count is taken before a reader is opened, so the checks below compare with what the
  // process had open anyway.
  const std::size_t before = OpenFiles();
  {
    SectionReader file(diag_, owner_);
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(OpenFiles(), before + 1);
    // A second open replaces the first file.
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(OpenFiles(), before + 1);
  }
  EXPECT_EQ(OpenFiles(), before);
  // Also when a FATAL leaves the scope.
  EXPECT_EQ(FatalCode([&] {
              // This reader lives inside the call that fails, so its file is closed only if the
              // fatal error runs its destructor on the way out.
              SectionReader file(diag_, owner_);
              file.Open(path);
              file.FindSection("[other]", true);
            }),
            kCodeControlFile);
  EXPECT_EQ(OpenFiles(), before);
}

TEST_F(SectionReaderTest, ADirectoryIsRefusedLikeAMissingFile) {
  SectionReader file(diag_, owner_);
  // Linux lets a directory be opened for reading and fails only at the first read, so a successful
  // open alone would not tell it from a file.
  EXPECT_FALSE(file.Open(dir_.path().string()));
  EXPECT_FALSE(file.is_open());
}

TEST_F(SectionReaderTest, CloseReportsAStreamErrorAsFatal11) {
  // The memory of this process opens for reading but fails at the first
  // read (its first page is not mapped).
  const std::string unreadable = "/proc/self/mem";
  for (const bool report : {true, false}) {
    SCOPED_TRACE(report);
    screen_.str("");
    SectionReader file(diag_, owner_);
    ASSERT_TRUE(file.Open(unreadable));
    // The search makes the read that fails. It looks like a missing section at this point, and the
    // error shows only when the file is closed.
    EXPECT_FALSE(file.FindSection("[m]", false));
    if (report) {
      EXPECT_EQ(FatalCode([&] { file.Close(); }), kCodeControlClose);
      EXPECT_EQ(screen_.str(), "error closing " + unreadable + "\n");
    } else {
      // TryClose reports the same error through its result alone, without a message.
      EXPECT_FALSE(file.TryClose());
      EXPECT_EQ(screen_.str(), "");
    }
    // The file is given up in both ways of closing, even after an error.
    EXPECT_FALSE(file.is_open());
  }
  SectionReader& good = Write("[m]\n");
  EXPECT_TRUE(good.TryClose());
  // Discard may follow a close that has already happened.
  good.Discard();
  EXPECT_FALSE(good.is_open());
}

TEST(ControlLineTooLong, OneWordingForEveryOverLongText) {
  // The subject and the limit are printed as given, so callers with different limits share the
  // wording. A value of up to 80 characters would be shown whole, as the one of 5 is; the one of
  // 81 is cut and gets dots. Without a value the colon goes as well.
  struct Case {
    const char* subject;
    std::size_t limit;
    std::optional<std::string> value;
    std::string expected;
  };
  const Case cases[] = {
      {"path in snow_model", 2400, std::string(5, 'v'),
       "error in control file, path in snow_model is longer than 2400 characters: vvvvv\n"},
      {"a line of run.ctl", 2399, std::string(81, 'v'),
       "error in control file, a line of run.ctl is longer than 2399 characters: " +
           std::string(80, 'v') + "...\n"},
      {"scenario grid for month 3 in T", 2400, std::nullopt,
       "error in control file, scenario grid for month 3 in T is longer than 2400 characters\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream screen;
    DiagStream diag(screen);
    EXPECT_EQ(FatalCode([&] {
                // The optional string is turned into an optional view by hand. The view points
                // into the case, which outlives the call.
                ControlLineTooLong(
                    diag, c.subject, c.limit,
                    c.value ? std::optional<std::string_view>(*c.value) : std::nullopt);
              }),
              kCodeControlFile);
    EXPECT_EQ(screen.str(), c.expected);
  }
}

}  // namespace
}  // namespace torva
