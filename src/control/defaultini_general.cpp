// The readers of the general sections of the control file.
#include <array>
#include <climits>
#include <string>
#include <utility>

#include "control/defaultini.h"
#include "control/defaultini_unnamed.h"
#include "control/general_settings.h"
#include "core/calendar.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"

namespace torva {

// Opens a reader of its own on the control file and takes the four parts in a fixed order. Results
// go straight into settings_, so a later part that ends the run leaves the earlier ones already
// set.
void defaultini::ReadOutputSettings() {
  const std::string& name = settings_.control_file;
  SectionReader file(diag(), name_);
  file.OpenOrFatal(name, kCodeControlOpen);
  // Named so that it lives to the end of the method and covers all four reads; a temporary would
  // be gone after this statement.
  const UnnamedWhileReading unnamed(name_);
  ReadOutputInterval(file);
  ReadOutputList(file);
  ReadCoordinates(file);
  ReadMeteoNames(file);
  file.Close();
}

// Reads a value with scanf's format where a value that cannot be read
// keeps its default, then passes over the rest of its line.
template <typename T>
void defaultini::ReadUnchecked(SectionReader& file, T& value) {
  file.Scan(value);
  SkipRestOfLine(file);
}

void defaultini::SkipRestOfLine(SectionReader& file) {
  const ControlLine rest = file.ReadRestOfLine();
  if (rest.too_long)
    ControlLineTooLong(diag(), "a line of " + file.path(), kControlLineLength - 1, rest.text);
}

void defaultini::ReadOutputInterval(SectionReader& file) {
  file.FindSection("[output_interval]", true);
  // Starts at 0, a value the check below refuses.
  int output_control = 0;
  file.ReadValue(output_control, "output control");
  // The interval divides step counts later on.
  if (output_control <= 0)
    Fatal(diag(), kCodeControlFile,
          "error in control file, output control in [output_interval] must be greater than 0 "
          "(read: " +
              std::to_string(output_control) + ")");
  settings_.report_interval = output_control;

  int warnings = 0;
  ReadUnchecked(file, warnings);
  // The two switches treat other numbers differently: a 2 turns the station warnings on, since
  // anything but 0 does, but leaves the discharge unit at 0, since just 1 selects the other unit.
  settings_.station_warnings = warnings == 0 ? 0 : 1;
  int unit = 0;
  ReadUnchecked(file, unit);
  settings_.discharge_unit = unit == 1 ? 1 : 0;
  double shift = 0.0;
  ReadUnchecked(file, shift);
  // Negative (and not-a-number) shifts become 0.
  settings_.min_to_int_end = shift >= 0.0 ? shift : 0.0;

  // Must follow directly: ReadUnchecked has passed over the rest of the shift's line, so the
  // reader stands at the first option line.
  ReadOutputOptions(file);
}

// Reads option lines until a blank one or the end of the file. An option counts only if its line
// ends with a line break. Options that no line names keep the defaults of OutputOptions, and
// settings_ is changed after the last line has been accepted.
void defaultini::ReadOutputOptions(SectionReader& file) {
  OutputOptions options;
  for (;;) {
    // Taken before the read, so that a fault is reported with the position of the line itself and
    // not of the one after it.
    const std::string where = file.Where();
    const ControlLine line = file.ReadRestOfLine();
    if (line.too_long)
      ControlLineTooLong(diag(), "an option line of [output_interval]", kControlLineLength - 1,
                         line.text);
    if (!line.had_line_break) break;
    const std::size_t start = line.text.find_first_not_of(" \t");
    if (start == std::string::npos) break;
    // Leading blanks and tabs are cut off: a line with two blanks and a tab in front is passed on
    // from position 3.
    const std::string fault = ApplyOutputOption(std::string_view(line.text).substr(start), options);
    if (!fault.empty())
      Fatal(diag(), kCodeControlFile,
            "error in control file, [output_interval], " + where + ": " + fault);
  }
  settings_.write_ascii_grids = options.write_ascii_grids;
  settings_.write_double_grids = options.write_double_grids;
  settings_.write_netcdf_grids = options.write_netcdf_grids;
  settings_.input_directory = options.input_directory;
  settings_.output_directory = options.output_directory;
  // Runs after the directory is stored, and is skipped if no callback was set.
  if (on_output_directory_) on_output_directory_(settings_.output_directory);
}

void defaultini::ReadOutputList(SectionReader& file) {
  file.FindSection("[output_list]", true);
  // The count is read without the rest of its line: the first code follows
  // directly, so the count must stand alone on its line.
  int count = 0;
  if (!file.Scan(count)) {
    diag() << "--> In ."
           << "\n"
           << "  Next line in Torva control file: "
           << "[end-entry]";
    const std::string line = file.ReadRestOfLine().text;
    // Shows the first word of what stood in place of the count. If the line has no blank,
    // find_first_of returns npos and substr takes it whole.
    diag() << line.substr(0, line.find_first_of(" \t\r")) << "[end-entry]";
    ControlFileError("number of subbasins in output list", name_);
  }
  // Codes are collected as they are read, so that a count larger than the
  // file ends at a missing code and never in a huge allocation.
  std::vector<int> codes;
  // A count of 0 or less reads no codes and leaves the list empty.
  for (int i = 1; i <= count; ++i) {
    int code = 0;
    file.ReadValue(code, "codes in output-list");
    codes.push_back(code);
  }
  if (!StrictlyRising(codes))
    Fatal(diag(), kCodeOutputListOrder,
          "\nError in control file: order of subbasin codes in output_list!\n"
          "if output should be written for a specified set of subbasins,\n"
          "(specified by a statcode of 5 for averaging in time or 6 for summing in time)\n"
          "than the codes has to be arranged in ascendend order\n"
          ".look in [output_list]\n");
  // Stored after the order check, so a refused list never reaches settings_.
  settings_.output_list = std::move(codes);
}

void defaultini::ReadCoordinates(SectionReader& file) {
  file.FindSection("[coordinates]", true);
  // The four values carry no keys and are told apart by their order in the section alone.
  file.ReadValue(settings_.latitude, "geographic latitude");
  file.ReadValue(settings_.longitude, "geographic longitude");
  file.ReadValue(settings_.reference_meridian, "reference meridian");
  file.ReadValue(settings_.time_shift, "time shift of data time to lokal time");
}

void defaultini::ReadMeteoNames(SectionReader& file) {
  file.FindSection("[meteo_data_count]", true);
  int count = 0;
  file.ReadValue(count, "number of meteorological variables");
  // Zero is allowed and gives an empty list of names; [meteo_names] must be present even then.
  if (count < 0)
    Fatal(diag(), kCodeControlFile,
          "error in control file, the number of meteorological variables in [meteo_data_count] "
          "must not be negative (read: " +
              std::to_string(count) + ")");

  file.FindSection("[meteo_names]", true);
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    std::string name;
    file.ReadValue(name, "name of meteorological variable " + std::to_string(i));
    // A name of exactly kMaxMeteoNameLength characters still passes.
    if (name.size() > kMaxMeteoNameLength)
      ControlLineTooLong(diag(), "meteorological name " + std::to_string(i) + " in [meteo_names]",
                         kMaxMeteoNameLength, name);
    names.push_back(std::move(name));
  }
  settings_.meteo_names = std::move(names);
}

void defaultini::ReadModelTime() {
  static constexpr std::array<const char*, 8> kDescriptions{
      "starting hour in ", "starting day in ", "starting month in ", "starting year in ",
      "end hour in ",      "and day in ",      "end month in ",      "end year in "};
  control_file_.FindSection("[model_time]", true);
  // Values and descriptions share their index: 0 to 3 are hour, day, month and year of the start,
  // 4 to 7 the same for the end. They stay long until the dates are normalised.
  std::array<long, 8> values{};
  for (std::size_t i = 0; i < values.size(); ++i)
    control_file_.ReadValue(values[i], kDescriptions[i]);

  const CalendarDate start = NormaliseModelDate({values[0], values[1], values[2], values[3]});
  const CalendarDate end = NormaliseModelDate({values[4], values[5], values[6], values[7]});
  settings_.start = ToModelDate(start, "start");
  settings_.end = ToModelDate(end, "end");
  // February gets the length it has in the end year, 29 days for 2024, whatever the start year is.
  SetMonthLength(2, calendar::DaysInMonth(2, end.year));
}

// Narrows a normalised date to int. Hour and year are checked first: where long has 64 bits, a
// year of 3000000000 lies above INT_MAX and ends the run. Day and month are cast without a check,
// so the date has to come from NormaliseModelDate, as both calls in ReadModelTime ensure.
ModelDate defaultini::ToModelDate(const CalendarDate& date, const char* which) {
  for (const auto& [value, what] : {std::pair{date.hour, "hour"}, std::pair{date.year, "year"}}) {
    if (value < INT_MIN || value > INT_MAX)
      Fatal(diag(), kCodeControlFile,
            std::string("error in control file, the ") + which + " " + what +
                " in [model_time] is out of range: " + std::to_string(value));
  }
  return ModelDate{static_cast<int>(date.hour), static_cast<int>(date.day),
                   static_cast<int>(date.month), static_cast<int>(date.year)};
}

int defaultini::ReadSubsteps() {
  const std::string& name = settings_.control_file;
  SectionReader file(diag(), name_);
  file.OpenOrFatal(name, kCodeControlOpen);
  // The section is optional, and without it there is one substep.
  int substeps = 1;
  if (file.FindSection("[soil_surface_groundwater_substeps]", false))
    file.ReadValue(substeps, "sub step counter from [soil_surface_groundwater_substeps] not found");
  file.Close();
  // Kept in the member as well as returned, so that later steps need not read the file again.
  substeps_ = substeps;
  return substeps;
}

// The section must exist, but a value that cannot be read leaves radiation_correction_ as it was.
// Uses the shared control_file_ as ReadModelTime does, while ReadSubsteps opens its own reader.
void defaultini::ReadRadiationCorrection() {
  control_file_.FindSection("[radiation_correction]", true);
  ReadUnchecked(control_file_, radiation_correction_);
}

}  // namespace torva
