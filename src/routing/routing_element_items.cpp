// The channel and inflow items of a routing element as the description
// reader hands them over.
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "routing/routing_element.h"

namespace torva {

void routingclass::SetChannelParams(int channel, int source_code, std::span<const int> joint_codes,
                                    int sub_intervals, int observed_as_inflow,
                                    const std::array<double, kChannelValueCount>& values,
                                    const WQTableHeader& header, bool tributary) {
  if (channel < 1 || std::size_t(channel) >= channels_.size())
    Fatal(*diag_, kCodeControlFile,
          "routing element " + std::to_string(setup_.code) + " has no channel " +
              std::to_string(channel));
  Channel& c = channels_[std::size_t(channel)];
  // OL channels come first, then the SUMTRIB channels.
  if (!tributary)
    c.kind = ChannelKind::kInflow;
  else if (channel <= setup_.counts.ol)
    c.kind = ChannelKind::kTributary;
  else
    c.kind = ChannelKind::kSummedTributaries;
  c.source_code = source_code;
  c.tributaries.assign(joint_codes.begin(), joint_codes.end());
  c.source = tributary ? setup_.zones.ZoneOf(source_code) : setup_.zone_count + source_code;
  c.tributary_zones.clear();
  for (int code : c.tributaries) c.tributary_zones.push_back(setup_.zones.ZoneOf(code));
  c.values = values;
  c.header = header;
  const auto& v = values;
  const ChannelParams params{v[0],
                             v[1],
                             v[2],
                             v[3],
                             v[4],
                             v[5],
                             v[6],
                             v[7],
                             v[8],
                             v[9],
                             header.min_spec_discharge,
                             header.max_spec_discharge,
                             header.intervals};
  WarnNegativeRoughnessOrSlope(channel, params);
  c.table = BuildChannelTable(params, setup_.dt, sub_intervals, setup_.area_factor, tributary);
  // A row without velocity would hold its water for ever.
  if (c.table.stalled_row > 0)
    Fatal(*diag_, kCodeControlFile,
          "channel " + std::to_string(channel) + " of routing element " +
              std::to_string(setup_.code) + " has no flow velocity at " +
              std::to_string(c.table.q[std::size_t(c.table.stalled_row)]) +
              " l/s/km2; expected channel values (widths, depth, roughness, slope, area) that " +
              "let the water flow");
  c.set = true;
  sub_intervals_ = sub_intervals;
  observed_as_inflow_ = observed_as_inflow;
}

// The channel table takes a default for a roughness or slope of 0 or less; a
// negative value is most likely a mistake in the description, so it is told.
void routingclass::WarnNegativeRoughnessOrSlope(int channel, const ChannelParams& p) {
  struct Checked {
    double value;
    const char* what;
    double default_value;
  };
  const Checked values[] = {
      {p.manning_main, "Manning coefficient of the main channel", kDefaultManning},
      {p.manning_flood, "Manning coefficient of the flood plain", kDefaultManning},
      {p.slope, "slope", kDefaultSqrtSlope * kDefaultSqrtSlope}};
  for (const Checked& v : values) {
    if (!(v.value < 0.0)) continue;
    *diag_ << "WARNING: channel " << channel << " of routing element " << setup_.code << ": the "
           << v.what << " " << v.value << " is negative; the default " << v.default_value
           << " is used[end-entry]";
  }
}

}  // namespace torva
