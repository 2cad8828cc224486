// The model side of a coupled run against a partner that runs in a thread:
// the partner writes its grid and its command file, the model waits, reads
// the grid, deletes the files, computes, hands its grid back and replies;
// at the end both finish files hold the finish command.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/base/statistics_list.h"
#include "app/base/sync_files.h"
#include "control/coupling.h"
#include "control/coupling_test_fixture.h"

namespace torva {
namespace {

namespace fs = std::filesystem;
using test::CouplingFixture;
using test::Values;

// Polls for a file; gives up after many looks so that a failing model
// cannot hang the test (no time is measured).
bool AwaitFile(const std::string& path, const std::atomic<bool>& model_failed) {
  for (int look = 0; look < 200000 && !model_failed; ++look) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

TEST(CouplingPartner, ExchangesGridsAndCommandsUntilTheFinishFiles) {
  CouplingFixture f;
  Matrix2 ext;
  CouplingFixture::Set(ext, Values(4, std::vector<double>(3, 0.0)));
  f.host->RegisterGrid(
      3, GridSpec{.data = &ext, .identifier = "GWTableExtern", .rows = RowRange{1, 4}});
  const std::string semaphore = f.dir.file("partner.sem");
  const std::string reply = f.dir.file("model.sem");
  f.Read("[ExternalCoupling]\n1 Coupling mode\n" + semaphore +
         " name of the semaphore file\n1 wait\nI mode\n60 step\n"
         "1 read\ngw.asc GWTableExtern 0 0\n"
         "1 write\nlevel.asc G Other\n"
         "0 stats\n" +
         reply + " reply\nready content\n");
  StatisticsList list;
  f.coupling->BindExternalNames(list, 200);
  ASSERT_TRUE(f.coupling->IsCouplingActive());
  ASSERT_TRUE(f.coupling->HasExternalGroundwaterTable());

  const std::vector<std::string> commands = {"Command=Continue;", "Command=SaveAndContinue;",
                                             "Command=Finish;"};
  std::atomic<bool> model_failed{false};
  std::vector<std::string> replies;
  std::vector<Values> levels;
  std::string done;
  std::thread partner([&] {
    for (std::size_t i = 0; i < commands.size(); ++i) {
      // The grid first, then the command file, which appears at once.
      CouplingFixture::WriteAscii(f.dir.file("in/gw.asc"),
                                  Values(4, std::vector<double>(3, static_cast<double>(i + 1))));
      test::WriteFile(semaphore + ".partner", commands[i]);
      fs::rename(semaphore + ".partner", semaphore);
      if (!AwaitFile(reply, model_failed)) return;
      replies.push_back(test::ReadFile(reply));
      levels.push_back(CouplingFixture::ReadAscii(f.dir.file("out/level.asc")));
      if (i + 1 < commands.size()) fs::remove(reply);
    }
    if (AwaitFile(reply + "_Done", model_failed)) done = test::ReadFile(reply + "_Done");
  });

  // The model: one coupled step per command, as the time loop runs it.
  ExternalCoupling& c = *f.coupling;
  volatile std::sig_atomic_t state = 0;
  std::vector<int> states;
  try {
    for (int step = 1; step <= 3; ++step) {
      states.push_back(
          WaitForFile(f.model.diag, c.GetSemaphoreFile(), c.GetCouplingWaitInterval(), state));
      c.ExchangeExternalGrids({.hour = step, .day = 3, .month = 5, .year = 2003});
      // The model's own work: twice the partner's level.
      for (int r = 1; r <= 4; ++r)
        for (int col = 1; col <= 3; ++col) f.g[r][col] = 2 * ext[r][col];
      c.WriteExternalStats({.hour = step, .day = 3, .month = 5, .year = 2003}, true, false, false,
                           false);
      if (state != kCommandFinish) {
        WriteSemaphore(f.model.diag, c.GetInformSemaphoreFile(), c.GetInformSemaphoreContent());
      } else {
        WriteFinishSemaphore(f.model.diag, c.GetInformSemaphoreFile());
        WriteFinishSemaphore(f.model.diag, c.GetInformSemaphoreFile() + "_Done");
      }
      state = 0;  // the time loop acts on the command and clears it
    }
  } catch (...) {
    model_failed = true;
    partner.join();
    throw;
  }
  partner.join();

  EXPECT_EQ(states, (std::vector<int>{kCommandContinue, kCommandSaveAndContinue, kCommandFinish}));
  EXPECT_EQ(replies, (std::vector<std::string>{"ready", "ready", "Command=Finish;"}));
  EXPECT_EQ(done, "Command=Finish;");
  ASSERT_EQ(levels.size(), 3u);
  for (std::size_t i = 0; i < levels.size(); ++i)
    EXPECT_EQ(levels[i], Values(4, std::vector<double>(3, 2.0 * static_cast<double>(i + 1))));
  // The partner's grid and command file are gone; no temporary file is left.
  EXPECT_FALSE(fs::exists(f.dir.file("in/gw.asc")));
  EXPECT_FALSE(fs::exists(semaphore));
  for (const auto& e : fs::directory_iterator(f.dir.path()))
    EXPECT_EQ(e.path().filename().string().find("Torva_Vex_temporary"), std::string::npos);
}

}  // namespace
}  // namespace torva
