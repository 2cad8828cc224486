// Reading of [snow_model] after its header: the settings of every method,
// the output files and, for methods above 4, the redistribution and
// long-wave settings with their bounds and the optional EnBalScaling.
#include <cstdio>
#include <sstream>
#include <string>

#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_names.h"
#include "snow/snowmod.h"

namespace torva {

namespace {
// A line of the snow temperature grid's name shorter than this, its line
// break counted, holds no name.
constexpr std::size_t kShortestNameLine = 3;
}  // namespace

// The member hides the namespace function of the same name, so the call inside has to be qualified
// with torva::. The result replaces the whole record of the grid in snow_, file name and write
// code together.
void schneemodellklasse::ReadGridOutput(SnowGrid g, std::string_view name_prompt,
                                        std::string_view code_prompt) {
  snow_.grid(g) = torva::ReadGridOutput(section(), name_prompt, code_prompt);
}

// Works like ReadGridOutput but takes a single prompt, since a statistics table has a name and no
// write code of its own.
void schneemodellklasse::ReadTableOutput(SnowTable t, std::string_view prompt) {
  snow_.table(t) = torva::ReadTableOutput(section(), prompt);
}

// The entries are taken one after another and no key is looked up, so the order of these calls is
// the order of the entries in the section. A read that is added, dropped or moved shifts what the
// following ones receive.
void schneemodellklasse::ReadSection() {
  SectionReader& s = section();
  int method = 0;
  s.ReadValue(method, "method for ");
  // The number is kept as a SnowMethod, whose energy_balance and redistribution flags later choose
  // the melt routine and the statistics tables.
  snow_.method = SnowMethod::FromNumber(method);
  // Added to T0R, this gives the highest temperature at which EndCell still lets the snow become
  // fresh: T0R 0.5 and transzone 1.0 allow it up to 1.5.
  s.ReadValue(snow_.transzone, "transzone for ");
  s.ReadValue(snow_.T0R, "T0R for ");
  s.ReadValue(snow_.T0, "T0 for ");
  // A fraction of the solid storage, not a depth: with CWH 0.1, a cover of 50 mm solid holds 5 mm
  // of liquid water.
  s.ReadValue(snow_.CWH, "CWH for ");
  s.ReadValue(snow_.CRFR, "CRFR for ");
  s.ReadValue(snow_.C0, "C0 for ");
  s.ReadValue(snow_.C1, "C1 for ");
  s.ReadValue(snow_.C2, "C2 for ");
  s.ReadValue(snow_.z0, "z0 for ");
  s.ReadValue(snow_.RMFMIN, "RMFMIN for ");
  s.ReadValue(snow_.RMFMAX, "RMFMAX for ");
  // SnowAlbedo starts at ALBsnow_max for age 0 and falls towards this value as the snow gets
  // older.
  s.ReadValue(snow_.ALBsnow_min, "ALBsnow_min for ");
  s.ReadValue(snow_.ALBsnow_max, "ALBsnow_max for ");

  // From here on a grid takes two entries, name and write code, and a table takes one. Both kinds
  // are interleaved, so a pair must not be split.
  ReadGridOutput(SnowGrid::kRainFraction, "Name of the rain-grid for ",
                 "Writegrid of rain-grid for ");
  ReadTableOutput(SnowTable::kRain, "Name of the rain statistics for ");
  ReadGridOutput(SnowGrid::kSnowFraction, "Name of the snow grid for ",
                 "Writegrid of the snow grid for ");
  ReadTableOutput(SnowTable::kSnowfall, "Name of the snow statistics for ");
  ReadGridOutput(SnowGrid::kDaysSnow, "Name of the snowdays grid for ",
                 "Writegrid of the snowdays grid for ");
  ReadTableOutput(SnowTable::kDays, "Name of the snowdays statistics for ");
  ReadGridOutput(SnowGrid::kSnowAge, "Name of the snow age grid for ",
                 "Writegrid of the snow age grid for ");
  ReadTableOutput(SnowTable::kAge, "Name of the snow age statistics for ");
  // The albedo has a statistics table here but no grid entry beside it.
  ReadTableOutput(SnowTable::kAlbedo, "name of the albedo statistics for ");
  ReadGridOutput(SnowGrid::kOutflow, "Name of the snow outflow grid for ",
                 "Writegrid of the snow outflow grid for ");
  ReadTableOutput(SnowTable::kOutflow, "Name of the snow outflow statistics for ");
  ReadGridOutput(SnowGrid::kMeltOnly, "Name of the snow melt only outflow grid for ",
                 "Writegrid of the snow melt only outflow grid for ");
  ReadTableOutput(SnowTable::kMeltOnly, "Name of the snow melt only outflow statistics for ");
  ReadGridOutput(SnowGrid::kSolid, "Name of the snow storage grids for ",
                 "Writegrid of the snow storage grids for ");
  ReadGridOutput(SnowGrid::kLiquid, "Name of the liquid storage grids for ",
                 "Writegrid of the liquid storage grids for ");
  // One table serves the solid, liquid and total storage grids, so it stands between their entries
  // and has no partner for each of them.
  ReadTableOutput(SnowTable::kStorage, "Name of the total snow storage statistics for ");
  ReadGridOutput(SnowGrid::kTotal, "name of the total snow storage grid for ",
                 "Writegrid of the total snow storage grid for ");
  // Read as a plain integer and decoded afterwards. The decoded state is kept in snow_ and also
  // handed to set_start_state, and the two must agree.
  int start_code = 0;
  s.ReadValue(start_code, "readgrid forr storage grids for ");
  snow_.start_state = StartState::Decode(start_code);
  set_start_state(snow_.start_state);

  // Grids the model makes under fixed names.
  snow_.grid(SnowGrid::kEnergyBalance) = {std::string(kSnowEnergyBalanceId), 0};
}

// Goes on where ReadSection stopped in the same section, so it has to be called after it and
// without other reads in between.
void schneemodellklasse::ReadSecondBlock() {
  SectionReader& s = section();
  // The snow temperature grid's name is the first word of the next line,
  // whatever it holds besides.
  const std::string line = s.ReadLinePiece();
  std::string& snowtemp = snow_.grid(SnowGrid::kSnowTemp).file;
  char word[kControlLineLength];
  // The length test refuses a line such as "x" with its break, 2 characters. A longer line of
  // blanks passes that test but gives sscanf no word, so its result is tested too. The width in
  // the format keeps the word inside the buffer.
  if (line.size() < kShortestNameLine || std::sscanf(line.c_str(), "%2399s", word) != 1)
    Fatal(*diag_, kCodeSnowParameters,
          "cannot read additional parameters for snow model methods 5 to 11 from " +
              settings_.control_file);
  // A piece that fills the buffer and has no line break is the start of a longer line, whose rest
  // the next read would take for its own entry. A shorter last line without a break passes.
  if (line.size() >= static_cast<std::size_t>(kControlLineLength) - 1 && line.back() != '\n')
    s.ValueTooLong("Name of the snow pack temperature grid for ", line);
  snowtemp = word;
  // The name was taken from the raw line above, so just the write code is left to read and
  // ReadGridOutput cannot be used for this grid.
  s.ReadValue(snow_.grid(SnowGrid::kSnowTemp).write_code,
              "Writegrid of the snow pack temperature grid for ");
  ReadTableOutput(SnowTable::kSnowTemp, "Name of the snow pack temperature statistics for ");
  ReadGridOutput(SnowGrid::kSurfTemp, "Name of the snow surface temperature grid for ",
                 "Writegrid of the snow surface temperature grid for ");
  ReadTableOutput(SnowTable::kSurfTemp, "Name of the snow surface temperature statistics for ");
  // The entries for input mass, mobile mass and deposition are read here whatever the method,
  // while CreateStatistics makes their tables only for methods with redistribution.
  ReadGridOutput(SnowGrid::kInputMass, "Name of the input mass grid for ",
                 "Writegrid of the input mass grid for ");
  ReadTableOutput(SnowTable::kInputMass, "Name of the input mass statistics for ");
  ReadGridOutput(SnowGrid::kMobileMass, "Name of the mobile mass grid for ",
                 "Writegrid of the mobile mass grid for ");
  ReadTableOutput(SnowTable::kMobileMass, "Name of the mobile mass statistics for ");
  ReadGridOutput(SnowGrid::kDeposition, "Name of the deposition grid for ",
                 "Writegrid of the deposition grid for ");
  ReadTableOutput(SnowTable::kDeposition, "Name of the deposition statistics for ");

  // Each bound is tested as soon as its value is read.
  const auto bounded = [&](double& value, std::string_view prompt, auto accepted, int code,
                           std::string_view text) {
    // The value is stored before it is tested, so the message can end with it. As the tests say
    // what is accepted, a NaN is refused too: each comparison with it is false.
    s.ReadValue(value, prompt);
    if (accepted(value)) return;
    std::ostringstream entry;
    entry << text << value;
    Fatal(*diag_, code, entry.str());
  };
  // Both ends belong to the range: 0 and 90 pass, 90.5 ends the run.
  bounded(
      snow_.maxDepositionSlope, "maximum slope for deposition for ",
      [](double v) { return v >= 0.0 && v <= 90.0; }, kCodeDepositionSlope,
      "maxDepositionSlope not within parameter bounds of [0...90] Here: ");
  // Open at 0 and without an upper limit.
  bounded(
      snow_.maxDepositionFactor, "maximum deposition factor for ", [](double v) { return v > 0.0; },
      kCodeDepositionFactor,
      "maxDepositionFactor not within parameter bounds of (0...inf). Here: ");
  bounded(
      snow_.minSlideSlope, "minimum slope for slides for ",
      [](double v) { return v > 0.0 && v <= 90.0; }, kCodeSlideSlope,
      "minSlideSlope not within parameter bounds of [0...90]. Here: ");
  // A fraction of 1.0 is accepted, a fraction of 0 is not.
  bounded(
      snow_.slideMassFrac, "slide mass fraction for ", [](double v) { return v > 0.0 && v <= 1.0; },
      kCodeSnowFactorBounds, "slideMassFrac not within parameter bounds of (0...1.0]. Here: ");
  // The two long-wave factors share their range and their error code, so the text is what tells
  // them apart in the message.
  bounded(
      snow_.LWINcorr, "incoming long wave radiation correction factor for ",
      [](double v) { return v > 0.0 && v <= 3.0; }, kCodeSnowFactorBounds,
      "incoming long wave radiation correction factor LWINcorr not within parameter bounds of "
      "(0...3.0]. Here: ");
  bounded(
      snow_.LWOUTcorr, "outgoing long wave radiation correction factor for ",
      [](double v) { return v > 0.0 && v <= 3.0; }, kCodeSnowFactorBounds,
      "outgoing long wave radiation correction factor LWOUTcorr not within parameter bounds of "
      "(0...3.0]. Here: ");

  // Scanned into a local, so that a failed read leaves snow_.EnBalScaling at the value it held
  // before this call.
  double scaling = 0.0;
  // A missing number gives a warning here instead of ending the run, because the entry is
  // optional.
  if (s.Scan(scaling)) {
    snow_.EnBalScaling = scaling;
  } else {
    *diag_ << "WARNING: \n------------- warning: -------------\n"
              "Could not read the optional parameter EnBalScaling (double),\n"
              "for snow melt methods with energy baöance that will be used for scaling the "
              "energy balance (i.e. affect melt rates)\n"
              "Setting default values of 1.0"
           << "[end-entry]";
  }
  // Drops what follows the number on its line, so that the next read starts on a new one.
  s.SkipLine();
}

}  // namespace torva
