#include "snow/snowmod.h"

#include "app/modapuzr_unavailable.h"

namespace torva {

schneemodellklasse::schneemodellklasse(const ModelSettings& settings,
                                       StatisticsList& /*statistics*/)
    : teilmodellklasse(settings, "snow_model", 1, SectionUse::kRequired) {
  EndIfSwitchedOn(*this, "the snow model");
}

}  // namespace torva
