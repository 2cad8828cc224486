// One entity of a special-output file: a grid (or stack) of the grid table
// sampled at a list of points given by their coordinates, one table column
// per point.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error_codes.h"
#include "grids/grid_geometry.h"

namespace torva {

class DiagStream;
class GridTable;
class Matrix2;

// What files and entities of special output share: set up once by the
// sub-model, which outlives them.
struct SpecialOutputContext {
  DiagStream* diag = nullptr;
  const GridTable* grids = nullptr;
  // Domain and the own rows of this process.
  GridGeometry geometry;
  // "MPIRegions", the owner process of every cell; null: process 0 owns
  // every cell.
  const Matrix2* owners = nullptr;
  int rank = 0;
  // Sub-steps of the soil model per model step.
  int sub_steps = 1;
  // A grid that holds a rate [m/s] where the fluxes summed over the
  // sub-steps are amounts [mm], and the length of a sub-step [s]: its
  // sub-step values are summed as millimetres. Null: none.
  const Matrix2* rate_grid = nullptr;
  double rate_sub_step_seconds = 0.0;
};

class SpecialOutputEntity {
 public:
  // Reads the entity from its block: "ID", "Symbol", "Xcoords", "Ycoords"
  // and the optional "Level". A missing ID or Symbol throws
  // std::out_of_range; the counts and the points are checked (FATAL 1006,
  // 1007, 1008). An ID that names no grid gets a WARNING naming the file.
  SpecialOutputEntity(const SpecialOutputContext& context, std::string_view block,
                      std::string_view file_name);

  // Puts the values of this call into the entity's columns (one per point):
  // a normal entity only at the end of a step (sub_step_flag 0); an entity
  // of summed fluxes at every call, summing sub-steps 1..K and keeping the
  // sum at the end of the step.
  void Collect(double* columns, int sub_step_flag, int sub_step) const;

  // Index of the registered grid-table entry with this internal name, 0
  // when there is none.
  static int FindGridIndex(const GridTable& grids, std::string_view name);
  // Whether a grid of this name holds a flux that is updated at every
  // sub-step.
  static bool IsSubStepFlux(std::string_view id);

  const std::string& id() const { return id_; }
  const std::string& symbol() const { return symbol_; }
  int points() const { return static_cast<int>(x_.size()); }
  double x(int i) const { return x_[static_cast<std::size_t>(i)]; }
  double y(int i) const { return y_[static_cast<std::size_t>(i)]; }
  bool has_levels() const { return !levels_.empty(); }
  int level(int i) const { return levels_[static_cast<std::size_t>(i)]; }
  int column(int i) const { return columns_[static_cast<std::size_t>(i)]; }
  int row(int i) const { return rows_[static_cast<std::size_t>(i)]; }
  int grid_index() const { return grid_index_; }
  bool sums_sub_steps() const { return sums_sub_steps_; }
  // Whether this process supplies the value of point i.
  bool owned(int i) const { return owned_[static_cast<std::size_t>(i)] != 0; }

 private:
  void LocatePoints();
  // The value of point i, or false when the point gives -9999 here.
  bool Sample(int i, double& value) const;

  const SpecialOutputContext* context_;
  std::string id_;
  std::string symbol_;
  std::vector<double> x_;
  std::vector<double> y_;
  std::vector<int> levels_;
  std::vector<int> columns_;
  std::vector<int> rows_;
  std::vector<char> owned_;
  int grid_index_ = 0;
  bool sums_sub_steps_ = false;
};

}  // namespace torva
