// The layered snow of the soil model as a role of its own: the settings of
// [LayeredSnowModel], the snow-type table of [LayeredSnowProperties] and
// whether the snow temperatures are still to be initialised
// (unsatzon_layered_snow.cpp, unsatzon_snow_grids.cpp).
#pragma once

#include <memory>
#include <utility>

#include "tables/layered_snow_table.h"
#include "unsatzon/unsatzon_settings.h"

namespace torva {

class SoilLayeredSnow {
 public:
  bool active() const { return settings_.active(); }
  void SetSettings(LayeredSnowSettings settings) { settings_ = std::move(settings); }
  const LayeredSnowSettings& settings() const { return settings_; }
  // Null until [LayeredSnowProperties] is read.
  void SetTable(std::shared_ptr<const LayeredSnowTable> table) { types_ = std::move(table); }
  const LayeredSnowTable* table() const { return types_.get(); }
  // 1 while the snow temperatures are still to be initialised.
  int temperatures_to_initialise() const { return temperatures_to_initialise_; }
  void SetTemperaturesToInitialise(int flag) { temperatures_to_initialise_ = flag; }

 private:
  LayeredSnowSettings settings_;
  std::shared_ptr<const LayeredSnowTable> types_;
  int temperatures_to_initialise_ = 0;
};

}  // namespace torva
