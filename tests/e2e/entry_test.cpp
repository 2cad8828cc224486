// The program entries on command lines without a model run.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

// The run has its own empty directory, so the Torva_Diag_0.xml that xmllint reads at the end can
// come from no other run. Code 2 is expected in three places that have to agree: the exit status,
// the exception line and the abort line.
TEST(EntryVzo, NoArgumentPrintsUsageAndEndsWithTwo) {
  TempDir dir;
  RunResult r = RunCommand(Vzo(""), dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.output, "Torva-Vex (MPI) ")) << r.output;
  EXPECT_TRUE(Has(r.output, "usage: torvavz[o]<32|64>|torvampi64 <1-st cntrl-file>"));
  EXPECT_TRUE(Has(r.output, "-closeAfterDump: Torva stops the program execution immediately"));
  EXPECT_TRUE(Has(r.output, "Exception 2 caught at top level!"));
  EXPECT_TRUE(Has(r.output, "Program aborted with exit code 2"));
  // The fatal path still closes the XML file properly.
  EXPECT_EQ(RunCommand("xmllint --noout Torva_Diag_0.xml", dir.path()).status, 0);
}

// A command line with nothing but options is a valid call: the program prints its banner and
// closing lines and ends with 0, where an empty command line ends with 2. The name d.xml given
// here turns up on disk as d_0.xml.
TEST(EntryVzo, OptionsOnlyRunNoModelAndEndWithZero) {
  TempDir dir;
  RunResult r = RunCommand(Vzo("-diagfile:d.xml"), dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "Version: Richards "));
  EXPECT_TRUE(Has(r.output, "Best wishes for your application!"));
  EXPECT_TRUE(Has(r.output, "here is instance 1 of 1"));
  EXPECT_TRUE(Has(r.output, "OpenMP threads total for MPI process 0"));
  EXPECT_TRUE(Has(r.output, "exitcode 0\n(mpi-rank  0) o.k.\n\nthe end."));
  std::string xml = ReadFile(dir.file("d_0.xml"));
  EXPECT_TRUE(Has(xml, "description= \"exitcode 0\"/>"));
  EXPECT_EQ(RunCommand("xmllint --noout d_0.xml", dir.path()).status, 0);
}

TEST(EntryVzo, LevelWordIsCaseInsensitive) {
  TempDir dir;
  // The level word is written in lower case here. The level filters the XML file and not the
  // console: the same "max dumpfiles" text has to be missing from d_0.xml and present in the
  // output.
  RunResult r = RunCommand(Vzo("-diaglevel:warning -diagfile:d.xml -dumpmode:7"), dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  std::string xml = ReadFile(dir.file("d_0.xml"));
  // Banner (level 4) and the dump INFO entry (level 3) stay out of the file.
  EXPECT_FALSE(Has(xml, "Torva-Vex"));
  EXPECT_FALSE(Has(xml, "max dumpfiles"));
  EXPECT_TRUE(Has(r.output, "max dumpfiles given in argument -dumpmode:7 read as 7"));
}

TEST(EntryVzo, DumpOptions) {
  TempDir dir;
  RunResult ok = RunCommand(Vzo("-dumpmode:25 -closeAfterDump"), dir.path());
  EXPECT_EQ(ok.status, 0) << ok.output;
  EXPECT_TRUE(Has(ok.output, "max dumpfiles given in argument -dumpmode:25 read as 25"));

  RunResult bad = RunCommand(Vzo("-dumpmode:x"), dir.path());
  // A process exit status keeps the low eight bits of the code, so 1061 arrives as 1061 - 4 * 256
  // = 37.
  EXPECT_EQ(bad.status, 1061 % 256) << bad.output;
  EXPECT_TRUE(Has(bad.output,
                  "Error in argument list: invalid number of max dumpfiles given in argument "
                  "-dumpmode:x"));
}

TEST(EntryVzo, MissingControlFileEndsConstruction) {
  TempDir dir;
  RunResult r = RunCommand(Vzo("run.ctl"), dir.path());
  // 28 is below 256, so the status and the number in the message are the same here, unlike the
  // 1061 of the dump option.
  EXPECT_EQ(r.status, 28) << r.output;
  EXPECT_TRUE(Has(r.output, "error opening run.ctl"));
  EXPECT_TRUE(Has(r.output, "exceptions in ModellApplication::init() caught!"));
  EXPECT_TRUE(Has(r.output, "Exception 28 caught at top level!"));
}

// A diagnostics file that can't be opened is reported but doesn't fail the run. The message names
// the file with its _0 suffix, while the fallback file has no suffix.
TEST(EntryVzo, UnwritableDiagnosticsFileFallsBackToDefaultName) {
  TempDir dir;
  RunResult r = RunCommand(Vzo("-diagfile:no/such/dir/d.xml"), dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "error opening diagnostics output file no/such/dir/d_0.xml"));
  EXPECT_TRUE(Has(r.output, "using default name Torva_Diag.xml in actual working directory"));
  EXPECT_TRUE(fs::exists(dir.file("Torva_Diag.xml")));
}

TEST(EntryVzo, TwoProcessesReportBothInstancesAndWriteOneFile) {
  TempDir dir;
  RunResult r = RunCommand(MpiVzo(2, "-diagfile:d.xml"), dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "here is instance 1 of 2"));
  EXPECT_TRUE(Has(r.output, "here is instance 2 of 2"));
  EXPECT_TRUE(Has(r.output, "for MPI process 1"));
  // Both processes announce themselves, but the exit line may appear once. A second "exitcode 0"
  // would mean that the closing report is printed per process.
  EXPECT_EQ(CountOf(r.output, "exitcode 0"), 1u);
  EXPECT_TRUE(fs::exists(dir.file("d_0.xml")));
  EXPECT_FALSE(fs::exists(dir.file("d_1.xml")));
}

TEST(EntryVzo, FatalErrorOnSeveralProcessesEndsThemAll) {
  TempDir dir;
  RunResult r = RunCommand(MpiVzo(2, "-dumpmode:x"), dir.path());
  // RunCommand has to return for this check to be reached, so a process left waiting for the other
  // would show as a hanging test. The status is 37 again, as with one process.
  EXPECT_EQ(r.status, 1061 % 256) << r.output;
}

// "--help" and "--version" are answered, not taken for control files: with
// them no control file runs, whatever else the command line names.
TEST(EntryBoth, HelpAndVersionEndWithZero) {
  // The directory stays empty, so missing.ctl can't be opened. Were it taken for a control file,
  // the run would end with 28 and name the file in its output.
  TempDir dir;
  for (const std::string& command : {Vzo("--help"), Vcz("--help")}) {
    const RunResult r = RunCommand(command, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "\nusage: torvav")) << r.output;
    EXPECT_FALSE(Has(r.output, "caught at top level")) << r.output;
    EXPECT_TRUE(Has(r.output, "exitcode 0")) << r.output;
  }
  // The option stands before the file name in one command and after it in the other, so the answer
  // must not depend on the order of the arguments.
  for (const std::string& command : {Vzo("--version missing.ctl"), Vcz("missing.ctl --version")}) {
    const RunResult r = RunCommand(command, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "Version: ")) << r.output;
    EXPECT_FALSE(Has(r.output, "usage:")) << r.output;
    EXPECT_FALSE(Has(r.output, "missing.ctl")) << r.output;
  }
}

// The two absent texts keep the programs apart: this one offers no -dumpmode help and reports no
// MPI rank. Messages are matched letter for letter, and the word before "2 caught" is spelled
// differently in the two programs.
TEST(EntryVcz, NoArgumentPrintsItsUsage) {
  TempDir dir;
  RunResult r = RunCommand(Vcz(""), dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.output, "Torva-Vex (OpenMP) "));
  EXPECT_TRUE(Has(r.output, "Version: Topmodel 10.04.07a, last change: 25 November 2019 23:30"));
  EXPECT_TRUE(Has(r.output, "usage: torvavc[o]<32|64> <1st cntrl-file>"));
  EXPECT_FALSE(Has(r.output, "-dumpmode: if soil moisture"));
  EXPECT_FALSE(Has(r.output, "mpi-rank"));
  EXPECT_TRUE(Has(r.output, "Execption 2 caught at top level!"));
}

// Here the diagnostics file keeps the name given, d.xml, where torvavzo writes d_0.xml. The
// closing "o.k." likewise stands without a rank before it.
TEST(EntryVcz, OptionsOnlyAndTheUnchangedFileName) {
  TempDir dir;
  RunResult r = RunCommand(Vcz("-diaglevel:info -diagfile:d.xml"), dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "exitcode 0\no.k.\n\nthe end."));
  EXPECT_FALSE(Has(r.output, "OpenMP thread"));
  std::string xml = ReadFile(dir.file("d.xml"));
  EXPECT_FALSE(Has(xml, "Torva-Vex"));  // level 4, above the INFO threshold
  EXPECT_EQ(RunCommand("xmllint --noout d.xml", dir.path()).status, 0);
}

// This program doesn't know the option, so the word is opened as a control file. The directory is
// empty, which leads to the same code 28 as any missing control file.
TEST(EntryVcz, DumpOptionIsAControlFile) {
  TempDir dir;
  RunResult r = RunCommand(Vcz("-dumpmode"), dir.path());
  EXPECT_EQ(r.status, 28) << r.output;
  EXPECT_TRUE(Has(r.output, "error opening -dumpmode"));
  EXPECT_TRUE(Has(r.output, "Execption 28 caught at top level!"));
}

}  // namespace
}  // namespace torva::test
