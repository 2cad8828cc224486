// The readers of the general sections of the control file.
#include <array>
#include <climits>
#include <cstdio>
#include <string>
#include <utility>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/error_codes.h"
#include "control/defaultini.h"
#include "control/defaultini_unnamed.h"
#include "control/general_settings.h"

namespace torva {

namespace {

// How much of an over-long line a FATAL entry shows.
constexpr std::size_t kShownLength = 80;

struct RawLine {
  std::string text;  // without the line break
  bool had_line_break = false;
  bool too_long = false;  // more than the line limit before the break
};

// Reads the rest of the current line. Only the first characters up to the
// line limit are kept.
RawLine ReadRawLine(std::FILE* f) {
  RawLine line;
  const std::size_t limit = kControlLineLength - 1;
  int c;
  while ((c = std::getc(f)) != EOF && c != '\n') {
    if (line.text.size() < limit)
      line.text.push_back(static_cast<char>(c));
    else
      line.too_long = true;
  }
  line.had_line_break = c == '\n';
  return line;
}

std::string Shown(const std::string& text) {
  return text.size() > kShownLength ? text.substr(0, kShownLength) + "..." : text;
}

}  // namespace

void defaultini::CloseControlFile(ControlFile& file) {
  if (!file.is_open()) return;
  const bool failed = std::ferror(file.handle()) != 0;
  const std::string path = file.path();
  file.Close();
  if (failed) Fatal(diag(), kCodeControlClose, "error closing " + path);
}

void defaultini::ReadOutputSettings() {
  const std::string& name = settings_.control_file;
  ControlFile file;
  if (!file.Open(name)) Fatal(diag(), kCodeControlOpen, "Error opening " + name);
  const UnnamedWhileReading unnamed(name_);
  ReadOutputInterval(file);
  ReadOutputList(file);
  ReadCoordinates(file);
  ReadMeteoNames(file);
  CloseControlFile(file);
}

// Reads a value with scanf's format where a value that cannot be read
// keeps its default, then passes over the rest of its line.
template <typename T>
void defaultini::ReadUnchecked(ControlFile& file, const char* format, T& value) {
  T read{};
  if (std::fscanf(file.handle(), format, &read) == 1) value = read;
  SkipRestOfLine(file);
}

void defaultini::SkipRestOfLine(ControlFile& file) {
  const RawLine rest = ReadRawLine(file.handle());
  if (rest.too_long)
    Fatal(diag(), kCodeControlFile,
          "error in control file, a line of " + file.path() + " is longer than " +
              std::to_string(kControlLineLength - 1) + " characters: " + Shown(rest.text));
}

void defaultini::ReadOutputInterval(ControlFile& file) {
  FindSection(file, "[output_interval]", true);
  std::string rest;
  int output_control = 0;
  ReadValue(file, output_control, "output control", rest);
  // The interval divides step counts later on.
  if (output_control <= 0)
    Fatal(diag(), kCodeControlFile,
          "error in control file, output control in [output_interval] must be greater than 0 "
          "(read: " +
              std::to_string(output_control) + ")");
  settings_.report_interval = output_control;

  int warnings = 0;
  ReadUnchecked(file, "%d", warnings);
  settings_.station_warnings = warnings == 0 ? 0 : 1;
  int unit = 0;
  ReadUnchecked(file, "%d", unit);
  settings_.discharge_unit = unit == 1 ? 1 : 0;
  double shift = 0.0;
  ReadUnchecked(file, "%lf", shift);
  // Negative (and not-a-number) shifts become 0.
  settings_.min_to_int_end = shift >= 0.0 ? shift : 0.0;

  ReadOutputOptions(file);
}

void defaultini::ReadOutputOptions(ControlFile& file) {
  OutputOptions options;
  for (;;) {
    RawLine line = ReadRawLine(file.handle());
    if (line.too_long)
      Fatal(diag(), kCodeControlFile,
            "error in control file, an option line of [output_interval] is longer than " +
                std::to_string(kControlLineLength - 1) + " characters: " + Shown(line.text));
    if (!line.had_line_break) break;
    const std::size_t start = line.text.find_first_not_of(" \t");
    if (start == std::string::npos) break;
    ApplyOutputOption(std::string_view(line.text).substr(start), options);
  }
  settings_.write_ascii_grids = options.write_ascii_grids;
  settings_.write_double_grids = options.write_double_grids;
  settings_.write_netcdf_grids = options.write_netcdf_grids;
  settings_.input_directory = options.input_directory;
  settings_.output_directory = options.output_directory;
}

void defaultini::ReadOutputList(ControlFile& file) {
  FindSection(file, "[output_list]", true);
  // The count is read without the rest of its line: the first code follows
  // directly, so the count must stand alone on its line.
  int count = 0;
  if (std::fscanf(file.handle(), "%d", &count) != 1) {
    diag() << "--> In ."
           << "\n"
           << "  Next line in Torva control file: "
           << "[end-entry]";
    const std::string line = ReadRawLine(file.handle()).text;
    diag() << line.substr(0, line.find_first_of(" \t\r")) << "[end-entry]";
    ControlFileError("number of subbasins in output list", name_);
  }
  // Codes are collected as they are read, so that a count larger than the
  // file ends at a missing code and never in a huge allocation.
  std::vector<int> codes;
  std::string rest;
  for (int i = 1; i <= count; ++i) {
    int code = 0;
    ReadValue(file, code, "codes in output-list", rest);
    codes.push_back(code);
  }
  if (!StrictlyRising(codes))
    Fatal(diag(), kCodeOutputListOrder,
          "\nError in control file: order of subbasin codes in output_list!\n"
          "if output should be written for a specified set of subbasins,\n"
          "(specified by a statcode of 5 for averaging in time or 6 for summing in time)\n"
          "than the codes has to be arranged in ascendend order\n"
          ".look in [output_list]\n");
  settings_.output_list = std::move(codes);
}

void defaultini::ReadCoordinates(ControlFile& file) {
  FindSection(file, "[coordinates]", true);
  std::string rest;
  ReadValue(file, settings_.latitude, "geographic latitude", rest);
  ReadValue(file, settings_.longitude, "geographic longitude", rest);
  ReadValue(file, settings_.reference_meridian, "reference meridian", rest);
  ReadValue(file, settings_.time_shift, "time shift of data time to lokal time", rest);
}

void defaultini::ReadMeteoNames(ControlFile& file) {
  FindSection(file, "[meteo_data_count]", true);
  std::string rest;
  int count = 0;
  ReadValue(file, count, "number of meteorological variables", rest);
  if (count < 0)
    Fatal(diag(), kCodeControlFile,
          "error in control file, the number of meteorological variables in [meteo_data_count] "
          "must not be negative (read: " +
              std::to_string(count) + ")");

  FindSection(file, "[meteo_names]", true);
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    std::string name;
    ReadValue(file, name, "name of meteorological variable " + std::to_string(i), rest);
    if (name.size() > kMaxMeteoNameLength)
      Fatal(diag(), kCodeControlFile,
            "error in control file, meteorological name " + std::to_string(i) +
                " in [meteo_names] is longer than " + std::to_string(kMaxMeteoNameLength) +
                " characters: " + Shown(name));
    names.push_back(std::move(name));
  }
  settings_.meteo_names = std::move(names);
}

void defaultini::ReadModelTime() {
  static constexpr std::array<const char*, 8> kDescriptions{
      "starting hour in ", "starting day in ", "starting month in ", "starting year in ",
      "end hour in ",      "and day in ",      "end month in ",      "end year in "};
  FindSection(control_file_, "[model_time]", true);
  std::array<long, 8> values{};
  std::string rest;
  for (std::size_t i = 0; i < values.size(); ++i)
    ReadValue(control_file_, values[i], kDescriptions[i], rest);

  const CalendarDate start = NormaliseModelDate({values[0], values[1], values[2], values[3]});
  const CalendarDate end = NormaliseModelDate({values[4], values[5], values[6], values[7]});
  settings_.start = ToModelDate(start, "start");
  settings_.end = ToModelDate(end, "end");
  SetMonthLength(2, DaysInMonth(2, end.year));
}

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
  ControlFile file;
  if (!file.Open(name)) Fatal(diag(), kCodeControlOpen, "Error opening " + name);
  int substeps = 1;
  if (FindSection(file, "[soil_surface_groundwater_substeps]", false)) {
    std::string rest;
    ReadValue(file, substeps, "sub step counter from [soil_surface_groundwater_substeps] not found",
              rest);
  }
  CloseControlFile(file);
  substeps_ = substeps;
  return substeps;
}

void defaultini::ReadRadiationCorrection() {
  FindSection(control_file_, "[radiation_correction]", true);
  ReadUnchecked(control_file_, "%d", radiation_correction_);
}

}  // namespace torva
