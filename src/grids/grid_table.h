// The shared grid table: the registry through which model objects exchange
// grids by identifier. Entries 1 to 999 hold grids, index 1000 stands for a
// full table and index 0 is never used. The model-object operations that
// register, release and look up grids are in model_object.h.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/matrix.h"
#include "core/model_date.h"

namespace torva {

inline constexpr int kGridTableSize = 1001;
// The index that stands for a full table.
inline constexpr int kGridTableFullIndex = 1000;
inline constexpr int kLastGridIndex = 999;
// The entries that the set-up fills first: the zone grid and the elevation
// grid.
inline constexpr int kZoneGridIndex = 1;
inline constexpr int kElevationGridIndex = 2;

struct GridTableEntry {
  // The grid (own rows on a process); null for a stack or when no data are
  // held. Data and stack belong to the registering object.
  Matrix2* data = nullptr;
  // Sum, minimum and maximum over an output period, owned by the entry.
  Matrix2 sum;
  Matrix2 minimum;
  Matrix2 maximum;
  Matrix3* stack = nullptr;
  int levels = 1;

  // Set while the entry is registered; a released entry is free.
  bool in_use = false;
  std::string file_name;
  std::string sum_name;
  std::string minimum_name;
  std::string maximum_name;
  // The internal name by which the grid is found.
  std::string identifier;
  // The name of the object that registered the entry.
  std::string owner;

  // Digits of the write code.
  int ones = 0;
  int tens = 0;
  bool minimum_flag = false;
  bool maximum_flag = false;
  int extremes_started = 0;
  int fill_code = 0;
  // The data matrix of a stack entry is kept apart from the stack.
  int keep_apart = 0;
  double summed_steps = 1.0;
  int thousands = 0;

  // Vegetation-period sums.
  Matrix2 vegetation_sum;
  std::string vegetation_name;
  int vegetation_write = 0;
  int vegetation_reset = 0;
  const Matrix2* vegetation_start = nullptr;
  const Matrix2* vegetation_stop = nullptr;
  const Matrix2* vegetation_duration = nullptr;

  // Periodic re-reading of a standard grid.
  int period_count = -1;
  int period_counter = -1;
  int subperiod_target = 0;
  int subperiod_counter = 0;
  int last_calendar_value = 0;
  int period_settings_read = 0;
  std::string period_unit;
  std::string dated_file_name;

  // Persistence of a standard grid.
  bool persistent = true;
  bool restore_pending = false;
  Matrix2 saved_initial;
  int persistence_steps = 0;
  int persistence_counter = 0;

  double default_value = 0.0;
  // The name under which the grid's own outputs are written.
  std::string output_name;
  // Zonal statistics of a standard grid; the statistics table joins it with
  // the statistics module.
  int statistics_code = 0;
  std::string statistics_file_name;
  int read_code = 1;
  // Registration made the output name.
  bool output_name_owned = false;

  // Dated outputs: the repeat count of the last date written.
  long dated_output_counter = 0;
  ModelDate dated_output_date;

  // Rows that the matrices of the entry hold on this process.
  long first_row = 0;
  long last_row = 0;

  // True when the write code asks for any output of the grid.
  bool writes() const {
    return ones != 0 || tens != 0 || minimum_flag || maximum_flag || thousands != 0;
  }
};

class GridTable {
 public:
  GridTable() : entries_(kGridTableSize) {}

  GridTableEntry& operator[](int index) { return entries_.at(static_cast<std::size_t>(index)); }
  const GridTableEntry& operator[](int index) const {
    return entries_.at(static_cast<std::size_t>(index));
  }

  // The entries of the zone grid and of the elevation grid.
  GridTableEntry& zone_entry() { return (*this)[kZoneGridIndex]; }
  const GridTableEntry& zone_entry() const { return (*this)[kZoneGridIndex]; }
  GridTableEntry& elevation_entry() { return (*this)[kElevationGridIndex]; }
  const GridTableEntry& elevation_entry() const { return (*this)[kElevationGridIndex]; }

  // First free index from 1 on; kGridTableFullIndex when 1..999 are taken.
  int FirstFreeIndex() const;
  // Index of the grid with this identifier, 0 when none. Free entries are
  // passed over. Unless `include_without_data` is set, the search ends with 0
  // at an entry after the first that holds no data (a stack-only entry).
  int Find(std::string_view identifier, bool include_without_data) const;
  // Index of the grid with this identifier among all registered entries, 0
  // when none.
  int Search(std::string_view identifier) const;
  // Frees what the entry owns and marks it free; data and stack stay with
  // their owner. Indices outside 1..kGridTableFullIndex are ignored.
  void Release(int index) noexcept;

 private:
  std::vector<GridTableEntry> entries_;
};

// What the entries in use hold on this process, for finding what a cell
// costs: one line per entry (index, owner, identifier, bytes of its grid, of
// its stack and of its period matrices: sums, extremes, vegetation sums and
// saved initial values), then the bytes per owner and in all, each also per
// cell of `cells`. A grid or stack named by several entries counts at the
// first.
std::string GridMemoryCensus(const GridTable& table, long cells);

// The entry of a grid that its owner registered: released when the handle
// goes or by Release(), whichever comes first. Move-only; the grid table
// must outlive the handle.
class GridRegistration {
 public:
  GridRegistration() = default;
  // Takes over the release of entry `index`, which is registered.
  GridRegistration(GridTable& table, int index) : table_(&table), index_(index) {}
  GridRegistration(GridRegistration&& other) noexcept
      : table_(std::exchange(other.table_, nullptr)), index_(std::exchange(other.index_, 0)) {}
  GridRegistration& operator=(GridRegistration&& other) noexcept {
    if (this != &other) {
      Release();
      table_ = std::exchange(other.table_, nullptr);
      index_ = std::exchange(other.index_, 0);
    }
    return *this;
  }
  GridRegistration(const GridRegistration&) = delete;
  GridRegistration& operator=(const GridRegistration&) = delete;
  ~GridRegistration() { Release(); }

  // The index of the entry; 0 when the handle holds none.
  int index() const { return index_; }
  bool registered() const { return index_ != 0; }
  // Releases the entry now; nothing when the handle holds none.
  void Release() noexcept {
    if (table_ != nullptr && index_ != 0) table_->Release(index_);
    table_ = nullptr;
    index_ = 0;
  }

 private:
  GridTable* table_ = nullptr;
  int index_ = 0;
};

}  // namespace torva
