// The water-level/discharge table files of a routing element's channels,
// written for the user into the working directory; a table that cannot be
// written ends the run with FATAL 18 like any lost output.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/diag_stream.h"
#include "core/whole_file.h"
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
    // A table the run cannot write is a lost output like any other: FATAL 18.
    // Written in place: runs that share a working directory write the same
    // tables, which a temporary name would make them take from each other.
    // Created once the set-up knows it reads no file of that name.
    CreateOutputFile(
        *diag_, name, "water-level/discharge table of subbasin " + std::to_string(setup_.code),
        [diag = diag_, name, text = FormatWQTable(channel.table, heading)] {
          std::FILE* file = std::fopen(name.c_str(), "w");
          if (file == nullptr) LostWriteFatal(*diag, name, std::strerror(errno));
          const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
          const int error = written ? 0 : errno;
          if (std::fclose(file) != 0 || !written)
            LostWriteFatal(*diag, name, std::strerror(written ? errno : error));
        });
  }
}

}  // namespace torva
