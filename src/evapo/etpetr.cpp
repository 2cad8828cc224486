#include "evapo/etpetr.h"

#include "app/modapuzr_unavailable.h"

namespace torva {

verdunstungsmodellklasse::verdunstungsmodellklasse(const ModelSettings& settings,
                                                   StatisticsList& /*statistics*/)
    : teilmodellklasse(settings, "evapotranspiration", 1, SectionUse::kRequired) {
  EndIfSwitchedOn(*this, "the evapotranspiration model");
}

}  // namespace torva
