// The water-level/discharge table files of a routing element's channels,
// written for the user into the working directory.
#include <cerrno>
#include <cstdio>
#include <string>

#include "core/diag_stream.h"
#include "grids/input_files.h"
#include "routing/routing_element.h"

namespace torva {

namespace {
std::string Printed(const char* format, int value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}
}  // namespace

void routingclass::WriteWQTable() {
  const std::string outlet = Printed(" to the outlet of subbasin %d\n", setup_.code);
  for (std::size_t k = 1; k < channels_.size(); ++k) {
    const Channel& channel = channels_[k];
    if (!channel.set) continue;
    std::string name;
    std::string heading = "waterlevel-discharge-table for the channel of ";
    switch (channel.kind) {
      case ChannelKind::kInflow:
        name = Printed("wq_tabZL.%.3d", channel.source_code);
        heading += Printed("inflow %d", channel.source_code) + outlet;
        break;
      case ChannelKind::kTributary:
        name = Printed("wq_table.%.3d", setup_.zones.ZoneOf(channel.source_code));
        heading += Printed("subbasin %d", channel.source_code) + outlet;
        break;
      case ChannelKind::kSummedTributaries: {
        name = Printed("wq_table.%.3d", setup_.zones.ZoneOf(channel.source_code));
        heading += Printed("subbasins %d", channel.source_code);
        const std::vector<int>& list = channel.tributaries;
        for (std::size_t i = 0; i + 1 < list.size(); ++i) heading += Printed(", %d", list[i]);
        if (!list.empty()) heading += Printed(" and %d", list.back());
        heading += outlet;
        break;
      }
    }
    std::FILE* file = std::fopen(name.c_str(), "w");
    if (file == nullptr) {
      // The files are for the user only: the run goes on without this one.
      *diag_ << "FATAL: error opening file " << name << WriteFailureText(errno) << "[end-entry]";
      continue;
    }
    const std::string text = FormatWQTable(channel.table, heading);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

}  // namespace torva
