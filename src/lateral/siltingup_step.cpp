// The time step of the soil-surface sealing: the cell computation in the
// parallel row loop, then on the calling thread the copy from the master
// cells of the response units, the statistics and the grid outputs.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <utility>

#include "app/base/tracer_settings.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "grids/cell_check.h"
#include "grids/distribution.h"
#include "grids/grid_names.h"
#include "grids/zones.h"
#include "lateral/expression_evaluator.h"
#include "lateral/siltingup.h"
#include "tables/landuse_by_day.h"
#include "tables/landuse_table.h"
#include "tables/soil_table.h"

namespace torva {

// The first failure of a method-3 statement in the row loop: recorded
// without an entry, so that the entry is written once after the loop.
struct siltingupclass::LoopFailure {
  std::atomic<bool> failed{false};
  std::mutex mutex;
  int row = 0;
  int col = 0;
  std::string statement;
  std::string result;
  bool not_a_number = false;

  void Record(int r, int c, const std::string& s, const std::string& text, bool nan = false) {
    std::lock_guard<std::mutex> lock(mutex);
    if (failed.load() && (row < r || (row == r && col < c))) return;
    row = r;
    col = c;
    statement = s;
    result = text;
    not_a_number = nan;
    failed.store(true);
  }
};

namespace {

// The variables the statements read for a cell.
void SetCellVariables(ExpressionVariables& v, const SoilEntry& soil, double dg, double tsbb,
                      double intensity, double ekin, double interval) {
  static constexpr const char* kPars[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
  for (int i = 0; i < 10; ++i) v.set(kPars[i], soil.SU_PAR[static_cast<std::size_t>(i + 1)]);
  v.set("K", dg);
  v.set("L", soil.sand);
  v.set("M", soil.clay);
  v.set("N", soil.silt);
  v.set("O", tsbb);
  v.set("P", intensity);
  v.set("Q", ekin);
  v.set("R", interval);
}

// The entry of a parameter table that a code grid names for a cell; the
// set-up has replaced the codes by table indexes.
template <typename Entry>
const Entry& TableEntry(DiagStream& diag, const std::vector<Entry>& table, double value, int code,
                        const char* grid, int r, int c) {
  if (!(value >= 1.0 && value < static_cast<double>(table.size())))
    Fatal(diag, code,
          std::string("the grid \"") + grid + "\" holds no entry of its table at row " +
              std::to_string(r) + ", column " + std::to_string(c) + " (soil-surface sealing)");
  return table[static_cast<std::size_t>(value)];
}

double ValueOr(const ExpressionVariables& v, const char* name, double fallback) {
  double value = fallback;
  v.get(name, value);
  return value;
}

}  // namespace

std::string siltingupclass::StatementSetting(const char* variable) const {
  const std::string start = std::string(variable) + "=";
  for (const std::string& statement : expressions_)
    if (statement.rfind(start, 0) == 0) return "the statement \"" + statement + "\"";
  return std::string("the variable ") + variable;
}

bool siltingupclass::EvaluateGroup(ExpressionEvaluator& evaluator, std::size_t first,
                                   std::size_t last, int r, int c, LoopFailure& failure) {
  for (std::size_t i = first; i < last; ++i) {
    const std::string& result = evaluator.evaluate(expressions_[i]);
    if (result.find("Error") != std::string::npos) {
      failure.Record(r, c, expressions_[i], result);
      return false;
    }
  }
  return true;
}

// Tracers entering with the water input `w` [mm] onto the storage.
void siltingupclass::TracersWithInput(int r, int c, double w, double storage) {
  for (int k = 1; k <= tracer_count(); ++k) {
    TracerGridRecord& t = tracer(k);
    double& stored = t.concentration[r][c];
    stored *= t.decay_factor;
    if (w > 0.0) {
      const double input = (*tracer_inputs_[std::size_t(k)])[r][c];
      if ((*tracers_)[std::size_t(k)].evaporating == 1)
        stored = MixConcentration(stored, input, storage, w);
      else
        stored += w * input;
    }
  }
}

// The tracers the sealing's runoff carries away.
void siltingupclass::TracersWithRunoff(int r, int c, const sealing::SurfaceWater& water) {
  for (int k = 1; k <= tracer_count() && water.runoff > 0.0; ++k) {
    TracerGridRecord& t = tracer(k);
    const TracerDescription& desc = (*tracers_)[std::size_t(k)];
    double& stored = t.concentration[r][c];
    if (desc.evaporating == 1) {
      t.flux[r][c] = stored;
    } else {
      const double total = water.total;
      const double denominator = water.runoff + total;
      const double taken =
          denominator == 0.0 ? 0.0 : std::min(total * desc.max_conc, total * stored / denominator);
      stored -= taken;
      t.flux[r][c] = taken / water.runoff;
    }
  }
}

void siltingupclass::ComputeRow(const CellDomain& domain, int r, ExpressionEvaluator* evaluator,
                                LoopFailure& failure) {
  const CellDomain::Row row = domain.row(r);
  const double interval = time_interval();
  const ModelDate& d = current_date_;
  const int day_of_year = DayOfYear(d);
  const auto& landuse = *settings_.landuse_table;
  const auto& soils = *settings_.soil_table;
  const double nodata = geometry().nodata;
  Matrix2& sdisp = grids_[kSdisp];
  Matrix2& pause = grids_[kRainPause];
  Matrix2& ekin = grids_[kEkin];
  Matrix2& tsbb_grid = grids_[kTsbb];
  Matrix2& qdsu = grids_[kQdsu];
  // The water that reached the ground, which the cells below change in the
  // model's own grid.
  if (reaching_->HasRow(r))
    for (int c = 1; c <= geometry().ncols; ++c) input_[r][c] = (*reaching_)[r][c];

  for (int c = row.first; c <= row.last; ++c) {
    if (failure.failed.load(std::memory_order_relaxed)) return;
    if (!row.Computed(c)) {
      if (evaluator != nullptr) evaluator->variables().clear();
      continue;
    }
    double& w = input_[r][c];
    double& storage = (*surface_storage_)[r][c];

    TracersWithInput(r, c, w, storage);

    // Land use: tillage of layer 1, cover of the highest layer with data.
    const LanduseEntry& first = TableEntry(*diag_, landuse, (*landuse_layers_[1])[r][c],
                                           kCodeLanduseCodeMissing, kLanduseLayer1Id.data(), r, c);
    int count = 0;
    const int* days = nullptr;
    first.GetSoilTillage(count, days);
    const std::span<const int> tillage(days, days == nullptr ? 0 : std::size_t(count) + 1);
    int top = 1;
    for (int j = layer_count_; j >= 1; --j)
      if ((*landuse_layers_[std::size_t(j)])[r][c] != nodata) {
        top = j;
        break;
      }
    const double residue =
        ResidCovrgAtDay(*diag_, first, d, LanduseCell{1, r, c, (*elevation_)[r][c]});
    const double cover = std::min(1.0, residue + (*vegetation_cover_[std::size_t(top)])[r][c]);

    const SoilEntry& soil = TableEntry(*diag_, soils, (*soil_types_)[r][c], kCodeSoilCodeMissing,
                                       kSoilTypesId.data(), r, c);
    const double dg = sealing::MeanGrainDiameter(
        {soil.sand, soil.silt, soil.clay, soil.stones1, soil.stones2, soil.stones3, soil.stones4});
    const double tsbb = sealing::TimeSinceTillage(day_of_year, tillage);
    tsbb_grid[r][c] = tsbb;
    const double intensity = sealing::Intensity(w, interval);
    pause[r][c] = sealing::UpdatedRainPause(pause[r][c], intensity, interval);

    double initial = 0.0, final_rate = 0.0, energy = 0.0;
    if (evaluator == nullptr) {
      final_rate = sealing::FinalInfiltration(parameters_, dg, soil.sand);
      energy = sealing::RainEnergy(intensity);
      sdisp[r][c] = sealing::Disposition(parameters_, dg, soil.sand, tsbb);
      initial = parameters_.A;
    } else {
      ExpressionVariables& v = evaluator->variables();
      SetCellVariables(v, soil, dg, tsbb, intensity, ekin[r][c], interval);
      if (!EvaluateGroup(*evaluator, 0, second_group_, r, c, failure)) return;
      sdisp[r][c] = ValueOr(v, "Z", sdisp[r][c]);
      final_rate = ValueOr(v, "Y", 0.0);
      initial = ValueOr(v, "X", 0.0);
      energy = ValueOr(v, "W", 0.0);
      // A statement that divides by 0 gives a value that is not a number.
      for (const auto& [name, value] : {std::pair{"Z", sdisp[r][c]}, std::pair{"Y", final_rate},
                                        std::pair{"X", initial}, std::pair{"W", energy}})
        if (!std::isfinite(value)) {
          failure.Record(r, c, StatementSetting(name), "", true);
          return;
        }
    }

    const int zone = ZoneOf(r, c);
    const bool carry = zones_.min_rain_pause.at(std::size_t(zone)) > pause[r][c];
    ekin[r][c] =
        sealing::KineticEnergy(tsbb, cover, intensity, energy, interval, ekin[r][c], carry);

    double capacity = 0.0;  // [mm/step]
    if (evaluator == nullptr) {
      capacity = sealing::Capacity(ekin[r][c], sdisp[r][c], initial, final_rate, interval);
    } else {
      ExpressionVariables& v = evaluator->variables();
      v.set("Q", ekin[r][c]);
      if (!EvaluateGroup(*evaluator, second_group_, expressions_.size(), r, c, failure)) return;
      capacity = ValueOr(v, "V", 0.0);
      if (!std::isfinite(capacity)) {
        failure.Record(r, c, StatementSetting("V"), "", true);
        return;
      }
      capacity = std::max(capacity, 0.0);
      v.clear();
    }

    // The surface storage (left by the surface routing, or given at the
    // start) joins the input and is emptied, so its water moves once and is
    // never dropped; with the surface routing active it refills the storage
    // during the soil sub-steps.
    const sealing::SurfaceWater water =
        sealing::SplitSurfaceWater(w, storage, capacity, sealing::HasTillage(tillage));
    added_[r][c] = storage;
    storage = 0.0;
    qdsu[r][c] = water.runoff;
    w = water.input;
    TracersWithRunoff(r, c, water);
  }
}

void siltingupclass::step(const ModelDate& date) {
  teilmodellklasse::step(date);
  if (IsActive() == 0) return;
  if (reaching_ == nullptr) SelectInputGrid(interception_before_snow_);

  sdisp_statistic_->ResetZones();
  qdsu_statistic_->ResetZones();
  added_statistic_->ResetZones();
  for (int k = 1; k <= tracer_count(); ++k)
    if (tracer(k).statistic) tracer(k).statistic->ResetZones();

  const CellDomain& domain = cells();
  LoopFailure failure;
  if (sealing_method_ == SealingMethod::kExpressions) {
    ParallelRowsWithState(
        domain.first_row(), domain.last_row(),
        [] { return std::make_unique<ExpressionEvaluator>(); },
        [&](int r, std::unique_ptr<ExpressionEvaluator>& evaluator) {
          ComputeRow(domain, r, evaluator.get(), failure);
          evaluator->variables().clear();
        });
  } else {
    ForEachOwnRow(domain, [&](int r) { ComputeRow(domain, r, nullptr, failure); });
  }
  // Only the statements fail: the first failing cell over all processes, so
  // that its entry is written (by process 0) and every process ends alike.
  if (sealing_method_ == SealingMethod::kExpressions) {
    std::string entry;
    if (failure.failed.load() && failure.not_a_number)
      entry = "\n-----------------error------------\nin instance " + name_ + "\nthe value of " +
              failure.statement + " of the cell at row " + std::to_string(failure.row) +
              ", column " + std::to_string(failure.col) +
              " is not a finite number (statements of \"SiltingUpExpressions\")";
    else if (failure.failed.load())
      entry = "\n-----------------error------------\nin instance " + name_ + "\nexpression " +
              failure.statement +
              " could not be parsed correctly. Parser message: " + failure.result +
              " (cell at row " + std::to_string(failure.row) + ", column " +
              std::to_string(failure.col) + ")";
    const double width = static_cast<double>(geometry().ncols) + 1.0;
    entry =
        FirstFailureEntry(failure.failed.load() ? failure.row * width + failure.col : -1.0, entry);
    if (!entry.empty()) Fatal(*diag_, kCodeSealingExpression, entry);
  }

  if (settings_.spin_up != 0) CopyFromMasters();
  AddToStatistics();

  const ModelDate& d = current_date_;
  sdisp_statistic_->Reduce(d, 1);
  qdsu_statistic_->Reduce(d, 1);
  added_statistic_->Reduce(d, 1);
  for (int k = 0; k < kGridCount; ++k) WriteGridOutputs(entries_[std::size_t(k)].index(), 1, false);
  for (int k = 1; k <= tracer_count(); ++k) {
    if (tracer(k).statistic) tracer(k).statistic->Reduce(d, 1);
    // The tracer of the surface storage is state a continued run reads back.
    WriteGridOutputs(tracer(k).concentration_entry.index(), 1, false);
    WriteGridOutputs(tracer(k).flux_entry.index(), 1, false);
  }
}

// In spin-up only the master cell of each response unit is computed; the
// other cells of the unit take its values.
void siltingupclass::CopyFromMasters() {
  if (units_ == nullptr || masters_ == nullptr) return;
  unit_copy_.Plan(*diag_, name_, cells(), *units_, *masters_, kCodeHruGridMissing);
  const std::vector<Matrix2*> grids = {
      surface_storage_,    &input_,        &added_,        &grids_[kSdisp],
      &grids_[kRainPause], &grids_[kEkin], &grids_[kTsbb], &grids_[kQdsu]};
  unit_copy_.Copy(*diag_, grids);
}

void siltingupclass::AddToStatistics() {
  const CellDomain& domain = cells();
  ForEachOwnCell(domain, [&](int r, int c) {
    const int zone = ZoneOf(r, c);
    sdisp_statistic_->AddValue(r, c, zone, grids_[kSdisp][r][c], 1.0);
    const double q = grids_[kQdsu][r][c];
    qdsu_statistic_->AddValue(r, c, zone, q, 1.0);
    added_statistic_->AddValue(r, c, zone, added_[r][c], 1.0);
    const double area = rel_cell_area_ != nullptr ? (*rel_cell_area_)[r][c] : 1.0;
    for (int k = 1; k <= tracer_count(); ++k) {
      TracerGridRecord& t = tracer(k);
      if (t.zone_sums.empty() || !t.statistic) continue;
      t.statistic->AddSums(zone, q, q * area, t.flux[r][c] * q * area);
    }
  });
}

}  // namespace torva
