/*
 * Exercises the external coupling from its control-file section through to the exchange of grids
 * with the partner model. In the fixture-based tests, Read writes the control text to a temporary
 * file and ReadSettings parses it; BindExternalNames then ties the parsed names to registered
 * grids and statistics entries, and ExchangeExternalGrids reads the partner's files. The order
 * matters: grids and statistics entries have to be registered before the binding, and the binding
 * has to come before the exchange. Failures that end the run are checked by the code from
 * FatalCode and by the message collected in the fixture's screen stream.
 */
#include "control/coupling.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/base/statistics_list.h"
#include "control/coupling_test_fixture.h"
#include "core/fatal.h"
#include "grids/input_files.h"

namespace torva {
namespace {

namespace fs = std::filesystem;
using test::CouplingFixture;
using test::FatalCode;
using test::FilesIn;
using test::kOut;
using test::Values;

// Values come first on each line and the words behind them are remarks. The entry blocks start
// with a count: a read entry has four words (file, internal name, fill code, rename code), a write
// entry three (file, internal name, write code). A block without entries still needs its line with
// 0.
constexpr const char* kExample =
    "[model_time]\n"
    "1 x\n"
    "[ExternalCoupling]\n"
    "1            Coupling mode\n"
    "partner.sem  name of the semaphore file\n"
    "500          wait interval for scanning for external grids\n"
    "D            Coupling mode for external grids (I, H, D, M or Y)\n"
    "60           the external model's timestep in minutes\n"
    "1            number external grids (to read)\n"
    "exchange/gwtable.asc GWTableExtern 1 0\n"
    "1            number external grids (to write)\n"
    "exchange/g.asc G SumTotal_D\n"
    "0            number external Stats (to write)\n"
    "model.sem    semaphore file name for informing the external model\n"
    "ready        semaphore Content for informing the external model\n";

TEST(CouplingSettings, ReadsTheSection) {
  CouplingFixture f;
  f.Read(kExample);
  const ExternalCoupling& c = *f.coupling;
  EXPECT_EQ(c.mode(), 1);
  EXPECT_TRUE(c.IsCouplingActive());
  EXPECT_EQ(c.GetSemaphoreFile(), "partner.sem");
  EXPECT_EQ(c.GetCouplingWaitInterval(), 500);
  EXPECT_EQ(c.GetCouplingGridMode(), 'D');
  EXPECT_EQ(c.GetExternalTimeStep(), 60);
  ASSERT_EQ(c.read_grids().size(), 1u);
  EXPECT_EQ(c.read_grids()[0].file_name, "exchange/gwtable.asc");
  EXPECT_EQ(c.read_grids()[0].internal_name, "GWTableExtern");
  EXPECT_EQ(c.read_grids()[0].fill_code, 1);
  EXPECT_EQ(c.read_grids()[0].rename_code, 0);
  EXPECT_TRUE(c.HasExternalGroundwaterTable());
  ASSERT_EQ(c.write_grids().size(), 1u);
  const ExternalWriteGrid& w = c.write_grids()[0];
  EXPECT_EQ(w.file_name, "exchange/g.asc");
  EXPECT_EQ(w.internal_name, "G");
  EXPECT_EQ(w.write_code, "SumTotal_D");
  EXPECT_EQ(w.output, CouplingOutput::kSumTotal);
  // The accumulator starts at 0 inside the zone grid and at no-data outside.
  EXPECT_EQ(CouplingFixture::Get(w.accumulator),
            (Values{{kOut, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, kOut}}));
  EXPECT_TRUE(c.statistics().empty());
  EXPECT_EQ(c.GetInformSemaphoreFile(), "model.sem");
  EXPECT_EQ(c.GetInformSemaphoreContent(), "ready");
  // ReadSettings leaves the caller's reader open when it returns, and callers may depend on that.
  EXPECT_TRUE(f.control.is_open());
}

TEST(CouplingSettings, WithoutSectionOrWithModeZeroTheCouplingIsOff) {
  for (const char* text :
       {"[model_time]\n1 x\n", "[ExternalCoupling]\n0 Coupling mode\nnot read at all\n"}) {
    CouplingFixture f;
    // The first text has no section at all; in the second, reading stops at mode 0, so the line
    // behind it is not taken as a semaphore name and the missing lines do no harm. Both must leave
    // the same defaults, a wait interval of 100 and grid mode I.
    f.Read(text);
    const ExternalCoupling& c = *f.coupling;
    EXPECT_EQ(c.mode(), 0) << text;
    EXPECT_FALSE(c.IsCouplingActive());
    EXPECT_EQ(c.GetCouplingWaitInterval(), 100);
    EXPECT_EQ(c.GetCouplingGridMode(), 'I');
    EXPECT_TRUE(c.read_grids().empty());
    EXPECT_TRUE(c.write_grids().empty());
    EXPECT_TRUE(c.statistics().empty());
    EXPECT_TRUE(c.GetSemaphoreFile().empty());
    // Binding has nothing to do.
    StatisticsList list;
    f.coupling->BindExternalNames(list, 200);
  }
}

TEST(CouplingSettings, EntryBlocksReadWordsAcrossLinesAndSkipAfterTheLast) {
  CouplingFixture f;
  // Entries are read word by word, not line by line: b.asc is the fifth word of its line, so it
  // opens the second read entry, which goes on with "B 0 2" on the next line. After the last entry
  // the rest of the line has to be dropped, otherwise "text" would be taken for the count of write
  // grids. In the same way w3.asc starts the third write entry in the middle of a line.
  f.Read(
      "[ExternalCoupling]\n"
      "2 mode: read and bound, but the time loop does not couple\n"
      "in.sem x\n"
      "100 x\n"
      "I x\n"
      "15 x\n"
      "2 read grids\n"
      "a.asc GWTableExternal 2 1 b.asc\n"
      "B 0 2 text behind the last entry\n"
      "3 write grids\n"
      "w1.asc G Sum\n"
      "w2.asc G Mean w3.asc G Other text\n"
      "2 stats\n"
      "s1.txt Q SumTotal_DMY\n"
      "s2.txt T Something more text\n"
      "out.sem x\n"
      "go x\n");
  const ExternalCoupling& c = *f.coupling;
  EXPECT_EQ(c.mode(), 2);
  // Mode 2 is parsed in full like mode 1, yet only mode 1 is reported as active here, so a
  // non-zero mode does not by itself mean that the coupling is active.
  EXPECT_FALSE(c.IsCouplingActive());
  EXPECT_EQ(c.GetCouplingGridMode(), 'I');
  EXPECT_EQ(c.GetExternalTimeStep(), 15);
  ASSERT_EQ(c.read_grids().size(), 2u);
  EXPECT_EQ(c.read_grids()[1].file_name, "b.asc");
  EXPECT_EQ(c.read_grids()[1].internal_name, "B");
  EXPECT_EQ(c.read_grids()[1].fill_code, 0);
  EXPECT_EQ(c.read_grids()[1].rename_code, 2);
  // A name that only begins with it is not the external groundwater table.
  EXPECT_FALSE(c.HasExternalGroundwaterTable());
  ASSERT_EQ(c.write_grids().size(), 3u);
  EXPECT_EQ(c.write_grids()[2].file_name, "w3.asc");
  EXPECT_EQ(c.write_grids()[2].write_code, "Other");
  // Only the summing and averaging codes get an accumulator.
  EXPECT_FALSE(c.write_grids()[0].accumulator.empty());
  EXPECT_FALSE(c.write_grids()[1].accumulator.empty());
  EXPECT_TRUE(c.write_grids()[2].accumulator.empty());
  ASSERT_EQ(c.statistics().size(), 2u);
  // The letters behind the underscore do not change the kind of output: SumTotal_DMY gives
  // kSumTotal just as SumTotal_D does.
  EXPECT_EQ(c.statistics()[0].output, CouplingOutput::kSumTotal);
  EXPECT_EQ(c.statistics()[1].write_code, "Something");
  EXPECT_EQ(c.GetInformSemaphoreFile(), "out.sem");
  EXPECT_EQ(c.GetInformSemaphoreContent(), "go");
}

struct FailureCase {
  std::string body;  // the section after the mode, semaphore and wait lines
  int code;
  const char* message;  // part of the console text
};

// Two codes are kept apart: 10 for a bad grid mode or a broken entry block, 17 for a single-value
// line that is missing or is not a number, such as "sixty".
TEST(CouplingSettings, BadSectionsEndTheRun) {
  const std::string head = "[ExternalCoupling]\n1 x\nin.sem x\n100 x\n";
  // The first body starts with a blank, so the mode letter must stand in the first column; the
  // second shows that a lower-case d is refused. "one" fails as a fill code, and the statistics
  // block announces 2 entries but holds 1.
  const std::vector<FailureCase> cases = {
      {" D x\n60 x\n0 r\n0 w\n0 s\nout.sem x\ngo x\n", 10,
       "error reading Coupling Mode (I, H, D, M or Y) for external gw table grid defaults\n"
       "possible reason: parameter missing or a linefeed \nbefore the end of the parameter block"},
      {"d x\n60 x\n0 r\n0 w\n0 s\nout.sem x\ngo x\n", 10, "error reading Coupling Mode"},
      {"I x\n60 x\n1 r\na.asc A one 1\n0 w\n0 s\nout.sem x\ngo x\n", 10,
       "error reading external (read) grid name/entity/fill code/rename code defaults"},
      {"I x\n60 x\n0 r\n1 w\nw.asc G\n", 10,
       "error reading external (write) grid name/entity/Writecodedefaults"},
      {"I x\n60 x\n0 r\n0 w\n2 s\ns.txt Q Sum\n", 10,
       "error reading external (write) Statfile name/entity/writecodedefaults"},
      // A write code longer than its 49 characters.
      {"I x\n60 x\n0 r\n1 w\nw.asc G " + std::string(50, 'S') + "\n0 s\nout.sem x\ngo x\n", 10,
       "error reading external (write) grid name/entity/Writecode"},
      {"I x\n60 x\n0 r\n0 w\n0 s\nout.sem x\n", 17,
       "semaphore Content for informing the external model"},
      {"I x\nsixty x\n", 17, "the external model's timestep in minutes"},
  };
  for (const FailureCase& c : cases) {
    // A new fixture for each case gives an empty screen stream, so a message left by an earlier
    // case cannot satisfy the search below.
    CouplingFixture f;
    const std::string text = head + c.body;
    EXPECT_EQ(FatalCode([&] { f.Read(text); }), c.code) << c.body;
    EXPECT_NE(f.model.screen.str().find(c.message), std::string::npos) << c.body << "\n---\n"
                                                                       << f.model.screen.str();
  }
}

TEST(CouplingSettings, AControlFileThatCannotBeOpenedIsFatal14) {
  CouplingFixture f;
  const std::string path = f.dir.file("missing.txt");
  // ReadSettings is called directly because the fixture's Read would create the control file
  // first.
  EXPECT_EQ(FatalCode([&] { f.coupling->ReadSettings(f.control, path); }), 14);
  EXPECT_NE(f.model.screen.str().find("error opening " + path), std::string::npos);
}

// A statistics list entry with a name and `width` columns.
StatisticsListEntry Entry(const std::string& name, int width) {
  StatisticsListEntry e;
  e.width = width;
  // The entry's width and the size of its arrays must agree, so both are taken from the same
  // argument.
  e.arrays = StatisticsArrays::Make(width);
  e.arrays->name = name;
  return e;
}

// The entries must supply all three blocks in the order read grids, write grids, statistics, with
// "0" lines for the empty ones, because the two semaphore lines follow directly.
std::string Section(const std::string& entries) {
  return "[ExternalCoupling]\n1 x\nin.sem x\n100 x\nI x\n60 x\n" + entries + "out.sem x\ngo x\n";
}

TEST(CouplingBinding, StatisticsBindToTheFirstNameThatContainsTheInternalName) {
  CouplingFixture f;
  StatisticsList list(5);
  list.Register(Entry("soil moisture_submodel:Soil model", 3));
  list.Register(Entry("runoff Q_submodel:routing", 4));
  list.Register(Entry("Q obs_submodel:routing", 2));
  // The first name is written with an underscore where the list has a blank ("Soil_model" for
  // "Soil model"), since a blank would end the word in the control file; the lookup has to treat
  // the two as equal. "Q" occurs in entries 1 and 2 and binds to entry 1, the lower index, while
  // "obs" occurs only in entry 2.
  f.Read(
      Section("0 r\n0 w\n3 s\n"
              "a.txt moisture_submodel:Soil_model Sum\n"
              "b.txt Q Mean\n"
              "c.txt obs Other\n"));
  f.coupling->BindExternalNames(list, 5);
  const auto& s = f.coupling->statistics();
  EXPECT_EQ(s[0].bound.arrays, list[0].arrays);
  EXPECT_EQ(s[1].bound.arrays, list[1].arrays);
  EXPECT_EQ(s[1].bound.width, 4);
  EXPECT_EQ(s[2].bound.arrays, list[2].arrays);
  // The binding is a copy that shares the table's arrays: new values show.
  list[1].arrays->current[2] = 7.5;
  EXPECT_EQ(s[1].bound.arrays->current[2], 7.5);
  // The list itself stays as it was.
  EXPECT_EQ(list[0].arrays->name, "soil moisture_submodel:Soil model");
}

TEST(CouplingBinding, NamesThatAreNotFoundEndTheRun) {
  struct Case {
    std::string entries;
    int capacity;
    int code;
    const char* message;
  };
  // Each kind of lookup has its own code: 1003 for read grids, 1004 for write grids, 1005 for
  // statistics. The first case asks for "g" while the fixture registers "G", so the match is case
  // sensitive.
  const std::vector<Case> cases = {
      {"1 r\nr.asc g 0 2\n0 w\n0 s\n", 5, 1003,
       "error looking for internal grid to read from r.asc, with internal name \"g\"\n"
       "possible reason: internal name of the grid is wrong (case sensitive!)"},
      {"0 r\n1 w\nw.asc H Sum\n0 s\n", 5, 1004,
       "error looking for internal grid to write to w.asc with internal name \"H\""},
      {"0 r\n0 w\n1 s\ns.txt snow Sum\n", 5, 1005,
       "error looking for zonal statistic with internal name \"snow\"\n"
       "possible reason: name of the statistic entity is wrong (case sensitive!)"},
      // The search ends at the first free entry ...
      {"0 r\n0 w\n1 s\ns.txt late Sum\n", 5, 1005, "internal name \"late\""},
      // ... and at the capacity.
      {"0 r\n0 w\n1 s\ns.txt b_submodel Sum\n", 1, 1005, "internal name \"b_submodel\""},
  };
  for (const Case& c : cases) {
    CouplingFixture f;
    StatisticsList list(5);
    list.Register(Entry("a_submodel:x", 2));
    list.Register(Entry("b_submodel:x", 2));
    // Assigning to index 3 directly, not through Register, leaves index 2 free. With capacity 5
    // the search stops at that gap and does not reach "late"; with capacity 1 it looks at index 0
    // only and misses "b_submodel" at index 1.
    list[3] = Entry("late_submodel:x", 2);  // behind a free entry
    f.Read(Section(c.entries));
    EXPECT_EQ(FatalCode([&] { f.coupling->BindExternalNames(list, c.capacity); }), c.code)
        << c.entries;
    EXPECT_NE(f.model.screen.str().find(c.message), std::string::npos) << c.entries << "\n---\n"
                                                                       << f.model.screen.str();
  }
}

// The partner's grids are read only during the run, and the files handed to
// it are written only then: both are known at the binding, which checks the
// outputs against every file read (FATAL 77 naming both uses).
TEST(CouplingBinding, NoOutputForThePartnerGoesOverAFileTheRunReads) {
  struct Case {
    std::string entries;
    int code;
    std::string message;
  };
  // Write grids go to the out directory, so "../in/gw.asc" becomes out/../in/gw.asc, the same file
  // as the read grid in/gw.asc; the check has to recognise it despite the different spelling. In
  // the last case gw.asc is used on both sides, but in/gw.asc and out/gw.asc are different files
  // and the binding succeeds.
  const std::vector<Case> cases = {
      {"1 r\ngw.asc GWTableExtern 0 1\n1 w\n../in/gw.asc G Sum\n0 s\n", 77,
       "/in/gw.asc that the run reads (grid of the external model, read after each wait "
       "([ExternalCoupling]))"},
      {"0 r\n0 w\n1 s\nOBS s_submodel Sum\n", 77,
       "(zone statistic for the external model ([ExternalCoupling])) is the file "},
      {"1 r\ngw.asc GWTableExtern 0 1\n1 w\ngw.asc G Sum\n1 s\nout.txt s_submodel Sum\n", 0, ""},
  };
  for (const Case& c : cases) {
    // The noted input files are kept outside the fixture and outlive it, so they are cleared
    // before each case and once more after the loop, to keep them from affecting other tests.
    ForgetInputFiles();
    CouplingFixture f;
    // Without this grid the read entry GWTableExtern would end the binding with 1003 before the
    // output check could be seen.
    f.RegisterExternGrid();
    const std::string observed = f.dir.file("observed.txt");
    NoteInputFile(observed, "time series");
    StatisticsList list(5);
    list.Register(Entry("s_submodel:x", 2));
    // The path of the observed file is known only once the temporary directory exists, so the
    // table holds the placeholder OBS and the real path is put in here.
    const bool names_observed = c.entries.find("OBS") != std::string::npos;
    f.Read(Section(names_observed ? test::With(c.entries, "OBS", observed) : c.entries));
    // The second argument is the value returned when nothing fatal happens, which lets the
    // accepted case expect 0. Its empty message is found in any text, so that case is decided by
    // the code alone.
    EXPECT_EQ(FatalCode([&] { f.coupling->BindExternalNames(list, 5); }, 0), c.code) << c.entries;
    EXPECT_NE(f.model.screen.str().find(c.message), std::string::npos) << c.entries << "\n---\n"
                                                                       << f.model.screen.str();
  }
  ForgetInputFiles();
}

using test::InDirectory;

TEST(CouplingExchange, ReadsTheGridsThenRenamesOrDeletesThemWhereTheyWereRead) {
  CouplingFixture f;
  // The semaphore in.sem is named without a directory and is looked for in the working directory,
  // while the grids come from the input directory in/. The guard is declared after the fixture and
  // is therefore destroyed before it.
  InDirectory here(f.dir.path());
  Matrix2 ext;
  Matrix2 kept;
  // Set gives an empty matrix its size before it is registered, and the zeros differ from all
  // values in the partner's files, so a grid that was not read would show.
  CouplingFixture::Set(ext, Values(4, std::vector<double>(3, 0.0)));
  CouplingFixture::Set(kept, Values(4, std::vector<double>(3, 0.0)));
  f.host->RegisterGrid(
      3, GridSpec{.data = &ext, .identifier = "GWTableExtern", .rows = RowRange{1, 4}});
  f.host->RegisterGrid(4, GridSpec{.data = &kept, .identifier = "K", .rows = RowRange{1, 4}});
  f.Read(
      Section("3 r\n"
              "gw.asc GWTableExtern 0 1\n"
              "g.asc G 0 0\n"
              "keep.asc K 0 2\n"
              "0 w\n0 s\n"));
  StatisticsList list;
  f.coupling->BindExternalNames(list, 200);
  const Values gw = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  const Values g = {{0.5, 1, 1.5}, {2, 2.5, 3}, {3.5, 4, 4.5}, {5, 5.5, 6}};
  const Values keep = {{9, 9, 9}, {8, 8, 8}, {7, 7, 7}, {6, 6, 6}};
  CouplingFixture::WriteAscii(f.dir.file("in/gw.asc"), gw);
  CouplingFixture::WriteAscii(f.dir.file("in/g.asc"), g);
  CouplingFixture::WriteAscii(f.dir.file("in/keep.asc"), keep);
  // Files of the same names in the working directory are not the partner's.
  test::WriteFile("gw.asc", "mine");
  test::WriteFile("g.asc", "mine");
  // The semaphore is written last, when all grids are in place, and must exist before the
  // exchange, which deletes it. Every further exchange therefore needs a new one.
  test::WriteFile("in.sem", "Command=Continue;");

  f.coupling->ExchangeExternalGrids({.hour = 7, .day = 3, .month = 5, .year = 2003});
  EXPECT_EQ(CouplingFixture::Get(ext), gw);
  EXPECT_EQ(CouplingFixture::Get(f.g), g);
  EXPECT_EQ(CouplingFixture::Get(kept), keep);
  // Rename code 1: the date and the clock count; 0: deleted; 2: kept.
  std::vector<std::string> files = FilesIn(f.dir.path() / "in");
  // Of three files two remain: gw.asc under its new name and keep.asc, while g.asc is gone. The
  // fixed indices rely on FilesIn returning the names in sorted order.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(std::regex_match(files[0], std::regex("gw\\.asc_2003_05_03_07_[0-9]+"))) << files[0];
  EXPECT_EQ(files[1], "keep.asc");
  EXPECT_EQ(test::ReadFile("gw.asc"), "mine");
  EXPECT_EQ(test::ReadFile("g.asc"), "mine");
  EXPECT_FALSE(fs::exists("in.sem"));

  // The kept grid is read again at the next exchange.
  const Values keep2 = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
  // The first exchange renamed gw.asc and deleted g.asc, so both must be supplied again; keep.asc
  // is still there and is overwritten with other values to show that it is not taken from memory.
  CouplingFixture::WriteAscii(f.dir.file("in/gw.asc"), gw);
  CouplingFixture::WriteAscii(f.dir.file("in/g.asc"), g);
  CouplingFixture::WriteAscii(f.dir.file("in/keep.asc"), keep2);
  test::WriteFile("in.sem", "Command=Continue;");
  f.coupling->ExchangeExternalGrids({.hour = 23, .day = 31, .month = 12, .year = 2003});
  EXPECT_EQ(CouplingFixture::Get(kept), keep2);
  files = FilesIn(f.dir.path() / "in");
  // The renamed file of the first exchange is still there, which makes three. Year, month and day
  // stand in this order in the name, so 2003_05_03 sorts before 2003_12_31 and the new file is at
  // index 1.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_TRUE(std::regex_match(files[1], std::regex("gw\\.asc_2003_12_31_23_[0-9]+"))) << files[1];

  // Without the partner's file the exchange ends the run.
  CouplingFixture::WriteAscii(f.dir.file("in/gw.asc"), gw);
  CouplingFixture::WriteAscii(f.dir.file("in/g.asc"), g);
  // The grids are in place again but in.sem was removed by the second exchange, so the missing
  // semaphore alone leads to code 1001.
  EXPECT_EQ(FatalCode([&] {
              f.coupling->ExchangeExternalGrids({.hour = 0, .day = 1, .month = 1, .year = 2004});
            }),
            1001);
  EXPECT_NE(f.model.screen.str().find("error deleting semaphore file in.sem"), std::string::npos);
}

// The suffix is year, month, day, hour and clock count. The year is padded to four digits and
// month, day and hour to two, so year 12 gives 0012 and hour 0 gives 00; the count is not padded.
// A directory in front of the name is kept, so the renamed file stays where it was read.
TEST(CouplingExchange, ReadGridNameHelpers) {
  EXPECT_EQ(ExchangedGridName("in/gw.asc", {.hour = 7, .day = 3, .month = 5, .year = 2003}, 123456),
            "in/gw.asc_2003_05_03_07_123456");
  EXPECT_EQ(ExchangedGridName("gw", {.hour = 0, .day = 30, .month = 11, .year = 12}, 0),
            "gw_0012_11_30_00_0");
}

}  // namespace
}  // namespace torva
