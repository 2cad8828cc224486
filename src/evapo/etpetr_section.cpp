// The section [evapotranspiration]: its 31 lines after the header and the
// checks of the values read.
#include "evapo/etpetr_section.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/build_stamp.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "grids/grid_names.h"

namespace torva {

namespace {
// Reads the evapotranspiration settings from an open control file into one EtSection and refuses
// values the model cannot work with. Read runs the sequence: the method, the monthly stream, the
// output names, the coefficient lines and the trailing lines, with the helpers writing into the
// shared values_. They all advance the same SectionReader, so the order of the calls is the order
// of the entries in the file. CheckValues comes last, derives the night fraction and the sunshine
// threshold and closes the file, so a reader object serves one Read.
constexpr int kMonths = 12;
constexpr double kMinutesPerDay = 1440.0;
// Both limits are inclusive and appear again as "0.05 ... 0.5" in the message of CheckValues, so a
// change here needs one there.
constexpr double kMinDiffuse = 0.05;
constexpr double kMaxDiffuse = 0.5;
// Sums from about 0.99 to 1.01 pass, which leaves room for rounded coefficients.
constexpr double kCoefficientSumTolerance = 0.01;

const std::string kEtHeader =
    "\n---------------------- error in evapotranspiration model ------------------- \n";

std::string Dashes(int n) { return std::string(static_cast<std::size_t>(n), '-'); }

// Up to `count` numbers at the start of `text`; returns how many were read.
int ParseNumbers(const std::string& text, double* values, int count) {
  // strtod skips leading blanks, so p walks from number to number, and text after the last wanted
  // number is ignored. For "0.4 0.3 x" and a count of 4 the result is 2, and values[2] and
  // values[3] stay as the caller set them.
  const char* p = text.c_str();
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) return i;
    values[i] = v;
    p = end;
  }
  return count;
}

// December before January and January after December.
void WrapMonths(std::array<double, 14>& months) {
  // DailyAmplitude reads the slots m - 1 and m + 1, so January needs slot 0 and December slot 13.
  // Slots 1 to 12 must be filled before this runs.
  months[0] = months[12];
  months[13] = months[1];
}
}  // namespace

EtSection EtSectionReader::Read() {
  *diag_ << "file etpetr, compiled at " << CompiledAt() << "[end-entry]";
  SectionReader& s = section();
  EtSection& v = values_;
  int number = 0;
  s.ReadValue(number, "Methode fuer ");
  // The plain number is kept beside the enum, since the layer check compares it and the messages
  // print it even when it names no known method.
  v.method = static_cast<EtMethod>(number);
  const double dt = time_interval();
  // This only warns; the run goes on with the method as set.
  if (IsSingleLayerMethod(v.method) && dt < kMinutesPerDay) {
    *diag_ << "WARNING: " << kEtHeader
           << "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE should only be used\n"
              "for daily time steps or larger. The actual time step is less than 1440 min.\n"
              "actual parameters: method: "
           << number << ", timestep: " << dt << " minutes\n\n"
           << Dashes(71) << "[end-entry]";
  }
  // Any number but Penman-Monteith's, known or not, refuses layers here.
  if (number > 1 && layers_ > 1) {
    std::ostringstream text;
    text << kEtHeader
         << "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE is only possible\n"
            "for unlayered Vegetation. Actual parameters: method: "
         << number << ", number of layers: " << layers_ << "\n\n"
         << Dashes(71);
    // An unknown number above 1 also lands here when there are several layers; the extra line
    // tells it from a known method that cannot handle layers.
    if (!IsEtMethod(v.method))
      text << "\nunknown method " << number << "; valid: " << kEtMethodNumbers;
    Fatal(*diag_, kCodeEtLayeredMethod, text.str());
  }
  // The sun's course of a step is split into at most 24 sub-intervals of
  // daylight, which a step of more than a day would need more of.
  if (NeedsRadiation(v.method) && dt > kMinutesPerDay) {
    std::ostringstream text;
    text << "the time interval of " << name_ << " is " << dt << " minutes; method " << number
         << " (Penman-Monteith or Wendling) takes steps of at most 1440 minutes";
    Fatal(*diag_, kCodeSettingValue, text.str());
  }
  // Has to stay between the method and the grid names, because it consumes the values standing
  // there in the file.
  ReadMonthlyStream();

  // From here to the radiation statistics the position in the file decides which field gets which
  // entry, so two swapped statements would exchange their outputs.
  v.etp = ReadGridOutput(s, "Name of the ETP-Grids for ", "Writegrid ETP for ");
  v.etp_stat = ReadStatisticsLine("Name of ETP-stat.file for ");
  v.etr = ReadGridOutput(s, "Name of the ETR-Grids for ", "Writegrid ETR for    ");
  v.etr_stat = ReadStatisticsLine("Name of the ETR-stat.file for ");
  v.evaporation =
      ReadGridOutput(s, "Name of the evaporation_potential-grid for ", "Writegrid EVAP for    ");
  v.evaporation_stat = ReadStatisticsLine("Name of the evaporation_potential-stat.files for ");
  v.real_evaporation = ReadGridOutput(s, "Name of the evaporation_real grid for ",
                                      "Writegrid evaporation real for    ");
  v.real_evaporation_stat = ReadStatisticsLine("Name of the evaporation_real-stat.files for ");
  v.snow_evaporation = ReadGridOutput(s, "Name of the snow evaporation grid for ",
                                      "Writegrid snow evaporation for    ");
  v.snow_evaporation_stat = ReadStatisticsLine("Name of the evaporation_real-stat.files for ");
  v.eip = ReadGridOutput(s, "Name of the EIP-Grids for ", "Writegrid ETP for ");
  v.eip_stat = ReadStatisticsLine("Name of EIP-stat.file for ");
  v.radiation_stat = ReadStatisticsLine("Name of the RGEX-stat.file for ");

  // The numbers 24 to 28 serve the error texts alone and do not move the reader; a line added
  // above means renumbering them here.
  ReadCoefficientLine(24, v.c.data(), 4, "the coefficients of the global radiation c0 c1 c2 c3");
  ReadCoefficientLine(25, v.cs.data(), 4, "the coefficients of the sunshine duration CS0..CS3");
  double transmissivity[2] = {0.0, 0.0};
  ReadCoefficientLine(26, transmissivity, 2, "the atmospheric transmissivity (offset, amplitude)");
  v.transmissivity_offset = transmissivity[0];
  v.transmissivity_amplitude = transmissivity[1];
  ReadCoefficientLine(27, &v.amplitude_height, 1, "the elevation scale of the amplitude");
  // The offset of 1 puts January in slot 1 and leaves slots 0 and 13 to WrapMonths, which
  // therefore has to follow.
  ReadCoefficientLine(28, v.amplitude.data() + 1, kMonths, "the 12 monthly temperature amplitudes");
  WrapMonths(v.amplitude);
  ReadTrailingLines();
  CheckValues();
  return values_;
}

void EtSectionReader::ReadMonthlyStream() {
  SectionReader& s = section();
  EtSection& v = values_;
  // Fills slots 1 to 12 and then the two wrapped ones; a value that cannot be read ends in Fatal
  // with the name of the parameter.
  const auto read12 = [&](std::array<double, 14>& months, const char* parameter,
                          const char* method) {
    for (int m = 1; m <= kMonths; ++m) {
      if (!s.Scan(months[std::size_t(m)]))
        Fatal(*diag_, kCodeEtMonthlyValues,
              kEtHeader + "there have to be 12 (monthly) values for the " + parameter +
                  "-parameter for \n" + method + "-evaporation in the control file.\n\n" +
                  Dashes(71));
    }
    WrapMonths(months);
  };
  read12(v.pec, "PEC", "HAMON");
  read12(v.fh, "fh", "HAUDE");
  s.ReadValue(v.coast_factor, "fk - Coastfactor (WENDLING) for");
}

TableOutput EtSectionReader::ReadStatisticsLine(std::string_view what) {
  return ReadTableOutput(section(), what, std::string(what) + " (statistics code)");
}

void EtSectionReader::ReadCoefficientLine(int line, double* values, int count,
                                          std::string_view what) {
  std::string text;
  const std::string subject =
      "line " + std::to_string(line) + " of [" + name_ + "] (" + std::string(what) + ")";
  // A missing line and a line with too few numbers share one message, which quotes the text so
  // that the user can tell them apart. The numbers go straight into the caller's array, even those
  // before a failure.
  if (!section().ReadLine(text, subject) || ParseNumbers(text, values, count) < count)
    Fatal(*diag_, kCodeControlFile,
          "error in control file, " + subject + " needs " + std::to_string(count) +
              (count == 1 ? " number" : " numbers") + ", read: \"" + text + "\"");
}

void EtSectionReader::ReadTrailingLines() {
  SectionReader& s = section();
  EtSection& v = values_;
  std::string text;
  double fractions[2] = {0.0, 0.0};
  if (!s.ReadLine(text, "the day fraction of the temperature amplitude") ||
      ParseNumbers(text, fractions, 2) < 2)
    Fatal(*diag_, kCodeSettingValue,
          "error reading fraction for temperature amplitude for day/night\n"
          "or the annual variability\n");
  v.day_fraction = fractions[0];
  v.day_fraction_annual = fractions[1];

  // The cloudiness statistics: a (nearly) empty line means none.
  const std::string cloud_subject = "the cloudiness statistics file and code";
  text.clear();
  const bool has_line = s.ReadLine(text, cloud_subject);
  // A text of 0 or 1 characters counts as none: one character gives 1 + 1 = 2, which is below 3,
  // while two characters are already parsed as name and code.
  if (!has_line || text.size() + 1 < 3) {
    v.cloudiness_stat = {std::string(kCloudinessId), 0};
  } else {
    // Extraction stops at blanks, so the file name cannot contain one, and both parts are
    // required.
    std::istringstream in(text);
    if (!(in >> v.cloudiness_stat.file >> v.cloudiness_stat.statcode))
      Fatal(*diag_, kCodeControlFile,
            "error in control file, " + cloud_subject + " of [" + name_ +
                "] needs a file name and a code, read: \"" + text + "\"");
  }

  // The optional open-water factor of Hamon; a section that ends before it
  // keeps the factor 1.
  text.clear();
  // Testing has_line first avoids another read after a section that has already ended. A line
  // without the key or without "=" is passed over and leaves the factor alone.
  if (has_line && s.ReadLine(text, "the line HamonCorrectionOpenWater")) {
    const std::size_t key = text.find("HamonCorrectionOpenWater");
    const std::size_t eq = text.find('=');
    if (key != std::string::npos && eq != std::string::npos) {
      // Parsing starts behind the first "=" of the line: "HamonCorrectionOpenWater = 1.2" yields
      // 1.2.
      const char* p = text.c_str() + eq + 1;
      char* end = nullptr;
      const double f = std::strtod(p, &end);
      if (end == p)
        Fatal(*diag_, kCodeControlFile,
              "error in control file, HamonCorrectionOpenWater of [" + name_ +
                  "] needs a number after \"=\", read: \"" + text + "\"");
      v.hamon_open_water = f;
    }
  }
}

void EtSectionReader::CheckValues() {
  EtSection& v = values_;
  // The bounds 0 and 1 themselves pass.
  if (v.day_fraction < 0.0 || v.day_fraction > 1.0) {
    std::ostringstream text;
    text << "\n---------------------------- error in control file --------------------\n\n"
            "The splitting of the temperature amplitude between day and night\n"
            "has to be done in a way that the fraction for the bright day is between 0..1\n"
            "read: amplitude_fraction_day: "
         << v.day_fraction << "\n\n"
         << Dashes(71);
    Fatal(*diag_, kCodeSettingValue, text.str());
  }
  // PenmanMonteithOfCell relies on both shares adding up to 1, so that day and night move one full
  // amplitude apart; 0.3 for the day leaves 0.7 for the night.
  v.night_fraction = 1.0 - v.day_fraction;
  if (v.c[0] < kMinDiffuse || v.c[0] > kMaxDiffuse) {
    std::ostringstream text;
    text << "fraction of diffuse radiation is too " << (v.c[0] < kMinDiffuse ? "small" : "large")
         << ": " << v.c[0] << " (should be 0.05 ... 0.5)\n";
    Fatal(*diag_, kCodeSettingValue, text.str());
  }
  // 0.23 + 1.77 - 2.28 + 1.28 gives 1.00 and passes; with 0.25 as the first coefficient the sum is
  // 1.02 and is refused.
  const double sum = v.c[0] + v.c[1] + v.c[2] + v.c[3];
  if (std::fabs(sum - 1.0) > kCoefficientSumTolerance) {
    std::ostringstream text;
    text << "die Koeffizienten fuer die Modellierung der Globalstrahlung muessen in ihrer Summe 1 "
            "ergeben\n derzeitige Summe: "
         << v.c[0] << " + " << v.c[1] << " + " << v.c[2] << " + " << v.c[3] << " = " << sum;
    Fatal(*diag_, kCodeSettingValue, text.str());
  }
  const evapo::SunshineThreshold x0 = evapo::SunshineThresholdOf(v.cs.data());
  // A missing linear relationship gets its own text; any other fault is reported as a missing root
  // between 0 and 1. Both print the four coefficients.
  if (x0.fault != evapo::ThresholdFault::kNone) {
    std::ostringstream cs;
    cs << "CS[0]=" << v.cs[0] << ", CS[1]=" << v.cs[1] << ", CS[2]=" << v.cs[2]
       << ", CS[3]=" << v.cs[3];
    if (x0.fault == evapo::ThresholdFault::kNotLinear)
      Fatal(*diag_, kCodeSettingValue,
            "The coefficients for sunshine duration modelling are wrong!\nThere must be at "
            "minimum a linear relationship\nbetween radiation and sunshine duration\n" +
                cs.str() + "\n\n");
    Fatal(*diag_, kCodeSettingValue,
          "\n----------------------------!! Error !! -----------------------\nThe coefficients "
          "for sunshine duration modelling are wrong!\nNo null point (root) was found between 0 "
          "and 1!\n" +
              cs.str() + "\n\nuse e.g.: CS[0]=0.072, CS[1]=-0.808, CS[2]=1.749, CS[3]=-0.239\n" +
              Dashes(64));
  }
  // Stored only once both fault cases are ruled out; RadiationOfCell hands it on together with the
  // coefficients.
  v.sunshine_threshold = x0.x0;
  if (!section().TryClose()) Fatal(*diag_, kCodeControlClose, "error closing " + control_file_);
}

}  // namespace torva
