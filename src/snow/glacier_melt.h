// Melt of glacier cells, the firn stack, the thaw depth of permafrost and the
// linear storages of glacier runoff: pure functions of their arguments, which
// the snow model calls per cell and per subbasin.
#pragma once

#include "snow/glacier_method.h"

namespace torva::snow {

// What a glacier cell holds under its snow: glacier methods 1 and 2 take it
// from the code of the glacier grid (1 ice, 2 firn), the dynamic methods from
// the firn water equivalent of the cell.
enum class GlacierSurface { kNone, kIce, kFirn };
GlacierSurface StaticSurface(double code);
GlacierSurface DynamicSurface(double firn_total);

struct FirnIceFactors {
  GlacierMethod method = GlacierMethod::kStaticDegreeDay;
  double DDFice = 0.0;          // [mm/(degC day)]
  double DDFfirn = 0.0;         // [mm/(degC day)]
  double MF = 0.0;              // [mm/(degC day)]
  double A_ice = 0.0;           // seasonal radiation coefficient of ice
  double A_snow = 0.0;          // of snow
  double steps_per_day = 24.0;  // n_d
  double debris_scaling = 1.0;  // s_D [-]
};

struct FirnIceMelt {
  double ice = 0.0;   // [mm/step]
  double firn = 0.0;  // [mm/step]
};

// Ice or firn melt of the step at air temperature t [degC] above t0, reduced
// by the snow melt of the glacier part `snow_melt` [mm/step]; radiation
// [W/m2] for the radiation methods, debris factor D [-] for ice. Nothing at
// or below t0 and nothing that the snow melt covers.
FirnIceMelt FirnAndIceMelt(const FirnIceFactors& f, GlacierSurface surface, double t, double t0,
                           double radiation, double debris, double snow_melt);

// Takes `melt` [mm] from firn levels 1..levels (a level holding nodata
// counts as 0), lowest first; returns what the levels could not give. Level
// 0 becomes the sum of the levels.
double TakeFromFirnStack(double* stack, int levels, double melt, double nodata);

// The snow melt factor of the glacier methods in the static branch
// [mm/(degC step)].
double StaticSnowMeltFactor(const FirnIceFactors& f, double ddf_snow, double radiation);

// Thaw depth of permafrost from the days without snow: a cover of at most
// max_swe_snow_free [mm] counts a snow-free step, a deeper one a snow step;
// min_snow_age_refreeze snow days refreeze the ground.
struct ThawState {
  double snow_free_days = 0.0;
  double snow_cover_days = 0.0;
  double thaw_depth = 0.0;  // [m]
};
void UpdateThawDepth(ThawState& s, double storage, double steps_per_day, double coefficient,
                     double max_swe_snow_free, double min_snow_age_refreeze);

// One step of a linear storage of constant k [steps]: the new outflow from
// the old one and the input of the step [mm/step].
// A storage whose outflow Q [mm/step] with the constant k [steps] turns into
// the outflow of the next step Q' = Q e + (1 - e) I (e = exp(-1/k)) holds
// Q e / (1 - e) [mm]: then its input I is its outflow Q' plus the change of
// what it holds, exactly, in every step.
double LinearStorageOutflow(double outflow, double k, double input);

// The water [mm over the glacier part] that a linear storage of outflow Q
// [mm/step] and constant k [steps] holds: Q e / (1 - e).
double LinearStorageWater(double outflow, double k);

// The outflow [mm/step over the glacier part] of a glacier runoff storage
// whose subbasin's glacier share moved from share_old to share_new: the
// storage keeps its water (volume), so its depth over the glacier part
// changes. Unchanged when the new share is 0 (no glacier part to hold it).
double KeptStorageOutflow(double outflow, double share_old, double share_new);

}  // namespace torva::snow
