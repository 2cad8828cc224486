// [unsatzon_model] after its header: every value in its place, the checks of
// the control point and the method, and the method-3 lines.
#include <gtest/gtest.h>

#include <string>

#include "unsatzon/unsatzon_settings.h"
#include "unsatzon_section_text.h"
#include "unsatzon_test_support.h"

namespace torva {
namespace {

using test::Has;
using test::ReadControlText;
using test::UnsatzonBody;

// Grid and subbasin list that the tests expect their results against. With 4 rows and 3 columns,
// row 5 and column 4 are the first indices past the edge. Codes 1 and 2 map to themselves, and
// index 0 is a filler, so per-subbasin vectors start at 1.
UnsatzonContext TwoZones() {
  UnsatzonContext c;
  c.section_name = "unsatzon_model";
  c.control_file = "basin.ctl";
  c.nrows = 4;
  c.ncols = 3;
  c.zone_codes = {0, 1, 2};
  c.code_map = {0, 1, 2};
  // The visible prefix shows which file names went through this function: "qbottom.txt" must come
  // back as "out/qbottom.txt", while the storage file must stay bare.
  c.prepend_output_directory = [](std::string_view file) { return "out/" + std::string(file); };
  return c;
}

// Adds the parsed section and the word behind it to the exit code and screen text of a console
// run. The tests take code -1 as a run without a fatal error.
struct Read : test::ConsoleRun {
  UnsatzonSection s;
  std::string next_word;
};

// The line "after" marks the end of the body. Reading one more word once the section is done shows
// whether the reader stopped in the right place: one value too few or too many and next_word is no
// longer "after".
Read ReadBody(const std::string& body) {
  Read r;
  // Assigns the base part only. The lambda fills s and next_word while the call runs, and
  // assigning a whole Read would overwrite them.
  static_cast<test::ConsoleRun&>(r) =
      ReadControlText(body + "after\n", [&](SectionReader& section, DiagStream& diag) {
        r.s = ReadUnsatzonSection(section, diag, TwoZones());
        bool too_long = false;
        section.ReadWord(r.next_word, too_long);
      });
  return r;
}

// Method 3 is chosen because it alone has the sub-step lines at the end, so this one body covers
// the longest form of the section.
TEST(UnsatzonSection, EveryValueInItsPlace) {
  test::UnsatzonBodyOptions o;
  o.method = 3;
  const Read r = ReadBody(UnsatzonBody(o));
  ASSERT_EQ(r.code, -1) << r.screen;
  const UnsatzonSection& s = r.s;
  EXPECT_EQ(s.method, ColumnSolver::kDynamicStep);
  EXPECT_EQ(s.reinfiltration, 2);
  EXPECT_EQ(s.pond, 1);
  EXPECT_EQ(s.drainage, 0);
  EXPECT_EQ(s.clay, 1);
  EXPECT_EQ(s.ksat_clay, 1e-09);
  EXPECT_EQ(s.ini_gw_level, 2.5);
  // Statistics k and grids k carry the code 100 + k and 200 + k.
  EXPECT_EQ(s.statistics[kStatQdrain].file, "qdrain.stat");
  EXPECT_EQ(s.statistics[kStatInfilt].file, "infilt.stat");
  for (int k = 0; k < kUnsatzonStatisticCount; ++k)
    EXPECT_EQ(s.statistics[std::size_t(k)].statcode, 100 + k);
  EXPECT_EQ(s.grids[kGridSb05].file, "sb05");
  EXPECT_EQ(s.grids[kStackHgeo].file, "hgeo");
  EXPECT_EQ(s.grids[kGridIrrig].file, "irrig");
  for (int k = 0; k < kUnsatzonGridCount; ++k)
    EXPECT_EQ(s.grids[std::size_t(k)].write_code, 200 + k);
  EXPECT_EQ(s.control_row, 2);
  EXPECT_EQ(s.control_col, 3);
  // Detail files get the output directory; the storage file does not.
  EXPECT_EQ(s.detail_files[kDetailQbottom], "out/qbottom.txt");
  EXPECT_EQ(s.detail_files[kDetailInterflow], "out/interflow.txt");
  // Given in hours and held in minutes: the body's "1 2" becomes 60 and 120, behind the unused
  // element 0.
  EXPECT_EQ(s.subbasins.kelsqd, (std::vector<double>{0, 60, 120}));
  EXPECT_EQ(s.start_state.code(), 1);
  EXPECT_EQ(s.storage_file, "storage.ftz");
  EXPECT_EQ(s.min_dynamic_step, 30.0);
  EXPECT_EQ(s.substeps_statistics.file, "substeps.stat");
  EXPECT_EQ(s.substeps_statistics.statcode, 5);
  EXPECT_EQ(s.substeps_grid.file, "substeps");
  EXPECT_EQ(s.substeps_grid.write_code, 6);
  EXPECT_EQ(r.next_word, "after");
}

// If the reader asked for the minimum step here as well, it would run into "after", so both the
// zero step and next_word guard the shorter form.
TEST(UnsatzonSection, MethodTwoEndsAtTheStorageFileName) {
  test::UnsatzonBodyOptions o;
  o.method = 2;
  o.method3_lines = false;
  const Read r = ReadBody(UnsatzonBody(o));
  ASSERT_EQ(r.code, -1) << r.screen;
  EXPECT_EQ(r.s.method, ColumnSolver::kFixedStep);
  EXPECT_EQ(r.s.min_dynamic_step, 0.0);
  EXPECT_EQ(r.next_word, "after");
}

// Each case spoils one value and compares the exit code and the full text on the screen, so an
// extra message would also fail the test.
TEST(UnsatzonSection, ControlPointAndMethodFaults) {
  // The console shows an entry without its level prefix "FATAL: ".
  const std::string head = "in modul unsatzon_model:\n";
  struct Case {
    const char* what;
    int row, col, method, code;
    std::string screen;
  };
  // The limits 4 and 3 in the texts are nrows and ncols from TwoZones. The method case uses 0 0,
  // which means no control point, so that the method is its only fault.
  const Case cases[] = {
      {"row above nrows", 5, 1, 2, kCodeControlPointRow,
       head + "row index (5) for output-cell must be between 1 and 4 (Input as row col) or 0 0 "},
      {"negative row", -1, 1, 2, kCodeControlPointRow,
       head + "row index (-1) for output-cell must be between 1 and 4 (Input as row col) or 0 0 "},
      {"column above ncols", 1, 4, 2, kCodeControlPointColumn,
       head + "column index (4) for output-cell must be between 1 and 3 (Input as row col) "},
      {"method 1", 0, 0, 1, kCodeSoilSolverMethod,
       head + "invalid method (1)\npossible values are:\n 2 for Finite Differences with fixed "
              "timestep\n 3 for Finite Differences with dynamically calculated timestep\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::UnsatzonBodyOptions o;
    o.method = c.method;
    o.row = c.row;
    o.col = c.col;
    const Read r = ReadBody(UnsatzonBody(o));
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.screen, c.screen + "\n");
  }
}

// A single 0 is no error: the run goes on with a message, and the other coordinate is cleared too.
// Row 0, column 2 therefore ends as 0 and 0, while the message still shows the values as entered.
TEST(UnsatzonSection, OneCoordinateZeroIsNoControlPoint) {
  for (const auto& [row, col] : {std::pair{0, 2}, std::pair{3, 0}}) {
    test::UnsatzonBodyOptions o;
    o.row = row;
    o.col = col;
    const Read r = ReadBody(UnsatzonBody(o));
    ASSERT_EQ(r.code, -1) << r.screen;
    EXPECT_FALSE(r.s.HasControlPoint());
    EXPECT_EQ(r.s.control_row, 0);
    EXPECT_EQ(r.s.control_col, 0);
    EXPECT_TRUE(Has(r.screen, "in modul unsatzon_model: the control point (row " +
                                  std::to_string(row) + ", column " + std::to_string(col) +
                                  ") has a coordinate 0"))
        << r.screen;
  }
}

// Where the drainage number is due, the reader meets the word "after" that ReadBody adds. The
// message must name the value being looked for.
TEST(UnsatzonSection, AMissingValueNamesItsText) {
  // The section ends after the pond switch.
  const Read r = ReadBody("2 method\n1 reinfiltration\n0 pond\n");
  EXPECT_EQ(r.code, kCodeControlFile);
  EXPECT_TRUE(Has(r.screen, "error in control file,  drainage parameter of ; unsatzon_model"))
      << r.screen;
}

// The process number is appended after the extension, so processes sharing one control file do not
// write to the same storage file.
TEST(StorageFileName, EveryProcessHasItsOwn) {
  EXPECT_EQ(StorageFileName("storage.ftz", 0), "storage.ftz_0");
  EXPECT_EQ(StorageFileName("storage.ftz", 2), "storage.ftz_2");
  // No length limit of its own.
  const std::string long_name(3000, 'a');
  EXPECT_EQ(StorageFileName(long_name, 12), long_name + "_12");
}

// The options are given by position. The third is a number that appears in the tag, the others are
// switches, and an option left at its default adds nothing.
TEST(OptionTag, OptionsInTheirOrder) {
  EXPECT_EQ(OptionTag({}), "");
  EXPECT_EQ(OptionTag({true, true, 2, true, true, true}), "+ft,+ir,+srf2,+dr,+cl,+po,");
  // The longest tag has 26 characters.
  EXPECT_EQ(OptionTag({true, true, 2, true, true, true}).size(), 26u);
  EXPECT_EQ(OptionTag({false, false, 1, false, false, true}), "+srf1+po,");
}

}  // namespace
}  // namespace torva
