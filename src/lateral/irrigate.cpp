#include "lateral/irrigate.h"

namespace torva {

irrigationclass::irrigationclass(const ModelSettings& settings, StatisticsList& /*statistics*/)
    : teilmodellklasse(settings, "irrigation", 1, SectionUse::kRequired) {
  EndIfSwitchedOn("the irrigation model");
}

}  // namespace torva
