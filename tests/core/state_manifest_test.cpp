/*
 * Checks the record that guards saved model states: a checksum over file contents, date steps
 * across month and year ends, and the manifest that ties both together. The main test writes two
 * small state files, reads the manifest back as text, then damages the folder or changes the run's
 * arguments and compares the code and message of each check. The manifest writer's settings and
 * the memory of folders already checked outlive a single call, so the test resets them at its
 * start, between checks and at its end.
 */
#include "core/state_manifest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/whole_file.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

namespace fs = std::filesystem;
using test::Has;
using test::ReadFile;
using test::WriteFile;

// The published FNV-1a 64 values of "" and "a", and the sum of a file.
TEST(StateManifest, TheChecksumIsFnv1a64) {
  Fnv1a64 empty;
  EXPECT_EQ(empty.value(), 0xcbf29ce484222325ULL);
  Fnv1a64 a;
  a.Add("a", 1);
  EXPECT_EQ(a.value(), 0xaf63dc4c8601ec8cULL);
  test::TempDir dir;
  WriteFile(dir.file("a"), "a");
  std::uint64_t size = 0, checksum = 0;
  // The sum taken from disk must equal the one built in memory, here over the single byte "a".
  ASSERT_TRUE(FileChecksum(dir.file("a"), size, checksum));
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(checksum, a.value());
}

TEST(StateManifest, TheNextStepFollowsTheCalendar) {
  // Dates are given as hour, day, month, year. One hour after 23 h is 00 h of the next day, and
  // 2020 is a leap year, so 28 February leads to the 29th.
  EXPECT_EQ(ManifestDateText(HoursLater({23, 28, 2, 2020}, 1)), "2020-02-29 00 h");
  EXPECT_EQ(ManifestDateText(HoursLater({23, 31, 12, 2019}, 1)), "2020-01-01 00 h");
  EXPECT_EQ(ManifestDateText(HoursLater({0, 30, 4, 2021}, 24)), "2021-05-01 00 h");
  // Daily steps are stamped 24 h.
  EXPECT_EQ(ManifestDateText(HoursLater({24, 31, 3, 2020}, 24)), "2020-04-01 24 h");
}

// State files written through WholeFile are summed on their way and listed
// in the manifest written after them; the manifest is marked incomplete
// from the first state file to the manifest itself; a folder read as state
// is checked against it, and what differs is named.
TEST(StateManifest, AStateIsListedWholeAndCheckedByItsManifest) {
  ForgetStateManifests();
  SetManifestWriter(true, "torvavcz");
  test::TempDir dir;
  const std::string folder = dir.path().string();
  // The state holds the end of step 02 h; with the step of 1 hour passed to WriteStateManifests,
  // the run that continues from it must start at 03 h.
  const ModelDate after{2, 1, 5, 2020};
  const ModelDate start{3, 1, 5, 2020};
  test::ConsoleRun run;
  run.Capture([&](DiagStream& diag) {
    StateWriteScope state;
    WholeFile a(dir.file("a.grid"), "w");
    std::fputs("first state file", a.get());
    a.Commit(diag);
    // Read between the two commits: a run that stops here leaves a folder whose manifest says its
    // state is not whole.
    EXPECT_TRUE(Has(ReadFile(dir.file(kStateManifestName)), "status              incomplete"));
    WholeFile b(dir.file("b.grid"), "w");
    std::fputs("second", b.get());
    b.Commit(diag);
    WriteStateManifests(diag, {TakePendingStateLines()}, after, 1);
  });
  // A code of -1 means that no fatal error ended the captured action.
  ASSERT_EQ(run.code, -1) << run.screen;
  const std::string manifest = ReadFile(dir.file(kStateManifestName));
  EXPECT_TRUE(Has(manifest,
                  "status              complete\nstate after step    2020-05-01 02 h\n"
                  "next step           2020-05-01 03 h\nfiles               2\n"))
      << manifest;
  // The expected row is built from a separately computed sum, so it also pins the column layout.
  Fnv1a64 sum;
  sum.Add("second", 6);
  char line[96];
  std::snprintf(line, sizeof line, "             6  %016llx  2020-05-01 02 h  b.grid\n",
                static_cast<unsigned long long>(sum.value()));
  EXPECT_TRUE(Has(manifest, line)) << manifest;

  struct Case {
    const char* name;
    std::function<void()> change;
    ModelDate start;
    const char* program;
    int code;
    std::string text;
  };
  // "second!" has 7 bytes against the listed 6, so its size gives it away; "secont" keeps 6 bytes,
  // so only the checksum can tell. The other start is 04 h where the manifest expects 03 h.
  const Case cases[] = {
      {"whole", [] {}, start, "torvavcz", 0, ""},
      {"missing", [&] { fs::remove(dir.file("a.grid")); }, start, "torvavcz", kCodeGridOpen,
       "the state file \"" + dir.file("a.grid") + "\" listed in the state manifest"},
      {"longer", [&] { WriteFile(dir.file("b.grid"), "second!"); }, start, "torvavcz",
       kCodeStorageContent, "has 7 bytes, the state manifest"},
      {"same size", [&] { WriteFile(dir.file("b.grid"), "secont"); }, start, "torvavcz",
       kCodeStorageContent, "(same size, other content)"},
      {"another start",
       [] {},
       {4, 1, 5, 2020},
       "torvavcz",
       kCodeStorageContent,
       "but this run starts with step 2020-05-01 04 h"},
      {"another program", [] {}, start, "torvavzo", kCodeStorageContent, "was written by torvavcz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both contents are kept and written back after the check, which also recreates a removed
    // a.grid, so each case starts from the whole state.
    const std::string a = ReadFile(dir.file("a.grid"));
    const std::string b = ReadFile(dir.file("b.grid"));
    c.change();
    // Without this, the folder would count as checked after the first case and the later ones
    // would return code 0.
    ForgetStateManifests();
    const ManifestCheck check = CheckStateManifest(folder, c.program, c.start);
    EXPECT_EQ(check.code, c.code) << check.text;
    EXPECT_TRUE(Has(check.text, c.text)) << check.text;
    EXPECT_TRUE(check.warning.empty());
    WriteFile(dir.file("a.grid"), a);
    WriteFile(dir.file("b.grid"), b);
  }
  // Checked once per folder and run; without a manifest only a warning.
  EXPECT_EQ(CheckStateManifest(folder, "torvavzo", start).code, 0);
  fs::remove(dir.file(kStateManifestName));
  // The folder was checked just above, so it must be forgotten again for the missing manifest to
  // be noticed.
  ForgetStateManifests();
  const ManifestCheck old = CheckStateManifest(folder, "torvavcz", start);
  EXPECT_EQ(old.code, 0);
  EXPECT_TRUE(Has(old.warning, "has no state manifest")) << old.warning;
  ForgetStateManifests();
  // Switches the manifest writer off again, so that later tests in the same process do not inherit
  // it.
  SetManifestWriter(false, "torva");
}

}  // namespace
}  // namespace torva
