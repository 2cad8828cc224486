// What the model hands to the partner at the end of each coupling interval:
// the write grids and the zone statistics, as the value of the moment, the
// sum or the mean over the interval, or the running total of the run.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "app/base/model_object.h"
#include "control/coupling.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/format.h"
#include "grids/input_files.h"
#include "grids/zones.h"

namespace torva {

namespace {

// A text shorter than the prefix gives false: compare() clips the range to the text's end and then
// finds the lengths unequal.
bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Directory part (up to and including the last '/') and base name.
std::pair<std::string, std::string> SplitPath(const std::string& file_name) {
  // "out/gw.grd" splits into "out/" and "gw.grd". Without a slash the directory is empty, so the
  // dated names below need no special case.
  const std::size_t slash = file_name.rfind('/');
  if (slash == std::string::npos) return {"", file_name};
  return {file_name.substr(0, slash + 1), file_name.substr(slash + 1)};
}

// %g keeps six significant digits, so 1234567 goes to the partner as 1.23457e+06.
std::string Number(double value) { return Format("%g", value); }

}  // namespace

CouplingOutput CouplingOutputOf(const std::string& write_code) {
  if (write_code == "Sum") return CouplingOutput::kSum;
  if (write_code == "Mean") return CouplingOutput::kMean;
  if (StartsWith(write_code, "SumTotal")) return CouplingOutput::kSumTotal;
  return CouplingOutput::kMoment;
}

// Works on prefixes for day and month but on whole codes for the year: "SumTotal_DMY" sets all
// three, "SumTotal_MY" month and year, "SumTotal_D" the day alone. Plain "SumTotal" sets none,
// which leaves just the running-total file itself.
DatedCopies DatedCopiesOf(const std::string& code) {
  DatedCopies copies;
  copies.day = StartsWith(code, "SumTotal_D");
  copies.month = StartsWith(code, "SumTotal_M") || StartsWith(code, "SumTotal_DM");
  copies.year = code == "SumTotal_Y" || code == "SumTotal_MY" || code == "SumTotal_DMY";
  return copies;
}

// For "out/gw.grd" on 5 March 2001 the result is "out/SumTotal_EndOf_Day_2001_03_05_gw.grd". The
// date goes in front of the base name, so the file extension survives.
std::string EndOfDayName(const std::string& file_name, const ModelDate& date) {
  const auto [directory, base] = SplitPath(file_name);
  return Format("%sSumTotal_EndOf_Day_%.04d_%.02d_%.02d_%s", directory.c_str(), date.year,
                date.month, date.day, base.c_str());
}

std::string EndOfMonthName(const std::string& file_name, const ModelDate& date) {
  const auto [directory, base] = SplitPath(file_name);
  return Format("%sSumTotal_EndOf_Month_%.04d_%.02d_%s", directory.c_str(), date.year, date.month,
                base.c_str());
}

std::string EndOfYearName(const std::string& file_name, int year) {
  const auto [directory, base] = SplitPath(file_name);
  return Format("%sSumTotal_EndOf_Year_%.04d_%s", directory.c_str(), year, base.c_str());
}

// The suffix goes after the complete path, extension included. The date reaches down to the hour
// only; the clock count tells apart exchanges within the same hour.
std::string ExchangedGridName(const std::string& path, const ModelDate& date, long clock_count) {
  return Format("%s_%.4d_%.2d_%.2d_%.2d_%ld", path.c_str(), date.year, date.month, date.day,
                date.hour, clock_count);
}

int CouplingColumns(const StatisticsListEntry& entry) {
  const int w = entry.width;
  if (entry.arrays == nullptr || w <= 0) return 0;
  const auto last = static_cast<std::size_t>(w);
  // Columns count from 1, so codes[width] must exist. An entry whose code array is too short
  // counts as having no columns, and the loops over it do nothing.
  if (last >= entry.arrays->codes.size()) return 0;
  // With width 5, a code of 0 in column 5 gives 4 columns and any other code gives 5.
  return entry.arrays->codes[last] == 0 ? w - 1 : w;
}

namespace {

// Visits the cells of a write grid: the rows its grid-table entry holds on
// this process, in each row the valid columns of the host's zones (every
// column without them), telling whether the cell is one of the host's own
// cells (never in a row the owner grid lacks).
template <typename F>
void ForEachCell(const modelobject& host, int index, F visit) {
  // A local copy: the two members replaced below change this sweep only, not the host's own cell
  // grids.
  CellGrids grids = host.cell_grids();
  const ZoneData* zones = host.settings().zones.get();
  grids.columns = zones != nullptr ? &zones->columns : nullptr;
  grids.master_units = nullptr;
  const GridGeometry& geo = host.geometry();
  const CellDomain cells(geo, host.rank(), grids);
  const GridTableEntry& entry = host.grid_table()[index];
  // The entry's row range is clipped to 1..nrows; if nothing is left, the loop does not run.
  const auto first = static_cast<int>(std::max(1L, entry.first_row));
  const auto last = static_cast<int>(std::min(static_cast<long>(geo.nrows), entry.last_row));
  for (int r = first; r <= last; ++r) {
    const CellDomain::Row row = cells.row(r);
    for (int c = row.first; c <= row.last; ++c) visit(r, c, row.Own(c));
  }
}

}  // namespace

void ExternalCoupling::ResetAccumulator(ExternalWriteGrid& g) const {
  const GridGeometry& geo = host_->geometry();
  const Matrix2* zone = host_->ZoneGrid();
  for (int r = std::max(1, geo.first_row); r <= std::min(geo.nrows, geo.last_row); ++r) {
    // Rows outside the accumulator are passed over. A row the zone grid does not hold is filled
    // with the no-data value throughout.
    if (!g.accumulator.HasRow(r)) continue;
    const bool zone_row = zone != nullptr && zone->HasRow(r);
    for (int c = 1; c <= geo.ncols; ++c)
      g.accumulator[r][c] = zone_row && (*zone)[r][c] != geo.nodata ? 0.0 : geo.nodata;
  }
}

// The divisor applies to the whole sum, not just to the value added, so anything but 1 belongs in
// the last step of an interval. For the values 2, 4 and 6, two calls with 1 give 2 and then 6, and
// the last with 3 gives (6 + 6) / 3 = 4. The grid must be bound.
void ExternalCoupling::AddToAccumulator(ExternalWriteGrid& g, double divisor) const {
  const double nodata = host_->geometry().nodata;
  Matrix2& a = g.accumulator;
  const Matrix2& grid = *g.grid;
  ForEachCell(*host_, g.index, [&](int r, int c, bool own) {
    if (!a.HasRow(r)) return;
    if (own && grid.HasRow(r)) {
      a[r][c] = (a[r][c] + grid[r][c]) / divisor;
    } else {
      a[r][c] = nodata;
    }
  });
}

void ExternalCoupling::AccumulateExternalStats() {
  for (ExternalWriteGrid& g : write_grids_)
    if (g.output != CouplingOutput::kMoment && g.grid != nullptr) AddToAccumulator(g, 1.0);
  for (ExternalStatistic& s : statistics_) {
    // Entries without arrays are skipped, as on the processes other than 0, where nothing is
    // bound.
    if (s.output == CouplingOutput::kMoment || s.bound.arrays == nullptr) continue;
    const StatisticsArrays& a = *s.bound.arrays;
    for (int k = 1; k <= CouplingColumns(s.bound); ++k) {
      const auto i = static_cast<std::size_t>(k);
      s.accumulator[i] += a.current[i];
    }
  }
  // Counted even when no item needs summing, since the closing step takes its mean divisor from
  // here.
  ++step_counter_;
}

// Every process takes part: a distributed grid is gathered on process 0,
// which writes it. The dated copies of a running total are checked against
// the files read here: their names follow the dates.
void ExternalCoupling::WriteOutputGrid(const std::string& name, const Matrix2& grid) {
  // The gather must come before the rank test: it involves every process, and one that returned
  // earlier would be missing from it.
  const Matrix2 whole = host_->MPIGatherGridCopy(0, &grid);
  if (host_->rank() != 0) return;
  CheckNotAnInput(host_->diag(), host_->GridOutputPath(name),
                  "grid for the external model ([ExternalCoupling])");
  // If the gather returns an empty copy, the grid passed in is written as it is.
  host_->WriteGrid(name, whole.empty() ? grid : whole, host_->output_format());
}

void ExternalCoupling::WriteGrids(const ModelDate& date, bool day_flag, bool month_flag,
                                  bool year_flag, int steps) {
  for (ExternalWriteGrid& g : write_grids_) {
    if (g.grid == nullptr) continue;
    switch (g.output) {
      case CouplingOutput::kSum:
      case CouplingOutput::kSumTotal:
        // The current step is added here, so AccumulateExternalStats must not run for the same
        // step as well.
        AddToAccumulator(g, 1.0);
        WriteOutputGrid(g.file_name, g.accumulator);
        if (g.output == CouplingOutput::kSumTotal) {
          // The dated copies have the same content as the main file, the current step included.
          const DatedCopies copies = DatedCopiesOf(g.write_code);
          if (copies.day && day_flag)
            WriteOutputGrid(EndOfDayName(g.file_name, date), g.accumulator);
          if (copies.month && month_flag)
            WriteOutputGrid(EndOfMonthName(g.file_name, date), g.accumulator);
          if (copies.year && year_flag)
            WriteOutputGrid(EndOfYearName(g.file_name, date.year), g.accumulator);
        }
        break;
      case CouplingOutput::kMean:
        AddToAccumulator(g, static_cast<double>(steps));
        WriteOutputGrid(g.file_name, g.accumulator);
        break;
      case CouplingOutput::kMoment:
        WriteOutputGrid(g.file_name, *g.grid);
        break;
    }
    // The accumulator is also the buffer written above, so it can be cleared only now. A running
    // total is left alone and carries on into the next interval.
    if (g.output == CouplingOutput::kSum || g.output == CouplingOutput::kMean) {
      const double nodata = host_->geometry().nodata;
      ForEachCell(*host_, g.index, [&](int r, int c, bool own) {
        if (g.accumulator.HasRow(r)) g.accumulator[r][c] = own ? 0.0 : nodata;
      });
    }
  }
}

// Builds the whole text first: date, hour, name with zone count, one line per zone and a closing
// average. Needs bound arrays, which the caller checks.
void ExternalCoupling::WriteStatistic(ExternalStatistic& s, const ModelDate& date, int steps) {
  const StatisticsArrays& a = *s.bound.arrays;
  std::vector<double>& sums = s.accumulator;
  const ZoneData* zones = host_->settings().zones.get();
  std::string name = a.name;
  // A cut name has 153 characters, the three dots included.
  if (name.size() > kCouplingNameLimit) name = name.substr(0, kCouplingNameLimit) + "...";
  std::string text =
      Format("date: %04d-%02d-%02d\nhour: %02dh\n", date.year, date.month, date.day, date.hour);
  text += name + "; " + std::to_string(zones != nullptr ? zones->count : 0) + " zones\n";

  double average = 0.0;
  for (int k = 1; k <= CouplingColumns(s.bound); ++k) {
    const auto i = static_cast<std::size_t>(k);
    double value = a.current[i];
    if (s.output != CouplingOutput::kMoment) {
      // Adds this step's value, as AddToAccumulator does for the grids, so the sum covers the
      // closing step too.
      sums[i] += a.current[i];
      value = sums[i];
    }
    // Taken before the division by the steps, which follows once after the loop. Shares 0.25 and
    // 0.75 with sums 8 and 4 over 4 steps give 2 + 3 = 5, then 1.25, the same as weighting the
    // means 2 and 1.
    average += a.shares[i] * value;
    if (s.output == CouplingOutput::kMean) value /= steps;
    if (s.output == CouplingOutput::kSum || s.output == CouplingOutput::kMean) sums[i] = 0.0;
    text += std::to_string(static_cast<unsigned>(a.codes[i])) + "\t" + Number(value) + "\n";
  }
  if (s.output == CouplingOutput::kMean) average /= steps;
  text += "average\t" + Number(average) + "\n";

  std::FILE* file = std::fopen(s.file_name.c_str(), "w");
  bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Buffered output may reach the disk only on closing, so a failing fclose counts as a failed
  // write too.
  if (file != nullptr && std::fclose(file) != 0) written = false;
  // The partner reads this file: a lost write is no success.
  if (!written)
    Fatal(host_->diag(), kCodeWriteError,
          "cannot write the statistics file " + s.file_name + " for the external model");
}

void ExternalCoupling::WriteExternalStats(const ModelDate& date, bool /*hour_flag*/, bool day_flag,
                                          bool month_flag, bool year_flag) {
  // Incremented before use, so the divisor is at least 1 even when no step was accumulated before:
  // 23 accumulated steps and this one make 24.
  const int steps = ++step_counter_;
  // Runs on every process because writing a grid gathers it; the statistics after it concern
  // process 0 alone.
  WriteGrids(date, day_flag, month_flag, year_flag, steps);
  if (host_->rank() == 0)
    for (ExternalStatistic& s : statistics_)
      if (s.bound.arrays != nullptr) WriteStatistic(s, date, steps);
  step_counter_ = 0;
}

}  // namespace torva
