// Grid and stack input and output of a model object: thin wrappers over the
// grid file layer that add the directories, the model geometry, the column
// ranges, the relative cell areas, the reading state and the output formats,
// and the output by write code. With several processes the reads hand every
// process its rows (model_object_gridio_mpi.cpp), and only process 0 writes
// grids: distributed data are gathered there first. Binary stacks are
// written by all processes together.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "app/base/model_object.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/signals.h"
#include "core/state_manifest.h"
#include "grids/distribution.h"
#include "grids/distribution_io.h"
#include "grids/distribution_records.h"
#include "grids/netcdf_grid.h"
#include "grids/stack_file.h"
#include "grids/write_code.h"
#include "grids/zones.h"

namespace torva {

namespace {
// Internal names of the coordinate grids of netCDF output.
constexpr std::string_view kLatitudeGrid = "latitude";
constexpr std::string_view kLongitudeGrid = "longitude";
}  // namespace

OutputFormat modelobject::output_format() const {
  return OutputFormat{settings_.write_ascii_grids, settings_.write_double_grids,
                      settings_.write_netcdf_grids};
}

void modelobject::ReadGrid(const std::string& name, Matrix2& dest,
                           const GridReadOptions& requested) {
  GridReadOptions options = requested;
  options.module_name = name_;
  options.zone_grid = ZoneGrid();
  options.log_file = "modell_" + std::to_string(rank_) + ".log";
  read_state_.mapping = image_conversion_;
  read_state_.netcdf = netcdf_reader_.get();
  const std::string path = PrependDirectory(settings_.input_directory, name);
  const StripLayout layout = DistributionLayout();
  if (IsDistributed(layout) && !options.local) {
    ReadGridDistributed(path, dest, options, layout);
    return;
  }
  torva::ReadGrid(*diag_, geometry(), path, dest, options, read_state_);
  // Read alone on a process of a distributed run: keep its own rows unless
  // the whole grid is wanted.
  if (options.local && !options.keep_whole && IsDistributed(layout))
    KeepOwnRows(dest, options.halo);
}

bool modelobject::GridFileExists(const std::string& name) {
  const std::string path = PrependDirectory(settings_.input_directory, name);
  int present = rank_ == 0 && std::filesystem::exists(path) ? 1 : 0;
  par::Broadcast(&present, 1, 0);
  return present != 0;
}

void modelobject::CheckStateFolder(const std::string& name) {
  CheckStateFileFolder(*diag_, PrependDirectory(settings_.input_directory, name));
}

int modelobject::ReadStack(const std::string& name, Matrix3& dest, bool keep_whole) {
  const StripLayout layout = DistributionLayout();
  if (IsDistributed(layout))
    return ReadStackDistributed(PrependDirectory(settings_.input_directory, name), dest, keep_whole,
                                layout);
  StackReadOptions options;
  options.module_name = name_;
  options.zone_grid_file = grid_table().zone_entry().file_name;
  return torva::ReadStack(*diag_, geometry(), PrependDirectory(settings_.input_directory, name),
                          dest, options, read_state_.header);
}

const std::vector<ColumnRange>& modelobject::output_columns() const {
  if (column_ranges_.empty() && settings_.zones != nullptr) return settings_.zones->columns;
  return column_ranges_;
}

namespace {

// The write context of a model object; the statistics of a binary write go
// to its running statistics.
GridWriteContext WriteContext(modelobject& object, const std::vector<ColumnRange>& ranges,
                              const Matrix2* rel_cell_area, NetcdfGridWriter* writer) {
  GridWriteContext context;
  context.ranges = &ranges;
  context.rel_cell_area = rel_cell_area;
  context.netcdf = writer;
  const GridTable& table = object.grid_table();
  const auto coordinate = [&](std::string_view id) -> const Matrix2* {
    const int index = object.FindGrid(id, true);
    return index != 0 ? table[index].data : nullptr;
  };
  context.latitude = coordinate(kLatitudeGrid);
  context.longitude = coordinate(kLongitudeGrid);
  context.counted = [&object](double value, double weight) {
    object.AddToStatistics(value, weight);
  };
  return context;
}

}  // namespace

// Grids are written by process 0 alone: the caller has gathered the grid
// there. A write on another process would overwrite process 0's file with
// that process's rows only, so it is passed over.
void modelobject::WriteGrid(const std::string& name, const Matrix2& grid, OutputFormat format) {
  if (rank_ != 0) return;
  WriteProcessGrid(name, grid, format);
}

std::string modelobject::GridOutputPath(const std::string& name) {
  const std::string path = PrependDirectory(settings_.output_directory, name);
  return settings_.write_netcdf_grids ? NetcdfFileName(path) : path;
}

void modelobject::WriteProcessGrid(const std::string& name, const Matrix2& grid,
                                   OutputFormat format) {
  if (!format.ascii && !format.netcdf) ResetStatistics(geometry().nodata);
  const std::string path = PrependDirectory(settings_.output_directory, name);
  torva::WriteGrid(*diag_, geometry(), path, grid, format,
                   WriteContext(*this, output_columns(), rel_cell_area_, netcdf_writer_.get()),
                   &read_state_.header);
}

void modelobject::WriteGridMatrix(const std::string& name, Matrix2& grid, OutputFormat format) {
  if (rank_ != 0) return;
  if (!format.ascii && !format.netcdf) ResetStatistics(geometry().nodata);
  const std::string path = PrependDirectory(settings_.output_directory, name);
  torva::WriteGridMatrix(
      *diag_, geometry(), path, grid, format,
      WriteContext(*this, output_columns(), rel_cell_area_, netcdf_writer_.get()),
      &read_state_.header);
}

// With several processes a binary stack is written by all of them together,
// each its own cells; ASCII and netCDF stacks by process 0 alone, which holds
// the stack that the caller gathered.
void modelobject::WriteStack(const std::string& name, const Matrix3& stack, int levels,
                             OutputFormat format) {
  if (par::IsParallelBuild() && size_ > 1) {
    const StripLayout layout = DistributionLayout();
    if (!format.ascii && !format.netcdf && IsDistributed(layout)) {
      WriteStackTogether(PrependDirectory(settings_.output_directory, name), stack, levels,
                         format.dbl, layout);
      return;
    }
    if (rank_ != 0) return;
  }
  const GridWriteContext context =
      WriteContext(*this, output_columns(), rel_cell_area_, netcdf_writer_.get());
  torva::WriteStack(*diag_, geometry(), PrependDirectory(settings_.output_directory, name), stack,
                    levels, format, &context);
}

namespace {

WriteMoment MomentOf(const modelobject& object) {
  WriteMoment m;
  const ModelDate& d = object.current_date();
  m.date = d;
  m.key = TimeKey(d);
  m.stop_key = object.write_key();
  m.shift_hours = object.GetMinToIntEndHours();
  return m;
}

}  // namespace

// The domain cells of a grid held whole, no-data elsewhere; empty without a
// zone grid or when the grid lacks rows.
Matrix2 modelobject::DomainCopy(const Matrix2& grid) const {
  const GridGeometry& g = geometry();
  const Matrix2* zone = ZoneGrid();
  if (zone == nullptr || rank_ != 0) return Matrix2();
  for (int r = 1; r <= g.nrows; ++r)
    if (!grid.HasRow(r) || !zone->HasRow(r)) return Matrix2();
  Matrix2 copy(1, g.nrows, g.ncols, g.nrows);
  for (int r = 1; r <= g.nrows; ++r)
    for (int c = 1; c <= g.ncols; ++c)
      copy[r][c] = (*zone)[r][c] != g.nodata ? grid[r][c] : g.nodata;
  return copy;
}

// Only process 0 writes. With own cells only and several processes the grid
// and its sums are distributed: every process takes part in gathering each
// matrix on process 0 before it is written.
bool modelobject::WriteGridOutputs(int index, int own_cells_only, bool more_calls_follow,
                                   bool derived) {
  if (index < 1 || index > kGridTableFullIndex) return false;
  GridTableEntry& e = grid_table()[index];
  if (e.data == nullptr || !e.writes()) return false;
  const StripLayout layout = DistributionLayout();
  WriteCodeScope scope;
  scope.model = &geometry();
  scope.ranges = &output_columns();
  scope.zone = ZoneGrid();
  scope.owners = layout.owners;
  scope.rank = rank_;
  scope.own_cells_only = own_cells_only != 0;

  const OutputFormat f = output_format();
  const bool gather = own_cells_only != 0 && size_ > 1;
  // A gathered grid holds the domain cells and no-data elsewhere; a grid of
  // one process is written the same way, so the file does not depend on the
  // number of processes.
  auto whole_grid = [&](const Matrix2& grid) {
    if (gather) return MPIGatherGridCopy(0, &grid);
    return own_cells_only != 0 ? DomainCopy(grid) : Matrix2();
  };
  WriteCodeIo io;
  bool own_name = false;
  io.write_grid = [&](const std::string& name, const Matrix2& grid) {
    // The grid under its own name is the state a later run reads back.
    std::optional<StateWriteScope> state;
    if (name == e.output_name) {
      if (!derived) state.emplace();
      own_name = true;
    }
    const Matrix2 whole = whole_grid(grid);
    WriteGrid(name, whole.empty() ? grid : whole, f);
  };
  io.write_matrix = [&](const std::string& name, Matrix2& grid) {
    Matrix2 whole = whole_grid(grid);
    WriteGridMatrix(name, whole.empty() ? grid : whole, f);
  };
  io.find_grid = [&](const std::string& id) -> const Matrix2* {
    const Matrix2* grid = grid_table()[GridIndex(id)].data;
    if (grid == nullptr)
      Fatal(*diag_, kCodeGridMissing,
            id + " holds no grid data (a stack?), but " + name_ + " needs it as a grid for " +
                e.identifier);
    return grid;
  };
  ServeGridWriteCode(e, MomentOf(*this), scope, more_calls_follow, io);
  return own_name;
}

void modelobject::WriteStackByCode(int index) {
  if (index < 1 || index > kGridTableFullIndex) return;
  GridTableEntry& e = grid_table()[index];
  if ((e.ones == 0 && e.tens == 0) || e.stack == nullptr) return;
  const std::vector<std::string> names = StackWriteNames(e, MomentOf(*this));
  if (names.empty()) return;
  if (e.ones == 2 || e.ones == 5) WarnCollidingStacks(index);
  // ASCII and netCDF stacks are gathered on process 0, which writes them;
  // binary stacks are written by every process, each its own cells.
  const OutputFormat f = output_format();
  const Matrix3 whole =
      size_ > 1 && (f.ascii || f.netcdf) ? MPIGatherStackCopy(index, e.stack) : Matrix3();
  for (const std::string& name : names) {
    std::optional<StateWriteScope> state;
    if (name == e.file_name) state.emplace();
    WriteStack(name, whole.empty() ? *e.stack : whole, e.levels, f);
  }
}

void modelobject::WriteStackTogether(const std::string& path, const Matrix3& stack, int levels,
                                     bool dbl, const StripLayout& layout) {
  CtrlCGuard guard;
  if (levels < 0 || levels > stack.levels())
    Fatal(*diag_, kCodeWriteError,
          "cannot write stack " + path + " with " + std::to_string(levels) +
              " levels above level 0: the stack holds " + std::to_string(stack.levels()));
  if (levels == stack.levels()) {
    par::WriteStackFile(*diag_, path, geometry(), dbl, layout, stack);
    return;
  }
  // Fewer levels than held: the rows of this process, cut to those levels.
  const int ncols = geometry().ncols;
  Matrix3 cut = matrix_3d(stack.first_row(), stack.last_row(), 1, ncols, levels,
                          std::max(stack.capacity(), geometry().nrows));
  for (int r = stack.first_row(); r <= stack.last_row(); ++r)
    if (stack.HasRow(r))
      for (int c = 1; c <= ncols; ++c) std::copy_n(stack[r][c], levels + 1, cut[r][c]);
  par::WriteStackFile(*diag_, path, geometry(), dbl, layout, cut);
}

// Dated stack names keep four characters of the stem: two stacks whose
// shortened stems agree would write the same files. The names stay; the
// user is told once per pair.
void modelobject::WarnCollidingStacks(int index) {
  const GridTable& table = grid_table();
  const GridTableEntry& e = table[index];
  const auto shortened = [](const std::string& file) {
    const OutputNameParts parts = SplitOutputName(file);
    return parts.directory + parts.stem.substr(0, 4);
  };
  const std::string mine = shortened(e.file_name);
  for (int other = 1; other <= kLastGridIndex; ++other) {
    const GridTableEntry& o = table[other];
    if (other == index || !o.in_use || o.stack == nullptr || (o.ones != 2 && o.ones != 5) ||
        shortened(o.file_name) != mine)
      continue;
    if (!warned_stack_pairs_.insert({std::min(index, other), std::max(index, other)}).second)
      continue;
    *diag_ << "WARNING: the stacks " << e.identifier << " (" << e.file_name << ") and "
           << o.identifier << " (" << o.file_name << ") give the same dated output names " << mine
           << "_YYYYMMDD.HHH; the later write of a date replaces the earlier one"
           << "[end-entry]";
  }
}

}  // namespace torva
