// Correction of radiation and temperature by exposition and shadow. Only its
// switched-off form is part of the program: [radiation_correction] with
// method 0.
#pragma once

#include "app/teilmodell.h"
#include "core/matrix.h"

namespace torva {

class StatisticsList;

class expokorrklasse : public teilmodellklasse {
 public:
  expokorrklasse(const ModelSettings& settings, StatisticsList& statistics);

  // The corrected radiation grid; none while the correction is off.
  const Matrix2* GetCorrectedRadiation() const { return nullptr; }
};

}  // namespace torva
