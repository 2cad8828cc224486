// Operations of the set-up whose code is not part of the build yet: grid
// reading and writing, the domain and its derived grids, zones and regions,
// the partition over the processes, the parameter tables and the coupling
// settings. Each ends the run with a FATAL entry that names its step, so a
// run never goes on without them. The code that provides an operation
// replaces its definition here.
#include <string>

#include "control/defaultini.h"

namespace torva {

namespace {
std::string Step(int number, const char* operation) {
  return "initialisation step " + std::to_string(number) + " (" + operation + ")";
}
}  // namespace

void defaultini::ReadStandardGrids() {
  NotAvailable(Step(1, "ReadStandardGrids"),
               "reading [zone_grid], [elevation_model] and [standard_grids]");
}

void defaultini::ReadMultilayerLanduse(int /*variant*/) {
  NotAvailable(Step(3, "ReadMultilayerLanduse"), "reading [multilayer_landuse]");
}

void defaultini::ReadLanduseTable(int /*variant*/) {
  NotAvailable(Step(3, "ReadLanduseTable"), "reading [landuse_table]");
}

void defaultini::ReadSoilTable(int /*variant*/) {
  NotAvailable(Step(4, "ReadSoilTable"), "reading [soil_table]");
}

void defaultini::ReadIrrigationTable(int variant) {
  if (variant <= kVariantTopmodel) return;
  NotAvailable(Step(5, "ReadIrrigationTable"), "reading [irrigation] and [irrigation_table]");
}

void defaultini::ReadDomainHeader() {
  NotAvailable(Step(6, "ReadDomainHeader"), "reading the header of the zone grid");
}

void defaultini::ReadBaseGrids() {
  NotAvailable(Step(6, "ReadBaseGrids"), "reading the zone, elevation and river-links grids");
}

void defaultini::BalanceMpiLoad() {
  NotAvailable(Step(6, "BalanceMpiLoad"), "dividing the grid over the processes");
}

void defaultini::RankZones() {
  NotAvailable(Step(7, "RankZones"), "ranking the zones of the zone grid");
}

void defaultini::WriteRegionGrid() {
  NotAvailable(Step(7, "WriteRegionGrid"), "writing the owner grid MPIRegions_0");
}

void defaultini::DistributeBaseGrids() {
  NotAvailable(Step(7, "DistributeBaseGrids"),
               "sending the rows of the zone, elevation and river-links grids to their owners");
}

void defaultini::LoadStandardGrids() {
  NotAvailable(Step(8, "LoadStandardGrids"), "loading the standard grids");
}

void defaultini::ReadVariableGrids() {
  NotAvailable(Step(8, "ReadVariableGrids"), "reading [variable_grids]");
}

void defaultini::CheckCellSizes() {
  NotAvailable(Step(10, "CheckCellSizes"), "deriving the cell-size grids");
}

void defaultini::MakeCoordinateGrids() {
  NotAvailable(Step(11, "MakeCoordinateGrids"), "deriving the coordinate grids");
}

double defaultini::GridMaximum(int /*index*/) {
  NotAvailable(Step(12, "GridMaximum"), "the maximum of a grid over all processes");
}

void defaultini::check_Landuse_Codes(int index) {
  if (index == 0) return;
  NotAvailable(Step(13, "check_Landuse_Codes"), "checking the codes of the land-use grid");
}

void defaultini::MakeLanduseLayerGrids() {
  NotAvailable(Step(13, "MakeLanduseLayerGrids"), "building the land-use layer grids");
}

void defaultini::check_irrig_Codes(int index) {
  if (index == 0) return;
  NotAvailable(Step(15, "check_irrig_Codes"), "checking the codes of the irrigation grid");
}

void defaultini::check_SOIL_Codes(int index) {
  if (index == 0) return;
  NotAvailable(Step(16, "check_SOIL_Codes"), "checking the codes of the soil grid");
}

void defaultini::make_nFK_kWert_and_Na() {
  NotAvailable(Step(17, "make_nFK_kWert_and_Na"),
               "deriving the soil grids of the TOPMODEL-type soil model");
}

void defaultini::make_Slope_and_Aspect() {
  NotAvailable(Step(18, "make_Slope_and_Aspect"), "deriving slope and aspect");
}

void defaultini::check_ice_firn_grid() {
  NotAvailable(Step(19, "check_ice_firn_grid"), "looking for the ice and firn grid");
}

void defaultini::MakeRegionWeightGrids() {
  NotAvailable(Step(20, "MakeRegionWeightGrids"), "building the regression regions and weights");
}

void defaultini::GetCouplingParameters() {
  NotAvailable(Step(22, "GetCouplingParameters"), "reading the external coupling settings");
}

}  // namespace torva
