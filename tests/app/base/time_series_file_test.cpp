/*
 * Checks a reader of hourly tables that works through a file in blocks of records: Open skips the
 * head lines, takes the column count from the first record and fills the first block, GetDate and
 * GetValue read the current record, and Next moves on and refills the buffer when the block is
 * used up. Each test writes its table to a temporary directory, reads it back and compares
 * records, states or messages. A file that is absent or holds no record is reported as a state,
 * whereas a malformed record or a failed refill is a fatal error.
 */
#include "app/base/time_series_file.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::TempDir;
using test::WriteFile;

// Equality compares the doubles exactly, so the tables need values that pass through text
// unchanged, such as 0.25.
struct Record {
  int year, month, day, hour;
  std::vector<double> values;
  bool operator==(const Record&) const = default;
};

// Everything the reader delivers from its first record to state 4.
std::vector<Record> ReadAll(TimeSeriesFile& file) {
  std::vector<Record> records;
  // The current record can be read in both states. Next comes last in the loop because it may
  // replace the block that the record lies in.
  while (file.state() == TimeSeriesFile::kMoreData || file.state() == TimeSeriesFile::kLastBlock) {
    const ModelDate date = file.GetDate();
    Record r{date.year, date.month, date.day, date.hour, {}};
    for (long c = 0; c < file.columns(); ++c) r.values.push_back(file.GetValue(c));
    records.push_back(r);
    file.Next();
  }
  return records;
}

// Record i of a generated hourly series from 1 January 2001, 0 h; its values
// are i and i / 4 (exact in binary) and, with three columns, -i.
Record Hourly(int i, int columns) {
  // The month does not carry, so i must stay below 31 * 24 = 744. Record 49, the highest in use,
  // falls on day 1 + 49 / 24 = 3 at hour 49 % 24 = 1.
  Record r{2001, 1, 1 + i / 24, i % 24, {}};
  const double all[] = {static_cast<double>(i), i / 4.0, -static_cast<double>(i)};
  // Takes the first entries of the array, so columns must lie in 0..3; 0 gives a record with a
  // date only.
  r.values.assign(all, all + columns);
  return r;
}

// Separates the fields by one blank, two blanks or a tab, so that reading the table back covers
// mixed separators. The head is written as it is and must bring its own line end. The stream's
// default of six significant digits is enough for the longest fraction in use, 49 / 4 = 12.25.
std::string HourlyTable(int count, int columns, const std::string& head, const std::string& eol) {
  std::ostringstream out;
  out << head;
  for (int i = 0; i < count; ++i) {
    const Record r = Hourly(i, columns);
    out << r.year << ' ' << r.month << '\t' << r.day << "  " << r.hour;
    for (double v : r.values) out << '\t' << v;
    out << eol;
  }
  return out.str();
}

class TimeSeriesFileTest : public ::testing::Test {
 protected:
  // Declared before diag_, which is built on it and therefore has to be destroyed first.
  std::ostringstream screen_;
  DiagStream diag_{screen_};
  TempDir dir_;
};

TEST_F(TimeSeriesFileTest, HeadLinesColumnsAndFirstRecord) {
  const std::string path = dir_.file("q.txt");
  WriteFile(path,
            "Observed discharge\n"
            "YY MM DD HH gauge1 gauge2\n"
            "2003 7 14 6 1.25 -9999 station remark 3\n"
            "2003 7 14 7 2.5 0.5\n");
  TimeSeriesFile file(diag_);
  // The result is 2 here, with two head lines, and 0 in CloseAllowsOpeningAgain, with none. As an
  // ignored call also gives 0, success has to be read from state().
  EXPECT_EQ(file.Open(path, 0, 1000000), 2);
  EXPECT_EQ(file.state(), TimeSeriesFile::kLastBlock);
  EXPECT_EQ(file.columns(), 2);  // the words after the numbers do not count
  const ModelDate date = file.GetDate();
  EXPECT_EQ((std::vector<int>{date.year, date.month, date.day, date.hour}),
            (std::vector<int>{2003, 7, 14, 6}));
  EXPECT_EQ(file.GetValue(0), 1.25);
  // A -9999 in the table is delivered like other values, and the same number answers a column
  // outside 0..columns() - 1, so the value alone does not tell the two apart.
  EXPECT_EQ(file.GetValue(1), -9999.0);
  EXPECT_EQ(file.GetValue(2), -9999.0);
  EXPECT_EQ(file.GetValue(-1), -9999.0);
  file.Next();
  EXPECT_EQ(file.GetValue(0), 2.5);
  EXPECT_EQ(file.GetValue(1), 0.5);
  file.Next();
  EXPECT_EQ(file.state(), TimeSeriesFile::kNoRecord);
  EXPECT_EQ(file.Open(path, 0, 1000000), 0);  // already opened: no effect
  EXPECT_EQ(file.state(), TimeSeriesFile::kNoRecord);
}

// The capacity is rounded down to whole records: two columns need 8 * 2 + 16 = 32 bytes, so 100
// bytes hold 3 records, and 10 bytes would hold none but are raised to 1.
struct RefillCase {
  int records;
  int columns;
  long buffer_bytes;
  long capacity;  // buffer_bytes / (8 * columns + 16), at least 1
  const char* eol;
};

TEST_F(TimeSeriesFileTest, EveryRecordOnceInOrderThroughRefills) {
  const RefillCase cases[] = {
      {10, 2, 100, 3, "\n"},                                 // 3 + 3 + 3 + 1
      {9, 2, 100, 3, "\n"},                                  // exact multiple of the block
      {3, 2, 100, 3, "\n"},                                  // exactly one full block
      {1, 2, 100, 3, "\n"},          {7, 2, 32, 1, "\r\n"},  // one record per block, CRLF lines
      {5, 2, 10, 1, "\n"},    // a buffer smaller than one record still holds one
      {50, 3, 200, 5, "\n"},  // 200 / 40
      {30, 1, 1000000, 41666, "\n"}, {26, 0, 64, 4, "\n"},  // dates only
  };
  for (const RefillCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records, " + std::to_string(c.buffer_bytes) +
                 " bytes");
    const std::string path = dir_.file("series.txt");
    WriteFile(path, HourlyTable(c.records, c.columns, "head\n", c.eol));
    // This constructor opens the file at once, so the capacity and the column count are known
    // before the first record is taken.
    TimeSeriesFile file(diag_, path, 0, c.buffer_bytes);
    EXPECT_EQ(file.capacity(), c.capacity);
    EXPECT_EQ(file.columns(), c.columns);
    std::vector<Record> expected;
    for (int i = 0; i < c.records; ++i) expected.push_back(Hourly(i, c.columns));
    EXPECT_EQ(ReadAll(file), expected);
    EXPECT_EQ(file.state(), TimeSeriesFile::kNoRecord);
    // Next after the end is harmless: the state stays as it is and no fatal error is raised.
    file.Next();
    EXPECT_EQ(file.state(), TimeSeriesFile::kNoRecord);
  }
}

TEST_F(TimeSeriesFileTest, ShortLastRecordAndBlankLinesAreHandled) {
  const std::string path = dir_.file("short.txt");
  // The last record is only nine bytes long and has no line break.
  WriteFile(path, "1 1 1 0 5\n\n   \n1 1 1 1 6\n\n1 1 1 2 7");
  // One column needs 8 + 16 = 24 bytes. The blank lines therefore lie both inside the first block
  // and between it and the second, which holds only the short record.
  TimeSeriesFile file(diag_, path, 0, 24 * 2);  // two records per block
  const std::vector<Record> expected = {{1, 1, 1, 0, {5}}, {1, 1, 1, 1, {6}}, {1, 1, 1, 2, {7}}};
  EXPECT_EQ(ReadAll(file), expected);
}

TEST_F(TimeSeriesFileTest, DataAppendedAfterOpeningIsNotRead) {
  const std::string path = dir_.file("growing.txt");
  WriteFile(path, HourlyTable(3, 1, "", "\n"));
  TimeSeriesFile file(diag_, path, 0, 24);  // one record per block
  // The first three lines stay the same, so the refills for records 1 and 2 still find their data.
  // The reader must stop there although the file now has six records.
  WriteFile(path, HourlyTable(6, 1, "", "\n"));
  EXPECT_EQ(ReadAll(file), (std::vector<Record>{Hourly(0, 1), Hourly(1, 1), Hourly(2, 1)}));
}

TEST_F(TimeSeriesFileTest, SeekAndSkipStayInsideTheBuffer) {
  const std::string path = dir_.file("seek.txt");
  WriteFile(path, HourlyTable(5, 1, "", "\n"));
  TimeSeriesFile file(diag_, path, 0, 24 * 3);  // three records per block
  ASSERT_EQ(file.records_in_buffer(), 3);
  // The index may go to -1, one before the first record, where dates and values read as -9999. A
  // following Next then arrives at record 0.
  file.Skip(-1);
  EXPECT_EQ(file.current_index(), -1);
  EXPECT_EQ(file.GetDate().year, -9999);
  EXPECT_EQ(file.GetValue(0), -9999.0);
  file.Next();
  EXPECT_EQ(file.current_index(), 0);
  EXPECT_EQ(file.GetValue(0), 0.0);
  file.Seek(2);
  EXPECT_EQ(file.GetValue(0), 2.0);
  file.Seek(4);  // beyond the records in the buffer: unchanged
  // From index 2 this would lead to -2, below the lowest index -1, so it is ignored like the Seek
  // before it.
  file.Skip(-4);
  EXPECT_EQ(file.current_index(), 2);
  file.Seek(3);  // one past the last record of the buffer is allowed
  EXPECT_EQ(file.GetValue(0), -9999.0);
  // Going back from one past the end is possible as long as the block has not been replaced; Next
  // then moves inside the buffer and does not refill.
  file.Seek(-1);
  file.Next();
  EXPECT_EQ(file.GetValue(0), 0.0);
}

// On failure Open returns the new state itself, 3 without a file and 5 without a data record, and
// prints nothing, so the caller has to check.
TEST_F(TimeSeriesFileTest, OpenFailuresAreStates) {
  struct Case {
    const char* content;  // nullptr: no file
    int result;
  };
  const Case cases[] = {{nullptr, 3}, {"", 5}, {"only\na head\n", 5}, {"head without break", 5}};
  for (const Case& c : cases) {
    const std::string path = dir_.file("fail.txt");
    // The cases share one path, so the file of the previous case must go; removing a file that
    // does not exist is no error.
    std::filesystem::remove(path);
    if (c.content) WriteFile(path, c.content);
    TimeSeriesFile file(diag_);
    EXPECT_EQ(file.Open(path, 0, 1000), c.result) << (c.content ? c.content : "(none)");
    EXPECT_EQ(file.state(), c.result);
  }
  EXPECT_TRUE(screen_.str().empty());
}

struct FaultCase {
  const char* content;
  long buffer_bytes;
  int records_before;  // records delivered before the fault (-1: fault on opening)
  const char* message;
};

TEST_F(TimeSeriesFileTest, MalformedRecordsAreFatalWithFileAndLine) {
  // The last case has two records per block: the fault sits in the second
  // block, which is read when the first block is used up.
  const FaultCase cases[] = {
      {"h\n2000 1 1 0 1 2\n2000 1 1 1 3\n", 1000, -1,
       "line 3: expected 2 values after the date (as on the first record), found 1"},
      {"h\n2000 1 1 0 1 2\n2000 1 1 1 3 4 5\n", 1000, -1,
       "line 3: expected 2 values after the date (as on the first record), found a further "
       "value \"5\""},
      {"2000 1 1 0 1 2\n2000 1 1 1 3 4,5\n", 1000, -1,
       "line 2: expected 2 values after the date (as on the first record), value 2 is not a "
       "number: \"4,5\""},
      {"2000 1 1 0 1\n2000 1 1.5 1 3\n", 1000, -1,
       "line 2: expected the day as an integer, found \"1.5\""},
      {"h\nh\n2000 1 1\n", 1000, -1,
       "line 3: expected year, month, day and hour as integers, the hour is missing"},
      {"2000 1 1 0 1\n2000 1 1 1 2\n2000 1 1 2 3\n2000 1 1 3 x\n", 24 * 2, 2,
       "line 4: expected 1 values after the date (as on the first record), value 1 is not a "
       "number: \"x\""},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.content);
    // The whole screen text is compared below, so the message of the previous case has to be
    // cleared.
    screen_.str("");
    const std::string path = dir_.file("bad.txt");
    WriteFile(path, c.content);
    TimeSeriesFile file(diag_);
    // Stays -1 if Open itself raises the fatal error, because the assignment after it is then not
    // reached.
    int delivered = -1;
    const int code = test::FatalCode([&] {
      file.Open(path, 0, c.buffer_bytes);
      delivered = 0;
      while (file.state() != TimeSeriesFile::kNoRecord) {
        ++delivered;
        file.Next();
      }
    });
    EXPECT_EQ(code, kCodeTimeSeriesRecord);
    EXPECT_EQ(delivered, c.records_before);
    EXPECT_EQ(file.state(), TimeSeriesFile::kReadError);
    EXPECT_EQ(diag_.level(), 0);  // a FATAL entry
    EXPECT_EQ(screen_.str(), "error in time-series file " + path + ", " + c.message + "\n");
  }
}

TEST_F(TimeSeriesFileTest, VanishedFileAtRefillIsFatal) {
  const std::string path = dir_.file("gone.txt");
  WriteFile(path, HourlyTable(4, 1, "", "\n"));
  TimeSeriesFile file(diag_, path, 0, 24 * 2);
  // Moves to the second record of the block, which needs no file access; only the next call has to
  // reopen the file.
  file.Next();
  std::filesystem::remove(path);
  EXPECT_EQ(test::FatalCode([&] { file.Next(); }), kCodeTimeSeriesPosition);
  EXPECT_NE(screen_.str().find("cannot reopen time-series file " + path + " at line 3"),
            std::string::npos);
}

TEST_F(TimeSeriesFileTest, CloseAllowsOpeningAgain) {
  const std::string path = dir_.file("again.txt");
  WriteFile(path, HourlyTable(2, 2, "", "\n"));
  TimeSeriesFile file(diag_, path, 0, 100);
  // Leaves the first record, so that the read after reopening shows that the position starts again
  // at record 0.
  file.Next();
  file.Close();
  EXPECT_EQ(file.state(), TimeSeriesFile::kNotOpened);
  EXPECT_EQ(file.GetValue(0), -9999.0);
  EXPECT_EQ(file.Open(path, 0, 100), 0);
  EXPECT_EQ(ReadAll(file), (std::vector<Record>{Hourly(0, 2), Hourly(1, 2)}));
}

}  // namespace
}  // namespace torva
