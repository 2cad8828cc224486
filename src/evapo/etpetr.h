// Potential and real evapotranspiration. Only its switched-off form is part
// of the program: [evapotranspiration] with method 0.
#pragma once

#include <string_view>

#include "app/teilmodell.h"
#include "core/matrix.h"

namespace torva {

class StatisticsList;

class verdunstungsmodellklasse : public teilmodellklasse {
 public:
  verdunstungsmodellklasse(const ModelSettings& settings, StatisticsList& statistics);

  // Links and settings handed over by the application.
  void SetRadiationGrid(const Matrix2* radiation) { radiation_ = radiation; }
  void SetSolidSnowStorage(const Matrix2* storage) { solid_snow_ = storage; }
  void SetSnowMethod(int method) { snow_method_ = method; }
  int snow_method() const { return snow_method_; }
  // The lake settings of the section; nothing while evapotranspiration is off.
  void InitLakeModel(std::string_view /*section*/) {}
  // torvavcz: the soil storage grids of the TOPMODEL-type soil model.
  void LinkSoilStorage() {}

  // Steps; nothing while evapotranspiration is off.
  void PotentialEvapotranspiration(const ModelDate& /*date*/) {}
  void SnowEvaporation(const ModelDate& /*date*/) {}
  void BeginRealEvapotranspiration(const ModelDate& /*date*/) {}
  void SubStep(const ModelDate& /*date*/) {}
  void EndOfStep(const ModelDate& /*date*/) {}
  void RealEvapotranspiration(const ModelDate& /*date*/) {}
  void FlushStatistics() {}

 private:
  const Matrix2* radiation_ = nullptr;
  const Matrix2* solid_snow_ = nullptr;
  int snow_method_ = 0;
};

}  // namespace torva
