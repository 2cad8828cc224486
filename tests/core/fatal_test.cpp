#include "core/fatal.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/diag_stream.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::ReadFile;
using test::TempDir;

// The console text and the XML file (without its head and finish lines,
// which carry the time) of what `write` writes to a fresh stream.
template <typename F>
std::pair<std::string, std::string> Written(const TempDir& dir, F write) {
  std::ostringstream screen;
  DiagStream diag(screen);
  diag.open(dir.file("d.xml"), 4);
  write(diag);
  diag.close();
  const std::string xml = ReadFile(diag.file_name());
  const std::size_t begin = xml.find('\n', xml.find("Torva start at ")) + 1;
  const std::size_t end = xml.find("Torva finished at ");
  return {screen.str(), xml.substr(begin, end - begin)};
}

// The entry of the helper is the entry a writer used to put together by
// hand: "FATAL: ", the text and the end mark in one insertion. Texts with
// line breaks, characters the XML file escapes and runs of dashes (which it
// shortens) are the same on the console and in the file, and only Fatal
// throws, with its code.
TEST(FatalEntries, SameEntryAsWrittenByHand) {
  const std::string texts[] = {
      "no free memory in zonalstatistik::zonalstatistik ",
      "\n------- Error 73 in Interpolation input data ---------\nfile \"a&b\" <x>\n\n",
      "\n-------- error --------\n\nthe time step 60 minutes' \"shift\"\n\n-------- error --------",
      "",
  };
  TempDir dir;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const auto by_hand = Written(dir, [&](DiagStream& d) {
      d << "before[end-entry]";
      d << "FATAL: " + text + "[end-entry]";
      d << "after[end-entry]";
    });
    const auto by_entry = Written(dir, [&](DiagStream& d) {
      d << "before[end-entry]";
      FatalEntry(d, text);
      d << "after[end-entry]";
    });
    EXPECT_EQ(by_entry, by_hand);
    int code = 0;
    const auto by_fatal = Written(dir, [&](DiagStream& d) {
      d << "before[end-entry]";
      try {
        Fatal(d, 71, text);
      } catch (const FatalError& e) {
        code = e.code;
      }
      d << "after[end-entry]";
    });
    EXPECT_EQ(by_fatal, by_hand);
    EXPECT_EQ(code, 71);
  }
}

struct NotAStandardException {};

// Every kind of exception through the one mapping, with and without a report.
TEST(FailureCodes, OneMappingOfExceptionsToCodes) {
  struct Case {
    const char* name;
    std::function<void()> thrower;
    bool report;
    int code;
    std::string screen;
  };
  const Case cases[] = {
      {"fatal keeps its code", [] { throw FatalError{17}; }, true, 17, ""},
      {"fatal unreported", [] { throw FatalError{28}; }, false, 28, ""},
      {"standard exception reported", [] { throw std::runtime_error("disk on fire"); }, true, 104,
       "unexpected failure while reading the section: disk on fire\n"},
      {"standard exception unreported", [] { throw std::out_of_range("end"); }, false, 104, ""},
      {"anything else reported", [] { throw NotAStandardException{}; }, true, 104,
       "unexpected failure while reading the section: unknown exception\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream screen;
    DiagStream diag(screen);
    int code = 0;
    try {
      c.thrower();
    } catch (...) {
      code =
          c.report ? CurrentFailureCode(diag, 104, "reading the section") : CurrentFailureCode(104);
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(screen.str(), c.screen);
    if (c.report && !c.screen.empty()) {
      EXPECT_EQ(diag.level(), 0);  // a FATAL entry
    }

    // Thrown on as FatalError with the same code and entry.
    std::ostringstream screen2;
    DiagStream diag2(screen2);
    int thrown = 0;
    try {
      try {
        c.thrower();
      } catch (...) {
        if (c.report)
          RethrowAsFatal(diag2, 104, "reading the section");
        else
          RethrowAsFatal(104);
      }
    } catch (const FatalError& e) {
      thrown = e.code;
    }
    EXPECT_EQ(thrown, c.code);
    EXPECT_EQ(screen2.str(), c.screen);
  }
}

}  // namespace
}  // namespace torva
