#include "meteo/superposition.h"

#include "app/modapuzr_unavailable.h"

namespace torva {

RegionalSuperposition::RegionalSuperposition(const ModelSettings& settings,
                                             StatisticsList& /*statistics*/)
    : teilmodellklasse(settings, "RegionalSuperposition", 1, SectionUse::kRequired) {
  EndIfSwitchedOn(*this, "the regional superposition");
}

}  // namespace torva
