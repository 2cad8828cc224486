// The dump settings of the command line (torvavzo), which the program entry
// reads and the application hands to the soil, snow and surface-routing
// models.
#pragma once

namespace torva {

struct DumpOptions {
  bool dump_mode = false;
  bool close_after_dump = false;
  bool repair_after_dump = false;
  long max_dump_files = 0;
};

}  // namespace torva
