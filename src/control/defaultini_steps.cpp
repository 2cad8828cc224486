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
#include "grids/grid_table.h"

namespace torva {

void defaultini::InitStep(bool& done) {
  using Step = void (defaultini::*)();
  // Step 21 has no work.
  static constexpr std::array<Step, kLastInitStep + 1> kSteps{
      &defaultini::Step0,  &defaultini::Step1,
      &defaultini::Step2,  &defaultini::Step3,
      &defaultini::Step4,  &defaultini::Step5,
      &defaultini::Step6,  &defaultini::Step7,
      &defaultini::Step8,  &defaultini::Step9,
      &defaultini::Step10, &defaultini::Step11,
      &defaultini::Step12, &defaultini::Step13,
      &defaultini::Step14, &defaultini::Step15,
      &defaultini::Step16, &defaultini::Step17,
      &defaultini::Step18, &defaultini::Step19,
      &defaultini::Step20, nullptr,
      &defaultini::Step22};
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
void defaultini::Step0() {
  settings_.control_file = PrepareControlFile(diag(), settings_.control_file);
  ReadOutputSettings();
  min_to_int_end_hours_ = settings_.min_to_int_end / 60.0;
}

// The control file stays open for steps 2 to 5.
void defaultini::Step1() {
  if (!control_file_.Open(settings_.control_file))
    Fatal(diag(), kCodeControlOpen, "error opening " + settings_.control_file);
  ReadStandardGrids();
}

void defaultini::Step2() {
  ReadModelTime();
  // The end date is the write date; this also forms its time key.
  SetWriteDate(settings_.end);
}

void defaultini::Step3() {
  ReadMultilayerLanduse();
  ReadLanduseTable();
}

void defaultini::Step4() { ReadSoilTable(); }

void defaultini::Step5() {
  irrigation_switch_ = 0;
  ReadIrrigationTable();
  ReadRadiationCorrection();
  control_file_.Close();
}

// Process 0 reads the domain header and the base grids; the header goes to
// every process before the grid is balanced over them.
void defaultini::Step6() {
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
void defaultini::Step7() {
  RankZones();
  if (par::IsParallelBuild()) {
    if (rank() == 0) WriteRegionGrid();
    DistributeBaseGrids();
  }
}

void defaultini::Step8() {
  par::Barrier();
  LoadStandardGrids();
  diag() << "before reading variable grids" << rank() << "[end-entry]";
  par::Barrier();
  ReadVariableGrids();
}

void defaultini::Step9() {
  const int index = FindGrid("RelCellArea", false);
  cell_weights_ = index != 0 ? grid_table()[index].data : nullptr;
}

void defaultini::Step10() { CheckCellSizes(); }

void defaultini::Step11() { MakeCoordinateGrids(); }

void defaultini::Step12() { highest_elevation_ = GridMaximum(2); }

// Land-use layers: from the multilayer land use when there is a table, else
// the land-use grid itself as the one layer, found from now on as "landuse1".
void defaultini::Step13() {
  const int landuse = FindGrid("landuse", false);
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

// Also for a land-use grid that step 13 made its own single layer: the
// parameter grids of that layer are needed all the same.
void defaultini::Step14() {
  if (landuse_layer_count_ <= 0) return;
  Logged("generateMultiLayerParameterGrids...",
         [&] { generateMultiLayerParameterGrids(landuse_layer_count_); });
}

void defaultini::Step15() {
  if (irrigation_switch_ != 0)
    Logged("check_irrig_Codes", [&] { check_irrig_Codes(FindGrid("irrigation_codes", false)); });
  else
    has_irrigation_table_ = false;  // GetSettings then hands over none
}

void defaultini::Step16() {
  Logged("check_SOIL_Codes...", [&] { check_SOIL_Codes(FindGrid("soil_types", false)); });
}

void defaultini::Step17() {
  if (settings_.variant == ProgramVariant::kTopmodel)
    Logged("make_nFK_kWert_and_Na...", [&] { make_nFK_kWert_and_Na(); });
}

void defaultini::Step18() {
  Logged("make_Slope_and_Aspect...", [&] { make_Slope_and_Aspect(); });
}

void defaultini::Step19() {
  Logged("check_ice_firn_grid...", [&] { check_ice_firn_grid(); });
}

void defaultini::Step20() {
  Logged("MakeRegionWeightGrids...", [&] { MakeRegionWeightGrids(); });
}

// The coupling settings leave the control file open for the closing call.
void defaultini::Step22() {
  Logged("GetCouplingParameters...", [&] { GetCouplingParameters(); });
}

void defaultini::CloseUp(bool& done) {
  control_file_.Close();
  SetReportInterval(1);
  done = true;
}

}  // namespace torva
