#include "snow/snowmod.h"

namespace torva {

schneemodellklasse::schneemodellklasse(const ModelSettings& settings,
                                       StatisticsList& /*statistics*/)
    : teilmodellklasse(settings, "snow_model", 1, SectionUse::kRequired) {
  EndIfSwitchedOn("the snow model");
}

}  // namespace torva
