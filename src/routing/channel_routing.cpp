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

}  // namespace

int DelayLineLength(const ChannelTable& table) { return table.sub_intervals + table.elements(); }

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

void RouteChannel(const ChannelTable& tb, ChannelStorages& st,
                  std::vector<std::vector<double>>& lines, std::vector<std::vector<double>>& in,
                  std::span<const double> half_lives) {
  const int k = tb.sub_intervals;
  const int s_count = static_cast<int>(tb.sub_channels);
  const int seg = tb.delta[1] + k;
  const std::size_t tracers = lines.size();
  std::vector<double> lambda(tracers, 0.0);
  for (int s = s_count; s >= 1; --s) {
    const int s0 = s - 1;
    const int delta = tb.delta[std::size_t(WQTableIndex(tb, LargestOf(in[0], 1, k)))];
    for (std::size_t t = 1; t < tracers; ++t) {
      const double half = t < half_lives.size() ? half_lives[t] : 0.0;
      lambda[t] =
          half > 0.0 ? std::exp(-(delta * tb.dt / k / 60.0 / 24.0) / (half * 1.442695041111)) : 0.0;
    }
    const int start = s0 * seg + k + 1 + delta;
    const int last = st.last[std::size_t(s)];
    // A delay that grew since the last step leaves a gap behind the water
    // already in the line: fill it with the smaller of the two flows.
    if (start > last + 1) {
      const bool take_in = lines[0][std::size_t(last)] >= in[0][1];
      for (std::size_t t = 0; t < tracers; ++t) {
        const double fill = take_in ? in[t][1] : lines[t][std::size_t(last)];
        for (int p = last + 1; p < start; ++p) lines[t][std::size_t(p)] = fill;
      }
    }
    for (std::size_t t = 0; t < tracers; ++t)
      for (int j = 1; j <= k; ++j) lines[t][std::size_t(start + j - 1)] = in[t][std::size_t(j)];
    for (int p = s0 * seg + 1; p <= (s0 + 1) * seg; ++p) {
      lines[0][std::size_t(p)] = lines[0][std::size_t(p + k)];
      for (std::size_t t = 1; t < tracers; ++t)
        lines[t][std::size_t(p)] = lines[t][std::size_t(p + k)] * lambda[t];
    }
    st.last[std::size_t(s)] = start - 1;
    const int r2 = WQTableIndex(tb, LargestOf(lines[0], s0 * seg + 1, s0 * seg + k));
    const double f = tb.share_flood[std::size_t(r2)];
    const double f_old = st.qvzuq[std::size_t(s)];
    auto& stored = st.qaus[std::size_t(s)];
    for (int j = 1; j <= k; ++j) {
      const double v = lines[0][std::size_t(s0 * seg + j)];
      const double y = stored[std::size_t(j)];
      const double out = tb.c_main * (1.0 - f_old) * y + (1.0 - tb.c_main) * (1.0 - f) * v +
                         tb.c_flood * f_old * y + (1.0 - tb.c_flood) * f * v;
      in[0][std::size_t(j)] = out;
      stored[std::size_t(j)] = out;
    }
    st.qvzuq[std::size_t(s)] = f;
  }
}

}  // namespace torva
