/*
 * Checks how a model object reads the control file: finding a section header, then taking values
 * line by line from there. Each test writes a small file, opens it as a ControlFile and passes it
 * to the object, and the file's read position carries over from one call to the next. Input that
 * is missing, unreadable or too long must end in a fatal error with kCodeControlFile, and the
 * message is compared through the fixture's screen stream.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "app/model_object.h"
#include "model_fixture.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::FatalCode;
using test::ModelFixture;
using test::NamedModelObject;

class ControlFileTest : public testing::Test {
 protected:
  // Each call overwrites the same control.txt and returns a newly opened file positioned at its
  // start.
  ControlFile Write(const std::string& content) {
    const std::string path = dir_.file("control.txt");
    test::WriteFile(path, content);
    ControlFile file(path);
    EXPECT_TRUE(file.is_open());
    return file;
  }
  test::TempDir dir_;
  ModelFixture fx_;
  // Declared after fx_ because it is built on that fixture's settings. The name appears in the
  // expected error messages.
  NamedModelObject obj_{fx_.settings, "snow_model"};
};

using Value = std::variant<int, long, double, std::string, char>;

// The type held by expected decides which type is read; rest is what must remain of the line,
// without its newline.
struct ValueCase {
  const char* content;
  Value expected;
  const char* rest;
};

TEST_F(ControlFileTest, ReadValueTakesOneValueAndTheRestOfItsLine) {
  const ValueCase cases[] = {
      {"12.5 snow depth\n", 12, ".5 snow depth"},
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
    ControlFile file = Write(c.content);
    // Starts with text so that the cases with an empty remainder show that rest is overwritten and
    // not left alone.
    std::string rest = "old";
    // The copy gives the variant the right alternative, so that visit calls ReadValue with a
    // variable of that type.
    Value got = c.expected;
    std::visit([&](auto& v) { EXPECT_EQ(obj_.ReadValue(file, v, "value", rest), 1); }, got);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(rest, c.rest);
  }
  EXPECT_EQ(fx_.screen.str(), "");
}

TEST_F(ControlFileTest, ValuesAreReadOnePerLineInOrder) {
  // The 9 is a valid number but belongs to the rest of the first line, so the second call must go
  // on to 2.5 on the next line.
  ControlFile file = Write("5 first 9\n2.5 second\nname third\n");
  int i = 0;
  double d = 0;
  std::string s;
  std::string rest;
  obj_.ReadValue(file, i, "first", rest);
  obj_.ReadValue(file, d, "second", rest);
  obj_.ReadValue(file, s, "third", rest);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(s, "name");
  EXPECT_EQ(rest, " third");
}

TEST_F(ControlFileTest, UnreadableValueShowsTheNextWordThenFails) {
  const std::string xml = dir_.file("diag.xml");
  // Opened before the read so that the word and the failure both reach the XML log as well as the
  // screen.
  fx_.diag.open(xml, 4);
  ControlFile file = Write("snow 12\n");
  int v = 0;
  std::string rest;
  EXPECT_EQ(FatalCode([&] { obj_.ReadValue(file, v, "Method", rest); }), kCodeControlFile);
  EXPECT_EQ(fx_.screen.str(),
            "--> In .\n  Next line in Torva control file: \n"
            "snow\n"
            "error in control file, Method; snow_modelnot found!\n");
  // The log is closed first, so that the text read back is complete.
  fx_.diag.close();
  const std::string log = test::ReadFile(xml);
  // The word is a DEBUG entry of its own; the failure is FATAL.
  EXPECT_NE(log.find("<line level=\"4\" description= \"snow\"/>"), std::string::npos) << log;
  EXPECT_NE(log.find("<line level=\"0\" description= \"error in control file, Method; "
                     "snow_modelnot found!\"/>"),
            std::string::npos)
      << log;
}

TEST_F(ControlFileTest, ValueMissingAtTheEndOfTheFileFails) {
  // Only blank lines remain, so the word shown before the error is empty.
  ControlFile file = Write("\n  \n");
  double v = 0;
  std::string rest;
  EXPECT_EQ(FatalCode([&] { obj_.ReadValue(file, v, "Albedo", rest); }), kCodeControlFile);
  EXPECT_EQ(fx_.screen.str(),
            "--> In .\n  Next line in Torva control file: \n\n"
            "error in control file, Albedo; snow_modelnot found!\n");
}

// Both values come from one line, the count 2 is returned and rest begins after the second value.
TEST_F(ControlFileTest, ReadValuesTakesAPair) {
  ControlFile file = Write("3 4 rows and columns\n1.5 0.25\n");
  int a = 0;
  int b = 0;
  double x = 0;
  double y = 0;
  std::string rest;
  EXPECT_EQ(obj_.ReadValues(file, a, b, "pair", rest), 2);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(rest, " rows and columns");
  EXPECT_EQ(obj_.ReadValues(file, x, y, "pair", rest), 2);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(y, 0.25);
}

TEST_F(ControlFileTest, IncompletePairFailsWithoutShowingTheNextWord) {
  // The first number is read, but "days" is no second one, and a half-filled pair counts as a
  // failure.
  ControlFile file = Write("7 days\n");
  int a = 0;
  int b = 0;
  std::string rest;
  EXPECT_EQ(FatalCode([&] { obj_.ReadValues(file, a, b, "Interval", rest); }), kCodeControlFile);
  EXPECT_EQ(fx_.screen.str(), "error in control file, Interval; snow_modelnot found!\n");
}

// A line after its value may hold 2399 more characters; the text "%s" reads
// at most 2400.
TEST_F(ControlFileTest, LineLengthLimitIsKeptAndOverLongInputIsFatal) {
  struct LimitCase {
    std::string content;
    bool value_is_text;
    bool fits;
  };
  // The space after the value counts: "7 " with 2398 letters leaves 2399 characters and fits, and
  // one letter more does not. The third case reaches 2399 without a space or a newline.
  const LimitCase cases[] = {
      {"7 " + std::string(2398, 'c') + "\n", false, true},
      {"7 " + std::string(2399, 'c') + "\n", false, false},
      {"7" + std::string(2399, 'c'), false, true},
      {std::string(2400, 'p') + " x\n", true, true},
      {std::string(2401, 'p') + " x\n", true, false},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.content.size());
    // Cleared for each case, because the message is compared from the start of the screen text.
    fx_.screen.str("");
    ControlFile file = Write(c.content);
    std::string rest;
    int n = 0;
    std::string text;
    const int code = FatalCode([&] {
      if (c.value_is_text)
        obj_.ReadValue(file, text, "Grid file", rest);
      else
        obj_.ReadValue(file, n, "Count", rest);
    });
    if (c.fits) {
      EXPECT_EQ(code, -1);
      // Nothing may be lost: value and rest together make the line without its newline. In the
      // first case that is 1 + 2399 = 2400 of 2401 characters.
      EXPECT_EQ(rest.size() + (c.value_is_text ? text.size() : 1),
                c.content.size() - (c.content.back() == '\n'));
    } else {
      EXPECT_EQ(code, kCodeControlFile);
      const std::string what = c.value_is_text ? "Grid file" : "Count";
      // Searching backwards from position 0 can only match at the start, so this tests the
      // beginning of the message and leaves open what follows the colon.
      EXPECT_EQ(fx_.screen.str().rfind("error in control file, " + what +
                                           " in snow_model is longer than 2400 characters: ",
                                       0),
                0u)
          << fx_.screen.str();
    }
  }
}

struct SectionCase {
  const char* content;
  bool found;
  int next;  // the value after the header when found
};

// The comparison respects case and needs the whole word, so "[snow_model]x" is no match. A header
// that ends the file without a newline is not found either.
TEST_F(ControlFileTest, FindSectionMatchesTheFirstWordOfALineExactly) {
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
    ControlFile file = Write(c.content);
    EXPECT_EQ(obj_.FindSection(file, "[snow_model]", false), c.found);
    // A next of 0 marks a header with no value after it, where reading would be fatal.
    if (c.found && c.next != 0) {
      int v = 0;
      std::string rest;
      obj_.ReadValue(file, v, "next", rest);
      EXPECT_EQ(v, c.next);
    }
  }
  EXPECT_EQ(fx_.screen.str(), "");
}

TEST_F(ControlFileTest, FindSectionStartsFromTheTopAndPassesOverLongLines) {
  // The long line ends in "[b]", but that is not its first word. A match there would leave the
  // real "[b]" header as the next line, which cannot be read as an int.
  ControlFile file = Write("[a]\n1\n" + std::string(5000, 'w') + " [b]\n[b]\n2\n");
  int v = 0;
  std::string rest;
  EXPECT_TRUE(obj_.FindSection(file, "[b]", false));
  obj_.ReadValue(file, v, "b", rest);
  EXPECT_EQ(v, 2);
  // "[a]" lies before the current position, so it can only be found if the search goes back to the
  // top.
  EXPECT_TRUE(obj_.FindSection(file, "[a]", false));
  obj_.ReadValue(file, v, "a", rest);
  EXPECT_EQ(v, 1);
}

TEST_F(ControlFileTest, MissingSectionWithReportIsFatal) {
  ControlFile file = Write("[model_time]\n1\n");
  // The last argument turns a missing section from a false result into a fatal error.
  EXPECT_EQ(FatalCode([&] { obj_.FindSection(file, "[snow_model]", true); }), kCodeControlFile);
  EXPECT_EQ(fx_.screen.str(), "error in control file, [snow_model]; (EOF)not found!\n");
}

TEST_F(ControlFileTest, FileThatDidNotOpenReadsNothing) {
  // Construction does not fail on a missing file. The search then finds nothing, and reads fail
  // just as they do for a missing value.
  ControlFile file(dir_.file("missing.txt"));
  EXPECT_FALSE(file.is_open());
  EXPECT_FALSE(obj_.FindSection(file, "[snow_model]", false));
  int v = 0;
  std::string rest;
  EXPECT_EQ(FatalCode([&] { obj_.ReadValue(file, v, "Method", rest); }), kCodeControlFile);
  EXPECT_EQ(FatalCode([&] { obj_.ReadValues(file, v, v, "Pair", rest); }), kCodeControlFile);
}

}  // namespace
}  // namespace torva
