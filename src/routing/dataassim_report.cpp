/*
 * Joins banner and text into one string, so that Fatal gets the whole entry in a single call;
 * callers add the closing dashes themselves.
 */
#include "routing/dataassim_report.h"

#include "core/fatal.h"

namespace torva {

void AssimilationFatal(DiagStream& diag, int code, std::string_view text) {
  std::string entry =
      "\n---------------------- error in data assimilation model ------------------- \n";
  entry += text;
  Fatal(diag, code, entry);
}

}  // namespace torva
