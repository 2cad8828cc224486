// Reading of an interpolator's control-file section.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "meteo/meteointerpol.h"

namespace torva {

namespace {

constexpr const char* kMethodPrompt =
    "1 [idw], 2 [regress], [3] [idw+regr], 4 [thiessen] 5 [bilinear] 6 [BIGRES] 7 [bicubic "
    "spline] 8 [SPLINERES] 9 [ReadGrid] 10 [EDR from station data] 11 [IDW + EDR from station "
    "data] 12 [Thiessen combines with elevation gradient] for ";
constexpr std::string_view kAdditionalColumnsKey = "AdditionalColumns=";

}  // namespace

// A number without a case of its own falls to the default, so 0, 2, 4 and an unknown 9 alike give
// kTableFactor. No number is refused here.
ScenarioMethod ScenarioMethodFromNumber(int number) {
  switch (number) {
    case 1:
      return ScenarioMethod::kTableAdded;
    case 3:
      return ScenarioMethod::kTablePercent;
    case 5:
      return ScenarioMethod::kMonthlyGridFactor;
    case 6:
      return ScenarioMethod::kMonthlyGridAdded;
    default:
      return ScenarioMethod::kTableFactor;
  }
}

// The answer decides what ReadScenarios expects in the section, twelve grid names or a table, and
// which of UpdateScenarioMonth and UpdateScenarioDayValues acts during the run.
bool UsesMonthlyGrids(ScenarioMethod method) {
  return method == ScenarioMethod::kMonthlyGridFactor ||
         method == ScenarioMethod::kMonthlyGridAdded;
}

bool AddsScenario(ScenarioMethod method) {
  return method == ScenarioMethod::kTableAdded || method == ScenarioMethod::kMonthlyGridAdded;
}

// A failed read comes back as false instead of ending the run, so that the callers can report it
// in the words of the line they wanted.
bool meteointerpol::ReadSectionLine(SectionReader& section, std::string& line) {
  return section.ReadLine(line, "a line of section [" + name_ + "]");
}

// Entries are appended, so the order of the calls is the order of the station files. The index k
// counts from 0 and serves the error text alone.
void meteointerpol::ReadStationFileLine(SectionReader& section, int k) {
  const std::string failure = "error reading station data file name nr. " + std::to_string(k) +
                              " for interpolation of " + name_;
  std::string line;
  if (!ReadSectionLine(section, line)) Fatal(*diag_, kCodeMeteoFileOpen, failure);
  const std::vector<std::string_view> words = SplitWords(line);
  if (words.empty()) Fatal(*diag_, kCodeMeteoFileOpen, failure);
  StationFileEntry entry{std::string(words.front()), 0};
  // The key is looked for in the whole line, wherever it stands: "stations.txt
  // AdditionalColumns=3" gives 3, and a line without the key keeps the 0 set above.
  if (const std::size_t at = line.find(kAdditionalColumnsKey); at != std::string::npos) {
    const char* begin = line.c_str() + at + kAdditionalColumnsKey.size();
    char* end = nullptr;
    const long columns = std::strtol(begin, &end, 10);
    // No digits after the key leave end at begin. The upper bound also catches a number too large
    // for strtol, which returns LONG_MAX, and it makes the narrowing to int below lossless.
    if (end == begin || columns < 0 || columns > 100000)
      Fatal(*diag_, kCodeMeteoFileOpen,
            failure +
                ": \"AdditionalColumns=\" must be followed by a number of columns (0 or "
                "more) in the line\n" +
                line);
    entry.additional_columns = static_cast<int>(columns);
  }
  // Both lists grow together, so one index finds the split entry and the full line it came from.
  section_.station_files.push_back(entry);
  section_.station_file_lines.push_back(line);
}

// The form of the line depends on the method, so section_.method has to be set before this call.
// One line is consumed on each path, which keeps the reads that follow in step.
void meteointerpol::ReadMethodParameterLine(SectionReader& section) {
  MeteoSection& s = section_;
  const std::optional<InterpolationMethod> m = s.method;
  // Methods 1 to 8, and a number that is no method (reported later), name a
  // regression file; methods 9 to 12 give a line of their parameters.
  if (m != InterpolationMethod::kReadGrid && m != InterpolationMethod::kElevationRegression &&
      m != InterpolationMethod::kIdwElevationRegression &&
      m != InterpolationMethod::kThiessenLapseRate) {
    std::string file;
    section.ReadValue(file, "name of the regression file in ");
    s.regression_files.assign(1, file);
    return;
  }
  std::string line;
  const bool got = ReadSectionLine(section, line);
  if (m == InterpolationMethod::kReadGrid) {
    // A line that could not be read is reported like one with too few numbers. The threshold is
    // read as an integer, the four others as doubles.
    if (!got || std::sscanf(line.c_str(), "%lf%lf%d%lf%lf", &s.gif_f1, &s.gif_x1, &s.gif_threshold,
                            &s.gif_f2, &s.gif_x2) != 5)
      Fatal(*diag_, kCodeMeteoFileOpen,
            "error reading the required 5 GIF-Mapping parameters f1 (default=8.916787e-5), x1 "
            "(0.0767528404), threshold (127), f2 (default=6.00e-006), x2 (0.098) for "
            "interpolation of " +
                name_);
    return;
  }
  if (m == InterpolationMethod::kElevationRegression ||
      m == InterpolationMethod::kIdwElevationRegression) {
    // sscanf leaves a target alone when it finds nothing for it, so this preset is what remains
    // when the line holds five numbers and no sixth.
    s.lapse_rate_above_inversion = kNotGiven;
    const int n =
        got ? std::sscanf(line.c_str(), "%lf%lf%lf%d%lf%lf", &s.lower_inversion, &s.upper_inversion,
                          &s.tolerance, &s.overlap, &s.cluster_range, &s.lapse_rate_above_inversion)
            : 0;
    if (n != 5 && n != 6)
      Fatal(*diag_, kCodeMeteoFileOpen,
            "error reading the required 5 or 6 regression parameters <lower inversion> <upper "
            "inversion> <tolerance> <overlap> <clusterrange> [<lapse rate above upper "
            "inversion>] for interpolation of " +
                name_);
    // SetUpStationGeometry builds its lapse-rate settings from lapse_rate and inversion_height, so
    // the regression's values are copied there as well.
    s.lapse_rate = s.lapse_rate_above_inversion;
    s.inversion_height = s.upper_inversion;
    return;
  }
  // No word can be longer than its line, so a buffer of the line's length plus the terminator
  // holds whatever %s stores.
  std::vector<char> word(line.size() + 1, '\0');
  s.inversion_height = kNotGiven;
  s.upper_lapse_rate = kNotGiven;
  const int n = got ? std::sscanf(line.c_str(), "%lf%lf%lf%s", &s.lapse_rate, &s.inversion_height,
                                  &s.upper_lapse_rate, word.data())
                    : 0;
  // "-0.0065" gives 1 and "-0.0065 1500 -0.004 P-type" gives 4. Two numbers are refused, because
  // an inversion height needs the lapse rate above it, and an empty line gives EOF, which is
  // refused too.
  if (n != 1 && n != 3 && n != 4)
    Fatal(*diag_, kCodeMeteoFileOpen,
          "error reading the required parameter \"lapse rate\" and/or optional parameters "
          "inversion_hight and fix upper lapse rate for interpolation of " +
              name_);
  if (n == 1) s.inversion_height = s.upper_lapse_rate = kNotGiven;
  // The comparison is exact and case-sensitive: another fourth word is accepted but leaves the
  // switch at 0.
  s.keep_zero_values = (n == 4 && std::string(word.data()) == "P-type") ? 1 : 0;
  s.lapse_rate_above_inversion = s.lapse_rate;
  s.upper_inversion = s.inversion_height;
}

// Unless SzenUse is 1, nothing after it is read, and the scenario fields keep what they held.
void meteointerpol::ReadScenarios(SectionReader& section) {
  MeteoSection& s = section_;
  section.ReadValue(s.szen_use, "SzenUse in ");
  if (s.szen_use != 1) return;
  int method = 0;
  section.ReadValue(method, "SzenMeth in ");
  s.scenario_method = ScenarioMethodFromNumber(method);
  if (UsesMonthlyGrids(s.scenario_method)) {
    for (int month = 1; month <= 12; ++month) {
      // Names are stored under the month number itself, 1 to 12, and are looked up the same way
      // later; slot 0 stays unused.
      std::string& name = s.scenario_grid_names[static_cast<std::size_t>(month)];
      bool too_long = false;
      if (!section.ReadWord(name, too_long))
        Fatal(*diag_, kCodeControlFile,
              "error in control file: scenario grid for month " + std::to_string(month) + " in " +
                  name_ +
                  " not found!\nThere have to be exactly 12 filenames after the sceario "
                  "application mode\nreferring to each of the 12 months if using scenario method "
                  "5.\nHowever, if methods 0..4 are used, NO FILENAMES are allowed there\n (for "
                  "backwards compatibility reasons)");
      if (too_long)
        ControlLineTooLong(*diag_,
                           "scenario grid for month " + std::to_string(month) + " in " + name_,
                           kControlLineLength);
      // One name is taken per line; whatever follows it on the line is passed over.
      section.SkipLine();
    }
    return;
  }
  section.ReadValue(s.szen_num, "SzenNum in ");
  s.scenario_table.clear();
  for (int row = 1; row <= s.szen_num; ++row) {
    // Slots 1 and 2 hold the row's position and 3 to 14 the values of January to December. Slot 15
    // is left for UpdateScenarioDayValues, and slot 0 is unused.
    std::array<double, 16> values{};
    for (int column = 1; column <= 14; ++column) {
      if (!section.Scan(values[static_cast<std::size_t>(column)]))
        Fatal(*diag_, kCodeScenarioTable,
              "error! scenario-data row " + std::to_string(row) + ", column " +
                  std::to_string(column) + " in " + name_ + ": read error!");
    }
    section.SkipLine();
    // Percentages become factors once, at reading: 10 turns into 1.1 and -25 into 0.75, so that
    // PostProcess can simply multiply. The position in slots 1 and 2 must stay as it is.
    if (s.scenario_method == ScenarioMethod::kTablePercent)
      for (std::size_t column = 3; column <= 14; ++column)
        values[column] = values[column] / 100.0 + 1.0;
    s.scenario_table.push_back(values);
  }
}

// The values carry no keys of their own; they are known by their order alone. Moving, adding or
// dropping a read shifts the meaning of the values after it.
void meteointerpol::ReadControlSection() {
  const std::string& path = settings_.control_file;
  SectionReader section(*diag_, name_);
  section.OpenOrFatal(path, kCodeControlOpen);
  section.FindSection("[" + name_ + "]", true);
  MeteoSection& s = section_;
  section.ReadValue(s.method_number, kMethodPrompt);
  s.method = MethodFromNumber(s.method_number);
  // At least one station-file line is consumed, also for a method without station files or an
  // unknown number, so that the parameter line is found in its place.
  const int files = s.method ? std::max(1, StationFileCount(*s.method)) : 1;
  for (int k = 0; k < files; ++k) ReadStationFileLine(section, k);
  ReadMethodParameterLine(section);

  section.ReadValue(s.result_grid_name, "name of the result grid in ");
  section.ReadValue(s.result_write_code, "grid write code for result grid in ");
  section.ReadValue(s.scaling_factor, "scaling factor for ");
  // The write code stands behind the file name on the same line, so it is parsed from the rest
  // that ReadValue hands back.
  const std::string rest =
      section.ReadValue(s.stat_file_name, "name of the statistic result file in ");
  if (std::sscanf(rest.c_str(), "%d", &s.stat_code) != 1)
    section.Missing("name of the statistic result file in ");
  section.ReadValue(s.nodata_value, "nodata value in ");
  section.ReadValue(s.idw_weight, "idw-weight in ");
  section.ReadValue(s.idw_fraction, "fraction of idw on weighted interpolation (method 3)");
  section.ReadValue(s.max_distance, "maximum distance in ");
  section.ReadValue(s.anisotropy_slope, "slope of the main axis of the anisotropy ellipse in ");
  section.ReadValue(s.anisotropy_ratio, "anisotropy b/a in ");
  section.ReadValue(s.lower_limit, "lower limit of results in ");
  section.ReadValue(s.lower_replacement, "upper limit of results in ");
  section.ReadValue(s.upper_limit, "lower replacement for limit-exceeding results in ");
  section.ReadValue(s.upper_replacement, "upper replacement for limit-exceeding results in ");
  ReadScenarios(section);

  // The copy has to be taken before the squaring below: with weight 2 and a distance of 300,
  // max_distance becomes 90000 while max_distance_as_read stays 300.
  s.max_distance_as_read = s.max_distance;
  // The weighting of code 2000 (weights from 2 up to 2.001) compares squared
  // distances with the radius: it is kept squared for all of them.
  if (IdwCode(s.idw_weight) == 2000) s.max_distance *= s.max_distance;
}

}  // namespace torva
