// The step of the radiation correction: the copy of the night temperature,
// the sub-intervals of a computation step with their sun positions and
// shadows, the sums on the slopes and the factor and corrected temperature.
#include <cmath>
#include <vector>

#include "core/error_codes.h"
#include "core/parallel_rows.h"
#include "grids/cell_domain.h"
#include "grids/distribution.h"
#include "meteo/expokorr.h"
#include "meteo/exposition_correction.h"
#include "meteo/terrain_shadow.h"

namespace torva {

namespace {
constexpr double kRadPerDeg = expo::kPi / 180.0;
// A shadow value from this one on marks a shaded cell.
constexpr double kShadedFrom = 0.5;
// Relative sunshine duration assumed without its grid [-].
constexpr double kDefaultSunshine = 0.5;
}  // namespace

// The counter starts at N, so the first call computes and sets it to 1. With N = 3 the next two
// calls raise it to 2 and 3, and the fourth computes again. With N of 1 or less each active step
// computes. The night copy precedes both early returns because it is due in skipped and inactive
// steps too.
void expokorrklasse::step(const ModelDate& date) {
  CopyNightTemperature();
  if (IsActive() == 0) return;
  // Between computations the grids keep the values of the last one.
  if (step_counter_ < steps_between_) {
    ++step_counter_;
    return;
  }
  step_counter_ = 1;
  Compute(date);
}

void expokorrklasse::CopyNightTemperature() {
  // The entry is registered only for long steps with a temperature grid; otherwise the matrix has
  // no rows to write to.
  if (!night_temperature_entry_.registered() || temperature_ == nullptr) return;
  const CellDomain& cells = this->cells();
  ForEachOwnRow(cells, [&](int r) {
    const CellDomain::Row row = cells.row(r);
    for (int c = row.first; c <= row.last; ++c)
      if (row.Computed(c)) night_temperature_[r][c] = (*temperature_)[r][c];
  });
}

// S is summed in factor_ and H in horizontal_sum_ over the same sub-intervals, so both must start
// from 0 here. FinishSums then turns the sums into the factor, and the grids are written after
// that.
void expokorrklasse::Compute(const ModelDate& date) {
  teilmodellklasse::step(date);
  horizontal_sum_ = 0.0;
  const solar::SunTimes times = SunriseSunset(date, settings_.latitude, settings_.longitude);
  StartSums();

  // A 60-minute step ending at 12 h with two splittings and no time shift gives a length of 0.5 h
  // and centres at 11.25 h and 11.75 h.
  const expo::StepFrame frame = expo::FrameOfStep(date.hour, GetMinToIntEndHours(), time_interval(),
                                                  splittings_, settings_.time_shift);
  const bool trace = shadow_by_terrain_ && settings_.spin_up == 0;
  for (int k = 0; k < frame.count; ++k) {
    const double centre = frame.Centre(k);
    const expo::NightShare dark = expo::NightOfSubInterval(
        centre - frame.length / 2.0, centre + frame.length / 2.0, times.sunrise, times.sunset);
    double beam = 0.0;  // I0 [Wh/m2]
    double azimuth = 0.0;
    double zenith = 0.0;
    double elevation = 0.0;
    if (!dark.is_night) {
      // The sun is placed at the middle of the lit part. For 5 h to 7 h with sunrise at 6 h, half
      // the interval is dark and the position is taken at 6.5 h instead of 6 h.
      const solar::SunAngles sun = SunPosition(date, settings_.latitude, settings_.longitude,
                                               expo::SunlitCentre(centre, frame.length, dark));
      azimuth = sun.azimuth;
      elevation = sun.elevation;
      zenith = 0.5 * expo::kPi - elevation;
      beam = expo::ClearSkyBeam(elevation, frame.length, dark.day);
      // Only the vertical part of the beam reaches a horizontal plane. A sun below the lowest
      // elevation gives a beam of 0 and adds nothing.
      horizontal_sum_ += beam * std::cos(zenith);
    }
    // Clearing comes before tracing so that no shadow of the previous sun position remains. Night
    // sub-intervals and spin-up, which trace nothing, are therefore written without shadow.
    ClearShadow();
    if (!dark.is_night && trace) TraceShadowOnProcessZero(azimuth, elevation);
    if (beam != 0.0) AddSlopeRadiation(beam, azimuth, zenith);
    // The last argument is true for all sub-intervals but the final one: with four of them, for k
    // = 0 to 2.
    WriteGridOutputs(shadow_entry_.index(), 1, k + 1 < frame.count);
  }

  FinishSums();
  WriteGridOutputs(factor_entry_.index(), 1, false);
  if (corrected_temperature_entry_.registered())
    WriteGridOutputs(corrected_temperature_entry_.index(), 1, false);
}

void expokorrklasse::StartSums() {
  const CellDomain& cells = this->cells();
  const double nodata = geometry().nodata;
  const bool correct = corrected_temperature_entry_.registered();
  ForEachOwnRow(cells, [&](int r) {
    const CellDomain::Row row = cells.row(r);
    for (int c = row.first; c <= row.last; ++c) {
      const bool computed = row.Computed(c);
      // Cells start from the uncorrected temperature, and those not computed become no-data.
      // temperature_ needs no test, since the entry is registered only when that grid exists.
      if (correct) corrected_temperature_[r][c] = computed ? (*temperature_)[r][c] : nodata;
      if (!computed) continue;
      factor_[r][c] = 0.0;
      slope_radiation_[r][c] = 0.0;
    }
  });
}

void expokorrklasse::ClearShadow() {
  const CellDomain& cells = this->cells();
  // Process 0 clears every domain cell of the whole grid it traces.
  if (shadow_by_terrain_ && rank() == 0 && settings_.spin_up == 0) {
    const Matrix2& zone = *ZoneGrid();
    const double nodata = geometry().nodata;
    const int ncols = geometry().ncols;
    for (int r = shadow_first_row_; r <= shadow_last_row_; ++r)
      for (int c = 1; c <= ncols; ++c)
        if (zone[r][c] != nodata) shadow_[r][c] = 0.0;
    return;
  }
  for (int r = cells.first_row(); r <= cells.last_row(); ++r) {
    const CellDomain::Row row = cells.row(r);
    for (int c = row.first; c <= row.last; ++c)
      if (row.Computed(c)) shadow_[r][c] = 0.0;
  }
}

// All processes have to call this, not just process 0, because the scatter takes part on each of
// them. The caller's condition depends on date and settings alone, so they agree on it.
void expokorrklasse::TraceShadowOnProcessZero(double azimuth, double elevation) {
  if (rank() == 0) {
    const GridGeometry& g = geometry();
    const ShadowTerrain terrain{elevation_, ZoneGrid(), g.nrows, g.ncols, g.cellsize, g.nodata};
    TraceShadows(terrain, azimuth, elevation, shadow_);
  }
  MPIScatterGrid(shadow_entry_.index());
}

void expokorrklasse::AddSlopeRadiation(double beam, double azimuth, double zenith) {
  const CellDomain& cells = this->cells();
  const double cos_zenith = std::cos(zenith);
  ForEachOwnRow(cells, [&](int r) {
    const CellDomain::Row row = cells.row(r);
    for (int c = row.first; c <= row.last; ++c) {
      if (!row.Computed(c)) continue;
      const bool shaded = shadow_[r][c] >= kShadedFrom;
      const bool dull = sunshine_ != nullptr && expo::IsDull((*sunshine_)[r][c]);
      const double cos_incidence = CosIncidence((*aspect_)[r][c] * kRadPerDeg,
                                                (*slope_)[r][c] * kRadPerDeg, azimuth, zenith);
      // Night is passed as false because dark sub-intervals have no beam and do not get here. With
      // cos_zenith 0.1 and cos_incidence 0.8 the share is capped at 0.5, so a beam of 200 Wh/m2
      // adds 100.
      factor_[r][c] += beam * expo::SlopeBeamShare(cos_incidence, cos_zenith, false, shaded, dull);
    }
  });
}

void expokorrklasse::FinishSums() {
  const CellDomain& cells = this->cells();
  const double h = horizontal_sum_;
  const bool correct = corrected_temperature_entry_.registered() && temperature_ != nullptr;
  ForEachOwnRow(cells, [&](int r) {
    const CellDomain::Row row = cells.row(r);
    for (int c = row.first; c <= row.last; ++c) {
      if (!row.Computed(c)) continue;
      const double s = factor_[r][c];
      // S has to be saved before factor_ is overwritten with R. S = 300 and H = 600 give R = 0.5;
      // at 10 degrees, with G = 2 and sunshine 0.5, the temperature becomes 10 + ln 0.5, about
      // 9.31. If H is 0, R is 0 and the temperature stays as it was.
      slope_radiation_[r][c] = s;
      const double factor = expo::RadiationFactor(s, h);
      factor_[r][c] = factor;
      if (!correct) continue;
      const double sunshine = sunshine_ != nullptr ? (*sunshine_)[r][c] : kDefaultSunshine;
      corrected_temperature_[r][c] =
          expo::CorrectedTemperature((*temperature_)[r][c], factor, h, scaling_, sunshine);
    }
  });
  // In spin-up the other cells of a response unit take the values of its
  // master cell: interception reads the corrected temperature in every cell.
  if (response_units_ != nullptr && master_units_ != nullptr) {
    // The copy follows the row loop because it needs the finished values of the master cells. The
    // corrected temperature joins only if it was computed, as its matrix is empty otherwise.
    std::vector<Matrix2*> grids = {&factor_, &slope_radiation_};
    if (correct) grids.push_back(&corrected_temperature_);
    unit_copy_.Plan(*diag_, name_, cells, *response_units_, *master_units_, kCodeHruGridMissing);
    unit_copy_.Copy(*diag_, grids);
  }
}

}  // namespace torva
