/*
 * Multiplies precipitation by a catch factor that depends on temperature and wind speed, either at
 * the stations or cell by cell on the grid. The constructor reads the parameters and decides
 * through grid_only_ whether the station path is possible. CorrectStations then changes station
 * values, regression lines or both, while CorrectGrid changes the finished grid. Both overwrite
 * their data, so a second run on the same data, or one path after the other, applies the factor
 * twice. SetMaxElevation has to come before CorrectStations, because the regression refit uses
 * that elevation.
 */
#include "meteo/precicorr.h"

#include <cstddef>
#include <span>

#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/parallel_rows.h"
#include "grids/grid_names.h"
#include "meteo/meteointerpol.h"

namespace torva {

namespace {

constexpr std::string_view kPrecipitationName = kPrecipitationId;
constexpr std::string_view kTemperatureName = kTemperatureId;
constexpr std::string_view kWindName = kWindSpeedId;

// The first interpolator whose name is exactly `name`; null when none is.
meteointerpol* Named(const std::vector<meteointerpol*>& interpolators,
                     const std::vector<std::string>& names, std::string_view name) {
  // Stopping at the shorter list keeps the index valid in both when their lengths differ.
  for (std::size_t i = 0; i < names.size() && i < interpolators.size(); ++i)
    if (names[i] == name) return interpolators[i];
  return nullptr;
}

StationNoData NoDataOf(const meteointerpol& interpolator) {
  return StationNoData{interpolator.section().nodata_value};
}

// A grid cell is missing when it is the grid's no-data value or, for the
// result of an interpolator, a missing value by its bound.
bool MissingCell(double v, const meteointerpol* interpolator, double grid_nodata) {
  if (v == grid_nodata) return true;
  return interpolator != nullptr && NoDataOf(*interpolator).Missing(v);
}

}  // namespace

precicorrclass::precicorrclass(const ModelSettings& settings,
                               const std::vector<meteointerpol*>& interpolators,
                               const std::vector<std::string>& names)
    : modelobject(settings) {
  name_ = "precipitation_correction";
  const std::string& path = settings_.control_file;
  SectionReader section(diag(), name_);
  section.OpenOrFatal(path, kCodeControlOpen);
  section.FindSection("[precipitation_correction]", true);
  section.ReadValue(switch_, "do_it fuer ");
  section.ReadValue(catch_.threshold, "Grenztemperatur fuer ");
  section.ReadValue(catch_.rain_constant, "Konstante Regen fuer ");
  section.ReadValue(catch_.rain_slope, "Anstieg Regen fuer ");
  section.ReadValue(catch_.snow_constant, "Konstante Schnee fuer ");
  section.ReadValue(catch_.snow_slope, "Anstieg Schnee fuer ");
  section.Close();
  // With the correction off nothing is looked up, so a missing precipitation grid is no error and
  // the pointers stay null.
  if (switch_ == 0) return;
  FindVariables(interpolators, names);
}

// Fills the pointers and settles grid_only_. The precipitation grid is fetched before any early
// return because CorrectGrid needs it in either case.
void precicorrclass::FindVariables(const std::vector<meteointerpol*>& interpolators,
                                   const std::vector<std::string>& names) {
  precipitation_ = Named(interpolators, names, kPrecipitationName);
  if (precipitation_ == nullptr) grid_only_ = true;
  precipitation_grid_ = grid_table()[GridIndex(kPrecipitationName)].data;

  // Temperature and wind: an interpolator, else a grid of the table (which
  // only the grid correction can use), else none.
  const auto find = [&](std::string_view name, meteointerpol*& interpolator, const Matrix2*& grid) {
    interpolator = Named(interpolators, names, name);
    if (interpolator != nullptr) {
      // Index 0 means that the table has no such grid. Here that is acceptable, since the
      // interpolator can still supply station points.
      const int index = FindGrid(name, false);
      grid = index != 0 ? grid_table()[index].data : nullptr;
      return;
    }
    const int index = FindGrid(name, false);
    if (index != 0) {
      grid = grid_table()[index].data;
      // A table grid without an interpolator cannot be evaluated at a station's coordinates. If
      // neither exists, the flag stays as it is and the fallback values of TemperatureAt and
      // WindAt apply.
      grid_only_ = true;
    }
  };
  find(kTemperatureName, temperature_, temperature_grid_);
  find(kWindName, wind_, wind_grid_);
  const auto ready_grids = [](const meteointerpol* m) {
    return m != nullptr && m->method() == InterpolationMethod::kReadGrid;
  };
  if (ready_grids(temperature_) || ready_grids(wind_)) grid_only_ = true;
  if (grid_only_) return;

  // precipitation_ cannot be null here, because a failed lookup has set grid_only_ and returned
  // above.
  precipitation_method_ = MethodNumber(precipitation_->method());
  if (precipitation_->method() == InterpolationMethod::kReadGrid) {
    grid_only_ = true;
    return;
  }
  int count = 1;
  if (UsesStationFiles(precipitation_->method()))
    count = precipitation_->input().station_file(0).station_count();
  // One extra element, because stations count from 1 and element 0 stays unused.
  station_temperature_.assign(static_cast<std::size_t>(count) + 1, 0.0);
  station_wind_.assign(static_cast<std::size_t>(count) + 1, 0.0);
}

double precicorrclass::TemperatureAt(double x, double y, double z) {
  // The missing flag yields threshold + 1: a threshold of 0.5 gives 1.5, which selects the rain
  // line.
  if (temperature_ == nullptr) return UsableTemperature(catch_, 0.0, true);
  const double t = temperature_->InterpolatePoint(x, y, z);
  return UsableTemperature(catch_, t, NoDataOf(*temperature_).Missing(t));
}

double precicorrclass::WindAt(double x, double y, double z) {
  if (wind_ == nullptr) return 0.0;
  const double u = wind_->InterpolatePoint(x, y, z);
  return UsableWind(u, NoDataOf(*wind_).Missing(u));
}

double precicorrclass::FactorAt(double x, double y, double z) {
  // Without any temperature every value is rain: TemperatureAt then lies
  // above the threshold.
  return CatchFactor(catch_, TemperatureAt(x, y, z), WindAt(x, y, z));
}

void precicorrclass::CorrectStations() {
  // The grid_only_ test also protects the dereference below, as a null precipitation_ always sets
  // that flag.
  if (switch_ == 0 || grid_only_) return;
  const InterpolationMethod m = precipitation_->method();
  const bool regression_only =
      m == InterpolationMethod::kRegression || m == InterpolationMethod::kElevationRegression;
  // Pure regression methods have only their lines corrected; the combined IDW methods need both
  // the station values and the lines corrected.
  if (!regression_only) CorrectStationValues();
  if (regression_only || m == InterpolationMethod::kIdwRegression ||
      m == InterpolationMethod::kIdwElevationRegression)
    RefitStationRegression();
}

void precicorrclass::CorrectStationValues() {
  StationFile& file = precipitation_->input().station_file(0);
  const int n = file.station_count();
  const std::span<const double> z = file.altitudes();
  const std::span<const double> x = file.xs();
  const std::span<const double> y = file.ys();
  std::vector<double>& values = file.station_values();
  const StationNoData nodata = NoDataOf(*precipitation_);
  // The station count is taken anew on each call, so the arrays follow the file.
  station_temperature_.resize(static_cast<std::size_t>(n) + 1);
  station_wind_.resize(static_cast<std::size_t>(n) + 1);
  for (int j = 1; j <= n; ++j) {
    const std::size_t i = static_cast<std::size_t>(j - 1);
    // Coordinates are indexed from 0, but station values and these arrays from 1, hence the shift.
    station_temperature_[i + 1] = TemperatureAt(x[i], y[i], z[i]);
    station_wind_[i + 1] = WindAt(x[i], y[i], z[i]);
  }
  for (int j = 1; j <= n; ++j) {
    const std::size_t i = static_cast<std::size_t>(j);
    double& p = values[i];
    // A missing value is left unscaled so that it keeps its marker.
    if (nodata.Missing(p)) continue;
    p *= CatchFactor(catch_, station_temperature_[i], station_wind_[i]);
  }
  // Equal values may differ once corrected: the interpolation must not take
  // the record for a uniform one.
  file.RefreshAllEqual();
}

void precicorrclass::RefitStationRegression() {
  const RegressionSet set = precipitation_->GetRegressionSet();
  const double g = geometry().nodata;
  // Samples each line over elevation, multiplies by the factor and fits a new line. With a factor
  // of 1.1 throughout, 2 + 0.01 z becomes 2.2 + 0.011 z. The same x and y are passed for every
  // sample, so only the elevation varies.
  const RegressionSet refitted =
      RefitRegression(set, precipitation_->section().nodata_value, max_elevation_,
                      [&](double z) { return FactorAt(g, g, z); });
  // The lower breakpoint is not handed back because the refit never changes it; the upper one may
  // move to the new crossing of the lines.
  precipitation_->SetRegressionSet(refitted.a, refitted.b, refitted.z_high);
}

void precicorrclass::CorrectGrid() {
  if (switch_ == 0) return;
  const CellDomain& cells = this->cells();
  const double g = geometry().nodata;
  if (precipitation_grid_ == nullptr) return;
  Matrix2& p = *precipitation_grid_;
  const Matrix2* t = temperature_grid_;
  const Matrix2* u = wind_grid_;
  const CatchCorrection c = catch_;
  ForEachOwnRow(cells, [&](int r) {
    if (!p.HasRow(r)) return;
    const CellDomain::Row row = cells.row(r);
    // Temperature and wind are checked separately for this row, so one can be used without the
    // other.
    const bool with_t = t != nullptr && t->HasRow(r);
    const bool with_u = u != nullptr && u->HasRow(r);
    for (int col = row.first; col <= row.last; ++col) {
      if (!row.Owned(col)) continue;
      double& cell = p[r][col];
      if (MissingCell(cell, precipitation_, g)) continue;
      const double wind = with_u ? (*u)[r][col] : 0.0;
      // A missing speed counts as 0, which leaves only the constant of the rain or snow line as
      // the factor.
      const double speed = UsableWind(wind, with_u && MissingCell(wind, wind_, g));
      // Rain is the default when the row has no temperature. With a constant of 1.02, a slope of
      // 0.04 and a speed of 5 the factor is 1.22.
      double factor = RainFactor(c, speed);
      if (with_t) {
        const double temp = (*t)[r][col];
        // A temperature equal to the threshold still takes the snow line, as only values above it
        // are rain.
        factor =
            CatchFactor(c, UsableTemperature(c, temp, MissingCell(temp, temperature_, g)), speed);
      }
      cell *= factor;
    }
  });
}

void precicorrclass::DeleteModule() {
  // Only the module's own arrays are emptied; the interpolators belong to the caller.
  station_temperature_.clear();
  station_wind_.clear();
  modelobject::DeleteModule();
}

}  // namespace torva
