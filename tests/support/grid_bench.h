// A bench for sub-model tests on a small grid: the model fixture with its
// grid table, a model object that registers the grids the test puts there,
// and the program's partition of the zone grid over the processes that run
// the test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/base/teilmodell_fixture.h"
#include "control/partition.h"
#include "grids/distribution.h"
#include "grids/distribution_strips.h"
#include "grids/zones.h"

namespace torva::test {

// The program's partition `p` of `zone` over the processes that run the
// test, every process equally fast (every process calls it at the same
// point): this process's rows and halo lists go into `settings`, the owner
// grid and the strip table into the grid table through `registrar`, each at
// the entry `next_index` gives at the time.
inline void SetPartition(Partition& p, DiagStream& diag, ModelSettings& settings,
                         NamedModelObject& registrar, Matrix2& zone, Matrix2& elevation,
                         const std::function<int()>& next_index) {
  GridGeometry& g = settings.geometry;
  const bool root = par::Rank() == 0;
  p = par::Size() > 1 ? PartitionProcesses(diag, g, root ? &zone : nullptr,
                                           root ? &elevation : nullptr, nullptr, 1.0)
                      : PartitionOneProcess(diag, g, zone, elevation, nullptr);
  g.first_row = p.first_row;
  g.last_row = p.last_row;
  settings.cells_per_process = p.cells_per_process;
  settings.halo_send = p.halo_send;
  settings.halo_receive = p.halo_receive;
  registrar.RegisterGrid(next_index(),
                         GridSpec{.file = "regions",
                                  .data = &p.owners,
                                  .identifier = "MPIRegions",
                                  .rows = RowRange{p.owners.first_row(), p.owners.last_row()}});
  registrar.RegisterGrid(next_index(),
                         GridSpec{.file = "helper",
                                  .data = &p.strips,
                                  .identifier = kStripTableId,
                                  .rows = RowRange{p.strips.first_row(), p.strips.last_row()}});
}

// The grids of a sub-model test: a fixture class derives from it, and its
// model goes before the bench's grids and table.
class GridBench {
 public:
  // A fresh fixture of `nrows` x `ncols` cells with an empty grid table.
  // Whatever used the previous one must be gone.
  void NewBench(int nrows, int ncols) {
    registrar_.reset();
    partition_.reset();
    grids_.clear();
    fx_ = std::make_unique<SubModelFixture>(nrows, ncols);
  }
  // The zone grid (entry 1) and the elevation grid (entry 2, named
  // `elevation_id`), row by row, and the zones ranked into the settings.
  void PutZones(const std::vector<double>& zones, const std::vector<double>& elevation,
                const std::string& elevation_id = "elevation") {
    registrar_ = std::make_unique<NamedModelObject>(fx_->settings, "defaultini");
    Put(1, "zones.asc", "zone_grid", zones);
    Put(2, "elevation.asc", elevation_id, elevation);
    fx_->settings.zones = std::make_shared<const ZoneData>(
        RankZones(fx_->settings.geometry, *grids_[0], nullptr, "zones.asc", "test", fx_->diag));
  }

  // A whole grid of the given values, row by row.
  Matrix2 Values(const std::vector<double>& values) const {
    const GridGeometry& g = fx_->settings.geometry;
    Matrix2 m(1, g.nrows, g.ncols, g.nrows);
    for (int r = 1; r <= g.nrows; ++r)
      for (int c = 1; c <= g.ncols; ++c)
        m[r][c] = values[static_cast<std::size_t>((r - 1) * g.ncols + c - 1)];
    return m;
  }
  // Registers a grid of the given values (row by row) at `index`.
  Matrix2* Put(int index, const std::string& file, const std::string& id,
               const std::vector<double>& values) {
    grids_.push_back(std::make_unique<Matrix2>(Values(values)));
    registrar_->RegisterGrid(index, GridSpec{.file = file,
                                             .data = grids_.back().get(),
                                             .identifier = id,
                                             .rows = RowRange{1, fx_->settings.geometry.nrows}});
    return grids_.back().get();
  }
  Matrix2* Put(const std::string& id, const std::vector<double>& values) {
    return Put(fx_->grids.FirstFreeIndex(), id + ".asc", id, values);
  }
  Matrix2* Put(const std::string& id, double value) {
    const GridGeometry& g = fx_->settings.geometry;
    return Put(id, std::vector<double>(static_cast<std::size_t>(g.nrows * g.ncols), value));
  }
  // Takes a grid out of the table.
  void Remove(const std::string& id) {
    const int index = fx_->grids.Search(id);
    ASSERT_NE(index, 0) << id;
    fx_->grids.Release(index);
  }
  // The grid of `id` in the table, which must hold it.
  Matrix2& Grid(const std::string& id) {
    const int index = fx_->grids.Search(id);
    EXPECT_NE(index, 0) << id;
    return *fx_->grids[index].data;
  }
  // The table's entry of `id`, or none.
  const GridTableEntry* Entry(const std::string& id) const {
    const int index = fx_->grids.Search(id);
    return index != 0 ? &fx_->grids[index] : nullptr;
  }
  // How many entries of the table hold `id`.
  int Count(const std::string& id) const {
    int n = 0;
    for (int i = 1; i < kGridTableSize; ++i)
      if (fx_->grids[i].identifier == id) ++n;
    return n;
  }
  // The program's partition of the zone grid (see SetPartition); call after
  // PutZones and before building the model.
  void Partition() {
    partition_ = std::make_unique<torva::Partition>();
    SetPartition(*partition_, fx_->diag, fx_->settings, *registrar_, *grids_[0], *grids_[1],
                 [&] { return fx_->grids.FirstFreeIndex(); });
  }
  std::string Screen() const { return fx_->screen.str(); }

  std::unique_ptr<SubModelFixture> fx_;
  std::unique_ptr<torva::Partition> partition_;
  std::unique_ptr<NamedModelObject> registrar_;
  std::deque<std::unique_ptr<Matrix2>> grids_;
};

}  // namespace torva::test
