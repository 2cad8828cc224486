// The storage-content (state) sections of torvavzo's own sub-models, read by
// them as torvavzo builds them on the example basin "valley" (its control
// file starts without a state), on one MPI process: the Richards soil model's
// (runoff concentration records and storage outflows) and the surface
// routing's. Each input is the storage-content file of process 0, which both
// read. Reading a state exchanges nothing between the processes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/vzo/modapuzr.h"
#include "fuzz_support.h"
#include "grids/distribution.h"
#include "lateral/surfrout.h"
#include "state_support.h"
#include "unsatzon/unsatzon.h"

namespace {

class StateReaders : public torva::RichardsApplication {
 public:
  using RichardsApplication::RichardsApplication;

  void BuildOn(const std::string& control) {
    const char* argv[] = {"torvavzo", control.c_str()};
    Build(2, argv, 1);
  }

  // The name of process 0's storage-content file, as the soil model's
  // section gives it.
  std::string StateFile() const { return soil_->GetStorageFileName(); }

  // The surface routing is given the file the soil model's section names.
  void ReadState() {
    torva::fuzz::Refusable([&] { soil_->ReadStorageContent(); });
    torva::fuzz::Refusable(
        [&] { surface_->ReadStorageContent(StateFile(), torva::StartState::Decode(1)); });
  }
};

torva::fuzz::QuietDiag* quiet = nullptr;
StateReaders* readers = nullptr;
std::string* state_file = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // One process started without mpirun, which refuses the superuser unless
  // told otherwise (the fuzzer runs in containers as root).
  setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 0);
  setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 0);
  torva::par::Init(argc, argv);
  std::atexit(torva::par::Finalize);
  const std::string base = torva::fuzz::CopyBasin("valley", "valley.ctl", "soil_storage.ftz");
  const std::string control = std::filesystem::path(base).parent_path() / "valley.ctl";
  quiet = new torva::fuzz::QuietDiag;
  readers = new StateReaders(quiet->diag);
  torva::fuzz::BuildInBasin(base, [&] { readers->BuildOn(control); });
  state_file = new std::string(readers->StateFile());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  torva::fuzz::WriteState(*state_file, data, size);
  readers->ReadState();
  return 0;
}
