#include "app/base/sync_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/signals.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

namespace fs = std::filesystem;
using test::FilesIn;

struct CommandCase {
  const char* line;
  int current;
  int expected;
};

TEST(SyncFiles, CommandWordsMapToCommandStates) {
  const std::vector<CommandCase> cases = {
      {"Command=SaveAndContinue;", 0, 3},
      {"Command=Continue;", 2, 0},
      {"Command=Finish;", 0, 1},
      {"Command=StopWithoutSaving", 0, 2},
      {"Command=StopWithoutSaving;", 3, 2},
      // A word with none of the four leaves the state as it was.
      {"Command=Pause;", 3, 3},
      {"Command=Pause;", 0, 0},
      // Text before the key is passed over; the words are found inside the word.
      {"partner: Command=Finish;", 0, 1},
      {"Command=NowFinish_2;", 0, 1},
      // The word ends at the first character other than a letter, digit or '_'.
      {"Command=Stop Finish;", 0, 0},
      {"Command= Finish;", 3, 3},
      {"Command=Finish\r", 0, 1},
      // Without the key nothing changes.
      {"Finish", 0, 0},
      {"command=Finish;", 3, 3},
      {"", 1, 1},
  };
  for (const CommandCase& c : cases)
    EXPECT_EQ(CommandFromLine(c.line, c.current), c.expected) << c.line;
}

struct SyncFixture {
  test::TempDir dir;
  std::ostringstream screen;
  DiagStream diag{screen};
  std::istringstream keyboard;
  volatile std::sig_atomic_t state = 0;
  std::vector<long> pauses;
  // Runs at every pause: the simulated partner.
  std::function<void(int)> partner;

  WaitHooks Hooks() {
    WaitHooks hooks;
    hooks.input = &keyboard;
    hooks.pause = [this](std::chrono::milliseconds ms) {
      pauses.push_back(static_cast<long>(ms.count()));
      if (partner) partner(static_cast<int>(pauses.size()));
    };
    return hooks;
  }
};

TEST(SyncFiles, WaitReadsOnlyTheFirstLineAndLeavesTheFile) {
  SyncFixture f;
  const std::string path = f.dir.file("partner.sem");
  test::WriteFile(path, "Command=Finish;\nCommand=Continue;\n");
  EXPECT_EQ(WaitForFile(f.diag, path, 100, f.state, f.Hooks()), kCommandFinish);
  EXPECT_EQ(f.state, kCommandFinish);
  EXPECT_TRUE(f.pauses.empty());
  EXPECT_TRUE(fs::exists(path));
  EXPECT_NE(f.screen.str().find("waiting for external synchronisation file " + path + "..."),
            std::string::npos);
  EXPECT_NE(f.screen.str().find("found it! "), std::string::npos);

  // A command on the second line is not read.
  test::WriteFile(path, "ready\nCommand=StopWithoutSaving;\n");
  f.state = 0;
  EXPECT_EQ(WaitForFile(f.diag, path, 100, f.state, f.Hooks()), 0);
}

TEST(SyncFiles, OnlyTheFirst2400CharactersOfTheLineAreLookedAt) {
  SyncFixture f;
  const std::string path = f.dir.file("partner.sem");
  // "Command=Finish" ends at character 2400: found.
  test::WriteFile(path, std::string(2386, 'x') + "Command=Finish;");
  EXPECT_EQ(WaitForFile(f.diag, path, 100, f.state, f.Hooks()), kCommandFinish);
  // One character more and the word is cut to "Finis".
  f.state = 0;
  test::WriteFile(path, std::string(2387, 'x') + "Command=Finish;");
  EXPECT_EQ(WaitForFile(f.diag, path, 100, f.state, f.Hooks()), 0);
}

TEST(SyncFiles, DelayReturnsAClockReadingAtLeastTheTicksLater) {
  const std::clock_t start = std::clock();
  EXPECT_GE(Delay(0), start);
  EXPECT_GE(Delay(2000), start + 2000);
}

TEST(SyncFiles, WaitPausesTheIntervalUntilThePartnerWrites) {
  SyncFixture f;
  const std::string path = f.dir.file("partner.sem");
  f.partner = [&](int pause) {
    if (pause == 3) test::WriteFile(path, "Command=SaveAndContinue;");
  };
  EXPECT_EQ(WaitForFile(f.diag, path, 2500, f.state, f.Hooks()), kCommandSaveAndContinue);
  EXPECT_EQ(f.pauses, (std::vector<long>{2500, 2500, 2500}));
}

// An interrupt while waiting asks the question; the answers decide what the
// wait does next.
struct AnswerCase {
  const char* keys;
  const char* file;  // first line of the partner's file
  int questions;     // how often the question is asked
  int expected;      // command state at the end
};

TEST(SyncFiles, InterruptWhileWaitingAsksUntilZeroOrTwo) {
  const std::vector<AnswerCase> cases = {
      // 0: wait on silently; the file's command decides.
      {"0\n", "Command=Finish;", 1, kCommandFinish},
      // 1 and 3 stay set and ask again after the next look.
      {"1\n0\n", "Command=Continue;", 2, kCommandContinue},
      {"3\n3\n", "Command=Pause;", 2, kCommandSaveAndContinue},
      // Anything but a digit counts as 0, as does a digit above 3.
      {"x", "Command=Pause;", 1, kCommandContinue},
      {"7", "Command=Pause;", 1, kCommandContinue},
      // No answer at all.
      {"", "Command=Pause;", 1, kCommandContinue},
  };
  for (const AnswerCase& c : cases) {
    SyncFixture f;
    f.keyboard.str(c.keys);
    const std::string path = f.dir.file("partner.sem");
    // The user presses Ctrl-C during the first pause; the partner writes its
    // file during the third.
    SetCurrentCommandState(&f.state);
    ArmCtrlCHandler();
    f.partner = [&](int pause) {
      if (pause == 1) std::raise(SIGINT);
      if (pause == 3) test::WriteFile(path, c.file);
    };
    EXPECT_EQ(WaitForFile(f.diag, path, 10, f.state, f.Hooks()), c.expected) << c.keys;
    EXPECT_EQ(test::CountOf(f.screen.str(), "Ctrl-C pressed while waiting for " + path),
              static_cast<std::size_t>(c.questions))
        << c.keys;
    SetCurrentCommandState(nullptr);
  }
  DefaultCtrlCHandler();
}

TEST(SyncFiles, AnswerTwoCancelsWithStatus98) {
  SyncFixture f;
  // The first answer asks again after one more look; the second cancels.
  f.keyboard.str("1\n2\n");
  f.state = 1;  // an interrupt is pending when the wait begins
  const std::string path = f.dir.file("never.sem");
  EXPECT_EQ(test::FatalCode([&] { WaitForFile(f.diag, path, 10, f.state, f.Hooks()); }), 98);
  EXPECT_EQ(f.pauses.size(), 1u);
  EXPECT_EQ(test::CountOf(f.screen.str(), "Ctrl-C pressed while waiting for " + path), 2u);
  EXPECT_NE(f.screen.str().find("Exception in Modellapplication::WaitForFile() caught!"),
            std::string::npos);
  DefaultCtrlCHandler();
}

TEST(SyncFiles, RepliesAppearUnderTheirNamesWithNothingLeftBehind) {
  SyncFixture f;
  fs::create_directory(f.dir.path() / "sub");
  const std::string reply = f.dir.file("sub/model.sem");
  test::WriteFile(reply, "an older and longer reply");
  WriteSemaphore(f.diag, reply, "ready");
  EXPECT_EQ(test::ReadFile(reply), "ready");
  WriteSemaphore(f.diag, f.dir.file("empty.sem"), "");
  EXPECT_EQ(test::ReadFile(f.dir.file("empty.sem")), "");

  WriteFinishSemaphore(f.diag, reply);
  WriteFinishSemaphore(f.diag, reply + "_Done");
  EXPECT_EQ(test::ReadFile(reply), "Command=Finish;");
  EXPECT_EQ(test::ReadFile(reply + "_Done"), "Command=Finish;");
  EXPECT_EQ(FilesIn(f.dir.path() / "sub"),
            (std::vector<std::string>{"model.sem", "model.sem_Done"}));
  EXPECT_EQ(FilesIn(f.dir.path()), (std::vector<std::string>{"empty.sem", "sub"}));
}

TEST(SyncFiles, TemporaryNameLiesBesideTheReplyAndCarriesTheProcess) {
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(TemporarySemaphoreName("a/b/model.sem"),
            "a/b/Torva_Vex_temporary_semaphore.file." + pid);
  EXPECT_EQ(TemporarySemaphoreName("/model.sem"), "/Torva_Vex_temporary_semaphore.file." + pid);
  EXPECT_EQ(TemporarySemaphoreName("model.sem"), "Torva_Vex_temporary_semaphore.file." + pid);
}

TEST(SyncFiles, AReplyThatCannotBeWrittenIsFatalAndNamesTheFile) {
  SyncFixture f;
  // The directory does not exist: the temporary file cannot be made.
  const std::string missing = f.dir.file("nowhere/model.sem");
  EXPECT_EQ(test::FatalCode([&] { WriteSemaphore(f.diag, missing, "ready"); }), kCodeWriteError);
  EXPECT_NE(f.screen.str().find(missing), std::string::npos);

  // The target is a directory that holds a file: the rename fails, and the
  // temporary file is taken away again.
  const std::string busy = f.dir.file("busy");
  fs::create_directory(busy);
  test::WriteFile(busy + "/inside", "x");
  EXPECT_EQ(test::FatalCode([&] { WriteFinishSemaphore(f.diag, busy); }), kCodeWriteError);
  EXPECT_NE(f.screen.str().find("to the synchronisation file " + busy), std::string::npos);
  EXPECT_EQ(FilesIn(f.dir.path()), (std::vector<std::string>{"busy"}));
}

}  // namespace
}  // namespace torva
