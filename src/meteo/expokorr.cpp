#include "meteo/expokorr.h"

#include "app/modapuzr_unavailable.h"

namespace torva {

expokorrklasse::expokorrklasse(const ModelSettings& settings, StatisticsList& /*statistics*/)
    : teilmodellklasse(settings, "radiation_correction", 1, SectionUse::kRequired) {
  EndIfSwitchedOn(*this, "the radiation correction");
}

}  // namespace torva
