#include "core/fatal.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/diag_stream.h"

namespace torva {
namespace {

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
