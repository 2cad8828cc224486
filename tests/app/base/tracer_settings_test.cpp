/*
 * Checks how the tracer section of a control file becomes a table of tracer descriptions, at three
 * levels. ParseTracerLine turns one line of keywords into a record, ReadTracerSettings finds the
 * section, reads the count and parses that many lines, and tracer_ini_class does the same from its
 * constructor for the model. Faults end in a fatal error, so the tests capture both the code and
 * the console text. With a positive count the table has one record more than there are tracers,
 * because record 0 is a default one and tracers are numbered from 1.
 */
#include "app/base/tracer_settings.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/base/model_fixture.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::TempDir;
using test::WriteFile;

// Compares a parsed record a with the expected record e. The decay factor is checked against 0 and
// not against e, since reading the settings leaves it unset.
void ExpectRecord(const TracerDescription& a, const TracerDescription& e, const std::string& what) {
  EXPECT_EQ(a.name, e.name) << what;
  EXPECT_EQ(a.radioactive, e.radioactive) << what;
  EXPECT_EQ(a.evaporating, e.evaporating) << what;
  EXPECT_DOUBLE_EQ(a.min_conc, e.min_conc) << what;
  EXPECT_DOUBLE_EQ(a.max_conc, e.max_conc) << what;
  EXPECT_DOUBLE_EQ(a.half_time, e.half_time) << what;
  EXPECT_DOUBLE_EQ(a.gwini, e.gwini) << what;
  EXPECT_DOUBLE_EQ(a.soilini, e.soilini) << what;
  EXPECT_DOUBLE_EQ(a.decay_factor, 0.0) << what;
  EXPECT_EQ(a.path, e.path) << what;
  EXPECT_EQ(a.statext, e.statext) << what;
  EXPECT_EQ(a.gridext, e.gridext) << what;
  EXPECT_EQ(a.statcode, e.statcode) << what;
  EXPECT_EQ(a.gridcode, e.gridcode) << what;
}

// The order of the parameters differs from that of the keywords in kBase: gwini comes before
// soilini here. Both are doubles, so a swap compiles and shows only as a failed comparison.
TracerDescription Record(const char* name, int radioactive, int evaporating, double min_conc,
                         double max_conc, double half_time, double gwini, double soilini,
                         const char* path, const char* statext, const char* gridext, int statcode,
                         int gridcode) {
  TracerDescription t;
  t.name = name;
  t.radioactive = radioactive;
  t.evaporating = evaporating;
  t.min_conc = min_conc;
  t.max_conc = max_conc;
  t.half_time = half_time;
  t.gwini = gwini;
  t.soilini = soilini;
  t.path = path;
  t.statext = statext;
  t.gridext = gridext;
  t.statcode = statcode;
  t.gridcode = gridcode;
  return t;
}

// A valid line from which the cases are derived. max_conc stands last because the word after its
// number is read as a unit, so without a unit no other keyword may follow it. Some cases cut
// characters by position and rely on the name and its blank filling the first four.
const std::string kBase =
    "Nit non_radioactive evaporating min_conc = 0.5 soilini = 1.5 gwini = 2 statcode = 3 "
    "gridcode = 11 path = out/ statext = .st gridext = .gr max_conc = 50\n";

// kBase with one piece of it replaced.
std::string With(const std::string& from, const std::string& to) {
  return test::With(kBase, from, to);
}

// Names are cut to three lower-case characters and filled up with underscores, so N becomes n__.
// Keywords are found by their first occurrence, even inside a longer word: oldgwini = 9 wins over
// the later gwini = 2, and an earlier max_conc = 7 over the later 50. A unit is accepted in upper
// or lower case but does not convert the number: 7 mg/l is stored as 7 and 3e-3 Kg/Kg as 0.003. A
// half_time is ignored unless the tracer is radioactive, and the field then keeps -9999.
TEST(TracerLine, Records) {
  struct Case {
    const char* what;
    std::string line;
    TracerDescription expected;
  };
  const Case cases[] = {
      {"all keywords", kBase,
       Record("nit", 0, 1, 0.5, 50, -9999, 2, 1.5, "out/", ".st", ".gr", 3, 11)},
      {"one-letter name, radioactive, not evaporating",
       With("Nit non_radioactive evaporating", "N radioactive half_time = 0 d non_evaporating"),
       Record("n__", 1, 0, 0.5, 50, 0, 2, 1.5, "out/", ".st", ".gr", 3, 11)},
      {"half_time ignored when not radioactive",
       With("evaporating", "evaporating half_time = -5 d"),
       Record("nit", 0, 1, 0.5, 50, -9999, 2, 1.5, "out/", ".st", ".gr", 3, 11)},
      {"half_time without blanks", With("non_radioactive", "radioactive half_time=12.5 d"),
       Record("nit", 1, 1, 0.5, 50, 12.5, 2, 1.5, "out/", ".st", ".gr", 3, 11)},
      {"max_conc with unit inside the line",
       With("min_conc = 0.5", "max_conc = 7 mg/l min_conc = 0.5"),
       Record("nit", 0, 1, 0.5, 7, -9999, 2, 1.5, "out/", ".st", ".gr", 3, 11)},
      {"max_conc with unit Kg/Kg", With("max_conc = 50", "max_conc = 3e-3 Kg/Kg"),
       Record("nit", 0, 1, 0.5, 0.003, -9999, 2, 1.5, "out/", ".st", ".gr", 3, 11)},
      {"max_conc given as a word", With("max_conc = 50", "max_conc = high"),
       Record("nit", 0, 1, 0.5, 0, -9999, 2, 1.5, "out/", ".st", ".gr", 3, 11)},
      {"keyword inside a longer word comes first", With("Nit ", "Nit oldgwini = 9 "),
       Record("nit", 0, 1, 0.5, 50, -9999, 9, 1.5, "out/", ".st", ".gr", 3, 11)},
      {"upper-case name", With("Nit", "NITRATE"),
       Record("nit", 0, 1, 0.5, 50, -9999, 2, 1.5, "out/", ".st", ".gr", 3, 11)},
      {"negative codes", With("statcode = 3", "statcode = -4"),
       Record("nit", 0, 1, 0.5, 50, -9999, 2, 1.5, "out/", ".st", ".gr", -4, 11)},
  };
  for (const Case& c : cases) {
    test::ConsoleRun run;
    run.Capture([&](DiagStream& diag) {
      ExpectRecord(ParseTracerLine(diag, c.line, 1, 1, {TracerDescription{}}), c.expected, c.what);
    });
    // The code keeps its starting value -1 when no fatal error is raised.
    EXPECT_EQ(run.code, -1) << c.what << ": code " << run.code << "\n" << run.screen;
  }
}

// Each case breaks one rule of the line format. The blank before the equals sign is required for
// path but not for half_time, whose unit must be exactly d, so 5 days is refused. A number that
// does not fit its type, such as 99999999999 for an int, is reported like a word that is no
// number.
TEST(TracerLine, Faults) {
  struct Case {
    const char* what;
    std::string line;
    std::string entry;  // as shown on the console, without the line end of the entry
  };
  // Two cases edit the line twice. In the first, replace(4, 16, "") removes non_radioactive and
  // its blank, 15 + 1 characters after the name, so that the radioactive added at the end is the
  // only such keyword; half_time then stands last, with no equals sign of another keyword behind
  // it. In the second, replace(4, 4, "") removes only the prefix non_, which makes the tracer
  // radioactive.
  const Case cases[] = {
      {"no radioactivity keyword", With("non_radioactive ", ""),
       "error reading parameters for tracer 1:\n need a key word \"radioactive\" or "
       "\"non_radioactive\"\n(may be, the number of tracers (1) is wrong?\n"},
      {"no evaporation keyword", With("evaporating ", ""),
       "error reading parameters for tracer 1:\n need a key word \"evaporating\" or "
       "\"non_evaporating\"\n(may be, the number of tracers (1) is wrong?"},
      {"radioactive without half_time", With("non_radioactive", "radioactive"),
       "error in tracer_info_table tracer 1: need a \"half_time = xxxx d\" sequence!"},
      {"half_time without '=' after it",
       With("max_conc = 50\n", "max_conc = 50 radioactive half_time 5 d\n").replace(4, 16, ""),
       "error reading half_time for tracer 1: no \"half_time =\" found!"},
      {"half_time not a number", With("non_radioactive", "radioactive half_time = x d"),
       "error reading half_time for tracer 1"},
      {"half_time in days spelt out", With("non_radioactive", "radioactive half_time = 5 days"),
       "error reading half_time for tracer 1: no \"d\" for measure found!"},
      {"half_time without unit at the end",
       With("max_conc = 50\n", "max_conc = 50 half_time = 5\n").replace(4, 4, ""),
       "error reading half_time for tracer 1: no \"d\" for measure found!"},
      {"negative half_time", With("non_radioactive", "radioactive half_time = -1 d"),
       "error in half_time for tracer 1: must be greater than 0!"},
      {"missing min_conc", With("min_conc = 0.5 ", ""),
       "error reading parameters for tracer 1:\nneed a key word \"min_conc = xxxx\""},
      {"min_conc not a number", With("min_conc = 0.5", "min_conc = abc"),
       "error reading min_conc for tracer 1"},
      {"missing max_conc", With(" max_conc = 50", ""),
       "error reading parameters for tracer 1:\nneed a key word \"max_conc = xxxx\""},
      {"max_conc without '=' after it", With("max_conc = 50", "max_conc 50"),
       "error reading max_conc for tracer 1: no \"max_conc =\" found!"},
      {"max_conc in ppm", With("max_conc = 50", "max_conc = 50 ppm"),
       "error reading max_conc for tracer 1:\nwrong measure (only mg/l, g/l or kg/kg resp. no "
       "measure are allowed!)\nread here: ppm"},
      {"max_conc without unit before another keyword",
       With("min_conc = 0.5", "max_conc = 5 min_conc = 0.5"),
       "error reading max_conc for tracer 1:\nwrong measure (only mg/l, g/l or kg/kg resp. no "
       "measure are allowed!)\nread here: min_conc"},
      {"soilini not a number", With("soilini = 1.5", "soilini = none"),
       "error reading soilini for tracer 1!"},
      {"missing gwini", With("gwini = 2 ", ""),
       "error reading parameters for tracer 1:\nneed a key word \"gwini = xxxx\""},
      {"statcode not a number", With("statcode = 3", "statcode = x"),
       "error reading statcode for tracer 1!"},
      {"statcode beyond int", With("statcode = 3", "statcode = 99999999999"),
       "error reading statcode for tracer 1!"},
      {"missing gridcode", With("gridcode = 11 ", ""),
       "error reading gridcode for tracer 1:\nneed a key word \"gridcode = xxxx\""},
      {"path without blank before '='", With("path = out/", "path= out/"),
       "error reading path for tracer 1:\nneed a key word \"path = xxxx\""},
      {"gridext without value", With("gridext = .gr max_conc = 50", "max_conc = 50 mg/l gridext ="),
       "error reading gridext for tracer 1!"},
  };
  for (const Case& c : cases) {
    test::ConsoleRun run;
    run.Capture(
        [&](DiagStream& diag) { ParseTracerLine(diag, c.line, 1, 1, {TracerDescription{}}); });
    // Every fault of a line has the same code 56, so only the text tells them apart. The text can
    // be compared in full because ParseTracerLine prints no progress messages; those come from
    // ReadTracerSettings.
    EXPECT_EQ(run.code, 56) << c.what << "\n" << c.line;
    EXPECT_EQ(run.screen, c.entry + "\n") << c.what << "\n" << c.line;
  }
}

// Writes a control file, reads its tracer section and returns the console
// output; the code of a fatal error goes to `code`.
std::string Read(const std::string& content, TracerSettings& settings, int& code,
                 std::string* file = nullptr) {
  TempDir dir;
  const std::string name = dir.file("run.ctl.intern");
  // Handed out because some messages contain the path, which the caller cannot know beforehand.
  if (file != nullptr) *file = name;
  WriteFile(name, content);
  // Starts the code at 0, so that 0 means success here, unlike the -1 in the line tests.
  test::ConsoleRun run(0);
  // After a fatal error the assignment does not take place and the caller's settings stay as they
  // were.
  run.Capture([&](DiagStream& diag) { settings = ReadTracerSettings(diag, name); });
  code = run.code;
  return run.screen;
}

// Repeats kBase with the first letter counted up from a, giving ait, bit, cit and so on. Without
// this the short names would be equal and the section would fail with code 59. The letters limit n
// to 26.
std::string Lines(int n) {
  std::string lines;
  for (int i = 0; i < n; ++i) {
    std::string line = kBase;
    line[0] = static_cast<char>('a' + i);
    lines += line;
  }
  return lines;
}

// The section may follow others, its header may be indented, and text after the count is ignored.
// Reading ends after two tracer lines, so the next section header is not taken for one.
TEST(TracerSection, ReadsTheTable) {
  const std::string control =
      "[model_time]\n0 1 1 2000\n"
      "  [substance_transport]\n"
      "2   number of tracers\n"
      "Nitrate non_radioactive evaporating min_conc = 0 max_conc = 50 mg/l soilini = 1.5 "
      "gwini = 2 statcode = 3 gridcode = 11 path = out/ statext = .stat gridext = .grd\n"
      "Tritium radioactive half_time = 4500 d non_evaporating min_conc = 0.1 gwini = 0.5 "
      "soilini = 0.25 statcode = 1 gridcode = 2 path = p statext = s gridext = g max_conc = 1\n"
      "[next_section]\n";
  TracerSettings settings;
  int code = 0;
  const std::string screen = Read(control, settings, code);
  // Stops here on a fatal error, since the table would then be empty and the records below could
  // not be indexed.
  ASSERT_EQ(code, 0) << screen;
  EXPECT_EQ(settings.count, 2);
  ASSERT_EQ(settings.table.size(), 3u);
  ExpectRecord(settings.table[0], TracerDescription{}, "record 0");
  ExpectRecord(settings.table[1],
               Record("nit", 0, 1, 0, 50, -9999, 2, 1.5, "out/", ".stat", ".grd", 3, 11),
               "nitrate");
  ExpectRecord(settings.table[2], Record("tri", 1, 0, 0.1, 1, 4500, 0.5, 0.25, "p", "s", "g", 1, 2),
               "tritium");
  // The console shows the two progress lines of each tracer and nothing else, which also proves
  // that no warning was printed.
  EXPECT_EQ(screen,
            "reading parameters for tracer 1 ...\ndone.\n"
            "reading parameters for tracer 2 ...\ndone.\n");
}

// The count follows the C prefixes for number bases, so 010 means 8 and 0x2 means 2. Nine tracers
// are the most allowed and give 10 records. With 0 or a negative count no tracer line is read and
// the table is empty, without even record 0; as -1 is kept as the count, code that uses it must
// not take it for a size. Blank lines are not skipped: one in front of the tracer lines is parsed
// as a tracer and fails.
TEST(TracerSection, Counts) {
  struct Case {
    const char* what;
    std::string control;
    int code;
    int count;
    std::size_t records;
  };
  const Case cases[] = {
      {"none", "[substance_transport]\n0\nnot a tracer line\n", 0, 0, 0},
      {"negative", "[substance_transport]\n-1\n", 0, -1, 0},
      {"nine", "[substance_transport]\n9\n" + Lines(9), 0, 9, 10},
      {"ten", "[substance_transport]\n10\n" + Lines(10), 58, 0, 0},
      {"octal", "[substance_transport]\n010 tracers\n" + Lines(8), 0, 8, 9},
      {"hexadecimal", "[substance_transport]\n0x2\n" + Lines(2), 0, 2, 3},
      {"file ends before the lines", "[substance_transport]\n2\n" + Lines(1), 56, 0, 0},
      {"blank line read as a tracer line", "[substance_transport]\n2\n\n" + Lines(2), 56, 0, 0},
  };
  for (const Case& c : cases) {
    TracerSettings settings;
    int code = 0;
    const std::string screen = Read(c.control, settings, code);
    EXPECT_EQ(code, c.code) << c.what << "\n" << screen;
    // After a fatal error the settings are still the default ones, and the count and records of
    // the case are only fillers.
    if (code != 0) continue;
    EXPECT_EQ(settings.count, c.count) << c.what;
    EXPECT_EQ(settings.table.size(), c.records) << c.what;
  }
}

TEST(TracerSection, Errors) {
  // Shared by the cases in which no header is recognised: the name must match in case, stand first
  // on its line apart from indentation, and be followed by a line end.
  const std::string missing = "error in control file, [substance_transport]; (EOF)not found!\n";
  struct Case {
    const char* what;
    std::string control;
    int code;
    std::string screen_end;
  };
  // The limit on the count is checked before the tracer lines are read, so ten tracers fail with
  // 58 even though no line follows. Equal names are compared in their short form: Nitrate and Nit
  // both become nit, and the error appears while the second one is being read.
  const Case cases[] = {
      {"ten tracers", "[substance_transport]\n10\n", 58,
       "not more than 9 tracer species are allowed at one time (they need a very lot of "
       "memory!)\n"},
      {"same short name", "[substance_transport]\n2\n" + With("Nit", "Nitrate") + kBase, 59,
       "reading parameters for tracer 2 ...\n"
       "\n----------- ERROR in substance_transport ---------\n\nsubstance #2 and substance #1 "
       "have the same\nfirst 3 chars (lowercase) in its name (nit <-> nit)\n\n"
       "--------------------------------------------------\n\n"},
      {"section missing", "[model_time]\n0 1 1 2000\n", 17, missing},
      {"section in other case", "[Substance_transport]\n0\n", 17, missing},
      {"section header not first on its line", "x [substance_transport]\n0\n", 17, missing},
      {"section header on the last line without line end", "[substance_transport]", 17, missing},
      {"count not a number", "[substance_transport]\nmany tracers\n", 17,
       "--> In .\n  Next line in Torva control file: \nmany\n"
       "error in control file,  number of tracers in ; tracer_ininot found!\n"},
      {"file ends before the lines", "[substance_transport]\n2\n" + kBase, 56,
       "reading parameters for tracer 2 ...\nerror reading parameters for tracer 2:\nend of "
       "control file {file} reached (may be, the number of tracers (2) is wrong?\n"},
  };
  for (const Case& c : cases) {
    TracerSettings settings;
    int code = 0;
    std::string file;
    const std::string screen = Read(c.control, settings, code, &file);
    std::string end = c.screen_end;
    // Puts the path of this run in place of the marker, whose length is 6; messages without the
    // marker stay as they are.
    if (const std::size_t at = end.find("{file}"); at != std::string::npos)
      end.replace(at, 6, file);
    EXPECT_EQ(code, c.code) << c.what;
    // Must hold before the subtraction below: with a shorter screen text the unsigned difference
    // would wrap round and substr would throw.
    ASSERT_GE(screen.size(), end.size()) << c.what << "\n" << screen;
    // Only the end is compared, because progress messages of tracers read earlier may stand before
    // the error.
    EXPECT_EQ(screen.substr(screen.size() - end.size()), end) << c.what << "\n" << screen;
  }
}

TEST(TracerSection, ObjectReportsCodes) {
  TempDir dir;
  test::ModelFixture fx;
  fx.settings.control_file = dir.file("absent");
  // The constructor already reads the control file, so creating the object is enough to raise the
  // error. A file that cannot be opened has its own code 28, apart from the 17 for a missing
  // section.
  EXPECT_EQ(test::FatalCode([&] { tracer_ini_class missing(fx.settings); }), 28);
  EXPECT_NE(fx.screen.str().find("error opening " + dir.file("absent") +
                                 " (No such file or directory)\n"),
            std::string::npos);

  fx.settings.control_file = dir.file("too_many");
  WriteFile(fx.settings.control_file, "[substance_transport]\n12\n");
  // The code of the reading function comes through the constructor unchanged, 58 for a count of
  // 12.
  EXPECT_EQ(test::FatalCode([&] { tracer_ini_class many(fx.settings); }), 58);

  fx.settings.control_file = dir.file("good");
  WriteFile(fx.settings.control_file, "[substance_transport]\n1\n" + kBase);
  tracer_ini_class one(fx.settings);
  EXPECT_EQ(one.count(), 1);
  // One tracer gives two records, with the tracer at index 1.
  ASSERT_EQ(one.table().size(), 2u);
  EXPECT_EQ(one.table()[1].name, "nit");
  EXPECT_EQ(one.name(), "tracer_ini");

  // The teardown releases the table and names the module.
  one.DeleteModule();
  EXPECT_EQ(one.table().size(), 0u);
  // Searched for and not compared in full, since the screen still holds the output of the objects
  // created before.
  EXPECT_NE(fx.screen.str().find("deleting module tracer_ini\n"), std::string::npos);
}

}  // namespace
}  // namespace torva
