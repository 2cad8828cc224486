// The control-file preprocessor on any control file: "$set" symbols, their
// substitution and the working copy it writes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "control/preprocessor.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  torva::fuzz::QuietDiag q;
  const std::string path = torva::fuzz::WriteScratch(data, size, ".ctl");
  torva::fuzz::Refusable([&] { torva::CompileSymbols(q.diag, path); });
  std::remove(torva::InternName(path).c_str());
  return 0;
}

// The one process of the fuzzer: the working copy is written here.
namespace torva::par {
int Rank() { return 0; }
void Barrier() {}
}  // namespace torva::par
