// The storage-content (state) sections a restart reads back, read by the
// sub-models themselves as torvavcz builds them: the routing's (channels, the
// inflow, the reservoir) and the TOPMODEL-type soil model's on the example
// basin "valley", the snow model's glacier section on the example basin
// "alpine" (their control files start without a state). Each input is the
// storage-content file that every one of these readers reads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/vcz/modappli.h"
#include "fuzz_support.h"
#include "routing/abfluss.h"
#include "snow/snowmod.h"
#include "state_support.h"
#include "topmodel/bodenmod.h"

namespace {

class StateReaders : public torva::TopmodelApplication {
 public:
  using TopmodelApplication::TopmodelApplication;

  void BuildOn(const std::string& control) {
    const char* argv[] = {"torvavcz", control.c_str()};
    Build(2, argv, 1);
  }

  // The routing and the snow model are given the file the soil model's
  // section names.
  void ReadState(const std::string& file) {
    torva::fuzz::Refusable(
        [&] { routing_->ReadStorageContent(file, torva::StartState::Decode(1)); });
    torva::fuzz::Refusable([&] { soil_->ReadStorageContent(); });
    torva::fuzz::Refusable([&] { snow_->ReadStorageContent(file, torva::StartState::Decode(1)); });
  }
};

// One example basin built by torvavcz.
struct Basin {
  torva::fuzz::QuietDiag quiet;
  StateReaders readers{quiet.diag};
  std::string state_file;
};

// Never destroyed: the applications live as long as the fuzzer.
Basin* basins[2] = {nullptr, nullptr};
int basin_count = 0;

void BuildBasin(const std::string& name, const std::string& control_name) {
  auto* basin = new Basin;
  basin->state_file = torva::fuzz::CopyBasin(name, control_name, "soil_state.ftz");
  const std::string control = std::filesystem::path(basin->state_file).parent_path() / control_name;
  torva::fuzz::BuildInBasin(basin->state_file, [&] { basin->readers.BuildOn(control); });
  basins[basin_count++] = basin;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  BuildBasin("valley", "valley_vcz.ctl");
  BuildBasin("alpine", "alpine_vcz.ctl");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (int b = 0; b < basin_count; ++b) {
    torva::fuzz::WriteState(basins[b]->state_file, data, size);
    basins[b]->readers.ReadState(basins[b]->state_file);
  }
  return 0;
}
