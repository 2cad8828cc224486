// [lake_model]: the cells of lakes start with saturated columns and the
// groundwater at the surface (a run that reads the soil state keeps its
// columns); with initialisation method 2 the terrain is also lowered by the
// lake's ponding capacity.
#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_names.h"
#include "unsatzon/soil_column.h"
#include "unsatzon/unsatzon.h"

namespace torva {

namespace {

// A ponded depth above which a lake cell of a read state counts as lake [mm].
constexpr double kLakePondMethod1 = 1.0;
constexpr double kLakePondMethod2 = 0.3;

// Saturates the whole column of a lake cell and puts its water table at the
// surface.
void SaturateLakeColumn(UnsatzonOwnGrids& o, const SoilEntry& soil, int layers, int r, int c) {
  o.groundwater_distance[r][c] = 0.0;
  o.groundwater_level[r][c] = 1.0;
  for (int l = 1; l <= layers; ++l) o.theta[r][c][l] = soil_column::SaturatedContent(soil, l);
}

}  // namespace

void unsatzonmodellklasse::InitLakes(std::string_view section) {
  const std::string name(section);
  if (FindLakeGrid() == 0) return;
  const std::string& path = settings_.control_file;
  SectionReader reader(*diag_, name_);
  OpenControlSection(reader, name);
  reader.ReadValue(lake_method_, "flow control parameter for " + name);
  if (settings_.spin_up != 0) lake_method_ = 0;
  if (lake_method_ == 0) return;
  if (section_values_.pond != 1) {
    *diag_ << "ERROR:\n\n=======================================\n"
           << "!!!! ERROR !!!! \n\n"
           << "Error in initialization method for " << name << ".\n"
           << "pond_use must be set in " << name_ << "\n"
           << "for using the " << name << "\n\n=======================================\n"
           << "[end-entry]";
    throw FatalError{kCodeLakeInit};
  }
  int init_method = 0;
  reader.ReadValue(init_method, "initialization method for " + name);
  lake_init_method_ = static_cast<LakeInitMethod>(init_method);
  if (!reader.TryClose())
    Fatal(*diag_, kCodeControlClose,
          "error closing " + path + "after reading initialization method for " + name);
  links_.lake_codes = grid_table()[GridIndex(kLakeCodesId)].data;
  // Whole on process 0, where the lakes gather it with the other lake grids.
  const RowRange exchange_rows = all_rows_on_zero(own_rows());
  NewGrid(own_.lake_exchange, exchange_rows, Fill::kZeroInModel);
  Register(&own_.lake_exchange, nullptr, 1, kLakeSoilExchangeId,
           {std::string(kLakeSoilExchangeId), 0}, exchange_rows);
  NewGrid(own_.lake_evaporation, exchange_rows, Fill::kZeroInModel);
  Register(&own_.lake_evaporation, nullptr, 1, kLakePondEvaporationId,
           {std::string(kLakePondEvaporationId), 0}, exchange_rows);
  NewGrid(own_.lake_water_input, exchange_rows, Fill::kZeroInModel);
  Register(&own_.lake_water_input, nullptr, 1, kLakeWaterInputId,
           {std::string(kLakeWaterInputId), 0}, exchange_rows);

  if (!IsLakeInitMethod(lake_init_method_))
    Fatal(*diag_, kCodeLakeInit,
          "\n\n=======================================\n!!!! ERROR !!!! \n\n Error in "
          "initialization method for " +
              name +
              ".\nAllowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n"
              "In either case, theta_soil will be set to saturation,\nif the cell is marked as "
              "lake and POND is > 0. Also, the groudwater level\nwill be set to 0."
              "\n\n=======================================\n");

  const StartState start = section_values_.start_state;
  // A run that reads the soil state (read control parameter 1 or 3) goes on
  // from the columns and water tables that state holds: saturating them
  // again would add water that never moved, and a run split in two would
  // differ from the whole run. Only a start that computes the columns (0, or
  // 2 from a groundwater grid) saturates the lake's columns.
  const bool state_read = start.ReadsStateGrids();
  const bool adjust_terrain = lake_init_method_ == LakeInitMethod::kAdjustTerrain;
  const double pond_limit = adjust_terrain ? kLakePondMethod2 : kLakePondMethod1;
  UnsatzonOwnGrids& o = own_;
  Matrix2* terrain = ElevationGrid();
  ForEachOwnCell(cells(), [&](int r, int c) {
    if (!((*links_.lake_codes)[r][c] >= 0.0)) return;
    if (start.StartsFromSection() || o.ponding_storage[r][c] > pond_limit) {
      if (adjust_terrain) {
        if (!o.drainage_level.empty()) o.drainage_level[r][c] = -1.0;
        (*links_.slope_angle)[r][c] = 0.0;
        if (!o.irrigation_amounts.empty()) o.irrigation_amounts[r][c] = 0.0;
      }
      if (!state_read) SaturateLakeColumn(o, CellSoil(r, c), soil_layers_, r, c);
    }
    if (adjust_terrain) (*terrain)[r][c] -= (*links_.max_ponding_storage)[r][c] / 1000.0;
  });
  if (adjust_terrain) MPIGatherGrid(kElevationGridIndex);
}

void unsatzonmodellklasse::ResetLakeExchange() {
  Matrix2& x = own_.lake_exchange;
  Matrix2& e = own_.lake_evaporation;
  Matrix2& w = own_.lake_water_input;
  if (x.empty()) return;
  ForEachOwnCell(cells(), [&](int r, int c) { x[r][c] = e[r][c] = w[r][c] = 0.0; });
}

}  // namespace torva
