// Test bench of the discharge routing (not installed): runs the set-up of the
// application frame on a control file, builds the routing model as the
// applications do and links it in their order, then steps it over the
// records of a runoff table.
//
//   routing_bench <control file> <runoff table> [<diagnostics file>]
//
// The runoff table holds head lines (not starting with a digit) and records
// "year month day hour q_1 .. q_Z": the runoff of zones 1..Z [mm per step]
// in zone order (the zones ranked by code). The exit status is 0, or the
// code of the fatal error that ended the run (also written to the console as
// "routing bench: exit code <code>"). Under mpirun every process takes part.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/modapuzr.h"
#include "app/statistics_list.h"
#include "control/defaultini.h"
#include "control/tracer_settings.h"
#include "control/zones.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "grids/distribution.h"
#include "grids/grid_table.h"
#include "routing/abfluss.h"

namespace torva {
namespace {

struct RunoffRecord {
  ModelDate date;
  std::vector<double> values;  // zones 1..Z at 0..Z-1
};

std::vector<RunoffRecord> ReadRunoffTable(DiagStream& diag, const std::string& path, int zones) {
  std::ifstream in(path);
  if (!in) Fatal(diag, kCodeGridOpen, "routing bench: cannot open the runoff table " + path);
  std::vector<RunoffRecord> records;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;
    std::istringstream words(line);
    RunoffRecord r;
    words >> r.date.year >> r.date.month >> r.date.day >> r.date.hour;
    r.values.resize(std::size_t(zones));
    for (double& v : r.values) words >> v;
    if (!words)
      Fatal(diag, kCodeReadError,
            "routing bench: line " + std::to_string(number) + " of " + path +
                " holds no date and " + std::to_string(zones) + " runoff values");
    records.push_back(std::move(r));
  }
  return records;
}

class RoutingBench : public ModellApplication {
 public:
  RoutingBench(DiagStream& diag, std::string runoff_file)
      : ModellApplication(diag), runoff_file_(std::move(runoff_file)) {}

 protected:
  void Build(int /*argc*/, const char* const* argv, int index) override {
    BuildFrame(argv[index], ProgramVariant::kRichards);
    BuildTracerSettings();
    const int zones = settings_->zones != nullptr ? settings_->zones->count : 0;
    records_ = ReadRunoffTable(diag(), runoff_file_, zones);
    runoff_ = Matrix2(0, 0, zones, 0);

    // The order of torvavzo's application.
    routing_ = MakeRouting(0);
    const bool active = routing_->FlowControl() != 0;
    if (active) routing_->SetRunoffSource(&runoff_);
    routing_->InitLakeModel();
    if (active) {
      routing_->CheckConnectionsAndInitRouting();
      routing_->SetIrrigationLink(nullptr);
      routing_->SetSubbasinChannelTable(nullptr);
      routing_->ReadStorageContent("", 0);
      routing_->SetInitialized(1);
      routing_->CollectReservoirs(reservoirs_);
    }
    state_ = 1;
  }

  int Loop() override {
    for (const RunoffRecord& r : records_) {
      for (std::size_t z = 0; z < r.values.size(); ++z) runoff_[0][int(z) + 1] = r.values[z];
      date_ = r.date;
      routing_->step(r.date);
    }
    return 0;
  }

  void Clear() override {
    if (routing_ != nullptr) {
      routing_->FlushStatistics();
      routing_->DeleteModule();
      routing_.reset();
    }
  }

  void UpdateVegetation(const ModelDate& /*date*/, int /*minutes*/) override {}

 private:
  std::string runoff_file_;
  std::vector<RunoffRecord> records_;
  Matrix2 runoff_;
};

int RunBench(int argc, char** argv) {
  DiagStream diag;
  const std::string diag_file = argc > 3 ? argv[3] : "routing_bench.xml";
  diag.open(diag_file, 4, {par::Rank(), par::Size(), par::IsParallelBuild()});
  int code = 0;
  try {
    RoutingBench bench(diag, argv[2]);
    bench.init(argc, argv, 1);
    bench.run();
    bench.ClearMemory();
  } catch (...) {
    code = CurrentFailureCode(diag, kCodeUnexpected, "running the routing bench");
  }
  if (par::Rank() == 0) std::printf("routing bench: exit code %d\n", code);
  std::fflush(stdout);
  diag.close();
  return code;
}

}  // namespace
}  // namespace torva

int main(int argc, char** argv) {
  torva::par::Init(&argc, &argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: routing_bench <control file> <runoff table> [<diag file>]\n");
    torva::par::Finalize();
    return 2;
  }
  const int code = torva::RunBench(argc, argv);
  if (code != 0 && torva::par::Size() > 1) torva::par::AbortAll(code);
  torva::par::Finalize();
  return code;
}
