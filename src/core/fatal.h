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
// Writes the same entry without throwing: for an entry that more entries
// follow before the failure is thrown, or one written where the code is
// already on its way (a handler that throws on, the program entry).
void FatalEntry(DiagStream& diag, std::string_view text);

// The one mapping of exceptions to codes, called inside a catch (...) block:
// a FatalError keeps its code (its entry is written already); any other
// exception stands for `other_code`. The forms with `doing` first report such
// an exception as "FATAL: unexpected failure while <doing>: <what>".
int CurrentFailureCode(int other_code);
int CurrentFailureCode(DiagStream& diag, int other_code, std::string_view doing);
// The same, thrown on as FatalError.
[[noreturn]] void RethrowAsFatal(int other_code);
[[noreturn]] void RethrowAsFatal(DiagStream& diag, int other_code, std::string_view doing);

}  // namespace torva
