#include "unsatzon/unsatzon.h"

#include "core/fatal.h"

namespace torva {

unsatzonmodellklasse::unsatzonmodellklasse(const ModelSettings& settings,
                                           StatisticsList& /*statistics*/, int sub_steps)
    : teilmodellklasse(settings, "unsatzon_model", sub_steps, SectionUse::kRequired) {
  EndIfSwitchedOn("the Richards soil model");
}

void unsatzonmodellklasse::PreSpinUpStep(const ModelDate& /*date*/) {
  if (!IsHeatTransferActive())
    Fatal(diag(), kCodePreSpinUpNoHeat,
          "heat transfer model not active in unsatzon_model. This is required for pre-SpinUp!");
}

// Nothing to write while the model is off: only the release.
void unsatzonmodellklasse::FinishModel(int /*routing_active*/) { DeleteModule(); }

}  // namespace torva
