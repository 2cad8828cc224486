# Example basin "valley", variant with soil heat transfer and the layered snow model:
# valley.ctl from 3 May 2020 hour 13 to hour 23, with the station temperatures of
# frost_temperature.txt (those of temperature.txt, the hours 13 to 18 of 3 May, the
# hours of the afternoon's shower, 12 K colder), so that the shower falls as snow on
# the higher zones and the mild evening melts it again. [heat_transfer] computes the
# soil temperatures (implicit conduction, frozen soil) and [LayeredSnowModel] treats
# the snow pack as up to three layers on top of each soil column, through which the
# melt water percolates into the soil. Written by scripts/make_example_valley.py from
# valley.ctl.

[output_interval]
1   progress entries every step
0   no warnings about cells without a station in the search radius
0   discharge unit of the routed discharge: mm per subbasin
60   the station records run from hour 0 to hour 23 of a day: the step of a record ends an hour after its stamp, so the day closes with the record of hour 23
WriteAsciiGrids = 1
DefaultOutputDirectory = output/

[output_list]
3
1   subbasin codes: the count stands alone on its line
2
3

[coordinates]
46.5   latitude [deg]
8.0   longitude [deg]
15.0   reference meridian [deg]
0   time shift: the station data are in central European time

[region_transition_distance]
1000   [m]; the basin is one regression region

[meteo_data_count]
5

[meteo_names]
temperature   first: the clock of the run
precipitation
air_humidity
wind_speed
global_radiation

[model_time]
13   start hour
3   day
5   month
2020   year
23   end hour
3   day
5   month
2020   year

[zone_grid]
zones.asc

[elevation_model]
elevation.asc

[standard_grids]
25
landuse.asc landuse 0
soil_types.asc soil_types 0
surface_storage.asc SurfStorSiltingUp 0
zones.asc zonegrid_soilmodel 0
landuse.asc landuse1 0
flow_times_seconds.asc flow_times 0
river_depth.asc river_depth 0
river_width.asc river_width 0
river_links.asc river_links 0
aquifer_thickness_1.asc aquifer_thickness_1 0
aquifer_thickness_2.asc aquifer_thickness_2 0
gw_k_x_1.asc gw_k_x_1 0
gw_k_y_1.asc gw_k_y_1 0
gw_k_x_2.asc gw_k_x_2 0
gw_k_y_2.asc gw_k_y_2 0
gw_storage_coeff_1.asc gw_storage_coeff_1 0
gw_storage_coeff_2.asc gw_storage_coeff_2 0
gw_boundary_fix_h_1.asc gw_boundary_fix_h_1 0
gw_boundary_fix_h_2.asc gw_boundary_fix_h_2 0
gw_boundary_fix_q_1.asc gw_boundary_fix_q_1 0
gw_boundary_fix_q_2.asc gw_boundary_fix_q_2 0
gw_kolmation_1.asc gw_kolmation_1 0
irrigation_codes.asc irrigation_codes 0
max_ponding_storage_lake.asc max_ponding_storage 0
lakes.asc lake_codes 0

[variable_grids]
2
albedo albedo 0 0.2   filled with 0.2; the daily land-use parameters write into it
0   write code
2   read code: filled, not read
soil_storage soil_storage 0 0.5   relative soil water of the root zone, filled with 0.5
0   write code (torvavcz's soil model changes it: valley_vcz.ctl writes it)
2   read code: filled, not read

[landuse_table]
3
1 grassland {method = VariableDayCount;
  JulDays = 1 105 150 200 250 300 366;
  Albedo = 0.23 0.22 0.20 0.20 0.21 0.23 0.23;
  rsc = 90 70 55 55 60 80 90;
  rs_interception = 20 20 20 20 20 20 20;
  rs_evaporation = 250 250 250 250 250 250 250;
  LAI = 1.0 1.5 4.0 4.5 3.0 1.5 1.0;
  Z0 = 0.02 0.02 0.06 0.08 0.05 0.02 0.02;
  VCF = 0.70 0.75 0.95 0.95 0.90 0.75 0.70;
  RootDepth = 0.25 0.25 0.40 0.45 0.40 0.30 0.25;
  AltDep = 0 0.025 0.025 0 -0.025 -0.025 0;
  SoilTillage = 120 270;
  SR_ResidCovrg = 0.05 0.05 0.10 0.10 0.10 0.05 0.05;
  RootDist = 1.0;
  HReduDry = 3.45;
  TReduWet = 0.95;
  LimitReduWet = 0.5;
  ETPHamonFactor = 1.0;
}
2 coniferous_forest {method = VariableDayCount;
  JulDays = 1 110 160 250 300 366;
  Albedo = 0.11 0.11 0.12 0.12 0.11 0.11;
  rsc = 120 95 80 80 100 120;
  rs_interception = 10 10 10 10 10 10;
  rs_evaporation = 400 400 400 400 400 400;
  LAI = 9.0 9.5 10.5 10.5 9.5 9.0;
  Z0 = 1.4 1.4 1.5 1.5 1.4 1.4;
  VCF = 0.85 0.85 0.90 0.90 0.85 0.85;
  RootDepth = 1.0 1.0 1.1 1.1 1.0 1.0;
  AltDep = 0 0.02 0.02 -0.02 -0.02 0;
  SR_ResidCovrg = 0.9 0.9 0.9 0.9 0.9 0.9;
  RootDist = 0.8;
  HReduDry = 4.0;
  TReduWet = 0.95;
  LimitReduWet = 0.5;
  ETPHamonFactor = 1.15;
}
3 bare_rock {method = VariableDayCount;
  JulDays = 1 366;
  Albedo = 0.20 0.20;
  rsc = 2000 2000;
  rs_interception = 20 20;
  rs_evaporation = 800 800;
  LAI = 0.0 0.0;
  Z0 = 0.05 0.05;
  VCF = 0.0 0.0;
  RootDepth = 0.05 0.05;
  AltDep = 0 0;
  SR_ResidCovrg = 0.0 0.0;
  RootDist = 1.0;
  HReduDry = 3.45;
  TReduWet = 0.95;
  LimitReduWet = 0.5;
  ETPHamonFactor = 1.0;
}

[soil_table]
3
1 alluvial_loam {method = MultipleHorizons;
  FCap = 22; mSB = 38; ksat_topmodel = 5e-06; suction = 250;
  layers = 3 4 3;
  ksat = 8e-06 3e-06 1.5e-06;
  theta_sat = 0.46 0.43 0.40;
  theta_res = 0.08 0.078 0.07;
  alpha = 3.2 3.6 2.5;
  Par_n = 1.50 1.56 1.45;
  thickness = 0.1 0.2 0.4;
  k_recession = 0.9 0.8 0.8;
  GrainSizeDist = 0.42 0.38 0.20;
  SU_PAR01 = 65.0; SU_PAR02 = 12.2; SU_PAR03 = 0.52; SU_PAR04 = -0.64;
  SU_PAR05 = 0.013; SU_PAR06 = -1.03; SU_PAR07 = 0.7; SU_PAR08 = -0.19;
  EvapMaxDepth = 0.2;
  MaxInterflowDepth = 2.0;
  PMacroThresh = 12; MacroCapacity = 4; CapacityRedu = 0.6; MacroDepth = 0.8;
}
2 cambisol_sandy_loam {method = MultipleHorizons;
  FCap = 18; mSB = 36; ksat_topmodel = 1.5e-05; suction = 200;
  layers = 3 4 3;
  ksat = 2.5e-05 1.2e-05 4e-06;
  theta_sat = 0.47 0.41 0.38;
  theta_res = 0.065 0.065 0.06;
  alpha = 7.0 7.5 5.0;
  Par_n = 1.80 1.89 1.60;
  thickness = 0.1 0.15 0.3;
  k_recession = 0.8 0.7 0.6;
  GrainSizeDist = 0.55 0.25 0.12 0.05 0.03;
  SU_PAR01 = 65.0; SU_PAR02 = 12.2; SU_PAR03 = 0.52; SU_PAR04 = -0.64;
  SU_PAR05 = 0.013; SU_PAR06 = -1.03; SU_PAR07 = 0.7; SU_PAR08 = -0.19;
  EvapMaxDepth = 0.2;
  MaxInterflowDepth = 1.5;
  PMacroThresh = 10; MacroCapacity = 8; CapacityRedu = 0.5; MacroDepth = 0.6;
}
3 lithosol_loamy_sand {method = MultipleHorizons;
  FCap = 10; mSB = 30; ksat_topmodel = 4e-05; suction = 120;
  layers = 4 6;
  ksat = 5e-05 2e-05;
  theta_sat = 0.41 0.33;
  theta_res = 0.057 0.045;
  alpha = 12.4 10.0;
  Par_n = 2.28 2.0;
  thickness = 0.05 0.1;
  k_recession = 0.7 0.5;
  GrainSizeDist = 0.70 0.15 0.05 0.05 0.05;
  SU_PAR01 = 65.0; SU_PAR02 = 12.2; SU_PAR03 = 0.52; SU_PAR04 = -0.64;
  SU_PAR05 = 0.013; SU_PAR06 = -1.03; SU_PAR07 = 0.7; SU_PAR08 = -0.19;
  EvapMaxDepth = 0.1;
  MaxInterflowDepth = 0.8;
  PMacroThresh = 8; MacroCapacity = 10; CapacityRedu = 0.5; MacroDepth = 0.4;
}

[temperature]   # a quarter inverse distance weighting, three quarters the regression on elevation fitted to the stations every step
11   method
frost_temperature.txt
3000 3000 100 0 50   inversion bounds 3000 3000 m (none inside the basin in May: one line), tolerance 100 m, no overlap, cluster range 50 m
temperature_grid   result grid, also its file name
83   write code: the last grid at the end, daily means
1.0   scaling factor
temperature.stat 2001   zone statistics: every zone and the basin, one row per hour
9000   no-data bound: -9999 (logger outage) is missing
2   inverse-distance power
0.25   share of the distance weighting in the mix with the regression
20000   search radius [m]
0   direction of the anisotropy axis [deg]
1   anisotropy ratio b/a: isotropic
-60   lower limit
-60   its replacement
60   upper limit
60   its replacement
0   no scenarios

[precipitation]   # inverse distance weighting
1   method
precipitation.txt
none   regression file (not used)
precipitation_grid   result grid, also its file name
43   write code: the last grid at the end, daily sums
1.0   scaling factor
precipitation.stat 2001   zone statistics: every zone and the basin, one row per hour
9000   no-data bound: -9999 (logger outage) is missing
2   inverse-distance power
0.5   share of the distance weighting (combined methods only)
20000   search radius [m]
0   direction of the anisotropy axis [deg]
1   anisotropy ratio b/a: isotropic
0   lower limit
0   its replacement
500   upper limit
500   its replacement
0   no scenarios

[air_humidity]   # inverse distance weighting
1   method
air_humidity.txt
none   regression file (not used)
humidity_grid   result grid, also its file name
0   write code
0.01   scaling factor: the stations give percent, the model a fraction
air_humidity.stat 2001   zone statistics: every zone and the basin, one row per hour
9000   no-data bound: -9999 (logger outage) is missing
2   inverse-distance power
0.5   share of the distance weighting (combined methods only)
20000   search radius [m]
0   direction of the anisotropy axis [deg]
1   anisotropy ratio b/a: isotropic
0.01   lower limit
0.01   its replacement
1   upper limit
1   its replacement
0   no scenarios

[wind_speed]   # inverse distance weighting
1   method
wind_speed.txt
none   regression file (not used)
wind_grid   result grid, also its file name
0   write code
1.0   scaling factor
wind_speed.stat 2001   zone statistics: every zone and the basin, one row per hour
9000   no-data bound: -9999 (logger outage) is missing
2   inverse-distance power
0.5   share of the distance weighting (combined methods only)
20000   search radius [m]
0   direction of the anisotropy axis [deg]
1   anisotropy ratio b/a: isotropic
0   lower limit
0   its replacement
60   upper limit
60   its replacement
0   no scenarios

[global_radiation]   # inverse distance weighting
1   method
global_radiation.txt
none   regression file (not used)
radiation_grid   result grid, also its file name
0   write code
1.0   scaling factor
global_radiation.stat 2001   zone statistics: every zone and the basin, one row per hour
9000   no-data bound: -9999 (logger outage) is missing
2   inverse-distance power
0.5   share of the distance weighting (combined methods only)
20000   search radius [m]
0   direction of the anisotropy axis [deg]
1   anisotropy ratio b/a: isotropic
0   lower limit
0   its replacement
1400   upper limit
1400   its replacement
0   no scenarios

[precipitation_correction]
1   on: the station values are corrected before they are interpolated
1.0   threshold temperature [degC]: rain above it, snow at or below it
1.05   rain: constant
0.01   rain: increase per m/s of wind
1.15   snow: constant
0.08   snow: increase per m/s of wind

[substance_transport]
0   no tracers

[infiltration_model]
0   off

[radiation_correction]
1   on: the correction factor goes to evapotranspiration and snow
60   interval [min]
2   method of correction: shadow of the terrain and correction of the temperature
corr_temperature_grid   file of the corrected temperature
83   write code: the last grid at the end, daily means
2.0   scaling factor G of the temperature correction [K]
radiation_factor_grid   file of the correction factor R
83   write code: the last grid at the end, daily means
shadow_grid   file of the shadow (1 in shadow, 0 lit)
83   write code: the last grid at the end, daily means (the shaded share of the sub-intervals)
1   computed in every step
4   sub-intervals per step

[RegionalSuperposition]
0   method: off
60   interval [min]

[evapotranspiration]
1   on
60   interval [min]
1   Methode fuer: Penman-Monteith, one vegetation layer
1 1 1 1 1 1 1 1 1 1 1 1
0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2
0.6   fk - Coastfactor (WENDLING) for; PEC (Hamon), fh (Haude) and fk (Wendling) are not used
etp   Name of the ETP-Grids for: potential transpiration; layer 1 in etp_Layer_1
43   Writegrid ETP for: daily sums, and the grid of the last step at the end
etp.stat 2001   Name of ETP-stat.file for: every zone and the basin, one row per hour
etr   Name of the ETR-Grids for: real transpiration, layer 0 the total evapotranspiration
43   Writegrid ETR for: daily sums, and the grid of the last step at the end
etr.stat 2001   Name of the ETR-stat.file for
evap   Name of the evaporation_potential-grid for
43   Writegrid EVAP for: daily sums, and the grid of the last step at the end
evap.stat 2001   Name of the evaporation_potential-stat.files for
evap_real   Name of the evaporation_real grid for
43   Writegrid evaporation real for: daily sums, and the grid of the last step at the end
evap_real.stat 2001   Name of the evaporation_real-stat.files for
evap_snow   Name of the snow evaporation grid for
43   Writegrid snow evaporation for: daily sums, and the grid of the last step at the end
evap_snow.stat 2001   statistics of the snow evaporation
eip   Name of the EIP-Grids for: potential interception evaporation
43   Writegrid ETP for: daily sums, and the grid of the last step at the end
eip.stat 2001   Name of EIP-stat.file for
rgex.stat 0   Name of the RGEX-stat.file for: no table
0.25 0.5 0.25 0.0   global radiation: c0 (diffuse share) c1 c2 c3
0.072 -0.808 1.749 -0.239   sunshine duration: CS0 CS1 CS2 CS3
0.75 0.05   transmissivity: offset and amplitude
2000   elevation scale of the temperature amplitude [m] (daily steps only)
4 5 6 7 8 9 9 8 7 6 5 4   temperature amplitude of the months [K] (daily steps only)
0.6 0.1   day fraction of the amplitude and its annual variation (daily steps only)
cloudiness.stat 0   no cloudiness table
HamonCorrectionOpenWater = 1.0

[snow_model]
1   on
60   interval [min]
1   method: temperature index
1.0   transzone: half width of the mixed rain and snow range [K]
0.5   T0R: rain/snow threshold [degC]
0.0   T0: melt threshold [degC]
0.1   CWH: water-holding capacity of the snow [-]
0.05   CRFR: refreezing coefficient (methods 3 and 4)
3.0   C0: degree-day factor [mm/(degC day)]
2.0   C1 (methods with wind)
0.5   C2 (methods with wind)
0.01   z0: roughness length of the snow surface [m]
1.0   RMFMIN: seasonal radiation melt factor, lowest
3.0   RMFMAX: seasonal radiation melt factor, highest
0.45   ALBsnow_min
0.90   ALBsnow_max
snow_rain   rainfall grid
3   write code: the last grid at the end
snow_rain.stat 2001   rainfall per zone, every hour
snow_snowfall   snowfall grid
3   write code
snow_snowfall.stat 2001
snow_days   snow-days grid
3   write code
snow_days.stat 2001
snow_age   snow-age grid
3   write code
snow_age.stat 2001
snow_albedo.stat 2001   albedo per zone
snow_outflow   outflow of the snow cover
3   write code
snow_outflow.stat 2001
snow_melt   outflow of the snow cover in steps with melt
3   write code
snow_melt.stat 2001
snow_solid   solid snow storage
3   write code
snow_liquid   liquid water in the snow
3   write code
snow_storage.stat 2001   snow storage per zone
snow_total   total snow storage
3   write code
0   readgrid: start without snow

[interception_model]
1   switch: on; the demand of the leaves comes from [evapotranspiration]; the lines below are method 22 (canopy snow, then the leaves against the potential interception evaporation)
60   interval [min]
22   method
throughfall.asc   throughfall grid (layer 0, the whole cell; layer 1 gets "_Layer_1")
43   write code: the last grid at the end, daily sums
throughfall.stat 2001   zone statistics, every zone, one row per hour
interception_evaporation.asc   evaporation from the leaves
43   write code: the last grid at the end, daily sums
interception_evaporation.stat 2001   zone statistics
interception_storage.asc   water held on the leaves
3   write code: the last grid at the end
interception_storage.stat 2001   zone statistics
0.2   storage per unit of leaf area index [mm] where the land use gives no IntercepCap
0   start with empty storages
scn_temperature.asc   sub-canopy temperature
0   write code
scn_temperature.stat 0   no statistics
scn_humidity.asc   sub-canopy relative humidity
0   write code
scn_humidity.stat 0   no statistics
scn_radiation.asc   sub-canopy shortwave radiation
0   write code
scn_radiation.stat 0   no statistics
scn_wind.asc   sub-canopy wind speed
0   write code
scn_wind.stat 0   no statistics
scn_load.asc   snow held in the canopy
3   write code: the last grid at the end
scn_load.stat 2001   zone statistics
scn_age.asc   age of the canopy snow
0   write code
scn_age.stat 0   no statistics
scn_albedo.asc   albedo of the canopy snow
0   write code
scn_albedo.stat 0   no statistics
scn_sublimation.asc   sublimation from the canopy snow
43   write code: the last grid at the end, daily sums
scn_sublimation.stat 2001   zone statistics
scn_unload.asc   snow falling from the canopy
43   write code: the last grid at the end, daily sums
scn_unload.stat 2001   zone statistics
scn_liquid.asc   liquid water leaving the canopy
43   write code: the last grid at the end, daily sums
scn_liquid.stat 2001   zone statistics
1.0   minimum LAI above which the canopy holds snow
0.5   minimum z0 [m] above which the canopy holds snow
1.0   LAI scaling factor

[SiltingUpModel]
1   on
60   interval [min]
1   method: the built-in formulas and parameters
sdisp.stat 2001   zone statistics of the silting disposition SDISP, every zone, one row per hour
qdsu.stat 2001   zone statistics of the direct runoff QDSU
sdisp   SDISP grid
3   write code: the last grid at the end
rainpause   RAINPAUSE grid
3   write code
ekin   EKIN grid
3   write code
tsbb   TSBB grid
3   write code
qdsu   QDSU grid
3   write code
1 3   subbasin codes: the first value serves subbasins 1 and 2
0.25 0.5   minimum rain pause [days] of subbasins 1 (and 2) and 3
0   storage grids start at 0

[unsatzon_model]
2   method: Richards equation, fixed steps
60   interval [min]
2   method
0   re-infiltration from rivers: off
1   ponding: on, up to max_ponding_storage_lake.asc (the lake's cells to its rim)
0   drainage: off
0   clay layer: off
1e-09   ksat of a clay layer [m/s]
2.0   ini_gw_level: initial groundwater depth [m below the surface]
soil_qdrain.stat 0   QDRAIN: no drainage
soil_gwstand.stat 2001   GWSTAND: groundwater depth [m], every zone and the basin, one row per hour
soil_gwn.stat 2001   GWN: groundwater recharge [mm]
soil_sb1.stat 2001   SB_1: relative soil moisture of the root zone [-]
soil_sb2.stat 2001   SB_2: soil water of the profile [mm]
soil_root.stat 2001   ROOT: root depth
soil_infex.stat 2001   INFEX: infiltration excess [mm]
soil_pond.stat 0   POND: no ponding
soil_qd.stat 2001   QD: routed direct runoff [mm]
soil_qi.stat 2001   QI: routed interflow [mm]
soil_qb.stat 2001   QB: base flow [mm]
soil_qg.stat 2001   Qg: total runoff [mm]
soil_gwin.stat 2001   GWIN: re-infiltration from the rivers [mm]
soil_gwex.stat 2001   GWEX: exfiltration into the rivers [mm]
soil_macro.stat 2001   MACRO: macropore infiltration [mm]
soil_infilt.stat 2001   INFILT: infiltration [mm]
soil_sb05
0   write code
soil_sb1
3   write code (3: the last grid at the end; 43: daily sums)
soil_root
0   write code
theta
3   write code (3: the last grid at the end; 43: daily sums)
hydraulic_heads
0   write code
geodetic_heads
0   write code
q_down
0   write code
groundwater_distance
3   write code (3: the last grid at the end; 43: daily sums)
theta_gwlevel
0   write code
groundwater_recharge
43   write code (3: the last grid at the end; 43: daily sums)
groundwater_level
0   write code
drainage
0   write code
saturation
0   write code
infiltration_excess
0   write code
directflow
43   write code (3: the last grid at the end; 43: daily sums)
interflow
43   write code (3: the last grid at the end; 43: daily sums)
baseflow
3   write code (the groundwater model's exchange with the soil [m/s]: the last grid at the end)
river_infiltration
0   write code
river_exfiltration
0   write code
ponding
0   write code
capillary_uprise
0   write code
percolation
0   write code
macropores
0   write code
irrigation
0   write code
25 20   control point: row and column (zone 1)
soil_q_bottom.txt   detail files of the control point
soil_theta.txt
soil_hhyd.txt
soil_other.txt
soil_etr.txt
soil_interflow.txt
1 2 3   subbasin codes
2 2 3   kelsqd: storage constant of direct runoff [h]
20 20 30   kelsqi: storage constant of interflow [h]
2 2 2   channel network density [km/km2]
2 2 2   kelsqlat: inverse recession constant of base flow
0.02 0.02 0.03   QB: base flow at the surface [mm per step]
0.1 0.1 0.1   share of snow melt that runs off directly
0   storage grids start from ini_gw_level
soil_storage.ftz   storage content file

[SurfaceRoutingModel]
1   on: the direct runoff of the soil model runs over the ground to the river cells of river_depth.asc and river_width.asc
60   interval [min]
3   method for flowpath-calculation : three directions on the water surface
surfrout_qd.stat 2001   name of the statistics for direct runoff from surface routing (QDSR) [mm], every zone and the basin, one row per hour
surfrout_qi.stat 2001   name of the statistics for interflow from surface routing (QISR) [mm]
surfrout_qb.stat 2001   name of the statistics for baseflow from surface routing (QBSR) [mm]
surfrout_qg.stat 2001   name of the statistics for total runoff from surface routing (QGSR) [mm]
surfrout_velocity   name of the surface-routing-velocity-stack, level 0 the main direction
0   Writegrid for surface-routing-velocity-stack, : not written
surfrout_fluxes   name of the surface-routing-fluxes-stack, level 0 the discharge of the main direction [m3/s]
3   Writegrid for surface-routing-fluxes-stack, : the last grid at the end
0.001   maximum iteration error for A_NL [m] in
20   maximum iteration steps for A_NL in
0.001   maximum iteration error [m/s] for velocity in
20   maximum iteration steps for velocity in
10   minimum sub time step [s] in
600   maximum sub time step [s] in
0.05   minimum flow depth to take into account the roughness of the crops [m] in
1   Concentration factor [1/1] in : no concentrated flow
0   read control parameter for storage grids for (the state follows the soil model's)
surfrout_storage.stat 2001   statistics of the water standing on the surface [mm]

[irrigation]
1   method: on; the valley floor's grassland of irrigation_codes.asc by the entries of [irrigation_table]
60   interval [min]
irrigation_gw.stat 2001   irrigation water from groundwater [mm], every zone and the basin, one row per hour
irrigation_sw.stat 2001   irrigation water from rivers and the reservoir [mm]

[irrigation_table]
2
1 floor_schedule 1 2 20 3.45 1 5 10 24
2 floor_soil_moisture 3 1 150 3.45

[soil_surface_groundwater_substeps]
2   sub-steps of the soil model, the surface routing and the groundwater model per step

[groundwater_flow]
1   method: on, every model cell exchanges water with its neighbours
60   interval [min]
1   solver: relaxed Gauss-Seidel sweeps until the heads converge
100   maxiter: sweeps per layer and sub-step at most
0.0001   maxerror_allowed [m]
1.0   alpha: the new heads of the neighbours only (fully implicit)
1.2   sor-parameter: relaxation factor
0   grid read parameter: the start heads come from the soil model's groundwater table
2   number of layers: the soil column and the valley fill below it
30 20   control_row/column for control point fluxes (zone 3)
gw_control_point.txt   name of the control point file
1   Use-Pond-Flag: the ponding storage (the lake) adds to the head of layer 1 at the surface
gw_head_1   name of grid with hydraulic heads in layer 1
3   Writegrid (hydraulic heads): the last grid at the end
gw_flow_x_1   name of grid with x-transmissivities (Darcy flux towards the east [m/s])
3   Writegrid x-transmissivities
gw_flow_y_1   name of grid with y-transmissivities (Darcy flux towards the south [m/s])
3   Writegrid y-transmissivities
gw_balance_1   name of grid with balances [mm per sub-step]
3   Writegrid balances
gw_head_2   name of grid with hydraulic heads in layer 2
3   Writegrid (hydraulic heads)
gw_flow_x_2   name of grid with x-transmissivities
3   Writegrid x-transmissivities
gw_flow_y_2   name of grid with y-transmissivities
3   Writegrid y-transmissivities
gw_balance_2   name of grid with balances
3   Writegrid balances

[routing_model]
1   method: routing
60   interval [min]
0.001 1000 40 2   w-q tables from 0.001 to 1000 l/s/km2 in 40 intervals, 2 sub-intervals
discharge.stat 2001   routed discharge, every subbasin, one row per hour
observed_discharge.txt   observed discharge
1   one column descriptor
3 1   subbasin 3: column 1 of the observed file
0   the R-square sums start with the first step
TG 1 (AE=3.67, f=1)
TG 2 (AE=3.15, f=1)
TG 3 (AE=10.71, f=1)
 SUMTRIB 1&2 (kh=1, kv=5, Bm=9.08, Bv=90.8, Tm=0.5, Mm=25, Mv=15, I=0.0888, L=2183, AE=6.82)
 ZL 1 = extern inflow.txt (r=1, c=5) (kh=1, kv=5, Bm=0.5, Bv=5, Tm=0.5, Mm=25, Mv=15, I=0.0500, L=500, AE=1.00)
 AL 1 = extern abstraction_3.txt 0.05 0.3 0.15 m3/s
 SP 1 file = reservoir_3.txt V0 = 1000 C0 = 0 dTmin = 600
end of the routing descriptions

[abstraction_rule_reservoir_1]
5
0 0
20000 0.05
50000 0.3
100000 1
200000 3

[special_output]
0   method: off
60   interval [min]

[data_assimilation]
0   method: off
60   interval [min]

[soil_model]
0   method: off
60   interval [min]

[lake_model]
1   lakes on: the storage elements of the routing are lakes
1   initialization method: the grids stay as they are
0.08   open-water albedo
0.001   open-water roughness length z0 [m]
0   readgrids: the lake's volume from V0 of its SP item

[heat_transfer]
1   switch: heat transfer on
11   method of heat transfer modelling: implicit, pure conduction
0   (not used)
0   (not used)
12.0   dTModLowBoundBase: lower boundary temperature at sea level [degC]
-0.007   dTModLapseRate: its elevation gradient [K/m]
800   dTModCDrySoil: heat capacity of dry soil [J/(kg K)]
1500   dTModRhoDrySoil: density of dry soil [kg/m3]
0.58   dTModLamDrySoil: thermal conductivity of dry soil [W/(m K)]
1e-10   dTModKmin: least hydraulic conductivity of frozen soil [m/s]
0.5562   dTModLamWat: thermal conductivity of water [W/(m K)]
2.33   dTModLamIce: thermal conductivity of ice [W/(m K)]
4187   dTModCWater: heat capacity of water [J/(kg K)]
1940   dTModCIce20: heat capacity of ice at -20 degC [J/(kg K)]
2090   dTModCIce0: heat capacity of ice at 0 degC [J/(kg K)]
334000   dTModLatHeat: latent heat of fusion [J/kg]
1000   dTModRhoWater: density of water [kg/m3]
1.22   dTModFactor: factor of the freezing-point tables
0.5   dTModSEForStat: frozen share that defines a layer's freezing temperature
60   dTModShortestStep: shortest heat step [s]
1800   dTModLongestStep: longest heat step [s]
1.0   dTModNFactorFreezing: n-factor of the surface temperature while freezing
1.0   dTModNFactorThawing: n-factor while thawing
soil_temper.txt   temperatures of the soil layers at the soil model's control point, every step
soil_temper.stat 2001   thaw depth per zone [m], every step
soil_temperature   stack "Soil_Temperature_Stack": temperature of the soil layers [degC]
2   write code: every step under a dated name, and at the end
soil_thawdepth   grid "ThawDepthTMod": thaw depth [m]
2   write code: every step under a dated name, and at the end
soil_se   stack "Soil_SE_Stack": liquid share of the soil water [-]
3   write code: at the end

[LayeredSnowModel]
1   on
0   method of layered snow model
300   dLayeredSnowMaxDensity (not used)
300   dLayeredSnowMaxDensity (not used)
-2.0   dTOffsetFreshSnow: fresh snow is 2 K colder than the air
0.0   dDrainageDensitiySnow
0.1   dWaterHoldingCapacity: liquid water a layer holds per unit of its ice
0   dSEeffectiveness: the frozen share does not slow the water of the snow layers
1   dSEeffectivenessSoil: it slows the water of the soil layers
swes   stack of the ice of the snow layers [mm]; level 0 their sum
2   write code: every step under a dated name, and at the end
swel   stack of the liquid water of the snow layers [mm]
3   write code: at the end
snow_temper   stack of the temperatures of the snow layers [degC]
3   write code
snow_theta   stack of the water contents of the snow layers [-]
3   write code
snow_hhyd   stack of the hydraulic heads of the snow layers
0   write code: not written
snow_hgeo   stack of the geodetic heights of the snow layers
0   write code
snow_qu   stack of the flows between the snow layers
0   write code
snow_thick   stack of the thicknesses of the snow layers [m]
3   write code
snow_dens   stack of the densities of the snow layers [kg/m3]
3   write code
snow_upper   grid of the index of the top snow layer (levels + 1: no snow)
3   write code

[LayeredSnowProperties]
1   snow types; their blocks are written like those of the soil table
1 fresh_snow {method = MultipleHorizons; layers = 3; ksat = 1e-04; theta_sat = 0.9; theta_res = 0.01; alpha = 5; Par_n = 2; thickness = 0.05; DryDensity = 150; DryHeatCapacity = 2100; DryThermalConduct = 0.2;}
