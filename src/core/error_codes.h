// The exit and error codes of the system, one name for each meaning. A fatal
// condition writes its "FATAL: " entry and throws the code (core/fatal.h);
// the program ends with it as its exit status.
#pragma once

namespace torva {

inline constexpr int kCodeOk = 0;
// An allocation failed or a zone statistic cannot be set up, or the soil
// model's recession parameter m is not above 0; also the exit status of an
// interrupt that arrived during the last step and was never shown.
inline constexpr int kCodeAllocOrInterrupt = 1;
// No argument at all; also the soil-surface sealing beside the glacier model.
inline constexpr int kCodeUsage = 2;
// A zone code below 0, or a layer index outside its range.
inline constexpr int kCodeInvalidCode = 3;
inline constexpr int kCodeTooManyZones = 4;
// The log file cannot be opened.
inline constexpr int kCodeLogFileOpen = 5;
// A subbasin of the soil model without a positive flow travel time.
inline constexpr int kCodeFlowTimesNoData = 6;
// No cell of the domain carries a zone.
inline constexpr int kCodeNoZoneCells = 7;
// The control point of the soil model, or the control cell of the groundwater
// model, lies outside the grid (row, column).
inline constexpr int kCodeControlPointRow = 8;
inline constexpr int kCodeControlPointColumn = 9;
// A setting holds a wrong value: [ExternalCoupling], the per-subbasin rows of
// [unsatzon_model], or the subbasin parameter table of [soil_model].
inline constexpr int kCodeSettingValue = 10;
// A control file cannot be closed (or its buffered writes fail on closing).
inline constexpr int kCodeControlClose = 11;
// Every grid-table entry is taken, or an index outside the table.
inline constexpr int kCodeGridTableFull = 12;
// A state stack of the soil model has another level count than its soil table.
inline constexpr int kCodeStackLevels = 13;
// The control file of the coupling cannot be opened.
inline constexpr int kCodeCouplingControlOpen = 14;
inline constexpr int kCodeStatisticsOpen = 15;
inline constexpr int kCodeStatisticsClose = 16;
// A control-file value or section is missing or unreadable.
inline constexpr int kCodeControlFile = 17;
// An output call failed.
inline constexpr int kCodeWriteError = 18;
inline constexpr int kCodeReadError = 19;
// A grid or file to read cannot be opened.
inline constexpr int kCodeGridOpen = 21;
// A grid file or header is unreadable or of no known format.
inline constexpr int kCodeGridRead = 22;
// Closing a file that was read failed.
inline constexpr int kCodeGridClose = 23;
// A stack of other measures than the model grid.
inline constexpr int kCodeStackGeometry = 24;
// A hole without data nearby.
inline constexpr int kCodeHoleTooBig = 25;
// A grid file cannot be created, or a netCDF call failed.
inline constexpr int kCodeGridCreate = 26;
// Closing a written file failed.
inline constexpr int kCodeGridCloseWritten = 27;
// A control file cannot be opened or rewound.
inline constexpr int kCodeControlOpen = 28;
// An entry of a parameter table (land use, soil, irrigation, phenology) is
// missing a key or holds an unreadable value; so is a line of an
// abstraction-rule section or its HydraulicConnection block.
inline constexpr int kCodeTableEntry = 29;
inline constexpr int kCodeSoilOldFormat = 30;
// A code of the land-use or irrigation grid is missing from its table.
inline constexpr int kCodeLanduseCodeMissing = 31;
// A code of the soil grid is missing from the soil table.
inline constexpr int kCodeSoilCodeMissing = 32;
// A grid that a module needs is not in the grid table, or a code grid does
// not cover the model grid.
inline constexpr int kCodeGridMissing = 33;
// The abstraction-rule section of a reservoir or an abstraction element is
// missing from the control file.
inline constexpr int kCodeRuleSectionMissing = 34;
// An SP item of a routing description lacks a key or holds an unusable
// value.
inline constexpr int kCodeReservoirItem = 35;
// A record of an inflow table does not have the date of the routing step.
inline constexpr int kCodeInflowDate = 36;
// An inflow table, the input table of an abstraction, or a reservoir or
// abstraction table to be written cannot be opened.
inline constexpr int kCodeInflowOpen = 37;
// The control file ends inside or before the routing descriptions; an
// inflow table lacks its start row, its start date or its columns; the input
// table of an abstraction lacks its start date.
inline constexpr int kCodeRoutingDescriptionEnd = 38;
// An inflow table ends before a routing step.
inline constexpr int kCodeInflowEnd = 39;
// A routing description line longer than its line buffer.
inline constexpr int kCodeDescriptionTooLong = 40;
// A routing description names a subbasin that is no zone, its own subbasin,
// or a subbasin whose element comes later.
inline constexpr int kCodeInvalidTributary = 41;
// An inflow (ZL) number or mode of a routing description is not usable.
inline constexpr int kCodeInvalidInflow = 42;
// The routing is linked without a runoff table.
inline constexpr int kCodeNoRunoff = 43;
// Hamon, Wendling or Haude with more than one vegetation layer; an
// abstraction (AL) item with a mode word or number that is not usable.
inline constexpr int kCodeEtLayeredMethod = 44;
// Fewer than 12 monthly values of Hamon's or Haude's factor.
inline constexpr int kCodeEtMonthlyValues = 45;
// Evapotranspiration without the meteorological input its method needs.
inline constexpr int kCodeEtMeteoInput = 46;
inline constexpr int kCodeInfiltrationWithoutSoil = 47;
inline constexpr int kCodeScenarioTable = 48;
// A meteorological input file cannot be opened.
inline constexpr int kCodeMeteoFileOpen = 49;
// A meteorological input file cannot be closed, or a netCDF name
// "file<variable>step" is malformed.
inline constexpr int kCodeFileCloseOrName = 50;
// The start date is not in a file.
inline constexpr int kCodeMeteoStartDate = 51;
// A regression date differs from the station date or between regions.
inline constexpr int kCodeRegressionDate = 52;
// Interpolation method number outside 1..12.
inline constexpr int kCodeMeteoMethod = 53;
inline constexpr int kCodeAnisotropy = 54;
// A header row, record or line of an input file that cannot be read as its
// format says (wrong number of values, a word that is no number).
inline constexpr int kCodeMeteoInputFormat = 55;
inline constexpr int kCodeTracerLine = 56;
// A runoff array of a sub-model is asked for before its tracer set-up made it.
inline constexpr int kCodeRunoffArrayMissing = 57;
inline constexpr int kCodeTooManyTracers = 58;
inline constexpr int kCodeTracerNameTwice = 59;
// Irrigation is on but the routing, whose arrays it needs, is not.
inline constexpr int kCodeIrrigationNeedsRouting = 60;
// A single-point detail file of the soil model cannot be created.
inline constexpr int kCodeDetailFileOpen = 62;
// A sub-model's interval is shorter than the shift of the data time.
inline constexpr int kCodeIntervalBelowShift = 63;
// The first flow travel time zone of a subbasin holds no cell.
inline constexpr int kCodeFlowTimesFirstZoneEmpty = 61;
// The storage-content file (the state of a run) cannot be opened for reading.
inline constexpr int kCodeStorageFileOpen = 64;
// A file of special output, the groundwater control-point file or a
// reservoir or abstraction table cannot be opened for appending.
inline constexpr int kCodeSpecialOutputAppend = 65;
inline constexpr int kCodeCellSize = 66;
inline constexpr int kCodeStationMesh = 70;
// A section of the storage-content file is missing, holds a number that
// cannot be read, or does not match the control file.
inline constexpr int kCodeStorageContent = 71;
// The routing's storage-file mismatch entry (its own reading never raises it).
inline constexpr int kCodeStorageMismatch = 72;
// Station files of one interpolator disagree (stations or dates).
inline constexpr int kCodeStationFilesDiffer = 73;
inline constexpr int kCodeNoCellAreas = 74;
// The status of a run whose meteorological input ends before the end of the
// model period: it ends at the end of the data, not with success.
inline constexpr int kCodeMeteoEndsEarly = 75;
// Another run writes into the same output folder (its lock file is there).
inline constexpr int kCodeOutputFolderLocked = 76;
// An output would be written over a file that the run reads.
inline constexpr int kCodeOutputOverInput = 77;
// [ice_firn] or [permafrost]: a method, a plain line or the glacier grids
// that dynamic glaciers need are not as they must be.
inline constexpr int kCodeGlacierSettings = 80;
inline constexpr int kCodeAlloc = 81;
inline constexpr int kCodeSplineSameAbscissa = 82;
// Dynamic glaciers: a glacier lies in more than one subbasin.
inline constexpr int kCodeGlacierSubbasins = 84;
// The column solver method of [unsatzon_model] is neither 2 nor 3.
inline constexpr int kCodeSoilSolverMethod = 91;
inline constexpr int kCodeOutputListOrder = 97;
// The user chose "cancel now", or the coupled program sent
// "StopWithoutSaving".
inline constexpr int kCodeStoppedNow = 98;
// The run was stopped at the end of a step.
inline constexpr int kCodeStoppedAtStep = 99;
// A constructor or set-up failed by anything but a FATAL.
inline constexpr int kCodeUnexpected = 103;
inline constexpr int kCodeSpecialOutputSetup = 104;
inline constexpr int kCodeMultilayerEntry = 110;
inline constexpr int kCodeMultilayerLayerCount = 111;
inline constexpr int kCodeMultilayerNoLayers = 112;
// The partition or its strip table is not usable.
inline constexpr int kCodePartition = 120;
// Regional superposition: an entity text that cannot be read, a region list
// that is not the ranked region codes, weights that do not match it.
inline constexpr int kCodeSuperpositionText = 133;
inline constexpr int kCodeSuperpositionRegions = 134;
inline constexpr int kCodeSuperpositionWeights = 135;
// A floating-point fault that cannot be resumed (an integer division by
// zero): 128 + SIGFPE.
inline constexpr int kCodeFpeFault = 136;
inline constexpr int kCodeDayOfYear = 150;
inline constexpr int kCodeFixPointDay = 152;
inline constexpr int kCodeOldFormatDay = 153;
inline constexpr int kCodeOldFormatMonth = 154;
// [snow_model]: the line of the snow temperature grid holds no name.
inline constexpr int kCodeSnowParameters = 404;
// [snow_model]: a redistribution or long-wave setting outside its bounds.
inline constexpr int kCodeDepositionSlope = 405;
inline constexpr int kCodeDepositionFactor = 406;
inline constexpr int kCodeSlideSlope = 407;
inline constexpr int kCodeSnowFactorBounds = 408;
inline constexpr int kCodeTimeSeriesRecord = 201;
inline constexpr int kCodeTimeSeriesPosition = 202;
// The observed-discharge file of the routing cannot be read.
inline constexpr int kCodeObservedDischarge = 203;
// The initialisation method of [lake_model] is neither 1 nor 2.
inline constexpr int kCodeLakeInitMethod = 211;
// The groundwater model's lakes: switched on without the Use-Pond-Flag, or an
// initialisation method of [lake_model] that is neither 1 nor 2.
inline constexpr int kCodeGroundwaterLake = 214;
// [lake_model] without ponding, or a lake initialisation method other than 1 and 2.
inline constexpr int kCodeLakeInit = 215;
// Lakes of the routing: cells of one lake whose DEM + max_ponding_storage
// differ, a lake (or a lake code without cells) outside its routing
// element's subbasin, a water-level/volume table file that cannot be written.
inline constexpr int kCodeLakeAltitude = 213;
inline constexpr int kCodeLakeSubbasin = 224;
inline constexpr int kCodeLakeTableFile = 225;
// The groundwater model: a head that turned NaN or infinite in the solver,
// and a storage coefficient or conductivity below 0 in its input grids.
inline constexpr int kCodeGroundwaterHeadNotFinite = 232;
inline constexpr int kCodeGroundwaterInputValue = 233;
// Routing: an intern inflow fed by two internal abstractions, an abstraction
// feeding an inflow of its own routing element, an intern inflow without
// abstraction, an internal abstraction without intern inflow.
inline constexpr int kCodeInflowTwiceConnected = 300;
inline constexpr int kCodeInflowSameElement = 301;
inline constexpr int kCodeInflowUnfed = 302;
inline constexpr int kCodeAbstractionUnconnected = 303;
// A code of the land-use grid is missing from the multilayer land-use table.
inline constexpr int kCodeMultilayerCodeMissing = 311;
// A layer code of a multilayer land-use entry is no land-use code.
inline constexpr int kCodeLayerCodeMissing = 312;
inline constexpr int kCodeDiagFileOpen = 320;
// The "SiltingUpExpressions" block of [SiltingUpModel]: no "{" after its
// keyword, no "}" before the end of the file, no block (or no statement
// setting Z), and a statement the evaluator refuses during the run.
inline constexpr int kCodeSealingOpenBracket = 400;
inline constexpr int kCodeSealingCloseBracket = 401;
inline constexpr int kCodeSealingNoStatements = 402;
inline constexpr int kCodeSealingExpression = 403;
// The snow model met an inconsistent layered snow cell with the command-line
// option "-closeAfterDump".
inline constexpr int kCodeCloseAfterDump = 199;
// A river-link code that names no subbasin of the routing (the same number
// as close-after-dump).
inline constexpr int kCodeInvalidRiverLink = 199;
// A state grid of a sub-model holds a NaN or an infinity at the end of a
// step.
inline constexpr int kCodeNonFiniteState = 198;
inline constexpr int kCodeExternalGridRead = 1001;
inline constexpr int kCodeExternalGridMove = 1002;
inline constexpr int kCodeExternalReadBinding = 1003;
inline constexpr int kCodeExternalWriteBinding = 1004;
inline constexpr int kCodeExternalStatisticBinding = 1005;
inline constexpr int kCodeSpecialOutputCoordinates = 1006;
inline constexpr int kCodeSpecialOutputLevels = 1007;
inline constexpr int kCodeSpecialOutputOutside = 1008;
// A distribution call without its level count or without anything to move.
inline constexpr int kCodeNoLevelCount = 1010;
inline constexpr int kCodeHruClass = 1031;
inline constexpr int kCodeHruGridMissing = 1030;
// A cell's response unit lies outside the unit list, or its master cell is
// not among the cells of the process.
inline constexpr int kCodeHruUnitUnknown = 1032;
inline constexpr int kCodeNoTemperatureForPreSpinUp = 1035;
inline constexpr int kCodePreSpinUpNoHeat = 1040;
// [LayeredSnowModel] is switched on while [heat_transfer] is off.
inline constexpr int kCodeLayeredSnowWithoutHeat = 1041;
inline constexpr int kCodeNoGridName = 1050;
// A wrong argument of a dump option.
inline constexpr int kCodeDumpArgument = 1061;
inline constexpr int kCodeNetcdfTooManyFiles = 1100;
// The soil model's re-infiltration across processes meets tracers.
inline constexpr int kCodeTracersWithExchange = 1150;
// The canopy energy balance of interception lacks a grid of the snow model
// ("albedo", "snow_storage_total" or "surftemp").
inline constexpr int kCodeInterceptionSnowGrid = 1160;
// The interception method is none of 1, 2, 11, 12, 21, 22, 31 and 32.
inline constexpr int kCodeInterceptionMethod = 1161;
// [data_assimilation]: a list file that cannot be opened, a first reservoir
// record whose date is no point in time, a grid of a rule that the model does
// not hold, a reservoir that is not a lake of the routing network (or an
// unknown list format), and any other rule or record that cannot be read.
inline constexpr int kCodeAssimilationListOpen = 1200;
inline constexpr int kCodeAssimilationDate = 1205;
inline constexpr int kCodeAssimilationGrid = 1210;
inline constexpr int kCodeAssimilationLiquidGrid = 1211;
inline constexpr int kCodeAssimilationSolidGrid = 1212;
inline constexpr int kCodeAssimilationGlacierGrid = 1214;
inline constexpr int kCodeAssimilationGlacierSolidGrid = 1215;
inline constexpr int kCodeAssimilationGlacierLiquidGrid = 1216;
inline constexpr int kCodeAssimilationReservoir = 1220;
inline constexpr int kCodeAssimilationRule = 1299;

}  // namespace torva
