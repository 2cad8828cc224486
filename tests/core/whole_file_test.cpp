#include "core/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

namespace fs = std::filesystem;

test::ConsoleRun Captured(const std::function<void(DiagStream&)>& action) {
  test::ConsoleRun run;
  run.Capture(action);
  return run;
}
using test::Has;
using test::ReadFile;
using test::WriteFile;

// The file appears under its name only when it is committed; until then the
// earlier file stays, and a file that is dropped leaves nothing behind.
TEST(WholeFile, TheFileReplacesTheEarlierOneOnlyWhenWhole) {
  test::TempDir dir;
  const std::string path = dir.file("grid");
  WriteFile(path, "earlier");
  const test::ConsoleRun run = Captured([&](DiagStream& diag) {
    WholeFile f(path, "w");
    ASSERT_TRUE(f.is_open());
    std::fputs("later", f.get());
    f.Check(diag);
    EXPECT_EQ(ReadFile(path), "earlier");
    EXPECT_EQ(ReadFile(path + ".partial"), "later");
    f.Commit(diag);
  });
  EXPECT_EQ(run.code, -1) << run.screen;
  EXPECT_EQ(ReadFile(path), "later");
  EXPECT_FALSE(fs::exists(path + ".partial"));
  {
    WholeFile dropped(path, "w");
    std::fputs("lost", dropped.get());
  }
  EXPECT_EQ(ReadFile(path), "later");
  EXPECT_FALSE(fs::exists(path + ".partial"));
}

// A write that fails is FATAL 18 naming the file: a device without room (it
// is written as it is, not renamed), a folder in the file's place (the
// rename fails).
TEST(WholeFile, AFailedWriteIsFatal18NamingTheFile) {
  test::TempDir dir;
  fs::create_directory(dir.file("taken"));
  for (const std::string& path : {std::string("/dev/full"), dir.file("taken")}) {
    const test::ConsoleRun run = Captured([&](DiagStream& diag) {
      WholeFile f(path, "w");
      ASSERT_TRUE(f.is_open());
      std::fputs("text", f.get());
      f.Commit(diag);
    });
    EXPECT_EQ(run.code, kCodeWriteError) << path;
    EXPECT_TRUE(Has(run.screen, "error writing \"" + path + "\" (")) << run.screen;
    EXPECT_FALSE(fs::exists(path + ".partial"));
  }
  EXPECT_TRUE(fs::is_directory(dir.file("taken")));
  // A table's appended rows are checked at their flush.
  std::FILE* full = std::fopen("/dev/full", "a");
  ASSERT_NE(full, nullptr);
  std::fputs("row\n", full);
  const test::ConsoleRun rows =
      Captured([&](DiagStream& diag) { CheckAppendedRows(diag, full, "/dev/full"); });
  std::fclose(full);
  EXPECT_EQ(rows.code, kCodeWriteError);
  EXPECT_TRUE(Has(rows.screen, "error writing \"/dev/full\" (No space left on device)"));
}

// Sections of a storage file: inside a stage they go to one temporary file
// that replaces the earlier file when the stage is committed; a stage that
// ends without its commit (a fatal error on the way) leaves the earlier file.
// Outside a stage each section is whole by itself, and an appended one
// follows the file as it lies.
TEST(StateSection, TheSectionsOfAStageReplaceTheFileTogether) {
  test::TempDir dir;
  const std::string path = dir.file("state.ftz");
  WriteFile(path, "[old]\n");
  const auto section = [&](DiagStream& diag, bool append, const char* text) {
    StateSection s(diag, path, append, "the section");
    std::fputs(text, s.get());
    s.Finish();
  };
  const test::ConsoleRun run = Captured([&](DiagStream& diag) {
    {
      StateFileStage stage(diag);
      section(diag, false, "[a]\n");
      section(diag, true, "[b]\n");
      EXPECT_EQ(ReadFile(path), "[old]\n");
    }
    EXPECT_EQ(ReadFile(path), "[old]\n");
    EXPECT_FALSE(fs::exists(path + ".partial"));
    StateFileStage stage(diag);
    section(diag, false, "[a]\n");
    section(diag, true, "[b]\n");
    stage.Commit();
  });
  EXPECT_EQ(run.code, -1) << run.screen;
  EXPECT_EQ(ReadFile(path), "[a]\n[b]\n");
  const test::ConsoleRun alone = Captured([&](DiagStream& diag) { section(diag, true, "[c]\n"); });
  EXPECT_EQ(ReadFile(path), "[a]\n[b]\n[c]\n");
  const test::ConsoleRun missing = Captured(
      [&](DiagStream& diag) { StateSection s(diag, dir.file("no/state"), false, "the section"); });
  EXPECT_EQ(missing.code, kCodeWriteError);
  EXPECT_TRUE(
      Has(missing.screen, "the section could not be written to the storage content file \"" +
                              dir.file("no/state") + "\""));
}

}  // namespace
}  // namespace torva
