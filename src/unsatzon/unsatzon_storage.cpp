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

// Saves and restores the soil model's section of a text file, and the reader follows the writer
// value by value. WriteStorageContent prints numbers followed by a label in brackets;
// ReadStorageContent fetches the numbers and lets SkipLine drop the label, so both must keep the
// same order and line breaks. Counts, codes and parameters are only compared with the current run,
// while the flow-time records and storage outflows are taken over into the queues and matrices in
// place. Those must therefore have their final size before reading starts. Differences and
// unreadable numbers go to Fatal.
std::size_t At(int i) { return static_cast<std::size_t>(i); }

// The writer puts this key in brackets and Open looks for it anywhere in a line, so files written
// under another key would not be found.
constexpr const char* kSectionKey = "unsatzon_model";
// SkipLine makes a single fgets call with a buffer of this size, so the rest of a line after its
// numbers must fit into 2399 characters.
constexpr int kStorageLineLength = 2400;

}  // namespace

// Takes doubles so that integer counts and codes share one message with the real parameters;
// `control` is this run's value, `stored` the file's.
void SoilStorageSection::Mismatch(const std::string& name, double control, double stored) const {
  std::ostringstream message;
  message << "error in storage file content reading " << name
          << ":\nvalue in actual control is:   " << control
          << "\nbut value in storage file is: " << stored << "\nTorva throws...";
  Fatal(*diag_, kCodeStorageContent, message.str());
}

// The file ends, or text stands where a number belongs: the run cannot take
// its state from it.
void SoilStorageSection::Unreadable(const std::string& name) const {
  Fatal(*diag_, kCodeStorageContent,
        "error in storage file content reading " + name + ": no number found in " + path_ +
            " (expected a number)");
}

// After a number is read, its label and line end still wait in the stream, and this drops them.
// The end of the file is passed over here; the next read of a number reports it.
void SoilStorageSection::SkipLine() {
  char line[kStorageLineLength];
  if (std::fgets(line, sizeof line, in_.get()) == nullptr) line[0] = '\0';
}

// The format skips blanks and line ends before the number and stops behind its last digit, so
// several numbers can share a line and the label stays for SkipLine.
int SoilStorageSection::ReadInt(const std::string& name) {
  int value = 0;
  if (std::fscanf(in_.get(), "%d", &value) != 1) Unreadable(name);
  return value;
}

void SoilStorageSection::ExpectInt(const std::string& name, int control, int stored) const {
  if (control != stored) Mismatch(name, control, stored);
}

int SoilStorageSection::CompareValue(const double& control, const std::string& name) {
  double stored = 0.0;
  const int read = std::fscanf(in_.get(), "%lf", &stored);
  if (read != 1) Unreadable(name);
  // The writer prints parameters with six significant digits, so equality cannot be asked for:
  // 123.4567 is stored as 123.457, a relative difference of about 2.4e-6, and passes. A stored
  // zero cannot be a divisor and demands an exact zero. NaN on either side fails the comparison.
  const bool agree =
      stored != 0.0 ? std::fabs((stored - control) / stored) <= 1e-05 : control == 0.0;
  if (!agree) Mismatch(name, control, stored);
  return read;
}

void SoilStorageSection::ReadValue(double& value, const std::string& name) {
  if (std::fscanf(in_.get(), "%lf", &value) != 1) Unreadable(name);
}

// Returns the number of fields converted, or a negative value at the end of the file, and leaves
// the judgement to the caller. The label behind the fields stops the conversion, so a short record
// does not borrow numbers from the next line.
int SoilStorageSection::ReadRecord(FlowTimeRecord& rec) {
  return std::fscanf(in_.get(), "%lf %lf %lf %lf %lf", &rec[0], &rec[1], &rec[2], &rec[3], &rec[4]);
}

void SoilStorageSection::Open(DiagStream& diag, std::string path, const std::string& reader,
                              const char* key) {
  // Set before the file is opened, because Mismatch and Unreadable use both members for their
  // messages.
  diag_ = &diag;
  path_ = std::move(path);
  in_.reset(std::fopen(path_.c_str(), "rt"));
  if (!in_)
    Fatal(diag, kCodeStorageFileOpen,
          "error opening storage content file " + path_ + OpenFailureText(path_));
  NoteStateFile(diag, path_, reader);
  // The first line that names the section starts it; a line longer than
  // the buffer is read in pieces.
  char line[kStorageLineLength];
  // Leaves the stream just behind the line with the key, so the next number read is the first one
  // of the section.
  for (;;) {
    if (std::fgets(line, sizeof line, in_.get()) == nullptr)
      Fatal(diag, kCodeStorageContent,
            std::string("error locking for the section [") + key + "] in " + path_);
    if (std::strstr(line, key) != nullptr) break;
  }
}

void SoilStorageSection::Close() { in_.reset(); }

void unsatzonmodellklasse::ReadStorageContent() {
  if (IsActive() == 0) return;
  // Reading ends here or with a fatal error; the file must not stay open
  // either way.
  struct Closer {
    SoilStorageSection& section;
    ~Closer() { section.Close(); }
  } closer{storage_};
  // The closer exists before this call, so its destructor also runs when an exception leaves Open
  // or the reading below.
  storage_.Open(*diag_, PrependDirectory(settings_.input_directory, storage_.file_name()),
                "storage content file read by " + name_, kSectionKey);

  const int n = ranked_.zones.count;
  const SubbasinParameters& sub = section_values_.subbasins;
  // Checked before anything else because the loops run to this run's count; another count in the
  // file would shift every later value.
  storage_.ExpectInt("number of subbasins", n, storage_.ReadInt("number of subbasins"));
  storage_.SkipLine();
  for (int z = 1; z <= n; ++z) {
    // The codes are kept as floating-point numbers. The writer rounds them with %.0f and the cast
    // cuts them off, so both agree for whole-number codes.
    const int code = static_cast<int>(ranked_.zones.zones.at(At(z)).code);
    storage_.ExpectInt("subbasin code", code, storage_.ReadInt("subbasin code"));
  }
  storage_.SkipLine();
  // Compared only: the values of this run's control file stay.
  const std::pair<const char*, const std::vector<double>*> rows[] = {
      {"m", &sub.kelsqd},          {"kelsqi", &sub.kelsqi},   {"flussdichte", &sub.channel_density},
      {"kelsqlat", &sub.kelsqlat}, {"Q0", &sub.qb_reduction}, {"SR_Anteil", &sub.snow_runoff}};
  // The labels in the file are not checked, so this order must match the rows in
  // WriteStorageContent. The names here serve the error messages only.
  for (const auto& [name, values] : rows) {
    for (int z = 1; z <= n; ++z) storage_.CompareValue((*values)[At(z)], name);
    storage_.SkipLine();
  }
  const int tracers = tracer_count();
  storage_.ExpectInt("number of tracers", tracers, storage_.ReadInt("number of tracers"));
  storage_.SkipLine();

  // Pass 0 is the water and passes 1 to `tracers` are the tracers, so even a run without tracers
  // reads one block.
  for (int t = 0; t <= tracers; ++t) {
    storage_.ExpectInt("actual tracers(0=runoff)", t, storage_.ReadInt("actual tracers(0=runoff)"));
    storage_.SkipLine();
    for (int z = 1; z <= n; ++z) {
      const int zone = storage_.ReadInt("actual zone");
      const int count = storage_.ReadInt("maxzeit of actual subbasin");
      storage_.SkipLine();
      storage_.ExpectInt("actual zone", z, zone);
      // The loop below indexes both queues up to `count` with no range check, so the count must
      // first equal the zone's number of flow times in this run.
      storage_.ExpectInt("maxzeit of actual subbasin", static_cast<int>(runoff_.zones()[At(z)]),
                         count);
      std::vector<FlowTimeRecord>& direct = RunoffQueue(t, z, true);
      std::vector<FlowTimeRecord>& inter = RunoffQueue(t, z, false);
      // Records start at 1; element 0 of a queue is neither written nor read. For each flow time
      // the direct runoff line comes before the interflow line.
      for (int l = 1; l <= count; ++l) {
        for (auto* queue : {&direct, &inter}) {
          FlowTimeRecord& rec = (*queue)[At(l)];
          const int fields = storage_.ReadRecord(rec);
          // The end of the file gives a negative result, which is reported as 0 fields found.
          if (fields < 5)
            storage_.Mismatch(queue == &direct ? "number of fields for zonal statistics QD"
                                               : "number of fields for zonal statistics QI",
                              5, fields < 0 ? 0 : fields);
          storage_.SkipLine();
        }
      }
      for (Matrix2* routed : {&runoff_.qd_out(), &runoff_.qi_out()}) {
        double value = 0.0;
        storage_.ReadValue(value, routed == &runoff_.qd_out() ? "QDd" : "QIi");
        (*routed)[t][z] = value;
        storage_.SkipLine();
      }
    }
  }
}

void unsatzonmodellklasse::WriteStorageContent(int append) {
  if (IsActive() == 0) return;
  const std::string path = PrependDirectory(settings_.output_directory, storage_.file_name());
  // Declared before the section object and so destroyed after it, which keeps the guard in place
  // through that object's clean-up.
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
    // Six significant digits are enough here because CompareValue allows a relative difference of
    // 1e-05.
    for (int z = 1; z <= n; ++z) std::fprintf(f, "%g ", (*values)[At(z)]);
    std::fprintf(f, "%s\n", label);
  }
  const int tracers = tracer_count();
  std::fprintf(f, "%d (number of tracers)\n", tracers);
  for (int t = 0; t <= tracers; ++t) {
    std::fprintf(f, "%d (0=runoff, 1...9 = tracers)\n", t);
    for (int z = 1; z <= n; ++z) {
      const int count = static_cast<int>(runoff_.zones()[At(z)]);
      std::fprintf(f, "%d %d (zone %d and maxzeit)\n", z, count, z);
      const std::vector<FlowTimeRecord>& direct = RunoffQueue(t, z, true);
      const std::vector<FlowTimeRecord>& inter = RunoffQueue(t, z, false);
      for (int l = 1; l <= count; ++l) {
        const FlowTimeRecord& d = direct[At(l)];
        const FlowTimeRecord& i = inter[At(l)];
        // The state is taken over as it stands, with no tolerance, so it goes through PutRoundTrip
        // instead of the short %g of the parameters.
        for (double v : d) PutRoundTrip(f, v);
        std::fputs("(zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)\n", f);
        for (double v : i) PutRoundTrip(f, v);
        std::fputs("(zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)\n", f);
      }
      // The two outflows follow the records of each zone, direct runoff first, as the reader tells
      // them apart by position alone.
      PutRoundTrip(f, runoff_.qd_out()[t][z]);
      std::fprintf(f, "(QDd[%d][%d])\n", t, z);
      PutRoundTrip(f, runoff_.qi_out()[t][z]);
      std::fprintf(f, "(QIi[%d][%d])\n", t, z);
    }
  }
  std::fputs("\n", f);
  out.Finish();
}

// The queues of the water (t = 0) and of tracer t.
std::vector<FlowTimeRecord>& unsatzonmodellklasse::RunoffQueue(int t, int z, bool direct) {
  // Returns a reference, so ReadStorageContent fills the queues themselves through it.
  if (t == 0) return direct ? runoff_.direct_queues().at(At(z)) : runoff_.inter_queues().at(At(z));
  // Element 0 of the tracer vector is unused, so tracer t sits at index t. A tracer or zone
  // outside the vectors ends in an exception from at().
  SoilTracer& s = soil_tracers_.at(At(t));
  return direct ? s.direct_queue.at(At(z)) : s.inter_queue.at(At(z));
}

}  // namespace torva
