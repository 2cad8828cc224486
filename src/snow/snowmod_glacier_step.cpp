// Glacier cells and permafrost in the snow step: the snow of the cell and of
// its glacier part (by the static melt factors of glacier methods 1, 2, 11,
// 12 or by the snow method for 13), the firn and ice melt under it, the walk
// through the firn stack, and the thaw depth of permafrost with its cap of
// the first root depth.
#include <algorithm>
#include <cmath>

#include "snow/glacier_melt.h"
#include "snow/snow_cell.h"
#include "snow/snowmod.h"
#include "snow/snowmod_glacier_state.h"

namespace torva {

namespace {
// Steps up to and including 720 minutes run the snow method once; longer steps are split into a
// night and a day part.
constexpr double kSinglePartMinutes = 720.0;
}  // namespace

// Rows this process does not hold and models without a glacier grid give 0, and the clamp turns
// negative marker values into 0, so callers can test the result with a plain comparison against 0.
double schneemodellklasse::GlacierFraction(int r, int c) const {
  if (!glacier_ || glacier_->glacier == nullptr || !glacier_->glacier->HasRow(r)) return 0.0;
  return std::clamp((*glacier_->glacier)[r][c], 0.0, 1.0);
}

// The two radiation factors come from members of the model and not from the settings, so they have
// to be current before the cells of the step are run.
snow::FirnIceFactors schneemodellklasse::FirnIceFactorsOfStep() const {
  const snow::IceFirnSettings& g = glacier_->settings;
  snow::FirnIceFactors f;
  f.method = g.method;
  f.DDFice = g.DDFice;
  f.DDFfirn = g.DDFfirn;
  f.MF = g.MF;
  f.A_ice = ice_radiation_factor_;
  f.A_snow = snow_radiation_factor_;
  f.steps_per_day = steps_per_day();
  f.debris_scaling = g.debris_scaling;
  return f;
}

// Returns false for a cell without glacier, before its snow state is touched, and true once snow,
// firn and ice of the cell are done. The snow stores of the glacier part are worked on as local
// copies and written back near the end, so an early exit added in between would lose them.
bool schneemodellklasse::StepGlacierCell(int r, int c, double t, CellSnowState& state) {
  snow::GlacierState& gs = *glacier_;
  const bool dynamic = gs.dynamic();
  // The melt grids are cleared before the test for a glacier; otherwise a cell that lost its
  // glacier would keep the melt of an earlier step.
  if (gs.melt.data != nullptr) (*gs.melt.data)[r][c] = 0.0;
  (*gs.firn_melt.data)[r][c] = 0.0;
  (*gs.ice_melt.data)[r][c] = 0.0;
  // Stored before anything else changes the fraction: after the yearly balance has moved the
  // fractions, this copy still has the earlier ones, and SpreadLostMassBalance takes the lost area
  // from the difference.
  if (gs.fraction_old.data != nullptr && gs.fraction_old.data->HasRow(r))
    (*gs.fraction_old.data)[r][c] = (*gs.glacier)[r][c];
  if (GlacierFraction(r, c) <= 0.0) return false;

  const snow::FirnIceFactors factors = FirnIceFactorsOfStep();
  const double radiation = gs.radiation != nullptr ? (*gs.radiation)[r][c] : 0.0;
  const double t0 = snow_.T0;
  Matrix2& outflow = *grids_[Index(SnowGrid::kOutflow)].data;
  Matrix2& melt_only = *grids_[Index(SnowGrid::kMeltOnly)].data;
  double solid_g = dynamic ? (*gs.solid.data)[r][c] : 0.0;
  double liquid_g = dynamic ? (*gs.liquid.data)[r][c] : 0.0;

  // What leaves a snow store after melt m: the water it cannot hold.
  const auto hold = [&](double& solid, double& liquid, double m) {
    // Melt moves water from solid to liquid, so the capacity is taken from the solid snow that is
    // left. With CWH 0.1, solid 50, liquid 3 and melt 10, liquid becomes 13 and solid 40; the
    // capacity is 4, so 9 leaves and 4 stays.
    liquid += m;
    solid -= m;
    const double capacity = snow_.CWH * solid;
    if (liquid <= capacity) return 0.0;
    const double out = liquid - capacity;
    liquid = capacity;
    return out;
  };

  double m_cell = 0.0;
  double m_glacier = 0.0;
  if (!gs.settings.snow_model_branch()) {
    const double p = (*inputs_.precipitation)[r][c];
    const double share = snow::SnowShare(t, snow_.T0R, snow_.transzone, false);
    (*grids_[Index(SnowGrid::kSnowFraction)].data)[r][c] = share * p;
    (*grids_[Index(SnowGrid::kRainFraction)].data)[r][c] = (1.0 - share) * p;
    state.solid += share * p;
    state.liquid += (1.0 - share) * p;
    // The glacier part gets the same depth as the cell, because both stores are depths over their
    // own area and not shares of one volume.
    solid_g += share * p;
    liquid_g += (1.0 - share) * p;
    if (layered_snow_ && share * p > 0.0) UpdateLayerStack(r, c, false, 0, 1.0, share * p, t);
    const double f = snow::StaticSnowMeltFactor(factors, gs.settings.DDFsnow, radiation);
    // Snow melts only on a cover that was there at the end of the last step.
    const double total_before = (*grids_[Index(SnowGrid::kTotal)].data)[r][c];
    m_cell = t > t0 && total_before > 0.0 ? std::min((t - t0) * f, state.solid) : 0.0;
    // Keeps a negative store or factor from turning melt into a gain of snow.
    m_cell = std::max(m_cell, 0.0);
    const double out = hold(state.solid, state.liquid, m_cell);
    if (out > 0.0) {
      outflow[r][c] = out;
      // Rain that drains through the pack without any melt counts as outflow but not here.
      if (m_cell > 0.0) melt_only[r][c] = out;
    }
    if (layered_snow_ && m_cell > 0.0) {
      // The layers lose the melt as solid snow, and the same amount goes into the liquid water of
      // layer 0, so that their total water stays unchanged by the melt.
      UpdateLayerStack(r, c, false, 0, 1.0, -m_cell, t);
      (*layers_.liquid)[r][c][0] += m_cell;
    }
    if (dynamic) {
      // This grid is not updated before the cell is finished, so it still has the total of the
      // last step; fresh snow on bare ice therefore does not melt in the step it falls.
      const double total_g = (*gs.total.data)[r][c];
      m_glacier = t > t0 && total_g > 0.0 ? std::min((t - t0) * f, solid_g) : 0.0;
      m_glacier = std::max(m_glacier, 0.0);
      (*gs.melt.data)[r][c] = hold(solid_g, liquid_g, m_glacier);
    } else {
      // Static glaciers have no storages of their own: the glacier part is
      // the cell.
      m_glacier = m_cell;
      // Lets the test for bare ice below see the cell's snow; it would otherwise see the initial
      // 0.
      solid_g = state.solid;
    }
  } else {
    m_cell = GlacierSnowModelPart(r, c, t, state, false);
    const double out = hold(state.solid, state.liquid, m_cell);
    if (out > 0.0) {
      outflow[r][c] = out;
      if (m_cell > 0.0) melt_only[r][c] = out;
    }
    if (layered_snow_ && m_cell > 0.0) {
      UpdateLayerStack(r, c, false, 0, 1.0, -m_cell, t);
      (*layers_.liquid)[r][c][0] += m_cell;
    }
    // The glacier part runs the snow method on a state of its own, which takes over solid and
    // liquid water only.
    CellSnowState part;
    part.solid = solid_g;
    part.liquid = liquid_g;
    m_glacier = GlacierSnowModelPart(r, c, t, part, true);
    solid_g = part.solid;
    liquid_g = part.liquid;
    (*gs.melt.data)[r][c] = hold(solid_g, liquid_g, m_glacier);
  }
  if (dynamic) {
    (*gs.solid.data)[r][c] = solid_g;
    (*gs.liquid.data)[r][c] = liquid_g;
  }
  // Firn and ice melt only when it is warm enough and no solid snow is left on the glacier part.
  // The snow melt of the step goes along as an input to their melt.
  if (t > t0 && solid_g <= 0.0) FirnAndIceMeltOfCell(r, c, t, radiation, m_glacier);
  return true;
}

double schneemodellklasse::GlacierSnowModelPart(int r, int c, double t, CellSnowState& part,
                                                bool glacier_part) {
  double melt = 0.0;
  if (time_interval() <= kSinglePartMinutes) {
    melt = CellSnow(r, c, t, 1.0, 0.0, part, glacier_part);
  } else {
    const solar::Daylight& day = daylight();
    // The night runs first and the day continues from the snow it left, because both calls work on
    // the same state.
    melt =
        CellSnow(r, c, (*night_temperature())[r][c], day.night_fraction, 0.0, part, glacier_part);
    melt += CellSnow(r, c, t, day.day_fraction, 0.0, part, glacier_part);
  }
  // The snowfall and rainfall grids belong to the cell as a whole; the second call, for the
  // glacier part, must not overwrite them.
  if (!glacier_part) {
    (*grids_[Index(SnowGrid::kSnowFraction)].data)[r][c] = part.snowfall;
    (*grids_[Index(SnowGrid::kRainFraction)].data)[r][c] = part.rainfall;
  }
  // The caller takes this melt off the solid store, so it may not exceed it.
  return std::max(0.0, std::min(melt, part.solid));
}

void schneemodellklasse::FirnAndIceMeltOfCell(int r, int c, double t, double radiation,
                                              double snow_melt) {
  snow::GlacierState& gs = *glacier_;
  const double nodata = geometry().nodata;
  double debris = 1.0;
  // Cells without a debris value keep the factor 1. The margin of 1 above nodata allows for
  // rounding of the stored marker.
  if (gs.debris != nullptr && (*gs.debris)[r][c] > nodata + 1.0) debris = (*gs.debris)[r][c];
  const bool dynamic = gs.dynamic();
  const snow::GlacierSurface surface =
      dynamic ? snow::DynamicSurface(gs.firn[r][c]) : snow::StaticSurface((*gs.glacier)[r][c]);
  const snow::FirnIceMelt m = snow::FirnAndIceMelt(FirnIceFactorsOfStep(), surface, t, snow_.T0,
                                                   radiation, debris, snow_melt);
  if (m.ice > 0.0) (*gs.ice_melt.data)[r][c] = m.ice;
  if (m.firn <= 0.0) return;
  // Static glaciers have no firn stack to draw from, so the whole firn melt is booked.
  if (!dynamic) {
    (*gs.firn_melt.data)[r][c] += m.firn;
    return;
  }
  // What the firn layers cannot give melts the ice below; it counts as ice
  // melt only, so that no water is booked twice.
  double* levels = gs.firn_stack[r][c];
  // With a firn melt of 8 mm and 5 mm in the layers, the rest is 3: firn melt gains 5 and ice melt
  // gains 3.
  const double rest = snow::TakeFromFirnStack(levels, gs.firn_levels, m.firn, nodata);
  (*gs.firn_melt.data)[r][c] += m.firn - rest;
  if (rest > 0.0) (*gs.ice_melt.data)[r][c] += rest;
  // The firn grid repeats level 0 of the stack and decides the surface of the next step, so it has
  // to follow each withdrawal.
  gs.firn[r][c] = levels[0];
}

void schneemodellklasse::ClearGlacierPart(int r, int c) {
  snow::GlacierState& gs = *glacier_;
  if (gs.solid.data == nullptr || gs.liquid.data == nullptr || gs.total.data == nullptr) return;
  (*gs.solid.data)[r][c] = 0.0;
  (*gs.liquid.data)[r][c] = 0.0;
  (*gs.total.data)[r][c] = 0.0;
}

// Has to run after the stores of the step are final, because the next step decides from this total
// whether snow may melt.
void schneemodellklasse::GlacierTotalOfCell(int r, int c) {
  snow::GlacierState& gs = *glacier_;
  if (gs.total.data == nullptr) return;
  (*gs.total.data)[r][c] = (*gs.solid.data)[r][c] + (*gs.liquid.data)[r][c];
}

void schneemodellklasse::PermafrostCell(int r, int c, double storage) {
  snow::PermafrostState& p = *permafrost_;
  snow::ThawState s{(*p.free_days.data)[r][c], (*p.cover_days.data)[r][c], (*p.thaw_depth)[r][c]};
  snow::UpdateThawDepth(s, storage, steps_per_day(), (*p.coefficient)[r][c],
                        p.settings.Max_SWE_SnowFree, p.settings.Min_Snow_Age_Refreeze);
  (*p.free_days.data)[r][c] = s.snow_free_days;
  (*p.cover_days.data)[r][c] = s.snow_cover_days;
  (*p.thaw_depth)[r][c] = s.thaw_depth;
  double& root = (*p.root_depth)[r][c];
  // The thaw depth can only lower the root depth here: 1.2 m of roots over 0.5 m of thaw become
  // 0.5 m.
  root = std::min(root, s.thaw_depth);
}

}  // namespace torva
