// The settings of [ice_firn] and [permafrost]: the glacier method and its
// melt factors, the linear storages of glacier runoff, the firn stack and the
// output files of the glacier and permafrost grids and tables. Read once by
// the snow model's glacier set-up; constant for the whole run.
#pragma once

#include <string>

#include "snow/glacier_method.h"
#include "snow/snow_settings.h"

namespace torva::snow {

struct IceFirnSettings {
  GlacierMethod method = GlacierMethod::kStaticDegreeDay;
  double DDFice = 0.0;   // degree-day factor of ice [mm/(degC day)]
  double DDFfirn = 0.0;  // of firn
  double DDFsnow = 0.0;  // of snow on glaciers
  double MF = 0.0;       // melt factor of the radiation methods [mm/(degC day)]
  double Aice_min = 0.0;
  double Aice_max = 0.0;
  double Asnow_min = 0.0;
  double Asnow_max = 0.0;
  double kice_els = 1.0;  // storage constants of glacier runoff [steps]
  double kfirn_els = 1.0;
  double ksnow_els = 1.0;
  double Qice0 = 0.0;  // initial storage outflows [mm/step]
  double Qfirn0 = 0.0;
  double Qsnow0 = 0.0;
  GridOutput firn_melt;
  TableOutput qfirn;
  GridOutput ice_melt;
  TableOutput qice;
  TableOutput qglac;
  TableOutput snow_on_ice;

  // Dynamic glaciers only.
  StartState start_state;
  int firn_levels = 0;
  double firn_base = 0.0;         // [m]
  double deltafirnper100m = 0.0;  // [mm per m]
  int GMBEvalDay = 0;
  int GMBEvalMonth = 0;
  double VAscaling = 0.0;
  double VAexponent = 0.0;
  int numElevBands = 1;
  int extraWeightFactorBand0 = 0;
  GridOutput firn_stack;
  TableOutput firn_table;
  GridOutput mass_balance;
  GridOutput old_mass_balance;
  TableOutput balance_subbasin;
  TableOutput balance_glacier_part;
  double debris_scaling = 1.0;  // global scaling of "debris_on_glaciers" [-]
  TableOutput snow_without_glaciers;
  GridOutput solid_on_glacier;
  GridOutput liquid_on_glacier;
  GridOutput total_on_glacier;
  GridOutput melt_on_glacier;
  GridOutput surftemp_on_glacier;
  GridOutput snowtemp_on_glacier;
  GridOutput evaporation_on_glacier;
  double maxSnowPackToCreateGlacier = 1000.0;  // [mm]
  double relSizeNewGlacier = 0.25;             // [-]

  bool dynamic() const { return IsDynamicGlacierMethod(method); }
  bool radiation() const { return MeltsByRadiation(method); }
  bool snow_model_branch() const { return MeltsSnowBySnowMethod(method); }
};

struct PermafrostSettings {
  int method = 0;
  double Min_Snow_Age_Refreeze = 0.0;  // [days]
  double Max_SWE_SnowFree = 0.0;       // [mm]
  TableOutput thaw_depth;
  double reduced_ksat = 0.0;  // [m/s]
};

// "%s_qsgl_%s": the marker before the '.' of the last path component, or
// appended when that component has none.
std::string SnowOnGlacierTableName(const std::string& qglac_file);

}  // namespace torva::snow
