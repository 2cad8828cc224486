// Set-up, links and teardown of irrigation.
#include "lateral/irrigate.h"

#include <cstdio>
#include <span>

#include "app/base/tracer_settings.h"
#include "core/build_stamp.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "grids/grid_names.h"
#include "grids/grid_table.h"

namespace torva {

namespace {
constexpr int kPrecision = 4;
constexpr const char kStatisticsLine[] = "Name des GWSTANDstatfiles fuer ";
constexpr const char kRoutingNeeded[] =
    "if irrigation is modelled, also routing has to be modelled!";
}  // namespace

// Record 0 takes the cells without a valid zone, hence one record more than there are zones. This
// has to run before Add, which falls back to record 0 and needs it to exist.
void ZoneDemandSums::Reset(int zone_count) { zones_.assign(std::size_t(zone_count) + 1, Zone{}); }

// The weight counts cells, while value and weighting are kept apart so that a weighted mean can be
// formed later: a value of 4 with weighting 0.5 adds 1, 2 and 0.5. A zone out of range lands in
// record 0, which Write skips.
void ZoneDemandSums::Add(int zone, double value, double weighting) {
  if (zone < 0 || std::size_t(zone) >= zones_.size()) zone = 0;
  Zone& z = zones_[std::size_t(zone)];
  z.weight.Add(1.0);
  z.value.Add(value * weighting);
  z.weighting.Add(weighting);
}

// The sums travel as integer words, so adding them over the processes brings in no rounding. Every
// process has to call this with the same zone count, which sets the buffer sizes. A single process
// already holds the totals.
void ZoneDemandSums::Reduce() {
  if (par::Size() <= 1) return;
  constexpr int kWords = ExactSum::kWords;
  const int count = static_cast<int>(zones_.size());
  std::vector<long long> words(zones_.size() * 3 * kWords);
  // The reduction carries the first of 5 doubles per record as well; they
  // stay 0 here.
  std::vector<double> records(zones_.size() * 5, 0.0);
  // The three sums of a zone lie side by side: sum 1 of zone 2 starts at word 7 * kWords.
  const auto at = [&](std::size_t z, int k) {
    return std::span<long long, kWords>(&words[(z * 3 + std::size_t(k)) * kWords], kWords);
  };
  for (std::size_t z = 0; z < zones_.size(); ++z) {
    zones_[z].weight.Store(at(z, 0));
    zones_[z].value.Store(at(z, 1));
    zones_[z].weighting.Store(at(z, 2));
  }
  par::ReduceStatisticsSums(records.data(), count, words.data(), 3 * kWords);
  // The other processes keep their own partial sums, so Write gives zone totals on process 0
  // alone.
  if (par::Rank() != 0) return;
  for (std::size_t z = 0; z < zones_.size(); ++z) {
    zones_[z].weight.Load(at(z, 0));
    zones_[z].value.Load(at(z, 1));
    zones_[z].weighting.Load(at(z, 2));
  }
}

// The remaining entries of a row stay as they are; ShareZoneSplit reads kZoneShare from the same
// rows afterwards.
void ZoneDemandSums::Write(std::vector<ZoneSums>& sums) const {
  for (std::size_t z = 1; z < zones_.size() && z < sums.size(); ++z) {
    sums[z][kZoneWeightSum] = zones_[z].weight.Value();
    sums[z][kZoneValueSum] = zones_[z].value.Value();
    sums[z][kZoneWeightingSum] = zones_[z].weighting.Value();
  }
}

irrigationclass::irrigationclass(const ModelSettings& settings, StatisticsList& statistics)
    : teilmodellklasse(settings, kIrrigationModelName, 1, SectionUse::kRequired) {
  if (IsActive() == 0) return;
  // A spin-up run drops the section and leaves on_ false, so step and the tracer methods return at
  // once and GetWithdrawals gives null.
  if (settings_.spin_up == 1) {
    section().Discard();
    return;
  }
  *diag_ << "file irrigate, compiled at " << CompiledAt() << "[end-entry]";
  // Both reads use the same label, so their order alone decides which entry is for groundwater and
  // which for surface water.
  groundwater_table_ = ReadTableOutput(section(), kStatisticsLine);
  surface_table_ = ReadTableOutput(section(), kStatisticsLine);
  section().Close();
  FindGrids();
  table_ = settings_.irrigation_table;
  // EntryOf dereferences the table and takes its size minus one without a check, so a null or
  // empty table must be caught here.
  if (table_ == nullptr || table_->empty())
    Fatal(*diag_, kCodeGridMissing, "irrigation is on, but there is no [irrigation_table]");
  zones_ = RankZones();
  groundwater_sums_ = NewZoneSums(false, &zones_.zones);
  surface_sums_ = NewZoneSums(false, &zones_.zones);
  // Sets up the full rows once; PublishWithdrawals later renews three entries per zone and leaves
  // the others as they are here.
  withdrawals_.zones = surface_sums_;
  groundwater_statistic_ = NewZoneStatistic(groundwater_sums_, groundwater_table_, kPrecision,
                                            "irrigation water amount from groundwater [mm]", name_,
                                            statistics, weighting_grid());
  surface_statistic_ = NewZoneStatistic(surface_sums_, surface_table_, kPrecision,
                                        "irrigation water amount from  surface water [mm]", name_,
                                        statistics, weighting_grid());
  // Set last, because the methods that test on_ use the table, grids and statistics prepared
  // above.
  on_ = true;
}

irrigationclass::~irrigationclass() = default;

void irrigationclass::FindGrids() {
  const auto grid = [&](std::string_view name) { return grid_table()[GridIndex(name)].data; };
  precipitation_ = grid(kPrecipitationId);
  codes_ = grid(kIrrigationCodesId);
  max_pumping_ = grid(kMaxPumpingId);
  amounts_ = grid(kIrrigationAmountsId);
  sb_ = grid(kRootZoneThetaId);
  sb_low_ = grid(kIrrigationThetaLowId);
  sb_high_ = grid(kIrrigationThetaHighId);
  etr2etp_ = grid(kEtr2EtpId);
  // The root depth grid is looked up under its base name with the number 1 appended.
  char root_depth[64];
  std::snprintf(root_depth, sizeof root_depth, "%s%d", kRootDepthId.data(), 1);
  root_depth_ = grid(root_depth);
}

void irrigationclass::SetQg(const Matrix2* runoff) {
  if (IsActive() != 0) runoff_ = runoff;
}

void irrigationclass::SetSubbasinChannelTable(SubbasinChannelTable* table) {
  if (IsActive() != 0) channels_ = table;
}

// Row 0 of both tables holds the water on offer per zone. ShareZoneSplit overwrites it on process
// 0, with the river fraction in `river` and the water given in `reservoirs`.
void irrigationclass::SetMaxIrrigation(ZoneTracerTable* river, ZoneTracerTable* reservoirs) {
  if (IsActive() == 0) return;
  if (river == nullptr)
    Fatal(*diag_, kCodeIrrigationNeedsRouting,
          std::string(kRoutingNeeded) + "\n(Adress of array maxirrig[] is NULL\n");
  if (reservoirs == nullptr)
    Fatal(*diag_, kCodeIrrigationNeedsRouting,
          std::string(kRoutingNeeded) + "\n(Adress of array maxirrigFromReservoirs[] is NULL\n");
  river_ = river;
  reservoirs_ = reservoirs;
}

void irrigationclass::SetRoutingTargets(const RoutingTargets* targets) {
  if (IsActive() == 0) return;
  if (targets == nullptr)
    Fatal(*diag_, kCodeIrrigationNeedsRouting,
          std::string(kRoutingNeeded) + " \n(Adress of array routing-target is NULL)\n");
  targets_ = targets;
}

void irrigationclass::SetZoneAreas(const ZoneAreaTable* areas) {
  if (IsActive() == 0) return;
  if (areas == nullptr)
    Fatal(*diag_, kCodeIrrigationNeedsRouting,
          std::string(kRoutingNeeded) + " \n(Adress of array abfrel is NULL)\n");
  areas_ = areas;
}

// Slot 0 stays null so that tracer numbers index directly. The size follows tracer_count() at the
// time of the call, and MixAndAdd checks it before it reads a slot.
void irrigationclass::LinkSoilTracers() {
  if (!on_) return;
  soil_tracers_.assign(std::size_t(tracer_count()) + 1, nullptr);
  for (int i = 1; i <= tracer_count(); ++i) {
    char name[100];
    std::snprintf(name, sizeof name, "concstor_tracer_%d_aquifer_%s", i, "unsatzon_model");
    soil_tracers_[std::size_t(i)] = grid_table()[GridIndex(name)].data;
  }
}

const IrrigationWithdrawals* irrigationclass::GetWithdrawals() const {
  return on_ ? &withdrawals_ : nullptr;
}

void irrigationclass::InitTracers(int count, const std::vector<TracerDescription>& tracers,
                                  StatisticsList& statistics) {
  if (!on_) return;
  // The base goes first, as the loop below relies on tracer_count() and on the grids being in the
  // table.
  teilmodellklasse::InitTracers(count, tracers, statistics);
  input_tracers_.assign(std::size_t(tracer_count()) + 1, nullptr);
  for (int i = 1; i <= tracer_count(); ++i) {
    char name[100];
    std::snprintf(name, sizeof name, "concflux_tracer_%1d_%s", i, kTracerInputName.data());
    input_tracers_[std::size_t(i)] = grid_table()[GridIndex(name)].data;
  }
}

void irrigationclass::FreeTracers() {
  if (!on_) return;
  teilmodellklasse::FreeTracers();
  soil_tracers_.clear();
  input_tracers_.clear();
}

// The pointers are borrowed; both are null before set-up is complete and after DeleteModule.
std::vector<zonalstatistic*> irrigationclass::OwnStatistics() {
  return {groundwater_statistic_.get(), surface_statistic_.get()};
}

void irrigationclass::FlushStatistics() {
  if (on_) teilmodellklasse::FlushStatistics();
}

// The statistics are finished and released before the sums they were built on are cleared. With
// on_ false a second call skips this block, while the base's teardown runs in either case.
void irrigationclass::DeleteModule() {
  if (on_) {
    groundwater_statistic_->Finish();
    surface_statistic_->Finish();
    groundwater_statistic_.reset();
    surface_statistic_.reset();
    groundwater_sums_.clear();
    surface_sums_.clear();
    on_ = false;
  }
  teilmodellklasse::DeleteModule();
}

}  // namespace torva
