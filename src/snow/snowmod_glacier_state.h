// What the snow model holds for glaciers and permafrost: the settings of
// [ice_firn] and [permafrost], the grids it binds or owns, the statistics
// tables, the glacier shares and the linear storages of glacier runoff per
// subbasin. Made by the glacier set-up (snowmod_glacier_setup.cpp), used by
// the step (snowmod_glacier_step.cpp) and its end (snowmod_glacier_end.cpp).
#pragma once

#include <memory>
#include <vector>

#include "app/base/model_object.h"
#include "app/base/model_outputs.h"
#include "app/base/zonal_statistic.h"
#include "core/matrix.h"
#include "grids/distribution_glacier.h"
#include "snow/glacier_settings.h"

namespace torva::snow {

// The statistics tables of the glacier model.
enum class GlacierTableId : int {
  kFirnMelt,
  kIceMelt,
  kSnowOnIce,
  kTotal,
  kWithoutGlaciers,
  kFirn,
  kBalanceSubbasin,
  kBalanceGlacierPart,
  kStores,
  kIceWater,
};
inline constexpr int kGlacierTableCount = 10;

// Fields of the row sums per subbasin with glacier: the cell count, the
// ice, firn and snow-on-ice melt, the snow on the glacier part and the firn
// (each times the cell's glacierized fraction).
inline constexpr int kGlacierSumFields = 6;

struct GlacierState {
  IceFirnSettings settings;
  // "ice_firn" (methods 1, 2) or "GlacierizedCells" (11 to 13).
  Matrix2* glacier = nullptr;
  Matrix2* codes = nullptr;  // "GlacierCodes"
  const Matrix2* debris = nullptr;
  const Matrix2* radiation = nullptr;  // "global_radiation" or "Ieff_max"
  OwnedGrid firn_melt;                 // "melt_from_firn"
  OwnedGrid ice_melt;                  // "melt_from_ice"
  // Dynamic glaciers.
  Matrix2 firn;  // level 0 of the firn stack
  Matrix3 firn_stack;
  GridRegistration firn_entry;
  int firn_levels = 0;
  OwnedGrid mass_balance;
  OwnedGrid old_mass_balance;
  OwnedGrid solid;
  OwnedGrid liquid;
  OwnedGrid total;
  OwnedGrid melt;         // "SnowMelt_onGlacier"
  OwnedGrid evaporation;  // "SnowEvaporation_onGlacier"
  OwnedGrid surftemp;     // energy-balance snow methods only
  OwnedGrid snowtemp;
  OwnedGrid energy_balance;
  OwnedGrid fraction_old;  // "GlacierizedCellsOld"
  OwnedGrid codes_old;     // "GlacierCodesOld"
  // The snow the slides of the step took from the glacierized part of each
  // cell, per glacierized area [mm]; its mass balance books it.
  Matrix2 slide_release;

  // Subbasins 0..n of "zonegrid_soilmodel".
  std::vector<par::GlacierShareRecord> shares;
  std::vector<double> Qice_slr;
  std::vector<double> Qfirn_slr;
  std::vector<double> Qsnow_slr;
  // Mean ice, firn and snow-on-ice melt of the step over each subbasin's
  // cells [mm/step].
  std::vector<double> ice_mean;
  std::vector<double> firn_mean;
  std::vector<double> snow_mean;
  // Per row of the grid and subbasin with glacier: the cell count and the
  // sums of the three melts, added over the own rows and summed over all
  // processes row by row, so that every process count gives the same means.
  std::vector<int> glacier_subbasins;  // subbasin numbers with glacier
  std::vector<double> row_sums;        // [row][k][kGlacierSumFields]
  // The firn that turned into ice at the yearly update, per row and
  // subbasin with glacier [mm over the cell], summed like row_sums.
  std::vector<double> new_ice_rows;  // [row][k]

  OwnZoneStatistic tables[kGlacierTableCount];
  OwnZoneStatistic& table(GlacierTableId t) { return tables[static_cast<int>(t)]; }

  bool dynamic() const { return settings.dynamic(); }
};

// The glacierized share of a subbasin [-]: 0 without cells.
inline double GlacierShareOf(const par::GlacierShareRecord& s) {
  const double all = s.glacier + s.non_glacier;
  return all > 0.0 ? s.glacier / all : 0.0;
}

struct PermafrostState {
  PermafrostSettings settings;
  OwnedGrid free_days;                   // "SnowFreeDaysGrid"
  OwnedGrid cover_days;                  // "SnowCoverDaysGrid"
  const Matrix2* coefficient = nullptr;  // "ThawCoeffPermaFrost"
  Matrix2* thaw_depth = nullptr;         // "PermafrostThawDepth" [m]
  Matrix2* root_depth = nullptr;         // "root_depth1"
  OwnZoneStatistic thaw_table;
};

}  // namespace torva::snow
