#include "core/fatal.h"

#include <string>

#include "core/diag_stream.h"

namespace torva {

void Fatal(DiagStream& diag, int code, std::string_view text) {
  diag << "FATAL: " << std::string(text) << "[end-entry]";
  throw FatalError{code};
}

}  // namespace torva
