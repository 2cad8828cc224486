#include "lateral/gwflow.h"

namespace torva {

gwflowclass::gwflowclass(const ModelSettings& settings, StatisticsList& /*statistics*/,
                         int sub_steps)
    : teilmodellklasse(settings, "groundwater_flow", sub_steps, SectionUse::kRequired) {
  EndIfSwitchedOn("the groundwater model");
}

}  // namespace torva
