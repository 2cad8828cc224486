// Coupling with an external model (the partner): the settings of
// [ExternalCoupling], the grids the partner writes and the model reads after
// each wait, the grids and zone statistics the model hands back at the end of
// each coupling interval, and their binding to the grid table and the
// statistics list. The default-initialisation object owns one and serves the
// time loop through it; it is the host whose control-file access, grid
// table and grid input and output the coupling uses.
#pragma once

#include <string>
#include <vector>

#include "app/base/statistics_list.h"
#include "core/error_codes.h"
#include "core/matrix.h"
#include "core/model_date.h"

namespace torva {

class SectionReader;
class modelobject;

// Longest write code of a write grid or statistic.
inline constexpr std::size_t kMaxCouplingWriteCode = 49;
// Name texts of statistics longer than this are cut in the files for the
// partner.
inline constexpr std::size_t kCouplingNameLimit = 150;

// How a write grid or statistic is handed on.
enum class CouplingOutput {
  kMoment,    // the value of the moment
  kSum,       // the sum over the steps of the interval
  kSumTotal,  // the sum over all steps of the run
  kMean,      // the mean over the steps of the interval
};

// The output kind of a write code (case-sensitive): exactly "Sum" or
// "Mean", beginning with "SumTotal", anything else the moment.
CouplingOutput CouplingOutputOf(const std::string& write_code);

// Which dated copies a running total gets at the end of a day, a month and
// a year.
struct DatedCopies {
  bool day = false;
  bool month = false;
  bool year = false;
};
DatedCopies DatedCopiesOf(const std::string& write_code);

// Names of the dated copies of a running-total grid file: the copy lies in
// the directory of `file_name` and carries the base name at its end.
std::string EndOfDayName(const std::string& file_name, const ModelDate& date);
std::string EndOfMonthName(const std::string& file_name, const ModelDate& date);
std::string EndOfYearName(const std::string& file_name, int year);

// The name a read grid file gets with rename code 1: the file name followed
// by the date and the processor clock count.
std::string ExchangedGridName(const std::string& path, const ModelDate& date, long clock_count);

// Number of value columns of a statistics entry handed to the partner: every
// zone column, the last one included. A zone table ends with its
// area-weighted total, whose zone code is 0; that column is left out. A
// routing table has no total column, so its last column is a subbasin.
int CouplingColumns(const StatisticsListEntry& entry);

struct ExternalReadGrid {
  std::string file_name;
  std::string internal_name;
  Matrix2* grid = nullptr;  // bound by BindExternalNames
  int rename_code = 0;      // 1: rename with the date, 0: delete, other: keep
  int fill_code = 0;        // handed to the grid reader
};

struct ExternalWriteGrid {
  std::string file_name;
  std::string internal_name;
  std::string write_code;
  CouplingOutput output = CouplingOutput::kMoment;
  const Matrix2* grid = nullptr;  // bound by BindExternalNames
  int index = 0;                  // grid-table entry of the bound grid
  // Rows 1..nrows on every process, for the summing and averaging codes.
  Matrix2 accumulator;
};

struct ExternalStatistic {
  std::string file_name;
  std::string internal_name;
  std::string write_code;
  CouplingOutput output = CouplingOutput::kMoment;
  // A copy of the matching list entry (process 0 only): its arrays are the
  // table's own and follow every new row.
  StatisticsListEntry bound;
  // Sums over the interval or the run, columns 0..width + 1. Each coupled
  // statistic keeps its own: two of them may watch the same table with
  // different write codes.
  std::vector<double> accumulator;
};

class ExternalCoupling {
 public:
  // Wait interval between two looks for the partner's file [ms].
  static constexpr long kDefaultWaitInterval = 100;

  explicit ExternalCoupling(modelobject& host) : host_(&host) {}

  // Opens `path` into `file` unless it holds it already (it stays open as the
  // host's control file) and reads [ExternalCoupling]. Without the section,
  // or with mode 0, the coupling stays off and nothing else is read. FATAL 14
  // when the file cannot be opened, 17 for a missing value, 10 for a bad grid
  // mode or an incomplete entry.
  void ReadSettings(SectionReader& file, const std::string& path);

  // Binds the read and write grids to the grid table (every process) and, on
  // process 0, the statistics to the first list entry whose name (blanks
  // turned into '_') contains the internal name. FATAL 1003, 1004, 1005.
  void BindExternalNames(StatisticsList& list, int capacity);

  // After each wait for the partner, on every process: reads the read grids,
  // renames or deletes their files and deletes the partner's file (process
  // 0). FATAL 1001, 1002.
  void ExchangeExternalGrids(const ModelDate& date);

  // In each coupled step without an answer: adds the step to the summing
  // and averaging grids and statistics.
  void AccumulateExternalStats();
  // In each step with an answer: adds the step, writes the grids and the
  // statistics files and starts the next interval. The hour flag is not
  // used.
  void WriteExternalStats(const ModelDate& date, bool hour_flag, bool day_flag, bool month_flag,
                          bool year_flag);

  // Frees the lists and the accumulators; the coupling is off afterwards
  // and its settings are back at their defaults.
  void Release();

  bool IsCouplingActive() const { return mode_ == 1; }
  int mode() const { return mode_; }
  const std::string& GetSemaphoreFile() const { return semaphore_file_; }
  const std::string& GetInformSemaphoreFile() const { return inform_file_; }
  const std::string& GetInformSemaphoreContent() const { return inform_content_; }
  long GetCouplingWaitInterval() const { return wait_interval_; }
  char GetCouplingGridMode() const { return grid_mode_; }
  int GetExternalTimeStep() const { return external_time_step_; }
  // True when a read grid's internal name is exactly "GWTableExtern".
  bool HasExternalGroundwaterTable() const;

  int step_counter() const { return step_counter_; }
  const std::vector<ExternalReadGrid>& read_grids() const { return read_grids_; }
  const std::vector<ExternalWriteGrid>& write_grids() const { return write_grids_; }
  const std::vector<ExternalStatistic>& statistics() const { return statistics_; }

 private:
  void ReadEntries(SectionReader& file);
  // Sets the accumulator cells of the own rows: 0 inside the zone grid, the
  // no-data value outside.
  void ResetAccumulator(ExternalWriteGrid& g) const;
  // Adds the bound grid to the accumulator in every own and valid cell
  // (divided by `divisor` afterwards when it is not 1) and sets the others
  // to the no-data value.
  void AddToAccumulator(ExternalWriteGrid& g, double divisor) const;
  void WriteOutputGrid(const std::string& name, const Matrix2& grid);
  void WriteGrids(const ModelDate& date, bool day_flag, bool month_flag, bool year_flag, int steps);
  void WriteStatistic(ExternalStatistic& s, const ModelDate& date, int steps);
  // FATAL 10 with the entry text and the usual reason.
  [[noreturn]] void SettingsError(const std::string& text);

  modelobject* host_;
  int step_counter_ = 0;
  int mode_ = 0;
  std::string semaphore_file_;
  long wait_interval_ = kDefaultWaitInterval;
  char grid_mode_ = 'I';
  int external_time_step_ = 0;
  std::vector<ExternalReadGrid> read_grids_;
  std::vector<ExternalWriteGrid> write_grids_;
  std::vector<ExternalStatistic> statistics_;
  StatisticsList* list_ = nullptr;
  int list_capacity_ = 0;
  std::string inform_file_;
  std::string inform_content_;
};

}  // namespace torva
