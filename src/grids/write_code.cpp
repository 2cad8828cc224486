/*
 * Serves the write codes of grid table entries: it gathers sums, extremes and vegetation sums from
 * an entry's data, decides from the code's digits and the WriteMoment what is due, and names the
 * files. ServeGridWriteCode brings the data up to date first, then the running matrices, and
 * writes through the WriteCodeIo callbacks last. Step count, start flag and dated-name counter
 * live in the entry, so a call has lasting effects and must not be repeated for the same step.
 * IsWriteCodeOutputName recognises the names made here and has to follow any change to their
 * suffixes.
 */
#include "grids/write_code.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string_view>

#include "core/calendar.h"
#include "core/matrix.h"
#include "core/parallel_rows.h"
#include "grids/cell_domain.h"
#include "grids/grid_names.h"
#include "grids/grid_table.h"
#include "grids/grid_writer.h"

namespace torva {

namespace {

// Stem characters kept in a stack's dated names: theta_stack becomes thet.
constexpr std::size_t kStackStemLength = 4;

// Text beyond 63 characters is cut off, so this is for short suffixes; directories and stems are
// joined on outside.
std::string Format(const char* format, auto... values) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

std::string WithStem(const std::string& source, const std::string& suffix,
                     std::size_t max_stem = std::string::npos) {
  const OutputNameParts parts = SplitOutputName(source);
  return parts.directory + parts.stem.substr(0, max_stem) + suffix;
}

// The cells in scope: zone values above no-data (every cell without a zone
// grid) and, for own cells only, those of this process (also in rows the
// owner grid does not hold).
CellDomain ScopeCells(const WriteCodeScope& s) {
  CellGrids grids;
  grids.zone = s.zone;
  grids.owners = s.own_cells_only ? s.owners : nullptr;
  grids.columns = s.ranges;
  CellRules rules;
  rules.zone = CellRules::Zone::kAboveNoData;
  rules.domain_without_zone_grid = true;
  rules.own_where_owner_grid_lacks_row = true;
  return CellDomain(*s.model, s.rank, grids, rules);
}

// Visits every cell of the entry's rows within the column ranges:
// f(r, c, in_scope), in the parallel row loop (f touches its own cell only).
template <typename F>
void ForEachCellInScope(const GridTableEntry& e, const WriteCodeScope& s, F&& f) {
  // The entry's rows are clipped to the model grid: rows 0 to 200 of a grid with 120 rows become 1
  // to 120. Cells out of scope are visited too, so that callers can set them to no-data.
  const GridGeometry& g = *s.model;
  const CellDomain cells = ScopeCells(s);
  const long first = std::max<long>(e.first_row, 1);
  const long last = std::min<long>(e.last_row, g.nrows);
  ParallelRows(static_cast<int>(first), static_cast<int>(last), [&](int r) {
    const CellDomain::Row row = cells.row(r);
    for (int c = row.first; c <= row.last; ++c) f(r, c, row.Own(c));
  });
}

template <typename F>
void ForEachInScope(const GridTableEntry& e, const WriteCodeScope& s, F&& f) {
  ForEachCellInScope(e, s, [&](int r, int c, bool in_scope) {
    if (in_scope) f(r, c);
  });
}

// Uses the same clipped row range as ForEachCellInScope, so after a true result the loops may
// index m[r] without asking again.
bool HasRows(const Matrix2& m, const GridTableEntry& e, int nrows) {
  if (m.empty()) return false;
  for (long r = std::max<long>(e.first_row, 1); r <= std::min<long>(e.last_row, nrows); ++r)
    if (!m.HasRow(static_cast<int>(r))) return false;
  return true;
}

// The layer text of "..._Layer_<text>.<ext>", else "1".
std::string LayerText(const std::string& name) {
  static constexpr std::string_view kLayer = "_Layer_";
  const std::size_t at = name.find(kLayer);
  if (at == std::string::npos) return "1";
  const std::size_t from = at + kLayer.size();
  // soil_Layer_12.grd gives 12. Without a '.' after the mark the length is huge and substr takes
  // the rest of the name.
  return name.substr(from, name.find('.', from) - from);
}

// Digits 1 to 4 stand for sums and 5 to 8 for means over the same periods: the whole run, a year,
// a month, a day.
bool TensDue(int tens, const WriteMoment& m) {
  switch (tens) {
    case 1:
    case 5:
      return m.AtOrAfterEnd();
    case 2:
    case 6:
      return m.EndOfDay() && m.EndOfYear();
    case 3:
    case 7:
      return m.EndOfDay() && m.LastDayOfMonth();
    case 4:
    case 8:
      return m.EndOfDay();
    default:
      return false;
  }
}

void Vegetation(GridTableEntry& e, const WriteMoment& m, const WriteCodeScope& s,
                const Matrix2& data, const WriteCodeIo& io) {
  const double nodata = s.model->nodata;
  // The three grids are looked up on first use and kept in the entry. They are dereferenced right
  // below, so io.find_grid has to supply all of them.
  if (e.vegetation_start == nullptr || e.vegetation_stop == nullptr ||
      e.vegetation_duration == nullptr) {
    const std::string layer = LayerText(e.output_name);
    e.vegetation_start = io.find_grid(std::string(kVegetationStartId) + layer);
    e.vegetation_stop = io.find_grid(std::string(kVegetationStopId) + layer);
    e.vegetation_duration = io.find_grid(std::string(kVegetationDurationId) + layer);
  }
  const Matrix2& start = *e.vegetation_start;
  const Matrix2& stop = *e.vegetation_stop;
  const Matrix2& duration = *e.vegetation_duration;
  Matrix2& veg = e.vegetation_sum;
  ForEachInScope(e, s, [&](int r, int c) {
    // A cell counts while its start value is at least 0 and its stop value at most 0: start 12
    // with stop -30 is added, start -1 or stop 5 is not.
    if (start.HasRow(r) && stop.HasRow(r) && start[r][c] >= 0.0 && stop[r][c] <= 0.0 &&
        data[r][c] != nodata)
      veg[r][c] += data[r][c];
  });
  if (e.vegetation_write == 1) {
    e.vegetation_write = 0;
    if (e.thousands == 2)
      // A cell without vegetation period has no mean.
      ForEachInScope(e, s, [&](int r, int c) {
        // A row missing from the duration grid counts as zero days and so ends as no-data. A sum
        // of 90 over 30 days becomes 3, in place of the sum.
        const double days = duration.HasRow(r) ? duration[r][c] : 0.0;
        veg[r][c] = days != 0.0 ? veg[r][c] / days : nodata;
      });
    io.write_matrix(VegetationOutputName(e.vegetation_name, e.thousands == 2, m.date.year), veg);
  }
  // The reset follows the write, so when both flags are set in one call the finished period is
  // written before it is cleared.
  if (e.vegetation_reset == 1) {
    ForEachCellInScope(e, s,
                       [&](int r, int c, bool in_scope) { veg[r][c] = in_scope ? 0.0 : nodata; });
    e.vegetation_reset = 0;
  }
}

}  // namespace

// A day ends at hour 24, not at hour 0 of the next. The shift is cut to whole hours: hour 23 with
// a shift of 1.5 counts as 24.
bool WriteMoment::EndOfDay() const { return date.hour + static_cast<long>(shift_hours) == 24; }

// Looks at the date alone and holds for all hours of that day, which is why TensDue and DueNames
// pair it with EndOfDay.
bool WriteMoment::LastDayOfMonth() const {
  if (date.month < 1 || date.month > 12) return false;
  return date.day == calendar::DaysInMonth(date.month, date.year);
}

// The stem ends at the first '.', so out/snow.day.grd splits into out/ and snow. Without a '/' the
// directory stays empty.
OutputNameParts SplitOutputName(const std::string& source) {
  OutputNameParts parts;
  const std::size_t slash = source.rfind('/');
  std::string base = source;
  if (slash != std::string::npos) {
    parts.directory = source.substr(0, slash + 1);
    base = source.substr(slash + 1);
  }
  parts.stem = base.substr(0, base.find('.'));
  return parts;
}

// Repeated calls for one date and hour get a counter. On 5 July 2003 at hour 24 the first suffix
// is _20030705.024 and the next _20030705.024_001; another hour starts again without one.
std::string DatedOutputName(GridTableEntry& e, const std::string& source, const ModelDate& d,
                            bool stack) {
  std::string suffix = Format("_%04d%02d%02d.%03d", d.year, d.month, d.day, d.hour);
  const ModelDate& last = e.dated_output_date;
  if (d.year == last.year && d.month == last.month && d.day == last.day && d.hour == last.hour) {
    ++e.dated_output_counter;
    suffix += Format("_%.03ld", e.dated_output_counter);
  } else {
    e.dated_output_counter = 0;
  }
  // Stored after the comparison, because `last` refers to this same member.
  e.dated_output_date = d;
  return WithStem(source, suffix, stack ? kStackStemLength : std::string::npos);
}

std::string PeriodOutputName(const std::string& source, int tens, const ModelDate& d) {
  // Widened to long to match the "%ld" conversions, which a variadic call does not check.
  const long year = d.year;
  const long month = d.month;
  const long day = d.day;
  const bool mean = tens >= 5;
  switch (tens) {
    case 1:
    case 5:
      return WithStem(source, mean ? ".mit" : ".sum");
    case 2:
    case 6:
      return WithStem(source, Format(mean ? "_%02ld00.mit" : "_%02ld00.sum", year % 100));
    case 3:
    case 7:
      return WithStem(source, Format(mean ? "_%04ld%02ld.mit" : "_%04ld%02ld.sum", year, month));
    case 4:
    case 8:
      return WithStem(source, Format(mean ? "_%02ld%02ld.%02ldm" : "_%02ld%02ld.%02lds", year % 100,
                                     month, day));
    default:
      return "";
  }
}

std::string ExtremeOutputName(const std::string& source, bool maximum) {
  return WithStem(source, maximum ? ".max" : ".min");
}

// The year is cut to two digits but padded to four: 2003 gives _0003_vegper.sum.
std::string VegetationOutputName(const std::string& source, bool mean, int year) {
  return WithStem(source, Format(mean ? "_%04ld_vegper.mit" : "_%04ld_vegper.sum",
                                 static_cast<long>(year % 100)));
}

// `file` is a bare name without directory. The ".filled" form keeps the source's extension, as in
// snow.grd.filled, while the others replace it.
bool IsWriteCodeOutputName(const std::string& source, bool stack, std::string_view file) {
  const OutputNameParts parts = SplitOutputName(source);
  const std::string base = source.substr(parts.directory.size());
  if (file == base + ".filled") return true;
  // Every suffix the makers above put after the stem, whatever the date.
  static const std::regex suffixes(
      R"((\.(mit|sum|max|min))|(_\d+\.(mit|sum))|(_\d+\.\d+[ms]?)|(_\d+_vegper\.(mit|sum))|)"
      R"((_\d+\.\d+_\d+))");
  // A stack's dated names cut the stem, its sums and means do not.
  for (const std::string& stem :
       {parts.stem, stack ? parts.stem.substr(0, kStackStemLength) : parts.stem}) {
    if (!file.starts_with(stem)) continue;
    const std::string rest(file.substr(stem.size()));
    // The whole remainder must match, so snow2.sum is not taken for an output of the stem snow.
    if (std::regex_match(rest, suffixes)) return true;
  }
  return false;
}

namespace {

// Names due now for ones digit `ones`: own-name outputs (1, 3, 4), dated
// outputs (2, 5, and for grids 6, 7) and the ".filled" output of grids (8);
// a dated or ".filled" write at the end brings the own name too.
std::vector<std::string> DueNames(GridTableEntry& e, const std::string& own, const WriteMoment& m,
                                  bool stack) {
  bool dated = false;
  switch (e.ones) {
    case 1:
      return {own};
    case 3:
      if (m.AtOrAfterEnd()) return {own};
      return {};
    case 4:
      if (m.EndOfDay()) return {own};
      return {};
    case 2:
      dated = true;
      break;
    case 5:
      dated = m.EndOfDay();
      break;
    case 6:
      dated = !stack && m.EndOfDay() && m.LastDayOfMonth();
      break;
    case 7:
      dated = !stack && m.EndOfDay() && m.EndOfYear();
      break;
    case 8:
      if (stack) return {};
      if (m.AtOrAfterEnd()) return {own + ".filled", own};
      return {own + ".filled"};
    default:
      return {};
  }
  if (!dated) return {};
  // Reached only when a dated output is due, since making the name advances the entry's counter.
  std::string name = DatedOutputName(e, own, m.date, stack);
  if (m.AtOrAfterEnd()) return {name, own};
  return {name};
}

}  // namespace

std::vector<std::string> OnesDigitNames(GridTableEntry& e, const WriteMoment& m) {
  return DueNames(e, e.output_name, m, false);
}

// Applies the stack rules to file_name instead of output_name. It shares the dated-name counter
// with OnesDigitNames, so ask once per write.
std::vector<std::string> StackWriteNames(GridTableEntry& e, const WriteMoment& m) {
  return DueNames(e, e.file_name, m, true);
}

// more_calls_follow holds back the extremes and the period output, but not the vegetation output
// or the names of the ones digit.
void ServeGridWriteCode(GridTableEntry& e, const WriteMoment& m, const WriteCodeScope& s,
                        bool more_calls_follow, const WriteCodeIo& io) {
  const GridGeometry& g = *s.model;
  const double nodata = g.nodata;
  Matrix2& data = *e.data;
  e.summed_steps += 1.0;

  // A stack entry's data follow its level 1, unless kept apart.
  if (e.stack != nullptr && e.keep_apart == 0 && (e.tens > 0 || e.minimum_flag || e.maximum_flag) &&
      e.stack->levels() >= 1) {
    // The copy comes before the sums and extremes below, which read the data. A stack with level 0
    // alone has nothing to copy.
    const Matrix3& stack = *e.stack;
    ForEachInScope(e, s, [&](int r, int c) {
      if (stack.HasRow(r) && data.HasRow(r)) data[r][c] = stack[r][c][1];
    });
  }
  // A row the data do not hold counts as no-data.
  const auto data_at = [&](int r, int c) { return data.HasRow(r) ? data[r][c] : nodata; };

  if (e.tens != 0 && HasRows(e.sum, e, g.nrows))
    ForEachCellInScope(e, s, [&](int r, int c, bool in_scope) {
      if (in_scope)
        e.sum[r][c] += data_at(r, c);
      else
        e.sum[r][c] = nodata;
    });

  const bool min_ok = e.minimum_flag && HasRows(e.minimum, e, g.nrows);
  const bool max_ok = e.maximum_flag && HasRows(e.maximum, e, g.nrows);
  // The first call seeds both matrices with the current values, later ones lower or raise them: 4,
  // 2, 7 leaves minimum 2 and maximum 7. Nothing here clears the flag again, so the extremes run
  // on over all periods.
  if (e.extremes_started == 0) {
    ForEachCellInScope(e, s, [&](int r, int c, bool in_scope) {
      const double v = in_scope ? data_at(r, c) : nodata;
      if (min_ok) e.minimum[r][c] = v;
      if (max_ok) e.maximum[r][c] = v;
    });
    e.extremes_started = 1;
  } else if (min_ok || max_ok) {
    ForEachInScope(e, s, [&](int r, int c) {
      const double v = data_at(r, c);
      if (min_ok && v < e.minimum[r][c]) e.minimum[r][c] = v;
      if (max_ok && v > e.maximum[r][c]) e.maximum[r][c] = v;
    });
  }

  if (e.thousands != 0 && HasRows(e.vegetation_sum, e, g.nrows)) Vegetation(e, m, s, data, io);

  for (const std::string& name : OnesDigitNames(e, m)) io.write_grid(name, data);

  if (!more_calls_follow && m.AtOrAfterEnd()) {
    if (min_ok) io.write_matrix(ExtremeOutputName(e.minimum_name, false), e.minimum);
    if (max_ok) io.write_matrix(ExtremeOutputName(e.maximum_name, true), e.maximum);
  }

  if (more_calls_follow || e.tens == 0 || !HasRows(e.sum, e, g.nrows) || !TensDue(e.tens, m))
    return;
  // The divisor is the number of calls since the last period output: 24 calls with a sum of 48
  // give 2. Cells out of scope are left alone and keep their no-data.
  if (e.tens >= 5) ForEachInScope(e, s, [&](int r, int c) { e.sum[r][c] /= e.summed_steps; });
  io.write_matrix(PeriodOutputName(e.sum_name, e.tens, m.date), e.sum);
  // Count and sums restart together; clearing just one would falsify the next period's mean.
  e.summed_steps = 0.0;
  ForEachInScope(e, s, [&](int r, int c) { e.sum[r][c] = 0.0; });
}

}  // namespace torva
