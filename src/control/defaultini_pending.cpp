// Operations of the set-up whose code is not part of the build yet. Each
// ends the run with a FATAL entry that names its step, so a run never goes
// on without them. The code that provides an operation replaces its
// definition here.
#include <string>

#include "control/defaultini.h"

namespace torva {

namespace {
std::string Step(int number, const char* operation) {
  return "initialisation step " + std::to_string(number) + " (" + operation + ")";
}
}  // namespace

void defaultini::generateMultiLayerParameterGrids(int /*layers*/) {
  NotAvailable(Step(14, "generateMultiLayerParameterGrids"),
               "building the land-use parameter grids");
}

}  // namespace torva
