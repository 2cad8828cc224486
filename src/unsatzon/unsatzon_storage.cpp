// The soil model's section "[unsatzon_model]" of the storage content file:
// the per-subbasin parameters, which a later run must have unchanged, and
// the state of the runoff concentration (the flow-time records and the
// outflows of the two linear storages of every subbasin). Each process
// writes and reads a file of its own; the soil state itself travels in the
// state stacks and grids.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/round_trip.h"
#include "core/signals.h"
#include "core/whole_file.h"
#include "grids/input_files.h"
#include "unsatzon/unsatzon.h"

namespace torva {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

constexpr const char* kSectionKey = "unsatzon_model";
constexpr int kStorageLineLength = 2400;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

void unsatzonmodellklasse::StorageMismatch(const std::string& name, double control,
                                           double stored) const {
  std::ostringstream message;
  message << "error in storage file content reading " << name
          << ":\nvalue in actual control is:   " << control
          << "\nbut value in storage file is: " << stored << "\nTorva throws...";
  Fatal(*diag_, kCodeStorageContent, message.str());
}

// The file ends, or text stands where a number belongs: the run cannot take
// its state from it.
void unsatzonmodellklasse::StorageUnreadable(const std::string& name) const {
  Fatal(*diag_, kCodeStorageContent,
        "error in storage file content reading " + name + ": no number found in " + storage_path_ +
            " (expected a number)");
}

void unsatzonmodellklasse::SkipStorageLine() {
  char line[kStorageLineLength];
  if (std::fgets(line, sizeof line, storage_in_) == nullptr) line[0] = '\0';
}

int unsatzonmodellklasse::ReadStorageInt(const std::string& name) {
  int value = 0;
  if (std::fscanf(storage_in_, "%d", &value) != 1) StorageUnreadable(name);
  return value;
}

void unsatzonmodellklasse::ExpectStorageInt(const std::string& name, int control,
                                            int stored) const {
  if (control != stored) StorageMismatch(name, control, stored);
}

int unsatzonmodellklasse::CompareStorageValue(const double& control, const std::string& name) {
  double stored = 0.0;
  const int read = std::fscanf(storage_in_, "%lf", &stored);
  if (read != 1) StorageUnreadable(name);
  const bool agree =
      stored != 0.0 ? std::fabs((stored - control) / stored) <= 1e-05 : control == 0.0;
  if (!agree) StorageMismatch(name, control, stored);
  return read;
}

void unsatzonmodellklasse::ReadStorageContent() {
  if (IsActive() == 0) return;
  storage_path_ = PrependDirectory(settings_.input_directory, storage_file_);
  const File in(std::fopen(storage_path_.c_str(), "rt"));
  if (!in)
    Fatal(*diag_, kCodeStorageFileOpen,
          "error opening storage content file " + storage_path_ + OpenFailureText(storage_path_));
  NoteStateFile(*diag_, storage_path_, "storage content file read by " + name_);
  storage_in_ = in.get();
  // Reading ends here or with a fatal error; the handle must not outlive
  // the file either way.
  struct Forget {
    std::FILE*& f;
    ~Forget() { f = nullptr; }
  } forget{storage_in_};

  // The first line that names the section starts it; a line longer than
  // the buffer is read in pieces.
  char line[kStorageLineLength];
  for (;;) {
    if (std::fgets(line, sizeof line, storage_in_) == nullptr)
      Fatal(*diag_, kCodeStorageContent,
            std::string("error locking for the section [") + kSectionKey + "] in " + storage_path_);
    if (std::strstr(line, kSectionKey) != nullptr) break;
  }

  const int n = ranked_.zones.count;
  const SubbasinParameters& sub = section_values_.subbasins;
  ExpectStorageInt("number of subbasins", n, ReadStorageInt("number of subbasins"));
  SkipStorageLine();
  for (int z = 1; z <= n; ++z) {
    const int code = static_cast<int>(ranked_.zones.zones.at(At(z)).code);
    ExpectStorageInt("subbasin code", code, ReadStorageInt("subbasin code"));
  }
  SkipStorageLine();
  // Compared only: the values of this run's control file stay.
  const std::pair<const char*, const std::vector<double>*> rows[] = {
      {"m", &sub.kelsqd},          {"kelsqi", &sub.kelsqi},   {"flussdichte", &sub.channel_density},
      {"kelsqlat", &sub.kelsqlat}, {"Q0", &sub.qb_reduction}, {"SR_Anteil", &sub.snow_runoff}};
  for (const auto& [name, values] : rows) {
    for (int z = 1; z <= n; ++z) CompareStorageValue((*values)[At(z)], name);
    SkipStorageLine();
  }
  const int tracers = tracer_count();
  ExpectStorageInt("number of tracers", tracers, ReadStorageInt("number of tracers"));
  SkipStorageLine();

  for (int t = 0; t <= tracers; ++t) {
    ExpectStorageInt("actual tracers(0=runoff)", t, ReadStorageInt("actual tracers(0=runoff)"));
    SkipStorageLine();
    for (int z = 1; z <= n; ++z) {
      const int zone = ReadStorageInt("actual zone");
      const int count = ReadStorageInt("maxzeit of actual subbasin");
      SkipStorageLine();
      ExpectStorageInt("actual zone", z, zone);
      ExpectStorageInt("maxzeit of actual subbasin", static_cast<int>(flow_zones_[At(z)]), count);
      std::vector<FlowTimeRecord>& direct = RunoffQueue(t, z, true);
      std::vector<FlowTimeRecord>& inter = RunoffQueue(t, z, false);
      for (int l = 1; l <= count; ++l) {
        for (auto* queue : {&direct, &inter}) {
          FlowTimeRecord& rec = (*queue)[At(l)];
          const int fields = std::fscanf(storage_in_, "%lf %lf %lf %lf %lf", &rec[0], &rec[1],
                                         &rec[2], &rec[3], &rec[4]);
          if (fields < 5)
            StorageMismatch(queue == &direct ? "number of fields for zonal statistics QD"
                                             : "number of fields for zonal statistics QI",
                            5, fields < 0 ? 0 : fields);
          SkipStorageLine();
        }
      }
      for (Matrix2* routed : {&qd_out_, &qi_out_}) {
        double value = 0.0;
        if (std::fscanf(storage_in_, "%lf", &value) != 1)
          StorageUnreadable(routed == &qd_out_ ? "QDd" : "QIi");
        (*routed)[t][z] = value;
        SkipStorageLine();
      }
    }
  }
}

void unsatzonmodellklasse::WriteStorageContent(int append) {
  if (IsActive() == 0) return;
  const std::string path = PrependDirectory(settings_.output_directory, storage_file_);
  const CtrlCGuard quiet;
  // A later run needs the state: the section is whole or the run ends with
  // the write error.
  StateSection out(*diag_, path, append != 0, std::string("the state of [") + kSectionKey + "]");
  std::FILE* f = out.get();
  const int n = ranked_.zones.count;
  const SubbasinParameters& sub = section_values_.subbasins;
  std::fprintf(f, "[%s]\n", kSectionKey);
  std::fprintf(f, "%d (number of subasins)\n", n);
  for (int z = 1; z <= n; ++z) std::fprintf(f, "%.0f\t", ranked_.zones.zones.at(At(z)).code);
  std::fputs("(code)\n", f);
  const std::pair<const std::vector<double>*, const char*> rows[] = {
      {&sub.kelsqd, "(kelsqd in min)"},
      {&sub.kelsqi, "(kelsqi in min)"},
      {&sub.channel_density, "(drainage density)"},
      {&sub.kelsqlat,
       "(inverse recession constant for baseflow [needed when using no groundwater model])"},
      {&sub.qb_reduction, "(max. baseflow [needed when using no groundwater model])"},
      {&sub.snow_runoff, "(surface runoff fraction of snowmelt)"}};
  for (const auto& [values, label] : rows) {
    for (int z = 1; z <= n; ++z) std::fprintf(f, "%g ", (*values)[At(z)]);
    std::fprintf(f, "%s\n", label);
  }
  const int tracers = tracer_count();
  std::fprintf(f, "%d (number of tracers)\n", tracers);
  for (int t = 0; t <= tracers; ++t) {
    std::fprintf(f, "%d (0=runoff, 1...9 = tracers)\n", t);
    for (int z = 1; z <= n; ++z) {
      const int count = static_cast<int>(flow_zones_[At(z)]);
      std::fprintf(f, "%d %d (zone %d and maxzeit)\n", z, count, z);
      const std::vector<FlowTimeRecord>& direct = RunoffQueue(t, z, true);
      const std::vector<FlowTimeRecord>& inter = RunoffQueue(t, z, false);
      for (int l = 1; l <= count; ++l) {
        const FlowTimeRecord& d = direct[At(l)];
        const FlowTimeRecord& i = inter[At(l)];
        for (double v : d) PutRoundTrip(f, v);
        std::fputs("(zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)\n", f);
        for (double v : i) PutRoundTrip(f, v);
        std::fputs("(zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)\n", f);
      }
      PutRoundTrip(f, qd_out_[t][z]);
      std::fprintf(f, "(QDd[%d][%d])\n", t, z);
      PutRoundTrip(f, qi_out_[t][z]);
      std::fprintf(f, "(QIi[%d][%d])\n", t, z);
    }
  }
  std::fputs("\n", f);
  out.Finish();
}

// The queues of the water (t = 0) and of tracer t.
std::vector<FlowTimeRecord>& unsatzonmodellklasse::RunoffQueue(int t, int z, bool direct) {
  if (t == 0) return direct ? direct_queue_.at(At(z)) : inter_queue_.at(At(z));
  SoilTracer& s = soil_tracers_.at(At(t));
  return direct ? s.direct_queue.at(At(z)) : s.inter_queue.at(At(z));
}

}  // namespace torva
