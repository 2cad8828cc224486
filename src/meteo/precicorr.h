// Correction of precipitation for the catch error of the gauges
// ([precipitation_correction]). It works either on the station values and
// the elevation regression of the interpolator "precipitation" before they
// are interpolated (CorrectStations), or on the precipitation grid after the
// interpolation (CorrectGrid): the grid when the regional superposition is on,
// or when temperature, wind speed or precipitation comes from ready grids or a
// grid of the table instead of station data (grid_only()).
#pragma once

#include <string>
#include <vector>

#include "app/base/model_object.h"
#include "meteo/precipitation_correction.h"
#include "meteo/station_interpolation.h"

namespace torva {

class meteointerpol;

class precicorrclass : public modelobject {
 public:
  // `interpolators` (not owned, they must outlive the correction) carry the
  // section names `names`, in the same order. A failure writes its FATAL entry
  // and throws its code: 28 and 11 for the control file, 17 for the section
  // and its values, 33 for a missing grid "precipitation".
  precicorrclass(const ModelSettings& settings, const std::vector<meteointerpol*>& interpolators,
                 const std::vector<std::string>& names);

  int do_it() const { return switch_; }
  const CatchCorrection& parameters() const { return catch_; }
  // The station correction cannot be made: the time loop corrects the grid.
  bool grid_only() const { return grid_only_; }
  // Highest elevation of the domain [m]: the upper end of the refit of the
  // upper regression line.
  void SetMaxElevation(double elevation) { max_elevation_ = elevation; }
  double max_elevation() const { return max_elevation_; }

  // The station values of the current record and regression set 1 of the
  // precipitation interpolator, corrected in place; nothing when off or
  // grid_only().
  void CorrectStations();
  // The own cells of the grid "precipitation", corrected in place; nothing
  // when off.
  void CorrectGrid();
  void DeleteModule() override;

 private:
  void FindVariables(const std::vector<meteointerpol*>& interpolators,
                     const std::vector<std::string>& names);
  void CorrectStationValues();
  void RefitStationRegression();
  // Temperature and wind at a point as the correction uses them.
  double TemperatureAt(double x, double y, double z);
  double WindAt(double x, double y, double z);
  double FactorAt(double x, double y, double z);

  int switch_ = 0;
  CatchCorrection catch_;
  bool grid_only_ = false;
  meteointerpol* precipitation_ = nullptr;
  meteointerpol* temperature_ = nullptr;
  meteointerpol* wind_ = nullptr;
  Matrix2* precipitation_grid_ = nullptr;
  const Matrix2* temperature_grid_ = nullptr;
  const Matrix2* wind_grid_ = nullptr;
  int precipitation_method_ = 0;
  // Temperature [degC] and wind speed [m/s] at stations 1..n of the last
  // station correction.
  std::vector<double> station_temperature_;
  std::vector<double> station_wind_;
  double max_elevation_ = 0.0;  // [m]
};

}  // namespace torva
