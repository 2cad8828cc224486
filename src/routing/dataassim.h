// Assimilation of observed grids and reservoir levels. Only its switched-off
// form is part of the program: [data_assimilation] with method 0 or absent.
#pragma once

#include <vector>

#include "app/teilmodell.h"

namespace torva {

class StatisticsList;
class SP_class;

class data_assimilation : public teilmodellklasse {
 public:
  // A missing section switches it off (the entry is still written).
  data_assimilation(const ModelSettings& settings, StatisticsList& statistics,
                    const std::vector<SP_class*>& reservoirs,
                    const std::vector<long>* lake_cells_per_process, int sub_steps);

  void FlushStatistics() {}
};

}  // namespace torva
