#include "routing/dataassim.h"

namespace torva {

data_assimilation::data_assimilation(const ModelSettings& settings, StatisticsList& /*statistics*/,
                                     const std::vector<SP_class*>& /*reservoirs*/,
                                     const std::vector<long>* /*lake_cells_per_process*/,
                                     int sub_steps)
    : teilmodellklasse(settings, "data_assimilation", sub_steps, SectionUse::kOptional) {
  EndIfSwitchedOn("data assimilation");
}

}  // namespace torva
