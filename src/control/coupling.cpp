// [ExternalCoupling]: reading the section, binding its lists to the grid
// table and the statistics list, and the exchange of the partner's grids.
#include "control/coupling.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>

#include "app/base/model_object.h"
#include "app/base/section_reader.h"
#include "app/base/sync_files.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/signals.h"
#include "grids/distribution.h"
#include "grids/grid_names.h"
#include "grids/input_files.h"

namespace torva {

namespace {

constexpr const char* kErrorHead = "-----------------error------------\n";
constexpr const char* kErrorReason =
    "\npossible reason: parameter missing or a linefeed \nbefore the end of the parameter block";
// Starts with the closing quote of the grid name that the message has just opened, so it must
// follow that name directly.
constexpr const char* kNameReason =
    "\"\npossible reason: internal name of the grid is wrong (case sensitive!)";
constexpr std::string_view kGroundwaterTable = kGroundwaterTableExternId;
// Processor clock ticks to wait before the second try to delete the
// partner's file.
constexpr std::clock_t kDeleteRetryTicks = 100;

// Reads one whitespace-separated word of at most `limit` characters (the
// line limit when none is given); false when the file ends first or the word
// is longer.
bool ReadField(SectionReader& file, std::string& word, std::size_t limit = std::string::npos) {
  // With the default limit npos the size test holds for every word, so only ReadWord's own limit
  // counts.
  bool too_long = false;
  return file.ReadWord(word, too_long) && !too_long && word.size() <= limit;
}

// The overload for whole numbers lets names and codes of an entry stand in one || chain, which
// stops at the first field that fails.
bool ReadField(SectionReader& file, int& value) { return file.Scan(value); }

// Shared by the binding and the exchange, so a read grid without memory ends the run with the same
// code and text in both.
[[noreturn]] void ReadGridMissing(DiagStream& diag, const ExternalReadGrid& g) {
  // The inner parentheses build a std::string first; kErrorHead is a plain character pointer and
  // cannot be added to a literal.
  Fatal(diag, kCodeExternalReadBinding,
        kErrorHead + ("error looking for internal grid to read from " + g.file_name +
                      ", with internal name \"" + g.internal_name + kNameReason));
}

}  // namespace

void ExternalCoupling::SettingsError(const std::string& text) {
  Fatal(host_->diag(), kCodeSettingValue, kErrorHead + text + host_->name() + kErrorReason);
}

// Answers from the read list alone, by exact name, so it is false after Release and when the mode
// is 0. WaitForPartner uses it to decide whether the soil's storage coefficients follow the
// partner's time step.
bool ExternalCoupling::HasExternalGroundwaterTable() const {
  for (const ExternalReadGrid& g : read_grids_)
    if (g.internal_name == kGroundwaterTable) return true;
  return false;
}

// Goes on with the caller's reader when it already has this path open and opens the path
// otherwise. The values are read one after the other, so the calls must keep the order of the
// lines in the section.
void ExternalCoupling::ReadSettings(SectionReader& file, const std::string& path) {
  if (!file.is_open() || file.path() != path) {
    file.OpenOrFatal(path, kCodeCouplingControlOpen);
  }
  // Clears first because the entries are appended: a second reading would otherwise double them.
  // It also leaves mode 0 and the defaults when the section is missing.
  Release();
  if (!file.FindSection("[ExternalCoupling]", false)) return;
  file.ReadValue(mode_, "Coupling mode ");
  if (mode_ == 0) return;
  file.ReadValue(semaphore_file_, "name of the semaphore file ");
  file.ReadValue(wait_interval_, "wait interval for scanning for external grids ");
  file.ReadValue(grid_mode_, "Coupling mode for external grids (I, H, D, M or Y) ");
  // These are the letters CouplingDue knows. With another one, such as 'W', it would return false
  // at every step and the run would never wait for the partner.
  if (grid_mode_ != 'D' && grid_mode_ != 'H' && grid_mode_ != 'I' && grid_mode_ != 'M' &&
      grid_mode_ != 'Y')
    SettingsError("error reading Coupling Mode (I, H, D, M or Y) for external gw table grid ");
  file.ReadValue(external_time_step_, "the external model's timestep in minutes ");
  ReadEntries(file);
  file.ReadValue(inform_file_, "semaphore file name for informing the external model ");
  file.ReadValue(inform_content_, "semaphore Content for informing the external model ");
}

// Reads three lists, each a count followed by that many entries. Names are only stored here; the
// grids and statistics they stand for are looked up in BindExternalNames.
void ExternalCoupling::ReadEntries(SectionReader& f) {
  int count = 0;
  f.ReadValue(count, "number external grids (to read)");
  for (int i = 0; i < count; ++i) {
    ExternalReadGrid g;
    if (!ReadField(f, g.file_name) || !ReadField(f, g.internal_name) ||
        !ReadField(f, g.fill_code) || !ReadField(f, g.rename_code))
      SettingsError("error reading external (read) grid name/entity/fill code/rename code ");
    read_grids_.push_back(std::move(g));
  }
  // The last entry was read field by field, so the rest of its line is still ahead. With a count
  // of 0 there is no entry line to finish.
  if (count > 0) f.SkipLine();

  count = 0;
  f.ReadValue(count, "number external grids (to write)");
  for (int i = 0; i < count; ++i) {
    ExternalWriteGrid g;
    if (!ReadField(f, g.file_name) || !ReadField(f, g.internal_name) ||
        !ReadField(f, g.write_code, kMaxCouplingWriteCode))
      SettingsError("error reading external (write) grid name/entity/Writecode");
    g.output = CouplingOutputOf(g.write_code);
    // Only outputs that are not momentary need a field of their own between two answers, with rows
    // 1 to nrows and columns 1 to ncols.
    if (g.output != CouplingOutput::kMoment) {
      const GridGeometry& geo = host_->geometry();
      g.accumulator = host_->matrix(1, geo.nrows, 1, geo.ncols, 0);
      ResetAccumulator(g);
    }
    write_grids_.push_back(std::move(g));
  }
  if (count > 0) f.SkipLine();

  count = 0;
  f.ReadValue(count, "number external Stats (to write)");
  for (int i = 0; i < count; ++i) {
    ExternalStatistic s;
    if (!ReadField(f, s.file_name) || !ReadField(f, s.internal_name) ||
        !ReadField(f, s.write_code, kMaxCouplingWriteCode))
      SettingsError("error reading external (write) Statfile name/entity/writecode");
    s.output = CouplingOutputOf(s.write_code);
    statistics_.push_back(std::move(s));
  }
  if (count > 0) f.SkipLine();
}

// Must run after the sub-models have made their grids and statistics tables, hence its place near
// the end of Build. A name that is not found ends the run here, before the first step.
void ExternalCoupling::BindExternalNames(StatisticsList& list, int capacity) {
  list_ = &list;
  list_capacity_ = capacity;
  GridTable& table = host_->grid_table();
  DiagStream& diag = host_->diag();
  for (ExternalReadGrid& g : read_grids_) {
    const int index = host_->FindGrid(g.internal_name, false);
    // Index 0 means the name is unknown. A known grid without memory is refused too, since the
    // exchange reads into existing memory and does not allocate.
    if (index == 0 || table[index].data == nullptr) ReadGridMissing(diag, g);
    g.grid = table[index].data;
    // Read only during the run, but known now: no output may take its name.
    NoteInputFile(host_->PrependDirectory(host_->settings().input_directory, g.file_name),
                  "grid of the external model, read after each wait ([ExternalCoupling])");
  }
  for (ExternalWriteGrid& g : write_grids_) {
    const int index = host_->FindGrid(g.internal_name, false);
    if (index == 0 || table[index].data == nullptr)
      Fatal(diag, kCodeExternalWriteBinding,
            kErrorHead + ("error looking for internal grid to write to " + g.file_name +
                          " with internal name \"" + g.internal_name + kNameReason));
    g.index = index;
    g.grid = table[index].data;
  }
  // Statistics are bound on process 0 only; on the others the accumulators set up below stay
  // empty.
  if (host_->rank() != 0) return;
  // Written during the run, checked with the set-up's outputs.
  for (const ExternalWriteGrid& g : write_grids_)
    NoteOutputFile(diag, host_->GridOutputPath(g.file_name),
                   "grid for the external model ([ExternalCoupling])");
  for (const ExternalStatistic& s : statistics_)
    NoteOutputFile(diag, s.file_name, "zone statistic for the external model ([ExternalCoupling])");
  // The search stops at the first free entry, so tables behind a gap would not be found.
  const int last = std::min(capacity, list.capacity());
  for (ExternalStatistic& s : statistics_) {
    bool found = false;
    for (int i = 0; i < last && !list[i].free(); ++i) {
      // Words in the control file end at a blank, so a table called "a b" has to be written there
      // as a_b.
      std::string name = list[i].arrays->name;
      for (char& c : name)
        if (c == ' ') c = '_';
      // A part of the name is enough and the first match in list order wins: "b_c" binds to "a b
      // c" if that comes before "b c".
      if (name.find(s.internal_name) != std::string::npos) {
        s.bound = list[i];
        s.accumulator.assign(list[i].arrays->current.size(), 0.0);
        found = true;
        break;
      }
    }
    if (!found)
      Fatal(diag, kCodeExternalStatisticBinding,
            kErrorHead +
                ("error looking for zonal statistic with internal name \"" + s.internal_name +
                 "\"\npossible reason: name of the statistic entity is wrong (case "
                 "sensitive!)"));
  }
}

// Every process must call this with the same read list, because each grid has a barrier. Process 0
// alone then moves the files.
void ExternalCoupling::ExchangeExternalGrids(const ModelDate& date) {
  DiagStream& diag = host_->diag();
  const std::string& input_directory = host_->settings().input_directory;
  for (ExternalReadGrid& g : read_grids_) {
    if (g.grid == nullptr) ReadGridMissing(diag, g);
    try {
      host_->ReadGrid(g.file_name, *g.grid,
                      {.fill_code = g.fill_code,
                       .allocate = false,
                       .verbose = true,
                       .report = true,
                       .keep_whole = true,
                       .halo = true});
    } catch (const std::exception&) {
      Fatal(diag, kCodeExternalGridRead, "error reading external grid " + g.file_name);
    }
    ArmCtrlCHandler();
    // Without a row partition every process reads the file itself: none may
    // lose it before all have read it.
    par::Barrier();
    // Not a return: the other processes still have to take part in the reads and barriers of the
    // remaining grids.
    if (host_->rank() != 0) continue;
    // The file is renamed or deleted where it was read, inside the input
    // directory, never a file of the same name elsewhere.
    const std::string path = host_->PrependDirectory(input_directory, g.file_name);
    // Code 1 renames the file with the date and clock ticks, 0 deletes it, and any other value
    // leaves it in place.
    if (g.rename_code == 1) {
      const std::string renamed = ExchangedGridName(path, date, static_cast<long>(std::clock()));
      if (std::rename(path.c_str(), renamed.c_str()) != 0)
        Fatal(diag, kCodeExternalGridMove,
              "error renaming external grid " + path + " nach " + renamed);
    } else if (g.rename_code == 0) {
      if (std::remove(path.c_str()) != 0)
        Fatal(diag, kCodeExternalGridMove, "error deleting external grid " + path);
    }
  }
  if (host_->rank() != 0) return;
  // Removed last, after all grids are read. If it stayed, the next wait would find it at once and
  // take old grids for new ones.
  if (std::remove(semaphore_file_.c_str()) != 0) {
    Delay(kDeleteRetryTicks);
    if (std::remove(semaphore_file_.c_str()) != 0)
      Fatal(diag, kCodeExternalGridRead, "error deleting semaphore file " + semaphore_file_);
  }
}

// Also called at teardown. The bindings go with the lists, so ReadSettings and BindExternalNames
// must both run again before another exchange.
void ExternalCoupling::Release() {
  read_grids_.clear();
  write_grids_.clear();
  statistics_.clear();
  semaphore_file_.clear();
  inform_file_.clear();
  inform_content_.clear();
  list_ = nullptr;
  list_capacity_ = 0;
  step_counter_ = 0;
  mode_ = 0;
  wait_interval_ = kDefaultWaitInterval;
  grid_mode_ = 'I';
  external_time_step_ = 0;
}

}  // namespace torva
