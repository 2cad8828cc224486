#include "evapo/interzep.h"

namespace torva {

interzeptionsmodellklasse::interzeptionsmodellklasse(const ModelSettings& settings,
                                                     StatisticsList& /*statistics*/)
    : teilmodellklasse(settings, "interception_model", 1, SectionUse::kRequired) {
  EndIfSwitchedOn("the interception model");
}

}  // namespace torva
