#include "grids/master_cells.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "core/fatal.h"
#include "grids/distribution.h"
#include "grids/distribution_records.h"

namespace torva {

namespace {

// The unit number of a cell, or 0 for a value that names no unit (no-data,
// below 1, not whole, or beyond the cells of the grid).
long long UnitNumber(double value, const GridGeometry& g) {
  const double most = static_cast<double>(g.nrows) * static_cast<double>(g.ncols);
  if (!(value >= 1.0) || value > most || value != std::floor(value) || value == g.nodata) return 0;
  return static_cast<long long>(value);
}

}  // namespace

void MasterCellCopy::Plan(DiagStream& diag, const std::string& model, const CellDomain& cells,
                          const Matrix2& units, const Matrix2& masters, int missing_code) {
  if (planned_) return;
  const GridGeometry& g = cells.geometry();
  const double nodata = g.nodata;
  targets_.clear();
  shared_masters_.clear();
  // The master cells among the own cells, the first one of a unit counting,
  // and the largest unit number of the own cells.
  std::map<long long, std::pair<int, int>> master_of;
  long long largest = 0;
  ForEachOwnCell(cells, [&](int r, int c) {
    const long long unit = UnitNumber(units[r][c], g);
    if (masters[r][c] != nodata) master_of.emplace(unit, std::pair{r, c});
    largest = std::max(largest, unit);
  });
  const auto count = static_cast<std::size_t>(par::ReduceMaxInt(static_cast<int>(largest))) + 1;

  // Per unit: the processes that need its master's values from another
  // process (unit 0 those with a cell that names no unit), then the
  // processes that hold a master cell of it.
  std::vector<long long> counts(2 * count, 0);
  std::string missing;  // the first own cell without a master
  ForEachOwnCell(cells, [&](int r, int c) {
    if (masters[r][c] != nodata) return;
    const long long unit = UnitNumber(units[r][c], g);
    const auto it = unit == 0 ? master_of.end() : master_of.find(unit);
    Target t{.r = r, .c = c};
    if (it != master_of.end()) {
      t.mr = it->second.first;
      t.mc = it->second.second;
    } else {
      t.from_shared = true;
      t.shared = static_cast<std::size_t>(unit);  // the unit until the shared list is known
      counts[static_cast<std::size_t>(unit)] = 1;
    }
    targets_.push_back(t);
  });
  for (const auto& [unit, cell] : master_of)
    if (unit > 0) counts[count + static_cast<std::size_t>(unit)] = 1;
  par::AllReduceSum(diag, counts);

  mastered_.assign(count, 0);
  std::vector<std::size_t> shared_index(count, 0);
  long long several = 0;
  bool lacking = counts[0] > 0;  // a cell somewhere whose unit has no master
  for (std::size_t u = 1; u < count; ++u) {
    const long long holders = counts[count + u];
    mastered_[u] = holders > 0 ? 1 : 0;
    if (counts[u] > 0 && holders == 0) lacking = true;
    if (counts[u] == 0 || holders == 0) continue;
    if (holders > 1 && several == 0) several = static_cast<long long>(u);
    shared_index[u] = shared_masters_.size();
    const auto it = master_of.find(static_cast<long long>(u));
    shared_masters_.push_back(it != master_of.end() ? it->second : std::pair{0, 0});
  }
  if (several != 0)
    Fatal(diag, kCodeHruGridMissing,
          model + ": the hydrologic response unit " + std::to_string(several) +
              " has master cells on several processes");

  // The cells whose unit has no master anywhere: left as they are, or the
  // end of the run.
  std::erase_if(targets_, [&](Target& t) {
    if (!t.from_shared) return false;
    const std::size_t unit = t.shared;
    if (unit != 0 && mastered_[unit] != 0) {
      t.shared = shared_index[unit];
      return false;
    }
    if (missing.empty())
      missing = "cell (row " + std::to_string(t.r) + ", column " + std::to_string(t.c) +
                ") belongs to the hydrologic response unit " +
                std::to_string(static_cast<long long>(units[t.r][t.c])) +
                ", whose master cell is not among the cells of any process";
    return true;
  });
  if (missing_code != 0 && lacking)
    Fatal(diag, missing_code,
          model + ": " +
              (missing.empty() ? "a cell of another process belongs to a response unit without "
                                 "a master cell"
                               : missing));
  planned_ = true;
}

void MasterCellCopy::Copy(DiagStream& diag, std::span<Matrix2* const> grids,
                          std::span<const StackLevels> stacks) {
  // The values of the shared units' masters, unit after unit.
  std::size_t width = grids.size();
  for (const StackLevels& s : stacks) width += static_cast<std::size_t>(s.last - s.first + 1);
  if (!shared_masters_.empty() && width > 0) {
    values_.assign(shared_masters_.size() * width, 0.0);
    held_.assign(values_.size(), 0);
    for (std::size_t k = 0; k < shared_masters_.size(); ++k) {
      const auto [mr, mc] = shared_masters_[k];
      if (mr == 0) continue;
      std::size_t i = k * width;
      for (Matrix2* grid : grids) {
        if (grid->HasRow(mr)) {
          values_[i] = (*grid)[mr][mc];
          held_[i] = 1;
        }
        ++i;
      }
      for (const StackLevels& s : stacks)
        for (int l = s.first; l <= s.last; ++l, ++i)
          if (s.stack->HasRow(mr)) {
            values_[i] = (*s.stack)[mr][mc][l];
            held_[i] = 1;
          }
    }
    par::ShareHeldValues(diag, values_, held_, words_);
  }
  for (const Target& t : targets_) {
    if (t.from_shared) {
      std::size_t i = t.shared * width;
      for (Matrix2* grid : grids) {
        if (grid->HasRow(t.r)) (*grid)[t.r][t.c] = values_[i];
        ++i;
      }
      for (const StackLevels& s : stacks)
        for (int l = s.first; l <= s.last; ++l, ++i)
          if (s.stack->HasRow(t.r)) (*s.stack)[t.r][t.c][l] = values_[i];
      continue;
    }
    for (Matrix2* grid : grids)
      if (grid->HasRow(t.r) && grid->HasRow(t.mr)) (*grid)[t.r][t.c] = (*grid)[t.mr][t.mc];
    for (const StackLevels& s : stacks)
      if (s.stack->HasRow(t.r) && s.stack->HasRow(t.mr))
        for (int l = s.first; l <= s.last; ++l) (*s.stack)[t.r][t.c][l] = (*s.stack)[t.mr][t.mc][l];
  }
}

bool MasterCellCopy::HasMaster(double unit) const {
  const double u = std::floor(unit);
  return u == unit && u >= 1.0 && u < static_cast<double>(mastered_.size()) &&
         mastered_[static_cast<std::size_t>(u)] != 0;
}

void CopyFromMasterCells(DiagStream& diag, const std::string& model, const CellDomain& cells,
                         const Matrix2& units, const Matrix2& masters, int missing_code,
                         std::span<Matrix2* const> grids) {
  MasterCellCopy copy;
  copy.Plan(diag, model, cells, units, masters, missing_code);
  copy.Copy(diag, grids);
}

}  // namespace torva
