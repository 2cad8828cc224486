#include "lateral/siltingup.h"

namespace torva {

siltingupclass::siltingupclass(const ModelSettings& settings, StatisticsList& /*statistics*/)
    : teilmodellklasse(settings, "SiltingUpModel", 1, SectionUse::kRequired) {
  EndIfSwitchedOn("the soil-surface sealing model");
}

}  // namespace torva
