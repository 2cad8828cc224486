// The storage-content (state) sections a restart reads back, read by the
// sub-models themselves: the routing's (channels, the inflow, the reservoir)
// and the TOPMODEL-type soil model's. The application of torvavcz is built
// once on a copy of the example basin "valley" (its control file starts
// without a state); each input then is the storage-content file that both
// sub-models read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/vcz/modappli.h"
#include "fuzz_support.h"
#include "routing/abfluss.h"
#include "topmodel/bodenmod.h"

namespace {

namespace fs = std::filesystem;

class StateReaders : public torva::TopmodelApplication {
 public:
  using TopmodelApplication::TopmodelApplication;

  void BuildOn(const std::string& control) {
    const char* argv[] = {"torvavcz", control.c_str()};
    Build(2, argv, 1);
  }

  // The routing is given the file the soil model's section names.
  void ReadState(const std::string& file) {
    torva::fuzz::Refusable([&] { routing_->ReadStorageContent(file, 1); });
    torva::fuzz::Refusable([&] { soil_->ReadStorageContent(); });
  }
};

torva::fuzz::QuietDiag* quiet = nullptr;
StateReaders* readers = nullptr;
const std::string* state_file = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  const char* tmp = std::getenv("TMPDIR");
  const fs::path work = fs::path(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") /
                        ("torva_state_fuzz_" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work / "output");
  fs::copy(fs::path(TORVA_SOURCE_DIR) / "examples" / "valley", work);
  // The soil model's section names the storage-content file: here by its
  // full path, which the readers take as it stands after the set-up has
  // gone back to the directory the fuzzer writes its findings to.
  state_file = new std::string((work / "soil_state.ftz").string());
  const fs::path control = work / "valley_vcz.ctl";
  std::string text;
  {
    std::ifstream in(control);
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  const std::string line = "\nsoil_state.ftz ";
  const std::size_t at = text.find(line);
  if (at == std::string::npos) __builtin_trap();
  text.replace(at + 1, line.size() - 2, *state_file);
  std::ofstream(control) << text;

  const fs::path back = fs::current_path();
  fs::current_path(work);
  quiet = new torva::fuzz::QuietDiag;
  readers = new StateReaders(quiet->diag);
  try {
    readers->BuildOn(control.string());
  } catch (const torva::FatalError& e) {
    std::fprintf(stderr, "state_fuzz: the example basin could not be built (code %d)\n", e.code);
    std::abort();
  }
  fs::current_path(back);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(state_file->c_str(), "wb");
  if (f == nullptr) __builtin_trap();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  readers->ReadState(*state_file);
  return 0;
}
