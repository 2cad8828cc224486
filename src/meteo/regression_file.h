// Regression files: dated parameter sets of the elevation regression, one
// record per step. A file whose first five bytes are 'j', 'r', any byte,
// 'm', 'o' is text: that header line, then per line year, month, day, hour
// and the 11 parameters a1, b1, zLow, a2, b2, zHigh, a3, b3, c0, cx, cy.
// Any other file is binary: records of 15 little-endian 8-byte values, the
// date as signed integers and the parameters as doubles in the same order.
// Years up to 999 count from 1900.
#pragma once

#include <string>
#include <vector>

#include "app/base/model_settings.h"
#include "meteo/input_text.h"
#include "meteo/regression.h"

namespace torva {

class DiagStream;

inline constexpr int kRegressionParameters = 11;
// Bytes of one binary record.
inline constexpr long kRegressionRecordBytes = 120;
// Records per refill of the buffer.
inline constexpr long kRegressionCapacity = 16384;

// True when the first five bytes mark a text regression file.
bool IsTextRegressionHeader(const unsigned char* bytes, std::size_t count);

class RegressionFile {
 public:
  RegressionFile(DiagStream& diag, std::string name, std::string file_name);

  // Decides text or binary and finds the record of `start`, whose date and
  // parameters become current; FATAL 51 when the file holds none.
  void SeekRegressionStart(const ModelDate& start);
  // Advances one record. With `check_end` a current record that already
  // reached `end_key` ends the data. Returns true when the data have ended
  // (also when no record is left); the current record then stays.
  bool NextRegressionRecord(long end_key, bool check_end);
  // Back to the start record: the next NextRegressionRecord reads it again.
  void Rewind(const ModelDate& start);

  const std::string& file_name() const { return file_name_; }
  bool is_text() const { return is_text_; }
  const ModelDate& date() const { return date_; }
  const RegressionSet& parameters() const { return parameters_; }
  long buffer_capacity() const { return capacity_; }
  long start_record_position() const { return start_position_; }

 private:
  struct Record {
    long date[4];  // year, month, day, hour as read
    double p[kRegressionParameters];
  };
  InputFile OpenAt(long offset, long line, bool refill) const;
  // Reads the next record; false at the end of the file.
  bool ReadRecord(InputFile& file, Record& record) const;
  void TakeRecord(const Record& record);
  bool FillRegressionBuffer();

  DiagStream* diag_;
  std::string name_;
  std::string file_name_;
  bool is_text_ = false;
  ModelDate date_;
  RegressionSet parameters_;

  long read_position_ = 0;
  long read_line_ = 0;
  long start_position_ = 0;
  long start_line_ = 0;

  long capacity_ = kRegressionCapacity;
  long count_ = 0;
  long index_ = kRegressionCapacity + 1;
  std::vector<Record> buffer_;
};

}  // namespace torva
