/*
 * Checks the reader of a text list that names one grid file per time step, using small lists
 * written to a temporary directory. The header is read first, then a seek finds the record of the
 * start date, and after that each call for the next row moves one record on until the list or the
 * period ends. The name in the current record and the grid to read are separate results, since a
 * -9999 record refers back to an earlier grid. Rewinding and faulty lists are covered as well.
 */
#include "meteo/grid_list_file.h"

#include <gtest/gtest.h>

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

// One additional column; cell size 50, first cell centre (1025, 2075).
const char* const kList =
    "grids of temperature\n"
    "cellsize a b c extra 50\n"
    "x a b c extra 1025\n"
    "y a b c extra 2075\n"
    "YY MM DD HH extra name\n"
    "2021 6 1 0 q t0.asc\n"
    "2021 6 1 1 q -9999\n"
    "2021 6 1 2 q t2.asc comment\n"
    "\n"
    "2021 6 1 3 q -9999\n";

// The members depend on their order: the stream writes to the screen buffer, and the list needs
// both the stream and the directory. The list gets only a path at first, so the file has to be
// written before the header is read.
struct ListFixture {
  TempDir dir;
  std::ostringstream screen;
  DiagStream diag{screen};
  GridListFile list{diag, "temperature", dir.file("list.txt"), 1};
  explicit ListFixture(const std::string& text = kList) {
    WriteFile(dir.file("list.txt"), text);
    list.ReadStationDescription();
  }
};

// The header values stand in the column of the grid names, behind four date columns and the
// additional one.
TEST(GridListFile, HeaderGivesTheImageGeoreference) {
  ListFixture f;
  EXPECT_EQ(f.list.header().count, 1);
  EXPECT_EQ(f.list.image_cellsize(), 50);
  EXPECT_EQ(f.list.image_x(), 1025);
  EXPECT_EQ(f.list.image_y(), 2075);
}

TEST(GridListFile, RecordsNameTheGridsAndMinus9999KeepsTheLastOne) {
  ListFixture f;
  // The seek already loads the start record, so its name is available before any call for the next
  // row.
  f.list.SeekGridListStart(Date(2021, 6, 1, 0));
  EXPECT_EQ(f.list.grid_name(), "t0.asc");
  EXPECT_EQ(f.list.GridToRead(), "t0.asc");
  // This end lies after the last record, so it is the list that runs out and not the period.
  const long end = TimeKey(Date(2021, 6, 2, 0));
  struct Step {
    int hour;
    const char* listed;
    const char* read;
  };
  // Hour 3 falls back to t2.asc, the latest valid name, and no longer to t0.asc. On the way the
  // reader ignores the word behind t2.asc and skips the blank line.
  for (const Step& s :
       {Step{1, "-9999", "t0.asc"}, Step{2, "t2.asc", "t2.asc"}, Step{3, "-9999", "t2.asc"}}) {
    SCOPED_TRACE(s.hour);
    ASSERT_FALSE(f.list.NextGridListRow(end));
    EXPECT_TRUE(SameDate(f.list.file_date(), Date(2021, 6, 1, s.hour)));
    EXPECT_EQ(f.list.grid_name(), s.listed);
    EXPECT_EQ(f.list.GridToRead(), s.read);
  }
  // The list ends before the end of the period: that ends the data.
  EXPECT_TRUE(f.list.NextGridListRow(end));
  // The failed read leaves the date of the last record in place.
  EXPECT_EQ(f.list.file_date().hour, 3);
}

TEST(GridListFile, RewindReadsTheStartRecordAgain) {
  // Ended by the end of the period (the list is closed) and by the end of
  // the list (still open).
  for (const long end : {TimeKey(Date(2021, 6, 1, 2)), TimeKey(Date(2021, 7, 1, 0))}) {
    SCOPED_TRACE(end);
    ListFixture f;
    f.list.SeekGridListStart(Date(2021, 6, 1, 1));
    while (!f.list.NextGridListRow(end)) {
    }
    f.list.Rewind(Date(2021, 6, 1, 1));
    // Unlike after a seek, the first call after a rewind delivers the start record itself; the one
    // after it moves on to hour 2.
    ASSERT_FALSE(f.list.NextGridListRow(end));
    EXPECT_TRUE(SameDate(f.list.file_date(), Date(2021, 6, 1, 1)));
    EXPECT_EQ(f.list.grid_name(), "-9999");
    ASSERT_FALSE(f.list.NextGridListRow(end));
    EXPECT_TRUE(SameDate(f.list.file_date(), Date(2021, 6, 1, 2)));
    EXPECT_EQ(f.list.grid_name(), "t2.asc");
  }
}

TEST(GridListFile, EndOfPeriodClosesTheList) {
  ListFixture f;
  f.list.SeekGridListStart(Date(2021, 6, 1, 0));
  const long end = TimeKey(Date(2021, 6, 1, 1));
  // A record stamped exactly with the end of the period is still delivered; only the following
  // call reports the end and closes the list.
  ASSERT_FALSE(f.list.NextGridListRow(end));
  EXPECT_TRUE(f.list.is_open());
  EXPECT_TRUE(f.list.NextGridListRow(end));
  EXPECT_FALSE(f.list.is_open());
}

TEST(GridListFile, Minus9999BeforeAnyGridIsFatal) {
  ListFixture f;
  // The seek passes over t0.asc at hour 0, but a skipped record does not count as a last valid
  // name, so starting on -9999 leaves nothing to fall back on.
  f.list.SeekGridListStart(Date(2021, 6, 1, 1));
  EXPECT_EQ(FatalCode([&] { f.list.GridToRead(); }), 1050);
  EXPECT_NE(f.screen.str().find("interpolation method 9 (read from grid) no valid grid name was "
                                "found (-9999 as input) and no last valid grid name present"),
            std::string::npos);
}

TEST(GridListFile, FaultyListsEndWithTheirCodes) {
  const std::string head = "t\nc a b c extra 50\nx a b c extra 1\ny a b c extra 2\nfree\n";
  struct Case {
    const char* name;
    std::string text;
    int code;
    std::string message;
  };
  // The first list ends at hour 0 while hour 5 is sought. The second has four date words and one
  // additional column, five words where six are needed. The third name is one character over the
  // limit of 2400.
  const std::vector<Case> cases = {
      {"start missing", head + "2021 6 1 0 q a.asc\n", 51,
       "\nfile FILE dosnt contain date 1.6.2021, hour 5(feof)!"},
      {"no grid name", head + "2021 6 1 5 q\n", 55,
       "error in grid list FILE, line 6: expected the date, 1 additional columns and a grid "
       "file name, found 5 words"},
      {"grid name too long", head + "2021 6 1 5 q " + std::string(2401, 'g') + "\n", 55,
       "line 6: the grid file name is longer than 2400 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The header is read here, outside the check for the fatal code, so the expected code has to
    // come from the seek.
    ListFixture f(c.text);
    EXPECT_EQ(FatalCode([&] { f.list.SeekGridListStart(Date(2021, 6, 1, 5)); }), c.code);
    std::string message = c.message;
    // The path is known only at run time, so it replaces the word FILE; a message without that
    // word is compared as it stands.
    if (auto at = message.find("FILE"); at != std::string::npos)
      message.replace(at, 4, f.dir.file("list.txt"));
    EXPECT_NE(f.screen.str().find(message), std::string::npos) << f.screen.str();
  }
}

}  // namespace
}  // namespace torva
