// Names of the grids that one part of the model makes and others read: the
// keys of the shared grid table. Users see them in control files and output,
// so their text never changes. Each says who makes the grid and its unit.
#pragma once

#include <string_view>

namespace torva {

// --- Grids of the set-up: standard grids read from the control file's list, derived grids and the
// partition.

// Set-up, partition: the process that owns each cell [rank].
inline constexpr std::string_view kOwnerGridId = "MPIRegions";
// Set-up, from the control file's section of that name: the subbasin of each cell [code].
inline constexpr std::string_view kZoneGridId = "[zone_grid]";
// Set-up, from the control file's section of that name: elevation of each cell [m].
inline constexpr std::string_view kElevationGridId = "[elevation_model]";
// Set-up, standard grid: land-use code of each cell [code].
inline constexpr std::string_view kLanduseId = "landuse";
// Set-up, standard grid: soil-type code [code].
inline constexpr std::string_view kSoilTypesId = "soil_types";
// Set-up, standard grid: irrigation code [code].
inline constexpr std::string_view kIrrigationCodesId = "irrigation_codes";
// Set-up, standard grid: lake code, absent without lakes [code].
inline constexpr std::string_view kLakeCodesId = "lake_codes";
// Set-up, standard grid: glacier code (ice and firn) [code].
inline constexpr std::string_view kIceFirnId = "ice_firn";
// Standard grid, updated by the snow model's glaciers: glacierized share of the cell [1/1].
inline constexpr std::string_view kGlacierizedCellsId = "GlacierizedCells";
// Standard grid: glacier number of each glacierized cell [code].
inline constexpr std::string_view kGlacierCodesId = "GlacierCodes";
// Set-up (spin-up mode): number of each cell's hydrologic response unit [code].
inline constexpr std::string_view kHruGridId = "HydrologicResponseUnits";
// Set-up (spin-up mode): the response unit's number at its master cell, nodata elsewhere [code].
inline constexpr std::string_view kMasterUnitsGridId = "MasterHydrologicResponseUnits";
// Set-up, standard grid: river link of each cell [code].
inline constexpr std::string_view kRiverLinksId = "river_links";
// Standard grid: river depth [m].
inline constexpr std::string_view kRiverDepthId = "river_depth";
// Standard grid: river width [m].
inline constexpr std::string_view kRiverWidthId = "river_width";
// Standard grid: flow time of the cell to the subbasin outlet (the soil models read it).
inline constexpr std::string_view kFlowTimesId = "flow_times";
// Set-up, standard grid (torvavcz): soil storage, the root-zone deficit [mm].
inline constexpr std::string_view kSoilStorageId = "soil_storage";
// Set-up, derived from the zone grid: cell width [m].
inline constexpr std::string_view kCellSizeXId = "CellSizeX";
// Set-up, derived from the zone grid: cell height [m].
inline constexpr std::string_view kCellSizeYId = "CellSizeY";
// Set-up, derived from the zone grid: cell area relative to the nominal cell [1/1].
inline constexpr std::string_view kRelCellAreaId = "RelCellArea";
// Set-up, derived from the zone grid: x coordinate of the cell centre [m].
inline constexpr std::string_view kCoordXId = "CoordX";
// Set-up, derived from the zone grid: y coordinate of the cell centre [m].
inline constexpr std::string_view kCoordYId = "CoordY";
// Set-up, from the elevation grid or read: slope [degrees].
inline constexpr std::string_view kSlopeId = "slope_angle";
// Set-up, from the elevation grid or read: aspect, 0 north, 90 east [degrees].
inline constexpr std::string_view kAspectId = "slope_aspect";
// Set-up (torvavcz), from soil and land use: usable field capacity of the root zone [mm].
inline constexpr std::string_view kAvailableSoilMoistureId = "available_soil_moisture";
// Set-up (torvavcz), from the soil table: saturated conductivity [m/s].
inline constexpr std::string_view kHydraulicConductivityId = "hydraulic_conductivity";
// Set-up (torvavcz), from the soil table: fillable porosity [1/1].
inline constexpr std::string_view kFillablePorosityId = "fillable_porosity";

// --- Land-use parameter grids of the phenology, one per vegetation layer: the name followed by the
// layer number.

// Set-up: land-use code of vegetation layer 1 [code].
inline constexpr std::string_view kLanduseLayer1Id = "landuse1";
// Phenology: root depth [m].
inline constexpr std::string_view kRootDepthId = "root_depth";
// Phenology: leaf area index [m2/m2].
inline constexpr std::string_view kLeafAreaIndexId = "leaf_area_index";
// Phenology: vegetation cover [1/1].
inline constexpr std::string_view kVegetationCoverId = "vegetation_coverage_degree";
// Phenology: canopy resistance rsc [s/m].
inline constexpr std::string_view kCanopyResistanceId = "SurfaceCanopyResistance";
// Phenology: interception resistance [s/m].
inline constexpr std::string_view kInterceptionResistanceId = "SurfaceIntercepResistance";
// Phenology: roughness length Z0 [m].
inline constexpr std::string_view kRoughnessLengthId = "RoughnessLength";
// Phenology: soil surface resistance [s/m].
inline constexpr std::string_view kSurfaceEvaporationResistanceId = "SurfaceEvaporationResistance";
// Phenology, replaced by the snow model's over snow: albedo [1/1].
inline constexpr std::string_view kAlbedoId = "albedo";
// Phenology, per layer (number follows): day of the year the vegetation period starts [d].
inline constexpr std::string_view kVegetationStartId = "VegetationStart";
// Phenology, per layer (number follows): day of the year the vegetation period ends [d].
inline constexpr std::string_view kVegetationStopId = "VegetationStop";
// Phenology, per layer (number follows): length of the vegetation period [d].
inline constexpr std::string_view kVegetationDurationId = "VegetationDuration";

// --- Meteorological grids: interpolated under the names the control file gives, or corrected.

// Interpolation: precipitation [mm per step].
inline constexpr std::string_view kPrecipitationId = "precipitation";
// Interpolation: air temperature [degC].
inline constexpr std::string_view kTemperatureId = "temperature";
// Interpolation: air temperature at 14:00 [degC].
inline constexpr std::string_view kTemperature14Id = "temperature_14";
// Interpolation: wind speed [m/s].
inline constexpr std::string_view kWindSpeedId = "wind_speed";
// Interpolation: relative air humidity [1/1].
inline constexpr std::string_view kAirHumidityId = "air_humidity";
// Interpolation: vapour pressure [hPa].
inline constexpr std::string_view kVaporPressureId = "vapor_pressure";
// Interpolation, else the evapotranspiration model's own: cloudiness [1/1].
inline constexpr std::string_view kCloudinessId = "cloudiness";
// Interpolation: relative sunshine duration [1/1].
inline constexpr std::string_view kSunshineDurationId = "sunshine_duration";
// Interpolation: global radiation [Wh/m2 per step].
inline constexpr std::string_view kGlobalRadiationId = "global_radiation";
// Interpolation, else the soil model's own: irrigation [mm per step].
inline constexpr std::string_view kIrrigationAmountsId = "irrigation_amounts";
// Radiation correction: temperature corrected for slope and aspect [degC].
inline constexpr std::string_view kCorrectedTemperatureId = "corr_temperature";
// Radiation correction: night temperature of steps over 12 hours [degC].
inline constexpr std::string_view kTemperatureNightId = "temperature_night";
// Radiation correction: summed clear-sky direct radiation on the slope.
inline constexpr std::string_view kIeffMaxId = "Ieff_max";
// Evapotranspiration: global radiation corrected for slope and aspect [Wh/m2 per step].
inline constexpr std::string_view kCorrectedRadiationId = "AspectCorrectedGlobalRadiation";

// --- Evapotranspiration and interception.

// Evapotranspiration, per layer (number follows, 0 the soil): potential transpiration [mm per
// step].
inline constexpr std::string_view kPotTranspirationId = "pot_transpiration";
// Evapotranspiration, per layer (number follows, 0 the soil): real transpiration [mm per step].
inline constexpr std::string_view kRealTranspirationId = "real_transpiration";
// Evapotranspiration: evaporation from snow [mm per step].
inline constexpr std::string_view kSnowEvaporationId = "snow_evaporation";
// Evapotranspiration: potential evaporation of the soil [mm per step].
inline constexpr std::string_view kPotentialEvaporationId = "potential_evaporation";
// Evapotranspiration: real evaporation of the soil [mm per step].
inline constexpr std::string_view kRealEvaporationId = "real_evaporation";
// Interception: throughfall of the lowest layer, the water below the canopy [mm per step].
inline constexpr std::string_view kThroughfall0Id = "throughfall0";
// Interception with canopy snow: snow falling or unloaded from the canopy [mm per step].
inline constexpr std::string_view kCanopySnowUnloadId = "Snow_canopy_unload_solid";
// Interception with canopy snow: long-wave radiation below the canopy [W/m2].
inline constexpr std::string_view kCanopyLongwaveId = "Snow_canopy_IR_radiation";
// Interception with canopy snow: short-wave radiation below the canopy [Wh/m2 per step].
inline constexpr std::string_view kCanopyRadiationId = "Snow_canopy_rad";
// Interception with canopy snow: relative humidity below the canopy [1/1].
inline constexpr std::string_view kCanopyHumidityId = "Snow_canopy_rh";
// Interception with canopy snow: air temperature below the canopy [degC].
inline constexpr std::string_view kCanopyTemperatureId = "Snow_canopy_temperature";
// Interception with canopy snow: wind speed below the canopy [m/s].
inline constexpr std::string_view kCanopyWindId = "Snow_canopy_wind";

// --- Snow model and its glaciers and permafrost.

// Snow: solid snow storage [mm].
inline constexpr std::string_view kSnowStorageSolidId = "snowstorage_solid";
// Snow: liquid water in the snow cover [mm].
inline constexpr std::string_view kSnowStorageLiquidId = "snowstorage_liquid";
// Snow: total snow storage [mm].
inline constexpr std::string_view kSnowStorageTotalId = "snow_storage_total";
// Snow (energy balance): snow surface temperature [degC].
inline constexpr std::string_view kSnowSurfaceTemperatureId = "surftemp";
// Snow: outflow of the snow cover [mm per step].
inline constexpr std::string_view kSnowCoverOutflowId = "snowcover_outflow";
// Snow (energy-balance methods): energy balance of the snow cover.
inline constexpr std::string_view kSnowEnergyBalanceId = "EnergyBalance";
// Snow: share of the precipitation that falls as rain [1/1].
inline constexpr std::string_view kRainFractionId = "rain_fraction";
// Snow: melt of the snow cover [mm per step].
inline constexpr std::string_view kSnowCoverMeltId = "melt_from_snowcover";
// Snow's glaciers (energy-balance methods): surface temperature on the glacier part.
inline constexpr std::string_view kGlacierSurfaceTemperatureId = "surftemp_onGlacier";
// Snow's glaciers (energy-balance methods): energy balance on the glacier part.
inline constexpr std::string_view kGlacierEnergyBalanceId = "EnergyBalance_onGlacier";
// Snow's glaciers: solid snow on the glacier part [mm].
inline constexpr std::string_view kGlacierSolidSnowId = "SolidSnowStorage_onGlacier";
// Snow's glaciers: liquid water in the snow on the glacier part [mm].
inline constexpr std::string_view kGlacierLiquidSnowId = "LiquidSnowStorage_onGlacier";
// Snow's glaciers: total snow on the glacier part [mm].
inline constexpr std::string_view kGlacierTotalSnowId = "TotalSnowStorage_onGlacier";
// Snow's glaciers: snow evaporation on the glacier part [mm per step].
inline constexpr std::string_view kGlacierSnowEvaporationId = "SnowEvaporation_onGlacier";
// Snow's glaciers: glacier mass balance [mm].
inline constexpr std::string_view kGlacierMassBalanceId = "GlacierMassBalance";
// Snow's glaciers: glacierized share before the last update [1/1].
inline constexpr std::string_view kGlacierizedCellsOldId = "GlacierizedCellsOld";
// Standard grid read for the snow's permafrost: thaw coefficient.
inline constexpr std::string_view kPermafrostThawCoefficientId = "ThawCoeffPermaFrost";
// Snow's permafrost: snow-free days [d].
inline constexpr std::string_view kSnowFreeDaysId = "SnowFreeDaysGrid";
// Snow's permafrost: thaw depth [m].
inline constexpr std::string_view kPermafrostThawDepthId = "PermafrostThawDepth";

// Soil-surface sealing: the share of direct runoff that sealing adds [1/1],
// read by the soil and groundwater models and special output.
inline constexpr std::string_view kSiltingUpDirectRunoffId = "DirectRunoffSiltingUp";

// --- Soil models (Richards and TOPMODEL type) and their infiltration.

// Soil: direct runoff [mm per step].
inline constexpr std::string_view kDirectflowId = "directflow";
// Soil: interflow [mm per step].
inline constexpr std::string_view kInterflowId = "interflow";
// Soil model; in torvavzo the groundwater fills it every sub-step: base flow [m/s].
inline constexpr std::string_view kBaseflowId = "baseflow";
// Richards soil: groundwater recharge [mm per step].
inline constexpr std::string_view kGroundwaterRechargeId = "groundwater_recharge";
// Richards soil: capillary rise from groundwater [mm per step].
inline constexpr std::string_view kCapillaryRiseId = "Capillar_Uprise";
// Richards soil: percolation [mm per step].
inline constexpr std::string_view kPercolationId = "Percolation";
// Richards soil: infiltration through macropores [mm per step].
inline constexpr std::string_view kMacroporeInfiltrationId = "macropore_infiltration";
// Richards soil: drainage runoff [mm per step].
inline constexpr std::string_view kDrainageFlowId = "drainage_flow";
// Richards soil: infiltration [mm per step].
inline constexpr std::string_view kTotalInfiltrationId = "total_infiltration";
// Soil's infiltration: infiltration excess [mm per step].
inline constexpr std::string_view kInfiltrationExcessId = "infiltration_excess";
// Soil's infiltration: saturation excess [mm per step].
inline constexpr std::string_view kInfiltrationSaturationId = "infiltration_saturation";
// Richards soil: ponded water on the surface [mm].
inline constexpr std::string_view kPondingStorageId = "ponding_storage";
// Soil: ponded water above lakes [mm].
inline constexpr std::string_view kPondingStorageTopId = "ponding_storage_top";
// Soil: capacity of the ponding storage [mm].
inline constexpr std::string_view kMaxPondingStorageId = "max_ponding_storage";
// Richards soil: evaporation from ponded lake water [mm].
inline constexpr std::string_view kLakePondEvaporationId = "lake_pond_evaporation";
// Richards soil: exchange between lake and soil [mm].
inline constexpr std::string_view kLakeSoilExchangeId = "lake_soil_exchange";
// Richards soil: the water input that reached a lake cell's pond [mm]; with
// layered snow the snow layers' release, not the water-input grid.
inline constexpr std::string_view kLakeWaterInputId = "lake_water_input";
// Richards soil: level 0 of its vertical fluxes between the layers, for the lakes.
inline constexpr std::string_view kQDownExtId = "q_downext";
// Richards soil: mean water content of the root zone, for the phenology's stress weighting.
inline constexpr std::string_view kMeanThetaRootZoneId = "MeanThetaInRootZone";
// Richards soil: mean volumetric water content of the root zone [m3/m3].
inline constexpr std::string_view kRootZoneThetaId = "SB_1_grid";
// Richards soil (irrigation table): water content that starts irrigation [1/1].
inline constexpr std::string_view kIrrigationThetaLowId = "SBLOW_grid";
// Richards soil (irrigation table): water content that irrigation fills to [1/1].
inline constexpr std::string_view kIrrigationThetaHighId = "SBHIGH_grid";
// Richards soil (irrigation table): groundwater that can be pumped [mm per step].
inline constexpr std::string_view kMaxPumpingId = "Max_Pumping";
// Richards soil (irrigation table): real over potential evapotranspiration [1/1].
inline constexpr std::string_view kEtr2EtpId = "ETR2ETP";
// Richards soil's heat transfer: thaw depth [m].
inline constexpr std::string_view kHeatModelThawDepthId = "ThawDepthTMod";
// Richards soil (layered snow): index of the uppermost snow layer in use [-].
inline constexpr std::string_view kUpperSnowLayerId = "upperIndexSnow";
// Richards soil (layered snow), stack over the snow layers: solid water equivalent [mm].
inline constexpr std::string_view kSnowLayerSolidId = "SnowWaterEquivalentSolid";
// Richards soil (layered snow), stack over the snow layers: liquid water equivalent [mm].
inline constexpr std::string_view kSnowLayerLiquidId = "SnowWaterEquivalentLiquid";
// Richards soil (layered snow), stack over the snow layers: layer thickness [m].
inline constexpr std::string_view kSnowLayerThicknessId = "SnowLayerThickness";
// Richards soil (layered snow), stack over the snow layers: snow density [kg/m3].
inline constexpr std::string_view kSnowLayerDensityId = "SnowDensity";
// Richards soil (layered snow with heat transfer), stack over the snow layers: temperature
// [degC].
inline constexpr std::string_view kSnowLayerTemperatureId = "Temperature_Stack_Snow";
// Richards soil: water table relative to the surface [m].
inline constexpr std::string_view kGroundwaterDistanceId = "groundwater_distance";
// Richards soil, stack over the layers: vertical flux between the layers.
inline constexpr std::string_view kQDownId = "q_down";
// Richards soil: infiltration from the rivers into the ground.
inline constexpr std::string_view kRiverInfiltrationId = "river_infiltration";
// Richards soil: exfiltration from the ground into the rivers.
inline constexpr std::string_view kRiverExfiltrationId = "river_exfiltration";
// Richards soil with heat transfer, read by the groundwater: the soil profile's depth, over which
// the groundwater scales frozen soil [m].
inline constexpr std::string_view kFrozenSoilInGroundwaterId = "frozenSoilInGroundwater";
// Richards soil, filled by a coupling's delivered table: the external groundwater table [m].
inline constexpr std::string_view kGroundwaterTableExternId = "GWTableExtern";
// TOPMODEL-type soil: inactive soil moisture [-].
inline constexpr std::string_view kInactiveSoilMoistureId = "inaktive_soil_moisture";
// TOPMODEL-type soil: inactive field capacity [mm].
inline constexpr std::string_view kInactiveFieldCapacityId = "inaktive_field_capacity";
// TOPMODEL-type soil: saturated share of the soil [-].
inline constexpr std::string_view kSaturatedSoilPartitionId = "saturated_soil_partition";
// TOPMODEL-type soil: soil storage after the last infiltration [-].
inline constexpr std::string_view kSoilStorageOldId = "soil_storage_old";
// Soil: the soil model's subbasins [code].
inline constexpr std::string_view kSoilZoneGridId = "zonegrid_soilmodel";
// Groundwater: prefix of the tracer concentration of the storages.
inline constexpr std::string_view kTracerStoragePrefix = "concstor_tracer_";
// Sub-models' tracers: prefix of the tracer fluxes, "concflux_tracer_<n>_<sub-model name>".
inline constexpr std::string_view kTracerFluxPrefix = "concflux_tracer_";
// Groundwater, per layer (number follows): Darcy flux towards the east [m/s].
inline constexpr std::string_view kGroundwaterFlowXPrefix = "gw_flow_x_";
// Groundwater, per layer (number follows): Darcy flux towards the south [m/s].
inline constexpr std::string_view kGroundwaterFlowYPrefix = "gw_flow_y_";
// Groundwater, per layer (number follows): leakage from the layer below [m/s].
inline constexpr std::string_view kGroundwaterLeakagePrefix = "gw_leakage_";

// --- Surface routing and silting-up.

// Surface routing: water depth on the surface [m].
inline constexpr std::string_view kSurfaceRoutingHeadId = "SurfaceRoutingHead";
// Surface routing, unless registered before: inflow into the cell.
inline constexpr std::string_view kSurfaceRoutingQInId = "SurfaceRoutingQIn";
// Surface routing, unless registered before: outflow of the cell.
inline constexpr std::string_view kSurfaceRoutingQOutId = "SurfaceRoutingQOut";
// Surface routing, stack over the cell faces: the face discharges.
inline constexpr std::string_view kSurfaceRoutingFluxesId = "SurfaceRoutingFluxes";

// Silting-up: surface storage of silted-up cells [mm].
inline constexpr std::string_view kSiltingUpStorageId = "SurfStorSiltingUp";
// Silting-up: the water it hands the ground in the step [mm]: the water that
// reached it and the surface storage, less its direct runoff.
inline constexpr std::string_view kSiltingUpWaterInputId = "WaterInputSiltingUp";
// Silting-up: the surface storage it joined to that water in the step [mm].
inline constexpr std::string_view kSiltingUpStorageAddedId = "SurfaceStorageToWaterInputSiltingUp";

// --- Sub-model names: their control-file sections and the suffix of their tracer fluxes
// "concflux_tracer_<n>_<name>".

// The snow model.
inline constexpr std::string_view kSnowModelName = "snow_model";
// The interception model.
inline constexpr std::string_view kInterceptionModelName = "interception_model";
// The irrigation model.
inline constexpr std::string_view kIrrigationModelName = "irrigation";
// The water input, the last source a tracer flux is looked up from.
inline constexpr std::string_view kTracerInputName = "input";

}  // namespace torva
