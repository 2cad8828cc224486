// The arithmetic of the runoff concentration of the soil model: the
// flow-time zone of a cell, the records of the flow-time queues of a
// subbasin, and the linear storage that direct runoff and interflow pass.
// Pure functions of values, without grids or MPI.
#pragma once

#include <array>
#include <vector>

namespace torva {

// One record of a flow-time queue: five doubles in the order of the zone
// sums of the statistics.
using FlowTimeRecord = std::array<double, 5>;
inline constexpr int kQueueCells = 0;    // sum of the area fractions C
inline constexpr int kQueueRunoff = 1;   // sum of runoff * w * C * K
inline constexpr int kQueueZone = 2;     // zone number k
inline constexpr int kQueueShare = 3;    // share of zone k in the subbasin
inline constexpr int kQueueWeights = 4;  // sum of w * C

// The flow-time zone of a travel time of `seconds` at a model step of
// `step_minutes`: ceil(seconds / 60 / step). A travel time of 0 reaches the
// outlet within its step: zone 1. Negative times have no zone: -1.
int FlowTimeZone(double seconds, double step_minutes);

// Moves records 2..N one zone closer to the outlet (words 0, 1 and 4) and
// empties record N; zone numbers, shares and record 0 stay.
void ShiftQueue(std::vector<FlowTimeRecord>& records);

// Warm start: record k (k = N - 1 down to 1) takes the weights (words 0 and
// 4) of the zones k..N, scaled by `factor`, so that record 1 holds the
// weights of the whole subbasin when it reaches the outlet.
void WarmStartWeights(std::vector<FlowTimeRecord>& records, double factor);

// word 1 / word 4 of a record; 0 when word 4 is not positive.
double RecordMean(const FlowTimeRecord& record);

// Recession factor of a linear storage of constant `constant_minutes` at a
// step of `step_minutes`: exp(-step / constant); 0 when the storage is
// bypassed.
double StorageFactor(double step_minutes, double constant_minutes, bool bypassed);

// Outflow of a linear storage after one step [mm per step]: the old
// outflow recedes by f, the inflow enters with 1 - f.
inline double StorageOutflow(double old_outflow, double inflow, double f) {
  return f * old_outflow + (1.0 - f) * inflow;
}

// The water of one kind of runoff in a subbasin after its step [mm]: the
// records 2..N of its queue, each over the weight of record 1, which holds
// the whole subbasin's weight when it reaches the outlet, and the content of
// the linear storage, f / (1 - f) x outflow, which changes by inflow -
// outflow every step.
double RunoffConcentrationStore(const std::vector<FlowTimeRecord>& queue, double outflow, double f);

}  // namespace torva
