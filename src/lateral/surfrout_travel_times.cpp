// The flow travel time zones of the surface routing (zone counts, cascades
// and their distribution in the model log), the per-step move of the
// cascades and the tracer set-up.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "app/base/teilmodell_tracer_grid.h"
#include "app/base/tracer_settings.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/cell_domain.h"
#include "grids/distribution.h"
#include "grids/distribution_records.h"
#include "grids/zones.h"
#include "lateral/surfrout.h"

namespace torva {

namespace {

constexpr const char* kModelLog = "modell_0.log";

struct FileCloser {
  // unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
  // fclose.
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using LogFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

// Does nothing for an inactive model, and FreeTracers carries the same guard. FindFlowTravelTimes
// sizes and fills both cascades; the runoff arrays come last because AllocateRunoffArrays also
// sets tracers_ready_, which must not be true before the rest of the set-up is done.
void surfaceroutingclass::InitTracers(int count, const std::vector<TracerDescription>& tracers,
                                      StatisticsList& statistics) {
  if (IsActive() == 0) return;
  teilmodellklasse::InitTracers(count, tracers, statistics);
  FindFlowTravelTimes();
  SetUpTracerGrids(count, tracers);
  AllocateRunoffArrays(count);
}

// Tracers are numbered from 1, so every container gets count + 1 elements and element 0 stays
// unused. For the same reason tracers must hold at least count + 1 entries, otherwise at() throws.
void surfaceroutingclass::SetUpTracerGrids(int count,
                                           const std::vector<TracerDescription>& tracers) {
  conc_qd_.assign(static_cast<std::size_t>(count) + 1, nullptr);
  conc_qi_.assign(static_cast<std::size_t>(count) + 1, nullptr);
  tracer_storage_ = std::vector<OwnedGrid>(static_cast<std::size_t>(count) + 1);
  for (int j = 1; j <= count; ++j) {
    char name[128];
    std::snprintf(name, sizeof name, "_CONC_QD_%i_", j);
    conc_qd_[std::size_t(j)] = Required(name);
    std::snprintf(name, sizeof name, "_CONC_QI_%i_", j);
    conc_qi_[std::size_t(j)] = Required(name);
    std::snprintf(name, sizeof name, "concstor_tracer_%d_%s", j, "SiltingUpModel");
    OwnedGrid& storage = tracer_storage_[std::size_t(j)];
    // A grid already registered under this name is shared instead of created, and storage.own
    // stays unused. ReadTracerStorage later tells the two cases apart by comparing storage.data
    // with the address of storage.own.
    if (Matrix2* there = Optional(name); there != nullptr) {
      storage.data = there;
      continue;
    }
    if (grid_table().FirstFreeIndex() >= kGridTableFullIndex)
      Fatal(*diag_, kCodeGridTableFull,
            "no free grid anymore, allowed number of grids is " +
                std::to_string(kGridTableFullIndex + 1) + "!");
    const TracerDescription& d = tracers.at(std::size_t(j));
    MakeOwnGrid(storage, {.name = name,
                          .file = d.path + d.name + "_surface_storage" + d.gridext,
                          .write_code = d.gridcode,
                          .rows = GridRowSet::kOwnAndHalo,
                          .entry_rows = GridRowSet::kOwn});
    // Rows are allocated for own cells and halo but the entry covers own rows only, so the halo
    // has to be filled from the neighbouring processes.
    MPIExchangeHaloGrid(0, storage.data);
  }
}

void surfaceroutingclass::ReadTracerStorage() {
  for (std::size_t j = 1; j < tracer_storage_.size(); ++j) {
    OwnedGrid& storage = tracer_storage_[j];
    // The sealing's grid, when it keeps the tracer, is the sealing's state.
    if (storage.data != &storage.own) continue;
    const Matrix2 stored = ReadTracerConcentration(
        *diag_, geometry(), grid_table()[storage.entry.index()].file_name, name_);
    // Only own cells are copied from the file's values; the exchange that follows brings the halo
    // into line with them.
    ForEachOwnCell(cells(), [&](int r, int c) { storage.own[r][c] = stored[r][c]; });
    MPIExchangeHaloGrid(0, storage.data);
  }
}

void surfaceroutingclass::AllocateRunoffArrays(int count) {
  const ZoneData* zones = settings_.zones.get();
  const int n = zones != nullptr ? zones->count : 0;
  for (Matrix2* m : {&qd_input_, &qi_input_, &qd_, &qi_, &qg_}) {
    *m = matrix(0, count, 0, n, count);
    m->Fill(0.0);
  }
  // Set only once all five arrays exist and are zeroed.
  tracers_ready_ = true;
}

void surfaceroutingclass::FreeTracers() {
  if (IsActive() == 0) return;
  // The table entries are released while the grids they belong to still exist; clearing
  // tracer_storage_ first would destroy both together.
  for (OwnedGrid& g : tracer_storage_) g.entry.Release();
  tracer_storage_.clear();
  conc_qd_.clear();
  conc_qi_.clear();
  for (Matrix2* m : {&qd_input_, &qi_input_, &qd_, &qi_, &qg_}) free_matrix(*m);
  tracers_ready_ = false;
  teilmodellklasse::FreeTracers();
}

// Takes the longest flow time of each subbasin as its number of time steps, allocates both
// cascades with these counts and then fills in the shares. The reductions involve all processes,
// so every process has to come through here.
void surfaceroutingclass::FindFlowTravelTimes() {
  *diag_ << "looking for longest flow travel time"
         << "[end-entry]";
  const ZoneData* zones = settings_.zones.get();
  const int Z = zones != nullptr ? zones->count : 0;
  const CellDomain& domain = cells();
  // With a flow time grid the maximum search starts from 0, so negative values never raise it.
  // Without one, every subbasin gets exactly one step. Element 0 is unused because subbasins count
  // from 1.
  zone_counts_.assign(static_cast<std::size_t>(Z) + 1, flow_times_ != nullptr ? 0.0 : 1.0);
  if (flow_times_ != nullptr) {
    ForEachOwnCell(domain, [&](int r, int c) {
      const int z = ZoneOf(r, c);
      if (z < 1) return;
      const double v = (*flow_times_)[r][c];
      if (v > zone_counts_[std::size_t(z)]) zone_counts_[std::size_t(z)] = v;
    });
    par::Barrier();
    // Each process has seen only its own cells. The counts must agree everywhere, since they set
    // the cascade sizes and with them the length of the buffer that CountTravelZoneCells reduces.
    if (Z > 0) par::AllReduceMax(*diag_, std::span<double>(zone_counts_).subspan(1));
    par::Barrier();
    *diag_ << "done and reduced to rank 0"
           << "[end-entry]";
  }
  std::vector<int> counts(static_cast<std::size_t>(Z) + 1, 0);
  // The cast cuts off the fraction: a longest time of 7.8 gives 7 steps, and 0.6 gives 0, which
  // makes SetTravelZoneShares end the run.
  for (int z = 1; z <= Z; ++z)
    counts[std::size_t(z)] = static_cast<int>(zone_counts_[std::size_t(z)]);
  const int T = tracer_count();
  cascade_qd_.Allocate(T, counts);
  cascade_qi_.Allocate(T, counts);

  if (flow_times_ == nullptr) {
    // The single step of each subbasin takes the whole share, for every tracer and for zone step 0
    // alike.
    for (auto* cascade : {&cascade_qd_, &cascade_qi_})
      for (int i = 0; i <= T; ++i)
        for (int z = 1; z <= Z; ++z) cascade->records(i, z)[1].rel = 1.0;
    if (rank() == 0) {
      const LogFile log(std::fopen(kModelLog, "a"));
      if (log)
        std::fputs("flow time distribution will not be calculated (no flow time grid provided)\n",
                   log.get());
      else
        *diag_ << "WARNING: log-file " << kModelLog << " could not be opened"
               << "[end-entry]";
    }
    // Counting and shares both depend on the flow time grid, so they are skipped without it.
    return;
  }

  // The order matters: the shares are computed from the reduced cell sums that the counting leaves
  // in cascade_qd_.
  CountTravelZoneCells(counts);
  SetTravelZoneShares(counts);

  // Each zone holds the sums over itself and all later zones.
  for (int z = 1; z <= Z; ++z) {
    const int c_z = counts[std::size_t(z)];
    for (auto* cascade : {&cascade_qd_, &cascade_qi_}) {
      auto rec = cascade->records(0, z);
      // Runs downwards so that record j + 1 is already complete when it is added: a RelCellSum of
      // 5, 3, 2 becomes 10, 5, 2.
      for (int j = c_z - 1; j >= 1; --j) {
        rec[std::size_t(j)].n += rec[std::size_t(j + 1)].n;
        rec[std::size_t(j)].RelCellSum += rec[std::size_t(j + 1)].RelCellSum;
      }
    }
  }
}

// The cells of every travel time zone of every subbasin, summed over the
// processes into the cascades' records of zone step 0; a flow time below 1
// (no-data too) counts in zone step 1.
void surfaceroutingclass::CountTravelZoneCells(const std::vector<int>& counts) {
  const ZoneData* zones = settings_.zones.get();
  const int Z = zones != nullptr ? zones->count : 0;
  const CellDomain& domain = cells();
  const GridGeometry& g = geometry();
  *diag_ << "counting the cells of the flow travel time zones ";
  for (int r = g.first_row; r <= g.last_row; ++r) {
    const CellDomain::Row row = domain.row(r);
    for (int c = row.first; c <= row.last; ++c) {
      // Halo cells belong to another process and would be counted twice in the reduction.
      if (!row.Own(c)) continue;
      const int z = ZoneOf(r, c);
      if (z < 1 || counts[std::size_t(z)] < 1) continue;
      // The limit keeps the index inside the records, because the count was cut to a whole number
      // and may lie below the step found for the longest times.
      const int k = std::min(surface::TravelZoneOf((*flow_times_)[r][c]), counts[std::size_t(z)]);
      // With relative cell areas a cell counts by its share, so one with 0.25 adds a quarter cell.
      const double w = rel_cell_area_ != nullptr ? (*rel_cell_area_)[r][c] : 1.0;
      for (auto* cascade : {&cascade_qd_, &cascade_qi_}) {
        surface::ZoneTravelRecord& rec = cascade->records(0, z)[std::size_t(k)];
        rec.n += w;
        rec.RelCellSum += w;
      }
    }
    *diag_ << ".";
  }
  *diag_ << "[end-entry]";

  // The sums of every process, in process order.
  par::Barrier();
  // Five values per record in a flat buffer, subbasin after subbasin. Both cascades received the
  // same additions, so cascade_qd_ alone is reduced and the result is written back to both.
  std::vector<double> staged;
  for (int z = 1; z <= Z; ++z)
    for (const surface::ZoneTravelRecord& rec : cascade_qd_.records(0, z))
      staged.insert(staged.end(), {rec.n, rec.sx, rec.zonenwert, rec.rel, rec.RelCellSum});
  par::AllReduceCountRecords(*diag_, staged);
  std::size_t at = 0;
  for (int z = 1; z <= Z; ++z) {
    const std::size_t size = cascade_qd_.records(0, z).size();
    // Walks the records in the order they were staged. Record 2 of the first subbasin starts at
    // 10, with n at 10 and RelCellSum at 14; the three values between them are not read back.
    for (std::size_t k = 0; k < size; ++k, at += 5)
      for (auto* cascade : {&cascade_qd_, &cascade_qi_}) {
        surface::ZoneTravelRecord& rec = cascade->records(0, z)[k];
        rec.n = staged[at];
        rec.RelCellSum = staged[at + 4];
      }
  }
  par::Barrier();
}

// The share of every zone step from the counts, into the records of every
// tracer, and the distribution into the model log; a subbasin without cells
// or with an empty first step ends the run.
void surfaceroutingclass::SetTravelZoneShares(const std::vector<int>& counts) {
  const ZoneData* zones = settings_.zones.get();
  const int Z = zones != nullptr ? zones->count : 0;
  const int T = tracer_count();
  // Stays null on all ranks but 0 and when the file cannot be opened, so every write below tests
  // it first.
  LogFile log;
  if (rank() == 0) {
    log.reset(std::fopen(kModelLog, "a"));
    if (log)
      std::fputs("Flow time distribution:\n", log.get());
    else
      *diag_ << "WARNING:warning: error opening log-file " << kModelLog << "[end-entry]";
  }
  for (int z = 1; z <= Z; ++z) {
    const int code = static_cast<int>(zones->zones.at(std::size_t(z)).code);
    const int c_z = counts[std::size_t(z)];
    double E = 0.0;
    for (int j = 1; j <= c_z; ++j) E += cascade_qd_.records(0, z)[std::size_t(j)].n;
    // Also protects the code below: E is the divisor of the shares, and shares[0] needs at least
    // one step. The log line is written before the run ends.
    if (c_z < 1 || E == 0.0) {
      if (log) std::fputs(surface::DistributionLine(code, c_z, {}).c_str(), log.get());
      Fatal(*diag_, kCodeFlowTimesNoData,
            "all cells in " + flow_times_file_ + ", subbasin " + std::to_string(code) +
                " are NODATA!");
    }
    std::vector<double> shares(static_cast<std::size_t>(c_z));
    for (int j = 1; j <= c_z; ++j) {
      // Cell sums of 30, 50 and 20 give E = 100 and shares of 0.3, 0.5 and 0.2. The shares vector
      // counts from 0, the records from 1.
      const double rel = cascade_qd_.records(0, z)[std::size_t(j)].n / E;
      shares[std::size_t(j - 1)] = rel;
      for (auto* cascade : {&cascade_qd_, &cascade_qi_})
        for (int i = 0; i <= T; ++i) {
          surface::ZoneTravelRecord& rec = cascade->records(i, z)[std::size_t(j)];
          rec.rel = rel;
          rec.zonenwert = j;
        }
    }
    if (log) std::fputs(surface::DistributionLine(code, c_z, shares).c_str(), log.get());
    // Tested after the distribution is logged, so the log shows the shares that led to the stop.
    if (!(shares[0] > 0.0))
      Fatal(*diag_, kCodeFlowTimesFirstZoneEmpty,
            "in flow-travel-time grid: the first time zone of subbasin " + std::to_string(code) +
                " has no cells!");
    for (surface::ZoneTravelRecord& rec : cascade_qd_.records(0, z)) rec.n = 0.0;
  }
  log.reset();
}

// The base class step runs for an inactive model too; only the zone statistics and the cascades
// are left alone then.
void surfaceroutingclass::BeginStep(const ModelDate& date) {
  teilmodellklasse::step(date);
  if (IsActive() == 0) return;
  for (OwnZoneStatistic& s : statistics_)
    if (s.statistic) s.statistic->ResetZones();
  for (int k = 1; k <= tracer_count(); ++k)
    if (tracer(k).statistic) tracer(k).statistic->ResetZones();
  // Both cascades move once per call, so this must run exactly once per model step.
  cascade_qd_.Shift();
  cascade_qi_.Shift();
}

}  // namespace torva
