/*
 * Keeps the registry of shared grids: finds a free entry, finds an entry by identifier, releases
 * an entry, and reports the bytes held by the entries in use. An entry points to a grid and a
 * stack that belong to other objects, and itself owns its sum, extreme and vegetation matrices.
 * Lookups and the census run upwards from index 1 and pass over released entries, so gaps between
 * registered entries are harmless.
 */
#include "grids/grid_table.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/format.h"

namespace torva {

namespace {

// Counting starts at row 0 even when the first row is negative: first = -1 and last = 3 tests rows
// 0 to 3. A last row below the start gives 0.
std::size_t HeldRows(int first, int last, auto&& has_row) {
  std::size_t n = 0;
  for (int r = std::max(first, 0); r <= last; ++r)
    if (has_row(r)) ++n;
  return n;
}

std::size_t Bytes(const Matrix2& m) {
  if (m.empty()) return 0;
  const std::size_t rows =
      HeldRows(m.first_row(), m.last_row(), [&](int r) { return m.HasRow(r); });
  // Column 0 counts as well, hence last_col() + 1: 10 held rows with last column 100 take 10 * 101
  // * 8 = 8080 bytes.
  return rows * static_cast<std::size_t>(m.last_col() + 1) * sizeof(double);
}

// The levels of every cell.
std::size_t Bytes(const Matrix3& m) {
  if (m.empty()) return 0;
  const std::size_t rows =
      HeldRows(m.first_row(), m.last_row(), [&](int r) { return m.HasRow(r); });
  return rows * static_cast<std::size_t>(m.last_col() + 1) * m.stride() * sizeof(double);
}

}  // namespace

std::string GridMemoryCensus(const GridTable& table, long cells) {
  const double per = cells > 0 ? 1.0 / static_cast<double>(cells) : 0.0;
  std::set<const void*> seen;
  std::map<std::string, std::size_t> owners;
  std::size_t total = 0;
  std::string text = "entry owner identifier grid stack period  bytes per cell\n";
  for (int i = 1; i <= kLastGridIndex; ++i) {
    const GridTableEntry& e = table[i];
    if (!e.in_use) continue;
    // The null test runs before the insertion, so null never enters the set. A matrix that an
    // earlier entry already named adds 0 here, which keeps the totals free of double counting.
    const std::size_t grid = e.data != nullptr && seen.insert(e.data).second ? Bytes(*e.data) : 0;
    const std::size_t stack =
        e.stack != nullptr && seen.insert(e.stack).second ? Bytes(*e.stack) : 0;
    const std::size_t period = Bytes(e.sum) + Bytes(e.minimum) + Bytes(e.maximum) +
                               Bytes(e.vegetation_sum) + Bytes(e.saved_initial);
    const std::size_t all = grid + stack + period;
    owners[e.owner] += all;
    total += all;
    text += Format("%d %s %s %zu %zu %zu  %.1f\n", i, e.owner.empty() ? "-" : e.owner.c_str(),
                   e.identifier.c_str(), grid, stack, period, static_cast<double>(all) * per);
  }
  for (const auto& [owner, bytes] : owners)
    text += Format("owner %s: %zu bytes, %.1f per cell\n", owner.empty() ? "-" : owner.c_str(),
                   bytes, static_cast<double>(bytes) * per);
  text += Format("all entries: %zu bytes, %.1f per cell of %ld\n", total,
                 static_cast<double>(total) * per, cells);
  return text;
}

int GridTable::FirstFreeIndex() const {
  for (int i = 1; i <= kLastGridIndex; ++i)
    if (!entries_[i].in_use) return i;
  // This index still lies inside the table, but the searches stop at 999, so a caller must test
  // for it before registering.
  return kGridTableFullIndex;
}

int GridTable::Find(std::string_view identifier, bool include_without_data) const {
  for (int i = 1; i <= kLastGridIndex; ++i) {
    const GridTableEntry& e = entries_[i];
    // Released entries may sit between registered ones.
    if (!e.in_use) continue;
    // This test comes before the comparison of names. With entry 3 lacking data and the wanted
    // grid at 5, the result is 0, whereas Search() returns 5.
    if (i >= 2 && e.data == nullptr && !include_without_data) return 0;
    if (e.identifier == identifier) return i;
  }
  return 0;
}

int GridTable::Search(std::string_view identifier) const {
  for (int i = 1; i <= kLastGridIndex; ++i)
    if (entries_[i].in_use && entries_[i].identifier == identifier) return i;
  return 0;
}

void GridTable::Release(int index) noexcept {
  if (index < 1 || index > kGridTableFullIndex) return;
  GridTableEntry& e = entries_[static_cast<std::size_t>(index)];
  e.in_use = false;
  e.file_name.clear();
  e.identifier.clear();
  e.owner.clear();
  e.ones = 0;
  e.levels = 0;
  e.summed_steps = 0.0;
  // The pointers are dropped without deleting anything, as the registering object owns both
  // matrices.
  e.data = nullptr;
  e.stack = nullptr;
  if (e.tens != 0) {
    e.sum = Matrix2();
    e.sum_name.clear();
  }
  if (e.minimum_flag) {
    e.minimum = Matrix2();
    e.minimum_name.clear();
  }
  if (e.maximum_flag) {
    e.maximum = Matrix2();
    e.maximum_name.clear();
  }
  if (e.thousands != 0) {
    e.vegetation_sum = Matrix2();
    e.vegetation_name.clear();
  }
  if (e.output_name_owned) e.output_name.clear();
}

}  // namespace torva
