#include "lateral/gwflow.h"

#include "app/modapuzr_unavailable.h"

namespace torva {

gwflowclass::gwflowclass(const ModelSettings& settings, StatisticsList& /*statistics*/,
                         int sub_steps)
    : teilmodellklasse(settings, "groundwater_flow", sub_steps, SectionUse::kRequired) {
  EndIfSwitchedOn(*this, "the groundwater model");
}

}  // namespace torva
