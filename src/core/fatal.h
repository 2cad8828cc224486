// The failure convention: code that meets a fatal condition writes a
// "FATAL: " entry ending with "[end-entry]" and throws FatalError carrying
// the integer code; the program entry turns it into the exit status.
#pragma once

#include <string_view>

#include "core/error_codes.h"

namespace torva {

class DiagStream;

struct FatalError {
  int code;
};

// Writes "FATAL: <text>[end-entry]" and throws FatalError{code}.
[[noreturn]] void Fatal(DiagStream& diag, int code, std::string_view text);

}  // namespace torva
