// The buffered output of the soil model and its end of run: the detail
// files of the control point, the statistics rows, the soil water at the
// end of the run, and the release of what the model holds.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/signals.h"
#include "core/whole_file.h"
#include "grids/distribution.h"
#include "grids/distribution_sweep.h"
#include "grids/input_files.h"
#include "unsatzon/unsatzon.h"

namespace torva {

namespace {

// Empties the control point's record buffers into their files, lists the model's statistics
// tables, logs the soil water at the end of the run and shuts the model down. The detail buffers
// are flushed both by FlushStatistics during the run and by FinishModel at its end; a flushed
// buffer is empty, so no record is written twice. FinishModel sets the order: state and soil water
// are written while the model's data still exist, then tracers, buffers, tables and grid entries
// are released.
std::size_t At(int i) { return static_cast<std::size_t>(i); }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string ModelLogName(int rank) {
  // Large enough for any 32-bit rank: the fixed text, a sign, ten digits and the terminating zero
  // need 23 characters.
  char name[32];
  std::snprintf(name, sizeof name, "modell_%d.log", rank);
  return name;
}

// The value range of each detail file: first and last index, last 0 for L.
struct Range {
  int first;
  int last;
};
Range DetailRange(DetailFile file, int vegetation_layers) {
  switch (file) {
    case kDetailEtr:
      // Starting at 0 adds the evaporation column: with 20 soil layers this range counts 21
      // values, the default range 20.
      return {0, 0};
    case kDetailOtherdata:
      // Matches the header's columns: two vegetation layers give 1 to 30, the 18 general names and
      // twelve layer names.
      return {1, 6 * vegetation_layers + 18};
    default:
      return {1, 0};
  }
}

}  // namespace

void unsatzonmodellklasse::WriteDetailFile(DetailBuffer& buffer, int first, int last) {
  // Lives until the function returns, so it spans both the writing and the emptying of the buffer.
  const CtrlCGuard quiet;
  if (last == 0) last = soil_layers_;
  *diag_ << "write " << buffer.path;
  // Append mode keeps the header line and the records of earlier flushes.
  File file(std::fopen(buffer.path.c_str(), "a+"));
  if (!file)
    Fatal(*diag_, kCodeSpecialOutputAppend,
          "\nerror opening file " + buffer.path + WriteFailureText(errno));
  const int count = last - first + 1;
  for (long i = 0; i < buffer.used; ++i) {
    const std::int64_t* d = &buffer.dates[At(static_cast<int>(4 * i))];
    std::fprintf(file.get(), "%" PRId64 "\t%" PRId64 "\t%" PRId64 "\t%" PRId64, d[0], d[1], d[2],
                 d[3]);
    const double* values = &buffer.data[At(static_cast<int>(i * buffer.values))];
    // The second limit keeps the loop from running into the next record's values.
    for (int k = 0; k < count && k < buffer.values; ++k)
      std::fprintf(file.get(), "\t%g", values[k]);
    std::fputc('\n', file.get());
  }
  // Needs the open stream, so it has to come before the reset that closes the file.
  CheckAppendedRows(*diag_, file.get(), buffer.path);
  file.reset();
  *diag_ << "(" << (static_cast<long>(soil_layers_) + 4) * buffer.used * 8 << " of "
         << kDetailBufferBytes << " buffer-bytes)[end-entry]";
  // All three are reset together, since used counts the records held in both vectors. Clearing
  // keeps the reserved memory for the next records.
  buffer.used = 0;
  buffer.dates.clear();
  buffer.data.clear();
}

void unsatzonmodellklasse::FlushDetailFiles() {
  // The list is empty when no detail files were opened, and then the loop does nothing.
  const int files = std::min<int>(kDetailFileCount, static_cast<int>(detail_buffers_.size()));
  for (int k = 0; k < files; ++k) {
    DetailBuffer& b = detail_buffers_[At(k)];
    if (b.used == 0) continue;
    const Range range = DetailRange(static_cast<DetailFile>(k), vegetation_layers_);
    WriteDetailFile(b, range.first, range.last);
  }
  // Then the temperature file, layers 1..L.
  if (heat_.writes_temperatures() && detail_buffers_.size() > kDetailFileCount) {
    DetailBuffer& b = detail_buffers_[kDetailFileCount];
    if (b.used > 0) WriteDetailFile(b, 1, 0);
  }
}

// Tables that are not in use are left out. The pointers are borrowed: the tables stay with their
// entries. WriteStatisticRows and FinishModel name the same set, so a new table belongs in all
// three.
std::vector<zonalstatistic*> unsatzonmodellklasse::OwnStatistics() {
  const auto& k = stats_.keyed();
  std::vector<zonalstatistic*> tables;
  for (const int index : {k[kStatQd],
                          stats_.runoff_store(),
                          k[kStatQi],
                          k[kStatQb],
                          k[kStatQg],
                          k[kStatSb1],
                          k[kStatSb2],
                          glacier_.resizing_stat(),
                          k[kStatRoot],
                          k[kStatGwstand],
                          k[kStatGwn],
                          k[kStatInfilt],
                          k[kStatMacro],
                          stats_.substeps(),
                          k[kStatInfex],
                          k[kStatPond],
                          k[kStatQdrain],
                          stats_.thaw_depth(),
                          k[kStatGwin],
                          k[kStatGwex],
                          stats_.groundwater_exchange()})
    if (OwnZoneStatistic* s = Statistic(index); s != nullptr) tables.push_back(s->statistic.get());
  return tables;
}

void unsatzonmodellklasse::FlushStatistics() {
  // Only the owner of the control point has detail records; the tables of the base class are
  // flushed on every process.
  if (IsActive() != 0 && OwnsControlPoint()) FlushDetailFiles();
  teilmodellklasse::FlushStatistics();
}

// The soil water at the end of the run: at the control point in mm, in the
// log of its process; the means over all cells, the cells free of glacier
// and the glacierized cells (taken as saturated) in the log of process 0.
void unsatzonmodellklasse::LogEndOfRunWater() {
  const int layers = soil_layers_;
  const UnsatzonSection& sec = section_values_;
  if (OwnsControlPoint()) {
    const int r = sec.control_row;
    const int c = sec.control_col;
    const SoilEntry& soil = CellSoil(r, c);
    double water = 0.0;
    // Water content times layer thickness in m, times 1000 for mm: 0.3 in a layer of 0.1 m is 30
    // mm.
    for (int k = 1; k <= layers; ++k) water += own_.theta[r][c][k] * soil.thickness[At(k)] * 1000.0;
    const std::string name = ModelLogName(rank());
    if (File log(std::fopen(name.c_str(), "a+")); log)
      std::fprintf(log.get(),
                   "(mpi_rank %d) soil water content (control point r=%d c=%d) at model-end: %lf "
                   "mm\n",
                   rank(), r, c, water);
    else
      *diag_ << "WARNING: log file " << name << " could not be opened[end-entry]";
  }
  double a = 0.0, b = 0.0, cw = 0.0, d = 0.0;
  const Matrix2* area = weighting_grid();
  const Matrix2* zones = cells().grids().zone;
  ForEachOwnCell(cells(), [&](int r, int c) {
    if (!((*zones)[r][c] > 0.0)) return;
    // Clamping turns a negative no-data value into a share of 0, and a missing glacier grid means
    // no ice.
    const double g =
        links_.glacier != nullptr ? std::clamp((*links_.glacier)[r][c], 0.0, 1.0) : 0.0;
    const SoilEntry& soil = CellSoil(r, c);
    for (int k = 1; k <= layers; ++k) {
      // Each cell is split by its glacier share g: the free part counts its actual water, the
      // ice-covered part the water at saturation.
      a += own_.theta[r][c][k] * soil.thickness[At(k)] * (1.0 - g);
      b += soil.theta_sat[At(k)] * soil.thickness[At(k)] * g;
    }
    if (area != nullptr && area->HasRow(r)) {
      const double w = (*area)[r][c];
      // With a weight of 1 both divisors grow by exactly 1 whatever g is, as in the branch without
      // weights. The two means then share one divisor and add up to the mean over all cells.
      cw += w * (1.0 - g) + g;
      d += w * g + (1.0 - g);
    } else {
      cw += 1.0;
      d += 1.0;
    }
  });
  // Summed before the other processes return, because each of them has to contribute its part, in
  // the same order.
  cw = par::ReduceSum(cw);
  a = par::ReduceSum(a);
  d = par::ReduceSum(d);
  b = par::ReduceSum(b);
  if (rank() != 0) return;
  const std::string name = ModelLogName(0);
  File log(std::fopen(name.c_str(), "a+"));
  if (!log) {
    *diag_ << "WARNING: log file " << name << " could not be opened[end-entry]";
    return;
  }
  // A divisor of 0, as when no cell was counted, gives a mean of 0 instead of a division by zero.
  const double free_mean = cw != 0.0 ? a / cw : 0.0;
  const double glacier_mean = d != 0.0 ? b / d : 0.0;
  std::fprintf(log.get(), "mean soil water content for all cells at model-end: %lf m^3/m^2\n",
               free_mean + glacier_mean);
  std::fprintf(log.get(),
               "mean soil water content for unglacierized or only partly unglacierized cells at "
               "model-end: %lf m^3/m^2\n",
               free_mean);
  std::fprintf(log.get(),
               "mean soil water content for partly or completely glacierized cells at model-end: "
               "%lf m^3/m^2\n",
               glacier_mean);
}

void unsatzonmodellklasse::FreeTracers() {
  if (IsActive() == 0) return;
  // The soil model's own tracer data go first, then those of the base class.
  FreeSoilTracers();
  teilmodellklasse::FreeTracers();
  // The arrays stay allocated: the consumers hold their addresses until
  // they are deleted; the model marks them gone.
  runoff_.MarkArraysGone();
}

void unsatzonmodellklasse::FinishModel(int routing_active) {
  if (IsActive() != 0) {
    // A model that is active but never reached state 1 writes no state, soil water or detail
    // records, yet still releases everything below.
    const bool initialised = state() == 1;
    if (initialised) WriteStorageContent(routing_active);
    if (initialised) LogEndOfRunWater();
    FreeTracers();
    if (OwnsControlPoint() && initialised) FlushDetailFiles();
    // Must follow the flush, or the records still waiting would be lost.
    detail_buffers_.clear();
    const auto& k = stats_.keyed();
    for (const int index : {k[kStatInfex],  k[kStatQd],      stats_.runoff_store(),
                            k[kStatQi],     k[kStatQb],      k[kStatQg],
                            k[kStatSb1],    k[kStatSb2],     glacier_.resizing_stat(),
                            k[kStatRoot],   k[kStatGwstand], k[kStatGwn],
                            k[kStatInfilt], k[kStatMacro],   stats_.substeps(),
                            k[kStatQdrain], k[kStatPond],    stats_.thaw_depth(),
                            k[kStatGwin],   k[kStatGwex],    stats_.groundwater_exchange()})
      if (OwnZoneStatistic* s = Statistic(index); s != nullptr) s->statistic->Finish();
  }
  // Done for an inactive model too. The tables are finished before the grid entries go, and
  // DeleteModule comes last.
  rivers_.entries.clear();
  own_.entries.clear();
  DeleteModule();
}

}  // namespace torva
