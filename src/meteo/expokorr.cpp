#include "meteo/expokorr.h"

namespace torva {

expokorrklasse::expokorrklasse(const ModelSettings& settings, StatisticsList& /*statistics*/)
    : teilmodellklasse(settings, "radiation_correction", 1, SectionUse::kRequired) {
  EndIfSwitchedOn("the radiation correction");
}

}  // namespace torva
