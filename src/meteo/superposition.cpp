#include "meteo/superposition.h"

namespace torva {

RegionalSuperposition::RegionalSuperposition(const ModelSettings& settings,
                                             StatisticsList& /*statistics*/)
    : teilmodellklasse(settings, "RegionalSuperposition", 1, SectionUse::kRequired) {
  EndIfSwitchedOn("the regional superposition");
}

}  // namespace torva
