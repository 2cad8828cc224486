// Zone sums that the threads of a row loop add apart: every thread adds the
// cells of its rows into sums of its own, and after the loop the sums go to
// their tables. The sums are exact (ExactSum), so the tables come out the
// same whichever thread adds which cell, in whatever order.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <vector>

#include "app/base/zonal_statistic.h"
#include "core/parallel_rows.h"
#include "grids/cell_domain.h"

namespace torva {

class StatisticParts {
 public:
  // The sums of one table in the part of one thread; a table that is null
  // or off adds nothing.
  class Table {
   public:
    // zonalstatistic::AddValue and AddSums into the part.
    void AddValue(int row, int col, int zone, double value, double weight) const {
      if (table_ != nullptr) table_->AddValueTo(sums_, row, col, zone, value, weight);
    }
    void AddSums(int zone, double weight, double weighting, double value) const {
      if (table_ != nullptr) table_->AddSumsTo(sums_, zone, weight, weighting, value);
    }

   private:
    friend class StatisticParts;
    const zonalstatistic* table_ = nullptr;
    std::span<zonalstatistic::ExactZoneSums> sums_;
  };

  // The sums of every table of the list of Begin, for one thread.
  class Part {
   public:
    // The table at position `slot` of the list.
    const Table& operator[](std::size_t slot) const { return tables_[slot]; }

   private:
    friend class StatisticParts;
    std::vector<zonalstatistic::ExactZoneSums> sums_;
    std::vector<Table> tables_;
  };

  // Cleared sums of `tables` (their positions are the slots; null entries
  // allowed) for each thread of the parallel regions that follow.
  void Begin(std::span<zonalstatistic* const> tables);
  void Begin(std::initializer_list<zonalstatistic*> tables) {
    Begin(std::span<zonalstatistic* const>(tables.begin(), tables.size()));
  }
  // The part of the calling thread (its number in the team of the loop).
  Part& Mine();
  // Adds every part to its table; the parts stay cleared.
  void End();

 private:
  std::vector<zonalstatistic*> tables_;
  std::vector<Part> parts_;
};

// Runs cell(part, r, c) for every own cell of `domain` in the parallel row
// loop, the threads each adding into a part of their own of `tables`; the
// parts reach their tables after the loop.
template <typename Cell>
void AddOwnCellsInParallel(const CellDomain& domain, std::span<zonalstatistic* const> tables,
                           Cell&& cell) {
  // One set of parts per call site, kept from step to step so that its sums
  // are not allocated anew each time (called on the main thread only).
  static StatisticParts parts;
  parts.Begin(tables);
  ParallelRowsWithState(
      domain.first_row(), domain.last_row(), [&] { return &parts.Mine(); },
      [&](int r, const StatisticParts::Part* part) {
        const CellDomain::Row row = domain.row(r);
        for (int c = row.first; c <= row.last; ++c)
          if (row.Own(c)) cell(*part, r, c);
      });
  parts.End();
}

}  // namespace torva
