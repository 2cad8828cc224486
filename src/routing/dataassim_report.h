// The FATAL entries of data assimilation: each starts with the banner line of
// the module and, where the failure names a list or a rule, ends with a line
// of dashes.
#pragma once

#include <string>
#include <string_view>

namespace torva {

class DiagStream;

// The line that closes the text of most entries.
inline constexpr std::string_view kAssimilationRule =
    "\n-----------------------------------------------------------------------\n";

// Writes "FATAL: " with the banner line and `text`, then throws `code`.
[[noreturn]] void AssimilationFatal(DiagStream& diag, int code, std::string_view text);

}  // namespace torva
