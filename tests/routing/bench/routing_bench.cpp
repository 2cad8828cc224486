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
//
// With lakes ([lake_model] on and the variable grids "lake_codes",
// "max_ponding_storage", "ponding_storage" and "precipitation"), the bench
// stands in for the soil model: every process adds the precipitation of
// each step to the ponding storage of its own lake cells before the
// routing, and the ponding storage of the end, gathered from every process,
// goes to "ponding_end.txt" in the output directory.
//
// Data assimilation is built last, as the applications build it, and steps
// before the soil model's share and the routing of every record; without a
// "[data_assimilation]" section it is off.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/base/statistics_list.h"
#include "app/base/tracer_settings.h"
#include "control/defaultini.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "grids/cell_domain.h"
#include "grids/distribution.h"
#include "grids/grid_table.h"
#include "grids/zones.h"
#include "routing/abfluss.h"
#include "routing/dataassim.h"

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
    routing_ = MakeRouting(StartState());
    const bool active = routing_->FlowControl() != 0;
    if (active) routing_->SetRunoffSource(&runoff_);
    routing_->InitLakeModel(0);
    if (active) {
      routing_->CheckConnectionsAndInitRouting();
      routing_->SetIrrigationLink(nullptr);
      routing_->SetSubbasinChannelTable(nullptr);
      routing_->ReadStorageContent("", StartState::Decode(0));
      routing_->SetInitialized(1);
      routing_->CollectReservoirs(reservoirs_);
    }
    BuildDataAssimilation(1);
    state_ = 1;
  }

  int Loop() override {
    for (const RunoffRecord& r : records_) {
      for (std::size_t z = 0; z < r.values.size(); ++z) runoff_[0][int(z) + 1] = r.values[z];
      date_ = r.date;
      assimilation_->step(r.date);
      RainOnLakes();
      routing_->step(r.date);
    }
    return 0;
  }

  // The water the soil model would leave on the lake cells: the step's
  // precipitation, on the cells this process owns.
  void RainOnLakes() {
    const int pond = routing_->FindGrid("ponding_storage", false);
    const int codes = routing_->FindGrid("lake_codes", false);
    const int rain = routing_->FindGrid("precipitation", false);
    if (pond == 0 || codes == 0 || rain == 0 || routing_->lake_cells_per_process() == nullptr)
      return;
    GridTable& table = routing_->grid_table();
    Matrix2& p = *table[pond].data;
    const Matrix2& lake = *table[codes].data;
    const Matrix2& r = *table[rain].data;
    const CellDomain& own = routing_->cells();
    const double nodata = routing_->geometry().nodata;
    for (int row = own.first_row(); row <= own.last_row(); ++row) {
      const CellDomain::Row cells = own.row(row);
      for (int c = cells.first; c <= cells.last; ++c)
        if (cells.Own(c) && lake[row][c] > nodata) p[row][c] += r[row][c];
    }
  }

  // Every process's ponding storage into one grid on process 0, written as
  // rows of values.
  void WritePondingAtTheEnd() {
    const int pond = routing_->FindGrid("ponding_storage", false);
    if (pond == 0 || routing_->lake_cells_per_process() == nullptr) return;
    const Matrix2 gathered = routing_->MPIGatherGridCopy(pond);
    if (par::Rank() != 0) return;
    const Matrix2& grid = gathered.empty() ? *routing_->grid_table()[pond].data : gathered;
    const GridGeometry& g = routing_->geometry();
    std::FILE* f = std::fopen((settings_->output_directory + "ponding_end.txt").c_str(), "w");
    if (f == nullptr) return;
    for (int row = 1; row <= g.nrows; ++row) {
      for (int c = 1; c <= g.ncols; ++c) std::fprintf(f, c > 1 ? " %.6f" : "%.6f", grid[row][c]);
      std::fprintf(f, "\n");
    }
    std::fclose(f);
  }

  void Clear() override {
    // The rules borrow the routing's reservoirs.
    if (assimilation_ != nullptr) {
      assimilation_->DeleteModule();
      assimilation_.reset();
    }
    if (routing_ != nullptr) {
      WritePondingAtTheEnd();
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
