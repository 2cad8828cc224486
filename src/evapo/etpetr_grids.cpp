// The grids of the evapotranspiration sub-model: ETP, ETR and EIP of every
// layer (0 the totals) and the six step grids, each in a grid-table entry of
// its own, with their zone statistics; and their teardown.
#include <span>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "evapo/etpetr.h"
#include "evapo/etpetr_section.h"
#include "grids/cell_check.h"
#include "grids/grid_names.h"
#include "grids/zones.h"

namespace torva {

namespace {

// Creates the sub-model's own grids and zone statistics from the settings, hands out pointers to
// them and takes them down again. RegisterOwnGrids has to run first, because the lookups by layer
// and the later per-step code index the vectors and step grids it fills. The day's sunshine sum
// can come from a grid already in the grid table or, later, from a stored state; sunshine_resumed_
// lets the first source win. FinishStatistics comes last, since it destroys the statistics that
// the getters and OwnStatistics point to.
constexpr int kLayerDecimals = 5;
constexpr int kEvaporationDecimals = 5;
constexpr int kRadiationDecimals = 2;
constexpr double kSunshineStart = 0.5;  // mean relative sunshine before any day [-]
constexpr int kWriteLastStepAtEnd = 3;  // write code: the grid of the last step, at the end

// Gives the method part of the ETP table labels. The default branch yields the HAUDE tag for every
// method without a case of its own, so a new method needs its own case here.
const char* MethodTag(EtMethod method) {
  switch (method) {
    case EtMethod::kPenmanMonteith:
      return "(Penman/Monteith)_";
    case EtMethod::kHamon:
      return "(HAMON)_";
    case EtMethod::kWendling:
      return "(WENDLING)_";
    default:
      return "(HAUDE)_";
  }
}

}  // namespace

// Builds the per-layer variant of a configured name: "etp.grd" with layer 2 becomes
// "etp_Layer_2.grd".
std::string LayerFileName(const std::string& name, int layer) {
  return InsertBeforeExtension(name, "_Layer_" + std::to_string(layer));
}

// Layer 0 and the real layers go through one loop, then a local table drives the six step grids. A
// given sunshine sum is copied in last, once the accumulator has its matrix.
void verdunstungsmodellklasse::RegisterOwnGrids(StatisticsList& statistics) {
  const EtSection& v = values_;
  const std::string limit = std::to_string(kGridTableFullIndex);
  const std::size_t count = static_cast<std::size_t>(layers_) + 1;
  // All three vectors get their final size before the loop, so no element passed to MakeOwnGrid
  // moves in memory while the grids are made. Index 0 is the total, so 3 layers need 4 elements.
  etp_.resize(count);
  etr_.resize(count);
  eip_.resize(count);
  for (int l = 0; l <= layers_; ++l) {
    const std::size_t i = static_cast<std::size_t>(l);
    const std::string n = std::to_string(l);
    // The total keeps the configured file name and only layers from 1 up get the suffix, so the
    // files of one quantity do not overwrite each other.
    const auto named = [&](const std::string& file) {
      return l == 0 ? file : LayerFileName(file, l);
    };
    // Statistic tables follow the same naming rule as the grids; the statcode is shared by the
    // total and its layers.
    const auto stat = [&](const TableOutput& s) { return TableOutput{named(s.file), s.statcode}; };
    MakeOwnGrid(etp_[i], {.name = std::string(kPotTranspirationId) + n,
                          .file = named(v.etp.file),
                          .write_code = v.etp.write_code,
                          .full_table_text = "no free grid left" + limit});
    // Only the ETP label carries the method: with Hamon, layer 2 gets the identifier followed by
    // "2(HAMON)_".
    SetUpStatistic(etp_[i], stat(v.etp_stat), kLayerDecimals,
                   std::string(kPotTranspirationId) + n + MethodTag(v.method), name_, statistics);
    MakeOwnGrid(etr_[i], {.name = std::string(kRealTranspirationId) + n,
                          .file = named(v.etr.file),
                          .write_code = v.etr.write_code,
                          .rows = GridRowSet::kWholeOnFirst,
                          .full_table_text = "no free grid left of " + limit + "!\n"});
    // The layer 0 label names the parts of the total: the transpiration and interception of the
    // layers plus soil and snow evaporation. Keep it in step with the sums formed in EndOfStep and
    // RealEvapotranspirationRow.
    SetUpStatistic(etr_[i], stat(v.etr_stat), kLayerDecimals,
                   l == 0 ? "total_Evapotranspiration_as_sum_of_ETR1..n_EI1..n_EVAR_and_EVRS_"
                          : std::string(kRealTranspirationId) + n,
                   name_, statistics);
    MakeOwnGrid(eip_[i], {.name = "potential_InterceptionEvap" + n,
                          .file = named(v.eip.file),
                          .write_code = v.eip.write_code,
                          .full_table_text = "no free ghrid left of " + limit + "!\n"});
    SetUpStatistic(eip_[i], stat(v.eip_stat), kLayerDecimals, "potential_InterceptionEvap" + n,
                   name_, statistics);
  }
  // One row of the table below. A null stat means the grid gets no statistic, and with_module
  // false passes an empty module name to SetUpStatistic instead of name_.
  struct Step {
    StepGrid grid;
    std::string_view identifier;
    std::string file;
    int write_code;
    double initial;
    const TableOutput* stat;
    int decimals;
    // A plain C string, so an identifier passed in through data() must be null-terminated.
    const char* header;
    bool with_module;
  };
  // Corrected radiation, cloudiness and the sunshine sum take fixed file names and write codes;
  // the three evaporation grids take theirs from the settings. The accumulator is the one row with
  // a starting value other than 0.
  const Step steps[] = {
      {StepGrid::kPotentialEvaporation, kPotentialEvaporationId, v.evaporation.file,
       v.evaporation.write_code, 0.0, &v.evaporation_stat, kEvaporationDecimals,
       kPotentialEvaporationId.data(), false},
      {StepGrid::kRealEvaporation, kRealEvaporationId, v.real_evaporation.file,
       v.real_evaporation.write_code, 0.0, &v.real_evaporation_stat, kEvaporationDecimals,
       kRealEvaporationId.data(), false},
      {StepGrid::kSnowEvaporation, kSnowEvaporationId, v.snow_evaporation.file,
       v.snow_evaporation.write_code, 0.0, &v.snow_evaporation_stat, kEvaporationDecimals,
       kSnowEvaporationId.data(), false},
      {StepGrid::kCorrectedRadiation, kCorrectedRadiationId, "correctedradiation", 0, 0.0,
       &v.radiation_stat, kRadiationDecimals, "Global_Radiation_corrected_by_Exposition_", true},
      {StepGrid::kCloudiness, kCloudinessId, kCloudinessId.data(), 0, 0.0, &v.cloudiness_stat,
       kRadiationDecimals, kCloudinessId.data(), true},
      {StepGrid::kSunshineAccumulator, "SSDTemp", "SSDTemp", kWriteLastStepAtEnd, kSunshineStart,
       nullptr, 0, "", false},
  };
  // A grid "SSDTemp" given among the control file's grids holds the
  // sunshine of a run that ended inside a day: this run goes on from it.
  const int given = grid_table().Search("SSDTemp");
  // The lookup has to come before the loop, because the loop makes an own grid under the same name
  // "SSDTemp" and a later search could find that one. Index 0 means that no such grid was given.
  const Matrix2* given_sunshine = given != 0 ? grid_table()[given].data : nullptr;
  for (const Step& s : steps) {
    // The slot comes from the enum value, not from the position in the table, so the rows may be
    // reordered freely.
    OwnGrid& g = step_grids_[static_cast<std::size_t>(s.grid)];
    MakeOwnGrid(
        g, {.name = s.identifier, .file = s.file, .write_code = s.write_code, .inside = s.initial});
    // The sunshine accumulator is skipped here, so its statistic stays null; FinishStatistics
    // tests for that.
    if (s.stat != nullptr)
      SetUpStatistic(g, *s.stat, s.decimals, s.header, s.with_module ? name_ : std::string(),
                     statistics);
  }
  if (given_sunshine != nullptr) {
    // Hours of sunshine summed over the day so far: finite and 0 or more.
    CheckGridCells(*diag_, *given_sunshine, geometry().first_row, geometry().last_row,
                   geometry().ncols, geometry().nodata, FiniteAndNotNegative,
                   grid_table()[given].file_name, "a finite sum of hours, 0 or more");
    // Only rows that the given grid also has are copied; the others keep the starting value of
    // 0.5. Columns count from 1 to ncols inclusive.
    Matrix2& own = step_grids_[std::size_t(StepGrid::kSunshineAccumulator)].data;
    for (int r = own.first_row(); r <= own.last_row(); ++r)
      if (given_sunshine->HasRow(r))
        for (int c = 1; c <= geometry().ncols; ++c) own[r][c] = (*given_sunshine)[r][c];
    // Makes ResumeSunshineFromState return at once, so a stored state cannot replace the sum that
    // was given.
    sunshine_resumed_ = true;
  }
}

// Takes the day's sunshine sum from the state when none was given at registration. It needs
// RegisterOwnGrids to have run, as it writes into the accumulator's matrix. Both ways out below
// set sunshine_resumed_, so the file is looked for, and a warning written, at most once.
void verdunstungsmodellklasse::ResumeSunshineFromState() {
  if (IsActive() == 0 || sunshine_resumed_) return;
  // A state written without the sum (its write code off, or an older state)
  // is still taken, as the stored states of users must keep working: the day
  // then starts from the fresh run's sum, and the entry says so.
  if (!GridFileExists("SSDTemp")) {
    *diag_ << "WARNING: the state holds no sunshine sum of the day ("
           << PrependDirectory(settings().input_directory, "SSDTemp")
           << "): Penman-Monteith starts it afresh, so a run split inside a day can differ "
              "from the uninterrupted run[end-entry]";
    sunshine_resumed_ = true;
    return;
  }
  // Reading into a matrix of its own lets the check run before the accumulator is touched.
  Matrix2 stored;
  ReadGrid("SSDTemp", stored, {.verbose = true, .state = true});
  // As a given sum: finite and 0 or more.
  CheckGridCells(*diag_, stored, geometry().first_row, geometry().last_row, geometry().ncols,
                 geometry().nodata, FiniteAndNotNegative, "SSDTemp",
                 "a finite sum of hours, 0 or more");
  // Rows that the stored grid lacks keep the values they had.
  Matrix2& own = step_grids_[std::size_t(StepGrid::kSunshineAccumulator)].data;
  for (int r = own.first_row(); r <= own.last_row(); ++r)
    if (stored.HasRow(r))
      for (int c = 1; c <= geometry().ncols; ++c) own[r][c] = stored[r][c];
  sunshine_resumed_ = true;
}

// Gives null until the grid has its entry in the table, so callers have to test the pointer before
// they use it.
const Matrix2* verdunstungsmodellklasse::grid(StepGrid g) const {
  const OwnGrid& own = step_grids_[static_cast<std::size_t>(g)];
  return own.entry.registered() ? &own.data : nullptr;
}

// A negative layer, or one beyond the last, gives null, and so does every layer before
// registration, when the vector is still empty. The pointer does not pass ownership and is invalid
// once FinishStatistics has run.
const zonalstatistic* verdunstungsmodellklasse::etp_statistic(int layer) const {
  return layer >= 0 && std::size_t(layer) < etp_.size() ? etp_[std::size_t(layer)].statistic.get()
                                                        : nullptr;
}
const zonalstatistic* verdunstungsmodellklasse::eip_statistic(int layer) const {
  return layer >= 0 && std::size_t(layer) < eip_.size() ? eip_[std::size_t(layer)].statistic.get()
                                                        : nullptr;
}
const zonalstatistic* verdunstungsmodellklasse::etr_statistic(int layer) const {
  return layer >= 0 && std::size_t(layer) < etr_.size() ? etr_[std::size_t(layer)].statistic.get()
                                                        : nullptr;
}
// No range check is made here, so g must be one of the step grids. For the sunshine accumulator
// the result is null.
const zonalstatistic* verdunstungsmodellklasse::statistic(StepGrid g) const {
  return step_grids_[static_cast<std::size_t>(g)].statistic.get();
}

// Prepares the table that RootZoneStatistic fills; without this call that method returns at once.
void verdunstungsmodellklasse::MakeRootZoneStatistic(StatisticsList& statistics) {
  if (IsActive() == 0) return;
  // A copy of the ETR settings, so the changed file name does not reach values_. The statcode of
  // ETR therefore also governs this table.
  TableOutput table = values_.etr_stat;
  table.file = InsertBeforeExtension(table.file, "_root_zone_deficit");
  // The sums must exist before the statistic, which is built on them.
  root_zone_.sums = NewZoneSums(false);
  root_zone_.statistic =
      NewZoneStatistic(root_zone_.sums, table, kLayerDecimals,
                       "root_zone_deficit_(1-soil_storage)*available_soil_moisture_in_mm", name_,
                       statistics, nullptr);
}

// Lists the statistics in a fixed order: root zone, ETP, EIP and ETR with the total first in each,
// then five step grids. With 3 layers that makes 1 + 12 + 5 = 18 entries. The sunshine accumulator
// is left out because it has no statistic, and the first entry is null until MakeRootZoneStatistic
// has run.
std::vector<zonalstatistic*> verdunstungsmodellklasse::OwnStatistics() {
  std::vector<zonalstatistic*> statistics{root_zone_.statistic.get()};
  for (auto* list : {&etp_, &eip_, &etr_})
    for (OwnGrid& g : *list) statistics.push_back(g.statistic.get());
  for (StepGrid s :
       {StepGrid::kCorrectedRadiation, StepGrid::kCloudiness, StepGrid::kRealEvaporation,
        StepGrid::kPotentialEvaporation, StepGrid::kSnowEvaporation})
    statistics.push_back(step_grids_[static_cast<std::size_t>(s)].statistic.get());
  return statistics;
}

void verdunstungsmodellklasse::FinishStatistics() {
  // The order matters: the statistic finishes while its sums still exist, is then destroyed, and
  // only then are the sums cleared. A grid without a statistic passes through, so a second call
  // finishes nothing twice.
  const auto finish = [](OwnGrid& g) {
    if (g.statistic) g.statistic->Finish();
    g.statistic.reset();
    g.sums.clear();
  };
  for (auto* list : {&etp_, &etr_, &eip_})
    for (OwnGrid& g : *list) finish(g);
  for (OwnGrid& g : step_grids_) finish(g);
}

}  // namespace torva
