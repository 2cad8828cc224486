// What every fuzz target shares: a diagnostics stream that writes nowhere, a
// scratch file of this process that holds the input for the readers that
// open files, and the one way a reader may refuse an input (a FATAL code).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_geometry.h"

namespace torva::fuzz {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// A diagnostics stream whose console output is thrown away.
struct QuietDiag {
  NullBuffer buffer;
  std::ostream screen{&buffer};
  DiagStream diag{screen};
};

// A file of this process (in TMPDIR, else /tmp) that holds `data`, with
// `suffix` at the end of its name.
inline std::string WriteScratch(const std::uint8_t* data, std::size_t size,
                                const std::string& suffix = "") {
  const char* dir = std::getenv("TMPDIR");
  const std::string path = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") +
                           "/torva_fuzz_" + std::to_string(::getpid()) + suffix;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) __builtin_trap();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

// The model grid the grid readers read onto: 3 rows of 4 cells of 100 m.
inline GridGeometry SmallModel() {
  GridGeometry model;
  model.ncols = 4;
  model.nrows = 3;
  model.xllcorner = 1000.0;
  model.yllcorner = 2000.0;
  model.cellsize = 100.0;
  model.last_row = 3;
  return model;
}

// Runs `read`; a FATAL code is the reader refusing the input, which is fine.
// Anything else that escapes is a finding.
template <typename Read>
void Refusable(Read&& read) {
  try {
    read();
  } catch (const FatalError&) {
  }
}

}  // namespace torva::fuzz
