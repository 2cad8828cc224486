// The soil-temperature pre-spin-up: per step the air temperature into the
// day's and the period's sums and complete days into degree days; at the
// end the profile of every cell from them (soil_pre_spin_up.h), written out
// as the start of the main run.
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/parallel_rows.h"
#include "tables/landuse_table.h"
#include "unsatzon/soil_pre_spin_up.h"
#include "unsatzon/unsatzon.h"

namespace torva {

namespace {

// The first PreSpinUpStep creates the state in pre_spin_up_, and each call adds one time step to
// its grids and counters. FinishPreSpinUp turns the sums into means, computes the profiles in
// own_.temperature, writes the results and releases the state. Soil types, air temperature and the
// soil columns must be set up beforehand. Rows are handled in parallel, each one writing only its
// own cells.
constexpr int kHoursPerDay = 24;
constexpr double kGeothermalFlux = 0.06;  // [W/m2]
constexpr double kNoValue = -9999.0;
constexpr char kFreezingName[] = "FreezingDegreeDays";
constexpr char kThawingName[] = "thawingDegreeDays";
constexpr char kDailyName[] = "DailyTemperature";
constexpr char kAnnualName[] = "AnnualTemperature";

std::size_t At(int i) { return static_cast<std::size_t>(i); }

}  // namespace

void unsatzonmodellklasse::SetUpPreSpinUp() {
  auto p = std::make_unique<PreSpinUpState>();
  // Names, grids and entries share one order: freezing 0, thawing 1, daily 2, annual 3.
  // FinishPreSpinUp relies on these positions when it picks entries to gather.
  const char* names[] = {kFreezingName, kThawingName, kDailyName, kAnnualName};
  Matrix2* grids[] = {&p->freezing, &p->thawing, &p->daily, &p->annual};
  for (int k = 0; k < 4; ++k) {
    NewGrid(*grids[k], own_rows(), Fill::kZeroInModel);
    p->entries[At(k)] = RegisterOwnGrid(
        GridSpec{.file = names[k], .data = grids[k], .identifier = names[k]},
        "no more free grids in memory, (max. " + std::to_string(kGridTableFullIndex) + ")!");
  }
  // The registered entries point at matrices inside the state. Moving the unique_ptr leaves the
  // object where it is, so those pointers remain valid.
  pre_spin_up_ = std::move(p);
}

void unsatzonmodellklasse::PreSpinUpStep(const ModelDate& date) {
  if (!IsHeatTransferActive() || links_.temperature == nullptr)
    Fatal(diag(), kCodePreSpinUpNoHeat,
          "heat transfer model not active in unsatzon_model. This is required for pre-SpinUp!");
  if (!pre_spin_up_) SetUpPreSpinUp();
  PreSpinUpState& p = *pre_spin_up_;
  ++p.day_steps;
  ++p.total_steps;
  // A step ends the day when its hour plus the whole hours to the interval's end make exactly 24,
  // as with 21 + 3. The cast drops fractions of an hour.
  const bool end_of_day = date.hour + static_cast<int>(GetMinToIntEndHours()) == kHoursPerDay;
  const GridGeometry& g = geometry();
  const Matrix2& air = *links_.temperature;
  // The current step is already counted, so a day of 24 hourly steps is divided by 24.
  const double day_steps = static_cast<double>(p.day_steps);
  ParallelRows(g.first_row, g.last_row, [&](int r) {
    const CellDomain::Row row = cells().row(r);
    for (int c = row.first; c <= row.last; ++c) {
      if (!row.Own(c)) continue;
      p.daily[r][c] += air[r][c];
      p.annual[r][c] += air[r][c];
      if (end_of_day) {
        // A daily sum of 48 degrees over 24 steps enters as a mean of 2. The sum is then cleared
        // for the next day; a day left incomplete at the end adds no degree days.
        AddDailyMean(p.daily[r][c] / day_steps, p.thawing[r][c], p.freezing[r][c]);
        p.daily[r][c] = 0.0;
      }
    }
  });
  // The counter is shared by all rows, so it is reset once, after the parallel loop.
  if (end_of_day) p.day_steps = 0;
}

void unsatzonmodellklasse::FinishPreSpinUp() {
  // Without a single step there is no state and nothing to do. Past this point total_steps is at
  // least 1, so the mean below never divides by zero.
  if (!pre_spin_up_) return;
  PreSpinUpState& p = *pre_spin_up_;
  const GridGeometry& g = geometry();
  const int layers = soil_layers_;
  const double years = PreSpinUpYears(p.total_steps, time_interval());
  const double steps = static_cast<double>(p.total_steps);
  const std::vector<SoilEntry>& table = *soil_table_;
  const auto* landuse = settings_.landuse_table.get();
  ParallelRows(g.first_row, g.last_row, [&](int r) {
    const CellDomain::Row row = cells().row(r);
    // The work arrays belong to one row's call, so parallel rows do not share them.
    std::vector<double> theta(At(layers) + 1), heights(At(layers) + 1), solid(At(layers) + 1),
        profile(At(layers) + 1);
    for (int c = row.first; c <= row.last; ++c) {
      if (!row.Own(c)) continue;
      // From here on the grid holds the mean, which the profile uses and the output file receives.
      p.annual[r][c] /= steps;
      const long type = std::lround((*links_.soil_types)[r][c]);
      // A type outside the table ends the run with the soil model's entry.
      if (type < 1 || At(static_cast<int>(type)) >= table.size()) CellSoil(r, c);
      const SoilEntry& soil = table[At(static_cast<int>(type))];
      PreSpinUpColumn col;
      col.lambda_water = heat_.lam_water;
      col.lambda_ice = heat_.lam_ice;
      col.heat_flux =
          links_.lower_heat_flux != nullptr ? (*links_.lower_heat_flux)[r][c] : kGeothermalFlux;
      // Starting at -10000, below the -9999 limit, marks both factors as unset. If no valid land
      // use of the first vegetation layer replaces them, the tests below take the values of heat_.
      col.nf = col.nt = kNoValue - 1.0;
      if (landuse != nullptr && !links_.landuse.empty() && links_.landuse[1] != nullptr) {
        const long index = std::lround((*links_.landuse[1])[r][c]);
        if (index >= 1 && At(static_cast<int>(index)) < landuse->size()) {
          col.nf = (*landuse)[At(static_cast<int>(index))].GetNfFreezing();
          col.nt = (*landuse)[At(static_cast<int>(index))].GetNfThawing();
        }
      }
      if (col.nf < kNoValue) col.nf = heat_.nfactor_freezing;
      if (col.nt < kNoValue) col.nt = heat_.nfactor_thawing;
      for (int j = 0; j <= layers; ++j) {
        theta[At(j)] = own_.theta[r][c][j];
        heights[At(j)] = own_.geodetic_heads[r][c][j];
        const double dry = soil.DryThermalConduct[At(j)];
        // A negative conductivity counts as not given and falls back to the general value; zero is
        // accepted.
        solid[At(j)] = dry >= 0.0 ? dry : heat_.lam_dry_soil;
        profile[At(j)] = own_.temperature[r][c][j];
      }
      // The soil entry must hold at least layers + 1 values, because first() does not check the
      // length.
      col.thickness = std::span<const double>(soil.thickness).first(At(layers) + 1);
      col.theta_sat = std::span<const double>(soil.theta_sat).first(At(layers) + 1);
      col.theta = theta;
      col.solid = solid;
      col.heights = heights;
      PreSpinUpProfile(col, p.annual[r][c], p.thawing[r][c], p.freezing[r][c], years, profile);
      for (int j = 0; j <= layers; ++j) own_.temperature[r][c][j] = profile[At(j)];
    }
  });

  const OutputFormat f = output_format();
  const std::pair<const char*, Matrix2*> written[] = {
      {kFreezingName, &p.freezing}, {kThawingName, &p.thawing}, {kAnnualName, &p.annual}};
  // The daily sums are not written, so the third output, the annual mean, takes entry 3 instead of
  // 2.
  const int entry[] = {0, 1, 3};
  for (int k = 0; k < 3; ++k) {
    const auto& [name, grid] = written[k];
    // The gather stands outside the rank test because all processes take part in it; process 0
    // alone writes. An empty result means the local grid is written as it is.
    const Matrix2 whole = MPIGatherGridCopy(p.entries[At(entry[k])].index(), grid);
    if (rank() == 0) WriteGrid(name, whole.empty() ? *grid : whole, f);
  }
  const int stack = FindGrid("Soil_Temperature_Stack", false);
  const Matrix3 whole = size() > 1 && (f.ascii || f.netcdf)
                            ? MPIGatherStackCopy(stack, &own_.temperature)
                            : Matrix3();
  WriteStack("Soil_Temperature_Stack", whole.empty() ? own_.temperature : whole, layers, f);
  // This destroys the matrices that p refers to, so it has to follow the last write. A later step
  // would start again from fresh sums.
  pre_spin_up_.reset();
  heat_.SetTemperaturesToInitialise(0);
}

}  // namespace torva
