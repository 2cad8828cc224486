// The staged initialisation: one step per InitStep call, in a fixed order.
// Each step calls the operations of the set-up; the operations themselves
// live with the code that reads or derives their data.
#include <array>

#include "control/defaultini.h"
#include "control/preprocessor.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "grids/grid_names.h"
#include "grids/grid_table.h"

namespace torva {

void defaultini::InitStep(bool& done) {
  using Step = void (defaultini::*)();
  // In the order of the calls; the 22nd call has no work.
  static constexpr std::array<Step, kLastInitStep + 1> kSteps{
      &defaultini::PreprocessControlFile,
      &defaultini::OpenAndReadStandardGrids,
      &defaultini::ReadModelTimeAndWriteDate,
      &defaultini::ReadLanduseTables,
      &defaultini::ReadSoilTable,
      &defaultini::ReadIrrigationAndRadiation,
      &defaultini::ReadDomainAndBalance,
      &defaultini::RankZonesAndDistribute,
      &defaultini::LoadGrids,
      &defaultini::FindCellWeights,
      &defaultini::CheckCellSizes,
      &defaultini::MakeCoordinateGrids,
      &defaultini::FindHighestElevation,
      &defaultini::MakeLanduseLayers,
      &defaultini::MakeLayerParameterGrids,
      &defaultini::CheckIrrigationCodes,
      &defaultini::CheckSoilCodes,
      &defaultini::MakeTopmodelSoilGrids,
      &defaultini::MakeSlopeAndAspect,
      &defaultini::CheckIceAndFirnGrid,
      &defaultini::MakeRegionWeights,
      nullptr,  // nothing to do
      &defaultini::ReadCouplingParameters};
  done = false;
  const int step = next_step_;
  ++next_step_;
  if (step > kLastInitStep) {
    CloseUp(done);
    return;
  }
  if (const Step run = kSteps[static_cast<std::size_t>(step)]) (this->*run)();
}

template <typename F>
void defaultini::Logged(const char* label, F operation) {
  diag() << label << "[end-entry]";
  operation();
  diag() << "...ok"
         << "[end-entry]";
}

// Preprocessing (process 0 writes the copy, all meet at a barrier), then the
// general output settings from the copy.
void defaultini::PreprocessControlFile() {
  settings_.control_file = PrepareControlFile(diag(), settings_.control_file);
  ReadOutputSettings();
  min_to_int_end_hours_ = settings_.min_to_int_end / 60.0;
}

// The control file stays open until ReadIrrigationAndRadiation.
void defaultini::OpenAndReadStandardGrids() {
  control_file_.OpenOrFatal(settings_.control_file, kCodeControlOpen);
  ReadStandardGrids();
}

void defaultini::ReadModelTimeAndWriteDate() {
  ReadModelTime();
  // The end date is the write date; this also forms its time key.
  SetWriteDate(settings_.end);
}

void defaultini::ReadLanduseTables() {
  ReadMultilayerLanduse();
  ReadLanduseTable();
}

void defaultini::ReadIrrigationAndRadiation() {
  irrigation_switch_ = 0;
  ReadIrrigationTable();
  ReadRadiationCorrection();
  control_file_.Close();
}

// Process 0 reads the domain header and the base grids; the header goes to
// every process before the grid is balanced over them.
void defaultini::ReadDomainAndBalance() {
  cell_weights_ = nullptr;
  GridGeometry& g = settings_.geometry;
  if (rank() == 0) ReadDomainHeader();
  std::array<int, 2> sizes{g.ncols, g.nrows};
  std::array<double, 4> header{g.xllcorner, g.yllcorner, g.cellsize, g.nodata};
  par::Broadcast(sizes.data(), static_cast<int>(sizes.size()), 0);
  par::Broadcast(header.data(), static_cast<int>(header.size()), 0);
  g.ncols = sizes[0];
  g.nrows = sizes[1];
  g.xllcorner = header[0];
  g.yllcorner = header[1];
  g.cellsize = header[2];
  g.nodata = header[3];
  if (rank() == 0) ReadBaseGrids();
  BalanceMpiLoad();
}

// Zones are ranked on process 0's whole zone grid; then the base grids go to
// their owners. A single process without MPI writes no owner grid.
void defaultini::RankZonesAndDistribute() {
  RankZones();
  if (par::IsParallelBuild()) {
    if (rank() == 0) WriteRegionGrid();
    DistributeBaseGrids();
  }
}

void defaultini::LoadGrids() {
  par::Barrier();
  LoadStandardGrids();
  diag() << "before reading variable grids" << rank() << "[end-entry]";
  par::Barrier();
  ReadVariableGrids();
}

void defaultini::FindCellWeights() {
  const int index = FindGrid(kRelCellAreaId, false);
  cell_weights_ = index != 0 ? grid_table()[index].data : nullptr;
}

void defaultini::FindHighestElevation() { highest_elevation_ = GridMaximum(2); }

// Land-use layers: from the multilayer land use when there is a table, else
// the land-use grid itself as the one layer, found from now on as "landuse1".
void defaultini::MakeLanduseLayers() {
  const int landuse = FindGrid(kLanduseId, false);
  check_Landuse_Codes(landuse);
  if (landuse == 0) {
    landuse_layers_.clear();
    landuse_layer_count_ = 0;
    return;
  }
  if (has_multilayer_table_) {
    MakeLanduseLayerGrids();
    landuse_layer_count_ = multilayer_layer_count_;
  } else {
    GridTableEntry& entry = grid_table()[landuse];
    landuse_layers_.assign(2, entry.data);
    entry.identifier += "1";
    landuse_layer_count_ = 1;
  }
}

// Also for a land-use grid that MakeLanduseLayers made its own single layer: the
// parameter grids of that layer are needed all the same.
void defaultini::MakeLayerParameterGrids() {
  if (landuse_layer_count_ <= 0) return;
  Logged("generateMultiLayerParameterGrids...",
         [&] { generateMultiLayerParameterGrids(landuse_layer_count_); });
}

void defaultini::CheckIrrigationCodes() {
  if (irrigation_switch_ != 0)
    Logged("check_irrig_Codes", [&] { check_irrig_Codes(FindGrid(kIrrigationCodesId, false)); });
  else
    has_irrigation_table_ = false;  // GetSettings then hands over none
}

void defaultini::CheckSoilCodes() {
  Logged("check_SOIL_Codes...", [&] { check_SOIL_Codes(FindGrid(kSoilTypesId, false)); });
}

void defaultini::MakeTopmodelSoilGrids() {
  if (settings_.variant == ProgramVariant::kTopmodel)
    Logged("make_nFK_kWert_and_Na...", [&] { make_nFK_kWert_and_Na(); });
}

void defaultini::MakeSlopeAndAspect() {
  Logged("make_Slope_and_Aspect...", [&] { make_Slope_and_Aspect(); });
}

void defaultini::CheckIceAndFirnGrid() {
  Logged("check_ice_firn_grid...", [&] { check_ice_firn_grid(); });
}

void defaultini::MakeRegionWeights() {
  Logged("MakeRegionWeightGrids...", [&] { MakeRegionWeightGrids(); });
}

// The coupling settings leave the control file open for the closing call.
void defaultini::ReadCouplingParameters() {
  Logged("GetCouplingParameters...", [&] { GetCouplingParameters(); });
}

void defaultini::CloseUp(bool& done) {
  control_file_.Close();
  SetReportInterval(1);
  done = true;
}

}  // namespace torva
