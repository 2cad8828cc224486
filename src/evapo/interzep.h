// Interception of the vegetation layers. Only its switched-off form is part
// of the program: [interception_model] with method 0.
#pragma once

#include "app/teilmodell.h"

namespace torva {

class StatisticsList;

class interzeptionsmodellklasse : public teilmodellklasse {
 public:
  interzeptionsmodellklasse(const ModelSettings& settings, StatisticsList& statistics);

  // The method number; 0 while the model is off.
  virtual int FlowControl() const { return IsActive(); }

  // The snow model's "transzone" and "T0R" for the snow canopy (methods 11
  // and above).
  void SetSnowParameters(double transzone, double t0r) {
    transzone_ = transzone;
    t0r_ = t0r;
  }
  void FlushStatistics() {}

 private:
  double transzone_ = 0.0;  // [K]
  double t0r_ = 0.0;        // [degC]
};

}  // namespace torva
