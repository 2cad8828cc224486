/*
 * Carries a step's flow through the sub-channels, from the highest number down to 1: each delays
 * it on its own section of a shared line, then damps it in k linear stores, one per sub-interval.
 * A section has k outflow positions followed by room for the longest delay, delta[1].
 * InitChannelStorages sets the state for a steady flow, RouteChannel advances it and StoredFlow
 * sums the water it stands for, so all three must be given the same table.
 */
#include "routing/channel_routing.h"

#include <algorithm>
#include <cmath>

namespace torva {

namespace {

double LargestOf(const std::vector<double>& v, int from, int to) {
  double m = v[std::size_t(from)];
  for (int i = from + 1; i <= to; ++i) m = std::max(m, v[std::size_t(i)]);
  return m;
}

// Recession factor of a sub-channel's store whose outflow spills the share
// `share` onto the flood plain.
double Recession(const ChannelTable& table, double share) {
  return table.c_main * (1.0 - share) + table.c_flood * share;
}

// A linear store of recession factor c holds c / (1 - c) of its outflow.
double HeldPerOutflow(double c) { return c < 1.0 ? c / (1.0 - c) : 0.0; }

}  // namespace

// The k extra positions take the inflow of the topmost sub-channel when its delay is the longest.
// Positions count from 1.
int DelayLineLength(const ChannelTable& table) { return table.sub_intervals + table.elements(); }

// `last` is the final position holding water under way. With k = 2, delta[1] = 5 and a delay of 3,
// sub-channel 2 gets 2 + 7 + 3 = 12, so positions 10 to 12 are in use. The line itself is not
// filled here.
ChannelStorages InitChannelStorages(const ChannelTable& table, double flow_mm) {
  const int s_count = static_cast<int>(table.sub_channels);
  const int k = table.sub_intervals;
  const int r = WQTableIndex(table, flow_mm);
  ChannelStorages st;
  st.last.assign(std::size_t(s_count + 2), 0);
  st.qvzuq.assign(std::size_t(s_count + 2), 0.0);
  st.qaus.assign(std::size_t(s_count + 2), std::vector<double>(std::size_t(k + 2), 0.0));
  for (int s = 1; s <= s_count; ++s) {
    for (int j = 1; j <= k; ++j) st.qaus[std::size_t(s)][std::size_t(j)] = flow_mm;
    st.last[std::size_t(s)] = k + (k + table.delta[1]) * (s - 1) + table.delta[std::size_t(r)];
  }
  return st;
}

double StoredFlow(const ChannelTable& tb, const ChannelStorages& st,
                  const std::vector<double>& line) {
  const int k = tb.sub_intervals;
  const int s_count = static_cast<int>(tb.sub_channels);
  const int seg = tb.delta[1] + k;
  double sum = 0.0;
  for (int s = 1; s <= s_count; ++s) {
    const int base = (s - 1) * seg + k;
    for (int p = base + 1; p <= st.last[std::size_t(s)]; ++p) sum += line[std::size_t(p)];
    // The stores keep only their last outflow, so their content is derived from it: a recession
    // factor of 0.75 holds 3 times the outflow.
    const double held = HeldPerOutflow(Recession(tb, st.qvzuq[std::size_t(s)]));
    for (int j = 1; j <= k; ++j) sum += held * st.qaus[std::size_t(s)][std::size_t(j)];
  }
  // Each position and each storage stands for one sub-interval of a step.
  return sum / k;
}

// Spreads the values evenly over `count` cells and keeps their sum: 3 and 6 over three cells
// become 2, 3 and 4. Concentrations are mixed by flow, so 10 and 40 give (1 * 10 + 2 * 40) / 3 =
// 30 in the middle cell. Cells without water get 0.
void Redistribute(std::vector<double>& values, std::vector<std::vector<double>>& carried,
                  int count) {
  const int n = static_cast<int>(values.size());
  if (n == count || n == 0 || count < 1) return;
  const double width = double(count) / n;  // cells one value covers
  std::vector<double> water(std::size_t(count), 0.0);
  std::vector<std::vector<double>> mass(carried.size(), std::vector<double>(std::size_t(count)));
  for (int v = 0; v < n; ++v) {
    const double from = v * width;
    const double to = (v + 1) * width;
    const double density = values[std::size_t(v)] / width;
    // The bound on `count` guards against rounding in the upper edge of the last value.
    for (int c = static_cast<int>(std::floor(from)); c < count && c < to; ++c) {
      const double overlap = std::min<double>(to, c + 1) - std::max<double>(from, c);
      if (overlap <= 0.0) continue;
      water[std::size_t(c)] += density * overlap;
      for (std::size_t t = 0; t < carried.size(); ++t)
        mass[t][std::size_t(c)] += density * overlap * carried[t][std::size_t(v)];
    }
  }
  for (std::size_t t = 0; t < carried.size(); ++t) {
    carried[t].assign(std::size_t(count), 0.0);
    for (int c = 0; c < count; ++c)
      if (water[std::size_t(c)] != 0.0)
        carried[t][std::size_t(c)] = mass[t][std::size_t(c)] / water[std::size_t(c)];
  }
  values = std::move(water);
}

void RouteChannel(const ChannelTable& tb, ChannelStorages& st,
                  std::vector<std::vector<double>>& lines, std::vector<std::vector<double>>& in,
                  std::span<const double> half_lives) {
  const int k = tb.sub_intervals;
  const int s_count = static_cast<int>(tb.sub_channels);
  const int seg = tb.delta[1] + k;
  const std::size_t tracers = lines.size();
  std::vector<double> lambda(tracers, 0.0);
  std::vector<double> queue;
  std::vector<std::vector<double>> carried(tracers > 0 ? tracers - 1 : 0);
  // Upstream first: the outflow of one sub-channel is the inflow of the next. The inflow written
  // below may also cover the outflow positions of the section above, which must have been read by
  // then.
  for (int s = s_count; s >= 1; --s) {
    const int s0 = s - 1;
    // One delay holds for the whole step, chosen by the largest inflow of its sub-intervals.
    const int delta = tb.delta[std::size_t(WQTableIndex(tb, LargestOf(in[0], 1, k)))];
    for (std::size_t t = 1; t < tracers; ++t) {
      const double half = t < half_lives.size() ? half_lives[t] : 0.0;
      lambda[t] =
          half > 0.0 ? std::exp(-(delta * tb.dt / k / 60.0 / 24.0) / (half * 1.442695041111)) : 0.0;
    }
    const int base = s0 * seg + k;
    const int start = base + 1 + delta;
    const int last = std::max(st.last[std::size_t(s)], base);
    // Equal when the delay is the same as in the last step; the inflow then simply follows the
    // water under way.
    if (last + 1 == start) {
      for (std::size_t t = 0; t < tracers; ++t)
        for (int j = 1; j <= k; ++j) lines[t][std::size_t(start + j - 1)] = in[t][std::size_t(j)];
    } else {
      // The delay changed with the discharge: the water on its way and the
      // step's inflow, in their order, spread over the new positions.
      queue.clear();
      for (std::vector<double>& c : carried) c.clear();
      for (int p = base + 1; p <= last; ++p) {
        queue.push_back(lines[0][std::size_t(p)]);
        for (std::size_t t = 1; t < tracers; ++t)
          carried[t - 1].push_back(lines[t][std::size_t(p)]);
      }
      for (int j = 1; j <= k; ++j) {
        queue.push_back(in[0][std::size_t(j)]);
        for (std::size_t t = 1; t < tracers; ++t) carried[t - 1].push_back(in[t][std::size_t(j)]);
      }
      // From a delay of 3 to one of 1 with k = 2, five values are squeezed into three positions
      // with the same total.
      Redistribute(queue, carried, delta + k);
      for (int i = 0; i < delta + k; ++i) {
        lines[0][std::size_t(base + 1 + i)] = queue[std::size_t(i)];
        for (std::size_t t = 1; t < tracers; ++t)
          lines[t][std::size_t(base + 1 + i)] = carried[t - 1][std::size_t(i)];
      }
    }
    // Moves the section forward by one step of k positions, in ascending order so that each value
    // is read before it is overwritten. The first k positions then hold what leaves the delay in
    // this step.
    for (int p = s0 * seg + 1; p <= (s0 + 1) * seg; ++p) {
      lines[0][std::size_t(p)] = lines[0][std::size_t(p + k)];
      for (std::size_t t = 1; t < tracers; ++t)
        lines[t][std::size_t(p)] = lines[t][std::size_t(p + k)] * lambda[t];
    }
    // After the shift `delta` positions behind the outflow are still under way. Older values
    // beyond this mark do not count as water.
    st.last[std::size_t(s)] = start - 1;
    const int r2 = WQTableIndex(tb, LargestOf(lines[0], s0 * seg + 1, s0 * seg + k));
    const double f = tb.share_flood[std::size_t(r2)];
    const double before = st.qvzuq[std::size_t(s)];
    const double c = Recession(tb, f);
    // With the share of the last step the store's recession is the table's:
    // out = c Y + (1 - c) v. A new share changes only how fast the store
    // drains; it keeps the water it held, c' / (1 - c') Y.
    const double held = f == before ? 0.0 : HeldPerOutflow(Recession(tb, before));
    auto& stored = st.qaus[std::size_t(s)];
    for (int j = 1; j <= k; ++j) {
      const double v = lines[0][std::size_t(s0 * seg + j)];
      const double y = stored[std::size_t(j)];
      // With c = 0.75, Y = 2 and v = 4 an unchanged share gives 1.5 + 1 = 2.5. If the factor was
      // 0.5 before, the store held 2, and 0.25 * (2 + 4) = 1.5 leaves while 4.5 stays.
      const double out = f == before ? c * y + (1.0 - c) * v : (1.0 - c) * (held * y + v);
      // Overwrites the inflow, so after the last sub-channel in[0] holds the outflow of the whole
      // channel.
      in[0][std::size_t(j)] = out;
      stored[std::size_t(j)] = out;
    }
    st.qvzuq[std::size_t(s)] = f;
  }
}

}  // namespace torva
