/*
 * Turns a fatal condition into a diagnostic entry and an exception that carries an integer code.
 * Fatal writes the entry and then throws; the functions for use inside a handler go through
 * FailureCode, which sorts the exception in flight, and the RethrowAsFatal forms throw the
 * resulting code on.
 */
#include "core/fatal.h"

#include <exception>
#include <string>

#include "core/diag_stream.h"
#include "core/parallel_rows.h"

namespace torva {

void FatalEntry(DiagStream& diag, std::string_view text) {
  // In one piece, also when threads of a parallel loop fail at the same time.
  WriteFromLoop([&] { diag << "FATAL: " << std::string(text) << "[end-entry]"; });
}

void Fatal(DiagStream& diag, int code, std::string_view text) {
  FatalEntry(diag, text);
  throw FatalError{code};
}

namespace {

int FailureCode(DiagStream* report, int other_code, std::string_view doing) {
  std::string what;
  try {
    // Throws the exception being handled once more, so that the clauses below can sort it by type;
    // with none being handled this ends in std::terminate.
    throw;
  } catch (const FatalError& e) {
    return e.code;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  if (report != nullptr) {
    FatalEntry(*report, "unexpected failure while " + std::string(doing) + ": " + what);
  }
  return other_code;
}

}  // namespace

int CurrentFailureCode(int other_code) { return FailureCode(nullptr, other_code, {}); }

int CurrentFailureCode(DiagStream& diag, int other_code, std::string_view doing) {
  return FailureCode(&diag, other_code, doing);
}

void RethrowAsFatal(int other_code) { throw FatalError{CurrentFailureCode(other_code)}; }

void RethrowAsFatal(DiagStream& diag, int other_code, std::string_view doing) {
  throw FatalError{CurrentFailureCode(diag, other_code, doing)};
}

}  // namespace torva
