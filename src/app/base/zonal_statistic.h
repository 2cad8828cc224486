// Statistics tables per zone: every step the owner adds the cells of a grid
// to their zones; after a set number of steps one dated row of area-weighted
// zone means (or of sums of step means) and their total is buffered, and the
// buffer is appended to the table file when full, on request and at the end.
//
// The statcode ms sets the table up: ms <= 1000 switches it off; K = ms / 1000
// selects the columns (1, 3: total only; 2, 4: every zone and the total;
// 5, 6: the zones of the output list and the total; above 6: total only) and
// whether a row holds the mean over its steps (1, 2, 5) or the sum of the step
// means (3, 4, 6, above 6); N = ms % 1000 is the number of steps per row.
//
// A mean that cannot be formed (no weight) is written as -9999.
//
// The cells added through this class are summed exactly (fixed point, see
// ExactSum) and rounded once when the zone records are formed: a table is the
// same whichever process and thread adds which cell, in whatever order.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/base/statistics_list.h"
#include "core/error_codes.h"
#include "core/exact_sum.h"
#include "core/matrix.h"
#include "core/model_date.h"

namespace torva {

class DiagStream;
class zonalstatistic;

// Gathers the reductions of statistics tables over a stretch of a step and
// makes them in one collective call: while a batch is open (on more than one
// process), Reduce with a positive flag queues the table instead of reducing
// it; Flush reduces the sums of every queued table in one message and then
// forms each table's row, in queue order. The results are those of reducing
// table by table (the cells' sums are exact; the records' own fields are
// summed per record in process order as before). The queue is built by
// collective calls, so it is the same on every process. A table queued
// again, combined directly or reset flushes the queue first; one destroyed
// while queued leaves it.
class StatisticsBatch {
 public:
  // Opens the batch of this process (main thread; one at a time).
  StatisticsBatch();
  // Closes it; what is still queued is dropped (an error ends the step).
  ~StatisticsBatch();
  StatisticsBatch(const StatisticsBatch&) = delete;
  StatisticsBatch& operator=(const StatisticsBatch&) = delete;

  // Reduces and forms the rows of the queued tables. Collective.
  void Flush();
  std::size_t queued() const { return queue_.size(); }

 private:
  friend class zonalstatistic;
  struct Entry {
    zonalstatistic* table;
    ModelDate date;
  };
  // The open batch, or null.
  static StatisticsBatch* open_;
  // Queues the table's reduction; false (nothing queued) without an open
  // batch or with one process.
  static bool Queue(zonalstatistic& table, const ModelDate& date);
  // Flushes the open batch when it holds the table.
  static void FlushIfQueued(const zonalstatistic& table);
  static void Forget(const zonalstatistic& table);
  bool Holds(const zonalstatistic& table) const;

  std::vector<Entry> queue_;
  // The queued tables' records, one after the other, and the words of their
  // exact sums: kept from step to step (one batch at a time).
  static inline std::vector<double> records_;
  static inline std::vector<long long> words_;
};

// One record per zone 0..n, owned by the caller. Zone 0 collects cells
// without a known zone and is never written. The sums of the cells added
// through the table reach the records in CombineSums (and Reduce); a caller
// may also write the records directly.
using ZoneSums = std::array<double, 5>;
inline constexpr int kZoneWeightSum = 0;  // sum of the cell weights w
inline constexpr int kZoneValueSum = 1;   // sum of value * w * f
inline constexpr int kZoneCode = 2;
inline constexpr int kZoneShare = 3;         // area share of the zone
inline constexpr int kZoneWeightingSum = 4;  // sum of w * f
static_assert(sizeof(ZoneSums) == 5 * sizeof(double), "records must be contiguous");

// Bytes of rows a table buffers before it appends them to its file.
inline constexpr long kStatisticsBufferBytes = 2097152;
inline constexpr double kStatisticsNoData = -9999.0;

// A statistics table as a section names it: the file name and the statcode.
struct TableOutput {
  std::string file;
  int statcode = 0;
};

// The zones a table sums over: the records of zones 0..zone_count, and the
// grid of nrows x ncols cells whose `weights` (or null) give each cell a
// weighting f (values above -9999).
struct ZoneLayout {
  const Matrix2* weights = nullptr;
  int nrows = 0;
  int ncols = 0;
  std::span<ZoneSums> zone_sums;
  int zone_count = 0;
};

// How a table is written: its decimals (above 98: "%.6g"), the directory in
// front of a relative file name and the zone codes of the output list,
// ascending. The directory and the list must outlive the construction.
struct TableFormat {
  int precision = 5;
  std::string_view output_directory;
  std::span<const int> output_list;
};

class zonalstatistic {
 public:
  // The table `table` names over the zones of `zones`. A construction that
  // fails (zone sums too short, an output-list code without a zone, or no
  // memory) writes its entry and throws FatalError{1}. A table that is on
  // puts the output directory in front of a relative `table.file` (written
  // back).
  zonalstatistic(DiagStream& diag, const ZoneLayout& zones, TableOutput& table,
                 const TableFormat& format);
  virtual ~zonalstatistic();
  zonalstatistic(const zonalstatistic&) = delete;
  zonalstatistic& operator=(const zonalstatistic&) = delete;

  // Adds one cell of (1-based) row and column to zone `zone`; a zone number
  // outside 0..n counts as zone 0, the cells without a known zone.
  void AddValue(int row, int col, int zone, double value, double weight) {
    AddValueTo(exact_, row, col, zone, value, weight);
  }
  // Adds a weight, a weighting and a value to the sums of zone `zone`, a
  // zone outside 0..n counting as zone 0.
  void AddSums(int zone, double weight, double weighting, double value) {
    AddSumsTo(exact_, zone, weight, weighting, value);
  }
  // A stretch of cells of one row that count for one zone.
  struct ZoneRun {
    int first = 0;  // columns first..last
    int last = -1;
    int zone = 0;
  };
  // Adds the runs of one row with weight 1, cell c with row_values[c]: the
  // sums of AddValue cell by cell.
  void AddRowRuns(int row, const ZoneRun* runs, std::size_t count, const double* row_values);
  // The exact sums of the cells of one zone.
  struct ExactZoneSums {
    ExactSum weight;
    ExactSum value;
    ExactSum weighting;
  };
  // Number of zone sums (zones 0..n) that AddRowRunsTo adds into.
  std::size_t zone_sum_count() const { return exact_.size(); }
  // AddRowRuns into sums of the caller's (zone_sum_count() of them) instead of
  // the table's: the threads of a loop each keep sums of their own and hand
  // them over with AddExactSums after it. The sums are exact, so the tables
  // come out the same whichever thread adds which row.
  void AddRowRunsTo(std::span<ExactZoneSums> into, int row, const ZoneRun* runs, std::size_t count,
                    const double* row_values) const;
  // AddValue and AddSums into sums of the caller's (zone_sum_count() of
  // them), as AddRowRunsTo.
  void AddValueTo(std::span<ExactZoneSums> into, int row, int col, int zone, double value,
                  double weight) const {
    if (kind_ <= 0) return;
    double f = 1.0;
    if (weights_ != nullptr && row >= 1 && row <= nrows_ && col >= 1 && col <= ncols_ &&
        weights_->HasRow(row)) {
      const double g = (*weights_)[row][col];
      if (g > kStatisticsNoData) f = g;
    }
    AddSumsTo(into, zone, weight, f * weight, value * f * weight);
  }
  void AddSumsTo(std::span<ExactZoneSums> into, int zone, double weight, double weighting,
                 double value) const {
    if (kind_ <= 0) return;
    if (zone < 0 || zone > zone_count_) zone = 0;
    ExactZoneSums& e = into[static_cast<std::size_t>(zone)];
    e.weight.Add(weight);
    e.weighting.Add(weighting);
    e.value.Add(value);
  }
  // Adds sums filled by AddRowRunsTo, AddValueTo or AddSumsTo to the table's.
  void AddExactSums(std::span<const ExactZoneSums> part);
  // Adds the cells first..last of one row with weight 1, cell c to zone
  // zones[c - first] (below 0: not added) with values[c - first]: the sums of
  // AddValue cell by cell.
  void AddRowValues(int row, int first, int last, const int* zones, const double* values);
  // Counts a step and clears the sums of every zone.
  void ResetZones();
  // Adds the cells' sums to the zone records and clears them; with a
  // positive flag (collective then) the records of all processes are summed
  // onto process 0 with them (the cells' sums exactly, whatever was written
  // into the records directly in process order).
  void CombineSums(int reduce_flag);
  // CombineSums, then on process 0, when the row is due, buffers it.
  void Reduce(const ModelDate& date, int reduce_flag);
  // Appends the buffered rows to the file and empties the buffer.
  void WriteRows();
  // Truncates the file, writes its three header lines and registers the
  // table's descriptor in `list`. Returns the entry number; -1 when the list
  // is full, the table is off or this is not process 0.
  virtual int WriteHeader(const std::string& grid_name, const std::string& submodel_name,
                          StatisticsList& list);
  // Writes pending rows and frees the buffers; the table is off afterwards.
  virtual void Finish();

  bool on() const { return kind_ > 0; }
  int kind() const { return kind_; }
  int steps_per_row() const { return steps_per_row_; }
  int width() const { return width_; }
  long buffer_rows() const { return buffer_capacity_; }
  long rows_buffered() const { return rows_used_; }
  const std::string& file_name() const { return file_name_; }
  const StatisticsArrays* descriptor() const { return arrays_.get(); }

 protected:
  friend class StatisticsBatch;
  static constexpr int kExactWordsPerZone = 3 * ExactSum::kWords;
  // The cells' exact sums of zones 0..n as words, kExactWordsPerZone a zone.
  void StoreExactWords(long long* words) const;
  void LoadExactWords(const long long* words);
  // Adds the cells' sums to the records and clears them.
  void AddExactToRecords();
  // On process 0: the total of the combined records and, when due, the row.
  void FormRow(const ModelDate& date);
  bool AllZoneColumns() const { return kind_ == 2 || kind_ == 4; }
  bool ListColumns() const { return kind_ == 5 || kind_ == 6; }
  // Means over the steps carry every field; sums of step means only the values.
  bool CarriesAllFields() const { return kind_ == 1 || kind_ == 2 || kind_ == 5; }
  // Zone numbers of the columns, in column order.
  std::vector<int> ColumnZones() const;
  // Adds the carried sums of zones first..n back before a row is formed.
  void AddCarries(int first_zone);
  void KeepCarries();
  void ClearCarries();
  // Starts a buffered row with its date; it becomes the table's date.
  void StartRow(const ModelDate& date);
  // Appends a value to the current row and to the descriptor.
  void PutValue(double value);
  // Mean of a zone record: value sum / weighting sum; -9999 without weight.
  static double ZoneMean(const ZoneSums& s);
  // Puts the mean of zone z into the row when z has a column; `next_list`
  // walks the output list.
  void PutZoneColumn(int z, std::size_t& next_list);
  // Ends a row: counter back to 0, the buffer written when full.
  void EndRow();
  // Opens the table file with a C mode; failure is fatal (code 15).
  std::FILE* OpenFile(const char* mode);
  // Creates the file with its header lines once the set-up has checked it
  // against the files read (CreateOutputFile).
  void CreateStatisticsFile(std::string header);
  void CloseFile(std::FILE* file);
  StatisticsListEntry DescriptorEntry() const;

  DiagStream* diag_;
  std::span<ZoneSums> sums_;
  // The sums of the cells added since the last CombineSums, zones 0..n.
  std::vector<ExactZoneSums> exact_;
  std::vector<long long> exact_words_;  // staging for the reduction
  int kind_ = -1;
  int steps_per_row_ = 0;
  int step_counter_ = 0;
  int zone_count_ = 0;
  int precision_ = 5;
  std::vector<int> list_codes_;  // used output-list codes, in list order
  std::vector<int> list_zones_;  // zone number per used list position
  const Matrix2* weights_ = nullptr;
  int nrows_ = 0;
  int ncols_ = 0;
  std::string file_name_;
  int width_ = 0;
  long buffer_capacity_ = 0;
  long rows_used_ = 0;
  // Room for more rows in the buffer, twice as many as it holds (16 at
  // first), at most the capacity.
  void GrowRowBuffer();
  std::vector<long> row_dates_;     // 4 per row
  std::vector<double> row_values_;  // width_ + 1 per row, values from index 1
  std::vector<int> row_counts_;
  ModelDate row_date_;                          // date of the current row
  std::vector<std::array<double, 3>> carries_;  // fields 0, 1, 4 of zones 0..n
  std::shared_ptr<StatisticsArrays> arrays_;
};

}  // namespace torva
