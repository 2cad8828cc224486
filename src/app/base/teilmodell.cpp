// Construction, section header, per-step entry, floating-point-exception
// report and the mixing formulas of the sub-model base.
#include "app/base/teilmodell.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "core/diag_stream.h"
#include "core/signals.h"
#include "grids/grid_names.h"

namespace torva {

namespace {
constexpr double kMinutesPerDay = 1440.0;
// Tolerance [h] of the check of the time interval against min_to_int_end.
constexpr double kShiftTolerance = 1e-5;
// Shorter names are padded on the left to this width, so that the progress lines of different
// sub-models line up.
constexpr std::size_t kProgressNameWidth = 20;
}  // namespace

teilmodellklasse::teilmodellklasse(const ModelSettings& settings, std::string_view section,
                                   int sub_steps, SectionUse use)
    : modelobject(settings), sub_steps_(sub_steps) {
  // Index 0 means the grid table has no such entry; weighting_grid_ then stays null.
  const int relcellarea = grid_table().Search(kRelCellAreaId);
  if (relcellarea != 0) weighting_grid_ = grid_table()[relcellarea].data;
  zone_grid_ = ZoneGrid();
  // The name has to be set before ReadSectionHeader runs, which builds the section title "[name]"
  // from it and names the sub-model in its messages.
  name_ = section;
  *diag_ << "DEBUG: initializing module " << name_ << "[end-entry]";
  ReadSectionHeader(use);
}

// The registration holds the address of a member, so it has to end before the object does.
teilmodellklasse::~teilmodellklasse() {
  if (fpe_watched_) UnregisterFpeFlag(&fpe_flag_);
}

void teilmodellklasse::ReadSectionHeader(SectionUse use) {
  const std::string& path = settings_.control_file;
  section_.OpenOrFatal(path, kCodeControlOpen);

  if (use == SectionUse::kRequired) {
    section_.FindSection("[" + name_ + "]", true);
  } else {
    // Only FatalError is caught here; any other exception leaves the constructor even for an
    // optional section.
    try {
      section_.FindSection("[" + name_ + "]", true);
    } catch (const FatalError&) {
      // The entry is written; an optional sub-model just stays off.
      method_ = 0;
      // The early return leaves the interval and steps_per_day_ at their initial 0, so code using
      // them has to look at the method number first.
      section_.Discard();
      return;
    }
  }

  section_.ReadValue(method_, "flow control parameter for ");
  section_.ReadValue(time_interval_, "time interval for ");

  // Both sides are compared in hours. A shift of 1440 with an interval of 1440 passes (24 against
  // 24.00001), while the same shift with an interval of 60 ends the run (24 against 1.00001). The
  // check comes before the method number is looked at, so it also holds for a section whose method
  // is 0.
  const double shift_minutes = settings_.min_to_int_end;
  if (shift_minutes / 60.0 > time_interval_ / 60.0 + kShiftTolerance) {
    std::ostringstream text;
    text << "\n-------- error --------\n\nthe time step " << time_interval_
         << " minutes as given in the section for the module " << name_
         << " \nis shorter than the parameter min_to_int_end with " << shift_minutes
         << " minutes\nfrom the [program_output]-section which gives the shift from \n"
            "the hour entry of meteo-data to the time step end\n"
            "this parameter (the 4-th in the section [program_output])\n"
            "should be set to 0 if the hour markes the end of the time step\n"
            "e.g. like in \"1984 01 01 24\" for daily time steps -> parameter set to 0\n"
            "and it should set to the variable $time, if the hour marks the time step start\n"
            "e.g. like in \"1984 01 01 00\" for daily time steps -> parameter set to 1440 or "
            "$time\n\n-------- error --------";
    Fatal(*diag_, kCodeIntervalBelowShift, text.str());
  }
  // Every per-step rate of an active sub-model divides by its interval.
  if (method_ != 0 && !(time_interval_ > 0.0)) {
    // The negated comparison above also catches a NaN interval, which "<= 0" would let through.
    char value[64];
    std::snprintf(value, sizeof value, "%g", time_interval_);
    Fatal(*diag_, kCodeControlFile,
          "error in control file, time interval for " + name_ +
              " has to be greater than 0 minutes, not " + value);
  }
  // An interval of 60 minutes gives 24 steps per day. The guard is for a sub-model that is off,
  // whose interval may be 0 or less.
  steps_per_day_ = time_interval_ > 0.0 ? kMinutesPerDay / time_interval_ : 0.0;

  // An active sub-model keeps the reader open, because the derived constructor goes on reading
  // from this position.
  if (method_ == 0) section_.Close();
}

void teilmodellklasse::DeleteModule() {
  section_.Discard();
  modelobject::DeleteModule();
}

// When the sub-model is off, the stored date is left as it was too.
void teilmodellklasse::step(const ModelDate& date) {
  if (method_ == 0) return;
  current_date_ = date;
  WriteProgressLine(date);
}

void teilmodellklasse::WriteProgressLine(const ModelDate& date) {
  const int every = GetReportInterval();
  // A report interval of 0 or less silences the progress line.
  if (every <= 0) return;
  // The hour at the end of the step.
  const long end_hour = date.hour + static_cast<long>(std::floor(settings_.min_to_int_end / 60.0));
  // With hour 0, a shift of 1440 minutes and a report interval of 24, end_hour is 24 and the line
  // is written; with hour 6 and a shift of 60 it is 7 and the line is left out.
  if (every != 1 && end_hour % every != 0) return;
  std::string line;
  if (name_.size() < kProgressNameWidth) line.assign(kProgressNameWidth - name_.size(), ' ');
  line += name_ + " " + std::to_string(date.day) + "." + std::to_string(date.month) + "." +
          std::to_string(date.year) + " " + std::to_string(date.hour) + ". h (time of meteo data)";
  *diag_ << line << "[end-entry]";
}

// Repeated calls register the flag once, which matches the single removal in the destructor.
void teilmodellklasse::WatchFloatingPointExceptions() {
  if (fpe_watched_) return;
  RegisterFpeFlag(&fpe_flag_);
  fpe_watched_ = true;
}

// The flag runs through three states: 1 is pending, 2 is reported, 0 is clear. A call that finds 1
// writes the entry and sets 2; a call that finds anything else resets to 0.
void teilmodellklasse::ReportFPE(const FpePlace& place) {
  if (fpe_flag_ != 1) {
    fpe_flag_ = 0;
    return;
  }
  const std::array<int, 4>& i = place.indexes;
  const std::array<double, 5>& a = place.values;
  *diag_ << "INFO: fpe in i1: " << i[0] << ", i2: " << i[1] << ", i3: " << i[2] << ", i4: " << i[3]
         << "\na1: " << a[0] << " a2: " << a[1] << " a3: " << a[2] << " a4: " << a[3]
         << " a5: " << a[4] << " [end-entry]";
  fpe_flag_ = 2;
}

double teilmodellklasse::TracerMass(double concentration, double volume) {
  return concentration * volume;
}

double teilmodellklasse::MixConcentration(double c1, double c2, double volume1, double volume2) {
  const double total = volume1 + volume2;
  // Volumes 1 and 3 with concentrations 10 and 2 give 16 / 4 = 4; without water the division would
  // be 0 / 0.
  if (total == 0.0) return 0.0;
  return (volume1 * c1 + volume2 * c2) / total;
}

// The solute mass stays while the water shrinks: concentration 2 in volume 10 with 5 removed
// becomes 20 / 5 = 4.
double teilmodellklasse::EnrichConcentration(double concentration, double volume, double removed) {
  if (volume == removed) return 0.0;
  return concentration * volume / (volume - removed);
}

// Nothing is switched here: the method only writes the entry, and the caller has to act on the
// returned 0.
int teilmodellklasse::FindLakeGrid(std::string_view lead, std::string_view end) const {
  const int index = grid_table().Search(kLakeCodesId);
  if (index == 0)
    *diag_ << std::string(lead) << "no LAKE-grid was found in " << name_ << "\n"
           << "Lake modelling is switched off for " << name_ << std::string(end) << "[end-entry]";
  return index;
}

// The section title is passed on unchanged, so the caller supplies the brackets that
// ReadSectionHeader adds itself.
void teilmodellklasse::OpenControlSection(SectionReader& reader, std::string_view section) const {
  const std::string& path = settings_.control_file;
  reader.OpenOrFatal(path, kCodeControlOpen);
  reader.FindSection(section, true);
}

}  // namespace torva
