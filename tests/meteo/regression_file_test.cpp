/*
 * Checks RegressionFile on small files built in memory and written to a temporary directory, once
 * as text and once as binary. Parameters are running numbers, so a value that lands in the wrong
 * field shows at once. A test seeks the start record, steps with NextRegressionRecord until that
 * returns true, and may Rewind and step again; date and parameters are read from the file object
 * after each step. Faulty input has to end in a fatal code, with its text on the string stream
 * behind DiagStream.
 */
#include "meteo/regression_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

// Shifting yields the lowest byte first whatever the byte order of the host: 2021 = 0x7E5 becomes
// E5 07 and six zero bytes.
void PutLittleEndian(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// One binary record: the date, then parameters first, first + 1, ...
std::string BinaryRecord(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                         double first) {
  std::string out;
  for (std::int64_t v : {year, month, day, hour})
    PutLittleEndian(out, static_cast<std::uint64_t>(v));
  // Four date words and eleven parameters of 8 bytes each make a record of 120 bytes, with no
  // padding or separator.
  for (int i = 0; i < 11; ++i) {
    const double p = first + i;
    std::uint64_t bits = 0;
    // Copies the bit pattern of the double; a cast would convert the number instead and lose its
    // fraction.
    std::memcpy(&bits, &p, sizeof bits);
    PutLittleEndian(out, bits);
  }
  return out;
}

// A text record with parameters first, first + 1, ...
std::string TextRecord(const std::string& date, double first) {
  std::string out = date;
  // With the four date words this gives the 15 words of a record. to_string writes six decimals,
  // which keeps the whole numbers used here exact.
  for (int i = 0; i < 11; ++i) out += " " + std::to_string(first + i);
  return out + "\n";
}

TEST(RegressionFile, FirstFiveBytesTellTextFromBinary) {
  struct Case {
    const char* head;
    std::size_t count;
    bool text;
  };
  // The letters must match in case and the third byte is free, while a count of 4 or 0 is not
  // text.
  const std::vector<Case> cases = {
      {"jr mo", 5, true},  {"jrXmo", 5, true}, {"jr\tmo", 5, true}, {"jr mx", 5, false},
      {"Jr mo", 5, false}, {"jr m", 4, false}, {"", 0, false},
  };
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.head);
    EXPECT_EQ(IsTextRegressionHeader(bytes, c.count), c.text) << c.head;
  }
}

TEST(RegressionFile, TextAndBinaryFilesGiveTheSameRecords) {
  // Records of 1.1.2021 hours 0 to 3 with parameters 10h+1 .. 10h+11; the
  // record of hour 2 writes its year as 121 (years up to 999 count from 1900).
  std::string text = "jr mo regression parameters\n";
  std::string binary;
  for (int h = 0; h < 4; ++h) {
    const int year = h == 2 ? 121 : 2021;
    text += TextRecord(std::to_string(year) + " 1 1 " + std::to_string(h), 10 * h + 1);
    binary += BinaryRecord(year, 1, 1, h, 10 * h + 1);
  }
  TempDir dir;
  WriteFile(dir.file("r.txt"), text);
  WriteFile(dir.file("r.bin"), binary);
  for (const char* name : {"r.txt", "r.bin"}) {
    SCOPED_TRACE(name);
    std::ostringstream screen;
    DiagStream diag(screen);
    RegressionFile f(diag, "temperature", dir.file(name));
    // The start is the second record, so the seek has to pass over hour 0. Hour 1 holds 11 to 21.
    f.SeekRegressionStart(Date(2021, 1, 1, 1));
    EXPECT_EQ(f.is_text(), std::string(name) == "r.txt");
    const RegressionSet& p = f.parameters();
    EXPECT_TRUE(SameDate(f.date(), Date(2021, 1, 1, 1)));
    EXPECT_EQ(p.a[1], 11);
    EXPECT_EQ(p.b[1], 12);
    EXPECT_EQ(p.z_low, 13);
    EXPECT_EQ(p.a[2], 14);
    EXPECT_EQ(p.b[2], 15);
    EXPECT_EQ(p.z_high, 16);
    EXPECT_EQ(p.a[3], 17);
    EXPECT_EQ(p.b[3], 18);
    EXPECT_EQ(p.c0, 19);
    EXPECT_EQ(p.cx, 20);
    EXPECT_EQ(p.cy, 21);

    // Hour 5 lies after the last record, so the end of the file stops the reading, not this key.
    const long end = TimeKey(Date(2021, 1, 1, 5));
    // After Rewind the next step delivers the start record itself. A pass therefore ends where the
    // seek left the file, and the second pass must find the same values.
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_FALSE(f.NextRegressionRecord(end, true));
      EXPECT_TRUE(SameDate(f.date(), Date(2021, 1, 1, 2)));
      EXPECT_EQ(f.parameters().a[1], 21);
      ASSERT_FALSE(f.NextRegressionRecord(end, true));
      EXPECT_EQ(f.date().hour, 3);
      EXPECT_EQ(f.parameters().cy, 41);
      EXPECT_TRUE(f.NextRegressionRecord(end, true));  // the file ends
      EXPECT_EQ(f.date().hour, 3);
      f.Rewind(Date(2021, 1, 1, 1));
      ASSERT_FALSE(f.NextRegressionRecord(end, true));
      EXPECT_TRUE(SameDate(f.date(), Date(2021, 1, 1, 1)));
      EXPECT_EQ(f.parameters().a[1], 11);
    }
  }
}

TEST(RegressionFile, EndKeyEndsTheDataOnlyWhenAsked) {
  TempDir dir;
  std::string text = "jr mo\n";
  for (int h = 0; h < 4; ++h) text += TextRecord("2021 1 1 " + std::to_string(h), h);
  WriteFile(dir.file("r.txt"), text);
  struct Case {
    bool check_end;
    int records;  // records used after the start record
  };
  // The record at the end key is still used: with the check on, hour 1 counts and the next call
  // returns true; with it off, hours 1, 2 and 3 count before the file ends.
  for (const Case& c : {Case{true, 1}, Case{false, 3}}) {
    std::ostringstream screen;
    DiagStream diag(screen);
    RegressionFile f(diag, "t", dir.file("r.txt"));
    f.SeekRegressionStart(Date(2021, 1, 1, 0));
    int records = 0;
    while (!f.NextRegressionRecord(TimeKey(Date(2021, 1, 1, 1)), c.check_end)) ++records;
    EXPECT_EQ(records, c.records) << c.check_end;
  }
}

TEST(RegressionFile, FaultyFilesEndWithTheirCodes) {
  struct Case {
    const char* name;
    std::string content;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"text without the start", "jr mo\n" + TextRecord("2021 1 1 0", 1), 51,
       "\nEOF reached: FILE, date 1.1.2021, 5. h not found!"},
      {"binary without the start", BinaryRecord(2021, 1, 1, 0, 1), 51, "\nEOF reached: FILE"},
      {"empty file", "", 51, "EOF reached"},
      {"text record short", "jr mo\n\n2021 1 1 0 1 2 3 4 5 6 7 8 9 10\n", 55,
       "error in regression file FILE, line 3: expected the date and 11 parameters, found 14 "
       "words"},
      {"text parameter no number", "jr mo\n2021 1 1 0 1 2 3 4 5 6 7 8 9 10 y\n", 55,
       "line 2: parameter 11 \"y\" is not a number"},
      {"binary record cut", BinaryRecord(2021, 1, 1, 0, 1) + "abc", 55,
       "error in regression file FILE: the record at byte 120 holds 3 of 120 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.file("r.dat");
    WriteFile(file, c.content);
    std::ostringstream screen;
    DiagStream diag(screen);
    RegressionFile f(diag, "t", file);
    // Hour 5 is in none of the files, so the seek reads on until it meets the fault or the end.
    EXPECT_EQ(FatalCode([&] { f.SeekRegressionStart(Date(2021, 1, 1, 5)); }), c.code);
    std::string message = c.message;
    // The path is known only at run time and replaces the placeholder; messages without one are
    // searched for as they stand.
    if (auto at = message.find("FILE"); at != std::string::npos) message.replace(at, 4, file);
    EXPECT_NE(screen.str().find(message), std::string::npos) << screen.str();
  }
  std::ostringstream screen;
  DiagStream diag(screen);
  // The constructor stands outside FatalCode: a file that cannot be opened is reported by the
  // seek.
  RegressionFile f(diag, "t", "/nonexistent/r.dat");
  EXPECT_EQ(FatalCode([&] { f.SeekRegressionStart(Date(2021, 1, 1, 5)); }), 49);
  EXPECT_NE(screen.str().find("\nerror opening file /nonexistent/r.dat"), std::string::npos);
}

}  // namespace
}  // namespace torva
