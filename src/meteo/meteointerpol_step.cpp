// The per-step work of an interpolator: the grid of the current record
// (masks, methods, fall-backs, post-processing), its zone statistics and
// output, the regression fit of the step and the value at a point.
#include <omp.h>

#include <algorithm>
#include <string>

#include "app/base/splines.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/parallel_rows.h"
#include "core/signals.h"
#include "grids/zones.h"
#include "meteo/meteointerpol.h"

namespace torva {

namespace {

// Mesh values below this count as missing for the splines.
constexpr double kSplineMissing = -9999.0 - 1.0;

// A text that is already wide enough comes back uncut; a name of 4 characters at width 20 gets 16
// blanks in front.
std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

// Bundles both positions of the stations: the distance methods work with the rotated ones, the
// nearest-station methods with the plain ones.
StationSet meteointerpol::Stations(int k) const {
  const StationFile& f = input_->station_file(k);
  StationSet s;
  s.x = f.xs();
  s.y = f.ys();
  s.rx = RotatedX(k);
  s.ry = RotatedY(k);
  s.altitude = f.altitudes();
  s.value = f.values();
  return s;
}

// A ratio of 1 or more means a frame that is not turned, where xr and yr equal the plain
// coordinates and the simpler weighting will do.
double meteointerpol::DistanceValue(const StationSet& s, double xr, double yr) const {
  return idw_.ratio < 1.0 ? IDWAnisotropic(s, idw_, xr, yr) : IDW(s, idw_, xr, yr);
}

// Blends the monthly table values into the value of the day and leaves it in slot 15, where
// ScenarioValue reads it. The monthly slots are not changed, so calling it again for the same date
// gives the same result.
void meteointerpol::UpdateScenarioDayValues() {
  if (section_.szen_use != 1 || UsesMonthlyGrids(section_.scenario_method)) return;
  const ModelDate& date = input_->GetDataDate();
  const int m = (date.month - 1) % 12 + 1;
  const int d = date.day;
  if (m < 1) return;
  // The neighbours wrap around the year: December precedes January, and January follows December.
  const int previous = m == 1 ? 12 : m - 1;
  const int next = m == 12 ? 1 : m + 1;
  const auto column = [](int month) { return static_cast<std::size_t>(month + 2); };
  for (std::array<double, 16>& row : section_.scenario_table) {
    if (d < 16) {
      // Monthly values count as mid-month values. On 1 February, after a January of 31 days,
      // February weighs (31 - 16 + 1) / 31 = 16/31 and January 15/31; the two weights add up to 1.
      const double l = MonthLength(previous);
      row[15] = (l - 16 + d) / l * row[column(m)] + (16 - d) / l * row[column(previous)];
    } else {
      // On the 16th of a 31-day month, that month weighs 30/31 and the next one 1/31. On the 31st
      // it is 15/31 and 16/31, the same weights as on the day after, so the value does not jump at
      // the turn of the month.
      const double l = MonthLength(m);
      row[15] = (l - d + 15) / l * row[column(m)] + (d - 15) / l * row[column(next)];
    }
  }
}

// Keeps the scenario grid in step with the month of the data, for the grid methods alone; the
// table methods are served by UpdateScenarioDayValues.
void meteointerpol::UpdateScenarioMonth() {
  if (section_.szen_use != 1 || !UsesMonthlyGrids(section_.scenario_method)) return;
  const int month = input_->GetDataDate().month;
  // SetUpScenarioGrid has already noted the starting month, so the grid is not read a second time
  // in the first step.
  if (month == scenario_month_) return;
  scenario_month_ = month;
  const int m = (month - 1) % 12 + 1;
  if (m < 1) return;
  // The new entry takes the same place in the grid list, so the old one has to be given up first.
  scenario_entry_.Release();
  // The grid keeps its rows; the next month is read into them.
  ReadWholeGrid(section_.scenario_grid_names[static_cast<std::size_t>(m)], scenario_grid_, 1);
  scenario_entry_ =
      RegisterOwnGridAt(result_grid_index_ + 1, GridSpec{.file = "scenariogrid_" + name_,
                                                         .data = &scenario_grid_,
                                                         .levels = 0,
                                                         .identifier = "scenariogrid_" + name_});
}

// The table methods take the row nearest to the position; the grid methods take the cell and
// ignore x and y.
double meteointerpol::ScenarioValue(int row, int col, double x, double y) const {
  if (UsesMonthlyGrids(section_.scenario_method))
    return scenario_grid_.HasRow(row) ? scenario_grid_[row][col] : 0.0;
  double best = 1e15;
  double value = 0.0;
  for (const std::array<double, 16>& r : section_.scenario_table) {
    const double d2 = (r[1] - x) * (r[1] - x) + (r[2] - y) * (r[2] - y);
    // Squared distances order the rows just as distances do and save the root. With <= the later
    // of two equally near rows wins.
    if (d2 <= best) {
      best = d2;
      value = r[15];
    }
  }
  return value;
}

// The order matters: scaling and limits come first, so a scenario can carry the value beyond the
// limits. The scaling grid comes last and applies to cells alone; InterpolatePoint passes false
// for it.
double meteointerpol::PostProcess(double value, int row, int col, double x, double y,
                                  bool cell) const {
  const MeteoSection& s = section_;
  value = scale_limits().Apply(value);
  if (s.szen_use == 1) {
    const double scenario = ScenarioValue(row, col, x, y);
    if (AddsScenario(s.scenario_method))
      value += scenario;
    else
      value *= scenario;
  }
  if (cell && scaling_grid_ != nullptr && scaling_grid_->HasRow(row))
    value *= (*scaling_grid_)[row][col];
  return value;
}

// All stations carrying one value may still include missing ones. With a missing first station and
// 4.2 at the third, 4.2 is written to the first place, from which the step takes its uniform
// value. False means that no station has a valid value.
bool meteointerpol::PrepareUniformStep() {
  StationFile& f = input_->station_file(0);
  std::vector<double>& values = f.station_values();
  for (int j = 1; j <= f.station_count(); ++j) {
    const double v = values[static_cast<std::size_t>(j)];
    if (!nodata_.Valid(v)) continue;
    if (!nodata_.Valid(values[1])) values[1] = v;
    return true;
  }
  return false;
}

// Runs before the cell loop and fills whole rows of the result grid; InterpolatedValue then finds
// the spline result in the cell itself. mesh_values_ and the second derivatives are reused for the
// gradients, so the two rounds must follow one another.
void meteointerpol::ComputeSplines() {
  const auto place = [&](int k, double* const* target) {
    const StationFile& f = input_->station_file(k);
    for (int i = 1; i <= mesh_rows_; ++i)
      for (int j = 1; j <= mesh_columns_; ++j) {
        const double v = f.value(static_cast<int>(mesh_index_[i][j]));
        // Missing stations get a value below the -9999 that the mesh was given as its nodata.
        mesh_values_[i][j] = nodata_.Valid(v) ? v : kSplineMissing;
      }
    // The interpolation reads the second derivatives prepared here, so the order of these two
    // calls is fixed.
    splines_->PrepareColumnSplines(mesh_values_.rows(), mesh_second_derivatives_.rows());
    splines_->InterpolateGrid(mesh_values_.rows(), mesh_second_derivatives_.rows(), target);
  };
  place(0, spline_result_rows_.data());
  if (method_ == InterpolationMethod::kSplineGradients) place(1, spline_gradient_rows_.data());
}

// Fits the regression from the stations of file k. For methods that do not fit one, it returns at
// once and leaves regression_ as it was.
void meteointerpol::ComputeRegression(int k) {
  if (method_ != InterpolationMethod::kElevationRegression &&
      method_ != InterpolationMethod::kIdwElevationRegression)
    return;
  const MeteoSection& s = section_;
  const RegressionControl control{s.lower_inversion, s.upper_inversion,
                                  s.tolerance,       s.overlap,
                                  s.cluster_range,   s.lapse_rate_above_inversion};
  const RegressionFit fit = torva::ComputeRegression(Stations(k), nodata_, control);
  // The fit is taken over whatever it says; the warnings below just explain it, and PlanCellStep
  // judges by a[1] whether it can be used.
  regression_ = fit.set;
  const ModelDate& d = input_->GetDataDate();
  const std::string when = " (" + DayMonthYear(d) + " " + std::to_string(d.hour) + " h)";
  if (fit.point_at_inversion)
    *diag_ << "WARNING: elevation regression of " << name_ << when
           << ": the single station of one elevation group lies at the lower inversion height "
           << s.lower_inversion << " m; that group takes the line of the other group"
           << "[end-entry]";
  if (fit.degenerate_group)
    *diag_ << "WARNING: elevation regression of " << name_ << when
           << ": the stations of one elevation group stand at one elevation and give no line; "
              "the regression is missing for this step"
           << "[end-entry]";
}

// A method without a regression hands out a set filled with the missing value, so the caller can
// tell it from a real fit.
RegressionSet meteointerpol::GetRegressionSet() const {
  if (UsesRegressionFiles(method_) || method_ == InterpolationMethod::kElevationRegression ||
      method_ == InterpolationMethod::kIdwElevationRegression)
    return regression_;
  const double missing = nodata_.NoStation();
  RegressionSet set;
  set.a.fill(missing);
  set.b.fill(missing);
  set.z_low = set.z_high = set.c0 = set.cx = set.cy = missing;
  return set;
}

// Replaces intercepts, slopes and the upper height alone; the other fields of regression_ keep
// their values.
void meteointerpol::SetRegressionSet(const std::array<double, 4>& intercepts,
                                     const std::array<double, 4>& slopes, double z_high) {
  regression_.a = intercepts;
  regression_.b = slopes;
  regression_.z_high = z_high;
}

namespace {

// The statistics zone of a zone code; a code outside the table counts as
// zone 0, the cells without a known zone.
int ZoneOfCode(const ZoneData* zones, int code) {
  int zone = 0;
  if (zones != nullptr && code >= 0 && static_cast<std::size_t>(code) < zones->code_map.size())
    zone = zones->code_map[static_cast<std::size_t>(code)];
  // The table can hold negative entries, which would not do as an index into the zone sums; they
  // join zone 0.
  return zone < 0 ? 0 : zone;
}

}  // namespace

// Chooses the row routine that supplies station values for a whole row at once. kNone leaves the
// method to compute cell by cell or to do without stations. The tests are ordered: regression,
// then uniform, then the mesh fallback.
meteointerpol::RowKernel meteointerpol::StepRowKernel(bool uniform) const {
  const InterpolationMethod m = method_;
  if (!UsesStationFiles(m) || m == InterpolationMethod::kRegression ||
      m == InterpolationMethod::kElevationRegression)
    return RowKernel::kNone;
  // Equal station values make weighting pointless, but with a lapse rate the result still depends
  // on which station is nearest, so that method keeps its search.
  if (uniform)
    return m == InterpolationMethod::kThiessenLapseRate ? RowKernel::kNearestEarlier
                                                        : RowKernel::kNone;
  if (mesh_fallback_) return RowKernel::kDistance;
  switch (m) {
    case InterpolationMethod::kIdw:
    case InterpolationMethod::kIdwRegression:
    case InterpolationMethod::kIdwElevationRegression:
      return RowKernel::kDistance;
    case InterpolationMethod::kThiessen:
      return RowKernel::kNearestLater;
    case InterpolationMethod::kThiessenLapseRate:
      return RowKernel::kNearestEarlier;
    default:
      return RowKernel::kNone;
  }
}

// The cells are kept in a member and handed out by reference, so the reference holds good until
// the next call.
const CellDomain& meteointerpol::StepCells() {
  // Without a zone grid every cell is computed.
  CellRules rules;
  rules.domain_without_zone_grid = true;
  step_cells_ = cells().WithRules(rules);
  return *step_cells_;
}

// Stores one byte per cell for the rows of this process, indexed by column with slot 0 unused.
// Each thread writes to rows of its own, so no locking is needed.
void meteointerpol::BuildCellMask(const CellDomain& cells) {
  const GridGeometry& g = geometry();
  const auto width = static_cast<std::size_t>(g.ncols) + 1;
  const int own_rows = std::max(0, g.last_row - g.first_row + 1);
  cell_mask_.assign(static_cast<std::size_t>(own_rows) * width, 0);
  ParallelRows(g.first_row, g.last_row, [&](int r) {
    unsigned char* mask = &cell_mask_[static_cast<std::size_t>(r - g.first_row) * width];
    const CellDomain::Row row = cells.row(r);
    for (int c = 1; c <= g.ncols; ++c) mask[c] = row.Computed(c);
  });
  // PrepareCellStep compares this with the current grid of owners and builds the mask again when
  // the two differ.
  cell_mask_owners_ = cells.grids().owners;
}

// Fills work.value or work.nearest, depending on the kernel, with index 0 standing for column
// first. The object is not changed, so threads can run it side by side, each with its own work.
void meteointerpol::ComputeRowStationValues(RowKernel kernel, int r, int first, int last,
                                            const unsigned char* active, RowWork& work) const {
  const int n = last - first + 1;
  if (n <= 0) return;
  const auto size = static_cast<std::size_t>(n);
  // The buffers grow but do not shrink, so they may be longer than this row; n is the length that
  // counts.
  if (work.value.size() < size) {
    work.value.resize(size);
    work.nearest.resize(size);
  }
  switch (kernel) {
    case RowKernel::kNone:
      return;
    case RowKernel::kDistance:
      // Distances are taken in the rotated frame, and a ratio above 1 is passed as 1, in line with
      // the test in DistanceValue.
      IdwRow(pack_, idw_, idw_.ratio < 1.0 ? idw_.ratio : 1.0,
             {&(*rotated_coord_x_)[r][first], &(*rotated_coord_y_)[r][first], active, n},
             work.value.data(), work.scratch);
      return;
    case RowKernel::kNearestLater:
    // The nearest station is searched in plain coordinates. The two kernels differ in which of two
    // equally near stations they take.
    case RowKernel::kNearestEarlier:
      NearestRow(pack_,
                 kernel == RowKernel::kNearestLater ? NearestTie::kLater : NearestTie::kEarlier,
                 {&(*coord_x_)[r][first], &(*coord_y_)[r][first], active, n}, work.nearest.data(),
                 work.scratch);
      return;
  }
}

// Settles once per step what would otherwise be asked in every cell. The result is not changed
// afterwards, so the threads share it.
meteointerpol::CellStep meteointerpol::PlanCellStep(bool uniform, bool uniform_valid) const {
  const InterpolationMethod m = method_;
  CellStep step;
  step.uniform = uniform;
  step.uniform_valid = uniform_valid;
  step.regression_only =
      m == InterpolationMethod::kRegression || m == InterpolationMethod::kElevationRegression;
  // A missing regression shows in its a[1]: if the bound were 9000, a value of -9999 would count
  // as missing.
  step.regression_valid = !(regression_.a[1] < -nodata_.bound);
  const bool has_stations = UsesStationFiles(m);
  step.s0 = has_stations ? Stations(0) : StationSet{};
  step.s1 = has_stations && input_->station_file_count() > 1 ? Stations(1) : StationSet{};
  // Relies on PrepareUniformStep, which has put a valid value in the first station's place if
  // there is one.
  step.uniform_value = uniform && uniform_valid ? step.s0.value[0] : 0.0;
  step.fraction = section_.idw_fraction;
  step.warn = warning_flag_ != 0;
  step.scenarios = section_.szen_use == 1;
  step.limits = scale_limits();
  // The station values of whole rows come from the row kernels; the other
  // methods compute cell by cell.
  step.kernel = StepRowKernel(uniform);
  // Distance weighting alone and the nearest station take the row kernel's
  // value as it is: their cells have a loop of their own, with nothing per
  // cell but the value, its warning and the scaling and limits.
  step.kernel_value_only =
      !step.scenarios && ((step.kernel == RowKernel::kDistance &&
                           (mesh_fallback_ || m == InterpolationMethod::kIdw)) ||
                          step.kernel == RowKernel::kNearestLater);
  // The elevation only for the methods that use it.
  step.uses_elevation =
      m == InterpolationMethod::kRegression || m == InterpolationMethod::kIdwRegression ||
      m == InterpolationMethod::kElevationRegression ||
      m == InterpolationMethod::kIdwElevationRegression ||
      m == InterpolationMethod::kBilinearGradients || m == InterpolationMethod::kSplineGradients ||
      m == InterpolationMethod::kThiessenLapseRate;
  step.statistics_in_loop = StatisticsInCellLoop();
  return step;
}

// Everything here touches shared members and therefore has to be done before the threads start.
void meteointerpol::PrepareCellStep(const CellStep& step, const CellDomain& cells) {
  // The masks of the cells (zone, owner process, master unit) come from grids
  // of the set-up that stay as they are: they are read once, not every step
  // (again when the grid of the owner processes turns up).
  if (cell_mask_.empty() || cell_mask_owners_ != cells.grids().owners) BuildCellMask(cells);
  // Station values change from step to step, so they are packed anew each time, but just when a
  // row kernel will read them.
  if (step.kernel != RowKernel::kNone) pack_.Pack(step.s0, nodata_);
  // ComputeCells picks the work space by thread number, so there has to be one for the largest
  // number of threads that may run.
  const auto threads = static_cast<std::size_t>(std::max(1, omp_get_max_threads()));
  if (row_work_.size() < threads) row_work_.resize(threads);
  // Each thread adds the zone sums of its rows into sums of its own, added
  // together after the loop: the sums are exact, so the tables are the same
  // whichever thread takes which row.
  // Which cells count for which zone stays the same from step to step (as
  // long as the grid of the owner processes does).
  if (step.statistics_in_loop &&
      (!statistic_runs_built_ || statistic_runs_owners_ != this->cells().grids().owners))
    BuildStatisticRuns();
  // All work spaces are cleared, also those beyond the current number of threads, because
  // ComputeCells adds up every one of them and a leftover would be counted again.
  if (step.statistics_in_loop)
    for (RowWork& work : row_work_) work.zone_sums.assign(statistics_->zone_sum_count(), {});
}

// Returns whether the zone sums were added along with the cells, so that AddStatistics does not
// count the rows a second time.
bool meteointerpol::ComputeCells(bool uniform, bool uniform_valid) {
  const GridGeometry& g = geometry();
  const CellStep step = PlanCellStep(uniform, uniform_valid);
  const CellDomain& cells = StepCells();
  PrepareCellStep(step, cells);
  const auto thread_work = [this] {
    return &row_work_[static_cast<std::size_t>(omp_get_thread_num())];
  };
  // Blocks of rows go to the threads as they come free: a thread slowed down
  // by other work on its core holds up no one.
  ParallelRowsWithState<RowSchedule::kBlocks>(
      g.first_row, g.last_row, thread_work,
      [&](int r, RowWork* thread) { ComputeCellRow(step, cells.row(r), r, *thread); });
  // Done after the parallel loop by one thread, since all work spaces go into the same sums.
  if (step.statistics_in_loop)
    for (const RowWork& work : row_work_) statistics_->AddExactSums(work.zone_sums);
  return step.statistics_in_loop;
}

// Works through one row in a fixed order: station values first, then the cells made from them, and
// the zone sums last, because these read the finished result row.
void meteointerpol::ComputeCellRow(const CellStep& step, const CellDomain::Row& row, int r,
                                   RowWork& work) {
  const GridGeometry& g = geometry();
  const auto mask_width = static_cast<std::size_t>(g.ncols) + 1;
  const int first = row.first;
  const int last = row.last;
  // Shifted by first, so that active, like the kernel's values, starts at the first column: with
  // first 4, column 10 is active[6].
  const unsigned char* active =
      &cell_mask_[static_cast<std::size_t>(r - g.first_row) * mask_width] + first;
  ComputeRowStationValues(step.kernel, r, first, last, active, work);
  // The rows of the grids the cells read, looked up once: the cell loop
  // writes doubles, so the compiler would look them up per cell.
  CellRowGrids rows;
  rows.out = result_grid_[r];
  rows.xs = (*coord_x_)[r];
  rows.ys = (*coord_y_)[r];
  rows.xrs = (*rotated_coord_x_)[r];
  rows.yrs = (*rotated_coord_y_)[r];
  // A null row means that elevation is not needed or not available; InterpolatedCells then works
  // with 0.
  rows.zs = step.uses_elevation && elevation_grid_ != nullptr ? (*elevation_grid_)[r] : nullptr;
  rows.scaling =
      scaling_grid_ != nullptr && scaling_grid_->HasRow(r) ? (*scaling_grid_)[r] : nullptr;
  if (step.kernel_value_only)
    KernelValueCells(step, rows, first, last, active, work);
  else
    InterpolatedCells(step, rows, r, first, last, active, work);
  if (step.statistics_in_loop) {
    const std::vector<zonalstatistic::ZoneRun>& runs =
        statistic_runs_[static_cast<std::size_t>(r - g.first_row)];
    statistics_->AddRowRunsTo(work.zone_sums, r, runs.data(), runs.size(), result_grid_[r]);
  }
}

// Cells are computed by several threads, so the message goes through WriteFromLoop. The
// coordinates shown are those the caller passes, which are the rotated ones.
void meteointerpol::WarnNoStation(const char* start, double xr, double yr) const {
  WriteFromLoop([&] {
    *diag_ << start << xr << ", y=" << yr << " "
           << "no station within the specified search radius!"
           << "[end-entry]";
  });
}

void meteointerpol::KernelValueCells(const CellStep& step, const CellRowGrids& rows, int first,
                                     int last, const unsigned char* active,
                                     const RowWork& work) const {
  const double grid_nodata = geometry().nodata;
  const bool distance = step.kernel == RowKernel::kDistance;
  // A warning is meant for plain distance weighting with no station in reach; the nearest-station
  // kernel and the mesh fallback stay silent.
  const bool warn_missing = step.warn && distance && !mesh_fallback_;
  for (int c = first; c <= last; ++c) {
    const auto i = static_cast<std::size_t>(c - first);
    if (!active[i]) {
      // Cells outside the mask are set to nodata at every step, whatever stood there before.
      rows.out[c] = grid_nodata;
      continue;
    }
    const double value = distance ? work.value[i] : NearestValue(pack_, work.nearest[i], nodata_);
    if (warn_missing && nodata_.Missing(value))
      WarnNoStation("WARNING:  at x=", rows.xrs[c], rows.yrs[c]);
    rows.out[c] = rows.Finish(step.limits, value, c);
  }
}

// The general cell loop, for the methods and scenarios that need more than the kernel's value. It
// gathers the place of the cell, asks InterpolatedValue and finishes the result.
void meteointerpol::InterpolatedCells(const CellStep& step, const CellRowGrids& rows, int r,
                                      int first, int last, const unsigned char* active,
                                      const RowWork& work) const {
  const double grid_nodata = geometry().nodata;
  for (int c = first; c <= last; ++c) {
    const auto i = static_cast<std::size_t>(c - first);
    double& cell = rows.out[c];
    if (!active[i]) {
      cell = grid_nodata;
      continue;
    }
    CellPlace p;
    p.r = r;
    p.c = c;
    p.i = i;
    p.x = rows.xs[c];
    p.y = rows.ys[c];
    p.xr = rows.xrs[c];
    p.yr = rows.yrs[c];
    // With an elevation of 0 the term of a gradient method drops out and its plain value remains.
    p.z = rows.zs != nullptr ? rows.zs[c] : 0.0;
    const CellValueResult v = InterpolatedValue(step, p, cell, work);
    // Without a valid regression or uniform value the cell is not touched and keeps what the
    // result grid held.
    if (!v.write) continue;
    if (v.warning_start != nullptr) WarnNoStation(v.warning_start, p.xr, p.yr);
    // With scenarios the full PostProcess is needed; otherwise the scaling row looked up
    // beforehand is enough.
    cell = step.scenarios ? PostProcess(v.value, r, c, p.x, p.y, true)
                          : rows.Finish(step.limits, v.value, c);
  }
}

// The value of a cell by the step's method; `cell` is its value so far
// (the splines' result). Nothing to write for a regression or uniform
// record without a valid value.
meteointerpol::CellValueResult meteointerpol::InterpolatedValue(const CellStep& step,
                                                                const CellPlace& p, double cell,
                                                                const RowWork& work) const {
  const double grid_nodata = geometry().nodata;
  const InterpolationMethod m = method_;
  const StationSet& s0 = step.s0;
  const int r = p.r;
  const int c = p.c;
  const double x = p.x;
  const double y = p.y;
  const double xr = p.xr;
  const double yr = p.yr;
  const double z = p.z;
  // Takes the value the row kernel has ready, or computes it for this cell when the step has no
  // distance kernel.
  const auto distance_value = [&] {
    return step.kernel == RowKernel::kDistance ? work.value[p.i] : DistanceValue(s0, xr, yr);
  };
  const auto nearest_lapse_value = [&] {
    return step.kernel == RowKernel::kNearestEarlier
               ? LapseRateValue(pack_, work.nearest[p.i], z, lapse_, nodata_)
               : ThiessenLapseRate(s0, nodata_, x, y, z, lapse_);
  };
  CellValueResult result;
  double& value = result.value;
  bool no_station_warning = false;
  const char* warning_start = "WARNING:  at x=";
  // The order of these branches matches StepRowKernel: regression alone, then a uniform record,
  // then the mesh fallback, and the method itself last. Changing one without the other would read
  // kernel values that were not computed.
  if (step.regression_only) {
    if (!step.regression_valid) return {false, 0.0, nullptr};
    value = RegressionValue(regression_, nodata_, grid_nodata, x, y, z);
  } else if (step.uniform) {
    if (!step.uniform_valid) return {false, 0.0, nullptr};
    value =
        m == InterpolationMethod::kThiessenLapseRate ? nearest_lapse_value() : step.uniform_value;
  } else if (mesh_fallback_) {
    value = distance_value();
  } else {
    switch (m) {
      case InterpolationMethod::kIdw:
        value = distance_value();
        no_station_warning = step.warn && nodata_.Missing(value);
        break;
      case InterpolationMethod::kIdwRegression:
      case InterpolationMethod::kIdwElevationRegression: {
        const double idw = distance_value();
        no_station_warning = step.warn && nodata_.Missing(idw);
        warning_start = "WARNING: at x=";
        if (step.regression_valid) {
          const double reg = RegressionValue(regression_, nodata_, grid_nodata, x, y, z);
          // With a fraction of 0.7, an idw value of 10 and a regression value of 12, the cell gets
          // 7 + 3.6 = 10.6. Where no station is in reach the regression stands alone, and without
          // a regression the idw value does.
          value = nodata_.Missing(idw) ? reg : step.fraction * idw + (1.0 - step.fraction) * reg;
        } else {
          value = idw;
        }
        break;
      }
      case InterpolationMethod::kThiessen:
        value = step.kernel == RowKernel::kNearestLater
                    ? NearestValue(pack_, work.nearest[p.i], nodata_)
                    : Thiessen(s0, nodata_, x, y);
        break;
      case InterpolationMethod::kBilinear:
        value = Bilinear(lookup_corners(r, c), s0, idw_, xr, yr);
        break;
      case InterpolationMethod::kBilinearGradients: {
        const LookupCorners corners = lookup_corners(r, c);
        // Station file 1 holds the change per unit of elevation, interpolated with the same
        // corners: 5 with a gradient of -0.01 at elevation 400 gives 5 - 4 = 1.
        value = Bilinear(corners, s0, idw_, xr, yr) + z * Bilinear(corners, step.s1, idw_, xr, yr);
        break;
      }
      case InterpolationMethod::kSpline:
        // ComputeSplines has already written the cell. Where it left nodata, distance weighting
        // fills in for this one cell.
        value = cell == grid_nodata ? DistanceValue(s0, xr, yr) : cell;
        break;
      case InterpolationMethod::kSplineGradients: {
        const double gradient = gradient_grid_[r][c];
        // Both surfaces are needed here; if either is missing, the cell falls back to distance
        // weighting without an elevation term.
        value = cell == grid_nodata || gradient == grid_nodata ? DistanceValue(s0, xr, yr)
                                                               : cell + gradient * z;
        break;
      }
      case InterpolationMethod::kReadGrid:
        value = grid_read_[r][c];
        break;
      case InterpolationMethod::kThiessenLapseRate:
        value = nearest_lapse_value();
        break;
      // These two have been dealt with above by regression_only and do not get here.
      case InterpolationMethod::kRegression:
      case InterpolationMethod::kElevationRegression:
        break;
    }
  }
  if (no_station_warning) result.warning_start = warning_start;
  return result;
}

// Without a zone grid the answer is false as well, and AddRowStatistics then finds nothing to add.
bool meteointerpol::StatisticsInCellLoop() const {
  // With the spin-up switch a cell may take the result of a master cell in a
  // later row: then the statistics wait for the whole grid.
  return cells().grids().master_units == nullptr && zone_grid_ != nullptr;
}

// Adds one finished row to the zone sums when this could not be done in the cell loop. It fills
// the shared statistic_zones_, so rows have to be added one after another.
void meteointerpol::AddRowStatistics(int r) {
  const ZoneData* zones = settings_.zones.get();
  const CellDomain::Row row = cells().row(r);
  const int first = row.first;
  const int last = row.last;
  if (zone_grid_ == nullptr || first > last) return;
  const bool spin_up = cells().grids().master_units != nullptr;
  // The zone of every counted cell, -1 for the cells left out.
  statistic_zones_.resize(static_cast<std::size_t>(last - first + 1));
  const double* codes = (*zone_grid_)[r];
  // Neighbouring cells mostly share a code, so the zone is looked up again when the code changes.
  // Starting from nodata with zone 0 counts leading nodata cells in zone 0 without a look-up.
  double last_code = geometry().nodata;
  int zone = 0;
  for (int c = first; c <= last; ++c) {
    int& z = statistic_zones_[static_cast<std::size_t>(c - first)];
    z = -1;
    if (!row.Own(c)) continue;
    // A cell of a unit without a master cell has no result.
    if (spin_up && !row.Master(c) && !unit_copy_.HasMaster((*units_)[r][c])) continue;
    const double code_value = codes[c];
    if (code_value != last_code) {
      last_code = code_value;
      zone = ZoneOfCode(zones, static_cast<int>(code_value));
    }
    z = zone;
  }
  statistics_->AddRowValues(r, first, last, statistic_zones_.data(), &result_grid_[r][first]);
}

// Joins neighbouring own cells of one zone into runs, so that the sums need not look up a zone per
// cell. Needs the zone grid, which StatisticsInCellLoop has checked.
void meteointerpol::BuildStatisticRuns() {
  const GridGeometry& g = geometry();
  const ZoneData* zones = settings_.zones.get();
  const CellDomain& cells = this->cells();
  const int own_rows = std::max(0, g.last_row - g.first_row + 1);
  statistic_runs_.assign(static_cast<std::size_t>(own_rows), {});
  ParallelRows(g.first_row, g.last_row, [&](int r) {
    std::vector<zonalstatistic::ZoneRun>& runs =
        statistic_runs_[static_cast<std::size_t>(r - g.first_row)];
    const CellDomain::Row row = cells.row(r);
    const double* codes = (*zone_grid_)[r];
    for (int c = row.first; c <= row.last; ++c) {
      if (!row.Own(c)) continue;
      const int zone = ZoneOfCode(zones, static_cast<int>(codes[c]));
      // Columns 2 to 6 with zones 3, 3, 3, 5, 5 become the runs 2 to 4 and 5 to 6. A cell that is
      // not the process's own breaks a run, since the last column is then no longer c - 1.
      if (!runs.empty() && runs.back().last == c - 1 && runs.back().zone == zone)
        runs.back().last = c;
      else
        runs.push_back({c, c, zone});
    }
  });
  statistic_runs_built_ = true;
  statistic_runs_owners_ = cells.grids().owners;
}

// The copying from master cells has to come before the rows are added: the sums read the result
// grid, and AddRowStatistics asks unit_copy_ which units have a master.
void meteointerpol::AddStatistics(const ModelDate& date, bool rows_added) {
  const GridGeometry& g = geometry();
  const CellDomain& cells = this->cells();
  if (const Matrix2* masters = cells.grids().master_units; masters != nullptr) {
    // With the spin-up switch a cell off the master cells takes the result
    // of the master cell of its unit, wherever that lies.
    unit_copy_.Plan(*diag_, name_, cells, *units_, *masters, 0);
    Matrix2* const result[] = {&result_grid_};
    unit_copy_.Copy(*diag_, result);
  }
  // Skipped when the cell loop has already added the rows; otherwise each cell would count twice.
  if (!rows_added)
    for (int r = g.first_row; r <= g.last_row; ++r) AddRowStatistics(r);
  statistics_->Reduce(date, 1);
}

// Carries out one step: the scenarios are brought up to date, splines or grid are prepared, the
// cells are computed and the statistics closed. The input has to hold the record of the date
// already, as it is checked here and not read.
void meteointerpol::Interpolate(const ModelDate& date) {
  input_->CheckDataDate(date);
  current_date_ = date;

  const ModelDate& d = input_->GetDataDate();
  const int interval = settings_.report_interval;
  // Interval 1 reports every step, and 0 or less reports none. Otherwise both the remainder and
  // the hour have to be 0: with interval 24, end hours of 48 and hour 0 the step is reported, at
  // hour 1 it is not.
  if (interval == 1 ||
      (interval > 0 && static_cast<int>(min_to_int_end_hours_) % interval + d.hour == 0))
    *diag_ << RightAligned(name_, 20) << " " << d.day << "." << d.month << "." << d.year << " "
           << d.hour << ". h " << (section_.szen_use == 1 ? "using scenarios!" : "")
           << "[end-entry]";

  UpdateScenarioMonth();
  if (section_.szen_use == 1) UpdateScenarioDayValues();

  bool uniform = false;
  bool uniform_valid = false;
  // Elevation regression is left out because its cells come from the fitted lines and not from the
  // station values.
  if (UsesStationFiles(method_) && method_ != InterpolationMethod::kElevationRegression &&
      input_->station_file(0).all_stations_equal()) {
    uniform = true;
    uniform_valid = PrepareUniformStep();
  }
  // A uniform record needs no surface; the cells take the one value directly.
  if (splines_ && !uniform) ComputeSplines();
  if (method_ == InterpolationMethod::kReadGrid) {
    // Default handling of Ctrl-C applies while the grid is read, and the interpolator's handler is
    // armed again once the grid is there.
    DefaultCtrlCHandler();
    const std::string name = input_->grid_list()->GridToRead();
    ReadWholeGrid(name, grid_read_, 1);
    ArmCtrlCHandler();
  }

  // Must come before ComputeCells, which may already add to the zone sums.
  statistics_->ResetZones();
  const bool rows_added = ComputeCells(uniform, uniform_valid);
  AddStatistics(d, rows_added);
}

void meteointerpol::WriteResult() { WriteGridOutputs(result_grid_index_, 1, false); }

// The test allows a call before SetUpStatistics has created the table.
void meteointerpol::FlushStatistics() {
  if (statistics_) statistics_->WriteRows();
}

// Gives the value at any position, worked out without the row kernels and look-up table. It relies
// on the state of the last step for the regression, the grid read and the scenario grid; the day
// values of the scenario table are the part it refreshes itself.
double meteointerpol::InterpolatePoint(double x, double y, double z) {
  if (section_.szen_use == 1) UpdateScenarioDayValues();
  const GridGeometry& g = geometry();
  double xr = x;
  double yr = y;
  // A coordinate that is nodata is not rotated, since turning it would make it look like a real
  // place.
  if (idw_.ratio < 1.0 && x != g.nodata && y != g.nodata) {
    const PlanePoint p = RotatePoint(frame_, x, y);
    xr = p.x;
    yr = p.y;
  }
  const CellIndex cell = CellOfPoint(g, x, y);
  // The lower-left corner of the point's cell, as the coordinate grids give it.
  const double cell_x = g.xllcorner + (cell.col - 1) * g.cellsize;
  const double cell_y = g.yllcorner + (g.nrows - cell.row) * g.cellsize;
  const bool has_stations = UsesStationFiles(method_);
  const StationSet s0 = has_stations ? Stations(0) : StationSet{};
  const auto distance_value = [&] {
    return idw_.ratio < 1.0 ? IDWAnisotropic(s0, idw_, xr, yr) : IDW(s0, idw_, x, y);
  };
  const auto regression_value = [&] {
    return RegressionValue(regression_, nodata_, g.nodata, x, y, z);
  };
  // Starts out as missing, and this is what a grid method returns for a point outside the rows of
  // its grid.
  double value = nodata_.NoStation();
  switch (method_) {
    case InterpolationMethod::kIdw:
      value = distance_value();
      break;
    case InterpolationMethod::kRegression:
    case InterpolationMethod::kElevationRegression:
      value = regression_value();
      break;
    case InterpolationMethod::kIdwRegression:
    case InterpolationMethod::kIdwElevationRegression: {
      const double idw = distance_value();
      const double reg = regression_value();
      // The weighted mean needs both values. If one is missing the other is taken alone, and if
      // both are missing the result is missing too.
      if (!nodata_.Missing(idw) && !nodata_.Missing(reg))
        value = section_.idw_fraction * idw + (1.0 - section_.idw_fraction) * reg;
      else
        value = nodata_.Missing(idw) && !nodata_.Missing(reg) ? reg : idw;
      break;
    }
    case InterpolationMethod::kThiessen:
      value = Thiessen(s0, nodata_, x, y);
      break;
    case InterpolationMethod::kBilinear:
    case InterpolationMethod::kBilinearGradients: {
      if (mesh_fallback_) {
        value = distance_value();
        break;
      }
      // The corners of the point's cell, chosen from the station data as the
      // look-up table chooses them for the cells.
      PlanePoint corner{cell_x, cell_y};
      if (idw_.ratio < 1.0) corner = RotatePoint(frame_, cell_x, cell_y);
      // The stations are chosen for the corner of the cell, as for the grid, but the weighting
      // below uses the point itself.
      const LookupCorners corners =
          torva::ChooseLookupStations(RotatedX(0), RotatedY(0), spacing_, corner.x, corner.y);
      value = Bilinear(corners, s0, idw_, xr, yr);
      if (method_ == InterpolationMethod::kBilinearGradients)
        value += z * Bilinear(corners, Stations(1), idw_, xr, yr);
      break;
    }
    case InterpolationMethod::kSpline:
    case InterpolationMethod::kSplineGradients:
      // The spline surface is not evaluated at single points; the station nearest to the corner of
      // the point's cell gives the value.
      value = Thiessen(s0, nodata_, cell_x, cell_y);
      break;
    case InterpolationMethod::kReadGrid:
      value = grid_read_.HasRow(cell.row) ? grid_read_[cell.row][cell.col] : value;
      break;
    case InterpolationMethod::kThiessenLapseRate:
      value = ThiessenLapseRate(s0, nodata_, x, y, z, lapse_);
      break;
  }
  // A missing value goes back untouched, because scaling, limits or a scenario could turn it into
  // a number that looks valid.
  if (nodata_.Missing(value)) return value;
  return PostProcess(value, cell.row, cell.col, x, y, false);
}

}  // namespace torva
