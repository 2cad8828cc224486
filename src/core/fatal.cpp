#include "core/fatal.h"

#include <string>

#include "core/diag_stream.h"
#include "core/parallel_rows.h"

namespace torva {

void Fatal(DiagStream& diag, int code, std::string_view text) {
  // In one piece, also when threads of a parallel loop fail at the same time.
  WriteFromLoop([&] { diag << "FATAL: " << std::string(text) << "[end-entry]"; });
  throw FatalError{code};
}

}  // namespace torva
