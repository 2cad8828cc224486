#include "evapo/etpetr.h"

namespace torva {

verdunstungsmodellklasse::verdunstungsmodellklasse(const ModelSettings& settings,
                                                   StatisticsList& /*statistics*/)
    : teilmodellklasse(settings, "evapotranspiration", 1, SectionUse::kRequired) {
  EndIfSwitchedOn("the evapotranspiration model");
}

}  // namespace torva
