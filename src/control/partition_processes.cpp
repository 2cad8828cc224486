// The load balance over several processes: process 0 decides with the
// computations of partition.cpp, the distribution layer carries the results.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "control/partition.h"
#include "core/diag_stream.h"
#include "grids/distribution.h"
#include "grids/distribution_partition.h"
#include "grids/distribution_records.h"

namespace torva {

namespace {

// Six 4-byte ints and one 8-byte double. Packing, unpacking and the workers' receive buffers all
// rely on this size, so a new field in RiverCell means changing them together.
constexpr std::size_t kCellBytes = 32;

// Process 0's weights from the times of all processes, with their entries.
std::vector<double> Weights(DiagStream& diag, const std::vector<double>& times) {
  for (std::size_t p = 0; p < times.size(); ++p)
    diag << "received MPI wtime: " << times[p] << " for instance: " << static_cast<int>(p)
         << "[end-entry]";
  std::vector<double> w = PerformanceWeights(times);
  for (std::size_t p = 0; p < w.size(); ++p)
    diag << "MPI performance weight: " << w[p] << " for instance: " << static_cast<int>(p)
         << "[end-entry]";
  return w;
}

// The links of process 0 on every process, cell by cell.
void BroadcastLinks(DiagStream& diag, std::vector<RiverLink>& links) {
  // Collective: every process must make the same broadcasts in the same order. The link count goes
  // first, because it sets how many rounds of cell count and cell bytes follow.
  const bool root = par::Rank() == 0;
  int count = static_cast<int>(links.size());
  par::Broadcast(diag, std::span<int>(&count, 1));
  diag << "After broadcasting numLinks: " << count << " for instance: " << par::Rank()
       << "[end-entry]";
  // Workers start with empty links, whose cell_count of 0 is replaced by the received count before
  // the buffer is sized.
  if (!root) links.assign(static_cast<std::size_t>(std::max(count, 0)), RiverLink());
  for (RiverLink& link : links) {
    int cells = link.cell_count;
    par::Broadcast(diag, std::span<int>(&cells, 1));
    std::vector<std::byte> bytes =
        root ? PackRiverCells(link.GetCells())
             : std::vector<std::byte>(static_cast<std::size_t>(std::max(cells, 0)) * kCellBytes);
    par::Broadcast(diag, std::span<std::byte>(bytes));
    // Process 0 already has the complete links; unpacking is for the workers.
    if (root) continue;
    link.SetCells(UnpackRiverCells(bytes));
    if (!link.GetCells().empty()) {
      // Link number and owner are not sent separately but read from the first cell. This works
      // because BuildRiverLinks makes no link without a cell, and ComputeQuotas gives all cells of
      // a link the link's own owner.
      link.number = link.GetCells().front().link;
      link.owner = link.GetCells().front().link_owner;
    }
  }
}

}  // namespace

// Fields are copied one by one instead of as a whole struct, so padding and member order do not
// matter; index goes before elevation here, unlike in RiverCell. The bytes keep the machine's own
// number format, which both ends must share.
std::vector<std::byte> PackRiverCells(const std::vector<RiverCell>& cells) {
  std::vector<std::byte> bytes(cells.size() * kCellBytes);
  std::byte* p = bytes.data();
  for (const RiverCell& c : cells) {
    const std::int32_t ints[6] = {c.row, c.col, c.link, c.data_owner, c.link_owner, c.index};
    std::memcpy(p, ints, sizeof ints);
    std::memcpy(p + sizeof ints, &c.elevation, sizeof c.elevation);
    p += kCellBytes;
  }
  return bytes;
}

// The inverse of PackRiverCells, with the same int order. Copying through memcpy avoids any need
// for the buffer to be aligned, and trailing bytes short of a full cell are ignored.
std::vector<RiverCell> UnpackRiverCells(std::span<const std::byte> bytes) {
  std::vector<RiverCell> cells(bytes.size() / kCellBytes);
  const std::byte* p = bytes.data();
  for (RiverCell& c : cells) {
    std::int32_t ints[6];
    std::memcpy(ints, p, sizeof ints);
    std::memcpy(&c.elevation, p + sizeof ints, sizeof c.elevation);
    c.row = ints[0];
    c.col = ints[1];
    c.link = ints[2];
    c.data_owner = ints[3];
    c.link_owner = ints[4];
    c.index = ints[5];
    p += kCellBytes;
  }
  return cells;
}

double ProcessTime(DiagStream& diag, const std::string& speed_file) {
  // A file that opens but holds no number still counts as given: the time is then 0 and no
  // benchmark runs.
  if (const std::optional<double> t = ReadSpeedFactor(speed_file)) return *t;
  const double t = MeasureSpeed();
  diag << "MPI wtime: " << t << "for instance: " << par::Rank() << "[end-entry]";
  return t;
}

// Process 0 alone computes the links, quotas and owner grid; everything after that is shared out
// or derived locally. All processes must reach the collective calls in the same order, so none of
// them may sit in a branch for one rank.
Partition PartitionProcesses(DiagStream& diag, const GridGeometry& geometry, const Matrix2* zone,
                             const Matrix2* elevation, const Matrix2* river_links, double time,
                             std::span<const double> row_weights) {
  const int rank = par::Rank();
  const int size = par::Size();
  const int nrows = geometry.nrows;
  const int ncols = geometry.ncols;
  Partition p;
  std::vector<int> first_rows(static_cast<std::size_t>(size), -1);
  std::vector<int> last_rows(static_cast<std::size_t>(size), -1);

  const std::vector<double> times = par::GatherToRoot(diag, time);
  if (rank == 0) {
    const std::vector<double> w = Weights(diag, times);
    const CellClasses classes = ClassifyCells(geometry, *zone, *elevation, river_links);
    p.links = BuildRiverLinks(diag, classes);
    const std::vector<long> quotas = ComputeQuotas(diag, classes.total(), w, p.links);
    CellAssignment assigned =
        AssignCells(diag, geometry, *zone, river_links, quotas, p.links, row_weights);
    p.owners = std::move(assigned.owners);
    first_rows = assigned.first_row;
    last_rows = assigned.last_row;
  }
  BroadcastLinks(diag, p.links);
  par::Barrier();
  // Must follow the broadcast, which brings the link and data owners to the workers. Each process
  // then builds its own groups without further messages.
  p.groups = GroupRiverCells(p.links, rank, size);
  par::Barrier();
  par::Broadcast(diag, std::span<int>(first_rows));
  par::Broadcast(diag, std::span<int>(last_rows));
  p.first_row = first_rows[static_cast<std::size_t>(rank)];
  p.last_row = last_rows[static_cast<std::size_t>(rank)];

  // A worker owning rows 40 to 60 of 100 holds 39 to 61; at the grid's edges the extra row is cut
  // off.
  const int held_first = rank == 0 ? 1 : std::max(p.first_row - 1, 1);
  const int held_last = rank == 0 ? nrows : std::min(p.last_row + 1, nrows);
  // Process 0 keeps the full owner grid from AssignCells; allocating here as well would wipe it.
  if (rank != 0) {
    p.owners = Matrix2(held_first, held_last, ncols, nrows);
    p.owners.Fill(geometry.nodata);
  }
  p.strips = Matrix2(held_first, held_last, ncols, nrows);
  p.halo = Matrix2(held_first, held_last, ncols, nrows);
  p.halo.Fill(geometry.nodata);
  // Has to come before the strip table and the halo marks, as both read the owner rows, and the
  // marks also look at the rows next to a process's own.
  par::SendRowsToWorkers(diag, nrows, ncols, first_rows, last_rows, p.owners);

  FillStripTable(diag, geometry, p.owners, rank, size, p.first_row, p.last_row, p.strips);
  MarkHalo(geometry, p.owners, rank, p.first_row, p.last_row, p.halo);
  // Workers have no zone grid to count with, so they pass a zeroed vector of the right length to
  // receive the counts.
  p.cells_per_process = rank == 0 ? CountCellsPerProcess(geometry, *zone, p.owners, size)
                                  : std::vector<long>(static_cast<std::size_t>(size), 0);
  par::Broadcast(diag, std::span<long>(p.cells_per_process));
  // Built from the marks just made; the exchange then turns what each process asks for into what
  // its partners must send.
  p.halo_receive = BuildReceiveList(geometry, p.halo, p.owners, held_first, held_last);
  p.halo_send = par::ExchangeHaloRequests(diag, p.halo_receive);
  return p;
}

}  // namespace torva
