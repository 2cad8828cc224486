#include "lateral/irrigate.h"

#include "app/modapuzr_unavailable.h"

namespace torva {

irrigationclass::irrigationclass(const ModelSettings& settings, StatisticsList& /*statistics*/)
    : teilmodellklasse(settings, "irrigation", 1, SectionUse::kRequired) {
  EndIfSwitchedOn(*this, "the irrigation model");
}

}  // namespace torva
