// The runoff hand-over at the end of a model step (linear storages of direct
// runoff and interflow, Qg, the statistics rows and grid outputs) and the
// section "[SurfaceRoutingModel]" of the storage-content file: the cascades
// and the linear-storage states, read at the start and written at the end
// of a run.
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "app/base/share_weighted.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/signals.h"
#include "core/whole_file.h"
#include "grids/distribution.h"
#include "grids/input_files.h"
#include "grids/zones.h"
#include "lateral/surface_step_kernels.h"
#include "lateral/surfrout.h"

namespace torva {

namespace {

// Ends a model step of the surface routing and carries its state from one run to the next. At the
// end of a step the first record of each cascade becomes the input of two linear storages, whose
// outflows and the base flow make up Qg; only then are the statistics and grids written from these
// results. The outflows of one step are the stored state of the next, so they go into the
// storage-content file together with the cascades. Reader and writer must keep the same line
// order: counts, then per tracer row and subbasin the travel zones, QD before QI, and last the two
// outflows.
constexpr int kQD = 0, kQI = 1, kQB = 2, kQG = 3, kStorage = 4;
constexpr const char* kSectionKey = "SurfaceRoutingModel";
constexpr int kLineLength = 2400;
// Appended to both warnings of the reader, hence the full stop at its start.
constexpr const char* kWithoutState =
    ". This means that the actual model run will not initialize the flow travel time zones for "
    "direct runoff and interflow, as it was before version 9.08.06.";

// unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches fclose,
// and each early return of the reader closes the file.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

// HandOver runs on every process, but only rank 0 fills the sums: the cascades hold the same
// values everywhere, so one rank's rows are enough. The Reduce calls stand outside the rank test
// and are made by every process.
void surfaceroutingclass::EndOfStep(const ModelDate& /*date*/) {
  if (IsActive() == 0) return;
  HandOver();
  const ZoneData* zones = settings_.zones.get();
  const int Z = zones != nullptr ? zones->count : 0;
  if (rank() == 0) {
    for (int k : {kQD, kQI, kQB, kQG}) {
      OwnZoneStatistic& s = statistics_[std::size_t(k)];
      // For kQB this reference falls through to qg_ but is not read: the base flow is taken from
      // qbb_ below.
      const Matrix2& values = k == kQD ? qd_ : k == kQI ? qi_ : qg_;
      for (int z = 1; z <= Z; ++z) {
        const double share = zones->zones.at(std::size_t(z)).share;
        const double v = k == kQB ? (*qbb_)[std::size_t(z)] : values[0][z];
        ZoneSums& rec = s.sums[std::size_t(z)];
        rec[kZoneWeightSum] = share;
        rec[kZoneWeightingSum] = share;
        // The value is stored times its weight, so that value sum over weight sum gives it back:
        // share 0.25 and v 2 store 0.5, and 0.5 / 0.25 is 2.
        rec[kZoneValueSum] = share * v;
      }
    }
  }
  // This loop also takes the storage table, which gets its sums from the cascade pass of the
  // sub-steps and not from the loop above.
  for (OwnZoneStatistic& s : statistics_)
    if (s.statistic) s.statistic->Reduce(current_date_, 1);
  // The tracer statistics: the concentration of Qg of every subbasin.
  for (int k = 1; k <= tracer_count(); ++k) {
    TracerGridRecord& t = tracer(k);
    if (!t.statistic) continue;
    if (rank() == 0)
      for (int z = 1; z <= Z && std::size_t(z) < t.zone_sums.size(); ++z) {
        SetShareWeightedValue(t.zone_sums[std::size_t(z)], qg_[k][z]);
      }
    t.statistic->Reduce(current_date_, 1);
    // A storage grid of the sealing model is written by that model.
    const OwnedGrid& stored = tracer_storage_[std::size_t(k)];
    if (!stored.own.empty()) WriteGridOutputs(stored.entry.index(), 1, false);
  }
  for (int index : {velocity_entry_.index(), fluxes_entry_.index()}) {
    WriteGridOutputs(index, 1, false);
    WriteStackByCode(index);
  }
}

// Zone 1 of the cascades feeds the linear storages; Qg adds the soil
// model's base flow.
void surfaceroutingclass::HandOver() {
  if (qbb_ == nullptr || kelsqd_ == nullptr || kelsqi_ == nullptr)
    Fatal(*diag_, kCodeRunoffArrayMissing,
          "the base flow and storage constants of the soil model are not linked to the surface "
          "routing (programmers error!)");
  if (qg_.empty()) GetQg();
  const ZoneData* zones = settings_.zones.get();
  const int Z = zones != nullptr ? zones->count : 0;
  // A subbasin beyond the end of a vector counts as 0 instead of being read out of range.
  const auto at = [](const std::vector<double>& v, int z) {
    return static_cast<std::size_t>(z) < v.size() ? v[std::size_t(z)] : 0.0;
  };
  const int T = tracer_count();
  for (int z = 1; z <= Z; ++z) {
    // The outflows of the step before are kept because qd_[0] and qi_[0] are overwritten below,
    // while the mixing of the tracers still needs the old values.
    const double qd_before = qd_[0][z];
    const double qi_before = qi_[0][z];
    for (int i = 0; i <= T; ++i) {
      const surface::ZoneTravelRecord& d = cascade_qd_.records(i, z)[1];
      const surface::ZoneTravelRecord& q = cascade_qi_.records(i, z)[1];
      // In row 0, sx sums K * runoff * weight over the K soil sub-steps and RelCellSum sums the
      // weights, so the quotient is the total of the step. For one river cell of weight 1, K = 2
      // and runoffs 0.5 and 0.3: sx = 1.6, RelCellSum = 2, result 0.8. In tracer rows the weights
      // include the runoff, and the quotient is a concentration. A record without weight gives 0.
      qd_input_[i][z] = d.RelCellSum > 0.0 ? d.sx / d.RelCellSum : 0.0;
      qi_input_[i][z] = q.RelCellSum > 0.0 ? q.sx / q.RelCellSum : 0.0;
    }
    qd_[0][z] =
        surface::LinearStorage(qd_input_[0][z], qd_before, at(*kelsqd_, z), time_interval());
    qi_[0][z] =
        surface::LinearStorage(qi_input_[0][z], qi_before, at(*kelsqi_, z), time_interval());
    const double qb = at(*qbb_, z);
    qg_[0][z] = qd_[0][z] + qi_[0][z] + qb;
    // A concentration leaves a linear storage mixed like the water: the
    // input's share (1 - b) and the stored share b. The soil model hands
    // no concentrations of its base flow: it counts without tracer.
    for (int i = 1; i <= T; ++i) {
      // qd_[i][z] goes in as the stored concentration and is replaced by the mixed one, so this
      // may run only once per step.
      qd_[i][z] = surface::MixedOutflowConcentration(qd_input_[0][z], qd_input_[i][z], qd_before,
                                                     qd_[i][z], at(*kelsqd_, z), time_interval());
      qi_[i][z] = surface::MixedOutflowConcentration(qi_input_[0][z], qi_input_[i][z], qi_before,
                                                     qi_[i][z], at(*kelsqi_, z), time_interval());
      // The base flow dilutes: with QD 1 at concentration 4, QI 1 at 2 and base flow 2, Qg is 4
      // and its concentration 6 / 4 = 1.5.
      qg_[i][z] =
          qg_[0][z] > 0.0 ? (qd_[0][z] * qd_[i][z] + qi_[0][z] * qi_[i][z]) / qg_[0][z] : 0.0;
    }
  }
}

void surfaceroutingclass::StorageMismatch(const std::string& description, double control,
                                          double stored) const {
  std::ostringstream message;
  message << "error in storage file content reading " << description
          << ":\nvalue in actual control is:   " << control
          << "\nbut value in storage file is: " << stored << "\nTorva throws...";
  Fatal(*diag_, kCodeStorageContent, message.str());
}

// Restores what WriteStorageContent wrote. Without a file to open or without the section, the run
// goes on with a warning and the states stay as they are; once the section is found, a wrong count
// or a missing number ends in Fatal.
void surfaceroutingclass::ReadStorageContent(const std::string& file, StartState start) {
  if (IsActive() == 0) return;
  // A continued run takes the tracer of the standing water from the grids
  // the run before wrote, as it takes that water from its state.
  if (start.ReadsStateGrids()) ReadTracerStorage();
  if (file.empty()) return;
  // Kept even if this start does not read the file: the writer uses the name at the end of the run
  // and writes nothing without it.
  storage_file_ = file;
  if (!start.ReadsStorageFile()) return;
  const std::string path = PrependDirectory(settings_.input_directory, file);
  const File in(std::fopen(path.c_str(), "rt"));
  if (!in) {
    *diag_ << "WARNING: error opening storage content file " << path << OpenFailureText(path)
           << kWithoutState << "[end-entry]";
    return;
  }
  NoteStateFile(*diag_, path, "storage content file read by " + name_);
  char line[kLineLength + 2];
  const auto next_line = [&] { return std::fgets(line, sizeof line, in.get()) != nullptr; };
  for (;;) {
    if (!next_line()) {
      *diag_ << "WARNING: error locking for the section [" << kSectionKey << "] in " << path
             << kWithoutState << "[end-entry]";
      return;
    }
    // Lines of other sections are skipped until one contains the key; the brackets are not
    // compared.
    if (std::strstr(line, kSectionKey) != nullptr) break;
  }
  // One number at the start of each line; a line without it is a fault of
  // the file, named with the value looked for.
  const auto unreadable = [&](const std::string& what) {
    Fatal(*diag_, kCodeStorageContent,
          "error in storage file content reading " + what + ": no number found in " + path);
  };
  const auto read_int = [&](const std::string& what) {
    int v = 0;
    // Only the leading number is parsed. The text the writer puts behind it is for human readers
    // and is not checked.
    if (!next_line() || std::sscanf(line, "%d", &v) != 1) unreadable(what);
    return v;
  };
  const auto expect = [&](const std::string& what, int control, int stored) {
    if (control != stored) StorageMismatch(what, control, stored);
  };
  const ZoneData* zones = settings_.zones.get();
  const int Z = zones != nullptr ? zones->count : 0;
  const int T = tracer_count();
  // The cascades must exist before the comparisons below, which ask them for their number of
  // travel zones.
  if (cascade_qd_.empty() || qd_.empty()) GetQg();
  expect("number of subbasins", Z, read_int("number of subbasins"));
  expect("number of tracers", T, read_int("number of tracers"));
  for (int i = 0; i <= T; ++i) {
    // The row number is in the file so that a shifted file is noticed here, before its values land
    // in the wrong tracer.
    expect("actual tracers(0=runoff)", i, read_int("actual tracers(0=runoff)"));
    for (int j = 1; j <= Z; ++j) {
      int subbasin = 0, count = 0;
      if (!next_line() || std::sscanf(line, "%d %d", &subbasin, &count) != 2)
        unreadable("actual zone");
      expect("actual zone", j, subbasin);
      // This check must precede the loop: count from the file is the upper bound of the index into
      // the records.
      expect("maxzeit of actual subbasin", cascade_qd_.zones(j), count);
      for (int k = 1; k <= count; ++k) {
        for (auto* cascade : {&cascade_qd_, &cascade_qi_}) {
          const bool direct = cascade == &cascade_qd_;
          double v[5] = {0, 0, 0, 0, 0};
          const int fields = next_line() ? std::sscanf(line, "%lf %lf %lf %lf %lf", &v[0], &v[1],
                                                       &v[2], &v[3], &v[4])
                                         : 0;
          // On a blank line sscanf returns EOF, which is negative; it is reported as 0 fields.
          if (fields < 5)
            StorageMismatch(direct ? "number of fields for zonal statistics QD"
                                   : "number of fields for zonal statistics QI",
                            5, fields < 0 ? 0 : fields);
          surface::ZoneTravelRecord& rec = cascade->records(i, j)[std::size_t(k)];
          // The braces fill the members in the order of their declaration, which has to match the
          // order written: n, sx, zonenwert, rel, RelCellSum.
          rec = {v[0], v[1], v[2], v[3], v[4]};
        }
      }
      // These are the outflows that HandOver takes as the values of the step before, so the first
      // step continues the recession.
      for (Matrix2* m : {&qd_, &qi_}) {
        double v = 0.0;
        if (!next_line() || std::sscanf(line, "%lf", &v) != 1)
          unreadable(m == &qd_ ? "QDd" : "QIi");
        (*m)[i][j] = v;
      }
    }
  }
}

// Needs the name remembered by ReadStorageContent. The file goes to the output directory, while
// the reader looks in the input directory.
void surfaceroutingclass::WriteStorageContent(int append) {
  if (IsActive() == 0 || storage_file_.empty()) return;
  const std::string path = PrependDirectory(settings_.output_directory, storage_file_);
  // Declared before the section, so it is destroyed after it and covers the whole writing.
  const CtrlCGuard guard;
  StateSection out(*diag_, path, append == 1, "the surface routing state");
  std::FILE* f = out.get();
  const ZoneData* zones = settings_.zones.get();
  const int Z = zones != nullptr ? zones->count : 0;
  const int T = tracer_count();
  const bool exact = settings_.write_double_grids;
  std::fprintf(f, "[%s]\n", kSectionKey);
  std::fprintf(f, "%d (number of subasins)\n", Z);
  std::fprintf(f, "%d (number of tracers)\n", T);
  for (int i = 0; i <= T; ++i) {
    std::fprintf(f, "%d (0=runoff, 1...9 = tracers)\n", i);
    for (int j = 1; j <= Z; ++j) {
      // Without cascades the count is 0: no record lines follow, and the outflows are written as 0
      // where their matrices are empty, so the layout stays complete.
      const int count = cascade_qd_.empty() ? 0 : cascade_qd_.zones(j);
      std::fprintf(f, "%d %d (zone %d and maxzeit)\n", j, count, j);
      for (int k = 1; k <= count; ++k) {
        const surface::ZoneTravelRecord& d = cascade_qd_.records(i, j)[std::size_t(k)];
        const surface::ZoneTravelRecord& q = cascade_qi_.records(i, j)[std::size_t(k)];
        for (const surface::ZoneTravelRecord* r : {&d, &q}) {
          for (double v : {r->n, r->sx, r->zonenwert, r->rel, r->RelCellSum})
            std::fprintf(f, "%s ", StateValue(v, exact).c_str());
          std::fputs(r == &d ? "(zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
                             : "(zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)\n",
                     f);
        }
      }
      std::fprintf(f, "%s (QDd[%d][%d])\n",
                   StateValue(qd_.empty() ? 0.0 : qd_[i][j], exact).c_str(), i, j);
      std::fprintf(f, "%s (QIi[%d][%d])\n",
                   StateValue(qi_.empty() ? 0.0 : qi_[i][j], exact).c_str(), i, j);
    }
  }
  std::fprintf(f, "\n");
  out.Finish();
}

// The pointers stay owned by statistics_, and an entry is null where a statistic was not set up;
// callers must test for it.
std::vector<zonalstatistic*> surfaceroutingclass::OwnStatistics() {
  std::vector<zonalstatistic*> tables;
  for (OwnZoneStatistic& s : statistics_) tables.push_back(s.statistic.get());
  return tables;
}

void surfaceroutingclass::FlushStatistics() {
  if (!deleted_) teilmodellklasse::FlushStatistics();
}

// The state is written before the tracers are freed, because the writer takes its number of rows
// from the tracer count. DeleteModule is called in every case, also for an inactive model.
void surfaceroutingclass::FinishModel(int append) {
  if (IsActive() > 0 && !deleted_) {
    if (state() == 1) WriteStorageContent(append);
    FreeTracers();
  }
  DeleteModule();
}

}  // namespace torva
