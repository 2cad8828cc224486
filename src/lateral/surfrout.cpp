#include "lateral/surfrout.h"

namespace torva {

surfaceroutingclass::surfaceroutingclass(const ModelSettings& settings,
                                         StatisticsList& /*statistics*/, int sub_steps)
    : teilmodellklasse(settings, "SurfaceRoutingModel", sub_steps, SectionUse::kRequired) {
  EndIfSwitchedOn("the surface routing");
}

// Nothing to write while the model is off: only the release.
void surfaceroutingclass::FinishModel(int /*append*/) { DeleteModule(); }

}  // namespace torva
