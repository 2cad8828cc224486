#include "app/base/start_state.h"

#include <gtest/gtest.h>

namespace torva {
namespace {

// What each value of the read control parameter asks for, as the sub-models
// read it: 1 and 3 read the state grids, 1 alone the soil model's own
// section, 2 computes from the groundwater-distance grid, 0, 2 and 4 leave
// the storage-content file unread and the snow model leaves it alone on 2 and
// 4. A value outside 0..4 is kept and reads the file, computing its columns.
struct DecodeCase {
  int code;
  bool from_section;
  bool whole_state;
  bool state_grids;
  bool groundwater_grid;
  bool ini_level;
  bool storage_file;
  bool without_storage_file;
};

TEST(StartState, DecodesEveryValueOnce) {
  const DecodeCase cases[] = {
      // code section whole grids gw-grid ini  storage without
      {0, true, false, false, false, true, false, false},
      {1, false, true, true, false, false, true, false},
      {2, false, false, false, true, false, false, true},
      {3, false, false, true, false, false, true, false},
      {4, false, false, false, false, true, false, true},
      {5, false, false, false, false, true, true, false},
      {-1, false, false, false, false, true, true, false},
      {99, false, false, false, false, true, true, false},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.code);
    const StartState s = StartState::Decode(c.code);
    EXPECT_EQ(s.code(), c.code);
    EXPECT_EQ(s.StartsFromSection(), c.from_section);
    EXPECT_EQ(s.ReadsWholeState(), c.whole_state);
    EXPECT_EQ(s.ReadsStateGrids(), c.state_grids);
    EXPECT_EQ(s.ComputesFromGroundwaterGrid(), c.groundwater_grid);
    EXPECT_EQ(s.ComputesFromIniLevel(), c.ini_level);
    EXPECT_EQ(s.ReadsStorageFile(), c.storage_file);
    EXPECT_EQ(s.WithoutStorageFile(), c.without_storage_file);
  }
  // Before a section is read a sub-model starts as 0 does.
  const StartState none;
  EXPECT_EQ(none.code(), 0);
  EXPECT_TRUE(none.StartsFromSection());
  EXPECT_FALSE(none.ReadsStateGrids());
  EXPECT_FALSE(none.ReadsStorageFile());
}

}  // namespace
}  // namespace torva
