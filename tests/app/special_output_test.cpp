/*
 * Drives SpecialOutputClass, which reads file and entity blocks from a control section, turns
 * point coordinates into grid cells and appends one table row per model step. SpecialOutputFixture
 * registers small grids with predictable values; Build then writes the control text and constructs
 * the object, so grids and settings have to be in place before it. Collect with a sub-step number
 * feeds the flux sums, and Collect with zeros ends the step and completes a row. Completed rows
 * stay in a buffer until Flush, a full buffer or DeleteModule writes them. Tables are compared as
 * text, so number formatting is part of what is checked.
 */
#include "app/special_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/base/statistics_list.h"
#include "app/base/teilmodell_fixture.h"

namespace torva {
namespace {

using test::FatalCode;
using test::ReadFile;

constexpr double X = kNoData;

// A grid of 4 rows and 3 columns of 100 m with its lower-left corner at
// (1000, 2000): column c spans x in (1000 + 100 (c - 1), 1000 + 100 c], row
// r spans y in [2000 + 100 (4 - r), 2000 + 100 (5 - r)).
// Grids: "temperature" 10 r + c; stack "soil_moisture" (levels 0..2)
// 100 l + 10 r + c + 0.5; "gw_flow_x_2" set by the tests.
struct SpecialOutputFixture : test::SubModelFixture {
  SpecialOutputFixture() : SubModelFixture(4, 3) {
    settings.geometry.xllcorner = 1000.0;
    settings.geometry.yllcorner = 2000.0;
    // The trailing slash is needed because table names are relative to this directory and have to
    // resolve to dir.file(name).
    settings.output_directory = dir.path().string() + "/";
    for (int r = 1; r <= 4; ++r) {
      for (int c = 1; c <= 3; ++c) {
        // The value spells out its cell, so a mix-up of row and column shows in the table: cell
        // (4, 3) holds 43, while level 2 of the stack at (2, 2) holds 200 + 22 + 0.5 = 222.5.
        temperature[r][c] = 10 * r + c;
        for (int l = 0; l <= 2; ++l) moisture[r][c][l] = 100 * l + 10 * r + c + 0.5;
      }
    }
    // The registrar is handed the addresses of the fixture's own matrices. A test can therefore
    // change a cell after Build and the next Collect sees it, but the fixture has to stay where it
    // was constructed.
    registrar.RegisterGrid(3, GridSpec{.file = "t.asc",
                                       .data = &temperature,
                                       .identifier = "temperature",
                                       .rows = RowRange{1, 4}});
    registrar.RegisterGrid(4, GridSpec{.file = "sm.stack",
                                       .stack = &moisture,
                                       .levels = 2,
                                       .identifier = "soil_moisture",
                                       .rows = RowRange{1, 4}});
    registrar.RegisterGrid(
        5,
        GridSpec{
            .file = "gw.asc", .data = &flux, .identifier = "gw_flow_x_2", .rows = RowRange{1, 4}});
  }

  // The default of one sub-step leaves fluxes unsummed. The result samples the fixture's grids at
  // Collect, so callers declare the fixture first and let it outlive the returned object.
  std::unique_ptr<SpecialOutputClass> Build(const std::string& body, int sub_steps = 1) {
    WriteControl("[special_output]\n1 method\n60 interval\n" + body);
    return std::make_unique<SpecialOutputClass>(settings, statistics, sub_steps);
  }
  // Gives the code of the fatal error raised during construction. The object itself is dropped at
  // once, so this suits set-ups that are expected to fail.
  int BuildCode(const std::string& body) {
    return FatalCode([&] { Build(body); });
  }
  std::string Output(const std::string& name) const { return ReadFile(dir.file(name)); }

  test::NamedModelObject registrar{settings, "defaultini"};
  // The arguments are first row, last row, columns and rows of the domain; the stack has its
  // highest level before the last one. Rows and columns count from 1, levels from 0.
  Matrix2 temperature{1, 4, 3, 4};
  Matrix3 moisture{1, 4, 3, 2, 4};
  Matrix2 flux{1, 4, 3, 4};
  StatisticsList statistics;
};

// One file block with the given entities.
std::string FileBlock(const std::string& name, const std::string& entities) {
  // The entities go in front of the closing brace. An empty string gives a block that has a header
  // and a file name but no points.
  return "file {\n  header = test_points;\n  filename = " + name + ";\n" + entities + "}\n";
}
// The text in extra lands inside the braces after the coordinates, so it has to bring its own
// semicolon and line end, as in "    Level = 2;\n". Coordinates are passed as text to let tests
// vary the separators and the counts.
std::string Entity(const std::string& id, const std::string& symbol, const std::string& x,
                   const std::string& y, const std::string& extra = "") {
  return "  entity {\n    ID = " + id + ";\n    Symbol = " + symbol + ";\n    Xcoords = " + x +
         ";\n    Ycoords = " + y + ";\n" + extra + "  }\n";
}

TEST(SpecialOutput, TableHoldsTheGridValuesAtThePointCells) {
  SpecialOutputFixture fx;
  // One list is separated by a comma and the other by a blank, and both have to be read as two
  // points.
  auto so = fx.Build("numfiles = 1;\n" +
                     FileBlock("points.txt", Entity("temperature", "T", "1050, 1300", "2399 2000") +
                                                 Entity("soil_moisture", "SM", "1150.5", "2250",
                                                        "    Level = 2;\n")));
  ASSERT_EQ(so->IsActive(), 1);
  ASSERT_EQ(so->files().size(), 1u);
  const SpecialOutputFile& file = *so->files()[0];
  EXPECT_EQ(file.file_name(), fx.dir.file("points.txt"));
  EXPECT_EQ(file.header(), "test_points");
  EXPECT_EQ(file.columns(), 3);
  // (1050, 2399): column ceil(0.5) = 1, row 4 - floor(3.99) = 1; (1300,
  // 2000) is the south-east corner cell (4, 3); (1150.5, 2250): column
  // ceil(1.505) = 2, row 4 - floor(2.5) = 2.
  const std::string head =
      "YY\tMM\tDD\tHH\tT/1/1\tT/3/4\tSM/2/2/2\n"
      "test_points\n"
      "YY\tMM\tDD\tHH\tT/1050/2399\tT/1300/2000\tSM/1150.5/2250/2\n";
  // The table head is on disk right after construction, before any Collect. Its labels run
  // symbol/column/row, the reverse of the (row, column) used for cells here: cell (4, 3) appears
  // as T/3/4.
  EXPECT_EQ(fx.Output("points.txt"), head);

  // The date is given as hour, day, month, year, while the table prints year, month, day, hour:
  // {3, 2, 1, 2001} becomes 2001, 1, 2, 3. The two zeros mark the end of the step.
  so->Collect({3, 2, 1, 2001}, 0, 0);
  // Changed between two calls to show that Collect copies the values: the first row keeps 11 and
  // 43. The large number also fixes the format at six significant digits, 1.23457e+06.
  fx.temperature[1][1] = 1234567.0;
  fx.temperature[4][3] = -12345.0;  // one process writes it as it is
  so->Collect({4, 2, 1, 2001}, 0, 0);
  EXPECT_EQ(fx.Output("points.txt"), head);  // still buffered
  EXPECT_EQ(file.rows_used(), 2);

  // Emptied so that the message of the flush can be compared as a whole and not just searched for.
  fx.screen.str("");
  so->Flush();
  EXPECT_EQ(fx.Output("points.txt"), head +
                                         "2001\t1\t2\t3\t11\t43\t222.5\n"
                                         "2001\t1\t2\t4\t1.23457e+06\t-12345\t222.5\n");
  EXPECT_EQ(file.rows_used(), 0);
  // (3 columns + 4) * 2 rows * 8 bytes.
  EXPECT_EQ(fx.screen.str(),
            "write " + fx.dir.file("points.txt") + "\n(112 of 2097152 buffer-bytes)\n");

  // Nothing pending: a second flush writes nothing.
  fx.screen.str("");
  so->Flush();
  EXPECT_EQ(fx.screen.str(), "");
}

// A stack is sampled by level only by an entity of its name with levels.
TEST(SpecialOutput, KnowsWhetherItSamplesTheLevelsOfAStack) {
  struct Case {
    std::string entity;
    bool sampled;
  };
  // The second case names the stack but gives no level, and the third gives a level to a plain
  // grid. Neither samples the stack by level.
  const Case cases[] = {
      {Entity("soil_moisture", "SM", "1150", "2250", "    Level = 1;\n"), true},
      {Entity("soil_moisture", "SM", "1150", "2250"), false},
      {Entity("temperature", "T", "1150", "2250", "    Level = 1;\n"), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.entity);
    SpecialOutputFixture fx;
    const auto so = fx.Build("numfiles = 1;\n" + FileBlock("points.txt", k.entity));
    EXPECT_EQ(so->SamplesLevelsOf(fx.moisture), k.sampled);
  }
  // Has the same dimensions as the fixture's stack but is not registered, so the answer has to
  // depend on the object and not on its shape.
  Matrix3 other{1, 4, 3, 2, 4};
  SpecialOutputFixture fx;
  const auto so = fx.Build("numfiles = 1;\n" + FileBlock("points.txt", cases[0].entity));
  EXPECT_FALSE(so->SamplesLevelsOf(other));
}

TEST(SpecialOutput, FluxesAreSummedOverTheSubSteps) {
  struct Case {
    int sub_steps;
    bool summed;
    const char* rows;
  };
  // Step s sets the flux to k s at sub-step k = 1..3 (sum 6 s) and to 999 at
  // the end of the step, the temperature to 100 + k and then to 7 + s.
  const Case cases[] = {
      {3, true, "2001\t6\t30\t23\t6\t8\n2001\t6\t30\t24\t12\t9\n"},
      {1, false, "2001\t6\t30\t23\t999\t8\n2001\t6\t30\t24\t999\t9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sub_steps);
    SpecialOutputFixture fx;
    // An absolute name takes no output directory.
    const std::string name = fx.dir.file("fluxes.txt");
    // If this directory were put in front of the absolute name, the table could not be created and
    // Build would fail.
    fx.settings.output_directory = "/no/such/place/";
    auto so = fx.Build(
        "numfiles = 1;\n" + FileBlock(name, Entity("gw_flow_x_2", "Q", "1250", "2150") +
                                                Entity("temperature", "T", "1250", "2150")),
        c.sub_steps);
    // This refers into a file object that is gone after DeleteModule, so it is used before that
    // call.
    const auto& entities = so->files()[0]->entities();
    EXPECT_EQ(entities[0]->sums_sub_steps(), c.summed);
    EXPECT_FALSE(entities[1]->sums_sub_steps());
    // (1250, 2150): column ceil(2.5) = 3, row 4 - floor(1.5) = 3.
    for (int s = 1; s <= 2; ++s) {
      for (int k = 1; k <= 3; ++k) {
        fx.flux[3][3] = k * s;
        fx.temperature[3][3] = 100 + k;
        so->Collect({22 + s, 30, 6, 2001}, 1, k);
      }
      fx.flux[3][3] = 999.0;
      fx.temperature[3][3] = 7 + s;
      so->Collect({22 + s, 30, 6, 2001}, 0, 0);
    }
    so->DeleteModule();  // writes the pending rows
    EXPECT_TRUE(so->files().empty());
    EXPECT_EQ(ReadFile(name), std::string("YY\tMM\tDD\tHH\tQ/3/3\tT/3/3\ntest_points\n"
                                          "YY\tMM\tDD\tHH\tQ/1250/2150\tT/1250/2150\n") +
                                  c.rows);
  }
}

// With groundwater flow "baseflow" holds a rate [m/s]: its sub-step values
// add up to the millimetres of the step, while the other sums stay sums of
// the values as they stand.
TEST(SpecialOutput, RateIsSummedAsMillimetres) {
  SpecialOutputFixture fx;
  // Declared before the output object, so it is destroyed after it and its registered address
  // stays valid for as long as values are sampled.
  Matrix2 baseflow{1, 4, 3, 4};
  // Registered before Build because entity names are looked up during construction; a later
  // registration would leave the column at -9999.
  fx.registrar.RegisterGrid(
      6, GridSpec{
             .file = "b.asc", .data = &baseflow, .identifier = "baseflow", .rows = RowRange{1, 4}});
  auto so = fx.Build(
      "numfiles = 1;\n" + FileBlock("rate.txt", Entity("baseflow", "B", "1250", "2150") +
                                                    Entity("gw_flow_x_2", "Q", "1250", "2150")),
      2);
  // The factor is set after Build and before the first sub-step is collected. Each rate is
  // multiplied by 1800 s and by 1000 mm per m: 1e-6 m/s gives 1.8 mm. The other entity gets no
  // factor and sums to 1 + 2 = 3.
  so->SumRateAsMillimetres("baseflow", 1800.0);
  // 1e-6 and -3e-6 m/s over 1800 s each: 1.8 mm - 5.4 mm.
  const double rates[] = {1e-6, -3e-6};
  for (int k = 1; k <= 2; ++k) {
    baseflow[3][3] = rates[k - 1];
    fx.flux[3][3] = k;
    so->Collect({1, 2, 3, 2004}, 1, k);
  }
  so->Collect({1, 2, 3, 2004}, 0, 0);
  so->Flush();
  const std::string out = fx.Output("rate.txt");
  // Searching backwards from size() - 2 skips the line end that closes the file, so the match is
  // the one before the last row and the comparison covers that row alone.
  EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), "2004\t3\t2\t1\t-3.6\t3\n");
}

// A longer name such as "upper_baseflow_2" still counts, while a different case does not.
// "gw_flow_x" without its numbered ending is no flux, so shortening the search text would break
// this.
TEST(SpecialOutput, SubStepFluxNamesAreFoundBySubstringWithCase) {
  const struct {
    const char* id;
    bool flux;
  } cases[] = {
      {"baseflow", true},           {"upper_baseflow_2", true}, {"Baseflow", false},
      {"Capillar_Uprise", true},    {"capillar_uprise", false}, {"gw_flow_x_3", true},
      {"gw_flow_x", false},         {"gw_leakage_12", true},    {"q_down", true},
      {"SurfaceRoutingQOut", true}, {"temperature", false},     {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SpecialOutputEntity::IsSubStepFlux(c.id), c.flux) << c.id;
}

// A point without a usable value keeps its column and prints -9999, and the set-up goes on. The
// reasons covered are an unknown grid, a level out of range, a stack without a level and a cell
// that another process or none owns.
TEST(SpecialOutput, PointsWithoutValueHoldNoData) {
  SpecialOutputFixture fx;
  // Owners: cell (1, 2) belongs to process 1, cell (2, 1) to no process.
  Matrix2 owners{1, 4, 3, 4};
  // The other cells stay as constructed, and the 11 expected for cell (1, 1) relies on them naming
  // process 0.
  owners[1][2] = 1.0;
  owners[2][1] = X;
  fx.registrar.RegisterGrid(6, GridSpec{.file = "MPIRegions",
                                        .data = &owners,
                                        .identifier = "MPIRegions",
                                        .rows = RowRange{1, 4}});
  auto so = fx.Build(
      "numfiles = 1;\n" +
      FileBlock("nodata.txt",
                Entity("rain", "R", "1050 1250", "2050 2050") +
                    Entity("soil_moisture", "SM", "1050 1050", "2050 2050", "    Level = 3, 0;\n") +
                    Entity("soil_moisture", "S", "1050", "2050") +
                    Entity("temperature", "T", "1150 1050 1050", "2350 2250 2350")));
  // rain names no grid.
  EXPECT_NE(fx.screen.str().find("special output file " + fx.dir.file("nodata.txt") +
                                 ": no grid named rain, its columns hold -9999\n"),
            std::string::npos);
  // Index 0 stands for a name that matched no grid; the grids registered here start at 3.
  EXPECT_EQ(so->files()[0]->entities()[0]->grid_index(), 0);
  so->Collect({24, 31, 12, 1999}, 0, 0);
  so->Flush();
  // Level 3 lies above the two levels; cell (4, 1) level 0 is 41.5; a stack
  // without a level has no plain grid; T: (1, 2) and (2, 1) are not this
  // process's, (1, 1) is 11.
  EXPECT_EQ(fx.Output("nodata.txt"),
            "YY\tMM\tDD\tHH\tR/1/4\tR/3/4\tSM/1/4/3\tSM/1/4/0\tS/1/4\tT/2/1\tT/1/2\tT/1/1\n"
            "test_points\n"
            "YY\tMM\tDD\tHH\tR/1050/2050\tR/1250/2050\tSM/1050/2050/3\tSM/1050/2050/0"
            "\tS/1050/2050\tT/1150/2350\tT/1050/2250\tT/1050/2350\n"
            "1999\t12\t31\t24\t-9999\t-9999\t-9999\t41.5\t-9999\t-9999\t-9999\t11\n");
}

// Code 1007 covers both a wrong level count and a table that cannot be created, and code 1006
// covers a wrong and a missing coordinate list, so the console text is compared where it tells
// such cases apart.
TEST(SpecialOutput, SetUpFailuresEndWithTheirCodes) {
  const std::string t = "temperature";
  struct Case {
    const char* name;
    std::string body;
    int code;
    std::string text;  // shown on the console, "" when none is checked
  };
  const std::string error = "Error in section [special_output]: ";
  // The edge cases follow from the cell formulas. x = 1000 gives column ceil(0) = 0 and x = 1300.5
  // gives ceil(3.005) = 4, both outside 1..3; y = 2400 gives row 4 - floor(4) = 0. In the case on
  // checking order, point 0 has a bad y and point 1 a bad x, and the x is what gets reported.
  const Case cases[] = {
      {"x and y counts differ", FileBlock("a.txt", Entity(t, "T", "1050, 1150", "2050")), 1006,
       error + "count of X coordinates dos not match the number of Y coordinates for entity "
               "temperature\n"},
      {"x without y",
       FileBlock("a.txt",
                 "  entity {\n    ID = temperature;\n    Symbol = T;\n"
                 "    Xcoords = 1050;\n  }\n"),
       1006, ""},
      {"levels do not match the points",
       FileBlock("a.txt",
                 Entity("soil_moisture", "SM", "1050 1150", "2050 2050", "    Level = 1;\n")),
       1007,
       error + "number of levels dos not match the number of X and Y coordinates for entity "
               "soil_moisture. EIther each point has a level or none has.\n"},
      {"x on the western edge", FileBlock("a.txt", Entity(t, "T", "1000", "2050")), 1008,
       error + "x-coordinate 1000, defined as point 0 for entity temperature, is located "
               "outside the actual grid.\n"},
      {"x east of the grid", FileBlock("a.txt", Entity(t, "T", "1050 1300.5", "2050 2050")), 1008,
       error + "x-coordinate 1300.5, defined as point 1 for entity temperature, is located "
               "outside the actual grid.\n"},
      {"y on the northern edge", FileBlock("a.txt", Entity(t, "T", "1050 1050", "2050 2400")), 1008,
       error + "y-coordinate 2400, defined as point 1 for entity temperature, is located "
               "outside the actual grid.\n"},
      {"columns are checked before rows",
       FileBlock("a.txt", Entity(t, "T", "1050 999", "1999 2050")), 1008,
       error + "x-coordinate 999, defined as point 1 for entity temperature, is located "
               "outside the actual grid.\n"},
      {"table cannot be created", FileBlock("no_dir/a.txt", Entity(t, "T", "1050", "2050")), 1007,
       "error opening file for special output of file\n@/no_dir/a.txt\n"
       "-> check file name, disk space or user rights\n"},
      {"header missing", "file {\n  filename = a.txt;\n" + Entity(t, "T", "1050", "2050") + "}\n",
       104, ""},
      {"file name missing", "file {\n  header = h;\n" + Entity(t, "T", "1050", "2050") + "}\n", 104,
       ""},
      {"ID missing",
       FileBlock("a.txt",
                 "  entity {\n    Symbol = T;\n    Xcoords = 1050;\n"
                 "    Ycoords = 2050;\n  }\n"),
       104, ""},
      {"Symbol missing",
       FileBlock("a.txt",
                 "  entity {\n    ID = temperature;\n    Xcoords = 1050;\n"
                 "    Ycoords = 2050;\n  }\n"),
       104, ""},
      {"entity without brace",
       FileBlock("a.txt", Entity(t, "T", "1050", "2050") + "  entity ID = rain;\n"), 104, ""},
      {"section ends inside a file block", "file {\n  header = h;\n  filename = a.txt;\n", 104, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpecialOutputFixture fx;
    fx.screen.str("");
    EXPECT_EQ(fx.BuildCode("numfiles = 1;\n" + c.body), c.code);
    std::string text = c.text;
    // The temporary directory is known only once the fixture exists, so the table of cases holds
    // "@" in its place.
    if (const auto at = text.find('@'); at != std::string::npos)
      text.replace(at, 1, fx.dir.path().string());
    if (!text.empty()) {
      EXPECT_NE(fx.screen.str().find(text), std::string::npos) << fx.screen.str();
    }
  }

  SpecialOutputFixture fx;
  // In turn: a wrong keyword where the file count is expected, a section that ends before the
  // count, and a count of two with just one block following.
  EXPECT_EQ(fx.BuildCode("files = 1;\n" + FileBlock("a.txt", "")), 104);
  EXPECT_EQ(fx.BuildCode(""), 104);
  EXPECT_EQ(fx.BuildCode("numfiles = 2;\n" + FileBlock("a.txt", "")), 104);
}

// IsActive returns the method from the control file, so a count of zero files still reports 1
// although there is nothing to write. The calls of a normal run have to pass without effect in all
// three cases.
TEST(SpecialOutput, SwitchedOffWritesNoFile) {
  struct Case {
    const char* name;
    std::string control;
    int method;
  };
  const Case cases[] = {
      {"method 0", "[special_output]\n0\n60\nnumfiles = 1;\n" + FileBlock("a.txt", ""), 0},
      {"section missing", "[snow_model]\n1\n60\n", 0},
      {"no files", "[special_output]\n1\n60\nnumfiles = 0;\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpecialOutputFixture fx;
    fx.WriteControl(c.control);
    SpecialOutputClass so(fx.settings, fx.statistics, 3);
    EXPECT_EQ(so.IsActive(), c.method);
    EXPECT_TRUE(so.files().empty());
    so.Collect({1, 1, 1, 2000}, 0, 0);
    so.Flush();
    so.DeleteModule();
    EXPECT_FALSE(std::filesystem::exists(fx.dir.file("a.txt")));
  }
  // The missing section is reported and the run goes on.
  SpecialOutputFixture fx;
  fx.WriteControl("[snow_model]\n1\n60\n");
  SpecialOutputClass so(fx.settings, fx.statistics, 1);
  EXPECT_NE(fx.screen.str().find("[special_output]"), std::string::npos);
  EXPECT_NE(fx.screen.str().find("(EOF)"), std::string::npos);
}

TEST(SpecialOutput, BufferCapacityFromItsByteSize) {
  // floor(2097152 / (8 (n + 1) + 32)), at least 1.
  EXPECT_EQ(SpecialOutputCapacity(0), 52428);
  // One column needs 8 * 2 + 32 = 48 bytes per row, and 2097152 / 48 = 43690.67 is rounded down.
  EXPECT_EQ(SpecialOutputCapacity(1), 43690);
  EXPECT_EQ(SpecialOutputCapacity(10), 17476);
  // The last width at which a row fits exactly: 8 * 262140 + 32 = 2097152. The wider table below
  // would come to 0 rows and is raised to 1.
  EXPECT_EQ(SpecialOutputCapacity(262139), 1);
  EXPECT_EQ(SpecialOutputCapacity(300000), 1);
}

TEST(SpecialOutput, FullBufferIsAppendedWhenItsLastRowIsComplete) {
  SpecialOutputFixture fx;
  // Ten identical points are allowed and give ten columns. That makes a row 8 * 11 + 32 = 120
  // bytes and the capacity 17476, which keeps the number of steps manageable.
  const std::string xs = "1050 1050 1050 1050 1050 1050 1050 1050 1050 1050";
  const std::string ys = "2050 2050 2050 2050 2050 2050 2050 2050 2050 2050";
  auto so = fx.Build("numfiles = 1;\n" + FileBlock("full.txt", Entity("temperature", "T", xs, ys)));
  const SpecialOutputFile& file = *so->files()[0];
  ASSERT_EQ(file.capacity(), 17476);
  const std::string head = fx.Output("full.txt");
  // Runs 17475 steps, one short of the capacity, so the file still has to hold nothing but its
  // head.
  for (int step = 1; step < 17476; ++step) so->Collect({step % 24, 1, 1, 2002}, 0, 0);
  EXPECT_EQ(fx.Output("full.txt"), head);
  fx.screen.str("");
  // This row fills the buffer, and the append has to happen inside Collect without a call of
  // Flush.
  so->Collect({7, 2, 1, 2002}, 0, 0);
  const std::string text = fx.Output("full.txt");
  EXPECT_EQ(test::CountOf(text, "\n"), 3u + 17476u);
  // Cell (4, 1) holds 41 in all ten columns.
  const std::string last = "2002\t1\t2\t7\t41\t41\t41\t41\t41\t41\t41\t41\t41\t41\n";
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  // (10 + 4) * 17476 * 8 bytes.
  EXPECT_NE(fx.screen.str().find("(1957312 of 2097152 buffer-bytes)"), std::string::npos);
  EXPECT_EQ(file.rows_used(), 0);
}

// A flush may write completed rows but has to leave the partial sum alone. If the flush after the
// first sub-step cleared it, the first row would read 2 instead of 1.5 + 2 = 3.5.
TEST(SpecialOutput, FlushBetweenSubStepsKeepsTheRowInProgress) {
  SpecialOutputFixture fx;
  const std::string name = "flush.txt";
  auto so =
      fx.Build("numfiles = 1;\n" + FileBlock(name, Entity("gw_flow_x_2", "Q", "1050", "2050")), 2);
  fx.flux[4][1] = 1.5;
  so->Collect({1, 1, 1, 2003}, 1, 1);
  so->Flush();  // no complete row yet
  fx.flux[4][1] = 2.0;
  so->Collect({1, 1, 1, 2003}, 1, 2);
  so->Collect({1, 1, 1, 2003}, 0, 0);
  // The flux still holds 2 from the step before, so both sub-steps of this one add 2 and its row
  // reads 4.
  so->Collect({2, 1, 1, 2003}, 1, 1);
  so->Flush();  // the first row; the second is in progress
  so->Collect({2, 1, 1, 2003}, 1, 2);
  so->Collect({2, 1, 1, 2003}, 0, 0);
  so->Flush();
  EXPECT_EQ(fx.Output(name),
            "YY\tMM\tDD\tHH\tQ/1/4\ntest_points\nYY\tMM\tDD\tHH\tQ/1050/2050\n"
            "2003\t1\t1\t1\t3.5\n2003\t1\t1\t2\t4\n");
}

TEST(SpecialOutput, TableThatCannotBeWrittenEndsTheRun) {
  struct Case {
    const char* name;
    bool full_disk;  // else the table has become a directory
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"cannot be opened", false, kCodeSpecialOutputAppend, "\nerror opening file "},
      {"disk full", true, kCodeWriteError, "\nerror writing file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpecialOutputFixture fx;
    auto so = fx.Build("numfiles = 1;\n" +
                       FileBlock("gone.txt", Entity("temperature", "T", "1050", "2050")));
    const std::string name = fx.dir.file("gone.txt");
    // Build has already created the table with its head. It has to go first, since neither a link
    // nor a directory can be created under a name that is taken.
    std::filesystem::remove(name);
    if (c.full_disk) {
      // On Linux /dev/full can be opened but rejects writes as if the disk had no space, which
      // reaches the write error. A directory cannot even be opened for writing, which reaches the
      // append error.
      std::filesystem::create_symlink("/dev/full", name);
    } else {
      std::filesystem::create_directory(name);
    }
    // This just fills the buffer and does not touch the file, so the failure shows up in Flush.
    so->Collect({1, 1, 1, 2000}, 0, 0);
    EXPECT_EQ(FatalCode([&] { so->Flush(); }), c.code);
    EXPECT_NE(fx.screen.str().find(c.text + name + "\n"), std::string::npos) << fx.screen.str();
  }
}

}  // namespace
}  // namespace torva
