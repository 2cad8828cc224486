// Glaciers and permafrost at the end of the snow step: their statistics, the
// mass balance of dynamic glaciers, the three linear storages of glacier
// runoff per subbasin with the runoff they hand to the soil model, the
// output grids, and the teardown.
#include <string>
#include <utility>
#include <vector>

#include "app/base/share_weighted.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/cell_domain.h"
#include "grids/distribution_glacier.h"
#include "grids/zones.h"
#include "snow/glacier_melt.h"
#include "snow/glacier_year.h"
#include "snow/snowmod.h"
#include "snow/snowmod_glacier_state.h"
#include "snow/snowmod_glaciers.h"

namespace torva {

namespace {
using T = snow::GlacierTableId;
constexpr int kSumFields = snow::kGlacierSumFields;
}  // namespace

void schneemodellklasse::ResetGlacierStatistics() {
  if (glacier_)
    for (OwnZoneStatistic& t : glacier_->tables)
      if (t.statistic) t.statistic->ResetZones();
  if (permafrost_ && permafrost_->thaw_table.statistic)
    permafrost_->thaw_table.statistic->ResetZones();
}

void schneemodellklasse::GlacierStatistics(std::vector<zonalstatistic*>& statistics) const {
  if (glacier_)
    for (const OwnZoneStatistic& t : glacier_->tables) statistics.push_back(t.statistic.get());
  if (permafrost_) statistics.push_back(permafrost_->thaw_table.statistic.get());
}

void schneemodellklasse::GlacierEndOfStep() {
  if (glacier_ || permafrost_) AddGlacierStatistics();
  if (glacier_) {
    for (T t : {T::kWithoutGlaciers, T::kFirnMelt, T::kIceMelt, T::kSnowOnIce, T::kFirn,
                T::kBalanceSubbasin, T::kBalanceGlacierPart})
      if (glacier_->table(t).statistic) glacier_->table(t).statistic->Reduce(current_date_, 1);
  }
  if (permafrost_ && permafrost_->thaw_table.statistic)
    permafrost_->thaw_table.statistic->Reduce(current_date_, 1);
  if (!glacier_) return;
  GlacierStorages();
  // The stores as the step left them, before the yearly update moves water
  // between the open and the glacier part, as the snow table without glaciers.
  OwnZoneStatistic& stores = glacier_->table(T::kStores);
  if (stores.statistic) stores.statistic->Reduce(current_date_, 1);
  const snow::IceFirnSettings& g = glacier_->settings;
  if (g.dynamic() && snow::YearlyUpdateDue(current_date_, time_interval(), settings_.min_to_int_end,
                                           g.GMBEvalDay, g.GMBEvalMonth))
    YearlyGlacierUpdate();
  // The row closes after the update, which may release the water of the
  // storages of a subbasin whose glacier part vanished into this step's runoff.
  for (T t : {T::kTotal, T::kIceWater})
    if (glacier_->table(t).statistic) glacier_->table(t).statistic->Reduce(current_date_, 1);
}

void schneemodellklasse::AddGlacierStatistics() {
  snow::GlacierState* gs = glacier_.get();
  if (gs != nullptr) std::fill(gs->row_sums.begin(), gs->row_sums.end(), 0.0);
  // Position of each subbasin among those with glacier, -1 for the others.
  std::vector<int> slot;
  if (gs != nullptr) {
    slot.assign(gs->shares.size(), -1);
    for (std::size_t k = 0; k < gs->glacier_subbasins.size(); ++k)
      slot[static_cast<std::size_t>(gs->glacier_subbasins[k])] = static_cast<int>(k);
  }
  const auto grid = [&](SnowGrid g, int r, int c) {
    const Matrix2* m = grids_[Index(g)].data;
    return m != nullptr ? (*m)[r][c] : 0.0;
  };
  const std::size_t width = gs != nullptr ? gs->glacier_subbasins.size() * kSumFields : 0;

  ForEachOwnCell(cells(), [&](int r, int c) {
    if (permafrost_ && permafrost_->thaw_table.statistic)
      permafrost_->thaw_table.Add(r, c, ZoneOf(r, c), (*permafrost_->thaw_depth)[r][c], 1.0);
    if (gs == nullptr) return;
    const double f = GlacierFraction(r, c);
    const double storage = grid(SnowGrid::kSolid, r, c) + grid(SnowGrid::kLiquid, r, c);
    OwnZoneStatistic& without = gs->table(T::kWithoutGlaciers);
    without.Add(r, c, ZoneOf(r, c), storage, 1.0 - f);
    without.Add(r, c, ZoneOf(r, c), 0.0, f);

    const int j = SubbasinOf(r, c);
    if (j <= 0) return;
    const bool dynamic = gs->dynamic();
    double ice = 0.0;
    double firn = 0.0;
    double snow_on_ice = 0.0;
    double snow_part = 0.0;  // the snow of the glacier part
    double firn_water = 0.0;
    if (f > 0.0) {
      // Static glaciers have no snow storages of their own: the glacier part
      // is the cell, and what leaves its snow cover is the snow water of the
      // glacier, which the soil models do not take from glacier cells.
      const double on_glacier = gs->melt.data != nullptr ? (*gs->melt.data)[r][c]
                                : dynamic                ? 0.0
                                                         : grid(SnowGrid::kOutflow, r, c);
      const double p = dynamic && gs->firn[r][c] > 0.0 ? 1.0 : 0.0;
      firn = p * on_glacier + (*gs->firn_melt.data)[r][c];
      ice = (*gs->ice_melt.data)[r][c];
      snow_on_ice = (1.0 - p) * on_glacier;
      for (auto [t, v] : {std::pair{T::kFirnMelt, firn}, std::pair{T::kIceMelt, ice},
                          std::pair{T::kSnowOnIce, snow_on_ice}}) {
        gs->table(t).Add(r, c, j, v, f);
        gs->table(t).Add(r, c, j, 0.0, 1.0 - f);
      }
      if (dynamic) {
        if (gs->solid.data != nullptr && gs->liquid.data != nullptr)
          snow_part = (*gs->solid.data)[r][c] + (*gs->liquid.data)[r][c];
        firn_water = gs->firn[r][c] > 0.0 ? gs->firn[r][c] : 0.0;
        double& balance = (*gs->mass_balance.data)[r][c];
        balance += grid(SnowGrid::kSnowFraction, r, c) + grid(SnowGrid::kRainFraction, r, c) -
                   on_glacier - (*gs->firn_melt.data)[r][c] - (*gs->ice_melt.data)[r][c];
        // The glacier part takes up what arrives as the open part does and
        // loses what its own snow released ("input_mass" adds the open
        // part's release over the whole cell).
        if (snow_.method.redistribution)
          balance += grid(SnowGrid::kMobileMass, r, c) + grid(SnowGrid::kDeposition, r, c) -
                     (gs->slide_release.empty() ? grid(SnowGrid::kInputMass, r, c)
                                                : gs->slide_release[r][c]);
        if (gs->evaporation.data != nullptr) balance -= (*gs->evaporation.data)[r][c];
        gs->table(T::kFirn).Add(r, c, j, gs->firn[r][c], f);
        gs->table(T::kFirn).Add(r, c, j, 0.0, 1.0 - f);
        gs->table(T::kBalanceSubbasin).Add(r, c, j, balance, f);
        gs->table(T::kBalanceSubbasin).Add(r, c, j, 0.0, 1.0 - f);
        gs->table(T::kBalanceGlacierPart).Add(r, c, j, balance, f);
      }
    } else {
      for (T t : {T::kFirnMelt, T::kIceMelt, T::kSnowOnIce}) gs->table(t).Add(r, c, j, 0.0, 1.0);
      if (dynamic)
        for (T t : {T::kFirn, T::kBalanceSubbasin}) gs->table(t).Add(r, c, j, 0.0, 1.0);
    }
    const int k = slot[static_cast<std::size_t>(j)];
    if (k < 0) return;
    double* sums = &gs->row_sums[static_cast<std::size_t>(r) * width +
                                 static_cast<std::size_t>(k) * kSumFields];
    sums[0] += 1.0;
    sums[1] += f * ice;
    sums[2] += f * firn;
    sums[3] += f * snow_on_ice;
    sums[4] += f * snow_part;
    sums[5] += f * firn_water;
  });
}

void schneemodellklasse::GlacierStorages() {
  snow::GlacierState& gs = *glacier_;
  const snow::IceFirnSettings& g = gs.settings;
  par::SumDisjoint(*diag_, gs.row_sums);
  const std::size_t count = gs.glacier_subbasins.size();
  const std::size_t width = count * kSumFields;
  OwnZoneStatistic& total = gs.table(T::kTotal);
  OwnZoneStatistic& stores = gs.table(T::kStores);
  OwnZoneStatistic& ice_water = gs.table(T::kIceWater);
  const bool first = rank() == 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t j = static_cast<std::size_t>(gs.glacier_subbasins[k]);
    double sums[kSumFields] = {};
    for (int r = 1; r <= geometry().nrows; ++r)
      for (int f = 0; f < kSumFields; ++f)
        sums[f] += gs.row_sums[static_cast<std::size_t>(r) * width + k * kSumFields +
                               static_cast<std::size_t>(f)];
    const double cells = sums[0];
    gs.ice_mean[j] = cells > 0.0 ? sums[1] / cells : 0.0;
    gs.firn_mean[j] = cells > 0.0 ? sums[2] / cells : 0.0;
    gs.snow_mean[j] = cells > 0.0 ? sums[3] / cells : 0.0;
    const double share_g = snow::GlacierShareOf(gs.shares[j]);
    if (share_g > 0.0) {
      gs.Qice_slr[j] =
          snow::LinearStorageOutflow(gs.Qice_slr[j], g.kice_els, gs.ice_mean[j] / share_g);
      gs.Qfirn_slr[j] =
          snow::LinearStorageOutflow(gs.Qfirn_slr[j], g.kfirn_els, gs.firn_mean[j] / share_g);
      gs.Qsnow_slr[j] =
          snow::LinearStorageOutflow(gs.Qsnow_slr[j], g.ksnow_els, gs.snow_mean[j] / share_g);
    } else {
      gs.Qice_slr[j] = gs.Qfirn_slr[j] = gs.Qsnow_slr[j] = 0.0;
    }
    const double runoff = share_g * (gs.Qice_slr[j] + gs.Qfirn_slr[j] + gs.Qsnow_slr[j]);
    if (!first) continue;
    if (total.statistic && j < total.sums.size()) SetShareWeightedValue(total.sums[j], runoff);
    if (runoff_ != nullptr && runoff_->HasRow(0)) (*runoff_)[0][static_cast<int>(j)] = runoff;
    // The snow of the glacier part, the firn and the three runoff storages;
    // the ice gives its melt (static glaciers also the firn's, whose firn
    // has no store of its own).
    const double held = share_g * (snow::LinearStorageWater(gs.Qice_slr[j], g.kice_els) +
                                   snow::LinearStorageWater(gs.Qfirn_slr[j], g.kfirn_els) +
                                   snow::LinearStorageWater(gs.Qsnow_slr[j], g.ksnow_els));
    const double from_ice = g.dynamic() ? gs.ice_mean[j] : gs.ice_mean[j] + gs.firn_mean[j];
    if (stores.statistic && j < stores.sums.size())
      SetShareWeightedValue(stores.sums[j],
                            cells > 0.0 ? (sums[4] + sums[5]) / cells + held : held);
    if (ice_water.statistic && j < ice_water.sums.size())
      SetShareWeightedValue(ice_water.sums[j], from_ice);
  }
  if (!first) return;
  for (OwnZoneStatistic* t : {&total, &stores, &ice_water})
    if (t->statistic)
      for (std::size_t j = 1; j < t->sums.size(); ++j)
        if (j >= gs.shares.size() || !gs.shares[j].has_glacier)
          SetShareWeightedValue(t->sums[j], 0.0);
}

// A subbasin whose glacier part vanished has no area left to hold its runoff
// storages: their water leaves in this step, with the step's glacier runoff.
void schneemodellklasse::ReleaseGlacierStorages(std::size_t subbasin, double share_before) {
  snow::GlacierState& gs = *glacier_;
  const snow::IceFirnSettings& g = gs.settings;
  const std::pair<std::vector<double>*, double> storages[3] = {
      {&gs.Qice_slr, g.kice_els}, {&gs.Qfirn_slr, g.kfirn_els}, {&gs.Qsnow_slr, g.ksnow_els}};
  double released = 0.0;  // [mm over the subbasin]
  for (const auto& [q, k] : storages) {
    if (subbasin >= q->size()) continue;
    released += share_before * snow::LinearStorageWater((*q)[subbasin], k);
    (*q)[subbasin] = 0.0;
  }
  if (rank() != 0) return;
  OwnZoneStatistic& total = gs.table(T::kTotal);
  if (total.statistic && subbasin < total.sums.size())
    total.sums[subbasin][kZoneValueSum] += total.sums[subbasin][kZoneShare] * released;
  const int j = static_cast<int>(subbasin);
  if (runoff_ != nullptr && runoff_->HasRow(0)) (*runoff_)[0][j] += released;
}

void schneemodellklasse::WriteGlacierOutputs() {
  if (permafrost_) {
    for (OwnedGrid* g : {&permafrost_->free_days, &permafrost_->cover_days})
      if (g->entry.registered()) WriteGridOutputs(g->entry.index(), 1, false);
  }
  if (!glacier_) return;
  snow::GlacierState& gs = *glacier_;
  for (OwnedGrid* g : {&gs.firn_melt, &gs.ice_melt})
    if (g->entry.registered()) WriteGridOutputs(g->entry.index(), 1, false);
  if (!gs.dynamic()) return;
  if (gs.firn_entry.registered()) WriteStackByCode(gs.firn_entry.index());
  for (OwnedGrid* g : {&gs.mass_balance, &gs.old_mass_balance, &gs.solid, &gs.liquid, &gs.total,
                       &gs.melt, &gs.surftemp, &gs.snowtemp, &gs.evaporation})
    if (g->entry.registered()) WriteGridOutputs(g->entry.index(), 1, false);
}

void schneemodellklasse::ReleaseGlacierModel() {
  if (permafrost_ && permafrost_->thaw_table.statistic) permafrost_->thaw_table.statistic->Finish();
  permafrost_.reset();
  if (!glacier_) return;
  for (OwnZoneStatistic& t : glacier_->tables)
    if (t.statistic) t.statistic->Finish();
  glaciers_.reset();  // its bands point into the glacier grids
  glacier_.reset();
}

double schneemodellklasse::glacier_outflow(int which, int subbasin) const {
  if (!glacier_) return 0.0;
  const std::vector<double>& q = which == 0   ? glacier_->Qice_slr
                                 : which == 1 ? glacier_->Qfirn_slr
                                              : glacier_->Qsnow_slr;
  return q.at(static_cast<std::size_t>(subbasin));
}

const par::GlacierShareRecord* schneemodellklasse::glacier_share(int subbasin) const {
  if (!glacier_ || static_cast<std::size_t>(subbasin) >= glacier_->shares.size()) return nullptr;
  return &glacier_->shares[static_cast<std::size_t>(subbasin)];
}

}  // namespace torva
