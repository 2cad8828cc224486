#include "evapo/interzep.h"

#include "app/modapuzr_unavailable.h"

namespace torva {

interzeptionsmodellklasse::interzeptionsmodellklasse(const ModelSettings& settings,
                                                     StatisticsList& /*statistics*/)
    : teilmodellklasse(settings, "interception_model", 1, SectionUse::kRequired) {
  EndIfSwitchedOn(*this, "the interception model");
}

}  // namespace torva
