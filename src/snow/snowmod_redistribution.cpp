// The redistribution of snow by slides and deposition at the end of the
// step: the storages gathered to process 0, the sweep over the whole grid
// there, the storages and the redistribution grids scattered back, and the
// layered snow of the soil model brought into line with the new solid
// storage.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/cell_domain.h"
#include "grids/distribution.h"
#include "grids/grid_names.h"
#include "snow/snow_redistribution.h"
#include "snow/snowmod.h"
#include "snow/snowmod_glacier_state.h"
#include "tables/layered_snow_table.h"

namespace torva {

namespace {

// A solid storage that differs from the layered snow by no more than this
// is left alone [mm].
constexpr double kLayerTolerance = 0.0005;

bool Whole(const Matrix2* m, int nrows) {
  if (m == nullptr) return false;
  for (int r = 1; r <= nrows; ++r)
    if (!m->HasRow(r)) return false;
  return true;
}

}  // namespace

std::vector<int> schneemodellklasse::SlideStorageEntries() const {
  std::vector<int> entries;
  for (SnowGrid g : {SnowGrid::kTotal, SnowGrid::kLiquid, SnowGrid::kSolid})
    entries.push_back(GridEntryIndex(g));
  if (glacier_ && glacier_->dynamic())
    for (std::string_view id : {kGlacierTotalSnowId, kGlacierLiquidSnowId, kGlacierSolidSnowId})
      entries.push_back(grid_table().Search(id));
  return entries;
}

void schneemodellklasse::RedistributeSnow() {
  // The glacier part's release has the shape of the slide results: whole
  // on process 0, the own strip elsewhere.
  if (glacier_ && glacier_->dynamic() && glacier_->slide_release.empty()) {
    const Matrix2& m = *grids_[Index(SnowGrid::kInputMass)].data;
    glacier_->slide_release = Matrix2(m.first_row(), m.last_row(), m.last_col(), m.capacity());
  }
  const std::vector<int> storages = SlideStorageEntries();
  for (int index : storages) MPIGatherGrid(index);

  int code = 0;
  if (rank() == 0 && geometry().nrows >= 1) {
    try {
      SweepOnFirstProcess();
    } catch (...) {
      code = CurrentFailureCode(*diag_, kCodeUnexpected, "redistributing the snow");
    }
  }
  if (size() > 1) par::Broadcast(&code, 1, 0);
  if (code != 0) throw FatalError{code};

  for (int index : storages) MPIScatterGrid(index);
  for (SnowGrid g : {SnowGrid::kInputMass, SnowGrid::kMobileMass, SnowGrid::kDeposition})
    MPIScatterGrid(GridEntryIndex(g));
  if (glacier_ && glacier_->dynamic()) MPIScatterGrid(0, &glacier_->slide_release);
  if (layered_snow_) ReconcileLayeredSnow();
}

void schneemodellklasse::SweepOnFirstProcess() {
  const GridGeometry& geo = geometry();
  snow::SlideGrids g;
  g.nrows = geo.nrows;
  g.ncols = geo.ncols;
  g.nodata = geo.nodata;
  g.zone = ZoneGrid();
  g.slope = slope_;
  for (std::size_t k = 0; k < 4; ++k) g.fractions[k] = slide_fractions_[k + 1];
  g.max_deposition = grid(SnowGrid::kMaxDeposition);
  g.order_row = grid(SnowGrid::kElevOrderRow);
  g.order_col = grid(SnowGrid::kElevOrderCol);
  g.open = {grids_[Index(SnowGrid::kTotal)].data, grids_[Index(SnowGrid::kSolid)].data,
            grids_[Index(SnowGrid::kLiquid)].data};
  if (glacier_ && glacier_->dynamic()) {
    g.glacier = {glacier_->total.data, glacier_->solid.data, glacier_->liquid.data};
    g.glacier_fraction = glacier_->glacier;
  }
  g.input = grids_[Index(SnowGrid::kInputMass)].data;
  g.mobile = grids_[Index(SnowGrid::kMobileMass)].data;
  g.deposition = grids_[Index(SnowGrid::kDeposition)].data;
  if (glacier_ && glacier_->dynamic()) g.glacier_release = &glacier_->slide_release;

  const auto require = [&](const Matrix2* m, std::string_view what) {
    if (!Whole(m, geo.nrows))
      Fatal(*diag_, kCodeGridMissing,
            std::string(what) +
                " is not held whole on process 0, where the snow redistribution sweeps the "
                "whole grid");
  };
  require(g.zone, "the zone grid");
  require(g.slope, kSlopeId);
  for (std::size_t k = 0; k < 4; ++k)
    require(g.fractions[k], "slidefraction" + std::to_string(k + 1));
  require(g.max_deposition, "max_deposition");
  require(g.order_row, "elev_order_row");
  require(g.order_col, "elev_order_col");
  require(g.open.total, kSnowStorageTotalId);
  require(g.open.solid, kSnowStorageSolidId);
  require(g.open.liquid, kSnowStorageLiquidId);
  if (g.glacier.total != nullptr) {
    require(g.glacier.total, kGlacierTotalSnowId);
    require(g.glacier.solid, kGlacierSolidSnowId);
    require(g.glacier.liquid, kGlacierLiquidSnowId);
    require(g.glacier_fraction, kGlacierizedCellsId);
  }
  require(g.input, "input_mass");
  require(g.mobile, "mobile_mass");
  require(g.deposition, "deposition");
  snow::RedistributeSnow(g, {snow_.minSlideSlope, snow_.slideMassFrac});
}

void schneemodellklasse::ReconcileLayeredSnow() {
  if (layers_.solid == nullptr || snow_types_ == nullptr) return;
  const Matrix2& solid = *grids_[Index(SnowGrid::kSolid)].data;
  const int count = snow_types_->LayerCount();
  ForEachOwnCell(cells(), [&](int r, int c) {
    if (!layers_.solid->HasRow(r) || !solid.HasRow(r)) return;
    const double d = solid[r][c] - (*layers_.solid)[r][c][0];
    if (std::fabs(d) <= kLayerTolerance) return;
    double t = std::min(0.0, (*inputs_.temperature)[r][c]);
    if (heat_transfer_ && layers_.temperature != nullptr && layers_.upper_index != nullptr &&
        layers_.upper_index->HasRow(r)) {
      const int upper = static_cast<int>((*layers_.upper_index)[r][c]);
      const int level = static_cast<int>((upper + count) * 0.5);
      if (upper <= count && level >= 0 && level <= layers_.temperature->levels())
        t = (*layers_.temperature)[r][c][level];
    }
    UpdateLayerStack(r, c, false, 0, 1.0, d, t);
  });
}

}  // namespace torva
