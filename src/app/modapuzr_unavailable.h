// Sub-models whose computation is not part of the program yet exist in their
// switched-off form: they read their section header and, with method 0, do
// nothing more. A section that switches one on ends the run here.
#pragma once

#include <string_view>

namespace torva {

class DiagStream;
class teilmodellklasse;

// FATAL 990 naming the sub-model when its section switches it on.
void EndIfSwitchedOn(const teilmodellklasse& model, std::string_view what);
// The same for a switch read outside the sub-model base.
void EndIfSwitchedOn(DiagStream& diag, int method, std::string_view section, std::string_view what);

}  // namespace torva
