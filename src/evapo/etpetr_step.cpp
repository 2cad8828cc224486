// The potential evapotranspiration of a step: the sun's course over the
// step, the relative sunshine of the day, then per cell the corrected global
// radiation, the cloudiness and ETP, EIP and the potential soil evaporation
// of every layer by the section's method; then the response units of a
// spin-up, the statistics and the grid outputs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/base/statistic_parts.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/parallel_rows.h"
#include "evapo/etpetr.h"
#include "evapo/penman_monteith.h"
#include "grids/distribution.h"
#include "grids/zones.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"

namespace torva {

namespace {

// Computes the potential evapotranspiration of one time step for the grid.
// PotentialEvapotranspiration first prepares what holds for the whole step (daylight, sun angles,
// sunshine count, amplitude), because the parallel row loop only reads these members while each
// thread works with a scratch of its own. In a cell RadiationOfCell runs first, and its result
// feeds PenmanMonteithOfCell or SingleLayerOfCell. Copying the response units, summing the
// statistics and writing follow in this order, each stage using what the one before has filled.
// Slot 0 of etp_ and eip_ holds the value of the whole cell, slots 1 to layers_ those of the
// layers.
constexpr double kPi = 3.14159265359;
constexpr int kMaxSubIntervals = 24;
constexpr double kMaxRadiationPerHour = 1260.0;  // [Wh/m2 per hour of daylight]
// Steps shorter than this accumulate sunshine, and Penman-Monteith steps longer than this spread
// the temperature into day and night; a step of exactly 720 minutes does neither.
constexpr double kHalfDay = 720.0;               // [min]
// In a step of 1440 minutes this is 14.4 minutes.
constexpr double kMinPartFraction = 0.01;        // shortest day or night part computed [-]
constexpr double kSunshineFloor = 0.5;           // mean sunshine without a counted step [-]
// In a step of 60 minutes this is 3 minutes of daylight.
constexpr double kDaylightThreshold = 0.05;      // f_d of a step that counts as day [-]
constexpr double kHamonPondDepth = 5.0;          // [mm] pond of an open-water cell
constexpr int kProgressWidth = 20;

// The air pressure of a cell from its elevation and temperature [hPa].
double BarometricPressure(double elevation, double temperature) {
  // The temperature widens the scale height: elevation 1000 at temperature 10 gives 1013 *
  // exp(-1000 / 8284.3), about 898 hPa, while elevation 0 gives 1013 at any usual temperature.
  return 1013.0 * std::exp(-elevation / (temperature * 29.33 + 7991.0));
}

}  // namespace

void verdunstungsmodellklasse::PotentialEvapotranspiration(const ModelDate& date) {
  if (IsActive() == 0) return;
  // step_date_ keeps the unshifted hour for the statistics, while the hour of current_date_ is
  // shifted below for the sun and set back at the end of the step.
  step_date_ = date;
  current_date_ = date;
  // The sun's course is computed at the local hour of the data.
  current_date_.hour = date.hour + static_cast<int>(settings_.time_shift);
  Progress("pot. evaptranspir.", date);
  day_of_year_ = date.day;
  // Adds the lengths of the months before this one: 1 March of a year with a 28-day February gives
  // 1 + 31 + 28 = 60.
  for (int m = 1; m < date.month; ++m) day_of_year_ += MonthLength(m);

  for (int l = 0; l <= layers_; ++l) {
    etp_[std::size_t(l)].statistic->ResetZones();
    eip_[std::size_t(l)].statistic->ResetZones();
  }
  for (StepGrid g :
       {StepGrid::kPotentialEvaporation, StepGrid::kCorrectedRadiation, StepGrid::kCloudiness})
    step_grids_[std::size_t(g)].statistic->ResetZones();

  // DaylightFraction comes first, since the sub-intervals and the sunshine count both read
  // daylight(). The sunshine accumulator must also be settled before the row loop, which passes
  // each computed cell's value through the radiation.
  DaylightFraction();
  SolarSubIntervals(day_of_year_);
  if (time_interval() < kHalfDay) AccumulateSunshine();
  DailyAmplitude();

  const std::size_t places = static_cast<std::size_t>(layers_) + 1;
  ParallelRowsWithState(
      cells().first_row(), cells().last_row(),
      [places] {
        // The buffers are sized once per state and reused from cell to cell. They have layers_ + 1
        // places because layers are counted from 1.
        CellScratch scratch;
        scratch.layers.resize(places);
        scratch.present = std::make_unique<bool[]>(places);
        scratch.etp.resize(places);
        scratch.eip.resize(places);
        return scratch;
      },
      [&](int r, CellScratch& scratch) { ComputeRow(r, scratch); });

  if (settings_.spin_up != 0) CopyResponseUnits();
  AddStatistics();
  ReduceAndWrite();
  current_date_.hour = date.hour;
}

void verdunstungsmodellklasse::Progress(const char* label, const ModelDate& date) {
  const int every = GetReportInterval();
  const long end_hour = date.hour + static_cast<long>(std::floor(GetMinToIntEndHours()));
  // With an interval of 6 the line appears when the step ends at hour 6, 12, 18 or 24. Testing
  // every > 1 before the modulo keeps a zero interval from dividing, so zero or less prints
  // nothing.
  if (every == 1 || (every > 1 && end_hour % every == 0)) {
    char line[160];
    std::snprintf(line, sizeof line, "%*s %d.%d.%d %d. h (time of meteo data)", kProgressWidth,
                  label, date.day, date.month, date.year, date.hour);
    *diag_ << line << "[end-entry]";
  }
}

void verdunstungsmodellklasse::SolarSubIntervals(int /*day_of_year*/) {
  // Cleared before the early returns, so that a night step or a method with daily values does not
  // inherit the sun of the step before.
  sun_sine_.fill(0.0);
  sub_intervals_ = 0;
  sub_interval_hours_ = 0.0;
  if (UsesDailyValues(values_.method)) return;
  const solar::Daylight& light = daylight();
  // At night there is no sun to follow, and with both radiation and sunshine measured the
  // sub-intervals are not computed either.
  if (light.night_flag != 0 || (has_radiation_ && has_sunshine_)) return;
  const double dt_hours = time_interval() / 60.0;
  // About one sub-interval per started hour of daylight: 24 h with a day fraction of 0.4 are 9.6
  // h, giving 10 sub-intervals of 0.96 h. The 0.001 keeps rounding noise from adding one, so
  // 12.0000001 h stays at 12.
  const int k = static_cast<int>(std::ceil(dt_hours * light.day_fraction - 0.001));
  // Steps of at most a day (checked at construction) need at most 24.
  sub_intervals_ = std::clamp(k, 0, kMaxSubIntervals);
  // With no sub-interval the length stays 0, which also avoids a division by zero.
  if (sub_intervals_ > 0) sub_interval_hours_ = dt_hours * light.day_fraction / sub_intervals_;
  // The end hour less the step length is the start of the step; the dark hours before sunrise are
  // then skipped, so that the sub-intervals cover daylight only.
  const double start = current_date_.hour + GetMinToIntEndHours() - dt_hours + light.dark_before;
  for (int i = 1; i <= sub_intervals_; ++i) {
    // The offset of 0.5 takes the sun at the middle of the sub-interval. Entries count from 1, so
    // slot 0 of sun_sine_ stays 0.
    const solar::SunAngles sun = SunPosition(current_date_, settings_.latitude, settings_.longitude,
                                             start + sub_interval_hours_ * (i - 0.5));
    // The cosine of the zenith angle, which equals the sine of the elevation.
    sun_sine_[std::size_t(i)] = std::cos(kPi / 2.0 - sun.elevation);
  }
  // A yearly cosine around the offset. For 21 December the day term is 335.5 + 10 + 21 = 366.5,
  // nearly a full turn, so the amplitude is added almost whole; for 21 June it is 183.5, and the
  // amplitude is subtracted.
  transmissivity_ =
      values_.transmissivity_offset +
      values_.transmissivity_amplitude *
          std::cos(((current_date_.month - 1) * 30.5 + 10 + current_date_.day) * 2.0 * kPi / 365.0);
}

// The count of daylight steps follows from the sun alone: the steps of the
// day before this one, back to the last night step, are those a run that
// went through them counted.
void verdunstungsmodellklasse::ResumeSunshineCount() {
  // Cleared first, so that the count is rebuilt once and later steps simply go on counting.
  sunshine_resumed_ = false;
  const int minutes = time_interval();
  if (minutes <= 0) return;
  const ModelDate now = current_date_;
  int count = 0;
  // Walks back step by step but not past hour 0 of the same date. At hour 10 with hourly steps and
  // a night step at 5, the hours 9, 8, 7 and 6 are counted, giving 4.
  for (int k = 1; now.hour * 60 - k * minutes >= 0; ++k) {
    current_date_.hour = (now.hour * 60 - k * minutes) / 60;
    DaylightFraction();
    if (daylight().day_fraction <= kDaylightThreshold) break;
    ++count;
  }
  // The loop moved current_date_ and the daylight to earlier steps; both must be restored before
  // the present step is computed.
  current_date_ = now;
  DaylightFraction();
  // With a count above 0 the caller continues the sum and adds the present step to it; with 0 the
  // next daylight step starts afresh.
  accumulating_ = count > 0;
  daylight_steps_ = count;
}

void verdunstungsmodellklasse::AccumulateSunshine() {
  if (sunshine_resumed_) ResumeSunshineCount();
  Matrix2& ssd = step_grids_[std::size_t(StepGrid::kSunshineAccumulator)].data;
  const double nodata = geometry().nodata;
  const double fd = daylight().day_fraction;
  // The first daylight step clears the sums and counts as step 1; later ones only raise the count,
  // and the cells change in RadiationOfCell. The first dark step turns each sum into a mean, and
  // further dark steps leave it alone because accumulating_ is then false.
  if (fd > kDaylightThreshold) {
    if (!accumulating_) {
      ForEachOwnCell(cells(), [&](int r, int c) {
        if (ssd[r][c] != nodata) ssd[r][c] = 0.0;
      });
      accumulating_ = true;
      daylight_steps_ = 1;
    } else {
      ++daylight_steps_;
    }
  } else if (accumulating_) {
    ForEachOwnCell(cells(), [&](int r, int c) {
      if (ssd[r][c] == nodata) return;
      // A sum of 1.5 over 3 steps becomes 0.5. Without a counted step the floor value replaces a
      // division by zero.
      ssd[r][c] = daylight_steps_ < 1 ? kSunshineFloor : ssd[r][c] / daylight_steps_;
    });
    accumulating_ = false;
  }
}

void verdunstungsmodellklasse::DailyAmplitude() {
  const int day = current_date_.day;
  const int month = current_date_.month;
  const std::size_t m = static_cast<std::size_t>(month);
  const double length = MonthLength(month);
  // Interpolates between mid-months: up to day 15 from the month before, afterwards towards the
  // next one, so that days 15 and 16 both take the month's own value. January and December rely on
  // the wrapped slots 0 and 13. For PEC, 5 January lies (5 + 15) / 30, two thirds of the way from
  // December to January.
  const auto mid_month = [&](const std::array<double, 14>& v, double before, double after) {
    if (day <= 15) return InterpolateLinear(before, v[m - 1], 15.0, v[m], day);
    return InterpolateLinear(16.0, v[m], length + after, v[m + 1], day);
  };
  // The same limit as in PenmanMonteithOfCell, the only user of these two values here; for shorter
  // steps they are left unchanged.
  if (values_.method == EtMethod::kPenmanMonteith && time_interval() > kHalfDay) {
    day_amplitude_ = mid_month(values_.amplitude, -15.5, 15.0);
    // Largest around the turn of the year and of opposite sign in midsummer.
    annual_term_ = std::cos(day_of_year_ / 365.0 * 2.0 * kPi) * values_.day_fraction_annual;
  }
  if (values_.method == EtMethod::kHamon) pec_of_day_ = mid_month(values_.pec, -15.0, 16.0);
}

evapo::StepSun verdunstungsmodellklasse::StepSunOf() const {
  const solar::Daylight& light = daylight();
  evapo::StepSun sun;
  // Methods with daily values are handled as night, so RadiationOfCell reads no albedo for them
  // and takes no part in the sun's course.
  sun.night = UsesDailyValues(values_.method) || light.night_flag != 0;
  sun.radiation_and_sunshine = has_radiation_ && has_sunshine_;
  sun.sun_sine = sun_sine_;
  sun.sub_intervals = sub_intervals_;
  sun.sub_interval_hours = sub_interval_hours_;
  sun.transmissivity = transmissivity_;
  // The upper bound scales with the hours of daylight: 1440 minutes with a day fraction of 0.5
  // give 1260 * 24 * 0.5 = 15120 Wh/m2.
  sun.max_radiation = kMaxRadiationPerHour * time_interval() / 60.0 * light.day_fraction;
  return sun;
}

double verdunstungsmodellklasse::AirPressure(int r, int c, double temperature) const {
  // A linked pressure grid takes precedence; only without one is the pressure estimated from the
  // elevation.
  return air_pressure_ != nullptr ? (*air_pressure_)[r][c]
                                  : BarometricPressure((*elevation_)[r][c], temperature);
}

void verdunstungsmodellklasse::ComputeRow(int r, CellScratch& scratch) {
  const GridGeometry& geo = geometry();
  // Depends on the step alone, so it is built once per row and not again for each cell.
  const evapo::StepSun sun = StepSunOf();
  const CellDomain::Row row = cells().row(r);
  for (int c = 1; c <= geo.ncols; ++c) {
    // The row limits are tested first, so that Computed is asked only about columns inside them.
    if (c < row.first || c > row.last || !row.Computed(c)) {
      MarkNotComputed(r, c);
      continue;
    }
    // Both grids are optional, hence the null tests before they are read. A lake cell that has
    // fallen dry is treated as land.
    const bool open_water = lake_codes_ != nullptr && pond_ != nullptr &&
                            (*lake_codes_)[r][c] > 0.0 && (*pond_)[r][c] > 0.0;
    // Must precede the method: Penman-Monteith needs the radiation ratio for its amplitude and
    // afterwards overwrites the air temperature, which the pressure for the radiation is taken
    // from.
    const evapo::CellRadiation radiation = RadiationOfCell(r, c, sun, open_water);
    // The method below replaces this zero with the potential soil evaporation; the real and the
    // snow evaporation stay at 0 within this step's computation.
    step_grids_[std::size_t(StepGrid::kPotentialEvaporation)].data[r][c] = 0.0;
    step_grids_[std::size_t(StepGrid::kRealEvaporation)].data[r][c] = 0.0;
    step_grids_[std::size_t(StepGrid::kSnowEvaporation)].data[r][c] = 0.0;
    if (values_.method == EtMethod::kPenmanMonteith)
      PenmanMonteithOfCell(r, c, radiation, open_water, scratch);
    else
      SingleLayerOfCell(r, c, radiation);
  }
}

// A cell outside the computed ones keeps no value.
void verdunstungsmodellklasse::MarkNotComputed(int r, int c) {
  const double nodata = geometry().nodata;
  for (int l = 0; l <= layers_; ++l) {
    etp_[std::size_t(l)].data[r][c] = nodata;
    eip_[std::size_t(l)].data[r][c] = nodata;
  }
  step_grids_[std::size_t(StepGrid::kPotentialEvaporation)].data[r][c] = nodata;
}

// The cell's radiation, sunshine and cloudiness; the corrected radiation,
// the cloudiness and the sunshine accumulator go into their grids, an
// exposition-corrected measured radiation into the radiation grid.
evapo::CellRadiation verdunstungsmodellklasse::RadiationOfCell(int r, int c,
                                                               const evapo::StepSun& sun,
                                                               bool open_water) {
  Matrix2& ssd = step_grids_[std::size_t(StepGrid::kSunshineAccumulator)].data;
  const EtSection& v = values_;
  evapo::CellRadiationInput in;
  // The pressure is worked out only for a step that needs the clear-sky radiation.
  if (sun.ClearSky()) in.pressure = AirPressure(r, c, (*temperature_)[r][c]);
  if (sunshine_ != nullptr) in.sunshine = (*sunshine_)[r][c];
  if (radiation_ != nullptr) in.radiation = (*radiation_)[r][c];
  if (radiation_correction_ != nullptr) in.exposition = (*radiation_correction_)[r][c];
  if (!sun.night) in.albedo = open_water ? lake_.albedo : (*albedo_)[r][c];
  in.sunshine_accumulator = ssd[r][c];
  const evapo::CellRadiation out =
      evapo::ComputeCellRadiation(sun, {v.c, v.cs, v.sunshine_threshold}, in);
  // Written back into the shared input grid, so PenmanMonteithOfCell reads this value and not the
  // one first supplied.
  if (radiation_ != nullptr) (*radiation_)[r][c] = out.measured;
  ssd[r][c] = out.sunshine_accumulator;
  step_grids_[std::size_t(StepGrid::kCorrectedRadiation)].data[r][c] = out.corrected;
  step_grids_[std::size_t(StepGrid::kCloudiness)].data[r][c] = out.cloudiness;
  return out;
}

// Method 1: the day's temperature amplitude, the vegetation layers of the
// cell and Penman-Monteith for the day and the night part.
void verdunstungsmodellklasse::PenmanMonteithOfCell(int r, int c,
                                                    const evapo::CellRadiation& radiation,
                                                    bool open_water, CellScratch& scratch) {
  const EtSection& v = values_;
  const double dt = time_interval();
  const solar::Daylight& light = daylight();
  const int n = layers_;
  // Both are references into the grids, so the changes below reach every later reader of the
  // temperatures.
  double& t_day = (*temperature_)[r][c];
  double& t_night = (*night_temperature_)[r][c];
  if (dt > kHalfDay) {
    // The day's amplitude, shared between the day and the night part;
    // both grids keep the spread values for the sub-models after this.
    const double a =
        radiation.ratio * day_amplitude_ * std::exp(-(*elevation_)[r][c] / v.amplitude_height);
    // With a = 10, a day share of 0.3 and an annual term of 0 the day gains 3 and the night loses
    // 7. An annual term of 0.1 makes that 4 and 6: it shifts both parts while their spread stays
    // at 10.
    t_day = t_day + (v.day_fraction + annual_term_) * a;
    t_night = t_night - (v.night_fraction - annual_term_) * a;
  }
  // These defaults hold for a single layer; with more layers the entry of the multilayer land use
  // table replaces them.
  double k = 0.3;
  double sigma = 10.0;
  if (n > 1) {
    const MultilayerLanduseEntry& entry =
        (*multilayer_table_)[static_cast<std::size_t>((*multilayer_codes_)[r][c])];
    k = entry.k_extinct;
    sigma = entry.LAI_scale;
  }
  FillVegetationLayers(r, c, open_water, scratch);
  evapo::PenmanMonteithParts parts;
  // A part shorter than the limit is flagged as absent, although its inputs are still filled in
  // below.
  parts.day_part = light.day_fraction >= kMinPartFraction;
  parts.night_part = light.night_fraction >= kMinPartFraction;
  // Uses the vapour pressure grid if it is linked and the humidity grid otherwise, so one of the
  // two must exist. The pressure follows the temperature of the part unless a grid supplies it.
  const auto air = [&](double temperature) {
    evapo::PenmanMonteithAir a;
    a.temperature = temperature;
    a.pressure = AirPressure(r, c, temperature);
    a.humidity_given = vapour_pressure_ == nullptr;
    if (vapour_pressure_ != nullptr)
      a.vapour_pressure = (*vapour_pressure_)[r][c];
    else
      a.humidity = (*humidity_)[r][c];
    a.wind_speed = (*wind_)[r][c];
    a.soil_resistance = (*soil_resistance_)[r][c];
    return a;
  };
  const auto part = [&](bool day, double fraction) {
    evapo::PenmanMonteithRadiation rad;
    rad.day = day;
    rad.time_fraction = fraction;
    rad.interval = dt;
    rad.net_input = net_radiation_input_;
    // The radiation grid is read only when it holds net radiation; otherwise the value is 0 and
    // the net shortwave radiation goes in alongside.
    rad.net_radiation = net_radiation_input_ ? (*radiation_)[r][c] : 0.0;
    rad.net_shortwave = radiation.shortwave;
    rad.relative_sunshine = radiation.sunshine;
    rad.diffuse_fraction = v.c[0];
    rad.extinction = k;
    rad.leaf_area_scale = sigma;
    return rad;
  };
  // Evaluated after the spread above, so day and night differ in temperature and, without a
  // pressure grid, in pressure too.
  parts.day_air = air(t_day);
  parts.night_air = air(t_night);
  parts.day = part(true, light.day_fraction);
  parts.night = part(false, light.night_fraction);
  double* etp = scratch.etp.data();
  double* eip = scratch.eip.data();
  const evapo::PenmanMonteithCellResult cell =
      evapo::PenmanMonteithCell(n, scratch.layers.data(), scratch.present.get(), parts, etp, eip);
  // The results also count layers from 1; the totals of the cell go into slot 0 below.
  for (int m = 1; m <= n; ++m) {
    etp_[std::size_t(m)].data[r][c] = etp[m];
    eip_[std::size_t(m)].data[r][c] = eip[m];
    etr_[std::size_t(m)].data[r][c] = 0.0;
  }
  etp_[0].data[r][c] = cell.etp;
  eip_[0].data[r][c] = cell.eip;
  etr_[0].data[r][c] = 0.0;
  step_grids_[std::size_t(StepGrid::kPotentialEvaporation)].data[r][c] = cell.soil;
}

// The parameters of the cell's vegetation layers 1..n; the lowest layer of
// an open-water cell is the water surface.
void verdunstungsmodellklasse::FillVegetationLayers(int r, int c, bool open_water,
                                                    CellScratch& scratch) const {
  const double nodata = geometry().nodata;
  const int n = layers_;
  for (int m = 1; m <= n; ++m) {
    const LayerLinks& g = layer_links_[std::size_t(m)];
    evapo::PenmanMonteithLayer& layer = scratch.layers[std::size_t(m)];
    scratch.present[std::size_t(m)] = (*g.landuse)[r][c] != nodata;
    layer.leaf_area_index = (*g.leaf_area_index)[r][c];
    layer.cover = (*g.cover)[r][c];
    layer.canopy_resistance = (*g.canopy_resistance)[r][c];
    layer.interception_resistance = (*g.interception_resistance)[r][c];
    layer.roughness = (*g.roughness)[r][c];
    layer.top = m == 1;
    // The last layer is the lowest, and so is one whose successor has no leaf area index. Testing
    // m == n first keeps the index m + 1 within the links.
    layer.lowest =
        m == n || n == 1 || (*layer_links_[std::size_t(m + 1)].leaf_area_index)[r][c] == nodata;
    layer.open_water = layer.lowest && open_water;
    // Water has no leaves, cover or canopy resistance and takes the roughness of the lake
    // settings; the interception resistance keeps the value of its grid.
    if (layer.open_water) {
      layer.leaf_area_index = 0.0;
      layer.cover = 0.0;
      layer.canopy_resistance = 0.0;
      layer.roughness = lake_.roughness;
    }
  }
}

// Methods 2 to 4: one potential evapotranspiration of the cell, split
// between the vegetation and the bare soil.
void verdunstungsmodellklasse::SingleLayerOfCell(int r, int c,
                                                 const evapo::CellRadiation& radiation) {
  const double nodata = geometry().nodata;
  const EtSection& v = values_;
  const EtMethod method = v.method;
  const double dt = time_interval();
  const double t = (*temperature_)[r][c];
  const double cover = (*layer_links_[1].cover)[r][c];
  double potential = 0.0;
  if (method == EtMethod::kHamon) {
    double factor = 1.0;
    const double code = (*layer_links_[1].landuse)[r][c];
    if (landuse_table_ != nullptr && code != nodata) {
      const std::size_t i = static_cast<std::size_t>(code);
      // Codes outside the table, and code 0, keep the factor 1.
      if (i >= 1 && i < landuse_table_->size()) factor = (*landuse_table_)[i].GetETPHamonFactor();
    }
    // Stricter than the open-water test in ComputeRow: the lake flag must be set and the pond
    // deeper than 5 mm, so a pond of 3 mm counts as open water for the radiation but not for this
    // factor.
    const bool lake = lake_.flag != 0 && pond_ != nullptr && lake_codes_ != nullptr &&
                      (*pond_)[r][c] > kHamonPondDepth && (*lake_codes_)[r][c] != nodata;
    potential = evapo::HamonEtp(pec_of_day_, daylight().day_fraction, t,
                                evapo::HamonSiteFactor(factor, lake, v.hamon_open_water), dt);
  } else if (method == EtMethod::kWendling) {
    potential = evapo::WendlingEtp(radiation.corrected, radiation.albedo, v.coast_factor, t, dt);
  } else {
    const double es = evapo::HaudeSaturationVapourPressure(t);
    // Here the humidity grid comes first and the vapour pressure is the fallback, the reverse of
    // Penman-Monteith.
    const double dryness =
        humidity_ != nullptr ? evapo::HaudeDrynessFromHumidity((*humidity_)[r][c])
                             : evapo::HaudeDrynessFromVapourPressure((*vapour_pressure_)[r][c], es);
    // The monthly factor is taken as it stands, without the interpolation that Hamon's PEC gets,
    // so it jumps at the turn of the month.
    potential = evapo::HaudeEtp(es, v.fh[std::size_t(step_date_.month)], dryness, dt);
  }
  const evapo::SingleLayerEt split = evapo::SplitByCover(potential, cover);
  step_grids_[std::size_t(StepGrid::kPotentialEvaporation)].data[r][c] = split.soil;
  // These methods know one layer and no separate interception value, so slots 0 and 1 and the EIP
  // grids all receive the same number.
  etp_[0].data[r][c] = split.etp;
  eip_[0].data[r][c] = split.etp;
  etr_[0].data[r][c] = 0.0;
  etr_[1].data[r][c] = 0.0;
  etp_[1].data[r][c] = split.etp;
  eip_[1].data[r][c] = split.etp;
}

// In spin-up only the master cell of each response unit is computed; the
// other cells of the unit take its values.
void verdunstungsmodellklasse::CopyResponseUnits() {
  // Collects pointers to the grids themselves, so the copy changes them in place; it has to run
  // before the statistics read them.
  std::vector<Matrix2*> grids;
  for (int l = 0; l <= layers_; ++l) {
    grids.push_back(&etp_[std::size_t(l)].data);
    grids.push_back(&eip_[std::size_t(l)].data);
  }
  for (StepGrid g :
       {StepGrid::kPotentialEvaporation, StepGrid::kCorrectedRadiation, StepGrid::kCloudiness})
    grids.push_back(&step_grids_[std::size_t(g)].data);
  CopyFromMasterCells(grids);
}

// A unit whose master cell is not among this process's cells (a unit number
// outside the list of units) ends the run on every process, naming the
// first such cell and its unit.
void verdunstungsmodellklasse::CopyFromMasterCells(const std::vector<Matrix2*>& grids) {
  // The plan matches cells to master cells and has to exist before Copy moves the values of the
  // listed grids.
  unit_copy_.Plan(*diag_, name_, cells(), *response_unit_grid_, *master_units_,
                  kCodeHruGridMissing);
  unit_copy_.Copy(*diag_, grids);
}

void verdunstungsmodellklasse::AddStatistics() {
  const double nodata = geometry().nodata;
  // The zone sums in a parallel row loop, each thread into sums of its own
  // (slots: the layers' potential evapotranspiration, then their
  // interception evaporation, then the step grids).
  constexpr StepGrid kStepTables[] = {StepGrid::kPotentialEvaporation,
                                      StepGrid::kCorrectedRadiation, StepGrid::kCloudiness};
  // The order of the slots must match the index arithmetic below. With four entries each in etp_
  // and eip_ the ETP slots are 0 to 3, the EIP slots 4 to 7 and the step grids 8 to 10.
  std::vector<zonalstatistic*> slots;
  for (OwnGrid& e : etp_) slots.push_back(e.statistic.get());
  for (OwnGrid& i : eip_) slots.push_back(i.statistic.get());
  for (StepGrid g : kStepTables) slots.push_back(step_grids_[std::size_t(g)].statistic.get());
  const std::size_t eip_slot = etp_.size();
  const std::size_t step_slot = eip_slot + eip_.size();
  const bool by_layer = values_.method == EtMethod::kPenmanMonteith;
  AddOwnCellsInParallel(cells(), slots, [&](const StatisticParts::Part& part, int r, int c) {
    const int z = ZoneOf(r, c);
    if (by_layer)
      for (int l = 1; l <= layers_; ++l) {
        // A layer without a land use code enters as 0.0, which keeps the nodata number out of the
        // zone sums.
        const bool present = (*layer_links_[std::size_t(l)].landuse)[r][c] != nodata;
        const std::size_t k = std::size_t(l);
        part[k].AddValue(r, c, z, present ? etp_[k].data[r][c] : 0.0, 1.0);
        part[eip_slot + k].AddValue(r, c, z, present ? eip_[k].data[r][c] : 0.0, 1.0);
      }
    part[0].AddValue(r, c, z, etp_[0].data[r][c], 1.0);
    part[eip_slot].AddValue(r, c, z, eip_[0].data[r][c], 1.0);
    for (std::size_t k = 0; k < std::size(kStepTables); ++k)
      part[step_slot + k].AddValue(r, c, z, step_grids_[std::size_t(kStepTables[k])].data[r][c],
                                   1.0);
  });
}

void verdunstungsmodellklasse::ReduceAndWrite() {
  const ModelDate& d = step_date_;
  // The statistics of each grid are reduced before its output is written, and they carry
  // step_date_ with the unshifted hour.
  for (int l = 0; l <= layers_; ++l) {
    OwnGrid& e = etp_[std::size_t(l)];
    OwnGrid& i = eip_[std::size_t(l)];
    e.statistic->Reduce(d, 1);
    WriteGridOutputs(e.entry.index(), 1, false);
    i.statistic->Reduce(d, 1);
    WriteGridOutputs(i.entry.index(), 1, false);
  }
  OwnGrid& evaporation = step_grids_[std::size_t(StepGrid::kPotentialEvaporation)];
  evaporation.statistic->Reduce(d, 1);
  WriteGridOutputs(evaporation.entry.index(), 1, false);
  // Corrected radiation and cloudiness are only reduced here, while the sunshine accumulator is
  // only handed to the grid output.
  step_grids_[std::size_t(StepGrid::kCorrectedRadiation)].statistic->Reduce(d, 1);
  step_grids_[std::size_t(StepGrid::kCloudiness)].statistic->Reduce(d, 1);
  WriteGridOutputs(step_grids_[std::size_t(StepGrid::kSunshineAccumulator)].entry.index(), 1,
                   false);
}

}  // namespace torva
