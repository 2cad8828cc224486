// The fatal errors of the code under test, caught for the assertions: the
// code an action ends with, and what it wrote to the console before.
#pragma once

#include <functional>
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

}  // namespace torva::test
