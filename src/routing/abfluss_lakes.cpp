// The lakes of the routing model: "[lake_model]", the whole lake grids on
// process 0 that the lakes build their tables from, the lake-cell exchange
// between the processes and process 0, where the lakes are routed: set up by
// InitLakeModel, carried out at the start and the end of every step.
#include <string>

#include "control/zones.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/distribution_cells.h"
#include "grids/distribution_lake.h"
#include "routing/abfluss.h"

namespace torva {

void abflussmodellklasse::ReadLakeModelSection(const std::string& section_name) {
  if (FindLakeGrid("INFO: ", ".\n") == 0) return;
  SectionReader lakes(*diag_, name_);
  OpenControlSection(lakes, section_name);
  lakes.ReadValue(lake_model_, "flow control parameter for ");
  if (settings_.spin_up != 0) {
    lake_model_ = 0;
    lake_read_grids_ = 0;
  } else if (lake_model_ == 0) {
    lake_read_grids_ = 0;
  } else {
    // Lines 2 to 4 belong to the lake settings of the other sub-models.
    for (int line = 2; line <= 4; ++line) lakes.SkipLine();
    lakes.ReadValue(lake_read_grids_, "readgrids for ");
  }
  lakes.Close();
}

void abflussmodellklasse::GatherLakeGrids(int tracer_count) {
  // The lakes carry no tracers yet.
  if (tracer_count > 0)
    torva::EndIfSwitchedOn(*diag_, lake_model_, "lake_model",
                           "the tracers of the lakes of the discharge routing");
  // Process 0 scans the lakes' cells whole: every process takes part.
  lake_codes_whole_ = MPIGatherGridCopy(GridIndex("lake_codes"));
  max_ponding_whole_ = MPIGatherGridCopy(GridIndex("max_ponding_storage"));
}

void abflussmodellklasse::LinkLakeGrids() {
  LakeGrids& g = lake_grids_;
  const GridGeometry& geo = geometry();
  const auto whole_or_own = [this](const Matrix2& whole, const char* name) -> const Matrix2* {
    return !whole.empty() ? &whole : grid_table()[GridIndex(name)].data;
  };
  g.codes = whole_or_own(lake_codes_whole_, "lake_codes");
  g.max_ponding = whole_or_own(max_ponding_whole_, "max_ponding_storage");
  const int soil_zones = FindGrid("zonegrid_soilmodel", false);
  g.zones = soil_zones > 0 ? grid_table()[soil_zones].data : ZoneGrid();
  g.terrain = ElevationGrid();
  if (g.zones == nullptr || g.terrain == nullptr)
    Fatal(*diag_, kCodeGridMissing,
          "the lakes of " + name_ + " need the zone grid and the elevation model");
  g.ponding = grid_table()[PondingIndex()].data;
  g.evaporation = grid_table()[GridIndex("real_transpiration0")].data;
  // "baseflow" holds the groundwater model's exchange [m/s] only while that
  // model runs (its heads are in the grid table); without it the soil
  // model's own baseflow [mm per step] stands there, which is no exchange
  // with a lake: booked per second it would add water that never moved.
  const bool groundwater = FindGrid("gw_head_1", false) > 0;
  const int q_down = groundwater ? FindGrid("q_downext", false) : 0;
  const int baseflow = groundwater ? FindGrid("baseflow", false) : 0;
  g.q_down = q_down > 0 ? grid_table()[q_down].data : nullptr;
  g.baseflow = baseflow > 0 ? grid_table()[baseflow].data : nullptr;
  if (g.ponding == nullptr || g.evaporation == nullptr || g.codes == nullptr ||
      g.max_ponding == nullptr)
    Fatal(*diag_, kCodeGridMissing,
          "the lakes of " + name_ +
              " need \"lake_codes\", \"max_ponding_storage\", \"ponding_storage\" and "
              "\"real_transpiration0\" with data");
  g.water_input = &prec_on_lakes_;
  const int soil_exchange = FindGrid("lake_soil_exchange", false);
  const int pond_evaporation = FindGrid("lake_pond_evaporation", false);
  if (soil_exchange > 0 && pond_evaporation > 0) {
    g.soil_exchange = grid_table()[soil_exchange].data;
    g.pond_evaporation = grid_table()[pond_evaporation].data;
  }
  g.columns = &output_columns();
  g.zone_codes = zone_codes();
  g.nrows = geo.nrows;
  g.ncols = geo.ncols;
  g.cellsize = geo.cellsize;
  g.nodata = geo.nodata;
}

int abflussmodellklasse::PondingIndex() {
  const int pond = FindGrid("ponding_storage", false);
  if (pond > 0) return pond;
  const int top = FindGrid("ponding_storage_top", false);
  return top > 0 ? top : GridIndex("ponding_storage");
}

void abflussmodellklasse::InitLakeModel(int interception_before_snow) {
  if (routing_on_process_ < 1 || lake_model_ == 0) return;
  // The other processes read [lake_model] when the routing was built, where
  // the lake grids were gathered.
  lake_cells_.assign(std::size_t(size()), 0);
  LakeExchange& x = lake_exchange_;
  x.codes = FindGrid("lake_codes", false);
  if (x.codes == 0) return;
  x.ponding = PondingIndex();
  x.evaporation = GridIndex("real_transpiration0");
  x.q_down = FindGrid("q_downext", false);
  x.baseflow = FindGrid("baseflow", false);
  x.soil_exchange = FindGrid("lake_soil_exchange", false);
  x.pond_evaporation = FindGrid("lake_pond_evaporation", false);
  // The water that reaches the lake surface: below the snow cover when the
  // canopy is passed first.
  x.water_input = WaterInputGridIndex(interception_before_snow);

  const StripLayout layout = DistributionLayout();
  lake_cells_[std::size_t(rank())] = par::CountOwnMaskedCells(layout, LakeMask());
  par::SumCountsOverProcesses(*diag_, lake_cells_);
  for (std::size_t i = 0; i < lake_cells_.size(); ++i)
    *diag_ << "DEBUG: lakeCellsPerMPIRank[" << int(i) << "] " << lake_cells_[i] << "[end-entry]";
  ScatterLakePonding();
}

const Matrix2& abflussmodellklasse::LakeMask() const {
  if (lake_grids_.codes != nullptr) return *lake_grids_.codes;
  return *grid_table()[lake_exchange_.codes].data;
}

void abflussmodellklasse::GatherLakeCells() {
  const StripLayout layout = DistributionLayout();
  const Matrix2& mask = LakeMask();
  const auto gather = [&](int index, Matrix2* target) {
    if (index <= 0 || grid_table()[index].data == nullptr) return;
    par::GatherMaskedCells(*diag_, layout, *grid_table()[index].data, mask, lake_cells_, target);
  };
  const LakeExchange& x = lake_exchange_;
  gather(x.ponding, nullptr);
  gather(x.evaporation, nullptr);
  gather(x.q_down, nullptr);
  gather(x.baseflow, nullptr);
  gather(x.soil_exchange, nullptr);
  gather(x.pond_evaporation, nullptr);
  gather(x.water_input, &prec_on_lakes_);
}

void abflussmodellklasse::ScatterLakePonding() {
  Matrix2* ponding = grid_table()[lake_exchange_.ponding].data;
  if (ponding == nullptr) return;
  par::ScatterMaskedCells(*diag_, DistributionLayout(), *ponding, LakeMask(), lake_cells_);
}

}  // namespace torva
