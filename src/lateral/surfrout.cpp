#include "lateral/surfrout.h"

#include "app/modapuzr_unavailable.h"

namespace torva {

surfaceroutingclass::surfaceroutingclass(const ModelSettings& settings,
                                         StatisticsList& /*statistics*/, int sub_steps)
    : teilmodellklasse(settings, "SurfaceRoutingModel", sub_steps, SectionUse::kRequired) {
  EndIfSwitchedOn(*this, "the surface routing");
}

}  // namespace torva
