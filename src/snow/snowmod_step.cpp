// The snow step: seasonal factors and daylight of the step, the statistics
// interval, and the cell loop over the process's rows with the input of
// precipitation and tracers, the melt of the method (in a night and a day
// part for steps longer than 12 hours), the water-holding capacity of the
// snow and the outflow of the cover, snow days, age and albedo.
#include <cmath>
#include <string>

#include "app/base/tracer_settings.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/parallel_rows.h"
#include "grids/cell_domain.h"
#include "grids/distribution.h"
#include "snow/snow_cell.h"
#include "snow/snow_energy_balance.h"
#include "snow/snowmod.h"
#include "tables/landuse_by_day.h"
#include "tables/landuse_table.h"

namespace torva {

namespace {

// Steps up to this length run as one part; longer ones as night and day.
constexpr double kSinglePartMinutes = 720.0;
// Storage above which a cell counts as snow-covered before the step (albedo)
// and after it (albedo, snow days, age) [mm].
constexpr double kCoverBefore = 2.5;
// Higher than kCoverBefore, so a cell that stays at 3 mm gets the snow albedo at the start of the
// step and the land-use albedo at its end.
constexpr double kCoverAfter = 5.0;
// Precipitation that makes fresh snow of a cover [mm/step].
constexpr double kFreshSnowPrecipitation = 1.0;
// Albedo decay of snow with age above and at or below 0 degC [1/day].
constexpr double kAlbedoDecayWarm = 0.05;
constexpr double kAlbedoDecayCold = 0.12;

}  // namespace

// The base step runs for an inactive model too. The seasonal factors, the daylight and the reset
// of the statistics come before the cell loop, since the cells read values such as rmf_ and do not
// set them.
void schneemodellklasse::SnowStep(const ModelDate& date) {
  teilmodellklasse::step(date);
  if (!active()) return;
  // The application links the input grids after construction; a model
  // driven without that link takes the plain meteorological grids.
  if (!inputs_selected_) SelectInputGrid(false);
  rmf_ = SeasonalFactor(date);
  snow_radiation_factor_ = SeasonalSnowRadiationFactor(date);
  ice_radiation_factor_ = SeasonalIceRadiationFactor(date);
  DaylightFraction();
  ResetStatistics();

  const CellDomain& domain = cells();
  // The rows are shared out by ParallelRows, so StepCell must keep to the entries of its own cell;
  // a member used as scratch space there would be shared between rows.
  ParallelRows(domain.first_row(), domain.last_row(), [&](int r) {
    const CellDomain::Row row = domain.row(r);
    // Both ends of the row belong to it, and cells inside it that are not computed are passed
    // over.
    for (int c = row.first; c <= row.last; ++c)
      if (row.Computed(c)) StepCell(r, c);
  });
}

// A table that CreateStatistics left out for the method has no statistic, hence the test before
// each reset. Tracers count from 1.
void schneemodellklasse::ResetStatistics() {
  for (SnowTable t : {SnowTable::kStorage, SnowTable::kOutflow, SnowTable::kMeltOnly,
                      SnowTable::kDays, SnowTable::kAge, SnowTable::kSnowfall, SnowTable::kRain,
                      SnowTable::kAlbedo, SnowTable::kSnowTemp, SnowTable::kSurfTemp,
                      SnowTable::kInputMass, SnowTable::kMobileMass, SnowTable::kDeposition})
    if (tables_[Index(t)].statistic) tables_[Index(t)].statistic->ResetZones();
  if (glacier_ != nullptr || permafrost_ != nullptr) ResetGlacierStatistics();
  for (int i = 1; i <= tracer_count(); ++i)
    if (tracer(i).statistic) tracer(i).statistic->ResetZones();
}

// An exponential decay between two limits, with the age in days. With limits 0.4 and 0.9, fresh
// snow has 0.9, and once decay times age reaches 1 the albedo is 0.4 + 0.5 * 0.368 = 0.584.
double schneemodellklasse::SnowAlbedo(double age, double t) const {
  const double decay = t > 0.0 ? kAlbedoDecayWarm : kAlbedoDecayCold;
  return snow_.ALBsnow_min + (snow_.ALBsnow_max - snow_.ALBsnow_min) * std::exp(-decay * age);
}

// The land use code of the cell is used directly as the index into the table. A code without an
// entry ends the run, so this is called just for cells whose albedo is not that of snow.
double schneemodellklasse::LanduseAlbedo(int r, int c) const {
  const auto* table = settings_.landuse_table.get();
  const double code = (*landuse_layers_[1])[r][c];
  const long index = static_cast<long>(code);
  // The table is tested for null before its size is asked for. Entry 0 is not used: a table of
  // size 20 accepts the codes 1 to 19.
  if (table == nullptr || code == geometry().nodata || index < 1 ||
      static_cast<std::size_t>(index) >= table->size())
    Fatal(*diag_, kCodeLanduseCodeMissing,
          name_ + ": land use " + std::to_string(code) + " of cell (row " + std::to_string(r) +
              ", column " + std::to_string(c) +
              ") is no entry of the land-use table, whose albedo a snow-free cell takes");
  const ModelDate& d = current_date_;
  const LanduseCell cell{1, r, c, (*elevation_)[r][c]};
  return AlbedoAtDay(*diag_, (*table)[static_cast<std::size_t>(index)], d, cell);
}

// Runs one part of the step, with w as its share of the step, and carries the storages in state on
// to the next part. The melt is returned but not taken from the solid storage here; StepCell does
// that once for all parts.
double schneemodellklasse::CellSnow(int row, int col, double t, double w, double extra_solid,
                                    CellSnowState& state, bool distributed_input) {
  snow::SnowPartSettings s;
  s.method = snow_.method;
  s.T0R = snow_.T0R;
  s.transzone = snow_.transzone;
  s.T0 = snow_.T0;
  s.C0 = snow_.C0;
  s.C1 = snow_.C1;
  s.C2 = snow_.C2;
  s.CRFR = snow_.CRFR;
  s.rmf = rmf_;
  s.steps_per_day = steps_per_day();

  snow::SnowPartForcing f;
  f.temperature = t;
  f.weight = w;
  f.precipitation = (*inputs_.precipitation)[row][col];
  f.extra_solid = extra_solid;
  // The grids tested for null here are optional; without one, the field keeps the default that
  // SnowPartForcing gives it.
  if (deposition_index_ != nullptr) f.deposition_index = (*deposition_index_)[row][col];
  if (inputs_.wind != nullptr) f.wind = (*inputs_.wind)[row][col];
  if (vapor_pressure_ != nullptr) f.vapour_pressure = (*vapor_pressure_)[row][col];
  // Halves the distance of the radiation correction from 1: 1.4 becomes 1.2 and 0.6 becomes 0.8.
  if (radiation_ != nullptr) f.radiation_factor = (1.0 + (*radiation_)[row][col]) / 2.0;
  f.ponded_lake = lake_switch_ != 0 && lake_codes_ != nullptr && ponding_ != nullptr &&
                  (*lake_codes_)[row][col] > 0.0 && (*ponding_)[row][col] > 0.0;

  const snow::SnowPartResult p = snow::SnowPart(s, f, state.solid, state.liquid);
  // SnowPart was given the two storages to work on, so the total is formed anew before the energy
  // balance uses it.
  state.total = state.solid + state.liquid;
  state.share = p.share;
  // The part's amounts stand for a whole step and count by its share: 10 mm in a night of 0.4 and
  // 2 mm in a day of 0.6 add up to 4 + 1.2 = 5.2 mm.
  state.snowfall += p.snowfall * w;
  state.rainfall += p.rainfall * w;
  state.surplus += p.surplus * w;
  // The stack gets the unweighted snowfall with the share beside it. Its temperature is that of
  // the input grid, even in the night part, where t is a different one.
  if (layered_snow_ && p.snowfall > 0.0)
    UpdateLayerStack(row, col, distributed_input, 0, w, p.snowfall,
                     (*inputs_.temperature)[row][col]);
  if (layered_snow_ && !heat_transfer_ && !distributed_input && p.frozen != 0.0)
    UpdateLayerStack(row, col, distributed_input, 1, 1.0, p.frozen,
                     (*inputs_.temperature)[row][col]);
  // For energy-balance methods the melt of SnowPart is dropped and replaced by that of the
  // balance, which still uses the snowfall and rainfall booked above.
  if (!snow_.method.energy_balance) return p.melt;
  return EnergyBalanceMelt(row, col, f, p, state, distributed_input);
}

// Works on the storages as SnowPart left them, so it has to follow it within the same part. The
// snowfall and rainfall passed on are unweighted, with the share given separately.
double schneemodellklasse::EnergyBalanceMelt(int row, int col, const snow::SnowPartForcing& part,
                                             const snow::SnowPartResult& booked,
                                             CellSnowState& state, bool distributed_input) {
  snow::EnergyBalanceSettings s;
  s.T0 = snow_.T0;
  s.LWINcorr = snow_.LWINcorr;
  s.LWOUTcorr = snow_.LWOUTcorr;
  s.EnBalScaling = snow_.EnBalScaling;
  s.time_step = time_interval();
  s.layered_heat = heat_transfer_ && layered_snow_;
  s.nodata = geometry().nodata;

  snow::EnergyBalanceForcing f;
  f.temperature = part.temperature;
  f.weight = part.weight;
  f.precipitation = part.precipitation;
  f.snowfall = booked.snowfall;
  f.rainfall = booked.rainfall;
  f.wind = part.wind;
  // Humidity, radiation, cloudiness, elevation and albedo are read without a null test, so an
  // energy-balance method needs all five grids linked. The albedo is the one StepCell set at the
  // start of the step.
  f.humidity = (*inputs_.humidity)[row][col];
  f.radiation = (*inputs_.radiation)[row][col];
  f.cloudiness = (*cloudiness_)[row][col];
  f.elevation = (*elevation_)[row][col];
  f.albedo = (*albedo_)[row][col];
  // The flag tells a missing grid from a value of 0, which a plain default could not do.
  if (inputs_.canopy_longwave != nullptr) {
    f.has_canopy_longwave = true;
    f.canopy_longwave = (*inputs_.canopy_longwave)[row][col];
  }
  if (surface_temperature_ != nullptr) {
    f.has_surface_temperature = true;
    f.surface_temperature = (*surface_temperature_)[row][col];
  }
  f.distributed_input = distributed_input;

  // The values are matched to the fields by position, so their order must follow the declaration
  // of EnergyBalanceCell. Each one is copied back after the call, and a new field needs a line in
  // both places.
  snow::EnergyBalanceCell cell{state.solid,
                               state.liquid,
                               state.total,
                               state.snow_temperature,
                               state.surface_temperature,
                               state.snow_evaporation,
                               state.energy_balance};
  const snow::EnergyBalanceResult r = snow::EnergyBalancePart(s, f, cell);
  state.solid = cell.solid;
  state.liquid = cell.liquid;
  state.total = cell.total;
  state.snow_temperature = cell.snow_temperature;
  state.surface_temperature = cell.surface_temperature;
  state.snow_evaporation = cell.snow_evaporation;
  state.energy_balance = cell.energy_balance;
  const double t = (*inputs_.temperature)[row][col];
  // Tested against 0 and not for a sign, so a gain and a loss both reach the layers.
  if (layered_snow_ && r.sublimation_change != 0.0)
    UpdateLayerStack(row, col, distributed_input, 0, 1.0, r.sublimation_change, t);
  if (layered_snow_ && r.frozen != 0.0)
    UpdateLayerStack(row, col, distributed_input, 1, 1.0, r.frozen, t);
  return r.melt;
}

// Prepares the cell, hands it to the glacier part if that takes it, and otherwise adds input,
// gathers the melt of the parts, lets the surplus water out and closes with EndCell. The storage
// grids are not written before EndCell; until then state holds the current values.
void schneemodellklasse::StepCell(int r, int c) {
  Matrix2& solid_grid = *grids_[Index(SnowGrid::kSolid)].data;
  Matrix2& liquid_grid = *grids_[Index(SnowGrid::kLiquid)].data;
  Matrix2& outflow = *grids_[Index(SnowGrid::kOutflow)].data;
  Matrix2& melt_only = *grids_[Index(SnowGrid::kMeltOnly)].data;
  Matrix2& age = *grids_[Index(SnowGrid::kSnowAge)].data;
  const double t = (*inputs_.temperature)[r][c];

  // The liquid entry 0 is cleared so that it collects this step's melt alone. Evaporation is a
  // loss to the layers: 2 mm go in as -2.
  if (layered_snow_) {
    (*layers_.liquid)[r][c][0] = 0.0;
    const double evaporation = snow_evaporation_ != nullptr ? (*snow_evaporation_)[r][c] : 0.0;
    if (evaporation > 0.0) UpdateLayerStack(r, c, false, 0, 1.0, -evaporation, t);
  }
  // Cleared first, because the outflow is set further down only if the liquid water exceeds the
  // capacity; otherwise the last step's value would stay.
  outflow[r][c] = 0.0;
  melt_only[r][c] = 0.0;

  CellSnowState state;
  state.solid = solid_grid[r][c];
  state.liquid = liquid_grid[r][c];
  state.total = state.solid + state.liquid;
  (*albedo_)[r][c] =
      state.solid + state.liquid > kCoverBefore ? SnowAlbedo(age[r][c], t) : LanduseAlbedo(r, c);

  // A true result means the glacier part has dealt with the cell, so the snow, melt and tracer
  // steps below are left out and just the closing remains.
  if (glacier_ != nullptr && StepGlacierCell(r, c, t, state)) {
    EndCell(r, c, t, state);
    return;
  }

  // The step's precipitation, before the deposition index raises it.
  const double precipitation = (*inputs_.precipitation)[r][c];
  // Has to come before the parts: the mixing needs the storage without the new precipitation, and
  // the amount before the surplus raises it.
  if (tracer_count() > 0) TracersIn(r, c, state.solid + state.liquid, precipitation);
  const double extra = inputs_.canopy_unload != nullptr ? (*inputs_.canopy_unload)[r][c] : 0.0;

  if (snow_.method.energy_balance) TakeEnergyBalanceState(r, c, state);
  double melt = 0.0;
  // 720 minutes still run as one part with share 1, 1440 minutes as two. The day starts from the
  // storages the night left, and both melts are summed before any is applied. The two shares must
  // add up to 1, or the weighted precipitation would not match the step.
  if (time_interval() <= kSinglePartMinutes) {
    melt = CellSnow(r, c, t, 1.0, extra, state, false);
  } else {
    const solar::Daylight& day = daylight();
    melt = CellSnow(r, c, (*night_temperature())[r][c], day.night_fraction, extra, state, false);
    melt += CellSnow(r, c, t, day.day_fraction, extra, state, false);
  }
  if (snow_.method.energy_balance) ReturnEnergyBalanceState(r, c, state);
  // What the parts booked, once for the step.
  (*grids_[Index(SnowGrid::kSnowFraction)].data)[r][c] = state.snowfall;
  (*grids_[Index(SnowGrid::kRainFraction)].data)[r][c] = state.rainfall;
  (*inputs_.precipitation)[r][c] = precipitation + state.surplus;

  // Melt turns into liquid water; what the snow cannot hold leaves it.
  const double m = std::min(melt, state.solid);
  state.liquid += m;
  state.solid -= m;
  // Based on the solid storage after the melt. With solid 50, liquid 3, melt 10 and CWH 0.1, the
  // liquid becomes 13 and the solid 40, the capacity is 4 and 9 mm flow out.
  const double capacity = snow_.CWH * state.solid;
  if (state.liquid > capacity) {
    outflow[r][c] = state.liquid - capacity;
    // Any melt books the whole outflow here, with the rain water in it; an outflow without melt
    // leaves the grid at 0.
    if (m > 0.0) melt_only[r][c] = state.liquid - capacity;
    state.liquid = capacity;
  }
  // Keeps the layers in step with the storages: the melt leaves the stack and turns up as liquid
  // water in entry 0.
  if (layered_snow_ && m > 0.0) {
    UpdateLayerStack(r, c, false, 0, 1.0, -m, t);
    (*layers_.liquid)[r][c][0] += m;
  }
  if (glacier_ != nullptr) ClearGlacierPart(r, c);
  // Needs the final split, because the tracer mass is shared out over outflow, liquid and solid.
  if (tracer_count() > 0) TracersOut(r, c, outflow[r][c], state.liquid, state.solid);
  EndCell(r, c, t, state);
}

// Snow days, age, albedo and the storages after the melt of a cell.
void schneemodellklasse::EndCell(int r, int c, double t, const CellSnowState& state) {
  // Both ways through StepCell end here, with a glacier or without. Nothing is written to the
  // solid and liquid grids unless this runs.
  Matrix2& age = *grids_[Index(SnowGrid::kSnowAge)].data;
  const double storage = state.solid + state.liquid;
  const bool covered = storage > kCoverAfter;
  // Turns a step into days: at 24 steps per day, a covered step counts 1/24 snow day and ages the
  // snow by as much.
  const double nd = steps_per_day();
  (*grids_[Index(SnowGrid::kDaysSnow)].data)[r][c] = covered ? 1.0 / nd : 0.0;
  // The precipitation read here already contains the surplus that StepCell wrote back. All three
  // conditions must hold, so heavy snowfall on a cover of 5 mm or less does not reset the age.
  const bool fresh = t <= snow_.T0R + snow_.transzone &&
                     (*inputs_.precipitation)[r][c] > kFreshSnowPrecipitation && covered;
  // Set before the albedo below, so fresh snow gets ALBsnow_max in the same step. The age of a
  // bare cell goes on growing until fresh snow resets it.
  age[r][c] = fresh ? 0.0 : age[r][c] + 1.0 / nd;
  (*albedo_)[r][c] = covered ? SnowAlbedo(age[r][c], t) : LanduseAlbedo(r, c);

  (*grids_[Index(SnowGrid::kSolid)].data)[r][c] = state.solid;
  (*grids_[Index(SnowGrid::kLiquid)].data)[r][c] = state.liquid;
  (*grids_[Index(SnowGrid::kTotal)].data)[r][c] = storage;
  // Comes after the storages have been written to the grids, as it is given no more than the
  // position of the cell.
  if (glacier_ != nullptr) GlacierTotalOfCell(r, c);
  if (permafrost_ != nullptr) PermafrostCell(r, c, storage);

  if (dump_.dump_mode && layered_snow_) CheckDump(r, c, t);
}

// The energy-balance state of the cell: the temperatures of the pack and
// the surface, the snow evaporation of the step, which both parts add to,
// and with heat transfer the balance.
void schneemodellklasse::TakeEnergyBalanceState(int r, int c, CellSnowState& state) const {
  state.snow_temperature = (*grid(SnowGrid::kSnowTemp))[r][c];
  state.surface_temperature = (*grid(SnowGrid::kSurfTemp))[r][c];
  // Starts from the value in the grid, or from 0 if that grid is not linked, so the balance can
  // add to it either way.
  state.snow_evaporation = snow_evaporation_ != nullptr ? (*snow_evaporation_)[r][c] : 0.0;
  if (heat_transfer_) state.energy_balance = (*grid(SnowGrid::kEnergyBalance))[r][c];
}

// The counterpart of TakeEnergyBalanceState, called after the last part. What it does not write
// back is lost with state, such as the balance without heat transfer.
void schneemodellklasse::ReturnEnergyBalanceState(int r, int c, const CellSnowState& state) {
  (*grids_[Index(SnowGrid::kSnowTemp)].data)[r][c] = state.snow_temperature;
  (*grids_[Index(SnowGrid::kSurfTemp)].data)[r][c] = state.surface_temperature;
  if (snow_evaporation_ != nullptr) (*snow_evaporation_)[r][c] = state.snow_evaporation;
  if (heat_transfer_) (*grids_[Index(SnowGrid::kEnergyBalance)].data)[r][c] = state.energy_balance;
}

// The concentration grid holds two kinds of value: a concentration for tracers with evaporating
// equal to 1, a mass for the others. A mass of 20 with 10 mm of input at 0.5 becomes 25.
void schneemodellklasse::TracersIn(int r, int c, double storage, double precipitation) {
  for (int i = 1; i <= tracer_count(); ++i) {
    TracerGridRecord& rec = tracer(i);
    const TracerDescription& d = (*tracer_descriptions_)[static_cast<std::size_t>(i)];
    double& stored = rec.concentration[r][c];
    // Stands before the test for precipitation, because decay goes on in dry steps too.
    if (d.radioactive == 1) stored *= rec.decay_factor;
    if (precipitation <= 0.0) continue;
    const double c_in = (*tracer_inputs_[static_cast<std::size_t>(i)])[r][c];
    if (d.evaporating == 1)
      stored = MixConcentration(stored, c_in, storage, precipitation);
    else
      stored += precipitation * c_in;
  }
}

// Needs the split after the melt and fills the flux with the concentration of the outflow for both
// kinds of tracer. For an evaporating one the water leaves with the stored concentration, which
// does not change.
void schneemodellklasse::TracersOut(int r, int c, double outflow, double liquid, double solid) {
  const double water = outflow + liquid + solid;
  for (int i = 1; i <= tracer_count(); ++i) {
    TracerGridRecord& rec = tracer(i);
    const TracerDescription& d = (*tracer_descriptions_)[static_cast<std::size_t>(i)];
    double& stored = rec.concentration[r][c];
    if (d.evaporating == 1) {
      rec.flux[r][c] = stored;
      continue;
    }
    // The mass leaves in proportion to the water, up to max_conc. With 30 stored in 30 mm, 10 mm
    // of outflow would carry 10; a max_conc of 0.5 limits this to 5, so 25 stay and the flux is
    // 0.5.
    const double x = std::min(outflow * d.max_conc, water > 0.0 ? stored * outflow / water : 0.0);
    stored -= x;
    rec.flux[r][c] = outflow > 0.0 ? x / outflow : 0.0;
  }
}

// The pointers are borrowed from tables_ and may be null for tables the method does not have.
// FinishStatistics destroys the objects, so the list must not be used after it.
std::vector<zonalstatistic*> schneemodellklasse::OwnStatistics() {
  std::vector<zonalstatistic*> statistics;
  for (OwnZoneStatistic& s : tables_) statistics.push_back(s.statistic.get());
  GlacierStatistics(statistics);
  return statistics;
}

}  // namespace torva
