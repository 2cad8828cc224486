/*
 * Checks a diagnostics stream that copies entries to a console stream and, filtered by level, to
 * an XML file. A prefix such as "FATAL: " opens an entry and sets its level, later insertions
 * extend it, and "[end-entry]" ends it. Most tests pass their writes to a fixture helper that
 * opens, writes, closes and returns the entry lines; others drive the stream directly to look at
 * its state or the whole file. The last test covers the building of file names and needs no
 * stream.
 */
#include "core/diag_stream.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/test_support.h"

namespace torva {
namespace {

using test::ReadFile;
using test::TempDir;

// The entry lines of an XML diagnostics file: everything between the start
// line and the finish line.
std::string EntryLines(const std::string& xml) {
  const std::string start_tag = "Torva start at ";
  // The search for the line break begins at the start tag, so breaks in the XML head do not count;
  // + 1 steps onto the first entry's tab.
  std::size_t begin = xml.find('\n', xml.find(start_tag)) + 1;
  // The marker includes the leading tab, so the cut falls between two lines. The finish line has
  // level 3 but is expected even at threshold 0.
  std::size_t end = xml.find("\t<line level=\"3\" description= \"Torva finished at ");
  return xml.substr(begin, end - begin);
}

class DiagStreamTest : public ::testing::Test {
 protected:
  // Runs `write` on a stream opened with `threshold`, closes it and returns
  // the entry lines of the XML file; the console text goes to screen_.
  template <typename F>
  std::string Xml(int threshold, F write) {
    // Each call makes a new stream, but screen_ belongs to the fixture, so console text adds up
    // over several calls in one test.
    DiagStream diag(screen_);
    diag.open(dir_.file("d.xml"), threshold);
    write(diag);
    // Closing must come before reading, since it ends an open entry and writes the finish line
    // that EntryLines looks for.
    diag.close();
    return EntryLines(ReadFile(diag.file_name()));
  }
  TempDir dir_;
  std::ostringstream screen_;
};

TEST_F(DiagStreamTest, FatalEntryHasLevelZeroAndPlainScreenText) {
  std::string xml = Xml(4, [](DiagStream& d) {
    d << "FATAL: "
      << "word"
      << "[end-entry]";
  });
  EXPECT_EQ(xml, "\t<line level=\"0\" description= \"word\"/>\n");
  EXPECT_EQ(screen_.str(), "word\n");
}

TEST_F(DiagStreamTest, EndMarkerAloneClosesTheOpenLine) {
  std::string xml = Xml(4, [](DiagStream& d) { d << "INFO: step " << 3 << "[end-entry]"; });
  EXPECT_EQ(xml, "\t<line level=\"3\" description= \"step 3\"/>\n");
  EXPECT_EQ(screen_.str(), "step 3\n");
}

TEST_F(DiagStreamTest, PrefixInterruptsAnOpenEntry) {
  std::string xml = Xml(4, [](DiagStream& d) {
    d << "WARNING: first";
    d << "ERROR: second[end-entry]";
  });
  EXPECT_EQ(xml,
            "\t<line level=\"2\" description= \"first\"/>\n"
            "\t<line level=\"1\" description= \"second\"/>\n");
  // The second prefix closes the first line in the file only; the console gets its line break from
  // the end marker, hence "firstsecond".
  EXPECT_EQ(screen_.str(), "firstsecond\n");
}

TEST_F(DiagStreamTest, ThresholdFiltersByLevel) {
  auto write = [](DiagStream& d) {
    // Without a prefix an entry gets level 4, so thresholds 0 and 3 drop it. The threshold is
    // inclusive: 3 keeps the INFO entry.
    d << 42 << " first[end-entry]";
    d << "FATAL: f[end-entry]";
    d << "ERROR: e[end-entry]";
    d << "INFO: i[end-entry]";
    d << "SKIP: question[end-entry]";
  };
  struct Case {
    int threshold;
    const char* expected;
  } cases[] = {
      {0, "\t<line level=\"0\" description= \"f\"/>\n"},
      {3,
       "\t<line level=\"0\" description= \"f\"/>\n\t<line level=\"1\" description= \"e\"/>\n"
       "\t<line level=\"3\" description= \"i\"/>\n"},
      {4,
       "\t<line level=\"4\" description= \"42 first\"/>\n"
       "\t<line level=\"0\" description= \"f\"/>\n\t<line level=\"1\" description= \"e\"/>\n"
       "\t<line level=\"3\" description= \"i\"/>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Xml(c.threshold, write), c.expected) << c.threshold;
  // The console shows everything whatever the threshold.
  EXPECT_NE(screen_.str().find("question"), std::string::npos);
}

TEST_F(DiagStreamTest, SkipEntryAfterAnOpenEntryLeavesTheFileWellFormed) {
  std::string xml = Xml(4, [](DiagStream& d) {
    d << "INFO: open entry";
    // SKIP ends the open XML line but adds nothing of its own to the file, neither its text nor a
    // second closing for its end marker.
    d << "SKIP: continue? [end-entry]";
  });
  EXPECT_EQ(xml, "\t<line level=\"3\" description= \"open entry\"/>\n");
}

TEST_F(DiagStreamTest, EmptyFirstTextStartsAnInvisibleLevelFourEntry) {
  DiagStream diag(screen_);
  diag.open(dir_.file("d.xml"), 4);
  // An empty text sets the level but leaves no entry pending, so close() has nothing to finish.
  diag << "";
  EXPECT_FALSE(diag.entry_pending());
  EXPECT_EQ(diag.level(), 4);
  EXPECT_EQ(screen_.str(), "");
  diag.close();
}

TEST_F(DiagStreamTest, EscapesTextButNotValues) {
  std::string xml = Xml(4, [](DiagStream& d) {
    d << "INFO: a<b & c"
      << "[end-entry]";
    d << "INFO: two\nlines 'q' \"dq\" x>y"
      << "[end-entry]";
    // A run of 72 dashes shrinks to two in the file, while the console keeps its full length.
    d << std::string(72, '-') << "[end-entry]";
    // A std::string in mid-entry is escaped like a literal.
    d << "INFO: name " << std::string("<file&>") << " " << 1.5e-7 << "[end-entry]";
  });
  EXPECT_EQ(xml,
            "\t<line level=\"3\" description= \"a&lt;b &amp; c\"/>\n"
            "\t<line level=\"3\" description= \"two;lines &apos;q&apos; &quot;dq&quot; x&gt;y\"/>\n"
            "\t<line level=\"4\" description= \"--\"/>\n"
            "\t<line level=\"3\" description= \"name &lt;file&amp;&gt; 1.5e-07\"/>\n");
  EXPECT_NE(screen_.str().find(std::string(72, '-')), std::string::npos);
  EXPECT_NE(screen_.str().find("name <file&> 1.5e-07"), std::string::npos);
}

TEST_F(DiagStreamTest, ValuesUseGeneralFormatting) {
  Xml(4, [](DiagStream& d) {
    d << 0.1 << " " << 1234567.0 << " " << 100.0 << " " << 123456.0 << " " << 0.0001 << " "
      << std::setw(5) << 7 << "[end-entry]";
  });
  // Six significant digits: 123456 still fits, 1234567 turns to 1.23457e+06. The width of 5 pads 7
  // with four blanks after the separating one.
  EXPECT_EQ(screen_.str(), "0.1 1.23457e+06 100 123456 0.0001     7\n");
}

TEST_F(DiagStreamTest, CloseRightAfterOpenGivesACompleteDocument) {
  DiagStream diag(screen_);
  diag.open(dir_.file("d.xml"), 4);
  diag.close();
  std::string xml = ReadFile(diag.file_name());
  EXPECT_EQ(xml.rfind("<?xml version='1.0' encoding='UTF-8'?>\n<Diag version=\"1.2\" ", 0), 0u);
  EXPECT_NE(xml.find("/schemas/version1.0/pi-schemas/pi_diag.xsd\">\n"), std::string::npos);
  // With no entries the finish line directly follows the start line, so the cut is empty.
  EXPECT_EQ(EntryLines(xml), "");
  EXPECT_NE(xml.find("Torva finished at "), std::string::npos);
  EXPECT_EQ(xml.substr(xml.size() - 8), "</Diag>\n");
}

TEST_F(DiagStreamTest, CloseEndsAnOpenEntry) {
  std::string xml = Xml(4, [](DiagStream& d) { d << "ERROR: unfinished"; });
  EXPECT_EQ(xml, "\t<line level=\"1\" description= \"unfinished\"/>\n");
}

TEST_F(DiagStreamTest, FileIsWellFormedXml) {
  DiagStream diag(screen_);
  diag.open(dir_.file("d.xml"), 4);
  diag << "INFO: all of & < > ' \" ---- \n and ]]> <!-- -->[end-entry]";
  diag << "WARNING: left open";
  // The number joins the warning, which stays open until close().
  diag << 3.5;
  diag.close();
  // The exit status is 0 only if xmllint can parse the file.
  auto result = test::RunCommand("xmllint --noout d.xml", dir_.path().string());
  EXPECT_EQ(result.status, 0) << result.output;
}

TEST(DiagStreamName, XmlFileNames) {
  struct Case {
    const char* given;
    bool per_process;
    const char* expected;
  } cases[] = {
      {"", true, "Torva_Diag_0.xml"},
      {"run.diag.xml", true, "run.diag_0.xml"},
      {"diag", true, "diag_0.xml"},
      {"./out/diag", true, "./out/diag_0.xml"},
      {"/home/a.b/run/diag", true, "/home/a.b/run/diag_0.xml"},
      {"/home/a.b/run/diag.xml", true, "/home/a.b/run/diag_0.xml"},
      {"", false, "Torva_Diag.xml"},
      {"run.diag.xml", false, "run.diag.xml"},
  };
  // Only a final ".xml" is taken off before the process number is added, so dots in "run.diag" or
  // in the directory "a.b" stay.
  for (const Case& c : cases)
    EXPECT_EQ(DiagStream::XmlFileName(c.given, 0, c.per_process), c.expected) << c.given;
  EXPECT_EQ(DiagStream::XmlFileName("d.xml", 2, true), "d_2.xml");
}

}  // namespace
}  // namespace torva
