/*
 * Turns process times into speed weights, the weights into cell quotas, and the quotas into an
 * owner grid that gives each domain cell a process. River cells are sorted into links first,
 * because the quota step hands out whole links and the walk over the grid then does not charge
 * their cells. The link structures are filled in stages: the quota step sets who computes a link,
 * the assignment sets who holds each cell's data, and the grouping needs both. Strip table, halo
 * marks and receive list are read off the finished owner grid. The steps share no state beyond
 * their arguments.
 */
#include "control/partition.h"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/parallel_rows.h"
#include "grids/cell_domain.h"

namespace torva {

namespace {

constexpr int kBenchmarkSize = 1000;
constexpr int kBenchmarkRounds = 30;
// 1 / 1e-300 is 1e300, still finite, while inverting a subnormal time such as 1e-310 overflows to
// infinity, and infinity divided by an infinite sum would be NaN.
constexpr double kSmallestTime = 1e-300;

// A grid value as an int by truncation, clamped to the int range.
int TruncatedInt(double v) {
  // The negated comparison also catches NaN, which becomes INT_MIN. Converting NaN or an
  // out-of-range double straight to int is undefined behaviour, so both limits are tested before
  // the cast.
  if (!(v > static_cast<double>(INT_MIN))) return INT_MIN;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(v);
}

// A row the grid does not hold counts as outside the domain. HasRow must be tested first, since
// the element access relies on the row being there.
bool InDomain(const GridGeometry& g, const Matrix2& zone, int r, int c) {
  return zone.HasRow(r) && zone[r][c] > g.nodata;
}

// Any value above 0 marks a river cell, so 0.5 does too, although its truncated link number is 0.
bool IsRiverCell(const Matrix2* river_links, int r, int c) {
  return river_links != nullptr && river_links->HasRow(r) && (*river_links)[r][c] > 0.0;
}

// floor(cells * weight + 0.4999), kept within 0..cells.
long RoundedShare(long cells, double weight) {
  // An exact half rounds down: 10 cells at weight 0.25 give 2.5 + 0.4999 = 2.9999, so 2, while 2.6
  // becomes 3.0999, so 3.
  const double share = std::floor(static_cast<double>(cells) * weight + 0.4999);
  // Written as a negation so that a NaN share also ends as 0 instead of reaching the cast.
  if (!(share > 0.0)) return 0;
  return share < static_cast<double>(cells) ? static_cast<long>(share) : cells;
}

// The cells the owner grid gives to this process, read as the exchanges
// read it: an owner value must lie above no-data.
CellDomain OwnCellsOf(const GridGeometry& geometry, const Matrix2& owners, int rank) {
  CellGrids grids;
  grids.owners = &owners;
  CellRules rules;
  rules.owner = CellRules::Owner::kAboveNoDataEqualsRank;
  return CellDomain(geometry, rank, grids, rules);
}

// The count reported is the first pair that did not fit, so one more than the room; the row may
// hold further runs after it.
[[noreturn]] void TooManyStrips(DiagStream& diag, int row, int pairs, int room) {
  Fatal(diag, kCodePartition,
        "MPI-Regions: to much strips to be stored in a grid row in row " + std::to_string(row) +
            " (" + std::to_string(pairs) + " strips, room for " + std::to_string(room) + ")");
}

}  // namespace

std::optional<double> ReadSpeedFactor(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  double t = 0.0;
  // An unreadable number becomes 0, which PerformanceWeights treats as an inverse of 1, the same
  // as a time of 1.
  if (!(in >> t)) t = 0.0;
  return t;
}

// Times 1 and 3 give inverses 1 and 0.3333 with sum 1.3333, hence weights 0.75 and 0.25. No times
// give no weights.
std::vector<double> PerformanceWeights(std::span<const double> times) {
  std::vector<double> w;
  double sum = 0.0;
  for (double t : times) {
    // A time too small to invert stays finite, so the weights do too.
    w.push_back(t > 0.0 ? 1.0 / std::max(t, kSmallestTime) : 1.0);
    sum += w.back();
  }
  for (double& x : w) x /= sum;
  return w;
}

// The loop covers just the rows and columns that all three matrices have. Each row index writes
// its own row in each matrix, so the threads do not write to the same elements.
void SpeedBenchmarkLoop(Matrix2& a, Matrix2& b, Matrix2& c) {
  const int n = std::min({a.last_row(), b.last_row(), c.last_row()});
  const int m = std::min({a.last_col(), b.last_col(), c.last_col()});
  ParallelRows(1, n, [&](int i) {
    for (int j = 1; j <= m; ++j) {
      const double s = std::sin(static_cast<double>(i + j));
      const double co = std::cos(static_cast<double>(i + j));
      a[i][j] = co;
      b[i][j] = s;
      c[i][j] = std::atan(s * co);
    }
  });
}

double MeasureSpeed() {
  Matrix2 a(1, kBenchmarkSize, kBenchmarkSize, kBenchmarkSize);
  Matrix2 b(1, kBenchmarkSize, kBenchmarkSize, kBenchmarkSize);
  Matrix2 c(1, kBenchmarkSize, kBenchmarkSize, kBenchmarkSize);
  double t = 0.0;
  for (int round = 0; round < kBenchmarkRounds; ++round) {
    // The clock runs around the loop alone, so building the matrices does not enter the time.
    const double start = omp_get_wtime();
    SpeedBenchmarkLoop(a, b, c);
    t += omp_get_wtime() - start;
  }
  return t;
}

// cell_count is a public copy of the vector's size, kept in step here and in AddCell. Code that
// changes the number of cells through the mutable GetCells must update it as well, because quotas
// and the broadcast read cell_count.
void RiverLink::SetCells(std::vector<RiverCell> cells) {
  cells_ = std::move(cells);
  cell_count = static_cast<int>(cells_.size());
}

void RiverLink::AddCell(const RiverCell& cell) {
  cells_.push_back(cell);
  ++cell_count;
}

CellClasses ClassifyCells(const GridGeometry& geometry, const Matrix2& zone,
                          const Matrix2& elevation, const Matrix2* river_links) {
  CellClasses classes;
  for (int r = 1; r <= geometry.nrows; ++r)
    for (int c = 1; c <= geometry.ncols; ++c) {
      if (!InDomain(geometry, zone, r, c)) continue;
      if (!IsRiverCell(river_links, r, c)) {
        ++classes.regular;
        continue;
      }
      RiverCell cell;
      cell.row = r;
      cell.col = c;
      cell.link = TruncatedInt((*river_links)[r][c]);
      // A cell whose row the elevation grid does not hold takes no-data as its height and is
      // sorted by that value.
      cell.elevation = elevation.HasRow(r) ? elevation[r][c] : geometry.nodata;
      classes.river.push_back(cell);
    }
  return classes;
}

// Sorting by link number, then falling elevation, puts each link's cells side by side, so one pass
// can cut the list wherever the number changes. Cells (link 5, height 10), (3, 7), (5, 12) become
// link 3 with 7 and link 5 with 12, 10; the second sort then puts link 5 first, having two cells.
std::vector<RiverLink> BuildRiverLinks(DiagStream& diag, const CellClasses& classes) {
  std::vector<RiverCell> cells = classes.river;
  std::stable_sort(cells.begin(), cells.end(), [](const RiverCell& a, const RiverCell& b) {
    if (a.link != b.link) return a.link < b.link;
    return a.elevation > b.elevation;
  });
  std::vector<RiverLink> links;
  for (const RiverCell& cell : cells) {
    if (links.empty() || links.back().number != cell.link) links.emplace_back(cell.link);
    links.back().AddCell(cell);
  }
  // ComputeQuotas deals links in this order, so the longest go out first. The sort must be stable
  // to keep equal counts in ascending link number.
  std::stable_sort(links.begin(), links.end(), [](const RiverLink& a, const RiverLink& b) {
    return a.cell_count > b.cell_count;
  });
  diag << "MPI regular cells: " << classes.regular
       << "\nMPI river cells: " << static_cast<long>(classes.river.size()) << "[end-entry]";
  return links;
}

// Each process's share covers links and regular cells together; what its links use up is taken
// off, and the rest is its quota. With 100 cells, weights 0.5 and 0.5 and links of 30 and 10,
// process 0 has a share of 50, takes both links and keeps a quota of 10; process 1 gets 100 - 50 =
// 50.
std::vector<long> ComputeQuotas(DiagStream& diag, long cells, std::span<const double> weights,
                                std::vector<RiverLink>& links) {
  const int size = static_cast<int>(weights.size());
  std::vector<long> quotas(weights.size(), 0);
  long dealt = 0;  // quotas and link cells of the processes done so far
  std::size_t next = 0;
  for (int p = 0; p < size; ++p) {
    // The last process takes the remainder, so rounding loses no cells: 10 cells at three equal
    // weights give 3, 3 and 4.
    long quota = p < size - 1 ? RoundedShare(cells, weights[p]) : cells - dealt;
    long link_cells = 0;
    const std::size_t first_link = next;
    auto give = [&](RiverLink& link) {
      quota -= link.cell_count;
      link.owner = p;
      for (RiverCell& cell : link.GetCells()) cell.link_owner = p;
      // A link can exceed the whole share. With a share of 20 and a link of 30 the quota is set to
      // 1, so dealt grows by 31 rather than 20 and the last process's remainder shrinks
      // accordingly.
      if (quota <= 0) quota = 1;
      link_cells += link.cell_count;
    };
    // The first link is handed over whatever its size; further ones follow only while at least 1
    // cell of quota would be left.
    if (next < links.size()) give(links[next++]);
    while (next < links.size() && quota - links[next].cell_count >= 1) give(links[next++]);
    quotas[static_cast<std::size_t>(p)] = quota;
    dealt += quota + link_cells;
    diag << "MPI num cells: " << quota << " for instance: " << p << "[end-entry]";
    for (std::size_t i = first_link; i < next; ++i)
      diag << " + link cells: " << links[i].cell_count << " for river link " << links[i].number
           << "[end-entry]";
    if (next > first_link)
      diag << "        total: " << quota + link_cells << " for instance " << p << "[end-entry]";
  }
  return quotas;
}

// One walk over the grid from the top row, starting with the highest process and stepping down
// when its quota is used up. Two processes can share a row, so one's last row may equal the next
// one's first. ComputeQuotas must have run on the links before, as only the index and the data
// owner are set here.
CellAssignment AssignCells(DiagStream& diag, const GridGeometry& geometry, const Matrix2& zone,
                           const Matrix2* river_links, std::span<const long> quotas,
                           std::vector<RiverLink>& links, std::span<const double> row_weights) {
  const int size = static_cast<int>(quotas.size());
  // Must come before the walk: with no process, current would be -1 and index outside the vectors.
  if (size < 1) Fatal(diag, kCodePartition, "MPI-Regions: no process to give the cells to");
  CellAssignment a;
  a.owners = Matrix2(1, geometry.nrows, geometry.ncols, geometry.nrows);
  a.owners.Fill(geometry.nodata);
  a.first_row.assign(quotas.size(), -1);
  a.last_row.assign(quotas.size(), -1);
  // Whole numbers stay exact in doubles: with weights of 1 the cells count.
  std::vector<double> left(quotas.begin(), quotas.end());
  int current = size - 1;
  long domain = 0;
  for (int r = 1; r <= geometry.nrows; ++r)
    for (int c = 1; c <= geometry.ncols; ++c) {
      if (!InDomain(geometry, zone, r, c)) continue;
      ++domain;
      const auto p = static_cast<std::size_t>(current);
      // -1 marks a process not reached yet. The last row is simply overwritten with each cell, so
      // it ends at the lowest one.
      if (a.first_row[p] == -1) a.first_row[p] = r;
      a.owners[r][c] = current;
      a.last_row[p] = r;
      if (!IsRiverCell(river_links, r, c))
        left[p] -= row_weights.empty() ? 1.0 : row_weights[static_cast<std::size_t>(r)];
      // The test follows the assignment, so even a quota of 0 yields one cell. With a row weight
      // of 1.5 a quota of 10 ends after 7 cells, at -0.5. Process 0 has no successor and keeps
      // everything that remains.
      if (left[p] <= 0 && current != 0) --current;
    }
  // Processes are reached in falling order, so if one is left out, process 0 is too, and it is the
  // one named.
  for (int p = 0; p < size; ++p)
    if (a.first_row[static_cast<std::size_t>(p)] == -1)
      Fatal(diag, kCodePartition,
            "MPI-Regions: " + std::to_string(domain) + " domain cells cannot be shared by " +
                std::to_string(size) + " processes: process " + std::to_string(p) +
                " gets no cell");
  for (RiverLink& link : links) {
    int index = 0;
    for (RiverCell& cell : link.GetCells()) {
      cell.index = index++;
      cell.data_owner = TruncatedInt(a.owners[cell.row][cell.col]);
    }
  }
  return a;
}

// Blank lines are skipped but still counted, so the line number in the message matches the file.
// Anything after the second number, as in "12 0.5 x", is refused. The row is read as a long and
// narrowed only after its range check.
std::vector<std::pair<int, double>> ReadRowCosts(DiagStream& diag, const std::string& path,
                                                 int nrows) {
  std::vector<std::pair<int, double>> costs;
  std::ifstream in(path);
  if (!in) return costs;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream fields(line);
    long row = 0;
    double cost = 0.0;
    std::string rest;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (!(fields >> row >> cost) || (fields >> rest) || row < 1 || row > nrows ||
        !std::isfinite(cost) || cost < 0.0)
      Fatal(diag, kCodePartition,
            path + ", line " + std::to_string(number) + ": \"" + line + "\" is no row of 1 to " +
                std::to_string(nrows) + " followed by its cost (a number of 0 or more)");
    costs.emplace_back(static_cast<int>(row), cost);
  }
  return costs;
}

// Rows 1 and 2 with 10 regular cells each and costs 0 and 4 have a mean of 4 / 20 = 0.2 per cell.
// Their raw weights are 0, raised to 0.1, and 0.4 / 0.2 = 2, weighing 21 together; scaling by 20 /
// 21 gives about 0.095 and 1.905.
std::vector<double> RowCellWeights(const GridGeometry& geometry, const Matrix2& zone,
                                   const Matrix2* river_links,
                                   std::span<const std::pair<int, double>> costs) {
  const auto rows = static_cast<std::size_t>(geometry.nrows) + 1;
  std::vector<long> regular(rows, 0);
  for (int r = 1; r <= geometry.nrows; ++r)
    for (int c = 1; c <= geometry.ncols; ++c)
      if (InDomain(geometry, zone, r, c) && !IsRiverCell(river_links, r, c))
        ++regular[static_cast<std::size_t>(r)];
  // A row named twice adds its costs.
  std::vector<double> cost(rows, -1.0);
  for (const auto& [r, value] : costs) {
    double& c = cost[static_cast<std::size_t>(r)];
    c = std::max(c, 0.0) + value;
  }
  double cost_sum = 0.0;
  long costed_cells = 0;
  for (std::size_t r = 1; r < rows; ++r)
    if (cost[r] >= 0.0 && regular[r] > 0) {
      cost_sum += cost[r];
      costed_cells += regular[r];
    }
  std::vector<double> w(rows, 1.0);
  // Without a usable cost the mean would be 0 or undefined, so every row keeps weight 1.
  if (costed_cells == 0 || !(cost_sum > 0.0)) return w;
  const double mean = cost_sum / static_cast<double>(costed_cells);
  double weight_sum = 0.0;
  long cells = 0;
  for (std::size_t r = 1; r < rows; ++r) {
    if (cost[r] >= 0.0 && regular[r] > 0)
      w[r] = std::max(cost[r] / static_cast<double>(regular[r]) / mean, 0.1);
    weight_sum += w[r] * static_cast<double>(regular[r]);
    cells += regular[r];
  }
  // Quotas are counted in cells but AssignCells subtracts weights. Only if both have the same
  // total do the quotas still fit the grid.
  if (weight_sum > 0.0)
    for (double& x : w) x *= static_cast<double>(cells) / weight_sum;
  return w;
}

// Needs link_owner from ComputeQuotas and data_owner from AssignCells. A cell whose data and link
// both belong to this rank lands in both tables. Cells keep the order of the links, so with the
// same links everywhere, A's group for link owner B lists the same cells in the same order as B's
// group for data owner A.
RiverGroups GroupRiverCells(const std::vector<RiverLink>& links, int rank, int size) {
  RiverGroups g;
  g.by_data_owner.resize(static_cast<std::size_t>(size));
  for (const RiverLink& link : links)
    for (const RiverCell& cell : link.GetCells()) {
      if (cell.data_owner == rank && cell.link_owner >= 0) {
        const auto q = static_cast<std::size_t>(cell.link_owner);
        if (g.by_link_owner.size() <= q) g.by_link_owner.resize(q + 1);
        g.by_link_owner[q].push_back(cell);
      }
      if (cell.link_owner == rank && cell.data_owner >= 0 && cell.data_owner < size)
        g.by_data_owner[static_cast<std::size_t>(cell.data_owner)].push_back(cell);
    }
  return g;
}

void FillStripTable(DiagStream& diag, const GridGeometry& geometry, const Matrix2& owners, int rank,
                    int size, int first_row, int last_row, Matrix2& table) {
  const int ncols = geometry.ncols;
  // With 10 columns, several processes have room for 4 pairs (slots 1 to 8, leaving 9 and 10 zero)
  // and a single process for 5 (slots 1 to 10).
  const int room = size > 1 ? std::max(ncols - 2, 0) / 2 : ncols / 2;
  const CellDomain cells = OwnCellsOf(geometry, owners, rank);
  if (rank == 0) {
    first_row = 1;
    last_row = geometry.nrows;
  }
  for (int r = std::max(first_row, 1); r <= std::min(last_row, geometry.nrows); ++r) {
    if (!table.HasRow(r) || !owners.HasRow(r)) continue;
    double* t = table[r];
    std::fill(t, t + ncols + 1, 0.0);
    int pairs = 0;
    // Pair k sits in slots 2k - 1 and 2k; the check comes before the writes so that they stay
    // inside the row.
    auto open = [&](double value) {
      if (++pairs > room) TooManyStrips(diag, r, pairs, room);
      t[2 * pairs - 1] = value;
      t[2 * pairs] = 1.0;
    };
    // Starting from no-data sends leading empty cells to slot 0. A row of two no-data cells, then
    // owners 1, 1, 0 gives slot 0 = 2 and pairs (1, 2), (0, 1). A later no-data gap opens a pair
    // of its own.
    double previous = geometry.nodata;
    bool previous_own = false;
    const CellDomain::Row own_cells = cells.row(r);
    for (int c = 1; c <= ncols; ++c) {
      const double v = owners[r][c];
      if (rank == 0) {
        if (v != previous)
          open(v);
        else
          t[pairs == 0 ? 0 : 2 * pairs] += 1.0;
        previous = v;
      } else {
        // Runs of this process's own cells only.
        const bool own = own_cells.Owned(c);
        // Own cells in columns 3, 4 and 7 give the pairs (3, 2) and (7, 1); slot 0 stays 0.
        if (own && previous_own)
          t[2 * pairs] += 1.0;
        else if (own)
          open(c);
        previous_own = own;
      }
    }
  }
}

// The caller must fill halo with no-data first, because only marked cells are written here.
void MarkHalo(const GridGeometry& geometry, const Matrix2& owners, int rank, int first_row,
              int last_row, Matrix2& halo) {
  if (rank == 0) {
    first_row = 1;
    last_row = geometry.nrows;
  }
  const CellDomain cells = OwnCellsOf(geometry, owners, rank);
  for (int r = std::max(first_row, 1); r <= std::min(last_row, geometry.nrows); ++r) {
    if (!owners.HasRow(r)) continue;
    const CellDomain::Row row = cells.row(r);
    for (int c = 1; c <= geometry.ncols; ++c) {
      if (!row.Owned(c)) continue;
      const double own = owners[r][c];
      for (int nr = r - 1; nr <= r + 1; ++nr)
        for (int nc = c - 1; nc <= c + 1; ++nc) {
          if (nr < 1 || nr > geometry.nrows || nc < 1 || nc > geometry.ncols) continue;
          // Neighbours in rows that are not held are passed over, so a worker needs one extra row
          // on each side of its own for complete marks.
          if (!owners.HasRow(nr) || !halo.HasRow(nr)) continue;
          const double v = owners[nr][nc];
          if (v != own && v != geometry.nodata) halo[nr][nc] = v;
        }
    }
  }
}

std::vector<long> CountCellsPerProcess(const GridGeometry& geometry, const Matrix2& zone,
                                       const Matrix2& owners, int size) {
  std::vector<long> counts(static_cast<std::size_t>(size), 0);
  for (int r = 1; r <= geometry.nrows; ++r) {
    if (!owners.HasRow(r)) continue;
    for (int c = 1; c <= geometry.ncols; ++c) {
      if (!InDomain(geometry, zone, r, c) || !(owners[r][c] > geometry.nodata)) continue;
      const int o = TruncatedInt(owners[r][c]);
      if (o >= 0 && o < size) ++counts[static_cast<std::size_t>(o)];
    }
  }
  return counts;
}

// Owners are 0 or more, so a negative value reads as unmarked; the halo's fill value must
// therefore be negative.
std::vector<HaloItem> BuildReceiveList(const GridGeometry& geometry, const Matrix2& halo,
                                       const Matrix2& owners, int held_first, int held_last) {
  std::vector<HaloItem> items;
  for (int r = std::max(held_first, 1); r <= std::min(held_last, geometry.nrows); ++r) {
    if (!halo.HasRow(r) || !owners.HasRow(r)) continue;
    // Reset for each row, so a run cannot carry on from the end of the row above.
    double previous_h = -1.0;
    double previous_o = -1.0;
    for (int c = 1; c <= geometry.ncols; ++c) {
      const double h = halo[r][c];
      const double o = owners[r][c];
      if (h < 0.0) {
        previous_h = previous_o = -1.0;
        continue;
      }
      const int partner = TruncatedInt(h);
      if (h == previous_h && o == previous_o && !items.empty()) {
        ++items.back().count;
      } else if (!items.empty() && items.back().partner == partner && items.back().row == r) {
        // A run of the same partner further along the row: one item spans both.
        items.back().count = c - items.back().first_col + 1;
      } else {
        items.push_back({r, c, 1, partner});
      }
      previous_h = h;
      previous_o = o;
    }
  }
  return items;
}

// Runs the same steps as the parallel case with one weight. Being the last process too, process 0
// gets all cells as its share without using that weight. With a single owner MarkHalo finds
// nothing to mark, and the halo lists are left empty.
Partition PartitionOneProcess(DiagStream& diag, const GridGeometry& geometry, const Matrix2& zone,
                              const Matrix2& elevation, const Matrix2* river_links) {
  Partition p;
  const CellClasses classes = ClassifyCells(geometry, zone, elevation, river_links);
  p.links = BuildRiverLinks(diag, classes);
  const double one = 1.0;
  const std::vector<long> quotas =
      ComputeQuotas(diag, classes.total(), std::span<const double>(&one, 1), p.links);
  CellAssignment assigned = AssignCells(diag, geometry, zone, river_links, quotas, p.links);
  p.owners = std::move(assigned.owners);
  p.first_row = 1;
  p.last_row = geometry.nrows;
  p.strips = Matrix2(1, geometry.nrows, geometry.ncols, geometry.nrows);
  FillStripTable(diag, geometry, p.owners, 0, 1, 1, geometry.nrows, p.strips);
  p.halo = Matrix2(1, geometry.nrows, geometry.ncols, geometry.nrows);
  p.halo.Fill(geometry.nodata);
  MarkHalo(geometry, p.owners, 0, 1, geometry.nrows, p.halo);
  p.cells_per_process = CountCellsPerProcess(geometry, zone, p.owners, 1);
  p.groups = GroupRiverCells(p.links, 0, 1);
  return p;
}

}  // namespace torva
