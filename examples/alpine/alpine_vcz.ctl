# Example basin "alpine" for torvavcz: alpine.ctl with the TOPMODEL-type soil model in
# place of the Richards soil model (its section [soil_model] on, [unsatzon_model] off,
# the topographic index as the grid "topographic_faktor"), in daily steps.
# Run it like alpine.ctl.

[output_interval]
30   progress entries every 30 steps
0   no warnings about cells without a station in the search radius
0   discharge unit m3/s
0   the station records are stamped with the end of their day (hour 24)
WriteAsciiGrids = 1
DefaultOutputDirectory = output/

[output_list]
2
1   subbasin codes: the count stands alone on its line
2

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
24   start hour
1   day
10   month
2019   year
24   end hour
30   day
9   month
2020   year

[zone_grid]
zones.asc

[elevation_model]
elevation.asc

[standard_grids]
14
topographic_index.asc topographic_faktor 0
landuse.asc landuse 0
soil_types.asc soil_types 0
zones.asc zonegrid_soilmodel 0
landuse.asc landuse1 0
flow_times_seconds.asc flow_times 0
GlacierizedCells.asc GlacierizedCells 0 writecode = 3;   glacierised share of the cells; the last grid at the end
GlacierCodes.asc GlacierCodes 0 writecode = 3;   glacier codes; the last grid at the end
slidefraction1.asc slidefraction1 0   share of a slide towards the northern neighbour
slidefraction2.asc slidefraction2 0   towards the western neighbour
slidefraction3.asc slidefraction3 0   towards the eastern neighbour
slidefraction4.asc slidefraction4 0   towards the southern neighbour
thaw_coefficient.asc ThawCoeffPermaFrost 0   permafrost thaw coefficient [m per square root of a day]
thaw_depth.asc PermafrostThawDepth 0   thaw depth [m] at the start; thaw_depth.stat follows it

[variable_grids]
2
albedo albedo 0 0.2   filled with 0.2; the daily land-use parameters write into it
0   write code
2   read code: filled, not read
soil_storage soil_storage 0 0.5   relative soil water of the root zone, filled with 0.5 (torvavcz's real evapotranspiration reads it)
0   write code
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

[temperature]   # the regression on elevation fitted to the stations every step
11   method
temperature.txt
4000 4000 100 0 50   inversion bounds 4000 4000 m (none inside the basin: one line), tolerance 100 m, no overlap, cluster range 50 m
temperature_grid   result grid, also its file name
3   write code: the last grid at the end
1.0   scaling factor
temperature.stat 2001   zone statistics: every zone and the basin, one row per day
9000   no-data bound: -9999 (logger outage) is missing
2   inverse-distance power
0   share of the distance weighting: the regression alone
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
3   write code: the last grid at the end
1.0   scaling factor
precipitation.stat 2001   zone statistics: every zone and the basin, one row per day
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
air_humidity.stat 2001   zone statistics: every zone and the basin, one row per day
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
wind_speed.stat 2001   zone statistics: every zone and the basin, one row per day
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
1.0   scaling factor: the stations give the day's sum in Wh/m2, the energy of a step
global_radiation.stat 2001   zone statistics: every zone and the basin, one row per day
9000   no-data bound: -9999 (logger outage) is missing
2   inverse-distance power
0.5   share of the distance weighting (combined methods only)
20000   search radius [m]
0   direction of the anisotropy axis [deg]
1   anisotropy ratio b/a: isotropic
0   lower limit
0   its replacement
8000   upper limit: the longest clear days of April bring some 6500 Wh/m2
8000   its replacement
0   no scenarios

[precipitation_correction]
0   off: the station values are interpolated as they are
1.0   threshold temperature [degC] (not used)
1.05   rain: constant
0.01   rain: increase per m/s of wind
1.15   snow: constant
0.08   snow: increase per m/s of wind

[substance_transport]
0   no tracers

[infiltration_model]
0   off

[radiation_correction]
0   off
1440   interval [min]

[RegionalSuperposition]
0   method: off
1440   interval [min]

[evapotranspiration]
1   on
1440   interval [min]
1   Methode fuer: Penman-Monteith, one vegetation layer
1 1 1 1 1 1 1 1 1 1 1 1
0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2
0.6   fk - Coastfactor (WENDLING) for; PEC (Hamon), fh (Haude) and fk (Wendling) are not used
etp   Name of the ETP-Grids for: potential transpiration; layer 1 in etp_Layer_1
3   Writegrid ETP for: the grid of the last step at the end
etp.stat 2001   Name of ETP-stat.file for: every zone and the basin, one row per day
etr   Name of the ETR-Grids for: real transpiration, layer 0 the total evapotranspiration
3   Writegrid ETR for: the grid of the last step at the end
etr.stat 2001   Name of the ETR-stat.file for
evap   Name of the evaporation_potential-grid for
3   Writegrid EVAP for: the grid of the last step at the end
evap.stat 2001   Name of the evaporation_potential-stat.files for
evap_real   Name of the evaporation_real grid for
3   Writegrid evaporation real for: the grid of the last step at the end
evap_real.stat 2001   Name of the evaporation_real-stat.files for
evap_snow   Name of the snow evaporation grid for
3   Writegrid snow evaporation for: the grid of the last step at the end
evap_snow.stat 2001   statistics of the snow evaporation
eip   Name of the EIP-Grids for: potential interception evaporation
3   Writegrid ETP for: the grid of the last step at the end
eip.stat 2001   Name of EIP-stat.file for
rgex.stat 0   Name of the RGEX-stat.file for: no table
0.25 0.5 0.25 0.0   global radiation: c0 (diffuse share) c1 c2 c3
0.072 -0.808 1.749 -0.239   sunshine duration: CS0 CS1 CS2 CS3
0.75 0.05   transmissivity: offset and amplitude
2000   elevation scale of the temperature amplitude [m]
0 0 0 0 0 0 0 0 0 0 0 0   temperature amplitude of the months [K]: none, the daily mean is the temperature of the whole day (also of the day and night parts of the snow model)
0.6 0.1   day fraction of the amplitude and its annual variation
cloudiness.stat 0   no cloudiness table
HamonCorrectionOpenWater = 1.0

[snow_model]
1   on
1440   interval [min]
8   method: temperature index with snow slides and deposition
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
snow_rain.stat 2001   rainfall per zone, every day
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
0   readgrid: start without snow (1: read the state grids above)
snowtemp   snow temperature grid (energy balance methods only)
0   write code
snowtemp.stat 0
surftemp   snow surface temperature grid (energy balance methods only)
0   write code
surftemp.stat 0
slide_input   input_mass: snow released by slides [mm]
3   write code: the last grid at the end
slide_input.stat 2001   per zone, every day
slide_mobile   mobile_mass: snow still moving at the end of the sweep [mm]
3   write code
slide_mobile.stat 2001
slide_deposition   deposition: snow laid down by slides [mm]
3   write code
slide_deposition.stat 2001
60   maxDepositionSlope [deg]: no deposition on slopes this steep
5000   maxDepositionFactor [mm]: the deposition cap on flat ground
28   minSlideSlope [deg]: the cells of the cirque headwall
0.1   slideMassFrac: share of the snow released per step
1.0   LWINcorr (energy balance methods only)
1.0   LWOUTcorr (energy balance methods only)
1.0   EnBalScaling (energy balance methods only)

[interception_model]
0   off
1440   interval [min]

[SiltingUpModel]
0   off
1440   interval [min]

[unsatzon_model]
0   method: off
1440   interval [min]

[SurfaceRoutingModel]
0   method: off
1440   interval [min]

[irrigation]
0   method: off
1440   interval [min]

[groundwater_flow]
0   method: off
1440   interval [min]

[routing_model]
0   method: off
1440   interval [min]

[special_output]
0   method: off
1440   interval [min]

[data_assimilation]
0   method: off
1440   interval [min]

[soil_model]
1   on
1440   interval [min]
1   method 1: without the delayed base flow
soil_deficit   SD grid: saturation deficit [mm]
3   its write code: the grid of the last step at the end
soil_suz   SUZ grid: drainage storage of the unsaturated zone [mm]
3   its write code: the grid of the last step at the end
soil_sif   SIF grid: interflow storage [mm]
3   its write code: the grid of the last step at the end
soil_sbia   SBia grid: relative content of the inactive soil part
3   its write code: the grid of the last step at the end
soil_nfkia   nFKia grid: capacity of the inactive soil part [mm]
3   its write code: the grid of the last step at the end
soil_ssp   SSP grid: share of the root zone reached by the saturated zone
3   its write code: the grid of the last step at the end
directflow   QD grid: direct runoff [mm]
0   its write code
interflow   QI grid: interflow [mm]
0   its write code
peakflow   grid of the largest direct runoff, written at the end of the run
soil_qd.stat 2001   statistics of QD: every zone and the basin, one row per day
soil_qi.stat 2001   QI + QB + QBB
soil_qb.stat 2001   QB + QBB
soil_qbb.stat 2001   QBB (method 2 only)
soil_qg.stat 2001   total runoff Qg
soil_sb.stat 2001   soil storage SB
soil_suz.stat 2001   SUZ
soil_sif.stat 2001   SIF
soil_sd.stat 2001   mean saturation deficit
1	2	subbasin codes
0.025	0.025	m [m]
2e-8	2e-8	Tkorr
0.1	0.1	Kkorr
2	2	k_ELS_QD [h]
2	2	SHmax [mm]
20	20	k_ELS_QI [h]
100	100	k_ELS_QBB [h]
0.01	0.01	alpha [1/h]
0.01	0.01	QBBini [mm/h]
0.5	0.5	SUZini [mm]
0.2	0.2	SDini: share of nFK
10	10	Pgrenz [mm/h]
0.5	0.5	Rrueck
0.2	0.2	QDsnow
0   read control parameter: start from this section
soil_state.ftz   storage-content file

[ice_firn]
13   Glacier-Method: dynamic glaciers (GlacierizedCells.asc, GlacierCodes.asc), ice and firn melt by temperature and radiation, the snow on them by the snow model
7.0   DDFice [mm/(degC day)] (not used by method 13)
5.0   DDFfirn [mm/(degC day)] (not used by method 13)
4.0   DDFsnow [mm/(degC day)] (not used by method 13)
2.0   MF: melt factor [mm/(degC day)]
0.0005   Aice_min: radiation factor of ice [mm/(degC Wh/m2)], in December
0.001   Aice_max: in June
0.0003   Asnow_min: radiation factor of firn
0.0006   Asnow_max
5   kice_els: storage constant of the ice melt [steps]
10   kfirn_els: storage constant of the firn melt [steps]
20   ksnow_els: storage constant of the snow melt on the glaciers [steps]
0   initial Qice_els [mm per step]
0   initial Qfirn_els [mm per step]
0   initial Qsnow_els [mm per step]
firn_melt   name of the firn melt grid
3   write code: the last grid at the end
qfirn.stat 2001   firn melt per subbasin, one row per day
ice_melt   name of the ice melt grid
3   write code: the last grid at the end
qice.stat 2001   ice melt per subbasin
qglac.stat 2001   glacier runoff per subbasin
qsnow_on_glacier.stat 2001   snow melt on the glaciers per subbasin
0   readgrid: the glaciers of GlacierizedCells.asc and GlacierCodes.asc with fresh firn (1: read the firn stack and the grids below)
3 2850 1.0   firn_levels, firn_base [m], deltafirnper100m: each level holds 1 mm per m above 2850 m
15 9   GMBEvalDay, GMBEvalMonth: the yearly update at the end of 15 September
28.5 1.36 1 0   VAscaling, VAexponent, numElevBands, extraWeightFactorBand0
firn_stack   the firn stack (level 0 the firn, 1 to 3 the yearly layers)
3   write code: the last stack at the end
firn.stat 2001   water equivalent of the firn per subbasin
glacier_mass_balance   mass balance since the last update [mm]
3   write code: the last grid at the end
glacier_mass_balance_old   mass balance at the last update [mm]
3   write code: the last grid at the end
glacier_balance.stat 2001   mass balance per subbasin
glacier_balance_glacier_part.stat 2001   mass balance of the glacier part of the subbasins
1.0   global debris scaling (no debris_on_glaciers grid)
snow_without_glaciers.stat 2001   snow storage outside the glaciers per zone
solid_on_glacier   solid snow on the glacier part of the cells
3   write code: the last grid at the end
liquid_on_glacier   liquid water in the snow on the glacier part
3   write code: the last grid at the end
total_on_glacier   total snow on the glacier part
3   write code: the last grid at the end
melt_on_glacier   outflow of the snow on the glacier part
0   write code
surftemp_on_glacier   energy balance methods only
0   write code
snowtemp_on_glacier   energy balance methods only
0   write code
evap_on_glacier   snow evaporation on the glacier part
0   write code
10000 0.25   maxSnowPackToCreateGlacier [mm] (no glacier starts and no snow moves onto the glacier part of a cell in this year), relSizeNewGlacier

[permafrost]
1   Permafrost-Method: thaw depth = coefficient x square root of the snow-free days
30   Min_Snow_Age_Refreeze: days of snow cover after which the thaw depth is reset [days]
5   Max_SWE_SnowFree: snow water equivalent up to which a cell counts as snow-free [mm]
thaw_depth.stat 2001   thaw depth per subbasin [m], one row per day
1e-9   reduced k_sat (in m/s)
