// The TOPMODEL-type soil model of torvavcz with its infiltration model. Only
// their switched-off forms are part of the program: [soil_model] with method
// 0 and [infiltration_model] with the switch 0.
#pragma once

#include <string>
#include <vector>

#include "app/teilmodell.h"
#include "core/error_codes.h"

namespace torva {

class StatisticsList;

class bodenmodellklasse : public teilmodellklasse {
 public:
  bodenmodellklasse(const ModelSettings& settings, StatisticsList& statistics);

  virtual int FlowControl() const { return IsActive(); }
  void SelectInputGrid(int /*interception_before_snow*/) {}
  // The runoff array; none while the model is off.
  const Matrix2* GetQg() const { return nullptr; }
  // The storage file; empty while the model is off.
  std::string GetStorageFileName() const { return {}; }
  virtual void FlushStatistics() {}
};

class infiltrationsmodellklasse : public bodenmodellklasse {
 public:
  infiltrationsmodellklasse(const ModelSettings& settings, StatisticsList& statistics);

  int infiltration_switch() const { return switch_; }

 private:
  int switch_ = 0;
};

}  // namespace torva
