// The yearly update of dynamic glaciers at the end of the evaluation day:
// the cell pass on every process (deep snow onto the glacier part, firn
// ageing, new glaciers), the glacier grids gathered to process 0 for the
// volume-area balance and the spreading of the mass balance of lost area,
// the grids scattered back, the glacier shares rebuilt and broadcast, and
// the new reference mass balance.
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/cell_domain.h"
#include "grids/distribution.h"
#include "grids/grid_names.h"
#include "snow/glacier_melt.h"
#include "snow/glacier_year.h"
#include "snow/snowmod.h"
#include "snow/snowmod_glacier_state.h"
#include "snow/snowmod_glaciers.h"
#include "tables/layered_snow_table.h"

namespace torva {

namespace snow {

namespace {
int CodeOf(double value) { return static_cast<int>(std::lround(value)); }

// The total, solid and liquid snow grids of one part of the cells.
struct PartGrids {
  Matrix2& total;
  Matrix2& solid;
  Matrix2& liquid;
  SnowStorages At(int r, int c) const { return {total[r][c], solid[r][c], liquid[r][c]}; }
  void Set(int r, int c, const SnowStorages& s) {
    total[r][c] = s.total;
    solid[r][c] = s.solid;
    liquid[r][c] = s.liquid;
  }
};
}  // namespace

void GlacierModel::SpreadLostMassBalance(int code) {
  if (grids_.fraction == nullptr || !IsDynamicGlacierMethod(settings_.method) ||
      grids_.fraction_old == nullptr || grids_.mass_balance == nullptr)
    return;
  const auto selected = [&](double value) -> Glacier* {
    if (value < 0.0) return nullptr;
    const int c = CodeOf(value);
    if (code != -1 && c != code) return nullptr;
    return list_.Find(c);
  };
  for (Glacier& g : list_)
    if (code == -1 || g.code == code)
      g.lost_balance_sum = g.old_fraction_sum = g.fraction_sum = 0.0;
  const Matrix2& fraction = *grids_.fraction;
  const Matrix2& fraction_old = *grids_.fraction_old;
  const Matrix2& codes = *grids_.codes;
  const Matrix2& codes_old = *grids_.codes_old;
  Matrix2& balance = *grids_.mass_balance;
  for (int r = 1; r <= grids_.nrows; ++r)
    for (int c = 1; c <= grids_.ncols; ++c) {
      if (!InSubbasin(r, c)) continue;
      if (Glacier* g = selected(codes_old[r][c])) {
        if (codes_old[r][c] != codes[r][c])
          g->lost_balance_sum += fraction_old[r][c] * balance[r][c];
        else
          g->lost_balance_sum += balance[r][c] * (fraction_old[r][c] - fraction[r][c]);
        g->old_fraction_sum += fraction_old[r][c];
      }
      if (Glacier* g = selected(codes[r][c])) g->fraction_sum += fraction[r][c];
    }
  for (Glacier& g : list_)
    if (code == -1 || g.code == code)
      g.lost_balance_share = g.fraction_sum > 0.0 ? g.lost_balance_sum / g.fraction_sum : 0.0;
  for (int r = 1; r <= grids_.nrows; ++r)
    for (int c = 1; c <= grids_.ncols; ++c) {
      if (!InSubbasin(r, c)) continue;
      if (Glacier* g = selected(codes[r][c])) balance[r][c] += g->lost_balance_share;
    }
}

}  // namespace snow

void schneemodellklasse::SpreadLostMassBalance(int code) {
  if (glaciers_) glaciers_->SpreadLostMassBalance(code);
}

void schneemodellklasse::YearlyGlacierCells() {
  snow::GlacierState& gs = *glacier_;
  const snow::IceFirnSettings& g = gs.settings;
  const double max_pack = g.maxSnowPackToCreateGlacier;
  const double nodata = geometry().nodata;
  Matrix2& fraction = *gs.glacier;
  Matrix2& codes = *gs.codes;
  Matrix2& fraction_old = *gs.fraction_old.data;
  Matrix2& codes_old = *gs.codes_old.data;
  Matrix2& balance = *gs.mass_balance.data;
  Matrix2& old_balance = *gs.old_mass_balance.data;
  snow::PartGrids open_part{*grids_[Index(SnowGrid::kTotal)].data,
                            *grids_[Index(SnowGrid::kSolid)].data,
                            *grids_[Index(SnowGrid::kLiquid)].data};
  snow::PartGrids glacier_part{*gs.total.data, *gs.solid.data, *gs.liquid.data};
  const int count = snow_types_ != nullptr ? snow_types_->LayerCount() : 0;
  // Position of each subbasin among those with glacier, -1 for the others.
  std::vector<int> slot(gs.shares.size(), -1);
  for (std::size_t k = 0; k < gs.glacier_subbasins.size(); ++k)
    slot[static_cast<std::size_t>(gs.glacier_subbasins[k])] = static_cast<int>(k);
  const std::size_t width = gs.glacier_subbasins.size();
  gs.new_ice_rows.assign(static_cast<std::size_t>(geometry().nrows + 1) * width, 0.0);

  ForEachOwnCell(cells(), [&](int r, int c) {
    snow::SnowStorages open = open_part.At(r, c);
    snow::SnowStorages on_glacier = glacier_part.At(r, c);
    const std::span<double> levels(gs.firn_stack[r][c],
                                   static_cast<std::size_t>(gs.firn_levels) + 1);
    const double f = fraction[r][c] == nodata ? 0.0 : fraction[r][c];
    if (f > 0.0) {
      if (f < 1.0) {
        const double moved = snow::MoveDeepSnow(open, on_glacier, f, max_pack);
        if (moved > 0.0) {
          // The glacier part gains (1 - f) / f times the depth the open
          // part loses: its balance books that depth.
          balance[r][c] += (1.0 - f) / f * moved;
          UpdateLayerStack(r, c, false, 0, 1.0, -moved, 0.0);
        }
      } else {
        open = snow::SnowStorages{};
      }
      codes_old[r][c] = codes[r][c];
      // The oldest firn layer turns into ice.
      const double oldest = levels[levels.size() - 1];
      const int j = SubbasinOf(r, c);
      if (levels.size() > 1 && oldest > 0.0 && oldest != nodata && j > 0 &&
          static_cast<std::size_t>(j) < slot.size() && slot[static_cast<std::size_t>(j)] >= 0)
        gs.new_ice_rows[static_cast<std::size_t>(r) * width +
                        static_cast<std::size_t>(slot[static_cast<std::size_t>(j)])] += f * oldest;
      gs.firn[r][c] = snow::AgeFirn(levels, on_glacier);
    } else if (open.total > max_pack) {
      if (codes[r][c] < 0.0)
        codes[r][c] = -1.0;
      else
        codes_old[r][c] = codes[r][c];
      const double share = g.relSizeNewGlacier;
      fraction[r][c] = fraction_old[r][c] = share;
      double temperature = 0.0;
      if (heat_transfer_ && layers_.temperature != nullptr && layers_.upper_index != nullptr &&
          layers_.upper_index->HasRow(r)) {
        const int level = static_cast<int>(((*layers_.upper_index)[r][c] + count) * 0.5);
        if (level >= 0 && level <= layers_.temperature->levels())
          temperature = (*layers_.temperature)[r][c][level];
      }
      const double moved = snow::StartGlacier(open, on_glacier, levels, share, max_pack);
      if (moved > 0.0) UpdateLayerStack(r, c, false, 0, 1.0, -moved, temperature);
      gs.firn[r][c] = levels[0];
      balance[r][c] = old_balance[r][c] = levels[0];
    } else {
      return;
    }
    open_part.Set(r, c, open);
    glacier_part.Set(r, c, on_glacier);
  });
}

// The ice's water of the step loses the firn that turned into ice, summed
// row by row over all processes as the glacier runoff's sums.
void schneemodellklasse::BookNewIce() {
  snow::GlacierState& gs = *glacier_;
  par::SumDisjoint(*diag_, gs.new_ice_rows);
  OwnZoneStatistic& ice_water = gs.table(snow::GlacierTableId::kIceWater);
  if (rank() != 0 || !ice_water.statistic) return;
  const std::size_t width = gs.glacier_subbasins.size();
  for (std::size_t k = 0; k < width; ++k) {
    const std::size_t j = static_cast<std::size_t>(gs.glacier_subbasins[k]);
    double cells = 0.0;
    double new_ice = 0.0;
    for (int r = 1; r <= geometry().nrows; ++r) {
      const std::size_t row = static_cast<std::size_t>(r);
      cells += gs.row_sums[(row * width + k) * snow::kGlacierSumFields];
      new_ice += gs.new_ice_rows[row * width + k];
    }
    if (cells > 0.0 && j < ice_water.sums.size())
      ice_water.sums[j][kZoneValueSum] -= ice_water.sums[j][kZoneShare] * new_ice / cells;
  }
}

void schneemodellklasse::YearlyGlacierUpdate() {
  snow::GlacierState& gs = *glacier_;
  YearlyGlacierCells();
  BookNewIce();
  // The fractions the balance starts from, own cells in pass order: the
  // snow storages follow the fractions it leaves.
  const double nodata = geometry().nodata;
  const auto share_of = [&](double f) { return f == nodata ? 0.0 : f; };
  std::vector<double> before;
  ForEachOwnCell(cells(), [&](int r, int c) { before.push_back(share_of((*gs.glacier)[r][c])); });

  const int fraction = grid_table().Search(kGlacierizedCellsId);
  const int codes = grid_table().Search(kGlacierCodesId);
  const int firn = gs.firn_entry.index();
  const int fraction_old = gs.fraction_old.entry.index();
  const int codes_old = gs.codes_old.entry.index();
  const int balance = gs.mass_balance.entry.index();
  const int old_balance = gs.old_mass_balance.entry.index();
  for (int index : {fraction_old, codes_old, balance, old_balance, firn}) MPIGatherGrid(index);
  MPIGatherStack(firn);
  for (int index : {fraction, codes}) MPIGatherGrid(index);

  int code = 0;
  if (rank() == 0) {
    try {
      RunGlacierBalance();
      SpreadLostMassBalance(-1);
    } catch (...) {
      code = CurrentFailureCode(*diag_, kCodeUnexpected, "the yearly glacier update");
    }
  }
  if (size() > 1) par::Broadcast(&code, 1, 0);
  if (code != 0) throw FatalError{code};

  for (int index : {fraction, codes, balance, old_balance}) MPIScatterGrid(index);
  MPIScatterStack(firn);
  // Every process continues from the state process 0 left.
  for (int index : {fraction_old, codes_old}) MPIScatterGrid(index);
  const GridGeometry& geo = geometry();
  for (int r = gs.firn.first_row(); r <= gs.firn.last_row(); ++r)
    if (gs.firn.HasRow(r) && gs.firn_stack.HasRow(r))
      for (int c = 1; c <= geo.ncols; ++c) gs.firn[r][c] = gs.firn_stack[r][c][0];
  *diag_ << "DEBUG: glaciers changed, updating glaicerlist now..."
         << "[end-entry]";

  // The runoff storages keep their water over the new glacier part.
  std::vector<double> share_before(gs.shares.size(), 0.0);
  for (std::size_t j = 0; j < gs.shares.size(); ++j)
    share_before[j] = snow::GlacierShareOf(gs.shares[j]);
  ComputeGlacierShares();
  for (std::size_t j = 0; j < gs.shares.size() && j < share_before.size(); ++j) {
    const double now = snow::GlacierShareOf(gs.shares[j]);
    if (share_before[j] > 0.0 && !(now > 0.0)) {
      ReleaseGlacierStorages(j, share_before[j]);
      continue;
    }
    for (std::vector<double>* q : {&gs.Qice_slr, &gs.Qfirn_slr, &gs.Qsnow_slr})
      if (j < q->size()) (*q)[j] = snow::KeptStorageOutflow((*q)[j], share_before[j], now);
  }

  snow::PartGrids open_part{*grids_[Index(SnowGrid::kTotal)].data,
                            *grids_[Index(SnowGrid::kSolid)].data,
                            *grids_[Index(SnowGrid::kLiquid)].data};
  snow::PartGrids glacier_part{*gs.total.data, *gs.solid.data, *gs.liquid.data};
  // Keeps the snow water of a cell whose share moved from f_old to f_new;
  // returns the depth the glacier part took from a vanished open part.
  const auto keep_snow_water = [&](int r, int c, double f_old, double f_new) {
    snow::SnowStorages open = open_part.At(r, c);
    snow::SnowStorages on_glacier = glacier_part.At(r, c);
    const double handed = snow::KeepSnowWater(open, on_glacier, f_old, f_new);
    // The layered snow follows the open part's snow.
    const double change = open.total - open_part.total[r][c];
    if (change != 0.0) UpdateLayerStack(r, c, false, 0, 1.0, change, 0.0);
    open_part.Set(r, c, open);
    glacier_part.Set(r, c, on_glacier);
    return handed;
  };

  Matrix2& f = *gs.glacier;
  Matrix2& mb = *gs.mass_balance.data;
  Matrix2& old_mb = *gs.old_mass_balance.data;
  std::size_t k = 0;
  ForEachOwnCell(cells(), [&](int r, int c) {
    if (SubbasinOf(r, c) > 0 && f[r][c] > 0.0) {
      old_mb[r][c] = mb[r][c];
    } else {
      mb[r][c] = 0.0;
      old_mb[r][c] = 0.0;
    }
    // The firn keeps its water over the new glacier part; the firn of a
    // vanished glacier part stays as snow on the cell.
    const double f_old = before[k++];
    const std::span<double> levels(gs.firn_stack[r][c],
                                   static_cast<std::size_t>(gs.firn_levels) + 1);
    const double released = snow::KeepFirnWater(levels, f_old, share_of(f[r][c]));
    gs.firn[r][c] = levels[0];
    if (released > 0.0) {
      (*gs.total.data)[r][c] += released;
      (*gs.solid.data)[r][c] += released;
    }
    // Snow of an open part that the glacier covered now is a gain of the
    // glacier part in the new glacier year.
    const double handed = keep_snow_water(r, c, f_old, share_of(f[r][c]));
    if (handed > 0.0 && SubbasinOf(r, c) > 0) mb[r][c] += handed;
  });
  // Process 0 holds the basin's firn again, as the balance left it, now
  // spread over the new glacier parts.
  MPIGatherGrid(firn);
  MPIGatherStack(firn);
}

}  // namespace torva
