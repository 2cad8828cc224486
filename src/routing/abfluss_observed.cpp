// The observed-discharge file: opened at set-up and searched for the start
// date; the window holds the records around the current one.
#include <algorithm>
#include <fstream>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/input_files.h"
#include "routing/abfluss.h"

namespace torva {

namespace {
constexpr double kObservedNoData = -9999.0;
// Years of two or three digits are years after 1900.
constexpr int kLastShortYear = 999;
constexpr int kCenturyBase = 1900;

// Lines of the file: the reader checks a block of records when it reads it,
// so a fault lies at this row or before.
long LineCount(const std::string& path) {
  std::ifstream in(path);
  long lines = 0;
  std::string line;
  while (std::getline(in, line)) ++lines;
  return lines;
}

bool SameDate(ModelDate record, const ModelDate& start) {
  if (record.year <= kLastShortYear) record.year += kCenturyBase;
  return record.year == start.year && record.month == start.month && record.day == start.day &&
         record.hour == start.hour;
}
}  // namespace

void abflussmodellklasse::ObservedReadError(long row) {
  Fatal(*diag_, kCodeObservedDischarge,
        "error analysing or reading " + observed_file_name_ + " at row " + std::to_string(row) +
            " or before \n(e.g. due to wrong formatting or wrong number of columns or start date "
            "not found)");
}

void abflussmodellklasse::OpenObservedFile() {
  observed_file_ = std::make_unique<TimeSeriesFile>(*diag_);
  TimeSeriesFile& file = *observed_file_;
  try {
    file.Open(observed_file_name_, 0, kObservedBufferBytes);
  } catch (const FatalError&) {
    ObservedReadError(LineCount(observed_file_name_));
  }
  if (file.state() == TimeSeriesFile::kOpenFailed) {
    *diag_ << "INFO: error opening " << observed_file_name_ << OpenFailureText(observed_file_name_)
           << "\nRouting will be done without comparison to observed discharge data!"
           << "[end-entry]";
    observed_end_count_ = kObservedFileMissing;
    observed_as_inflow_ = 0;
    observed_file_.reset();
    return;
  }
  if (file.state() == TimeSeriesFile::kReadError) ObservedReadError(LineCount(observed_file_name_));

  *diag_ << "INFO: looking for starting date in " << observed_file_name_ << "[end-entry]";
  observed_columns_in_file_ = file.columns();
  for (int& column : observed_column_)
    if (column > observed_columns_in_file_) column = 0;
  observed_window_.assign(kObservedWindowRows,
                          std::vector<double>(std::size_t(observed_columns_in_file_) + 1, 0.0));
  PlaceObservedFile();
}

void abflussmodellklasse::PlaceObservedFile() {
  TimeSeriesFile& file = *observed_file_;
  const auto advance = [&] {
    try {
      file.Next();
    } catch (const FatalError&) {
      ObservedReadError(LineCount(observed_file_name_));
    }
    if (file.state() == TimeSeriesFile::kNoRecord) {
      ++observed_end_count_;
      return false;
    }
    // The date of the last record read, for the entries at the end.
    observed_date_ = file.GetDate();
    if (observed_date_.year <= kLastShortYear) observed_date_.year += kCenturyBase;
    return true;
  };

  // Before the first record, then record by record up to the start date.
  file.Seek(-1);
  bool found = false;
  bool dots = false;
  int previous_day = -1;
  while (advance()) {
    const ModelDate date = file.GetDate();
    if (previous_day >= 0 && date.day < previous_day) {
      *diag_ << ".";
      dots = true;
    }
    previous_day = date.day;
    if (SameDate(date, start_)) {
      found = true;
      break;
    }
  }
  if (dots) *diag_ << "[end-entry]";

  // Rows 10..20: this record and the ten after it; rows 0..9 copies of row 10.
  bool present = found;
  for (int row = kObservedWindowCentre; row < kObservedWindowRows; ++row) {
    if (row > kObservedWindowCentre) {
      // Every step past the end counts as an end of the file.
      const bool more = advance();
      present = present && more;
    }
    std::vector<double>& values = observed_window_[std::size_t(row)];
    for (long c = 1; c <= observed_columns_in_file_; ++c)
      values[std::size_t(c)] = present ? file.GetValue(c - 1) : kObservedNoData;
  }
  for (int row = 0; row < kObservedWindowCentre; ++row)
    std::copy(observed_window_[kObservedWindowCentre].begin(),
              observed_window_[kObservedWindowCentre].end(),
              observed_window_[std::size_t(row)].begin());
}

}  // namespace torva
