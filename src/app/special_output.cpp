#include "app/special_output.h"

#include "app/modapuzr_unavailable.h"

namespace torva {

SpecialOutputClass::SpecialOutputClass(const ModelSettings& settings,
                                       StatisticsList& /*statistics*/, int sub_steps)
    : teilmodellklasse(settings, "special_output", sub_steps, SectionUse::kOptional) {
  EndIfSwitchedOn(*this, "special output");
}

}  // namespace torva
