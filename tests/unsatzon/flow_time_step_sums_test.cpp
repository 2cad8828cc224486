// The step sums of the flow-time queues added by the threads of a row loop,
// each into a part of its own: the queues receive what one thread adding
// every cell in order gives, bit for bit, step after step.
#include "unsatzon/flow_time_step_sums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "core/diag_stream.h"
#include "core/parallel_rows.h"
#include "grids/distribution.h"
#include "support/thread_team.h"

namespace torva {
namespace {

struct CellAddend {
  std::size_t list;
  int zone;
  int flow_time;
  double cells, runoff, weights;
};

// Addends whose sums round differently in different orders.
std::vector<CellAddend> Addends(int step) {
  std::vector<CellAddend> addends;
  for (int i = 0; i < 600; ++i) {
    const double x = std::sin(0.37 * i + step);
    addends.push_back({static_cast<std::size_t>(i % 2), 1 + i % 3, i % 4, 0.1 + 0.01 * (i % 7),
                       1e3 * x * std::pow(10.0, i % 9 - 4), 0.3 * std::abs(x)});
  }
  return addends;
}

std::vector<FlowTimeQueues> Lists() {
  // Two lists of subbasins 0..3, each with four flow times.
  return {FlowTimeQueues(4, std::vector<FlowTimeRecord>(4, FlowTimeRecord{})),
          FlowTimeQueues(4, std::vector<FlowTimeRecord>(4, FlowTimeRecord{}))};
}

TEST(FlowTimeStepSums, ThreadPartsGiveTheQueuesOfOneThreadInOrder) {
  std::ostringstream screen;
  DiagStream diag(screen);
  std::vector<FlowTimeQueues> serial_lists = Lists();
  std::vector<FlowTimeQueues> parts_lists = Lists();
  const std::vector<FlowTimeQueues*> serial_view = {&serial_lists[0], &serial_lists[1]};
  const std::vector<FlowTimeQueues*> parts_view = {&parts_lists[0], &parts_lists[1]};
  FlowTimeStepSums parts;
  parts.Shape(parts_view);
  const test::ThreadTeam team(3);
  for (int step = 0; step < 3; ++step) {
    const std::vector<CellAddend> addends = Addends(step);
    // One thread, every addend in order, with sums made afresh each step.
    FlowTimeStepSums serial;
    serial.Shape(serial_view);
    serial.BeginParts();
    FlowTimeStepSums::Part& all = serial.Mine();
    for (const CellAddend& a : addends)
      all.Add(a.list, a.zone, a.flow_time, a.cells, a.runoff, a.weights);
    serial.EndParts();
    serial.Deliver(diag, serial_view);
    // Backwards, a row of 20 addends at a time, rows shared among 3 threads.
    parts.BeginParts();
    ParallelRows(0, 29, [&](int row) {
      FlowTimeStepSums::Part& mine = parts.Mine();
      for (int i = 20 * row + 19; i >= 20 * row; --i) {
        const CellAddend& a = addends[static_cast<std::size_t>(599 - i)];
        mine.Add(a.list, a.zone, a.flow_time, a.cells, a.runoff, a.weights);
      }
    });
    parts.EndParts();
    parts.Deliver(diag, parts_view);
    for (std::size_t l = 0; l < 2; ++l)
      for (std::size_t z = 0; z < 4; ++z)
        for (std::size_t k = 0; k < 4; ++k)
          for (std::size_t f = 0; f < 5; ++f)
            ASSERT_EQ(parts_lists[l][z][k][f], serial_lists[l][z][k][f])
                << "step " << step << " list " << l << " zone " << z << " time " << k;
  }
  // Process 0 receives the sums; the others keep their queues.
  if (par::Rank() == 0) {
    EXPECT_NE(serial_lists[0][1][2][kQueueRunoff], 0.0);
  }
}

}  // namespace
}  // namespace torva
