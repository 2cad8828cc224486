// The heat transfer of the soil model as a role of its own: the settings of
// [heat_transfer] (the role is them, with their own tests), the numerics of
// [unsatzon_tuning], the permafrost's reduced conductivity and thaw-depth
// grid, and whether the soil temperatures are still to be initialised
// (unsatzon_heat.cpp, unsatzon_column_heat.cpp).
#pragma once

#include <utility>

#include "core/matrix.h"
#include "unsatzon/unsatzon_settings.h"

namespace torva {

class SoilHeatTransfer : public HeatTransferSettings {
 public:
  const HeatTransferSettings& settings() const { return *this; }
  void SetSettings(HeatTransferSettings settings) {
    static_cast<HeatTransferSettings&>(*this) = std::move(settings);
  }
  const TuningSettings& tuning() const { return tuning_; }
  void SetTuning(const TuningSettings& tuning) { tuning_ = tuning; }
  // The permafrost: the conductivity of frozen cells [m/s] and the grid of
  // the thaw depth (null without it).
  double reduced_ksat() const { return reduced_ksat_; }
  void SetReducedKsat(double ksat) { reduced_ksat_ = ksat; }
  const Matrix2* thaw_depth() const { return thaw_depth_; }
  void SetThawDepth(const Matrix2* grid) { thaw_depth_ = grid; }
  // 1 while the soil temperatures are still to be initialised.
  int temperatures_to_initialise() const { return temperatures_to_initialise_; }
  void SetTemperaturesToInitialise(int flag) { temperatures_to_initialise_ = flag; }

 private:
  TuningSettings tuning_;
  double reduced_ksat_ = 1e-09;  // [m/s]
  const Matrix2* thaw_depth_ = nullptr;
  int temperatures_to_initialise_ = 0;
};

}  // namespace torva
