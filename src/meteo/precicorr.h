// Correction of precipitation at the stations or on the grid. Only its
// switched-off form is part of the program: [precipitation_correction] with
// the switch 0 (its six values are read and checked all the same).
#pragma once

#include <string>
#include <vector>

#include "app/model_object.h"

namespace torva {

class precicorrclass : public modelobject {
 public:
  // `names` are the section names of the interpolators, in their order.
  precicorrclass(const ModelSettings& settings, const std::vector<std::string>& names);

  int do_it() const { return switch_; }
  // True when no interpolator is named exactly "precipitation": the
  // correction then works on the grid.
  bool no_precipitation_interpolator() const { return no_precipitation_interpolator_; }
  void SetMaxElevation(double elevation) { max_elevation_ = elevation; }  // [m]
  double max_elevation() const { return max_elevation_; }
  // Nothing while the correction is off.
  void CorrectStations() {}
  void CorrectGrid() {}

 private:
  int switch_ = 0;
  bool no_precipitation_interpolator_ = true;
  double max_elevation_ = 0.0;  // [m]
};

}  // namespace torva
