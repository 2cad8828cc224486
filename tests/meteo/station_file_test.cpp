/*
 * Checks StationFile on the example files of the valley and on small texts written to a temporary
 * directory. The calls have a fixed order: ReadStationDescription takes in the header rows,
 * SeekStationStart loads the record of the start date, and NextStationRow moves on by one record
 * until it returns true at the end key or the end of the data. Records pass through a buffer, so
 * the tests also look at refills, growth and Rewind. Stations are numbered from 1 in value() and
 * header(), while values() begins with the first station.
 */
#include "meteo/station_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/model_object.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "meteo_input_fixture.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::Date;
using test::FatalCode;
using test::TempDir;
using test::WriteFile;

struct Reader {
  // screen must be declared before diag: members are initialized in order of declaration, and diag
  // is built on the stream.
  std::ostringstream screen;
  DiagStream diag{screen};
};

// Three stations, records from 1.1.2021 hour 0 to hour 5.
const char* const kSmall =
    "title line\n"
    "alt m a.s.l. x 100 200 300\n"
    "x m grid . 1000 2000 3000\n"
    "y m grid . 5000 6000 7000\n"
    "YY MM DD HH a b c\n"
    "2021 1 1 0 1.5 2.5 3.5\n"
    "2021 1 1 1 4 4 4\n"
    "2021 1 1 2 9999 -5 7\n"
    "2021 1 1 3 -9999 -9999 -9999\n"
    "2021 1 1 4 1 999 -999\n"
    "2021 1 1 5 -1000 1000 0\n";

TEST(StationFile, ExampleBasinFilesReadRecordByRecord) {
  // Values checked against the text of the files: line 6 (start record),
  // line 162 (7 May hour 12), line 208 (9 May hour 10, west_alp out of
  // order) and line 365 (the last record).
  struct Case {
    const char* file;
    std::vector<double> line6, line162, line208, line365;
  };
  const std::vector<Case> cases = {
      {"temperature.txt",
       {8.3, 7.0, 2.1, 0.7},
       {8.8, 7.9, 3.3, 1.8},
       {7.6, 5.7, -9001, -0.6},
       {11.0, 10.9, 5.9, 4.7}},
      {"precipitation.txt", {0, 0, 0, 0}, {2.4, 1.5, 4.2, 2.7}, {0, 0, -9001, 0}, {0, 0, 0, 0}},
      {"air_humidity.txt",
       {87, 87, 85, 84},
       {97, 90, 100, 96},
       {73, 78, -9001, 74},
       {83, 83, 80, 80}},
      {"wind_speed.txt",
       {1.1, 1.3, 3.3, 3.7},
       {3.0, 3.9, 7.2, 8.5},
       {1.5, 1.9, -9001, 4.1},
       {1.3, 1.4, 3.0, 3.7}},
      {"global_radiation.txt",
       {0, 0, 0, 0},
       {199, 202, 212, 215},
       {492, 545, -9001, 628},
       {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Reader r;
    StationFile f(r.diag, "meteo", test::SourceDir() + "/examples/valley/" + c.file, 0, 9000.0);
    // The seek relies on the station count from the header, so the description has to be read
    // first.
    f.ReadStationDescription();
    ASSERT_EQ(f.station_count(), 4);
    EXPECT_EQ(std::vector<double>(f.altitudes().begin(), f.altitudes().end()),
              (std::vector<double>{460, 652, 1475, 1745}));
    EXPECT_EQ(std::vector<double>(f.xs().begin(), f.xs().end()),
              (std::vector<double>{425050, 425150, 423650, 427450}));
    EXPECT_EQ(std::vector<double>(f.ys().begin(), f.ys().end()),
              (std::vector<double>{5148450, 5150250, 5151450, 5151650}));
    f.SeekStationStart(Date(2020, 5, 1, 0));
    EXPECT_EQ(std::vector<double>(f.values().begin(), f.values().end()), c.line6);
    // Holds even for precipitation and radiation, whose first record is four zeros: the seek loads
    // the values but does not set this flag. NextStationRow does.
    EXPECT_FALSE(f.all_stations_equal());

    // This is also the date of the last record, so the key and the end of the file coincide.
    const long end = TimeKey(Date(2020, 5, 15, 23));
    int line = 6;
    while (!f.NextStationRow(end)) {
      ++line;
      const std::vector<double> v(f.values().begin(), f.values().end());
      if (line == 162) {
        EXPECT_TRUE(SameDate(f.file_date(), Date(2020, 5, 7, 12)));
        EXPECT_EQ(v, c.line162);
      } else if (line == 208) {
        EXPECT_TRUE(SameDate(f.file_date(), Date(2020, 5, 9, 10)));
        EXPECT_EQ(v, c.line208);
      }
    }
    EXPECT_EQ(line, 365);  // 360 records
    EXPECT_TRUE(SameDate(f.file_date(), Date(2020, 5, 15, 23)));
    EXPECT_EQ(std::vector<double>(f.values().begin(), f.values().end()), c.line365);
  }
}

TEST(StationFile, ExampleStartInsideTheFile) {
  // Start at 9 May hour 10 (line 208): west_alp is out of order until hour 15
  // (line 213) and back at hour 16 (line 214). With N = 9999 the -9999 of the
  // file lies inside [-N, N] and stays as it is.
  struct Case {
    double bound;
    double missing;
  };
  // With N = 9000 the -9999 of the file is out of range and becomes -9001.
  for (const Case& c : {Case{9000, -9001}, Case{9999, -9999}}) {
    SCOPED_TRACE(c.bound);
    Reader r;
    StationFile f(r.diag, "humidity", test::SourceDir() + "/examples/valley/air_humidity.txt", 0,
                  c.bound);
    f.ReadStationDescription();
    f.SeekStationStart(Date(2020, 5, 9, 10));
    EXPECT_EQ(std::vector<double>(f.values().begin(), f.values().end()),
              (std::vector<double>{73, 78, c.missing, 74}));
    // Hour 16 is the first record with west_alp back in order. It is delivered, and the call after
    // it returns true although the file goes on.
    const long end = TimeKey(Date(2020, 5, 9, 16));
    for (int hour = 11; hour <= 15; ++hour) {
      ASSERT_FALSE(f.NextStationRow(end));
      EXPECT_EQ(f.value(3), c.missing) << hour;
    }
    EXPECT_EQ(f.value(1), 62);  // line 213
    ASSERT_FALSE(f.NextStationRow(end));
    EXPECT_EQ(std::vector<double>(f.values().begin(), f.values().end()),
              (std::vector<double>{71, 67, 63, 63}));  // line 214
    EXPECT_TRUE(f.NextStationRow(end));
    // Rewind alone does not load the record again; the next step does, and ignores that the end
    // had been reached.
    f.Rewind(Date(2020, 5, 9, 10));
    ASSERT_FALSE(f.NextStationRow(end));
    EXPECT_EQ(f.value(2), 78);
  }
}

TEST(StationFile, NoDataBoundDecidesWhatIsMissing) {
  // Record of 1.1.2021 hour 2: 9999, -5, 7; hour 3: -9999 at every station.
  struct Case {
    // N itself: values outside [-N, N] are replaced by -N - 1.
    double bound;
    int hour;
    std::vector<double> values;
    bool all_equal;
  };
  // The flag is true when the valid values agree or when fewer than two are left. In the record of
  // hour 5 with N = 999, -1000 and 1000 are both out of range, so 0 remains alone.
  const std::vector<Case> cases = {
      {999, 2, {-1000, -5, 7}, false},  // 9999 lies above N = 999
      {9999, 2, {9999, -5, 7}, false},
      {9000, 3, {-9001, -9001, -9001}, true},  // no valid value
      {9999, 3, {-9999, -9999, -9999}, true},  // -N itself is valid, all equal
      {999, 4, {1, 999, -999}, false},         // both ends of [-N, N] are valid
      {999, 5, {-1000, -1000, 0}, true},       // only one valid value left
      {999, 1, {4, 4, 4}, true},
  };
  TempDir dir;
  WriteFile(dir.file("s.txt"), kSmall);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hour);
    Reader r;
    StationFile f(r.diag, "t", dir.file("s.txt"), 0, c.bound);
    f.ReadStationDescription();
    // Starts one hour earlier, so that the record under test is reached by NextStationRow, which
    // sets the equality flag.
    f.SeekStationStart(Date(2021, 1, 1, c.hour - 1));
    // The end key lies behind every record of the file, so it plays no part here.
    ASSERT_FALSE(f.NextStationRow(TimeKey(Date(2021, 1, 2, 0))));
    EXPECT_EQ(std::vector<double>(f.values().begin(), f.values().end()), c.values);
    EXPECT_EQ(f.all_stations_equal(), c.all_equal);
  }
}

TEST(StationFile, StartInsideTheFileAndEndOfPeriod) {
  struct Case {
    ModelDate start;
    ModelDate end;
    int records;  // records used, the start record included
    int last_hour;
  };
  // The end key is compared with the record already loaded. From hour 2 to hour 3 the first call
  // loads hour 3 and the second returns true, which makes two records; with start and end both at
  // hour 3 the first call already returns true.
  const std::vector<Case> cases = {
      {Date(2021, 1, 1, 0), Date(2021, 1, 1, 5), 6, 5},
      {Date(2021, 1, 1, 2), Date(2021, 1, 1, 3), 2, 3},    // last record reaches the end key
      {Date(2021, 1, 1, 3), Date(2021, 1, 1, 3), 1, 3},    // the start record ends the period
      {Date(2021, 1, 1, 4), Date(2021, 12, 31, 0), 2, 5},  // the file ends first
      {Date(2021, 1, 1, 5), Date(2021, 1, 2, 0), 1, 5},
  };
  TempDir dir;
  WriteFile(dir.file("s.txt"), kSmall);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start.hour);
    Reader r;
    StationFile f(r.diag, "t", dir.file("s.txt"), 0, 9999);
    f.ReadStationDescription();
    f.SeekStationStart(c.start);
    EXPECT_TRUE(SameDate(f.file_date(), c.start));
    // Begins at 1 because the seek has loaded the start record.
    int records = 1;
    while (!f.NextStationRow(DateKey(c.end))) ++records;
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(f.file_date().hour, c.last_hour);
    // Stays at the end.
    EXPECT_TRUE(f.NextStationRow(DateKey(c.end)));
    // A further call after the end neither moves on nor changes the date.
    EXPECT_EQ(f.file_date().hour, c.last_hour);
  }
}

TEST(StationFile, RewindReadsTheStartRecordAgain) {
  TempDir dir;
  WriteFile(dir.file("s.txt"), kSmall);
  Reader r;
  StationFile f(r.diag, "t", dir.file("s.txt"), 0, 9999);
  f.ReadStationDescription();
  f.SeekStationStart(Date(2021, 1, 1, 1));
  const long end = TimeKey(Date(2021, 2, 1, 0));
  // Passes 1 and 2 begin at hour 2, where the pass before them stopped. Rewind must work the same
  // from the end and from the middle of the buffered records.
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    // Once to the end of the file, once stopped half-way.
    const int steps = pass == 1 ? 2 : 10;
    // The condition does the reading, so the body stays empty.
    for (int i = 0; i < steps && !f.NextStationRow(end); ++i) {
    }
    f.Rewind(Date(2021, 1, 1, 1));
    ASSERT_FALSE(f.NextStationRow(end));
    EXPECT_TRUE(SameDate(f.file_date(), Date(2021, 1, 1, 1)));
    EXPECT_EQ(std::vector<double>(f.values().begin(), f.values().end()),
              (std::vector<double>{4, 4, 4}));
    // The second step shows that reading continues in order behind the start record and does not
    // fall back to the old position.
    ASSERT_FALSE(f.NextStationRow(end));
    EXPECT_EQ(f.file_date().hour, 2);
    EXPECT_EQ(f.value(2), -5);
  }
}

// A station file of the text, positioned at 1 March 2021, hour 0.
std::unique_ptr<StationFile> StartedFile(Reader& r, TempDir& dir, const std::string& text) {
  WriteFile(dir.file("s.txt"), text);
  // The file goes on reading from the directory and reporting to the reader after this returns, so
  // the caller must keep both alive longer than the result.
  auto f = std::make_unique<StationFile>(r.diag, "t", dir.file("s.txt"), 0, 9999);
  f->ReadStationDescription();
  f->SeekStationStart(Date(2021, 3, 1, 0));
  return f;
}

TEST(StationFile, RecordsCrossSeveralBufferRefills) {
  // 70000 stations make a buffer of 2097152 / (70001 * 8 + 32) = 3 records;
  // eight records need three refills, the last one of two records.
  constexpr int kStations = 70000;
  std::string text = "big\n";
  for (const char* label : {"alt", "x", "y"}) {
    text += std::string(label) + " a b c";
    for (int j = 0; j < kStations; ++j) text += " 1";
    text += "\n";
  }
  text += "free\n";
  for (int h = 0; h < 8; ++h) {
    // The first station holds 10h and the others h, so a mix-up of records or a shift of columns
    // inside the buffer changes a checked value.
    text += "2021 3 1 " + std::to_string(h) + " " + std::to_string(10 * h);
    for (int j = 1; j < kStations; ++j) text += " " + std::to_string(h);
    text += "\n";
  }
  TempDir dir;
  Reader r;
  const std::unique_ptr<StationFile> file = StartedFile(r, dir, text);
  StationFile& f = *file;
  // 70001 * 8 + 32 = 560040 bytes per record fit 3.7 times into the buffer; the fraction is
  // dropped.
  EXPECT_EQ(f.buffer_capacity(), 3);
  const long end = TimeKey(Date(2021, 4, 1, 0));
  for (int pass = 0; pass < 2; ++pass) {
    // Hour 0 has been loaded already, by the seek in the first pass and by the step after Rewind
    // in the second.
    for (int h = 1; h < 8; ++h) {
      ASSERT_FALSE(f.NextStationRow(end)) << h;
      EXPECT_EQ(f.file_date().hour, h);
      EXPECT_EQ(f.value(1), 10 * h);
      // The last station lies at the far end of the row, where a wrong row length would show
      // first.
      EXPECT_EQ(f.value(kStations), h);
    }
    EXPECT_TRUE(f.NextStationRow(end));
    f.Rewind(Date(2021, 3, 1, 0));
    ASSERT_FALSE(f.NextStationRow(end));
    EXPECT_EQ(f.file_date().hour, 0);
  }
}

TEST(StationFile, BufferGrowsWithTheRecordsOfAShortFile) {
  // Two stations give a capacity of 2097152 / (3 * 8 + 32) = 37449 records;
  // 40 records take buffer room for 64 (16, 32, 64), are read in order across
  // each growth, and again after a rewind.
  std::string text = "short\nalt a b c 100 200\nx a b c 1 2\ny a b c 3 4\nfree\n";
  // Hours run on into the next day: h = 39 is 2 March, hour 15. The second station holds -h, so
  // swapped columns are noticed.
  for (int h = 0; h < 40; ++h)
    text += "2021 3 " + std::to_string(1 + h / 24) + " " + std::to_string(h % 24) + " " +
            std::to_string(h) + " " + std::to_string(-h) + "\n";
  TempDir dir;
  Reader r;
  const std::unique_ptr<StationFile> file = StartedFile(r, dir, text);
  StationFile& f = *file;
  EXPECT_EQ(f.buffer_capacity(), 37449);
  // The seek does not use the buffer; room is made only when NextStationRow first needs records.
  EXPECT_EQ(f.buffered_records(), 0u);
  const long end = TimeKey(Date(2021, 4, 1, 0));
  for (int pass = 0; pass < 2; ++pass) {
    for (int h = 1; h < 40; ++h) {
      ASSERT_FALSE(f.NextStationRow(end)) << h;
      EXPECT_EQ(f.file_date().hour, h % 24);
      EXPECT_EQ(f.value(1), h);
      EXPECT_EQ(f.value(2), -h);
    }
    EXPECT_TRUE(f.NextStationRow(end));
    // Counts the room, not the records in it: 40 records need 64 places. The second pass finds the
    // room large enough and leaves it at 64.
    EXPECT_EQ(f.buffered_records(), 64u);
    f.Rewind(Date(2021, 3, 1, 0));
    ASSERT_FALSE(f.NextStationRow(end));
    EXPECT_EQ(f.value(1), 0);
  }
}

TEST(StationFile, AdditionalColumnsTwoDigitYearsAndEndMark) {
  // Two additional columns in every header row and record; years below 100
  // count from 1900; a record of zeros ends the data.
  const char* const text =
      "t\n"
      "a b c d e1 e2 500 600\n"
      "a b c d e1 e2 10 20\n"
      "a b c d e1 e2 30 40\n"
      "\n"
      "99 12 31 23 7 x 1 2\n"
      "99 12 31 24 7 x 3 4\n"
      "0 1 1 0 7 x 5 6\n"
      "0 0 0 0 0 0 0 0\n"
      "2000 1 1 1 7 x 9 9\n";
  TempDir dir;
  WriteFile(dir.file("s.txt"), text);
  Reader r;
  // The 2 is the number of additional columns. They are skipped without being read as numbers,
  // which is why a word such as x may stand there.
  StationFile f(r.diag, "t", dir.file("s.txt"), 2, 9999);
  f.ReadStationDescription();
  ASSERT_EQ(f.station_count(), 2);
  // Station 2 and station 1 of the rows, counted after the four labels and the two additional
  // columns.
  EXPECT_EQ(f.header().altitude[2], 600);
  EXPECT_EQ(f.header().y[1], 30);
  f.SeekStationStart(Date(1999, 12, 31, 23));
  EXPECT_EQ(f.value(2), 2);
  const long end = TimeKey(Date(2001, 1, 1, 0));
  ASSERT_FALSE(f.NextStationRow(end));
  // Hour 24 stays as written and is not turned into hour 0 of the next day.
  EXPECT_TRUE(SameDate(f.file_date(), Date(1999, 12, 31, 24)));
  EXPECT_EQ(f.value(1), 3);
  ASSERT_FALSE(f.NextStationRow(end));
  // Year 0 becomes 1900. This date lies before the previous record and is still delivered, so the
  // order of dates is not enforced here.
  EXPECT_TRUE(SameDate(f.file_date(), Date(1900, 1, 1, 0)));
  // The record of zeros stops the reading although one more record follows and the end key has not
  // been reached.
  EXPECT_TRUE(f.NextStationRow(end));
}

TEST(StationFile, FaultyFilesEndWithTheirCodes) {
  struct Case {
    const char* name;
    std::string text;
    ModelDate start;
    int code;
    std::string message;
  };
  const std::string head = "t\nalt a b c 1 2\nx a b c 1 2\ny a b c 1 2\nfree\n";
  // Code 51 means that the start date is not in the file, 55 that a line cannot be read. The start
  // date must match exactly: a file that begins at hour 5 does not serve a start at hour 2. In
  // "too few values" the line has 4 date words and 1 value, 5 words where 6 are needed.
  const std::vector<Case> cases = {
      {"start missing", head + "2021 1 1 0 1 2\n2021 1 1 1 1 2\n", Date(2021, 1, 1, 2), 51,
       "\nfile FILE dosnt contain date 1.1.2021, hour 2(feof)!"},
      {"file begins after the start", head + "2021 1 1 5 1 2\n", Date(2021, 1, 1, 2), 51,
       "dosnt contain date"},
      {"no records", head, Date(2021, 1, 1, 0), 51, "dosnt contain date"},
      // An empty file holds no record of the start date either.
      {"empty file", "", Date(2021, 1, 1, 0), 51,
       "\nfile FILE dosnt contain date 1.1.2021, hour 0(feof)!"},
      {"blank lines only", "\n  \n\t\n", Date(2021, 1, 1, 0), 51, "dosnt contain date"},
      {"too few values", head + "2021 1 1 0 1 2\n2021 1 1 1 1\n", Date(2021, 1, 1, 1), 55,
       "error in station file FILE, line 7: expected the date, 0 additional columns and 2 "
       "station values, found 5 words"},
      {"value no number", head + "2021 1 1 0 1 x2\n", Date(2021, 1, 1, 0), 55,
       "line 6: the value \"x2\" of station 2 is not a number"},
      {"date no integer", head + "2021 1 1.5 0 1 2\n", Date(2021, 1, 1, 0), 55,
       "line 6: the date word \"1.5\" is not an integer"},
      {"x row short", "t\nalt a b c 1 2\nx a b c 1\ny a b c 1 2\n", Date(2021, 1, 1, 0), 55,
       "line 3: expected 4 labels, 0 additional columns and 2 station values, found 5 words"},
      {"altitude row followed by text", "t\nalt a b c 1 2 z\nx a b c 1 2\ny a b c 1 2\n",
       Date(2021, 1, 1, 0), 55, "line 2: expected"},
      {"x with a decimal comma", "t\nalt a b c 1 2\nx a b c 1 46,5\ny a b c 1 2\n",
       Date(2021, 1, 1, 0), 55, "line 3: the x \"46,5\" of station 2 is not a number"},
      {"y with letters after it", "t\nalt a b c 1 2\nx a b c 1 2\ny a b c 12abc 2\n",
       Date(2021, 1, 1, 0), 55, "line 4: the y \"12abc\" of station 1 is not a number"},
      {"no station", "t\nalt a b c\nx a b c\ny a b c\n", Date(2021, 1, 1, 0), 55,
       "line 2: no station altitude after 4 labels and 0 additional columns"},
      {"header cut short", "t\nalt a b c 1 2\n", Date(2021, 1, 1, 0), 55,
       "line 3: the file ends before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.file("s.txt");
    WriteFile(file, c.text);
    Reader r;
    StationFile f(r.diag, "t", file, 0, 9999);
    // Both calls run inside FatalCode, since a fault in the header rows ends the first and a fault
    // in a record the second.
    EXPECT_EQ(FatalCode([&] {
                f.ReadStationDescription();
                f.SeekStationStart(c.start);
              }),
              c.code);
    std::string message = c.message;
    // Puts the path of the temporary file in place of the placeholder; messages without it are
    // used unchanged.
    if (auto at = message.find("FILE"); at != std::string::npos) message.replace(at, 4, file);
    EXPECT_NE(r.screen.str().find(message), std::string::npos) << r.screen.str();
  }
}

TEST(StationFile, FaultAfterTheStartIsFoundWhenTheBufferIsFilled) {
  TempDir dir;
  const std::string file = dir.file("s.txt");
  WriteFile(file,
            "t\nalt a b c 1 2\nx a b c 1 2\ny a b c 1 2\nfree\n"
            "2021 1 1 0 1 2\n\n2021 1 1 1 1 2\n2021 1 1 2 1\n");
  Reader r;
  StationFile f(r.diag, "t", file, 0, 9999);
  f.ReadStationDescription();
  f.SeekStationStart(Date(2021, 1, 1, 0));
  EXPECT_EQ(FatalCode([&] { f.NextStationRow(TimeKey(Date(2022, 1, 1, 0))); }), 55);
  EXPECT_NE(r.screen.str().find(", line 9: expected"), std::string::npos) << r.screen.str();
}

TEST(StationFile, MissingFileCannotBeOpened) {
  Reader r;
  StationFile f(r.diag, "t", "/nonexistent/stations.txt", 0, 9999);
  // The file is opened by this call; the constructor above does not report anything.
  EXPECT_EQ(FatalCode([&] { f.ReadStationDescription(); }), 49);
  EXPECT_NE(r.screen.str().find("\nerror opening /nonexistent/stations.txt"), std::string::npos);
}

// A directory opens like a file but cannot be read: it cannot be opened.
TEST(StationFile, DirectoryCannotBeOpened) {
  TempDir dir;
  Reader r;
  StationFile f(r.diag, "t", dir.path().string(), 0, 9999);
  // Ends with the same code and message as a missing file, not as an empty one without the start
  // date.
  EXPECT_EQ(FatalCode([&] { f.ReadStationDescription(); }), 49);
  EXPECT_NE(r.screen.str().find("\nerror opening " + dir.path().string()), std::string::npos)
      << r.screen.str();
}

// Whatever follows the values of a record on its line is skipped: more
// values, a comment, a tail of 3000 characters; with additional columns the
// values still begin after them. Every record reads as in the clean file.
TEST(StationFile, RestOfTheRecordLineIsSkipped) {
  std::string long_tail = " 17 -9999 # ";
  while (long_tail.size() < 3000) long_tail += "words and 1.5 numbers ";
  // Cuts the last repetition so that the tail has exactly 3000 characters.
  long_tail.resize(3000);
  // The k after the four labels is the one additional column. The header rows have no tail,
  // because further text there is an error, unlike in the records.
  const std::string head = "t\nalt a b c k 1 2\nx a b c k 1 2\ny a b c k 1 2\nfree\n";
  const std::vector<std::string> records = {"2021 1 1 0 k 1.5 2", "2021 1 1 1 k -3 9999",
                                            "2021 1 1 2 k 4 5"};
  const std::vector<std::vector<double>> values = {{1.5, 2}, {-3, 9999}, {4, 5}};
  // The tail " 3" looks like the value of a third station and must still be ignored; the station
  // count comes from the header alone. c_str() gives the list a single element type.
  for (const std::string tail : {"", " 3", "\t# comment 1 2 3", " x", long_tail.c_str()}) {
    SCOPED_TRACE(tail.substr(0, 16));
    TempDir dir;
    const std::string file = dir.file("s.txt");
    std::string text = head;
    for (const std::string& record : records) text += record + tail + "\n";
    WriteFile(file, text);
    Reader r;
    StationFile f(r.diag, "t", file, 1, 9999);
    f.ReadStationDescription();
    f.SeekStationStart(Date(2021, 1, 1, 0));
    ASSERT_EQ(f.station_count(), 2);
    EXPECT_EQ(std::vector<double>(f.values().begin(), f.values().end()), values[0]);
    // Starts at 1 because the seek has loaded record 0. The record index is also its hour.
    for (std::size_t k = 1; k < records.size(); ++k) {
      ASSERT_FALSE(f.NextStationRow(TimeKey(Date(2022, 1, 1, 0)))) << k;
      EXPECT_TRUE(SameDate(f.file_date(), Date(2021, 1, 1, static_cast<int>(k))));
      EXPECT_EQ(std::vector<double>(f.values().begin(), f.values().end()), values[k]) << k;
    }
  }
}

}  // namespace
}  // namespace torva
