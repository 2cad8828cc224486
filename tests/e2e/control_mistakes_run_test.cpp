// Common mistakes in a control file or its inputs, made on copies of the
// example basins: each ends with the entry that names it where it is (or
// says what the run did with it), and no file that was there before the run
// has changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "alpine_files.h"
#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

// The content of every file of `dir` and of its output folder, by the path
// from `dir`.
std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> files;
  // Only the files directly in the folder and directly in its output folder are taken. Deeper
  // folders are not entered, and a folder that bears a file's name, such as one made by a row
  // below, gets no entry. Keys look like "run.ctl" or "output/zones.intern.cx". A missing output
  // folder adds nothing.
  for (const fs::path& folder : {dir, dir / "output"})
    if (fs::is_directory(folder))
      for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file())
          files[fs::relative(e.path(), dir).string()] = ReadFile(e.path().string());
  return files;
}

// The number of the line of `text` that begins with `start`, 0 when none.
int LineOf(const std::string& text, const std::string& start) {
  // Counts from 1, so the result can be compared with the line numbers in the run's messages.
  int number = 0;
  for (const std::string& line : Lines(text)) {
    ++number;
    // With position 0, rfind tests only the beginning of the line, so a word further along does
    // not count. The first such line wins, so `start` has to be long enough to tell its line from
    // earlier ones.
    if (line.rfind(start, 0) == 0) return number;
  }
  return 0;
}

// The example copied into `dir` with an empty output folder; returns its
// control text.
std::string CopyAlpine(const fs::path& dir) {
  // Copies regular files only, so subfolders of the example are left behind. The rows may then
  // rename, remove or overwrite the copies without touching the source tree.
  for (const auto& e : fs::directory_iterator(SourceDir() + "/examples/alpine"))
    if (e.is_regular_file())
      fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
  fs::create_directories(dir / "output");
  // The text comes from the example itself. The caller changes it and writes it as run.ctl, so the
  // alpine.ctl copied along with the other files is not the one that is run.
  return ReadFile(AlpineFile("alpine.ctl"));
}

// The alpine example, or the valley's first day, copied into `dir`; returns
// its control text.
std::string CopyBasin(const fs::path& dir, bool alpine) {
  if (alpine) return CopyAlpine(dir);
  const std::string control = ValleyControl(1);
  // The run.ctl named here holds the unchanged control. The tests write that file again once their
  // mistake is in the text.
  PrepareValleyRun(dir, control, "run.ctl");
  return control;
}

// The first `hours` records of a station file of the valley (and its five
// header lines).
std::string FirstRecords(const std::string& path, int hours) {
  std::string text;
  int number = 0;
  for (const std::string& line : Lines(ReadFile(path))) {
    if (++number > 5 + hours) break;
    text += line + "\n";
  }
  return text;
}

// The ASCII grid `path` at half its cell size, each cell as four: the
// bilinear resampling onto the model grid gives its values back.
std::string Refined(const std::string& path) {
  // The size and origin in the new header are fixed numbers for the valley's grid, not derived
  // from `path`. 80 columns of 50 cover the same 4000 as 40 columns of 100, and 100 rows the same
  // 5000 as 50 rows. Only the sixth header line, the NODATA value, is taken over, and at() throws
  // if the file is shorter than that. A grid of another size would get a header that does not fit
  // its rows.
  const std::vector<std::string> lines = Lines(ReadFile(path));
  std::string text = "ncols 80\nnrows 100\nxllcorner 423000\nyllcorner 5148000\ncellsize 50\n" +
                     lines.at(5) + "\n";
  // Indexes 0 to 5 are the six header lines, so the cell rows begin at 6.
  for (std::size_t r = 6; r < lines.size(); ++r) {
    // An empty line, for example at the end of the file, would otherwise add two empty rows to the
    // grid.
    if (lines[r].empty()) continue;
    std::istringstream in(lines[r]);
    std::string row;
    // The values are copied as words and never converted, so their digits stay as they were. A row
    // "3 7" becomes "3 3 7 7" and is written twice, which makes four cells of each one.
    for (std::string word; in >> word;) row += word + " " + word + " ";
    text += row + "\n" + row + "\n";
  }
  return text;
}

// `control` (without data assimilation) with the example's.
std::string WithAssimilation(const std::string& control) {
  // The text replaced is the whole switched-off section with its blank line, so the example's
  // section takes its place and does not come second to it.
  return With(control, "[data_assimilation]\n0   method: off\n60   interval [min]\n\n",
              ReadFile(ExampleFile("data_assimilation.txt")));
}

// The valley's [special_output] switched off, and switched on with one table
// written to `file`: the temperature at one cell of the basin.
const char kSpecialOutputOff[] = "[special_output]\n0   method: off\n60   interval [min]\n";
// `file` is taken from the output folder: "../wind_speed.txt" leads to output/../wind_speed.txt,
// which is the station file in the run directory.
std::string SpecialOutputOn(const std::string& file) {
  // The block ends with a newline just as the switched-off one does, so whatever follows in the
  // control still begins on its own line after the exchange.
  return "[special_output]\n1   method: on\n60   interval [min]\nnumfiles = 1;\nfile {\n"
         "  header = points;\n  filename = " +
         file +
         ";\n  entity {\n    ID = temperature;\n    Symbol = T;\n    Xcoords = 423950;\n"
         "    Ycoords = 5152050;\n  }\n}\n";
}

// One row of the table. `make` works on a fresh copy of the basin and may change its files as well
// as the control text. `texts` is given the text that `make` returned, so that line numbers are
// looked up in the control that is really run.
struct Mistake {
  // Shown with each failure, as it is the only thing that tells which row failed.
  const char* what;
  // True for the alpine example, false for the valley's first day.
  bool alpine;
  // Changes the copied files; returns the control text to run.
  std::function<std::string(const fs::path& dir, const std::string& control)> make;
  // -1: the run may end as it ends; the entry is what counts.
  int status;
  // Texts of the output; a text beginning with "!" must not be there.
  std::function<std::vector<std::string>(const std::string& control)> texts;
  // Command-line options after the control file.
  std::string options{};
};

// Every row runs in its own directory: copy, mistake, snapshot, run, then the checks of status,
// output and files. The snapshot is taken after the mistake is made, so files that a row itself
// renames or rewrites count as the user's inputs, and only what the run does to them can fail the
// test.
TEST(ControlMistakesRun, EachIsNamedAndNoInputChanges) {
  const std::string output_key = "DefaultOutputDirectory = output/";
  // The rows that expect an output to be "the file" that the run reads all end with 77, and they
  // also require that the end of the initialization was not reached. A path in those messages
  // contains the temporary directory, so the expected text is split around it, into a part up to
  // "is the file " and a part that begins with the file's own name.
  const std::vector<Mistake> mistakes = {
      {"a misspelt key in [output_interval]", true,
       [&](const fs::path&, const std::string& c) {
         // The section stays in place and only the key is wrong, so the entry must point to this
         // line and offer the right spelling.
         return With(c, output_key, "DefaultOutputDirectroy = output/");
       },
       17,
       [](const std::string& c) -> std::vector<std::string> {
         return {"error in control file, [output_interval], line " +
                 std::to_string(LineOf(c, "DefaultOutputDirectroy")) +
                 " of run.ctl: unknown key \"DefaultOutputDirectroy\"; did you mean "
                 "DefaultOutputDirectory?"};
       }},
      {"no output folder: grids written over their input files", true,
       [&](const fs::path&, const std::string& c) { return With(c, output_key + "\n", ""); }, 77,
       [](const std::string&) -> std::vector<std::string> {
         // Without the key the grids go to the run directory itself, where GlacierizedCells.asc is
         // also an input.
         return {
             "the output GlacierizedCells.asc (output of the grid GlacierizedCells by "
             "its write code) is the file ",
             "that the run reads (grid read by defaults, named in [standard_grids], line ",
             "!end of initialization reached"};
       }},
      {"a decimal comma", false,
       [](const fs::path&, const std::string& c) {
         return With(c, "46.5   latitude", "46,5   latitude");
       },
       17,
       [](const std::string& c) -> std::vector<std::string> {
         return {"error in control file, geographic latitude, line " +
                 std::to_string(LineOf(c, "46,5")) + " of run.ctl: \"46,5\" is not a number"};
       }},
      {"letters after a number", false,
       [](const fs::path&, const std::string& c) {
         // The text begins with a valid number, so a conversion that stops at the first letter
         // would read 1 and go on without a word.
         return With(c, "1   progress entries", "1abc   progress entries");
       },
       17,
       [](const std::string& c) -> std::vector<std::string> {
         return {"error in control file, output control, line " +
                 std::to_string(LineOf(c, "1abc")) + " of run.ctl: \"1abc\" is not a number"};
       }},
      {"an unknown key in [unsatzon_tuning]", false,
       [](const fs::path&, const std::string& c) {
         // The newline in front makes the section header begin a line even if the control text
         // does not end with one.
         return c + "\n[unsatzon_tuning]\nmax_iteration = 40\n";
       },
       17,
       [](const std::string& c) -> std::vector<std::string> {
         return {"unknown key \"max_iteration\" in [unsatzon_tuning], line " +
                 std::to_string(LineOf(c, "max_iteration")) +
                 " of run.ctl; did you mean max_iterations?"};
       }},
      {"station data that end before the period", false,
       [](const fs::path& dir, const std::string& c) {
         // Five station files are cut to the same length, while the control stays as it is. The
         // message expected below is the one for the temperature.
         for (const char* file : {"temperature.txt", "precipitation.txt", "air_humidity.txt",
                                  "wind_speed.txt", "global_radiation.txt"})
           WriteFile((dir / file).string(), FirstRecords(ExampleFile(file), 12));
         return c;
       },
       75,
       [](const std::string&) -> std::vector<std::string> {
         // The 12 hourly records run from 0 h to 11 h, while the period goes on to 23 h. The run
         // must say so, must not report a successful end, and must give its exit code in the
         // output too.
         return {
             "the meteorological input temperature.txt of [temperature] ends with its "
             "record of 1.5.2020, 11. h, before the end of the model period in [model_time] "
             "(1.5.2020, 23. h)",
             "!reached end of simulation sucessfully", "exitcode 75"};
       }},
      {"a grid of another geometry", false,
       [](const fs::path& dir, const std::string& c) {
         // The refined grid covers the same area with the same values, so only the geometry
         // differs from the model grid. That is reported with both geometries and is not required
         // to end the run, hence the status of -1.
         WriteFile((dir / "soil_types.asc").string(), Refined(ExampleFile("soil_types.asc")));
         return c;
       },
       -1,
       [](const std::string&) -> std::vector<std::string> {
         return {
             "the grid soil_types.asc (ncols 80, nrows 100, xllcorner 423000, "
             "yllcorner 5148000, cellsize 50, NODATA_value -9999) differs from the model grid "
             "(ncols 40, nrows 50, xllcorner 423000, yllcorner 5148000, cellsize 100, "
             "NODATA_value -9999); it is resampled onto the model grid by bilinear "
             "interpolation"};
       }},
      {"a zone grid that is not there", false,
       [](const fs::path& dir, const std::string& c) {
         // The file is removed before the snapshot is taken, so its absence is not counted as a
         // change made by the run.
         fs::remove(dir / "zones.asc");
         return c;
       },
       21,
       [](const std::string& c) -> std::vector<std::string> {
         return {"error opening zones.asc (No such file or directory) named in [zone_grid], line " +
                 std::to_string(LineOf(c, "zones.asc")) + " of run.ctl"};
       }},
      {"a station file that is a folder", false,
       [](const fs::path& dir, const std::string& c) {
         // The file has to go first, since create_directories cannot make a folder where a regular
         // file of that name stands. The open then fails because of the kind of entry, not because
         // the name is missing.
         fs::remove(dir / "wind_speed.txt");
         fs::create_directories(dir / "wind_speed.txt");
         return c;
       },
       49,
       [](const std::string&) -> std::vector<std::string> {
         return {"error opening wind_speed.txt (Is a directory) named in [wind_speed]"};
       }},
      {"a decimal comma in a table block", false,
       [](const fs::path&, const std::string& c) {
         // The bad value is inside an entry that spans several lines. The message names the key
         // and the value, and the line it gives is the one where the entry begins, not the one
         // with the key.
         return With(c, "PMacroThresh = 12;", "PMacroThresh = 46,5;");
       },
       29,
       [](const std::string& c) -> std::vector<std::string> {
         return {"Soil table code 1: the value of key PMacroThresh is not a number: \"46,5\"",
                 "entry 1 of [soil_table] begins on line " +
                     std::to_string(LineOf(c, "1 alluvial_loam")) + " of run.ctl"};
       }},
      {"a unit after a number in a table block", false,
       [](const fs::path&, const std::string& c) {
         // The number is valid up to the unit, so this row checks that the rest of the word is
         // looked at as well.
         return With(c, "RootDist = 1.0;", "RootDist = 1.0mm;");
       },
       29,
       [](const std::string& c) -> std::vector<std::string> {
         return {"a value of \"RootDist\" is not a number",
                 "entry 1 of [landuse_table] begins on line " +
                     std::to_string(LineOf(c, "1 grassland")) + " of run.ctl"};
       }},
      {"a decimal comma in the irrigation table", false,
       [](const fs::path&, const std::string& c) {
         // Here the values have no keys and are told apart by their place in the line, so the
         // message must work out the name, psi_wet, for the last one.
         return With(c, "1 floor_schedule 1 2 20 3.45", "1 floor_schedule 1 2 20 3,45");
       },
       29,
       [](const std::string& c) -> std::vector<std::string> {
         return {"for irrigation code 1: the psi_wet is \"3,45\", not a number",
                 "entry 1 of [irrigation_table] begins on line " +
                     std::to_string(LineOf(c, "1 floor_schedule")) + " of run.ctl"};
       }},
      {"a soil state to continue from that is not there", false,
       [](const fs::path&, const std::string& c) {
         // The switch asks for stored state in a directory where no run has written any yet. The
         // first file reported as missing is theta, with the same status 21 as the missing zone
         // grid.
         return With(c, "0   storage grids start from ini_gw_level",
                     "1   storage grids start from ini_gw_level");
       },
       21,
       [](const std::string& c) -> std::vector<std::string> {
         return {
             "error opening theta (No such file or directory) named in [unsatzon_model], "
             "line " +
             std::to_string(LineOf(c, "theta")) + " of run.ctl"};
       }},
      {"a reservoir table over the inflow file of the routing", false,
       [](const fs::path&, const std::string& c) {
         // The table's name is joined to the output folder, so "../inflow.txt" leaves that folder
         // again and meets the inflow file beside the control. The two names differ as text, and
         // the run has to see that they mean one file.
         return With(c, "SP 1 file = reservoir_3.txt", "SP 1 file = ../inflow.txt");
       },
       77,
       [](const std::string&) -> std::vector<std::string> {
         return {"the output output/../inflow.txt (table of reservoir 1) is the file ",
                 "/inflow.txt that the run reads (", "!end of initialization reached"};
       }},
      {"an abstraction table over the observed discharge", false,
       [](const fs::path&, const std::string& c) {
         return With(c, "AL 1 = extern abstraction_3.txt",
                     "AL 1 = extern ../observed_discharge.txt");
       },
       77,
       [](const std::string&) -> std::vector<std::string> {
         return {
             "the output output/../observed_discharge.txt (table of abstraction 1) is the file ",
             "/observed_discharge.txt that the run reads (", "!end of initialization reached"};
       }},
      // The soil creates its detail files before the routing reads its
      // observed discharge: the file is still the user's when the set-up ends.
      {"a detail file over a file the routing reads later", false,
       [](const fs::path&, const std::string& c) {
         // The newline belongs to the text searched for, so only a name at the end of its line is
         // exchanged.
         return With(c, "soil_theta.txt\n", "../observed_discharge.txt\n");
       },
       77,
       [](const std::string&) -> std::vector<std::string> {
         return {
             "the output output/../observed_discharge.txt (detail file of the control point) "
             "is the file ",
             "/observed_discharge.txt that the run reads (", "!end of initialization reached"};
       }},
      {"a special-output table over a station file", false,
       [](const fs::path&, const std::string& c) {
         return With(c, kSpecialOutputOff, SpecialOutputOn("../wind_speed.txt"));
       },
       77,
       [](const std::string&) -> std::vector<std::string> {
         return {"the output output/../wind_speed.txt (special output) is the file ",
                 "/wind_speed.txt that the run reads (", "!end of initialization reached"};
       }},
      // netCDF output goes to the grid's output name with ".nc".
      {"a netCDF grid output over an input grid", false,
       [](const fs::path& dir, const std::string& c) {
         // Three changes make one clash: netCDF writing is switched on, the sdisp grid is sent to
         // ../elevation, and the elevation input is read from elevation.nc. The clash only shows
         // when the ending is added to the output name: output/../elevation becomes
         // output/../elevation.nc.
         fs::copy_file(dir / "elevation.asc", dir / "elevation.nc");
         return With(
             With(With(c, "WriteAsciiGrids = 1\n", "WriteAsciiGrids = 1\nWriteNetcdfGrids = 1\n"),
                  "\nsdisp   SDISP grid", "\n../elevation   SDISP grid"),
             "\nelevation.asc", "\nelevation.nc");
       },
       77,
       [](const std::string&) -> std::vector<std::string> {
         return {"the output output/../elevation.nc (output of the grid ",
                 "/elevation.nc that the run reads (grid read by ",
                 "!end of initialization reached"};
       }},
      {"an inflow file of a routing description that is not there", false,
       [](const fs::path& dir, const std::string& c) {
         fs::remove(dir / "inflow.txt");
         return c;
       },
       37,
       [](const std::string& c) -> std::vector<std::string> {
         // The line given is that of the routing description, "TG 3", which the message names
         // along with the inflow's number.
         return {
             "error opening inflow.txt for inflow 1 (No such file or directory) named in "
             "routing description 3 (TG 3) in [routing_model], line " +
             std::to_string(LineOf(c, "TG 3")) + " of run.ctl"};
       }},
      {"a reservoir table that cannot be created", false,
       [](const fs::path& dir, const std::string& c) {
         // A folder with the table's name makes creating the table fail whatever the user's rights
         // are. Permission bits would not stop a run started as root.
         fs::create_directories(dir / "output" / "reservoir_3.txt");
         return c;
       },
       37,
       [](const std::string& c) -> std::vector<std::string> {
         return {
             "error opening output/reservoir_3.txt for reservoir 1 (Is a directory) named in "
             "routing description 3 (TG 3) in [routing_model], line " +
             std::to_string(LineOf(c, "TG 3")) + " of run.ctl"};
       }},
      {"a data-assimilation list that is not there", false,
       [](const fs::path& dir, const std::string& c) {
         fs::remove(dir / "assimilation_list.txt");
         return WithAssimilation(c);
       },
       -1,
       [](const std::string& c) -> std::vector<std::string> {
         return {
             "error opening input list file assimilation_list.txt (No such file or "
             "directory) named in [data_assimilation], line " +
                 std::to_string(LineOf(c, "  listfilename")) + " of run.ctl",
             "!end of initialization reached"};
       }},
      {"a data-assimilation rule without its list", false,
       [](const fs::path&, const std::string& c) {
         // The list file itself stays in place. Only the key that names it is missing, so the
         // message can give no file and points to the line where the rule begins.
         return With(WithAssimilation(c), "  listfilename = assimilation_list.txt;\n", "");
       },
       -1,
       [](const std::string& c) -> std::vector<std::string> {
         return {
             "rule 1 (grid): key \"listfilename\" not found where the rule's keys are read; "
             "the rule begins on [data_assimilation], line " +
                 std::to_string(LineOf(c, "grid {")) + " of run.ctl",
             "!end of initialization reached"};
       }},
      // Files the set-up writes into the working folder and the output
      // folder, and files the run writes only during its steps: all are
      // checked at the end of the set-up, before anything is written.
      {"a lake's level/volume table over the inflow file", false,
       [](const fs::path& dir, const std::string& c) {
         // The run chooses this table's name itself, so the input is renamed to meet it, and the
         // control has to follow or the inflow would simply be missing. The expected output name
         // has no "output/" in front, as this table goes to the run directory.
         fs::rename(dir / "inflow.txt", dir / "W_V_Table_01.dat");
         return With(c, "ZL 1 = extern inflow.txt", "ZL 1 = extern W_V_Table_01.dat");
       },
       77,
       [](const std::string&) -> std::vector<std::string> {
         return {"the output W_V_Table_01.dat (level/volume table of lake 1) is the file ",
                 "/W_V_Table_01.dat that the run reads (", "!end of initialization reached"};
       }},
      {"a water-level/discharge table over the observed discharge", false,
       [](const fs::path& dir, const std::string& c) {
         fs::rename(dir / "observed_discharge.txt", dir / "wq_table.001");
         return With(c, "observed_discharge.txt   observed", "wq_table.001   observed");
       },
       77,
       [](const std::string&) -> std::vector<std::string> {
         return {"the output wq_table.001 (water-level/discharge table of subbasin 3) is the file ",
                 "/wq_table.001 that the run reads (", "!end of initialization reached"};
       }},
      {"a grid made at the set-up over an input grid", false,
       [](const fs::path& dir, const std::string& c) {
         // The soil grid is placed where the set-up would put a grid of its own, and the control
         // reads it from there. The leading newline in the search text ties the exchange to the
         // start of a line.
         fs::copy_file(dir / "soil_types.asc", dir / "output" / "zones.intern.cx");
         return With(c, "\nsoil_types.asc soil_types", "\noutput/zones.intern.cx soil_types");
       },
       77,
       [](const std::string&) -> std::vector<std::string> {
         return {"the output output/zones.intern.cx (grid ", "made at the set-up) is the file ",
                 "/output/zones.intern.cx that the run reads (grid read by ",
                 "!end of initialization reached"};
       }},
      {"the routing's balance over the observed discharge", false,
       [](const fs::path& dir, const std::string& c) {
         // The observed discharge is read from the output folder here, under the name of a file
         // the run writes there.
         fs::copy_file(dir / "observed_discharge.txt", dir / "output" / "routing_balance.txt");
         return With(c, "observed_discharge.txt   observed",
                     "output/routing_balance.txt   observed");
       },
       77,
       [](const std::string&) -> std::vector<std::string> {
         return {
             "the output output/routing_balance.txt (water balance of the routing network) is "
             "the file ",
             "/output/routing_balance.txt that the run reads (", "!end of initialization reached"};
       }},
      {"a station file named like a dump file in dump mode", false,
       [](const fs::path& dir, const std::string& c) {
         // The name is an ordinary station file unless dump files are written, so this row needs
         // the -dumpmode option given at its end.
         fs::rename(dir / "wind_speed.txt", dir / "MPI_0_dump_row_9_col_9_2020050100.dmp");
         return With(c, "\nwind_speed.txt\n", "\nMPI_0_dump_row_9_col_9_2020050100.dmp\n");
       },
       77,
       [](const std::string&) -> std::vector<std::string> {
         return {
             "the output MPI_0_dump_row_9_col_9_2020050100.dmp (dump file of the dump mode) "
             "is the file ",
             "that the run reads (meteorological input", "!end of initialization reached"};
       },
       " -dumpmode"},
      // The daily sums of the precipitation grid (write code 43) take a
      // name with the date, which set-up knows by its form.
      {"a station file named like a dated output in the output folder", false,
       [](const fs::path& dir, const std::string& c) {
         fs::rename(dir / "wind_speed.txt", dir / "output" / "precipitation_grid_2005.03s");
         return With(c, "\nwind_speed.txt\n", "\noutput/precipitation_grid_2005.03s\n");
       },
       77,
       [](const std::string&) -> std::vector<std::string> {
         return {
             "the output output/precipitation_grid_2005.03s (dated output, sum or mean of "
             "the grid precipitation by its write code) is the file ",
             "that the run reads (meteorological input", "!end of initialization reached"};
       }},
      // The grids of a data-assimilation list are read during the run; their
      // names are known at the set-up, with the list's lines.
      {"a grid output over a grid of the data-assimilation list", false,
       [](const fs::path&, const std::string& c) {
         return With(WithAssimilation(c), "\nsdisp   SDISP grid",
                     "\n../radar_precipitation_2020050323.asc   SDISP grid");
       },
       77,
       [](const std::string&) -> std::vector<std::string> {
         return {"the output output/../radar_precipitation_2020050323.asc (output of the grid ",
                 "that the run reads (grid of data-assimilation rule 1 (precipitation), named in "
                 "line 7 of assimilation_list.txt)",
                 "!end of initialization reached"};
       }},
      {"a grid of the data-assimilation list that is not there", false,
       [](const fs::path& dir, const std::string& c) {
         WriteFile((dir / "assimilation_list.txt").string(),
                   "radar precipitation\nx 1 y 2 3\nx 1 y 2 4\nx 1 y 2 5\nname a b c grids\n"
                   "2020 5 1 3 radar_precipitation_2020050312.asc\n2020 5 1 6 radar_missing.asc\n");
         return WithAssimilation(c);
       },
       21,
       [](const std::string&) -> std::vector<std::string> {
         return {
             "radar_missing.asc - no retry. (No such file or directory) named in line 7 of "
             "assimilation_list.txt"};
       }},
      {"glaciers switched off by 0", true,
       [](const fs::path&, const std::string& c) {
         return With(c, "[ice_firn]\n13   Glacier-Method", "[ice_firn]\n0   Glacier-Method");
       },
       80,
       [](const std::string&) -> std::vector<std::string> {
         return {"Method for glacier melt must be 1"};
       }},
  };
  for (const Mistake& m : mistakes) {
    SCOPED_TRACE(m.what);
    // A new directory for each row keeps the files changed by one mistake out of the next.
    TempDir dir;
    std::string control = CopyBasin(dir.path(), m.alpine);
    control = m.make(dir.path(), control);
    // Written before the snapshot, so the control file is itself among the files that must not
    // change.
    WriteFile(dir.file("run.ctl"), control);
    const std::map<std::string, std::string> before = Contents(dir.path());

    // The time limit turns a run that hangs into a failure: timeout then ends with 124, which no
    // row expects. The options are put after the control file's name, so they need their own
    // leading blank, as in " -dumpmode".
    const RunResult r = RunCommand("OMP_NUM_THREADS=2 timeout 300 " + Vzo("run.ctl" + m.options),
                                   dir.path().string());
    if (m.status >= 0) {
      EXPECT_EQ(r.status, m.status) << r.output;
    }
    for (const std::string& text : m.texts(control)) {
      // front() needs a text with at least one character, so a row must not list an empty one. The
      // mark is cut off before the search.
      if (text.front() == '!')
        EXPECT_FALSE(Has(r.output, text.substr(1))) << text;
      else
        EXPECT_TRUE(Has(r.output, text)) << text << "\n" << r.output;
    }
    const std::map<std::string, std::string> after = Contents(dir.path());
    // Goes through the files from before the run only: new files are allowed, while one that was
    // deleted counts as changed just like one with other content.
    for (const auto& [name, content] : before) {
      const auto found = after.find(name);
      EXPECT_TRUE(found != after.end() && found->second == content) << name << " changed";
    }
  }
}

// The check of the outputs against the inputs on two processes: the run
// ends at the set-up with the entry of process 0, before a table is begun.
// The special output is created by every process together, once the set-up
// has checked it.
TEST(ControlMistakesRun, OutputOverInputOnTwoProcesses) {
  // `from` and `to` are the exchange made in the control text, and `entry` is the beginning of the
  // message that must appear.
  const struct {
    const char* what;
    bool alpine;
    std::string from;
    std::string to;
    std::string entry;
  } cases[] = {
      {"a grid over its input", true, "DefaultOutputDirectory = output/\n", "",
       "the output GlacierizedCells.asc"},
      {"a special-output table over a station file", false, kSpecialOutputOff,
       SpecialOutputOn("../wind_speed.txt"),
       "the output output/../wind_speed.txt (special output)"},
      {"the owner grid of the partition over an input grid", false, "\nsoil_types.asc soil_types",
       "\noutput/MPIRegions_0 soil_types",
       "the output output/MPIRegions_0 (owner grid of the partition) is the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string control = CopyBasin(dir.path(), c.alpine);
    // The copy is made in every case, though only the last one reads it. In the others it is one
    // more file that must stay as it is, and being in the snapshot it is accepted by the check
    // below that nothing new appeared in the output folder.
    fs::copy_file(dir.file("soil_types.asc"), dir.path() / "output" / "MPIRegions_0");
    WriteFile(dir.file("run.ctl"), With(control, c.from, c.to));
    const std::map<std::string, std::string> before = Contents(dir.path());
    // One thread for each of the two processes.
    const RunResult r =
        RunCommand("OMP_NUM_THREADS=1 timeout 300 " + MpiVzo(2, "run.ctl"), dir.path().string());
    EXPECT_EQ(r.status, 77) << r.output;
    EXPECT_TRUE(Has(r.output, c.entry)) << r.output;
    for (const auto& [name, content] : before) EXPECT_EQ(ReadFile(dir.file(name)), content) << name;
    // Nothing was written: no table, no diagnostic grid of the partition.
    for (const std::string& name : FilesIn(dir.path() / "output"))
      EXPECT_TRUE(before.contains("output/" + name)) << name;
  }
}

// A run continued in place: the state is read from the folder the run
// writes into (no output folder), so the state files it reads are replaced
// by its new state by design, which is no output over an input. The state
// it went on from was read: its soil deficit grid changed.
TEST(ControlMistakesRun, AStateContinuedInPlaceIsNoOutputOverAnInput) {
  TempDir dir;
  // With the key removed, the state is written to the run directory, which is also where the
  // second run looks for it.
  const std::string first =
      With(ValleyControlFile("valley_vcz.ctl", 1), "DefaultOutputDirectory = output/\n", "");
  PrepareValleyRun(dir.path(), first, "run.ctl");
  const RunResult a =
      RunCommand("OMP_NUM_THREADS=2 timeout 300 " + Vcz("run.ctl"), dir.path().string());
  // The second run has nothing to continue from if this one fails, so the test stops here.
  ASSERT_EQ(a.status, 0) << a.output;
  // Kept now, because the second run replaces the file under the same name.
  const std::string deficit = ReadFile(dir.file("soil_deficit"));
  // Start and end both move from day 1 to day 2, and the switch from 0 to 1 makes the run read the
  // stored state. The hour line is part of each search text because "1   day" alone stands in both
  // the start and the end of the period.
  const std::string second =
      With(With(With(first, "0   start hour\n1   day", "0   start hour\n2   day"),
                "23   end hour\n1   day", "23   end hour\n2   day"),
           "0   read control parameter", "1   read control parameter");
  WriteFile(dir.file("run.ctl"), second);
  const RunResult b =
      RunCommand("OMP_NUM_THREADS=2 timeout 300 " + Vcz("run.ctl"), dir.path().string());
  EXPECT_EQ(b.status, 0) << b.output;
  // The status alone would not show a message that was printed without ending the run, so the
  // wording is looked for as well.
  EXPECT_FALSE(Has(b.output, "a run never writes over its inputs")) << b.output;
  EXPECT_NE(ReadFile(dir.file("soil_deficit")), deficit);
}

}  // namespace
}  // namespace torva::test
