/*
 * Assigns cells to flow-time zones, moves the zone queues towards the outlet and computes the
 * linear storage behind them. The index of a record is its zone, and record 0 is never shifted or
 * scaled. ShiftQueue overwrites record 1, so its mean has to be read before the shift.
 */
#include "unsatzon/runoff_concentration.h"

#include <cmath>
#include <cstddef>

namespace torva {

int FlowTimeZone(double seconds, double step_minutes) {
  if (seconds < 0.0 || !std::isfinite(seconds)) return -1;
  // At a 60-minute step, 3700 s is 61.7 minutes and falls into zone 2.
  const double zone = std::ceil(seconds / 60.0 / step_minutes);
  return zone < 1.0 ? 1 : static_cast<int>(zone);
}

void ShiftQueue(std::vector<FlowTimeRecord>& records) {
  const std::size_t n = records.size();
  if (n < 2) return;
  // Ascending order reads each record before it is overwritten.
  for (std::size_t k = 2; k < n; ++k)
    for (const int w : {kQueueCells, kQueueRunoff, kQueueWeights})
      records[k - 1][std::size_t(w)] = records[k][std::size_t(w)];
  for (const int w : {kQueueCells, kQueueRunoff, kQueueWeights})
    records[n - 1][std::size_t(w)] = 0.0;
}

void WarmStartWeights(std::vector<FlowTimeRecord>& records, double factor) {
  const std::size_t n = records.size();
  if (n < 2) return;
  for (std::size_t k = 1; k < n; ++k) {
    records[k][kQueueCells] *= factor;
    records[k][kQueueWeights] *= factor;
  }
  // Running down from N - 1 adds sums that are already complete: scaled weights 1, 2, 3 become 6,
  // 5, 3.
  for (std::size_t k = n - 2; k >= 1; --k) {
    records[k][kQueueCells] += records[k + 1][kQueueCells];
    records[k][kQueueWeights] += records[k + 1][kQueueWeights];
  }
}

double RecordMean(const FlowTimeRecord& record) {
  return record[kQueueWeights] > 0.0 ? record[kQueueRunoff] / record[kQueueWeights] : 0.0;
}

double StorageFactor(double step_minutes, double constant_minutes, bool bypassed) {
  if (bypassed || constant_minutes <= 0.0) return 0.0;
  return std::exp(-step_minutes / constant_minutes);
}

double RunoffConcentrationStore(const std::vector<FlowTimeRecord>& queue, double outflow,
                                double f) {
  const double weights = queue.size() > 1 ? queue[1][kQueueWeights] : 0.0;
  double water = 0.0;
  if (weights > 0.0)
    for (std::size_t k = 2; k < queue.size(); ++k) water += queue[k][kQueueRunoff] / weights;
  // With f = 0.8 an outflow of 2 means a content of 8; f = 1 would divide by zero.
  return water + (f < 1.0 ? f / (1.0 - f) * outflow : 0.0);
}

}  // namespace torva
