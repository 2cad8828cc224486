/*
 * Melts glacier firn and ice by a degree-day or a radiation method, and updates thaw depth and
 * linear storages for one time step. The functions keep no state of their own: stacks, thaw
 * counters and outflows belong to the caller, who passes them in again each step.
 */
#include "snow/glacier_melt.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "snow/glacier_settings.h"

namespace torva::snow {

GlacierSurface StaticSurface(double code) {
  if (code == 1.0) return GlacierSurface::kIce;
  if (code == 2.0) return GlacierSurface::kFirn;
  return GlacierSurface::kNone;
}

GlacierSurface DynamicSurface(double firn_total) {
  return firn_total > 0.0 ? GlacierSurface::kFirn : GlacierSurface::kIce;
}

FirnIceMelt FirnAndIceMelt(const FirnIceFactors& f, GlacierSurface surface, double t, double t0,
                           double radiation, double debris, double snow_melt) {
  FirnIceMelt m;
  if (t <= t0 || surface == GlacierSurface::kNone) return m;
  const double dt = t - t0;
  const double nd = f.steps_per_day;
  const bool rad = MeltsByRadiation(f.method);
  if (surface == GlacierSurface::kIce) {
    const double potential =
        rad ? dt * (radiation * f.A_ice + f.MF / nd) * debris * f.debris_scaling
            : dt * debris * f.debris_scaling * f.DDFice / nd;
    // Melt already spent on snow is deducted, so ice yields only the excess: a potential of 1.0
    // with 0.4 of snow melt leaves 0.6.
    m.ice = std::max(0.0, potential - snow_melt);
  } else {
    const double potential = rad ? (radiation * f.A_snow + f.MF / nd) * dt : dt * f.DDFfirn / nd;
    m.firn = std::max(0.0, potential - snow_melt);
  }
  return m;
}

// Melts from layer 1 downwards and returns what the stack could not supply. Entry 0 holds the
// total, so the array needs levels + 1 entries. Layers of 3 and 5 with a melt of 4 become 0 and 4.
double TakeFromFirnStack(double* stack, int levels, double melt, double nodata) {
  double rest = melt;
  for (int k = 1; k <= levels && rest > 0.0; ++k) {
    if (stack[k] == nodata) stack[k] = 0.0;
    if (stack[k] - rest >= 0.0) {
      stack[k] -= rest;
      rest = 0.0;
    } else {
      rest -= stack[k];
      stack[k] = 0.0;
    }
  }
  double total = 0.0;
  for (int k = 1; k <= levels; ++k)
    if (stack[k] != nodata) total += stack[k];
  stack[0] = total;
  return rest;
}

double StaticSnowMeltFactor(const FirnIceFactors& f, double ddf_snow, double radiation) {
  if (MeltsByRadiation(f.method)) return f.MF / f.steps_per_day + radiation * f.A_snow;
  return ddf_snow / f.steps_per_day;
}

// A short snow cover only pauses the thaw; depth and snow-free days reset once the cover has
// lasted long enough without a break.
void UpdateThawDepth(ThawState& s, double storage, double steps_per_day, double coefficient,
                     double max_swe_snow_free, double min_snow_age_refreeze) {
  if (storage <= max_swe_snow_free) {
    s.snow_cover_days = 0.0;
    s.snow_free_days += 1.0 / steps_per_day;
    if (s.snow_free_days > 0.0) s.thaw_depth = coefficient * std::sqrt(s.snow_free_days);
  } else {
    s.snow_cover_days += 1.0 / steps_per_day;
    if (s.snow_cover_days >= min_snow_age_refreeze) {
      s.snow_free_days = 0.0;
      s.thaw_depth = 0.0;
    }
  }
}

// k counts time steps: with k = 10 and no input, an outflow of 2 falls to about 1.81.
double LinearStorageOutflow(double outflow, double k, double input) {
  const double e = std::exp(-1.0 / k);
  return outflow * e + (1.0 - e) * input;
}

// Sum of all future outflows without input, the series e + e^2 + ... times the outflow.
double LinearStorageWater(double outflow, double k) {
  const double e = std::exp(-1.0 / k);
  return outflow * e / (1.0 - e);
}

// Keeps outflow times share constant when the share changes: 3 at 0.4 becomes 2 at 0.6.
double KeptStorageOutflow(double outflow, double share_old, double share_new) {
  if (!(share_new > 0.0)) return outflow;
  return outflow * share_old / share_new;
}

std::string SnowOnGlacierTableName(const std::string& qglac_file) {
  const std::size_t slash = qglac_file.find_last_of('/');
  const std::size_t dot = qglac_file.find_last_of('.');
  // A dot before the last slash belongs to a directory, not to an extension.
  const bool has_dot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (!has_dot) return qglac_file + "_qsgl";
  return qglac_file.substr(0, dot) + "_qsgl_" + qglac_file.substr(dot);
}

}  // namespace torva::snow
