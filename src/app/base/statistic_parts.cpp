/*
 * Gives each thread of a row loop its own block of exact zone sums, so that adding needs no locks,
 * and folds the blocks into the tables afterwards: Begin, then the loop with Mine, then End.
 */
#include "app/base/statistic_parts.h"

#include <omp.h>

#include <algorithm>

namespace torva {

void StatisticParts::Begin(std::span<zonalstatistic* const> tables) {
  tables_.assign(tables.begin(), tables.end());
  std::size_t count = 0;
  for (const zonalstatistic* t : tables_)
    if (t != nullptr && t->on()) count += t->zone_sum_count();
  const auto threads = static_cast<std::size_t>(std::max(1, omp_get_max_threads()));
  if (parts_.size() < threads) parts_.resize(threads);
  for (Part& part : parts_) {
    part.sums_.assign(count, {});
    part.tables_.assign(tables_.size(), {});
    std::size_t at = 0;
    for (std::size_t k = 0; k < tables_.size(); ++k) {
      const zonalstatistic* t = tables_[k];
      if (t == nullptr || !t->on()) continue;
      part.tables_[k].table_ = t;
      // The spans point into sums_, which therefore must not be resized after this. Active tables
      // with 3 and 5 sums start at 0 and 3.
      part.tables_[k].sums_ = {part.sums_.data() + at, t->zone_sum_count()};
      at += t->zone_sum_count();
    }
  }
}

StatisticParts::Part& StatisticParts::Mine() {
  return parts_.at(static_cast<std::size_t>(omp_get_thread_num()));
}

void StatisticParts::End() {
  for (Part& part : parts_) {
    for (std::size_t k = 0; k < tables_.size() && k < part.tables_.size(); ++k) {
      const Table& t = part.tables_[k];
      if (t.table_ != nullptr) tables_[k]->AddExactSums(t.sums_);
    }
    // Clearing here keeps a repeated End from adding the same sums twice.
    std::fill(part.sums_.begin(), part.sums_.end(), zonalstatistic::ExactZoneSums{});
  }
}

}  // namespace torva
