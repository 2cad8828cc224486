// Buffered reader of dated tables: head lines (lines that do not begin with
// a digit), then one record per line: year, month, day and hour as integers
// and N values, N being the count of numbers after the date on the first
// record line. The table is read in blocks of records into a buffer of a
// byte size given by the caller; the file is opened only while a block is
// being read and is positioned where the previous block ended.
//
// Every record is checked: a record with a missing, an extra or an
// unreadable value ends the run with a FATAL entry naming the file and the
// line (code kCodeTimeSeriesRecord); nothing is shifted or left out. Blank
// lines are skipped. Data appended to the file after opening is not read.
#pragma once

#include <string>
#include <vector>

#include "core/error_codes.h"
#include "core/model_date.h"

namespace torva {

class DiagStream;

class TimeSeriesFile {
 public:
  enum State : int {
    kNotOpened = 0,
    kMoreData = 1,   // more records may follow the buffer
    kLastBlock = 2,  // the buffer reaches the end of the data
    kOpenFailed = 3,
    kNoRecord = 4,   // stepped past the last record
    kReadError = 5,  // no record line at all, or a record that cannot be read
  };

  explicit TimeSeriesFile(DiagStream& diag);
  // Opens at once; `unused` is kept from the callers' argument list.
  TimeSeriesFile(DiagStream& diag, const std::string& file_name, int unused, long buffer_bytes);
  TimeSeriesFile(const TimeSeriesFile&) = delete;
  TimeSeriesFile& operator=(const TimeSeriesFile&) = delete;

  // Returns the number of head lines skipped and stands on the first record;
  // 3 when the file cannot be opened and 5 when it holds no record line (the
  // state tells these from head counts); 0 without effect when opened before.
  int Open(const std::string& file_name, int unused, long buffer_bytes);
  // Moves to the next record, reading the next block when the buffer is used
  // up; past the last record the state becomes kNoRecord.
  void Next();
  // Current index = i when -1 <= i <= records in the buffer, else unchanged.
  void Seek(long i);
  void Skip(long d) { Seek(index_ + d); }
  // The date of the current record; -9999 for each field when no record is
  // current.
  ModelDate GetDate() const;
  // Value of column 0 to N - 1 of the current record; -9999 otherwise.
  double GetValue(long column) const;
  // Releases the buffer; the reader can be opened again.
  void Close();

  int state() const { return state_; }
  long columns() const { return columns_; }
  long records_in_buffer() const { return count_; }
  long current_index() const { return index_; }
  long capacity() const { return capacity_; }
  const std::string& file_name() const { return file_name_; }

 private:
  bool HasRecord() const { return index_ >= 0 && index_ < count_; }
  void Fill();
  [[noreturn]] void RecordFault(long line, const std::string& what);

  DiagStream* diag_;
  std::string file_name_;
  long buffer_bytes_ = 0;
  long capacity_ = 0;       // records per block
  long count_ = 0;          // records in the buffer
  long index_ = 0;          // current record
  long columns_ = 0;        // N
  long end_position_ = 0;   // size of the file when opened
  long next_position_ = 0;  // where the next block starts
  long next_line_ = 0;      // line number at next_position_ (from 1)
  int state_ = kNotOpened;
  std::vector<long> dates_;     // 4 per record: year, month, day, hour
  std::vector<double> values_;  // columns_ per record
};

}  // namespace torva
