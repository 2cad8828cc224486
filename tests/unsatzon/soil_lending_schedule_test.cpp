// The fixed lending schedule of TORVA_SOIL_LEND.
#include "unsatzon/soil_lending_schedule.h"

#include <gtest/gtest.h>

namespace torva {
namespace {

TEST(SoilLendingSchedule, ReadsEntriesLoansAndRowRanges) {
  const auto schedule = ParseSoilLendingSchedule("3:1>2:40-45,0>0:7;6:2>0:10;9:;");
  ASSERT_TRUE(schedule.has_value());
  EXPECT_FALSE(schedule->off);
  // A lone row such as 7 becomes the range 7 to 7, and "9:" gives an entry without loans, so from
  // step 9 nothing is lent.
  const std::vector<SoilLendingEntry> expected = {
      {3, {{1, 2, 40, 45}, {0, 0, 7, 7}}}, {6, {{2, 0, 10, 10}}}, {9, {}}};
  EXPECT_EQ(schedule->entries, expected);

  // In force from its step until the next entry.
  EXPECT_EQ(EntryInForce(*schedule, 2), nullptr);
  EXPECT_EQ(EntryInForce(*schedule, 3), &schedule->entries[0]);
  // Step 8 lies between the entries of steps 6 and 9, so the earlier one still holds.
  EXPECT_EQ(EntryInForce(*schedule, 8), &schedule->entries[1]);
  EXPECT_EQ(EntryInForce(*schedule, 100), &schedule->entries[2]);

  const auto off = ParseSoilLendingSchedule("off");
  ASSERT_TRUE(off.has_value());
  EXPECT_TRUE(off->off);
  EXPECT_TRUE(ParseSoilLendingSchedule("")->entries.empty());
}

TEST(SoilLendingSchedule, RefusesWhatIsNoSchedule) {
  // Among these, steps and rows of 0, a repeated step 3, step 2 after 4 and the falling range 5-4
  // are refused; a trailing comma is too, unlike the trailing semicolon accepted above.
  for (const char* text :
       {"1", "0:1>2:3", "3:1>2:4;3:1>2:5", "4:1>2:4;2:", "1:1>2", "1:1>2:", "1:1-2:3", "1:1>2:5-4",
        "1:1>2:0", "1:-1>2:3", "1:1>2:3x", "1:1>2:3,", "1:1>2:3;x", "1:1>2:3-", "OFF"})
    EXPECT_FALSE(ParseSoilLendingSchedule(text).has_value()) << text;
}

}  // namespace
}  // namespace torva
