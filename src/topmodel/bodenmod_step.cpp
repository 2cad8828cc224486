// The time step of the TOPMODEL-type soil model: the direct runoff moves one
// flow travel time zone nearer to the outlet, every zone cell is computed
// (glacier and lake cells are set saturated, the others by the formulas of
// topmodel_cell.h), then every subbasin: its routed direct runoff, interflow,
// base flow, delayed base flow and new mean deficit; statistics and grids.
#include <cmath>
#include <string>

#include "app/base/share_weighted.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_names.h"
#include "tables/soil_table.h"
#include "topmodel/bodenmod.h"
#include "topmodel/topmodel_cell.h"
#include "topmodel/topmodel_physics.h"

namespace torva {

namespace {
// One process: the statistics tables need no combining over processes.
constexpr int kNoFlag = 0;
}  // namespace

// Control runs in a fixed order: reset the sums, shift the travel times, compute the cells, then
// the subbasins, then the outputs. The cells still see the mean deficit of the previous step,
// because sd_mean_ changes only in StepSubbasins.
void bodenmodellklasse::step(const ModelDate& date) {
  if (IsActive() == 0) return;
  teilmodellklasse::step(date);
  // The cells only add to these sums, so values left from the previous step would enter this
  // step's means.
  for (auto* sums : {&percolation_sums_, &sd_sums_, &qi_sums_, &qbb_sums_})
    for (SubbasinSums& s : *sums) s = SubbasinSums{};
  // The shift has to come before the cell loop. Runoff that a cell adds to record 3 now is moved
  // twice and reaches record 1, the one StepSubbasins routes, two steps later.
  ShiftTravelTimes();

  // An input_grid_ of 0 means that no grid of its own is set, and the precipitation grid is used.
  // NormalCell writes to this matrix, hence the non-const reference.
  Matrix2& input = Data(input_grid_ != 0 ? input_grid_ : GridIndex(kPrecipitationId));
  ShareGlacierInput(input);
  ForEachZoneCell([&](int r, int c, int j, double w) {
    if (IsSpecialCell(r, c))
      SpecialCell(r, c, j, w);
    else
      NormalCell(r, c, j, w, input);
  });
  input_shared_ = false;
  StepSubbasins();
  StepOutputs(date);
  // Comes last, so it sees the state the next step starts from, including the deficits that
  // StepSubbasins has redistributed.
  CheckFiniteState({{kSoilGridIds[0], grids_[0]},
                    {kSoilGridIds[1], grids_[1]},
                    {kSoilGridIds[2], grids_[2]},
                    {kSoilStorageId, soil_storage_}});
}

// With maxzeit 3, record 2 moves to 1, record 3 to 2, and record 3 is emptied. The old record 1
// was routed in the previous step and is dropped. Only n, sx and rel_cell_sum travel; zonenwert
// and rel belong to the zone and stay in place.
void bodenmodellklasse::ShiftTravelTimes() {
  for (int j = 1; j <= n_; ++j) {
    TravelTimeZones& z = travel_times_[std::size_t(j)];
    // Ascending order matters: each record is read before it is overwritten. Running downwards
    // would copy the last record into all the others.
    for (int k = 1; k < z.maxzeit; ++k) {
      TravelTimeRecord& to = z.records[std::size_t(k)];
      const TravelTimeRecord& from = z.records[std::size_t(k) + 1];
      to.n = from.n;
      to.sx = from.sx;
      to.rel_cell_sum = from.rel_cell_sum;
    }
    TravelTimeRecord& last = z.records[std::size_t(z.maxzeit)];
    last.n = last.sx = last.rel_cell_sum = 0.0;
  }
}

TravelTimeRecord& bodenmodellklasse::RecordOf(int r, int c, int j) {
  TravelTimeZones& z = travel_times_[std::size_t(j)];
  // Records count from 1. Without a flow time grid every cell uses record 1, so its runoff is
  // routed in the same step.
  const int k = flow_times_ != nullptr ? static_cast<int>((*flow_times_)[r][c]) : 1;
  return z.records[std::size_t(k)];
}

// Both sides are cut to whole numbers before the comparison, so the no-data test does not depend
// on decimals. A grid that is absent marks no cell.
bool bodenmodellklasse::IsSpecialCell(int r, int c) const {
  const int nodata = static_cast<int>(geometry().nodata);
  if (ice_firn_ != nullptr && static_cast<int>((*ice_firn_)[r][c]) != nodata) return true;
  return lake_codes_ != nullptr && static_cast<int>((*lake_codes_)[r][c]) != nodata;
}

// Leaves the cell full and without runoff. Its peak flow is cleared as well, so a maximum from
// earlier steps is lost once a cell becomes special.
void bodenmodellklasse::SpecialCell(int r, int c, int j, double w) {
  const auto at = [&](SoilGrid k) -> double& { return grids_[std::size_t(k)][r][c]; };
  if (infiltration_excess_ != nullptr) (*infiltration_excess_)[r][c] = 0.0;
  at(SoilGrid::kDirectflow) = at(SoilGrid::kPeakflow) = at(SoilGrid::kInterflow) = 0.0;
  (*soil_storage_)[r][c] = 1.0;
  at(SoilGrid::kSuz) = at(SoilGrid::kSaturationDeficit) = at(SoilGrid::kSif) = 0.0;
  at(SoilGrid::kNfkia) = at(SoilGrid::kSbia) = at(SoilGrid::kSbOld) = at(SoilGrid::kSsp) = 1.0;
  if (slope_stability_) (*stability_grids_[6])[r][c] = 0.0;
  // The zero changes no sum, but the weight counts: one special cell beside a normal cell of equal
  // weight with a deficit of 4 gives a mean of 2.
  for (auto* sums : {&percolation_sums_, &sd_sums_, &qi_sums_, &qbb_sums_})
    (*sums)[std::size_t(j)].Add(0.0, w);
  TravelTimeRecord& rec = RecordOf(r, c, j);
  rec.n += 1.0;
  rec.rel_cell_sum += w;
}

// The soil code, cut to a whole number, is the index into the table. Index 0 is not accepted as a
// soil, so a table of size 5 serves the codes 1 to 4.
const SoilEntry& bodenmodellklasse::SoilOf(int r, int c) const {
  const auto& table = settings_.soil_table;
  const double v = (*soil_types_)[r][c];
  const auto position = static_cast<long>(v);
  if (!table || position < 1 || position >= static_cast<long>(table->size()))
    Fatal(*diag_, kCodeSoilCodeMissing,
          "the soil type " + std::to_string(v) + " of cell (" + std::to_string(r) + ", " +
              std::to_string(c) + ") is no entry of the soil table; " + name_ +
              " needs its drainable fraction and suction");
  return (*table)[std::size_t(position)];
}

double bodenmodellklasse::DrainableFraction(int r, int c) const {
  return SoilOf(r, c).fillableShare;
}

double bodenmodellklasse::SuctionOf(int r, int c) const { return SoilOf(r, c).suction; }

// Loads the cell's state from the grids, lets NormalCellStep update it, adds the fluxes to the
// subbasin's sums and writes the state back.
void bodenmodellklasse::NormalCell(int r, int c, int j, double w, Matrix2& input) {
  using namespace topmodel;
  const SubbasinParameters& sp = parameters_[std::size_t(j)];
  const auto at = [&](SoilGrid k) -> double& { return grids_[std::size_t(k)][r][c]; };
  const double nodata = geometry().nodata;

  // The deficit is derived afresh from the subbasin's mean and the scaled index, not read from its
  // grid: a mean of 20 and an index of 5 give 15. The values are passed by position, so their
  // order must match CellState.
  CellState s{
      (*soil_storage_)[r][c], at(SoilGrid::kSbOld), sd_mean_[std::size_t(j)] - (*topo_index_)[r][c],
      at(SoilGrid::kSuz),     at(SoilGrid::kSif),   at(SoilGrid::kSbia),
      at(SoilGrid::kNfkia),   at(SoilGrid::kSsp)};
  double root = (*root_depth_[1])[r][c];
  // Takes the largest root depth of all layers. A no-data layer is skipped, and if layer 1 itself
  // is no-data, the first valid layer replaces it.
  for (int l = 2; l <= layers_; ++l) {
    const double v = (*root_depth_[std::size_t(l)])[r][c];
    if (v > nodata && v > root) root = v;
  }
  const double drainable = DrainableFraction(r, c);
  CellParameters p;
  p.nfk = (*available_)[r][c];
  p.k = (*conductivity_)[r][c];
  p.d_cap = CapillaryThreshold(root, drainable, sp.r_rueck);
  p.sh_max = sp.sh_max;
  p.r_rueck = sp.r_rueck;
  p.p_grenz = sp.p_grenz;
  p.f_qi = sp.f_qi;
  p.k_korr = sp.k_korr;
  p.m = sp.m;
  p.alpha = sp.alpha;

  // The deficit enters the statistics after the exchange with the saturated
  // zone; nothing later in the cell changes it.
  double& water = input[r][c];
  const double snow = snow_solid_ != nullptr ? (*snow_solid_)[r][c] : 0.0;
  const double q_snow = SnowmeltRunoff(snow, snow_solid_ != nullptr, water, sp.qd_snow);
  // This lowers the input grid itself. The share taken out here returns below as part of the
  // direct runoff, so it is not counted twice.
  water -= q_snow;
  const CellFluxes f = NormalCellStep(s, p, water, deep_storage_);
  sd_sums_[std::size_t(j)].Add(s.sd, w);
  qi_sums_[std::size_t(j)].Add(f.qi, w);
  at(SoilGrid::kInterflow) = f.qi;

  double qd = f.q_over + q_snow;
  if (infiltration_excess_ != nullptr) qd += (*infiltration_excess_)[r][c];
  TravelTimeRecord& rec = RecordOf(r, c, j);
  // Runoff and weight are summed together so that their quotient is a weighted mean: cells with 3
  // and 6 at weights 1 and 0.5 give 6 / 1.5 = 4.
  rec.sx += qd * w;
  rec.n += 1.0;
  rec.rel_cell_sum += w;
  at(SoilGrid::kDirectflow) = qd;
  // A running maximum over the steps, which DeleteModule writes out at the end.
  if (qd > at(SoilGrid::kPeakflow)) at(SoilGrid::kPeakflow) = qd;

  percolation_sums_[std::size_t(j)].Add(f.percolation, w);
  if (deep_storage_) qbb_sums_[std::size_t(j)].Add(f.qbb_recharge, w);

  // Needs the deficit after the cell step, since the saturated height follows from it.
  if (slope_stability_) {
    const auto g = [&](int k) { return (*stability_grids_[std::size_t(k)])[r][c]; };
    // root_cohesion, soil_cohesion, wet_soil_density, internal_friction_angle,
    // soil_depth, slope_angle, soil_stability_index.
    const double h = SaturatedHeight(s.sd, g(4), drainable);
    (*stability_grids_[6])[r][c] = StabilityIndex(h, g(4), g(2), g(5), g(3), g(0), g(1));
  }

  (*soil_storage_)[r][c] = s.sb;
  at(SoilGrid::kSbOld) = s.sb_old;
  // Holds only until StepSubbasins spreads the new mean over the cells; the grid output then shows
  // that later value.
  at(SoilGrid::kSaturationDeficit) = s.sd;
  at(SoilGrid::kSuz) = s.suz;
  at(SoilGrid::kSif) = s.sif;
  at(SoilGrid::kSbia) = s.sbia;
  at(SoilGrid::kNfkia) = s.nfkia;
  at(SoilGrid::kSsp) = s.ssp;
}

void bodenmodellklasse::StepSubbasins() {
  using namespace topmodel;
  const double dt = reservoir_interval_;
  const auto mean = [](const SubbasinSums& s) { return s.weight > 0.0 ? s.value / s.weight : 0.0; };
  for (int j = 1; j <= n_; ++j) {
    const std::size_t i = std::size_t(j);
    const SubbasinParameters& p = parameters_[i];
    const TravelTimeRecord& first = travel_times_[i].records[1];
    // Record 1 gathers zone 1 of this step, zone 2 of the previous one and so on. Its weight has
    // grown along with it, so after maxzeit steps the quotient refers to the whole subbasin.
    qd_in_[i] = first.rel_cell_sum > 0.0 ? first.sx / first.rel_cell_sum : 0.0;
    qd_out_[i] = LinearReservoir(qd_out_[i], qd_in_[i], dt, p.k_qd);
    qi_[i] = mean(qi_sums_[i]);
    percolation_[i] = mean(percolation_sums_[i]);
    // These subbasins have no base flow and no deficit. The jump also passes over the total below,
    // so qg_ keeps the value it had before this method.
    if (!glacier_.empty() && glacier_[i] != 0) {
      qb_[i] = qbb_[i] = qbb_recharge_[i] = sd_mean_[i] = 0.0;
      continue;
    }
    // Uses the mean deficit from before this step and must therefore precede its update below.
    qb_[i] = BaseFlow(q0_[i], sd_mean_[i], p.m);
    if (deep_storage_) {
      qbb_recharge_[i] = mean(qbb_sums_[i]);
      qbb_[i] = LinearReservoir(qbb_[i], qbb_recharge_[i], dt, p.k_qbb);
    } else {
      qbb_[i] = qbb_recharge_[i] = 0.0;
    }
    // Outflow raises the deficit and percolation lowers it: base flow 2, mean cell deficit 30,
    // percolation 5 and deep recharge 0.5 give 27.5.
    sd_mean_[i] = qb_[i] + mean(sd_sums_[i]) - percolation_[i] + qbb_recharge_[i];
    // The snow model wrote this step's glacier runoff before the soil step.
    const double glacier = !glacier_runoff_.empty() && glacier_runoff_[i] != 0 ? qg_[0][i] : 0.0;
    qg_[0][i] = glacier + qd_out_[i] + qi_[i] + qb_[i] + qbb_[i];
  }
  // The deficit the next step starts from.
  ForEachZoneCell([&](int r, int c, int j, double) {
    // Special cells keep the zero deficit that SpecialCell gave them.
    if (!IsSpecialCell(r, c))
      grids_[std::size_t(SoilGrid::kSaturationDeficit)][r][c] =
          sd_mean_[std::size_t(j)] - (*topo_index_)[r][c];
  });
}

void bodenmodellklasse::RootZoneStatistic(const ModelDate& date) {
  if (IsActive() == 0 || !root_zone_statistic_) return;
  const Matrix2& sbia = grids_[std::size_t(SoilGrid::kSbia)];
  const Matrix2& nfkia = grids_[std::size_t(SoilGrid::kNfkia)];
  root_zone_statistic_->ResetZones();
  ForEachZoneCell([&](int r, int c, int j, double) {
    root_zone_statistic_->AddValue(
        r, c, j,
        (1.0 - (*soil_storage_)[r][c]) * (*available_)[r][c] + (1.0 - sbia[r][c]) * nfkia[r][c],
        1.0);
  });
  root_zone_statistic_->Reduce(date, kNoFlag);
}

void bodenmodellklasse::StepOutputs(const ModelDate& date) {
  const auto table = [this](SoilStatistic s) { return statistics_[std::size_t(s)].get(); };
  // A subbasin weighs its area share: the total column is the basin's mean.
  const auto per_subbasin = [&](SoilStatistic s, auto value) {
    zonalstatistic* t = table(s);
    if (t == nullptr) return;
    t->ResetZones();
    std::vector<ZoneSums>& sums = statistic_sums_[std::size_t(s)];
    // Bounded by the sums as well as by n_, so a shorter vector is not overrun.
    for (int j = 1; j <= n_ && std::size_t(j) < sums.size(); ++j)
      SetShareWeightedValue(sums[std::size_t(j)], value(std::size_t(j)));
    t->Reduce(date, kNoFlag);
  };
  const auto per_cell = [&](SoilStatistic s, const Matrix2& grid) {
    zonalstatistic* t = table(s);
    if (t == nullptr) return;
    t->ResetZones();
    ForEachZoneCell([&](int r, int c, int j, double) { t->AddValue(r, c, j, grid[r][c], 1.0); });
    t->Reduce(date, kNoFlag);
  };
  per_subbasin(SoilStatistic::kQD, [&](std::size_t i) { return qd_out_[i]; });
  // The tables overlap and must not be added up: with qi 1, qb 2 and qbb 0.5, this one gets 3.5
  // and the kQB table 2.5.
  per_subbasin(SoilStatistic::kQI, [&](std::size_t i) { return qi_[i] + qb_[i] + qbb_[i]; });
  per_subbasin(SoilStatistic::kQB, [&](std::size_t i) { return qb_[i] + qbb_[i]; });
  if (deep_storage_) per_subbasin(SoilStatistic::kQBB, [&](std::size_t i) { return qbb_[i]; });
  per_subbasin(SoilStatistic::kQg, [&](std::size_t i) { return qg_[0][i]; });
  per_cell(SoilStatistic::kSUZ, grids_[std::size_t(SoilGrid::kSuz)]);
  per_cell(SoilStatistic::kSIF, grids_[std::size_t(SoilGrid::kSif)]);
  per_subbasin(SoilStatistic::kSD, [&](std::size_t i) { return sd_mean_[i]; });
  per_cell(SoilStatistic::kSB, *soil_storage_);
  // The peak flow is left out here because its maximum is final only at the end of the run.
  for (SoilGrid g :
       {SoilGrid::kSuz, SoilGrid::kSif, SoilGrid::kSsp, SoilGrid::kSaturationDeficit,
        SoilGrid::kDirectflow, SoilGrid::kInterflow, SoilGrid::kSbia, SoilGrid::kNfkia})
    WriteGridOutputs(grid_entry(g), 1, false);
}

}  // namespace torva
