// The failure convention: code that meets a fatal condition writes a
// "FATAL: " entry ending with "[end-entry]" and throws FatalError carrying
// the integer code; the program entry turns it into the exit status.
#pragma once

#include <string_view>

namespace torva {

class DiagStream;

struct FatalError {
  int code;
};

// Named exit and error codes shared across subsystems. Codes that belong to
// one module live with that module.
inline constexpr int kCodeOk = 0;
inline constexpr int kCodeInterruptPending = 1;
inline constexpr int kCodeUsage = 2;
inline constexpr int kCodeMatrixAlloc = 1;
inline constexpr int kCodeGridTableFull = 12;
inline constexpr int kCodeControlFile = 17;
inline constexpr int kCodeWriteError = 18;
inline constexpr int kCodeReadError = 19;
inline constexpr int kCodeGridOpen = 21;
inline constexpr int kCodeAlloc = 81;
inline constexpr int kCodeStoppedNow = 98;
inline constexpr int kCodeStoppedAtStep = 99;
inline constexpr int kCodeDiagFileOpen = 320;
inline constexpr int kCodeNotAvailable = 990;
inline constexpr int kCodeDumpArgument = 1061;

// Writes "FATAL: <text>[end-entry]" and throws FatalError{code}.
[[noreturn]] void Fatal(DiagStream& diag, int code, std::string_view text);

}  // namespace torva
