// Routing of one channel's inflow of a routing step through its sub-channels:
// each sub-channel translates the water over its segment of the source's
// delay line by the delay of the table row, then retains it in two linear
// storages (main channel and flood plain). Pure functions over the channel's
// table, its storages and the source's delay lines.
#pragma once

#include <span>
#include <vector>

#include "routing/channel_table.h"

namespace torva {

// Storages of the sub-channels 1..S of a channel (entry 0 unused).
struct ChannelStorages {
  std::vector<int> last;                  // last filled delay-line position
  std::vector<double> qvzuq;              // flood-plain share of the last step
  std::vector<std::vector<double>> qaus;  // [sub-channel][1..K] outflow of the last step
};

// Length N of a delay line of the channel: K + (G + K) S (positions 1..N).
int DelayLineLength(const ChannelTable& table);

// Steady state for a source that carries `flow_mm` [mm per step]: every
// storage holds the flow, no flood-plain share, each sub-channel's line
// filled up to the delay of the flow's row.
ChannelStorages InitChannelStorages(const ChannelTable& table, double flow_mm);

// Routes the inflow `in`[t][1..K] (t = 0 water in mm per step, t >= 1
// concentrations) through the sub-channels S..1. `lines`[t] is the source's
// delay line of tracer t (positions 1..N). `half_lives`[t] (t >= 1, days;
// 0 = no decay) decays the concentrations moving along the lines. On return
// in[0][1..K] holds the channel's outflow; the concentrations are those that
// entered in the step.
void RouteChannel(const ChannelTable& table, ChannelStorages& storages,
                  std::vector<std::vector<double>>& lines, std::vector<std::vector<double>>& in,
                  std::span<const double> half_lives);

}  // namespace torva
