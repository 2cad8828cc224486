// The list files of data assimilation, read strictly forward one record at a
// time. Three layouts:
// - grid lists ("torva"): a first line of free text, four header rows of
//   five words, then records of year, month, day, hour and a grid file name,
//   separated by white space (line breaks included);
// - level lists in the "torva" layout: the same with a water level in place
//   of the file name;
// - level lists in the "fedo" layout: a header line, two lines skipped, then
//   one record per line in fixed columns (counted from 0): year 22-25, month
//   27-28, day 30-31, hour 33-34 and the level in 39-48.
#pragma once

#include <fstream>
#include <string>

#include "core/model_date.h"

namespace torva {

class DiagStream;

enum class ListLayout { kTorvaGrid, kTorvaLevel, kFedo };

struct AssimilationRecord {
  ModelDate date;
  std::string grid_file;  // grid lists
  // The observed water level [m, the unit of the lake's level table]; a
  // "fedo" record whose level field holds no number has none.
  double level = 0.0;
  bool has_level = false;
  // Line of a "fedo" record, number of a "torva" record (from 1).
  long position = 0;
  // The line where the record begins.
  long line = 0;
};

class AssimilationList {
 public:
  AssimilationList(DiagStream& diag, std::string name, ListLayout layout);

  // Opens the file by its name as given; false when it cannot be opened.
  bool Open();
  // Reads (or passes over) the header lines of the layout.
  void ReadHeader();
  // The next record into `record`; false at the end of the list, where
  // `record` keeps what it held. A record that cannot be read is FATAL 1299
  // naming the file and the record's line (or number).
  bool Next(AssimilationRecord& record);
  // Passes over `count` lines, each up to its line break; in the "torva"
  // layouts the first takes the rest of the line of the record just read.
  void SkipLines(int count);
  // The next record of a "torva" list as far as it can be read: false at
  // the end or at a record that cannot be read, without a message. For a
  // look over the list before its records are used.
  bool NextReadable(AssimilationRecord& record);
  // A level record that is used must hold a level: FATAL 1299 otherwise.
  void RequireLevel(const AssimilationRecord& record) const;

  const std::string& name() const { return name_; }
  ListLayout layout() const { return layout_; }
  // The first line of a "fedo" list (kept, not interpreted).
  const std::string& header_text() const { return header_text_; }

 private:
  enum class Read { kEnd, kRecord, kBad };
  Read ReadTorva(AssimilationRecord& record);
  bool NextTorva(AssimilationRecord& record);
  // Passes over blanks and line breaks, counting the lines.
  void SkipBlanks();
  // The next word or number after blanks and line breaks.
  template <typename T>
  void ReadWord(T& value) {
    SkipBlanks();
    in_ >> value;
  }
  bool NextFedo(AssimilationRecord& record);
  [[noreturn]] void BadRecord(const std::string& where, const std::string& expected) const;

  DiagStream* diag_;
  std::string name_;
  ListLayout layout_;
  std::ifstream in_;
  std::string header_text_;
  long line_ = 0;     // line breaks passed so far
  long records_ = 0;  // records read so far ("torva")
};

}  // namespace torva
