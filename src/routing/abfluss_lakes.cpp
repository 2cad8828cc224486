// The lakes of the routing model: "[lake_model]", the whole lake grids on
// process 0 that the lakes build their tables from, the lake-cell exchange
// between the processes and process 0, where the lakes are routed: set up by
// InitLakeModel, carried out at the start and the end of every step.
#include <algorithm>
#include <string>
#include <utility>

#include "app/base/tracer_settings.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/matrix.h"
#include "grids/distribution_cells.h"
#include "grids/distribution_lake.h"
#include "grids/grid_names.h"
#include "grids/zones.h"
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
  // Process 0 scans the lakes' cells whole: every process takes part.
  lake_codes_whole_ = MPIGatherGridCopy(GridIndex(kLakeCodesId));
  max_ponding_whole_ = MPIGatherGridCopy(GridIndex(kMaxPondingStorageId));

  // The tracers of the pond water lie in level 0 of the soil model's
  // tracer stacks; the lakes work on a copy that holds every lake cell on
  // process 0.
  const int n = std::max(0, tracer_count);
  lake_tracer_stacks_.assign(std::size_t(n) + 1, 0);
  lake_tracers_.clear();
  lake_tracers_.resize(std::size_t(n) + 1);
  const GridGeometry& geo = geometry();
  int first = geo.first_row;
  int last = geo.last_row;
  if (last < first) {
    first = 1;
    last = geo.nrows;
  }
  for (int t = 1; t <= n; ++t) {
    const std::string stack = Format("concstor_tracer_%d_%s", t, "unsatzon_model");
    const int index = GridIndex(stack);
    if (grid_table()[index].stack == nullptr)
      Fatal(*diag_, kCodeGridMissing,
            "the lakes of " + name_ + " need the tracer stack \"" + stack + "\" with data");
    lake_tracer_stacks_[std::size_t(t)] = index;
    Matrix2& copy = lake_tracers_[std::size_t(t)];
    copy = Matrix2(first, last, geo.ncols, geo.nrows);
    CopyLakeTracer(t, false);
    Matrix2 whole = MPIGatherGridCopy(0, &copy);
    if (!whole.empty()) copy = std::move(whole);
  }
}

void abflussmodellklasse::CopyLakeTracer(int t, bool into_stack) {
  Matrix3& stack = *grid_table()[lake_tracer_stacks_[std::size_t(t)]].stack;
  Matrix2& copy = lake_tracers_[std::size_t(t)];
  // This process's rows of the lake codes, which the stack's rows are.
  const Matrix2& mask = *grid_table()[GridIndex(kLakeCodesId)].data;
  const double nodata = geometry().nodata;
  // Only the cells this process owns: a row may be shared with a neighbour.
  const Matrix2* owners = DistributionLayout().owners;
  const double self = rank();
  for (int r = stack.first_row(); r <= stack.last_row(); ++r) {
    if (!stack.HasRow(r) || !copy.HasRow(r) || !mask.HasRow(r)) continue;
    if (owners != nullptr && !owners->HasRow(r)) continue;
    const int last = std::min({stack.last_col(), copy.last_col(), mask.last_col()});
    for (int c = 1; c <= last; ++c) {
      if (!(mask[r][c] > nodata)) continue;
      if (owners != nullptr && (c > owners->last_col() || (*owners)[r][c] != self)) continue;
      if (into_stack)
        stack[r][c][0] = copy[r][c];
      else
        copy[r][c] = stack[r][c][0];
    }
  }
}

void abflussmodellklasse::LinkLakeGrids() {
  LakeGrids& g = lake_grids_;
  const GridGeometry& geo = geometry();
  const auto whole_or_own = [this](const Matrix2& whole, std::string_view name) -> const Matrix2* {
    return !whole.empty() ? &whole : grid_table()[GridIndex(name)].data;
  };
  g.codes = whole_or_own(lake_codes_whole_, kLakeCodesId);
  g.max_ponding = whole_or_own(max_ponding_whole_, kMaxPondingStorageId);
  const int soil_zones = FindGrid(kSoilZoneGridId, false);
  g.zones = soil_zones > 0 ? grid_table()[soil_zones].data : ZoneGrid();
  g.terrain = ElevationGrid();
  if (g.zones == nullptr || g.terrain == nullptr)
    Fatal(*diag_, kCodeGridMissing,
          "the lakes of " + name_ + " need the zone grid and the elevation model");
  g.ponding = grid_table()[PondingIndex()].data;
  g.evaporation = grid_table()[GridIndex(std::string(kRealTranspirationId) + "0")].data;
  // "baseflow" holds the groundwater model's exchange [m/s] only while that
  // model runs (its heads are in the grid table); without it the soil
  // model's own baseflow [mm per step] stands there, which is no exchange
  // with a lake: booked per second it would add water that never moved.
  const bool groundwater = FindGrid("gw_head_1", false) > 0;
  const int q_down = groundwater ? FindGrid(kQDownExtId, false) : 0;
  const int baseflow = groundwater ? FindGrid(kBaseflowId, false) : 0;
  g.q_down = q_down > 0 ? grid_table()[q_down].data : nullptr;
  g.baseflow = baseflow > 0 ? grid_table()[baseflow].data : nullptr;
  if (g.ponding == nullptr || g.evaporation == nullptr || g.codes == nullptr ||
      g.max_ponding == nullptr)
    Fatal(*diag_, kCodeGridMissing,
          "the lakes of " + name_ +
              " need \"lake_codes\", \"max_ponding_storage\", \"ponding_storage\" and "
              "\"real_transpiration0\" with data");
  g.water_input = &prec_on_lakes_;
  const int soil_exchange = FindGrid(kLakeSoilExchangeId, false);
  const int pond_evaporation = FindGrid(kLakePondEvaporationId, false);
  if (soil_exchange > 0 && pond_evaporation > 0) {
    g.soil_exchange = grid_table()[soil_exchange].data;
    g.pond_evaporation = grid_table()[pond_evaporation].data;
  }
  g.tracers.assign(lake_tracers_.size(), nullptr);
  g.tracer_amounts.assign(lake_tracers_.size(), 0);
  for (std::size_t t = 1; t < lake_tracers_.size(); ++t) {
    g.tracers[t] = &lake_tracers_[t];
    // A tracer that does not evaporate is held as its amount in the soil.
    g.tracer_amounts[t] = tracer_table_ != nullptr && t < tracer_table_->size() &&
                          (*tracer_table_)[t].evaporating == 0;
  }
  g.columns = &output_columns();
  g.zone_codes = zone_codes();
  g.nrows = geo.nrows;
  g.ncols = geo.ncols;
  g.cellsize = geo.cellsize;
  g.nodata = geo.nodata;
}

int abflussmodellklasse::PondingIndex() {
  const int pond = FindGrid(kPondingStorageId, false);
  if (pond > 0) return pond;
  const int top = FindGrid(kPondingStorageTopId, false);
  return top > 0 ? top : GridIndex(kPondingStorageId);
}

void abflussmodellklasse::InitLakeModel(int interception_before_snow) {
  if (routing_on_process_ < 1 || lake_model_ == 0) return;
  // The other processes read [lake_model] when the routing was built, where
  // the lake grids were gathered.
  lake_cells_.assign(std::size_t(size()), 0);
  LakeExchange& x = lake_exchange_;
  x.codes = FindGrid(kLakeCodesId, false);
  if (x.codes == 0) return;
  x.ponding = PondingIndex();
  x.evaporation = GridIndex(std::string(kRealTranspirationId) + "0");
  x.q_down = FindGrid(kQDownExtId, false);
  x.baseflow = FindGrid(kBaseflowId, false);
  x.soil_exchange = FindGrid(kLakeSoilExchangeId, false);
  x.pond_evaporation = FindGrid(kLakePondEvaporationId, false);
  // The water that reaches the lake surface: what the soil model put on the
  // ponds when it books their exchange (its snow layers' release where they
  // are in use), else below the snow cover when the canopy is passed first.
  const int soil_input = FindGrid(kLakeWaterInputId, false);
  x.water_input = x.soil_exchange > 0 && x.pond_evaporation > 0 && soil_input > 0
                      ? soil_input
                      : WaterInputGridIndex(interception_before_snow);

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
  for (std::size_t t = 1; t < lake_tracers_.size(); ++t) {
    CopyLakeTracer(int(t), false);
    par::GatherMaskedCells(*diag_, layout, lake_tracers_[t], mask, lake_cells_, nullptr);
  }
}

void abflussmodellklasse::ScatterLakePonding() {
  Matrix2* ponding = grid_table()[lake_exchange_.ponding].data;
  if (ponding == nullptr) return;
  const StripLayout layout = DistributionLayout();
  par::ScatterMaskedCells(*diag_, layout, *ponding, LakeMask(), lake_cells_);
  // The pond water's tracers go with it, or the soil would find the lake's
  // new water with the tracer of the old.
  for (std::size_t t = 1; t < lake_tracers_.size(); ++t) {
    par::ScatterMaskedCells(*diag_, layout, lake_tracers_[t], LakeMask(), lake_cells_);
    CopyLakeTracer(int(t), true);
  }
}

}  // namespace torva
