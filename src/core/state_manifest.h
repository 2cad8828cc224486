// The state manifest: a run that writes a model state writes last, in each
// folder that holds state files, "state_manifest.txt": the program, the step
// after which the state was written and the step a continued run starts
// with, and every state file with its size and checksum (FNV-1a 64, summed
// while the file is written). Before the first state file of a new state
// goes into place, the manifest is replaced by one that marks the state as
// incomplete, so that a run killed between two state files leaves a folder
// that is refused, not taken as whole.
//
// A continued run checks the manifest of every folder it reads state files
// from (the soil's, and any other a sub-model's state is named in) before it
// reads them: missing files (FATAL 21), another size or checksum, another
// program or date, or an incomplete state (FATAL 71). A folder without a
// manifest (a state written before states carried one) is read with one
// WARNING that it cannot be checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/model_date.h"

namespace torva {

class DiagStream;

inline constexpr char kStateManifestName[] = "state_manifest.txt";

// The folder of the file `path` as the manifests name it ("." for a file
// name without a folder).
std::string StateFolder(const std::string& path);

// FNV-1a, 64 bits.
class Fnv1a64 {
 public:
  void Add(const void* data, std::size_t size);
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 14695981039346656037ULL;
};

// The checksum of a file as it lies; false when it cannot be read.
bool FileChecksum(const std::string& path, std::uint64_t& size, std::uint64_t& checksum);

// While one is alive, the files written through WholeFile on this thread
// belong to the model state (grids and stacks written under their own name).
class StateWriteScope {
 public:
  StateWriteScope();
  ~StateWriteScope();
  StateWriteScope(const StateWriteScope&) = delete;
  StateWriteScope& operator=(const StateWriteScope&) = delete;
  static bool Active();
};

// "YYYY-MM-DD HH h".
std::string ManifestDateText(const ModelDate& date);
// The date `hours` later by the calendar.
ModelDate HoursLater(ModelDate date, long hours);

// Writer side. Only the process that writes manifests (process 0 of a
// program run; no process until a run says so) replaces them; the others
// note their files, which reach it through the caller. The files noted
// before it is called are forgotten.
void SetManifestWriter(bool writes, const std::string& program);
// Before a state file goes into place at `path`: the manifest of its folder
// is replaced by the incomplete mark once per state write (FATAL 18 when
// that fails).
void BeforeStateFileInPlace(DiagStream& diag, const std::string& path);
// Whether `path` went into place as a state file of this run: a later write
// under the same name is state as well.
bool IsWrittenStateFile(const std::string& path);
// The state file now at `path`, written whole with `size` bytes.
void NoteWrittenStateFile(const std::string& path, std::uint64_t size, std::uint64_t checksum);
// The files noted since the last manifests, one line each, for the process
// that writes the manifests; taken from the list of pending files.
std::string TakePendingStateLines();
// Writes the manifest of every folder where a state file went into place
// since the last manifests: `lines` are every process's pending lines (this
// process's included), `state_date` the step the state follows and
// `step_hours` the step length. Nothing when nothing is pending.
void WriteStateManifests(DiagStream& diag, const std::vector<std::string>& lines,
                         const ModelDate& state_date, long step_hours);

// Reader side: the check of the state folder `folder` for a run of
// `program` starting at `start`. Done once per folder and run; `code` 0
// with `warning` set when there is no manifest.
struct ManifestCheck {
  int code = 0;
  std::string text;
  std::string warning;
};
ManifestCheck CheckStateManifest(const std::string& folder, const std::string& program,
                                 const ModelDate& start);
// The run that continues from states: its program and first step, set once
// its settings are known; `reads` false when no run is set (tools and tests
// that read states alone check nothing).
void SetManifestReader(bool reads, const std::string& program, const ModelDate& start);
// Before a state file at `path` is read (a state grid, stack or
// storage-content file of any sub-model): its folder is checked against its
// manifest for the run set by SetManifestReader, once per folder. A fault is
// FATAL with the check's code; a folder without a manifest gets the check's
// WARNING once, from process 0.
void CheckStateFileFolder(DiagStream& diag, const std::string& path);
// A new control file starts a new run: every folder is checked again and
// nothing is pending.
void ForgetStateManifests();

}  // namespace torva
