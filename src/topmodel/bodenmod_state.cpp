// The state of the TOPMODEL-type soil model that does not live in grids: the
// section "[soil_model]" of the storage-content file with the subbasin codes,
// the scaled parameters (which a later run checks against its own), the flow
// travel time records and the routed direct runoff QDout; and the end of the
// run: the peak flow grid, the section, the statistics and the grids.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/round_trip.h"
#include "core/signals.h"
#include "core/whole_file.h"
#include "grids/grid_names.h"
#include "grids/input_files.h"
#include "topmodel/bodenmod.h"

namespace torva {

namespace {
constexpr int kWriteLastStepAtEnd = 3;  // write code: the grid of the last step, at the end
}  // namespace

namespace {

// fgets reads lines of up to this many characters.
constexpr std::size_t kStorageLineLength = 2400;
// Values are written with "%g" (six significant digits): a relative
// difference up to this is rounding.
constexpr double kStorageTolerance = 1e-5;
constexpr const char* kSectionKey = "soil_model";

// Lines 4 to 14 of the section: the parameter as stored, the name a
// mismatch reports and the comment that ends the line.
struct ParameterLine {
  double SubbasinParameters::*field;
  const char* name;
  const char* comment;
};
constexpr std::array<ParameterLine, 11> kParameterLines = {{
    {&SubbasinParameters::m, "m", "(m:\trecession constant)\n"},
    {&SubbasinParameters::t_korr, "Tkorr", "(Tkorr:\ttransmissivity scaling for saturated zone)\n"},
    {&SubbasinParameters::k_korr, "Kkorr",
     "(Kkorr:\ttransmissivity scaling for unsaturated zone)\n"},
    {&SubbasinParameters::k_qd, "k_ELS_QD", "(k_ELS_QD:\trecession constant surface flow)\n"},
    {&SubbasinParameters::sh_max, "SD_QI_lim",
     "(SD_QI_lim:\tmaximum interflow storage capacity)\n"},
    {&SubbasinParameters::f_qi, "k_ELS_QI", "(k_ELS_QI:\trecession constant interflow)\n"},
    {&SubbasinParameters::suz_ini, "anffuell", "(anffuell:\tinitial interflow storage content)\n"},
    {&SubbasinParameters::sd_ini, "anfdefi", "(anfdefi:\tinitial saturation deficit)\n"},
    {&SubbasinParameters::p_grenz, "Pgrenz",
     "(Pgrenz:\tthreshold precipitation intensity for starting macropore flow)\n"},
    {&SubbasinParameters::r_rueck, "rueck",
     "(rueck:\treinfiltrating fraction of infiltration excess)\n"},
    {&SubbasinParameters::qd_snow, "SR_Anteil",
     "(SR_Anteil:\tsurface runoff fraction of snowmelt)\n"},
}};

// The lines after the travel time records: a value of every subbasin that
// a continued run takes up as the earlier run left it.
// The values are those of `SubbasinLineValues`, in this order.
struct SubbasinLine {
  const char* name;
  const char* comment;
};
constexpr std::array<SubbasinLine, 2> kSubbasinLines = {{
    {"SDmean", "(SDmean:\tmean saturation deficit)\n"},
    {"QBB", "(QBB:\tdelayed base flow)\n"},
}};

// Closes the section file however reading ends.
class OpenSection {
 public:
  OpenSection(std::FILE*& slot, std::FILE* file) : slot_(slot) { slot_ = file; }
  ~OpenSection() {
    if (slot_ != nullptr) std::fclose(slot_);
    slot_ = nullptr;
  }
  OpenSection(const OpenSection&) = delete;
  OpenSection& operator=(const OpenSection&) = delete;

 private:
  std::FILE*& slot_;
};

}  // namespace

void bodenmodellklasse::WriteStorageContent() {
  const std::string path = PrependDirectory(settings_.output_directory, storage_file_);
  CtrlCGuard guard;
  // Without routing this section is the first of the file: the file of an
  // earlier run is emptied; otherwise it follows the routing section.
  StateSection out(*diag_, path, !storage_section_first_, "the section [soil_model]");
  std::FILE* f = out.get();
  const auto& zones = zones_.zones.zones;
  std::fprintf(f, "[soil_model]\n");
  std::fprintf(f, "%d (number of subasins)\n", n_);
  for (int j = 1; j <= n_; ++j) std::fprintf(f, "%.0f\t", zones.at(std::size_t(j)).code);
  std::fprintf(f, "(code)\n");
  for (const ParameterLine& line : kParameterLines) {
    for (int j = 1; j <= n_; ++j) std::fprintf(f, "%g\t", parameters_[std::size_t(j)].*line.field);
    std::fputs(line.comment, f);
  }
  for (int j = 1; j <= n_; ++j) {
    const TravelTimeZones& z = travel_times_[std::size_t(j)];
    std::fprintf(f, "%d %d (zone %d and maxzeit)\n", j, z.maxzeit, j);
    for (int k = 1; k <= z.maxzeit; ++k) {
      const TravelTimeRecord& r = z.records[std::size_t(k)];
      for (double v : {r.n, r.sx, r.zonenwert, r.rel, r.rel_cell_sum}) PutRoundTrip(f, v);
      std::fputs("(zoneFZT.n/.sx/.zonenwert/.rel/.RelCellSum)\n", f);
    }
    PutRoundTrip(f, qd_out_[std::size_t(j)]);
    std::fprintf(f, "(QD[%d])\n", j);
  }
  // The mean deficit and the delayed base flow of every subbasin carry over
  // from step to step outside the grids.
  for (std::size_t k = 0; k < kSubbasinLines.size(); ++k) {
    for (int j = 1; j <= n_; ++j) PutRoundTrip(f, (*SubbasinLineValues()[k])[std::size_t(j)]);
    std::fputs(kSubbasinLines[k].comment, f);
  }
  std::fprintf(f, "\n");
  out.Finish();
}

void bodenmodellklasse::ReadStorageContent() {
  storage_in_path_ = PrependDirectory(settings_.input_directory, storage_file_);
  std::FILE* file = std::fopen(storage_in_path_.c_str(), "rt");
  if (file == nullptr)
    Fatal(*diag_, kCodeStorageFileOpen,
          "error opening storage content file " + storage_in_path_ +
              OpenFailureText(storage_in_path_));
  NoteStateFile(*diag_, storage_in_path_, "storage content file read by " + name_);
  const OpenSection open(storage_in_, file);

  // The section begins after the first line that names it; a line that
  // ends the file (no line break) does not count.
  std::array<char, kStorageLineLength + 1> line{};
  for (;;) {
    if (std::fgets(line.data(), int(line.size()), storage_in_) == nullptr ||
        std::feof(storage_in_) != 0)
      Fatal(*diag_, kCodeStorageContent,
            std::string("error locking for the section ") + kSectionKey + " in " + storage_file_);
    if (std::strstr(line.data(), kSectionKey) != nullptr) break;
  }

  const int count = ReadStorageInteger("number of subbasins");
  if (count != n_) StorageMismatch("number of subbasins", n_, count);
  SkipStorageLine();
  for (int j = 1; j <= n_; ++j) {
    const int code = ReadStorageInteger("subbasin code");
    if (code != codes_[std::size_t(j)])
      StorageMismatch("subbasin code", codes_[std::size_t(j)], code);
  }
  SkipStorageLine();
  for (const ParameterLine& p : kParameterLines) {
    for (int j = 1; j <= n_; ++j) CompareStorageValue(parameters_[std::size_t(j)].*p.field, p.name);
    SkipStorageLine();
  }

  for (int j = 1; j <= n_; ++j) {
    TravelTimeZones& z = travel_times_[std::size_t(j)];
    const int zone = ReadStorageInteger("actual zone");
    const int maxzeit = ReadStorageInteger("maxzeit of actual subbasin");
    SkipStorageLine();
    if (zone != j) StorageMismatch("actual zone", j, zone);
    if (maxzeit != z.maxzeit) StorageMismatch("maxzeit of actual subbasin", z.maxzeit, maxzeit);
    for (int k = 1; k <= z.maxzeit; ++k) {
      TravelTimeRecord& r = z.records[std::size_t(k)];
      std::array<double, 5> v{};
      const int converted =
          std::fscanf(storage_in_, "%lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4]);
      if (converted != 5)
        StorageMismatch("number of fields for zonal statistics QD", 5, std::max(converted, 0));
      // Counts, runoff sums and shares: a NaN or a negative one would flow
      // into the routed runoff of every later step.
      for (std::size_t i = 0; i < v.size(); ++i)
        if (!(std::isfinite(v[i]) && v[i] >= 0.0))
          StorageValueImpossible("travel-time record " + std::to_string(k) + " of subbasin " +
                                     std::to_string(codes_[std::size_t(j)]) + ", value " +
                                     std::to_string(i + 1),
                                 v[i]);
      r = TravelTimeRecord{v[0], v[1], v[2], v[3], v[4]};
      SkipStorageLine();
    }
    qd_out_[std::size_t(j)] = ReadStorageNumber("QD[" + std::to_string(j) + "]");
    if (!(std::isfinite(qd_out_[std::size_t(j)]) && qd_out_[std::size_t(j)] >= 0.0))
      StorageValueImpossible(
          "QD[" + std::to_string(j) + "] of subbasin " + std::to_string(codes_[std::size_t(j)]),
          qd_out_[std::size_t(j)]);
    SkipStorageLine();
  }
  ReadSubbasinLines();
}

void bodenmodellklasse::ReadSubbasinLines() {
  // A section written before these lines were state ends with its records:
  // the mean deficit stays the one taken from the deficit grid (the same to
  // round-off) and the delayed base flow starts from QBBini.
  int next = std::fgetc(storage_in_);
  while (next == ' ' || next == '\t' || next == '\r' || next == '\n')
    next = std::fgetc(storage_in_);
  if (next != EOF) std::ungetc(next, storage_in_);
  if (next == EOF || next == '[') {
    *diag_ << "WARNING: " << storage_in_path_
           << " holds no mean saturation deficit and delayed base flow of the subbasins in the "
              "section [soil_model] (written by an earlier version): the mean deficit is taken "
              "from the deficit grid, the delayed base flow starts from QBBini[end-entry]";
    return;
  }
  std::vector<std::vector<double>> read;
  for (const SubbasinLine& line : kSubbasinLines) {
    std::vector<double> v(std::size_t(n_) + 1, 0.0);
    for (int j = 1; j <= n_; ++j) {
      const std::string name = std::string(line.name) + "[" + std::to_string(j) + "]";
      v[std::size_t(j)] = ReadStorageNumber(name);
      if (!std::isfinite(v[std::size_t(j)]))
        Fatal(*diag_, kCodeStorageContent,
              "error in storage file content: " + name + " of subbasin " +
                  std::to_string(codes_[std::size_t(j)]) + " is " +
                  StateValue(v[std::size_t(j)], false) + " in " + storage_in_path_ +
                  " (section [soil_model]); expected a finite number");
    }
    SkipStorageLine();
    read.push_back(std::move(v));
  }
  for (std::size_t k = 0; k < kSubbasinLines.size(); ++k) *SubbasinLineValues()[k] = read[k];
  // The base flow, the first runoff and the cells' deficits follow the mean
  // deficit as at the set-up.
  FollowMeanDeficit();
}

double bodenmodellklasse::ReadStorageNumber(const std::string& name) {
  double x = 0.0;
  if (std::fscanf(storage_in_, "%lf", &x) != 1)
    Fatal(*diag_, kCodeStorageContent,
          "error in storage file content reading " + name + ": no number where " +
              storage_in_path_ + " should hold it in the section [soil_model]");
  return x;
}

int bodenmodellklasse::ReadStorageInteger(const std::string& name) {
  int x = 0;
  if (std::fscanf(storage_in_, "%d", &x) != 1)
    Fatal(*diag_, kCodeStorageContent,
          "error in storage file content reading " + name + ": no whole number where " +
              storage_in_path_ + " should hold it in the section [soil_model]");
  return x;
}

void bodenmodellklasse::SkipStorageLine() {
  for (int ch = std::fgetc(storage_in_); ch != EOF && ch != '\n'; ch = std::fgetc(storage_in_)) {
  }
}

void bodenmodellklasse::CompareStorageValue(double value, const std::string& name) {
  const double x = ReadStorageNumber(name);
  const bool mismatch = x != 0.0 ? std::fabs((x - value) / x) > kStorageTolerance : value != 0.0;
  if (mismatch) StorageMismatch(name, value, x);
}

void bodenmodellklasse::StorageValueImpossible(const std::string& name, double value) {
  Fatal(*diag_, kCodeStorageContent,
        "error in storage file content: " + name + " is " + StateValue(value, false) + " in " +
            storage_in_path_ + " (section [soil_model]); expected a finite number, 0 or more");
}

void bodenmodellklasse::StorageMismatch(const std::string& name, double control_value,
                                        double storage_value) {
  std::ostringstream text;
  text << "error in storage file content reading " << name
       << ":\nvalue in actual control is:   " << control_value
       << "\nbut value in storage file is: " << storage_value << "\nTorva throws...";
  Fatal(*diag_, kCodeStorageContent, text.str());
}

void bodenmodellklasse::DeleteModule() {
  if (IsActive() > 0 && !torn_down_) {
    torn_down_ = true;
    if (state() != 0) {
      WriteGridOutputs(grid_entry(SoilGrid::kPeakflow), 1, false);
      WriteStorageContent();
      // The state grids that the last step wrote under their own names
      // again: the daily update after that step may have rescaled the root
      // zone. Beside them the state that the section names no file for,
      // read back with read control 1.
      std::vector<int> state = {grid_entry(SoilGrid::kSaturationDeficit),
                                grid_entry(SoilGrid::kSuz),
                                grid_entry(SoilGrid::kSif),
                                grid_entry(SoilGrid::kSbia),
                                grid_entry(SoilGrid::kNfkia),
                                grid_entry(SoilGrid::kSsp),
                                GridIndex(kSoilStorageId)};
      for (int index : state) {
        GridTableEntry& e = grid_table()[index];
        if (e.data != nullptr && e.ones == kWriteLastStepAtEnd)
          WriteGridMatrix(e.file_name, *e.data, output_format());
      }
      WriteGridMatrix(kSbOldStateFile, grids_[std::size_t(SoilGrid::kSbOld)], output_format());
      WriteGridMatrix(kAvailableStateFile, *available_, output_format());
    }
    for (SoilStatistic s : {SoilStatistic::kQD, SoilStatistic::kQI, SoilStatistic::kQB,
                            SoilStatistic::kQg, SoilStatistic::kSB, SoilStatistic::kSUZ,
                            SoilStatistic::kSIF, SoilStatistic::kSD, SoilStatistic::kQBB}) {
      std::unique_ptr<zonalstatistic>& table = statistics_[std::size_t(s)];
      if (table) table->Finish();
      table.reset();
    }
    for (SoilGrid g : {SoilGrid::kPeakflow, SoilGrid::kInterflow, SoilGrid::kDirectflow,
                       SoilGrid::kSaturationDeficit, SoilGrid::kSuz, SoilGrid::kSif,
                       SoilGrid::kSbia, SoilGrid::kNfkia, SoilGrid::kSsp, SoilGrid::kSbOld})
      entries_[std::size_t(g)].Release();
  }
  teilmodellklasse::DeleteModule();
}

}  // namespace torva
