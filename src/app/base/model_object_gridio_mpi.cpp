// The row-strip distribution of a model object: the partition as the
// exchanges see it, the exchange operations on the entries of the grid
// table, and the reads that hand every process its rows: process 0 reads and
// sends the strips out, or every process reads its own rows of a binary file
// with MPI-IO.
#include <algorithm>
#include <array>
#include <climits>
#include <span>
#include <string>
#include <type_traits>

#include "app/base/model_object.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/signals.h"
#include "grids/distribution.h"
#include "grids/distribution_cells.h"
#include "grids/distribution_io.h"
#include "grids/distribution_records.h"
#include "grids/distribution_strips.h"
#include "grids/hole_filling.h"
#include "grids/stack_file.h"
#include "grids/zones.h"

namespace torva {

namespace {

// The matrix an exchange works on: the given one when it holds rows, else
// the data (grid) or stack of the entry.
template <typename M>
M& Operand(DiagStream& diag, GridTable& table, int index, M* given, std::string_view operation) {
  if (given != nullptr && !given->empty()) return *given;
  if (index >= 1 && index <= kLastGridIndex) {
    GridTableEntry& e = table[index];
    if constexpr (std::is_same_v<std::remove_const_t<M>, Matrix2>) {
      if (e.data != nullptr) return *e.data;
    } else {
      if (e.stack != nullptr) return *e.stack;
    }
  }
  Fatal(diag, kCodeNoLevelCount,
        std::string(operation) + ": grid-table entry " + std::to_string(index) +
            " holds no matrix to exchange and none is given");
}

std::string IdentifierOf(const GridTable& table, int index) {
  return index >= 1 && index <= kLastGridIndex ? table[index].identifier : std::string();
}

// The code of the FatalError that `f` throws, 0 when it throws none.
template <typename F>
int CodeOf(F&& f) {
  try {
    f();
  } catch (const FatalError& e) {
    return e.code;
  }
  return 0;
}

// Every process learns the outcome of process 0's part of a read; a failure
// there (its entry written on process 0) ends the read on every process
// with the same code, so that no process waits for a message that never
// comes.
void ShareOutcome(DiagStream& diag, int code) {
  std::array<int, 1> shared{code};
  par::Broadcast(diag, std::span<int>(shared));
  if (shared[0] != 0) throw FatalError{shared[0]};
}

}  // namespace

StripLayout modelobject::DistributionLayout() {
  if (owner_grid_ == nullptr)
    if (const int i = FindGrid(kOwnerGridId, true)) owner_grid_ = grid_table()[i].data;
  if (strip_table_ == nullptr)
    if (const int i = FindGrid(kStripTableId, true)) strip_table_ = grid_table()[i].data;
  const GridGeometry& g = geometry();
  StripLayout layout;
  layout.nrows = g.nrows;
  layout.ncols = g.ncols;
  layout.nodata = g.nodata;
  layout.first_row = g.first_row;
  layout.last_row = g.last_row;
  layout.owners = owner_grid_;
  layout.strips = strip_table_;
  if (!output_columns().empty()) layout.columns = &output_columns();
  layout.halo_send = &settings_.halo_send;
  layout.halo_receive = &settings_.halo_receive;
  return layout;
}

std::pair<int, int> modelobject::OwnRows(bool halo) const {
  const GridGeometry& g = geometry();
  int first = g.first_row;
  int last = g.last_row;
  if (halo) {
    if (first > 1) --first;
    if (last < g.nrows) ++last;
  }
  return {first, last};
}

void modelobject::MPIScatterGrid(int index, Matrix2* grid) {
  const StripLayout layout = DistributionLayout();
  if (!IsDistributed(layout)) return;
  par::ScatterGrid(*diag_, layout, Operand(*diag_, grid_table(), index, grid, "MPIScatterGrid"));
}

void modelobject::MPIGatherGrid(int index, Matrix2* grid) {
  const StripLayout layout = DistributionLayout();
  if (!IsDistributed(layout)) return;
  par::GatherGrid(*diag_, layout, Operand(*diag_, grid_table(), index, grid, "MPIGatherGrid"));
}

Matrix2 modelobject::MPIGatherGridCopy(int index, const Matrix2* grid) {
  const StripLayout layout = DistributionLayout();
  if (!IsDistributed(layout)) return Matrix2();
  return par::GatherGridCopy(*diag_, layout,
                             Operand(*diag_, grid_table(), index, grid, "MPIGatherGridCopy"));
}

void modelobject::MPIGatherStack(int index, Matrix3* stack) {
  const StripLayout layout = DistributionLayout();
  if (!IsDistributed(layout)) return;
  Matrix3& s = Operand(*diag_, grid_table(), index, stack, "MPIGatherStack");
  *diag_ << "synchronising stack " + IdentifierOf(grid_table(), index) + " for mpi-rank " +
                std::to_string(rank_)
         << std::string(kEndEntry);
  par::GatherStack(*diag_, layout, s);
}

Matrix3 modelobject::MPIGatherStackCopy(int index, const Matrix3* stack) {
  const StripLayout layout = DistributionLayout();
  if (!IsDistributed(layout)) return Matrix3();
  const Matrix3& s = Operand(*diag_, grid_table(), index, stack, "MPIGatherStackCopy");
  *diag_ << "synchronising stack " + IdentifierOf(grid_table(), index) + " for mpi-rank " +
                std::to_string(rank_)
         << std::string(kEndEntry);
  return par::GatherStackCopy(*diag_, layout, s);
}

void modelobject::MPIScatterStack(int index, Matrix3* stack, int levels) {
  const StripLayout layout = DistributionLayout();
  if (!IsDistributed(layout)) return;
  int count = levels;
  if (index > 0) {
    if (index <= kLastGridIndex) count = grid_table()[index].levels;
  } else if (levels == 0) {
    Fatal(*diag_, kCodeNoLevelCount,
          "no level-count given as (optional) parameter to MPIScatterStack. Please report to the "
          "author.");
  }
  Matrix3& s = Operand(*diag_, grid_table(), index, stack, "MPIScatterStack");
  // A strip carries every level of its cells as the stack holds them.
  if (count != s.levels())
    Fatal(*diag_, kCodeNoLevelCount,
          "MPIScatterStack: level count " + std::to_string(count) + " of stack " +
              IdentifierOf(grid_table(), index) + " differs from the " +
              std::to_string(s.levels()) + " levels above level 0 that the stack holds");
  if (index > 0)
    *diag_ << "re-distributing stack " + IdentifierOf(grid_table(), index) + " for mpi-rank " +
                  std::to_string(rank_)
           << std::string(kEndEntry);
  par::ScatterStack(*diag_, layout, s);
}

void modelobject::MPIExchangeHalo(int index, Matrix2* grid) {
  if (index < 0) return;
  MPIExchangeHaloGrid(index, grid);
}

void modelobject::MPIExchangeHaloGrid(int index, Matrix2* grid) {
  if (!par::IsParallelBuild() || size_ < 2) return;
  const StripLayout layout = DistributionLayout();
  par::ExchangeHaloGrid(*diag_, layout,
                        Operand(*diag_, grid_table(), index, grid, "MPIExchangeHaloGrid"));
}

void modelobject::MPIExchangeHaloStack(int index, Matrix3* stack) {
  if (!par::IsParallelBuild() || size_ < 2) return;
  const StripLayout layout = DistributionLayout();
  par::ExchangeHaloStack(*diag_, layout,
                         Operand(*diag_, grid_table(), index, stack, "MPIExchangeHaloStack"));
}

void modelobject::MPIReduceRecords(double* records, int n, bool sum_field4) {
  par::ReduceRecords(*diag_, records, n, sum_field4);
}

void modelobject::MPIBcastRecords(double* records, int n) {
  par::BroadcastRecords(*diag_, records, n);
}

void modelobject::MPIGatherMaskedCells(int value_index, int mask_index,
                                       std::span<const long> counts, Matrix2* target) {
  const StripLayout layout = DistributionLayout();
  Matrix2& values = Operand(*diag_, grid_table(), value_index, static_cast<Matrix2*>(nullptr),
                            "MPIGatherMaskedCells");
  const Matrix2& mask = Operand(*diag_, grid_table(), mask_index,
                                static_cast<const Matrix2*>(nullptr), "MPIGatherMaskedCells");
  par::GatherMaskedCells(*diag_, layout, values, mask, counts, target);
}

void modelobject::MPIScatterMaskedCells(int value_index, int mask_index,
                                        std::span<const long> counts) {
  const StripLayout layout = DistributionLayout();
  Matrix2& values = Operand(*diag_, grid_table(), value_index, static_cast<Matrix2*>(nullptr),
                            "MPIScatterMaskedCells");
  const Matrix2& mask = Operand(*diag_, grid_table(), mask_index,
                                static_cast<const Matrix2*>(nullptr), "MPIScatterMaskedCells");
  par::ScatterMaskedCells(*diag_, layout, values, mask, counts);
}

void modelobject::KeepOwnRows(Matrix2& grid, bool halo) {
  const GridGeometry& g = geometry();
  const auto [first, last] = OwnRows(halo);
  Matrix2 own = matrix(first, last, 1, g.ncols, g.nrows);
  for (int r = first; r <= last; ++r) std::copy(grid[r], grid[r] + g.ncols + 1, own[r]);
  grid = std::move(own);
}

// Process 0 identifies the file and tells the others its format and header.
// The broadcasts order the processes; no barrier is needed between the
// steps. A binary grid of the model's geometry that is neither filled nor kept
// whole is then read by every process, its own rows at their offsets; any
// other grid is read whole by process 0 and sent out in row strips.
void modelobject::ReadGridDistributed(const std::string& path, Matrix2& dest,
                                      const GridReadOptions& options, const StripLayout& layout) {
  const bool keep_whole = options.keep_whole;
  const bool halo = options.halo;
  CtrlCGuard guard;
  const GridGeometry& g = geometry();
  const bool root = rank_ == 0;
  GridFileProbe probe;
  // Outcome, format and header values 1..6 of process 0's probe.
  std::array<double, 8> info{};
  if (root) {
    info[0] = CodeOf([&] {
      probe = ProbeGridFile(*diag_, g, path, options);
      // A regular binary grid too short for its rows fails here, on every
      // process alike, rather than in the read of some processes.
      const bool binary =
          probe.format == GridFormat::kBinarySingle || probe.format == GridFormat::kBinaryDouble;
      const long long width = probe.format == GridFormat::kBinaryDouble ? 8 : 4;
      const long long size = FileSize(probe.path);
      if (binary && probe.regular && size >= 0 &&
          size < (12 + static_cast<long long>(g.nrows) * g.ncols) * width)
        Fatal(*diag_, kCodeGridRead, "error reading double grid " + probe.path);
    });
    info[1] = static_cast<double>(probe.format);
    for (int k = 1; k <= 6; ++k) info[static_cast<std::size_t>(k + 1)] = probe.header[k];
  }
  par::Broadcast(*diag_, std::span<double>(info));
  if (info[0] != 0.0) throw FatalError{static_cast<int>(info[0])};
  GridHeader header = probe.header;
  if (!root)
    for (int k = 1; k <= 6; ++k) header[k] = info[static_cast<std::size_t>(k + 1)];
  read_state_.header = header;

  const auto format = static_cast<GridFormat>(static_cast<int>(info[1]));
  const bool binary = format == GridFormat::kBinarySingle || format == GridFormat::kBinaryDouble;
  const bool collective = binary && IsRegularGrid(g, header) &&
                          HoleFillFromCode(options.fill_code) == HoleFill::kNone && !keep_whole;
  auto [first, last] = OwnRows(halo);
  if (root && !collective) {
    first = 1;
    last = g.nrows;
  }

  const std::size_t cut = path.find('<', 1);
  const std::string file = cut == std::string::npos ? path : path.substr(0, cut);
  if (options.allocate) {
    dest = matrix(first, last, 1, g.ncols, g.nrows);
    dest.Fill(g.nodata);
  } else if (dest.empty()) {
    Fatal(
        *diag_, kCodeGridRead,
        "error reading grid " + file + " no memory allocated (pointer given to function is NULL)");
  } else {
    for (int r = first; r <= last; ++r)
      if (!dest.HasRow(r) || dest.last_col() < g.ncols)
        Fatal(*diag_, kCodeGridRead,
              "error reading grid " + file + ": the matrix given does not hold rows " +
                  std::to_string(first) + ".." + std::to_string(last) + " and columns 1.." +
                  std::to_string(g.ncols));
  }

  if (collective) {
    if (root) probe.file.Close(*diag_, kCodeGridClose, "error closing grid " + file);
    par::ReadGridRows(*diag_, file, g.ncols, format == GridFormat::kBinaryDouble, first, last,
                      dest);
    MapFileNoData(dest, first, last, g.ncols, header[6], g.nodata);
  } else {
    int code = 0;
    if (root)
      code = CodeOf([&] {
        ReadGridData(*diag_, g, probe, dest, read_state_);
        FillGridHoles(*diag_, g, probe, dest, options);
      });
    ShareOutcome(*diag_, code);
    par::ScatterGrid(*diag_, layout, dest);
    if (root && !keep_whole) KeepOwnRows(dest, halo);
  }
  if (halo) par::ExchangeHaloGrid(*diag_, layout, dest);
}

// Binary stacks that are not kept whole are read by every process, its own
// rows in one read; ASCII stacks and whole copies are read by process 0 and
// sent out in row strips.
int modelobject::ReadStackDistributed(const std::string& path, Matrix3& dest, bool keep_whole,
                                      const StripLayout& layout) {
  CtrlCGuard guard;
  const GridGeometry& g = geometry();
  const bool root = rank_ == 0;
  StackReadOptions options;
  options.module_name = name_;
  options.zone_grid_file = grid_table().zone_entry().file_name;
  StackFileProbe probe;
  // Outcome, form, header values 1..6 and the level count of process 0.
  std::array<double, 9> info{};
  if (root) {
    info[0] = CodeOf([&] { probe = ProbeStackFile(*diag_, g, path, options); });
    info[1] = static_cast<double>(probe.form);
    for (int k = 1; k <= 6; ++k) info[static_cast<std::size_t>(k + 1)] = probe.header[k];
    info[8] = probe.levels;
  }
  par::Broadcast(*diag_, std::span<double>(info));
  if (info[0] != 0.0) throw FatalError{static_cast<int>(info[0])};
  GridHeader header = probe.header;
  if (!root) {
    for (int k = 1; k <= 6; ++k) header[k] = info[static_cast<std::size_t>(k + 1)];
    header[12] = info[8];
  }
  read_state_.header = header;
  const auto form = static_cast<StackForm>(static_cast<int>(info[1]));
  const int levels = static_cast<int>(info[8]);
  const bool collective = form != StackForm::kAscii && !keep_whole;
  auto [first, last] = OwnRows(false);
  if (root && !collective) {
    first = 1;
    last = g.nrows;
  }

  dest = matrix_3d(first, last, 1, g.ncols, levels, g.nrows);
  if (collective) {
    if (root) probe.file.Close(*diag_, kCodeGridClose, "error closing grid " + path);
    par::ReadStackRows(*diag_, path, g.ncols, form == StackForm::kDouble, first, last, dest);
    return levels;
  }
  int code = 0;
  if (root) code = CodeOf([&] { ReadStackData(*diag_, g, probe, dest); });
  ShareOutcome(*diag_, code);
  par::ScatterStack(*diag_, layout, dest);
  if (!root) {
    // Cells of other processes and outside the domain keep only level 0:
    // the exchanges' reading of the owner grid, where no-data is no process
    // and a worker owns nothing without the grid.
    CellGrids grids;
    grids.owners = layout.owners;
    CellRules rules;
    rules.owner = CellRules::Owner::kAboveNoDataEqualsRank;
    rules.without_owner_grid = CellRules::WithoutOwnerGrid::kProcessZero;
    const CellDomain cells(g, rank_, grids, rules);
    for (int r = first; r <= last; ++r) {
      const CellDomain::Row row = cells.row(r);
      for (int c = 1; c <= g.ncols; ++c)
        if (!row.Owned(c))
          for (int l = 1; l <= levels; ++l) dest[r][c][l] = g.nodata;
    }
  } else if (!keep_whole) {
    const auto [own_first, own_last] = OwnRows(false);
    Matrix3 own = matrix_3d(own_first, own_last, 1, g.ncols, levels, g.nrows);
    const std::size_t per_row = static_cast<std::size_t>(g.ncols) * (levels + 1);
    for (int r = own_first; r <= own_last; ++r) std::copy_n(dest[r][1], per_row, own[r][1]);
    dest = std::move(own);
  }
  return levels;
}

}  // namespace torva
