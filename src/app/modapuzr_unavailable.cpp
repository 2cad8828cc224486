/*
 * Ends the run with a fatal entry when a switch is not 0; the sub-model overload passes IsActive()
 * on as the method number that the entry shows.
 */
#include "app/modapuzr_unavailable.h"

#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "app/teilmodell.h"

namespace torva {

void EndIfSwitchedOn(const teilmodellklasse& model, std::string_view what) {
  EndIfSwitchedOn(model.diag(), model.IsActive(), model.name(), what);
}

void EndIfSwitchedOn(DiagStream& diag, int method, std::string_view section,
                     std::string_view what) {
  // Negative numbers end the run too.
  if (method == 0) return;
  Fatal(diag, kCodeNotAvailable,
        std::string(what) + " (section [" + std::string(section) + "], method " +
            std::to_string(method) +
            ") is not available yet in this build; switch it off with method 0");
}

}  // namespace torva
