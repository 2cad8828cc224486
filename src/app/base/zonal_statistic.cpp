/*
 * Gathers per-zone sums of grid values over the time steps and turns them into rows of zone means
 * plus a total, written to a tab-separated table. For a step, ResetZones clears the sums, the
 * AddRow methods fill them, and Reduce combines them across processes and forms the row on rank 0.
 * Run sums are kept in exact accumulators and reach the zone records only in AddExactToRecords.
 * While a StatisticsBatch is open, Reduce only queues the table, and Flush later does one
 * reduction for the whole queue. WriteHeader creates the file to which WriteRows appends, and
 * Finish writes what is left and switches the table off.
 */
#include "app/base/zonal_statistic.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/signals.h"
#include "grids/distribution.h"
#include "grids/input_files.h"

namespace torva {

// The statistics code packs two numbers: 2024 gives kind 2 and 24 steps per row. A code up to 1000
// returns before anything else is set up, and the other methods rely on kind_ to do nothing then.
zonalstatistic::zonalstatistic(DiagStream& diag, const ZoneLayout& zones, TableOutput& table,
                               const TableFormat& format)
    : diag_(&diag) {
  const int statcode = table.statcode;
  if (statcode <= 1000) return;  // off
  kind_ = statcode / 1000;
  steps_per_row_ = statcode % 1000;
  weights_ = zones.weights;
  nrows_ = zones.nrows;
  ncols_ = zones.ncols;
  precision_ = format.precision;
  sums_ = zones.zone_sums;
  zone_count_ = std::max(0, zones.zone_count);
  // A reference, so the caller's table entry also receives the name with the output directory in
  // front. Names that start with '/' or '~' stay as they are.
  std::string& file_name = table.file;
  if (!format.output_directory.empty() && !file_name.empty() && file_name.front() != '/' &&
      file_name.front() != '~')
    file_name = std::string(format.output_directory) + file_name;
  file_name_ = file_name;

  // Record 0 takes the cells outside the zones and records 1 to zone_count_ the zones, so one
  // record more than there are zones is needed.
  if (sums_.size() < static_cast<std::size_t>(zone_count_) + 1) {
    Fatal(*diag_, kCodeAllocOrInterrupt,
          "statistics table " + file_name_ + ": " + std::to_string(zone_count_) +
              " zones but zone sums for " + std::to_string(static_cast<long>(sums_.size()) - 1) +
              " only");
  }

  // Both the zones and the list ascend, so the zone of list position i is
  // searched from zone i on.
  const std::span<const int> output_list = format.output_list;
  // List entries beyond the number of zones are not looked up: with 3 zones and 5 codes only the
  // first 3 count.
  const int used = std::min(zone_count_, static_cast<int>(output_list.size()));
  for (int i = 1; i <= used; ++i) {
    const int code = output_list[static_cast<std::size_t>(i - 1)];
    int zone = 0;
    // With zone codes 3, 5, 8 and the list 5, 8, the first code is found at zone 2, and the second
    // search starts at zone 2 and ends at zone 3.
    for (int j = i; j <= zone_count_ && zone == 0; ++j)
      if (static_cast<int>(sums_[static_cast<std::size_t>(j)][kZoneCode]) == code) zone = j;
    if (zone == 0) {
      *diag_ << "\n\n ------ error ------\n\n there is a code in the output list which no zone "
                "exists for ("
             << code << ")[end-entry]";
      throw FatalError{kCodeAllocOrInterrupt};
    }
    list_codes_.push_back(code);
    list_zones_.push_back(zone);
  }

  // The width is the largest number of values a row may hold, the total included; PutValue drops
  // what goes beyond it.
  if (kind_ == 1 || kind_ == 3) {
    width_ = 2;
  } else if (AllZoneColumns()) {
    width_ = zone_count_ + 1;
  } else {
    width_ = used + 1;
  }
  // A row is reckoned at 8 bytes per value plus 32 for its four date numbers, so a width of 10
  // costs 112 bytes. At least one row must fit, since StartRow needs a place after it has emptied
  // the buffer.
  buffer_capacity_ = std::max(1L, kStatisticsBufferBytes / (width_ * 8L + 32L));
  try {
    // The row buffer grows with the rows it holds (StartRow), up to its
    // capacity: a run of few rows does not keep megabytes per table.
    arrays_ = StatisticsArrays::Make(width_);
    // Carries exist only for rows of several steps, so the methods that index them must stay
    // behind the same test of steps_per_row_.
    if (steps_per_row_ > 1) carries_.assign(static_cast<std::size_t>(zone_count_) + 1, {});
    exact_.assign(static_cast<std::size_t>(zone_count_) + 1, {});
  } catch (const std::bad_alloc&) {
    Fatal(*diag_, kCodeAllocOrInterrupt, "no free memory in zonalstatistik::zonalstatistik ");
  }
  // Only the three running sums are cleared; the zone's code and share in the same record are
  // still needed by the header and the columns.
  for (int z = 0; z <= zone_count_; ++z) {
    ZoneSums& s = sums_[static_cast<std::size_t>(z)];
    s[kZoneWeightSum] = s[kZoneValueSum] = s[kZoneWeightingSum] = 0.0;
  }
}

// The batch queue holds plain pointers to tables, so the entry must go before the table does, or
// Flush would follow a dangling pointer.
zonalstatistic::~zonalstatistic() { StatisticsBatch::Forget(*this); }

// The zones and values start at column `first`, whereas the factors are indexed by the column
// itself: with first = 5, column 7 reads zones[2], values[2] and factors[7]. Cells of a negative
// zone are left out here, while AddRowRunsTo puts them into record 0.
void zonalstatistic::AddRowValues(int row, int first, int last, const int* zones,
                                  const double* values) {
  if (kind_ <= 0) return;
  const bool weighted = weights_ != nullptr && row >= 1 && row <= nrows_ && weights_->HasRow(row);
  const double* factors = weighted ? (*weights_)[row] : nullptr;
  for (int c = first; c <= last; ++c) {
    const int zone = zones[c - first];
    if (zone < 0) continue;
    double f = 1.0;
    if (factors != nullptr && c >= 1 && c <= ncols_) {
      const double g = factors[c];
      // A factor at or below the no-data mark, like a column outside the factor grid, leaves the
      // weighting at 1.
      if (g > kStatisticsNoData) f = g;
    }
    AddSums(zone, 1.0, f, values[c - first] * f);
  }
}

void zonalstatistic::AddRowRuns(int row, const ZoneRun* runs, std::size_t count,
                                const double* row_values) {
  AddRowRunsTo(exact_, row, runs, count, row_values);
}

// Merges sums that a caller has collected apart through AddRowRunsTo. Since the sums are exact,
// the order in which parts are merged does not change the result.
void zonalstatistic::AddExactSums(std::span<const ExactZoneSums> part) {
  if (kind_ <= 0) return;
  const std::size_t n = std::min(part.size(), exact_.size());
  for (std::size_t z = 0; z < n; ++z) {
    exact_[z].weight.Add(part[z].weight);
    exact_[z].value.Add(part[z].value);
    exact_[z].weighting.Add(part[z].weighting);
  }
}

namespace {

// The summed pieces (ExactSum::Split) of the weightings f and of the values
// times f of n cells: f is factors[i] where that is above -9999, else 1 (1
// for every cell without factors). False when the sum of the addends'
// magnitudes, which bounds every addend, is not below ExactSum::kPieceLimit
// (or not finite): the sums are of no use then. n is at most
// ExactSum::kMaxPieces; the pieces add up exactly in any order.
template <bool kWeighted>
[[gnu::always_inline]] inline bool SumRunPieces(const double* values, const double* factors, int n,
                                                ExactSum::Pieces& weighting,
                                                ExactSum::Pieces& value) {
  // Separate scalars rather than the Pieces structs let the reduction clause name them, so the
  // loop can be vectorised.
  double f0 = 0.0, f1 = 0.0, f2 = 0.0, f3 = 0.0, v0 = 0.0, v1 = 0.0, v2 = 0.0, v3 = 0.0;
  double magnitude = 0.0;
#pragma omp simd reduction(+ : f0, f1, f2, f3, v0, v1, v2, v3, magnitude)
  for (int i = 0; i < n; ++i) {
    double f = 1.0;
    if constexpr (kWeighted) f = factors[i] > kStatisticsNoData ? factors[i] : 1.0;
    const double v = values[i] * f;
    // Added before the split result is used, so one comparison at the end covers the whole
    // stretch. A NaN or an infinity also ends up in the magnitude and makes that comparison false.
    magnitude += std::fabs(v);
    const ExactSum::Pieces pv = ExactSum::Split(v);
    v0 += pv.low;
    v1 += pv.high;
    v2 += pv.whole_low;
    v3 += pv.whole_high;
    if constexpr (kWeighted) {
      magnitude += std::fabs(f);
      const ExactSum::Pieces pf = ExactSum::Split(f);
      f0 += pf.low;
      f1 += pf.high;
      f2 += pf.whole_low;
      f3 += pf.whole_high;
    }
  }
  // Without factors the weightings are n ones, so their sum is put directly into a whole-number
  // piece and needs no splitting.
  if constexpr (!kWeighted) f2 = n;
  weighting = {f0, f1, f2, f3};
  value = {v0, v1, v2, v3};
  return magnitude < ExactSum::kPieceLimit;
}

// The clone that suits the processor is chosen at run time. The template is forced inline so that
// its loop is compiled inside each clone with that clone's instruction set.
__attribute__((noinline, target_clones("default", "avx2", "arch=x86-64-v4"))) bool
SumWeightedRunPieces(const double* values, const double* factors, int n,
                     ExactSum::Pieces& weighting, ExactSum::Pieces& value) {
  return SumRunPieces<true>(values, factors, n, weighting, value);
}

__attribute__((noinline, target_clones("default", "avx2", "arch=x86-64-v4"))) bool
SumPlainRunPieces(const double* values, int n, ExactSum::Pieces& weighting,
                  ExactSum::Pieces& value) {
  return SumRunPieces<false>(values, nullptr, n, weighting, value);
}

}  // namespace

// Leaves the table's own sums alone unless `into` is exact_ itself. Here row_values is indexed by
// column number, unlike the values of AddRowValues.
void zonalstatistic::AddRowRunsTo(std::span<ExactZoneSums> into, int row, const ZoneRun* runs,
                                  std::size_t count, const double* row_values) const {
  if (kind_ <= 0) return;
  if (into.size() < exact_.size())
    throw std::invalid_argument("zonalstatistic::AddRowRunsTo: fewer sums than zones");
  const bool weighted = weights_ != nullptr && row >= 1 && row <= nrows_ && weights_->HasRow(row);
  const double* factors = weighted ? (*weights_)[row] : nullptr;
  for (std::size_t k = 0; k < count; ++k) {
    const ZoneRun& run = runs[k];
    if (run.last < run.first) continue;
    // Zones out of range are collected in record 0, which FormRow leaves out of the columns and
    // the total.
    const int zone = run.zone < 0 || run.zone > zone_count_ ? 0 : run.zone;
    ExactZoneSums& e = into[static_cast<std::size_t>(zone)];
    // Each cell adds 1 to the weight; the weightings and values go through
    // the pieces of ExactSum in stretches, unless an addend is too large for
    // them (or the run leaves the grid of the factors).
    const double cells = run.last - run.first + 1;
    e.weight.Add(cells);
    if (factors == nullptr || (run.first >= 1 && run.last <= ncols_)) {
      ExactSum::Pieces weighting{}, value{};
      bool fits = true;
      // The stretches are gathered here first. If a later stretch does not fit, this part is
      // dropped and the cell loop below redoes the whole run; adding directly to the zone would
      // count the earlier stretches twice.
      ExactZoneSums part;
      for (int c = run.first; c <= run.last;) {
        // A run of two and a half times kMaxPieces cells is taken in three stretches, the last one
        // half as long.
        const int n = static_cast<int>(
            std::min<long>(run.last - c + 1, static_cast<long>(ExactSum::kMaxPieces)));
        fits = factors != nullptr
                   ? SumWeightedRunPieces(row_values + c, factors + c, n, weighting, value)
                   : SumPlainRunPieces(row_values + c, n, weighting, value);
        if (!fits) break;
        part.weighting.AddPieces(weighting);
        part.value.AddPieces(value);
        c += n;
      }
      if (fits) {
        e.weighting.Add(part.weighting);
        e.value.Add(part.value);
        continue;
      }
    }
    // The slower way, cell by cell, for runs with too large addends or with columns outside the
    // factor grid; hence the column check for each factor.
    for (int c = run.first; c <= run.last; ++c) {
      double f = 1.0;
      if (factors != nullptr && c >= 1 && c <= ncols_ && factors[c] > kStatisticsNoData)
        f = factors[c];
      e.weighting.Add(f);
      e.value.Add(row_values[c] * f);
    }
  }
}

// Starts the next time step. A queued row must be formed before the counter moves: with 24 steps
// per row, a row queued at step 24 would otherwise meet the counter at 25 and not be due.
void zonalstatistic::ResetZones() {
  if (kind_ <= 0) return;
  StatisticsBatch::FlushIfQueued(*this);  // its row first
  ++step_counter_;
  for (int z = 0; z <= zone_count_; ++z) {
    ZoneSums& s = sums_[static_cast<std::size_t>(z)];
    s[kZoneWeightSum] = s[kZoneValueSum] = s[kZoneWeightingSum] = 0.0;
  }
  std::fill(exact_.begin(), exact_.end(), ExactZoneSums{});
}

namespace {
// The exact sums of a zone with the record field each ends in.
std::array<std::pair<ExactSum*, int>, 3> ExactFields(zonalstatistic::ExactZoneSums& e) {
  return {
      {{&e.weight, kZoneWeightSum}, {&e.value, kZoneValueSum}, {&e.weighting, kZoneWeightingSum}}};
}
}  // namespace

// Lays out weight, value and weighting for one zone after another. LoadExactWords reads them back
// through ExactFields, so both orders must stay the same.
void zonalstatistic::StoreExactWords(long long* words) const {
  for (const ExactZoneSums& e : exact_) {
    for (const ExactSum* sum : {&e.weight, &e.value, &e.weighting}) {
      sum->Store(std::span<long long, ExactSum::kWords>(words, ExactSum::kWords));
      words += ExactSum::kWords;
    }
  }
}

void zonalstatistic::LoadExactWords(const long long* words) {
  for (ExactZoneSums& e : exact_) {
    for (const auto& [sum, field] : ExactFields(e)) {
      sum->Load(std::span<const long long, ExactSum::kWords>(words, ExactSum::kWords));
      words += ExactSum::kWords;
    }
  }
}

// Rounds each exact sum to a double once, at the end. Clearing it afterwards means that a second
// call adds nothing twice. Adding a zero sum would turn a stored -0.0 into 0.0, hence the test.
void zonalstatistic::AddExactToRecords() {
  // A zone without cells keeps what was written into its record (a -0.0
  // too).
  for (int z = 0; z <= zone_count_; ++z) {
    ZoneSums& s = sums_[static_cast<std::size_t>(z)];
    for (const auto& [sum, field] : ExactFields(exact_[static_cast<std::size_t>(z)])) {
      const double v = sum->Value();
      if (v != 0.0) s[static_cast<std::size_t>(field)] += v;
      sum->Clear();
    }
  }
}

// With several processes the records and the exact words are reduced together, and only rank 0
// loads the combined words. The other ranks go on with their own sums, which is enough because
// FormRow does nothing there.
void zonalstatistic::CombineSums(int reduce_flag) {
  if (kind_ <= 0) return;
  StatisticsBatch::FlushIfQueued(*this);
  if (reduce_flag > 0 && par::Size() > 1) {
    exact_words_.resize(static_cast<std::size_t>((zone_count_ + 1) * kExactWordsPerZone));
    StoreExactWords(exact_words_.data());
    par::ReduceStatisticsSums(sums_.data()->data(), zone_count_ + 1, exact_words_.data(),
                              kExactWordsPerZone);
    if (par::Rank() == 0) LoadExactWords(exact_words_.data());
  }
  AddExactToRecords();
}

// The open batch is reached through this pointer, so tables need not be handed it; the constructor
// therefore refuses a second batch.
StatisticsBatch* StatisticsBatch::open_ = nullptr;

StatisticsBatch::StatisticsBatch() {
  if (open_ != nullptr) throw std::logic_error("StatisticsBatch: a batch is open already");
  open_ = this;
}

// Only closes the batch. Queued rows are formed by Flush, which has to run before this.
StatisticsBatch::~StatisticsBatch() { open_ = nullptr; }

bool StatisticsBatch::Holds(const zonalstatistic& table) const {
  return std::any_of(queue_.begin(), queue_.end(),
                     [&](const Entry& e) { return e.table == &table; });
}

// False tells Reduce to do the work at once, as without a batch or with a single process there is
// nothing to save. A table is queued at most once: a second request first flushes the row that is
// waiting.
bool StatisticsBatch::Queue(zonalstatistic& table, const ModelDate& date) {
  if (open_ == nullptr || par::Size() <= 1) return false;
  if (open_->Holds(table)) open_->Flush();
  open_->queue_.push_back({&table, date});
  return true;
}

void StatisticsBatch::FlushIfQueued(const zonalstatistic& table) {
  if (open_ != nullptr && open_->Holds(table)) open_->Flush();
}

void StatisticsBatch::Forget(const zonalstatistic& table) {
  if (open_ == nullptr) return;
  std::erase_if(open_->queue_, [&](const Entry& e) { return e.table == &table; });
}

// Packs the queued tables behind one another, so that one reduction serves them all. Tables with 3
// and 5 records fill 8 places, the second from place 3 on. The processes must therefore have
// queued the same tables in the same order.
void StatisticsBatch::Flush() {
  if (queue_.empty()) return;
  constexpr std::size_t kFields = std::tuple_size_v<ZoneSums>;
  constexpr auto kWords = static_cast<std::size_t>(zonalstatistic::kExactWordsPerZone);
  std::size_t zones = 0;
  for (const Entry& e : queue_) zones += e.table->exact_.size();
  records_.resize(zones * kFields);
  words_.resize(zones * kWords);
  std::size_t z = 0;
  for (const Entry& e : queue_) {
    const zonalstatistic& t = *e.table;
    std::copy_n(t.sums_.data()->data(), t.exact_.size() * kFields, &records_[z * kFields]);
    t.StoreExactWords(&words_[z * kWords]);
    z += t.exact_.size();
  }
  par::ReduceStatisticsSums(records_.data(), static_cast<int>(zones), words_.data(),
                            static_cast<int>(kWords));
  // Taken over first: a table that forms its row may write its file.
  const std::vector<Entry> queue = std::move(queue_);
  queue_.clear();
  z = 0;
  for (const Entry& e : queue) {
    zonalstatistic& t = *e.table;
    // Finish has emptied the exact sums, so such a table took no places and z must not advance for
    // it.
    if (!t.on()) continue;  // finished while queued: no zones went in
    if (par::Rank() == 0) {
      std::copy_n(&records_[z * kFields], t.exact_.size() * kFields, t.sums_.data()->data());
      t.LoadExactWords(&words_[z * kWords]);
    }
    z += t.exact_.size();
    // Runs on all ranks, because it also clears the exact sums; FormRow then returns at once
    // except on rank 0.
    t.AddExactToRecords();
    t.FormRow(e.date);
  }
}

// A value sum of 30 over a weighting sum of 12 gives 2.5. A zone without cells, or whose
// weightings add up to 0, gives the no-data mark instead of a division by zero.
double zonalstatistic::ZoneMean(const ZoneSums& s) {
  if (s[kZoneWeightSum] > 0.0 && s[kZoneWeightingSum] != 0.0)
    return s[kZoneValueSum] / s[kZoneWeightingSum];
  return kStatisticsNoData;
}

// The zones in column order, without the total; empty for a table that has only the total column.
std::vector<int> zonalstatistic::ColumnZones() const {
  if (ListColumns()) return list_zones_;
  std::vector<int> zones;
  if (AllZoneColumns())
    for (int z = 1; z <= zone_count_; ++z) zones.push_back(z);
  return zones;
}

// Adds the earlier steps of the row to the current one. Take value sums of 10 and 14 in two steps,
// with a weighting sum of 4 in each: if all fields are carried the mean is 24 / 8 = 3, an average
// over the steps; otherwise it is 24 / 4 = 6, the steps added up.
void zonalstatistic::AddCarries(int first_zone) {
  for (int z = first_zone; z <= zone_count_; ++z) {
    ZoneSums& s = sums_[static_cast<std::size_t>(z)];
    const std::array<double, 3>& c = carries_[static_cast<std::size_t>(z)];
    s[kZoneValueSum] += c[1];
    if (CarriesAllFields()) {
      s[kZoneWeightSum] += c[0];
      s[kZoneWeightingSum] += c[2];
    }
  }
}

// Overwrites rather than adds, because AddCarries has already put the earlier steps into the
// records.
void zonalstatistic::KeepCarries() {
  for (int z = 0; z <= zone_count_; ++z) {
    const ZoneSums& s = sums_[static_cast<std::size_t>(z)];
    carries_[static_cast<std::size_t>(z)] = {s[kZoneWeightSum], s[kZoneValueSum],
                                             s[kZoneWeightingSum]};
  }
}

void zonalstatistic::ClearCarries() {
  std::fill(carries_.begin(), carries_.end(), std::array<double, 3>{});
}

void zonalstatistic::GrowRowBuffer() {
  // Doubles from 16 rows up to the capacity: a capacity of 100 gives 16, 32, 64 and 100. Rows
  // already stored keep their places, as the values per row do not change.
  const std::size_t rows = std::min<std::size_t>(static_cast<std::size_t>(buffer_capacity_),
                                                 std::max<std::size_t>(16, 2 * row_counts_.size()));
  try {
    row_dates_.resize(rows * 4, 0);
    row_values_.resize(rows * static_cast<std::size_t>(width_ + 1), 0.0);
    row_counts_.resize(rows, 0);
  } catch (const std::bad_alloc&) {
    Fatal(*diag_, kCodeAllocOrInterrupt, "no free memory in zonalstatistik::zonalstatistik ");
  }
}

// Makes room first, by writing out a full buffer or by growing it, and only then takes the next
// row. The value count is set to 0 because the place may have held a row written earlier.
void zonalstatistic::StartRow(const ModelDate& date) {
  if (rows_used_ >= buffer_capacity_) WriteRows();
  if (static_cast<std::size_t>(rows_used_) >= row_counts_.size()) GrowRowBuffer();
  const auto row = static_cast<std::size_t>(rows_used_++);
  row_dates_[row * 4 + 0] = date.year;
  row_dates_[row * 4 + 1] = date.month;
  row_dates_[row * 4 + 2] = date.day;
  row_dates_[row * 4 + 3] = date.hour;
  row_counts_[row] = 0;
  row_date_ = date;
}

// Values count from 1 and place 0 of a row stays free, so a width of 4 takes 5 places and row 2
// has its first value at 2 * 5 + 1 = 11. The value also goes into the arrays shared with the
// registered list entry.
void zonalstatistic::PutValue(double value) {
  const auto row = static_cast<std::size_t>(rows_used_ - 1);
  int& count = row_counts_[row];
  if (count >= width_) return;
  ++count;
  row_values_[row * static_cast<std::size_t>(width_ + 1) + static_cast<std::size_t>(count)] = value;
  arrays_->current[static_cast<std::size_t>(count)] = value;
}

// For list columns next_list waits at the next wanted code while the zones pass in ascending
// order, so one pass over the zones fills the columns in list order.
void zonalstatistic::PutZoneColumn(int z, std::size_t& next_list) {
  const ZoneSums& s = sums_[static_cast<std::size_t>(z)];
  if (AllZoneColumns()) {
    PutValue(ZoneMean(s));
  } else if (ListColumns() && next_list < list_codes_.size() &&
             static_cast<int>(s[kZoneCode]) == list_codes_[next_list]) {
    PutValue(ZoneMean(s));
    ++next_list;
  }
}

void zonalstatistic::EndRow() {
  if (steps_per_row_ > 1) ClearCarries();
  step_counter_ = 0;
  if (rows_used_ >= buffer_capacity_) WriteRows();
}

// After a successful Queue the row does not exist yet; Flush forms it later with the date kept in
// the queue.
void zonalstatistic::Reduce(const ModelDate& date, int reduce_flag) {
  if (kind_ <= 0) return;
  if (reduce_flag > 0 && StatisticsBatch::Queue(*this, date)) return;
  CombineSums(reduce_flag);
  FormRow(date);
}

void zonalstatistic::FormRow(const ModelDate& date) {
  if (par::Rank() != 0) return;
  // The carries go in before the means are taken and are kept again after them. With 24 steps per
  // row, steps 1 to 23 end with the carries kept, and step 24 writes the row, after which EndRow
  // clears them.
  if (steps_per_row_ > 1) AddCarries(0);
  const bool due = step_counter_ == steps_per_row_;
  if (due) StartRow(date);
  double value_sum = 0.0;
  double weighting_sum = 0.0;
  std::size_t next_list = 0;
  for (int z = 1; z <= zone_count_; ++z) {
    const ZoneSums& s = sums_[static_cast<std::size_t>(z)];
    value_sum += s[kZoneValueSum];
    weighting_sum += s[kZoneWeightingSum];
    if (due) PutZoneColumn(z, next_list);
  }
  // The mean over all cells of the zones, not the mean of the zone means: zones with 30 / 12 and
  // 10 / 8 give 40 / 20 = 2.
  const double total = weighting_sum > 0.0 ? value_sum / weighting_sum : kStatisticsNoData;
  if (steps_per_row_ > 1) KeepCarries();
  if (!due) return;
  PutValue(total);
  EndRow();
}

std::FILE* zonalstatistic::OpenFile(const char* mode) {
  // Checked before opening, since opening for writing could already change an input file.
  CheckNotAnInput(*diag_, file_name_, "statistics table");
  std::FILE* file = std::fopen(file_name_.c_str(), mode);
  if (file == nullptr)
    Fatal(*diag_, kCodeStatisticsOpen, "error opening \n" + file_name_ + WriteFailureText(errno));
  return file;
}

void zonalstatistic::CloseFile(std::FILE* file) {
  // The error state must be read before fclose ends the stream. The file is closed in either case,
  // and fclose itself can fail when it writes out the last buffered data.
  const bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0 || failed)
    Fatal(*diag_, kCodeStatisticsClose, "cannot close " + file_name_);
}

void zonalstatistic::WriteRows() {
  if (kind_ <= 0 || rows_used_ == 0) return;
  CtrlCGuard guard;
  *diag_ << "write " + file_name_;
  // Appends, so the header and the rows written before stay in the file.
  std::FILE* file = OpenFile("a+");
  long bytes = 0;
  for (long r = 0; r < rows_used_; ++r) {
    const auto row = static_cast<std::size_t>(r);
    std::fprintf(file, "%2ld\t%2ld\t%2ld\t%2ld", row_dates_[row * 4], row_dates_[row * 4 + 1],
                 row_dates_[row * 4 + 2], row_dates_[row * 4 + 3]);
    const double* values = &row_values_[row * static_cast<std::size_t>(width_ + 1)];
    for (int k = 1; k <= row_counts_[row]; ++k) {
      // A precision above 98 selects six significant digits instead of fixed decimals: 2.5 is
      // written as 2.5 there, but as 2.500 with precision 3.
      if (precision_ > 98) {
        std::fprintf(file, "\t%.6g", values[k]);
      } else {
        std::fprintf(file, "\t%.*f", precision_, values[k]);
      }
    }
    std::fputc('\n', file);
    bytes += (row_counts_[row] + 4) * 8L;
  }
  CloseFile(file);
  *diag_ << "(" << bytes << " of " << kStatisticsBufferBytes << " buffer-bytes)[end-entry]";
  // The buffer keeps its size and is filled again from row 0.
  rows_used_ = 0;
}

StatisticsListEntry zonalstatistic::DescriptorEntry() const {
  return StatisticsListEntry{row_date_, width_, arrays_};
}

// Returns the table's place in the list, or -1 when the table is off or this is not rank 0. The
// header has three lines: the zone codes, the table name and the zone shares, each column in the
// order in which FormRow puts the values.
int zonalstatistic::WriteHeader(const std::string& grid_name, const std::string& submodel_name,
                                StatisticsList& list) {
  if (kind_ <= 0 || par::Rank() != 0) return -1;
  const int entry = list.Register(DescriptorEntry());
  const std::vector<int> zones = ColumnZones();
  StatisticsArrays& a = *arrays_;
  std::string text = "YY\tMM\tDD\tHH";
  for (std::size_t k = 1; k <= zones.size(); ++k) {
    const ZoneSums& s = sums_[static_cast<std::size_t>(zones[k - 1])];
    text += Format("\t\"%.0f\"", s[kZoneCode]);
    // Indexed from 1, as in PutValue, so codes, shares and current values of a column share one
    // index.
    a.current[k] = a.accumulator[k] = 0.0;
    a.codes[k] = static_cast<int>(s[kZoneCode]);
  }
  text += "\ttot_average\n";
  a.name = grid_name + "_submodel:" + submodel_name;
  text += a.name + "\n--\t--\t--\t--";
  for (std::size_t k = 1; k <= zones.size(); ++k) {
    a.shares[k] = sums_[static_cast<std::size_t>(zones[k - 1])][kZoneShare];
    text += Format("\t%.7f", a.shares[k]);
  }
  text += "\t1.0000\n";
  // The total follows the zone columns, where Reduce puts it.
  const std::size_t total = zones.size() + 1;
  a.current[total] = a.accumulator[total] = 0.0;
  a.codes[total] = 0;
  a.shares[total] = 1.0;
  CreateStatisticsFile(std::move(text));
  return entry;
}

void zonalstatistic::CreateStatisticsFile(std::string header) {
  CreateOutputText(*diag_, file_name_, "statistics table", std::move(header),
                   "error opening \n" + file_name_, kCodeStatisticsOpen, kCodeStatisticsClose);
}

// Writes the rows still buffered; steps carried for a row that is not yet due are not written.
// kind_ is changed last because WriteRows does nothing once it is 0 or less, and the value -1
// turns later calls, a second Finish included, into no-ops.
void zonalstatistic::Finish() {
  if (kind_ <= 0) return;
  WriteRows();
  row_dates_ = {};
  row_values_ = {};
  row_counts_ = {};
  carries_ = {};
  exact_ = {};
  exact_words_ = {};
  list_codes_ = {};
  list_zones_ = {};
  arrays_.reset();  // registered entries keep their own reference
  rows_used_ = 0;
  buffer_capacity_ = 0;
  kind_ = -1;
}

}  // namespace torva
