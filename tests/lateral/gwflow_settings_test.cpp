// The settings of [groundwater_flow] and [groundwater_tuning]: the values,
// the optional Use-Pond-Flag line, the layers' files, the control cell and
// the old-heads names.
#include "lateral/gwflow_settings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva::gw {
namespace {

// One layer's block: four file names, each followed by its write code. The codes run 1 to 4 in the
// order heads, x flow, y flow, balance, so a reader that swapped two of them would fail the checks
// on write_code.
std::string Layer(int n) {
  const std::string k = std::to_string(n);
  return "out/head" + k + ".asc  heads\n1 code\nqx" + k + " x\n2\nqy" + k + " y\n3\nbal" + k +
         " balance\n4\n";
}

// A section of `layers` layers with the control cell and pond line given.
std::string Section(int layers, const std::string& cell, const std::string& pond_line) {
  // The values stand in the order the reader takes them. The pond line sits between the control
  // point's file and the first layer, so an empty pond_line puts the heads file of layer 1 where
  // the flag would be.
  std::string text =
      "[groundwater_flow]\n3 method\n60 interval\n1 solver\n50 maxiter\n"
      "0.001 maxerror\n0.8 alpha\n-1 sor\n0 read\n" +
      std::to_string(layers) + " layers\n" + cell + " control cell\ncp.txt file\n" + pond_line;
  for (int n = 1; n <= layers; ++n) text += Layer(n);
  return text;
}

// The settings are assigned only when ReadGroundwaterSection returns; after a failed read they
// keep their defaults, and only the code and the screen text tell what happened.
struct Outcome : test::ConsoleRun {
  Outcome() : ConsoleRun(-1) {}
  GroundwaterSettings settings;
};

// Writes the text to a temporary control file and reads it back through a SectionReader. The
// default grid of 10 rows and 8 columns sets the ranges that the control cell is tested against.
Outcome Read(const std::string& text, int nrows = 10, int ncols = 8) {
  test::TempDir dir;
  const std::string path = dir.file("control.txt");
  test::WriteFile(path, text);
  Outcome o;
  o.Capture([&](DiagStream& diag) {
    std::string owner = "groundwater_flow";
    SectionReader section(diag, owner);
    // A failed ASSERT leaves only this lambda, so Read would still return an outcome, with default
    // settings.
    ASSERT_TRUE(section.Open(path));
    section.FindSection("[groundwater_flow]", true);
    int method = 0;
    double interval = 0.0;
    // Method and interval are consumed here because ReadGroundwaterSection starts at the solver
    // line; without these two reads, each later value would be taken from the wrong line.
    section.ReadValue(method, "flow control parameter for ");
    section.ReadValue(interval, "time interval for ");
    o.settings = ReadGroundwaterSection(section, diag, owner, nrows, ncols, "output/");
  });
  return o;
}

// Without a pond line the reader meets "out/head1.asc" in the flag's place and must keep it as the
// heads file of layer 1. The file checks at the end of the loop would show a lost or shifted line.
TEST(GroundwaterSettings, ReadsOneAndTwoLayersWithAndWithoutThePondFlag) {
  struct Case {
    int layers;
    std::string pond_line;
    PondFlag pond;
    std::string entry;
  } cases[] = {
      {1, "1  ponds\n", PondFlag::kOn, ""},
      {2, "0  no ponds\n", PondFlag::kOff, "Use-Pond-Flag is 0; --> no PONDs will be used"},
      {1, "", PondFlag::kAbsent, "because Use-Pond-Flag is not present"},
      {2, "", PondFlag::kAbsent, "because Use-Pond-Flag is not present"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layers * 10 + static_cast<int>(c.pond));
    const Outcome o = Read(Section(c.layers, "3 4", c.pond_line));
    // A code of -1 stands for a run that met no fatal error.
    ASSERT_EQ(o.code, -1) << o.screen;
    const GroundwaterSettings& s = o.settings;
    EXPECT_EQ(s.solver, GroundwaterSolver::kSweeps);
    EXPECT_EQ(s.max_iterations, 50);
    EXPECT_DOUBLE_EQ(s.max_error, 0.001);
    EXPECT_DOUBLE_EQ(s.theta, 0.8);
    // The section gives -1 as the relaxation factor, which selects the adaptive one.
    EXPECT_TRUE(s.adaptive);
    EXPECT_EQ(s.control_row, 3);
    EXPECT_EQ(s.control_column, 4);
    // The output directory handed to Read is put before the name "cp.txt" from the section.
    EXPECT_EQ(s.control_file, "output/cp.txt");
    EXPECT_EQ(s.pond, c.pond);
    // The case with the flag on has no entry to look for, so its screen text is not checked here.
    if (!c.entry.empty()) {
      EXPECT_NE(o.screen.find(c.entry), std::string::npos) << o.screen;
    }
    // This must hold before the loop below indexes the vector.
    ASSERT_EQ(s.layer.size(), std::size_t(c.layers));
    for (int n = 1; n <= c.layers; ++n) {
      const LayerFiles& f = s.layer[std::size_t(n - 1)];
      const std::string k = std::to_string(n);
      EXPECT_EQ(f.heads.file, "out/head" + k + ".asc");
      EXPECT_EQ(f.old_heads, "out/head" + k + "_old.asc");
      EXPECT_EQ(f.heads.write_code, 1);
      EXPECT_EQ(f.flow_x.file, "qx" + k);
      EXPECT_EQ(f.flow_y.write_code, 3);
      EXPECT_EQ(f.balance.file, "bal" + k);
      EXPECT_EQ(f.balance.write_code, 4);
    }
  }
}

// On 10 rows and 8 columns a row of 0 means no control cell, whatever the column: "0 8" passes.
// With a row from 1 to 10 the column must lie between 1 and 8, so "10 8" is the last valid cell
// and "3 9" fails on its column.
TEST(GroundwaterSettings, ControlCellOutsideTheGridAndMissingValuesFail) {
  struct Case {
    std::string cell;
    int code;
  } cases[] = {
      {"0 0", -1},
      {"0 8", -1},
      {"10 8", -1},
      {"1 1", -1},
      {"-1 3", kCodeControlPointRow},
      {"11 3", kCodeControlPointRow},
      {"3 9", kCodeControlPointColumn},
      {"3 -1", kCodeControlPointColumn},
      // A row to record with column 0 would read left of the grid.
      {"5 0", kCodeControlPointColumn},
  };
  for (const Case& c : cases) {
    const Outcome o = Read(Section(1, c.cell, ""));
    EXPECT_EQ(o.code, c.code) << c.cell << "\n" << o.screen;
  }
  const Outcome row = Read(Section(1, "11 3", ""));
  EXPECT_NE(row.screen.find("in modul groundwater_flow:\nrow index (11) for output-cell "
                            "must be between 1 and 10 (Input as row col) or 0 0 "),
            std::string::npos)
      << row.screen;
  // A layer block cut short.
  std::string text = Section(1, "1 1", "");
  // The text now ends after the write code of the y flow, so the next value asked for is the
  // balance file's name, and the message must name that one.
  text.resize(text.find("bal1"));
  const Outcome cut = Read(text);
  EXPECT_EQ(cut.code, kCodeControlFile);
  EXPECT_NE(cut.screen.find("name of grid with balances in "), std::string::npos) << cut.screen;
}

// The "_old" goes before the last dot of the file name, or at its end if it has none. Dots in
// directories do not count: "run.2/head1" becomes "run.2/head1_old", while "a.b/c.d.e" is split
// before ".e".
TEST(GroundwaterSettings, OldHeadsNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"head1.asc", "head1_old.asc"}, {"out/head1.asc", "out/head1_old.asc"},
      {"head1", "head1_old"},         {"run.2/head1", "run.2/head1_old"},
      {"./out/h", "./out/h_old"},     {"a.b/c.d.e", "a.b/c.d_old.e"},
  };
  for (const auto& [heads, old] : cases) EXPECT_EQ(OldHeadsName(heads), old) << heads;
}

// The scaling is 1.0 when the section does not set it. For the failing cases only the code and the
// message are checked, not the expected value.
TEST(GroundwaterSettings, TuningSection) {
  struct Case {
    std::string text;
    double expected;
    int code;
  } cases[] = {
      {"frozenDepthScaling = 0.5\n", 0.5, -1},
      {"frozenDepthScaling = 0.5\r\n", 0.5, -1},
      {"  \tfrozenDepthScaling=0.25", 0.25, -1},
      {"frozenDepthScaling = 2 // a comment\r\n", 2.0, -1},
      {"\nfrozenDepthScaling = 0.5\n", 1.0, -1},               // empty line ends it
      {"[next]\nfrozenDepthScaling = 0.5\n", 1.0, -1},         // the next section
      {"frozenDepthScaling 0.5\n", 1.0, kCodeControlFile},     // no "="
      {"frozenDepthScaling = none\n", 1.0, kCodeControlFile},  // no number
      {"frozenDepthScaling = 0,5\n", 1.0, kCodeControlFile},   // more than a number
      // Another key: named, with the one it is nearest to.
      {"frozenDepthScalling = 0.5\n", 1.0, kCodeControlFile},
      {"other = 3\r\nfrozenDepthScaling = 2\r\n", 1.0, kCodeControlFile},
  };
  test::TempDir dir;
  const std::string path = dir.file("control.txt");
  for (const Case& c : cases) {
    test::WriteFile(path, "[groundwater_tuning]\n" + c.text);
    test::ConsoleRun run;
    double v = 1.0;
    run.Capture([&](DiagStream& diag) { v = ReadGroundwaterTuning(path, diag); });
    EXPECT_EQ(run.code, c.code) << c.text;
    if (c.code == -1) {
      EXPECT_DOUBLE_EQ(v, c.expected) << c.text;
    }
    // Every failure must name the valid key, even where the line holds a different one, such as
    // "other".
    if (c.code != -1) {
      EXPECT_NE(run.screen.find("frozenDepthScaling"), std::string::npos);
    }
  }
  // The tuning section is also found behind another section; a control file without it gives 1.0,
  // and a file that does not exist ends with kCodeControlOpen.
  test::WriteFile(path,
                  "[groundwater_flow]\n0\n60\n[groundwater_tuning]\nfrozenDepthScaling = 0.4\n");
  std::ostringstream screen;
  DiagStream diag(screen);
  EXPECT_DOUBLE_EQ(ReadGroundwaterTuning(path, diag), 0.4);
  test::WriteFile(path, "[groundwater_flow]\n0\n60\n");
  EXPECT_DOUBLE_EQ(ReadGroundwaterTuning(path, diag), 1.0);
  EXPECT_EQ(test::FatalCode([&] { ReadGroundwaterTuning(dir.file("none"), diag); }),
            kCodeControlOpen);
}

}  // namespace
}  // namespace torva::gw
