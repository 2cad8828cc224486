// The fatal errors of the code under test, caught for the assertions: the
// code an action ends with and what it wrote to the console before, and the
// outcomes of the table readers built on them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <istream>
#include <span>
#include <sstream>
#include <string>
#include <utility>

#include "core/diag_stream.h"
#include "core/fatal.h"

namespace torva::test {

// The code of the FatalError that `action` throws; `none` when it throws none.
inline int FatalCode(const std::function<void()>& action, int none = -1) {
  try {
    action();
  } catch (const FatalError& e) {
    return e.code;
  }
  return none;
}

// An action run on a console of its own: what it wrote there and the code of
// the FatalError that ended it, `none` (given at construction) when it ended
// normally. Outcomes of reading functions derive from it and add the result.
struct ConsoleRun {
  explicit ConsoleRun(int none = -1) : code(none) {}
  void Capture(const std::function<void(DiagStream&)>& action) {
    std::ostringstream console;
    DiagStream diag(console);
    code = FatalCode([&] { action(diag); }, code);
    screen = console.str();
  }
  int code;
  std::string screen;
};

// What a table reader made of a section: the table, the console and the code
// of its fatal error.
template <typename Table>
struct TableRead : ConsoleRun {
  using ConsoleRun::ConsoleRun;
  Table table;
};

// Runs `read(diag, in)` on the text of `section`; `none` is the code of a
// read without a fault.
template <typename Read>
auto ReadSection(const std::string& section, Read read, int none) {
  using Table = decltype(read(std::declval<DiagStream&>(), std::declval<std::istream&>()));
  TableRead<Table> outcome(none);
  std::istringstream in(section);
  outcome.Capture([&](DiagStream& diag) { outcome.table = read(diag, in); });
  return outcome;
}

// A section that a reader refuses, with the code and the console it ends with.
struct FaultCase {
  const char* what;
  std::string section;
  int code;
  std::string screen;
};

// Expects the outcome of `read(section)`, a ConsoleRun, to hold the code and
// the console of every case.
template <typename Read>
void ExpectFaults(std::span<const FaultCase> cases, Read read) {
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ConsoleRun run = read(c.section);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.screen, c.screen);
  }
}

}  // namespace torva::test
