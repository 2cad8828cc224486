#include "lateral/siltingup.h"

#include "app/modapuzr_unavailable.h"

namespace torva {

siltingupclass::siltingupclass(const ModelSettings& settings, StatisticsList& /*statistics*/)
    : teilmodellklasse(settings, "SiltingUpModel", 1, SectionUse::kRequired) {
  EndIfSwitchedOn(*this, "the soil-surface sealing model");
}

}  // namespace torva
