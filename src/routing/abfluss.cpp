#include "routing/abfluss.h"

namespace torva {

abflussmodellklasse::abflussmodellklasse(const ModelSettings& settings,
                                         StatisticsList& /*statistics*/, int readgrid_mode)
    : teilmodellklasse(settings, "routing_model", 1, SectionUse::kRequired) {
  set_readgrid_mode(readgrid_mode);
  configured_ = IsActive();
  EndIfSwitchedOn("the discharge routing");
}

}  // namespace torva
