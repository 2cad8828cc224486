// The own cells of a process: the one place that decides which cells a
// model object computes, adds to statistics or writes as its own. A cell is
// own when it lies in the domain (the zone grid holds data), within its
// row's valid columns, and the owner grid "MPIRegions" that the partition
// builds gives it to this process; in spin-up a sub-model computes only the
// master cells of the response units ("MasterHydrologicResponseUnits").
//
// The view reads the grids where they are (it copies nothing and allocates
// nothing), so it is cheap to build and to use inside OpenMP loops: take a
// Row once per row, then ask it per cell. It makes no MPI call. Owner values
// are the whole process numbers the partition writes, and no-data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/matrix.h"
#include "core/parallel_rows.h"
#include "grids/grid_geometry.h"
#include "grids/grid_names.h"

namespace torva {

// The grids the view reads; any may be missing (null).
struct CellGrids {
  const Matrix2* zone = nullptr;
  // "MPIRegions": the process of every domain cell.
  const Matrix2* owners = nullptr;
  // First and last valid column of every row 0..nrows; null or empty: every
  // column of every row.
  const std::vector<ColumnRange>* columns = nullptr;
  // "MasterHydrologicResponseUnits" in spin-up: data at the master cell of
  // every response unit, no-data elsewhere.
  const Matrix2* master_units = nullptr;
};

// How the view reads its grids where the callers of the model have needed
// different answers. The defaults are the rule of most of them.
struct CellRules {
  enum class Zone {
    kNotNoData,    // every zone value but no-data marks a domain cell
    kAboveNoData,  // only values above no-data do (the partition's domain)
  };
  enum class Owner {
    kEqualsRank,             // the owner value is the process number
    kAboveNoDataEqualsRank,  // and lies above no-data (the exchanges' reading)
  };
  enum class WithoutOwnerGrid {
    kEveryProcess,  // every cell is own on every process (no partition)
    kProcessZero,   // only process 0 owns cells (outputs summed over processes)
  };
  Zone zone = Zone::kNotNoData;
  Owner owner = Owner::kEqualsRank;
  WithoutOwnerGrid without_owner_grid = WithoutOwnerGrid::kEveryProcess;
  // Without a zone grid every cell lies in the domain, else none does. A row
  // the zone grid does not hold never does.
  bool domain_without_zone_grid = false;
  // A row (or column) that the owner grid does not hold is own, else not.
  bool own_where_owner_grid_lacks_row = false;
};

class CellDomain {
 public:
  // The cells of one row: the columns to visit and the tests per column.
  // Valid only while the grids keep their rows.
  class Row {
   public:
    // Valid columns within 1..ncols; empty when last < first.
    int first = 1;
    int last = 0;

    bool InZone(int c) const {
      if (zone_ == nullptr) return zone_default_;
      return zone_above_ ? zone_[c] > nodata_ : zone_[c] != nodata_;
    }
    bool Owned(int c) const {
      if (owner_ == nullptr) return owner_default_;
      const double v = owner_[c];
      return v == rank_ && (!owner_above_ || v > nodata_);
    }
    // In the domain and this process's.
    bool Own(int c) const { return InZone(c) && Owned(c); }
    // A master cell of its response unit; every cell outside spin-up.
    bool Master(int c) const {
      return master_ == nullptr ? master_default_ : master_[c] != nodata_;
    }
    // What a sub-model computes: own master cells.
    bool Computed(int c) const { return Own(c) && Master(c); }

   private:
    friend class CellDomain;
    const double* zone_ = nullptr;
    const double* owner_ = nullptr;
    const double* master_ = nullptr;
    double nodata_ = kNoData;
    double rank_ = 0.0;
    bool zone_above_ = false;
    bool owner_above_ = false;
    bool zone_default_ = false;
    bool owner_default_ = true;
    bool master_default_ = true;
  };

  CellDomain() = default;
  CellDomain(const GridGeometry& geometry, int rank, const CellGrids& grids,
             const CellRules& rules = {});

  // The same grids read by other rules.
  CellDomain WithRules(const CellRules& rules) const { return {geometry_, rank_, grids_, rules}; }

  Row row(int r) const;
  // Valid columns of row r within 1..ncols (see CellGrids::columns); none
  // for a row beyond the column ranges.
  ColumnRange Columns(int r) const;

  // Single cells. Columns outside the owner grid count as rows it lacks.
  bool InZone(int r, int c) const { return row(r).InZone(c); }
  bool Owned(int r, int c) const;
  bool Own(int r, int c) const { return InZone(r, c) && Owned(r, c); }

  // The own rows of this process.
  int first_row() const { return geometry_.first_row; }
  int last_row() const { return geometry_.last_row; }
  const GridGeometry& geometry() const { return geometry_; }
  int rank() const { return rank_; }
  const CellGrids& grids() const { return grids_; }
  const CellRules& rules() const { return rules_; }

 private:
  GridGeometry geometry_;
  int rank_ = 0;
  CellGrids grids_;
  CellRules rules_;
};

// f(r) for every own row, in the parallel row loop (parallel_rows.h).
template <RowSchedule schedule = RowSchedule::kRuntime, typename F>
void ForEachOwnRow(const CellDomain& cells, F&& f) {
  ParallelRows<schedule>(cells.first_row(), cells.last_row(), f);
}

// f(r, c) for every own cell of the own rows, in order, on this thread.
template <typename F>
void ForEachOwnCell(const CellDomain& cells, F&& f) {
  for (int r = cells.first_row(); r <= cells.last_row(); ++r) {
    const CellDomain::Row row = cells.row(r);
    for (int c = row.first; c <= row.last; ++c)
      if (row.Own(c)) f(r, c);
  }
}

// f(r, c) for every cell of the own rows that this process holds, in the
// domain or not (Row::Owned), in order, on this thread.
template <typename F>
void ForEachOwnedCell(const CellDomain& cells, F&& f) {
  for (int r = cells.first_row(); r <= cells.last_row(); ++r) {
    const CellDomain::Row row = cells.row(r);
    for (int c = row.first; c <= row.last; ++c)
      if (row.Owned(c)) f(r, c);
  }
}

}  // namespace torva
