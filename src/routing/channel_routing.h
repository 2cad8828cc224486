// Routing of one channel's inflow of a routing step through its sub-channels:
// each sub-channel translates the water over its segment of the source's
// delay line by the delay of the table row, then retains it in one linear
// store whose recession factor mixes those of the main channel and the flood
// plain by the share of the water that spills. Pure functions over the
// channel's table, its storages and the source's delay lines.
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

// Water held by the channel [mm per step over the source's area, times one
// step]: what stands in the delay lines behind the sub-channels' outlets and
// what the stores hold, c / (1 - c) of their last outflow, c = c_m (1 - f) +
// c_f f with the flood-plain share f of that outflow.
double StoredFlow(const ChannelTable& table, const ChannelStorages& storages,
                  const std::vector<double>& line);

// Stretches (or shrinks) `values`[0..n) onto `count` cells, keeping their
// sum: value k covers the cells k count / n to (k + 1) count / n evenly.
// Each row of `carried` holds concentrations of the values; they come back
// as the flow-weighted concentrations of the new cells.
void Redistribute(std::vector<double>& values, std::vector<std::vector<double>>& carried,
                  int count);

// Routes the inflow `in`[t][1..K] (t = 0 water in mm per step, t >= 1
// concentrations) through the sub-channels S..1. `lines`[t] is the source's
// delay line of tracer t (positions 1..N). `half_lives`[t] (t >= 1, days;
// 0 = no decay) decays the concentrations moving along the lines. On return
// in[0][1..K] holds the channel's outflow; the concentrations are those that
// entered in the step. When the delay of a sub-channel changes with the
// discharge, the water on its way and the step's inflow are spread over the
// new number of positions; when the flood-plain share changes, the store
// keeps its water and drains it at the new rate: no water is lost or made.
void RouteChannel(const ChannelTable& table, ChannelStorages& storages,
                  std::vector<std::vector<double>>& lines, std::vector<std::vector<double>>& in,
                  std::span<const double> half_lives);

}  // namespace torva
