// The set-up check that no output of the run goes over a file it reads, and
// the census of what the grid table holds.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/application.h"
#include "control/defaultini.h"
#include "grids/cell_domain.h"
#include "grids/distribution.h"
#include "grids/grid_table.h"
#include "grids/input_files.h"
#include "grids/write_code.h"

namespace torva {

// Every grid of the grid table with a write code writes, at the latest at
// the end of the run, a file of its own output name in the output folder
// (with ".nc" in netCDF): one that the run has read ends the run now, before
// a step is made, and not after the last one. A state the run read may be
// written over by the grid of that state: the run then goes on in place.
// The files the set-up created by CreateOutputFile (tables, special output,
// detail files) were held until now: they are checked next and only then
// created; those the run writes later were noted with them (NoteOutputFile).
// The names a write code makes with a date are checked by their form.
void ModellApplication::CheckOutputsAgainstInputs() {
  const GridTable& table = *grids_;
  for (int i = 1; i < kGridTableFullIndex; ++i) {
    const GridTableEntry& e = table[i];
    if (!e.in_use || e.ones == 0) continue;
    const std::string& own = e.data != nullptr ? e.output_name : e.file_name;
    if (own.empty()) continue;
    const std::string path = setup_->GridOutputPath(own);
    CheckNotAnInput(diag(), path, "output of the grid " + e.identifier + " by its write code",
                    true);
    // Its dated outputs, sums and means beside it: no file read in that
    // folder may have a name they take.
    const bool stack = e.stack != nullptr;
    CheckNoInputNamed(
        diag(), std::filesystem::path(path).parent_path().string(),
        [&](std::string_view file) { return IsWriteCodeOutputName(own, stack, file); },
        "dated output, sum or mean of the grid " + e.identifier + " by its write code");
  }
  CreateHeldOutputs();
}

void ModellApplication::WriteGridMemory() {
  if (std::getenv("TORVA_GRID_MEMORY") == nullptr) return;
  long cells = 0;
  ForEachOwnCell(setup_->cells(), [&](int, int) { ++cells; });
  std::fprintf(stderr, "grid memory of process %d:\n%s", par::Rank(),
               GridMemoryCensus(*grids_, cells).c_str());
  // The process's resident memory now and at its peak so far (Linux).
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS") || line.starts_with("VmHWM"))
      std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace torva
