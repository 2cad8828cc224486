// The fatal errors of the code under test, caught for the assertions: the
// code an action ends with, and what it wrote to the console before.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <sstream>
#include <string>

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
