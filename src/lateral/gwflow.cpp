/*
 * Sets up the groundwater model and handles the calls that come before a sub-step. The constructor
 * works in stages that build on each other: the control section gives the layer count and flags,
 * then the grids of other modules are found, then the model's own grids are filled from them, and
 * the lake settings come last. A model that is inactive or switched off for the spin-up leaves the
 * constructor before any grid is looked up, so methods that depend on the set-up test IsActive()
 * again.
 */
#include "lateral/gwflow.h"

#include <omp.h>

#include "core/build_stamp.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "grids/grid_names.h"

namespace torva {

gwflowclass::gwflowclass(const ModelSettings& settings, StatisticsList& /*statistics*/,
                         int sub_steps)
    : teilmodellklasse(settings, "groundwater_flow", sub_steps, SectionUse::kRequired) {
  if (IsActive() == 0) return;
  if (settings_.spin_up != 0) {
    // The spin-up runs without groundwater flow.
    SwitchOff();
    section().Discard();
    return;
  }
  const GridGeometry& g = geometry();
  dx_ = dy_ = g.cellsize;
  // One halo row is added on a side only where the grid goes on: with 100 rows and own rows 1 to
  // 50, rows 1 to 51 are held.
  held_first_ = g.first_row > 1 ? g.first_row - 1 : g.first_row;
  held_last_ = g.last_row < g.nrows ? g.last_row + 1 : g.last_row;
  *diag_ << "file gwflow, compiled at " << CompiledAt() << "[end-entry]";

  zones_closed_ = IsActive() == 3;
  gw_ = gw::ReadGroundwaterSection(section(), *diag_, name_, g.nrows, g.ncols,
                                   settings_.output_directory);
  if (gw_.pond == gw::PondFlag::kOn) {
    const int pond = FindGrid(kPondingStorageId, true);
    // Index 0 means not found. pond_ then stays null, and StartHead falls back to the silting-up
    // storage.
    if (pond != 0) pond_ = grid_table()[pond].data;
    *diag_ << "INFO: in modul " << name_ << ": Use-Pond-Flag is " << 1
           << (pond_ != nullptr
                   ? "\n POND-Grid was found --> PONDs will be used in GW-Model"
                   : "\n POND-Grid was not found --> no PONDs will be used in GW-Model")
           << "[end-entry]";
  }
  const std::string& control = settings_.control_file;
  if (!section().TryClose()) Fatal(*diag_, kCodeControlClose, "error closing " + control);
  gw_.frozen_depth_scaling = gw::ReadGroundwaterTuning(control, *diag_);

  // The order matters: FindGrids sizes layers_ and sets the input pointers, the thickness step
  // writes through them, and RegisterLayerGrids derives transmissivities and layer tops from that
  // thickness.
  FindGrids();
  SetTopLayerThickness();
  RegisterLayerGrids();
  // The soil model's first sub-step drains the "baseflow" it starts with.
  baseflow_asked_ = NewOwnGrid(kOwnRowsGrid);
  ForEachOwnCell(cells(), [&](int r, int c) { baseflow_asked_[r][c] = (*baseflow_)[r][c]; });
  CreateControlPointFile();
  SetInitialized(0);
  InitLakeModel("[lake_model]");
}

gwflowclass::~gwflowclass() = default;

void gwflowclass::SetSubSteps(int count) {
  teilmodellklasse::SetSubSteps(count);
  // A decay factor is the share left after one sub-step, so a new count makes the old factors
  // stale.
  SetDecayFactors();
}

double gwflowclass::SubStepSeconds() const {
  // The interval is in minutes: 60 minutes in 4 sub-steps give 900 s. The count must not be 0.
  return 60.0 * time_interval() / static_cast<double>(GetSubSteps());
}

void gwflowclass::SetSubbasinChannelTable(const SubbasinChannelTable* table) {
  if (IsActive() != 0) channel_table_ = table;
}

void gwflowclass::SetQg(const Matrix2* runoff) {
  if (IsActive() != 0) runoff_ = runoff;
}

void gwflowclass::BeginStep(const ModelDate& date) {
  if (IsActive() == 0) return;
  sub_step_ = 0;
  if (omp_in_parallel() != 0) {
    current_date_ = date;
    return;
  }
  teilmodellklasse::step(date);
}

void gwflowclass::InitLakeModel(std::string_view section_name) {
  if (IsActive() == 0) return;
  if (FindLakeGrid("INFO: ", ".\n") == 0) return;
  const std::string& path = settings_.control_file;
  SectionReader reader(*diag_, name_);
  OpenControlSection(reader, section_name);
  reader.ReadValue(lake_switch_, "flow control parameter for ");
  if (lake_switch_ == 0) {
    reader.Discard();
    return;
  }
  const std::string section(section_name);
  const std::string frame = "\n=======================================\n";
  // gw_.pond comes from the groundwater section, so that section must have been read before this
  // method runs.
  if (gw_.pond != gw::PondFlag::kOn) {
    reader.Discard();
    Fatal(*diag_, kCodeGroundwaterLake,
          frame + "!!!! ERROR !!!! \n\nError in initialization method for " + section +
              ".\npond_use must be set in " + name_ + "\nfor using the " + section + "\n" + frame);
  }
  int init_method = 0;
  reader.ReadValue(init_method, "initialization method for ");
  lake_init_method_ = static_cast<LakeInitMethod>(init_method);
  if (!reader.TryClose())
    Fatal(*diag_, kCodeControlClose,
          "error closing " + path + "after reading initialization method for " + section);
  lake_codes_ = grid_table()[GridIndex(kLakeCodesId)].data;
  // The flag alone does not prove that the grid exists: the constructor only reports a missing
  // one, while lakes cannot do without it.
  const int pond = FindGrid(kPondingStorageId, true);
  if (pond == 0)
    Fatal(*diag_, kCodeControlOpen,
          frame +
              "!!!! ERROR !!!! \n\n\nLAKE-grid was found, but no POND-Grid. For using lakes,"
              "\nboth grids must be present.\n" +
              frame);
  pond_ = grid_table()[pond].data;
  if (!IsLakeInitMethod(lake_init_method_))
    Fatal(*diag_, kCodeGroundwaterLake,
          frame + "!!!! ERROR !!!! \n\n Error in initialization method for " + section +
              ".\nLake initialization method (" + std::to_string(init_method) +
              ") not valid.\nAllowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, "
              "DRAIN).\nIn either case, theta_soil will be set to saturation,\nif the cell is "
              "marked as lake and POND is > 0. Also, the groudwater level\nwill be set to 0.\n" +
              frame);
}

}  // namespace torva
