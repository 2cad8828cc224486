// Files that are whole or not there: a WholeFile is written under a
// temporary name in its own folder, and only when every write, the flush and
// the close succeeded is it renamed to its own name; a failure at any point
// is FATAL 18 naming the file, and the file of an earlier run stays as it was.
//
// The storage-content file is written in sections by several sub-models at
// the end of a run. While a StateFileStage is open (the application's end of
// run), the sections of one file go to one temporary file, and the stage
// renames every such file into place when the last section is written.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace torva {

class DiagStream;

class WholeFile {
 public:
  WholeFile();
  // Opens "<path>.partial" with `mode` ("w", "wt" or "wb"); is_open() is
  // false when it cannot be created. A device or pipe is written directly.
  WholeFile(std::string path, const char* mode);
  ~WholeFile();
  WholeFile(WholeFile&& other) noexcept;
  WholeFile& operator=(WholeFile&& other) noexcept;
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  bool is_open() const { return file_ != nullptr; }
  // The file belongs to the model state: its rename into place marks the
  // folder's state manifest incomplete first and notes the file for the
  // next manifest. Set at construction inside a StateWriteScope.
  void SetState(bool state);
  std::FILE* get() const { return file_; }
  const std::string& path() const { return path_; }

  // Flushes and checks what was written so far: FATAL 18 naming the file
  // when a write or the flush failed.
  void Check(DiagStream& diag);
  // Check, close and rename into place: FATAL 18 naming the file when any of
  // them fails (the temporary file is then removed).
  void Commit(DiagStream& diag);
  // Closes and removes the temporary file; the own name is not touched.
  void Discard();

 private:
  struct Sink;
  std::FILE* file_ = nullptr;
  std::string path_;
  std::string temp_;
  // The descriptor behind file_ and the size and checksum of what went
  // through it (none for a device or pipe).
  std::unique_ptr<Sink> sink_;
  bool state_ = false;
};

// The temporary name of `path` while it is written, and the rename into
// place (FATAL 18 naming `path` when it fails), for writers that cannot use
// WholeFile (files written by several processes together).
std::string PartialName(const std::string& path);
void RenameIntoPlace(DiagStream& diag, const std::string& temp, const std::string& path);
// The same, for a file written inside a StateWriteScope or under the name of
// a state file of the run noted for the manifest (its checksum taken from the
// temporary file).
void RenameStateIntoPlace(DiagStream& diag, const std::string& temp, const std::string& path);

// FATAL 18: "error writing \"<path>\" (<why>)".
[[noreturn]] void LostWriteFatal(DiagStream& diag, const std::string& path, const std::string& why);

// Checks an appending table after its rows were written: fflush and the
// stream's error flag; FATAL 18 naming the file when either failed.
void CheckAppendedRows(DiagStream& diag, std::FILE* file, const std::string& path);

// The end-of-run sections of the storage-content files (see above).
class StateFileStage {
 public:
  // With `listed` false the staged files are not listed in the state
  // manifest: storage files written by each process for itself differ with
  // the process count, which the manifest must not (the folder's manifest
  // is still marked incomplete before they go into place).
  explicit StateFileStage(DiagStream& diag, bool listed = true);
  // Removes the temporary files of a stage that was not committed: the
  // files of the earlier run stay.
  ~StateFileStage();
  StateFileStage(const StateFileStage&) = delete;
  StateFileStage& operator=(const StateFileStage&) = delete;

  // Renames every staged file into place.
  void Commit();

  // The stage open now, or nullptr.
  static StateFileStage* Current();
  // The staged file of `path`, created on first use; nullptr when it cannot
  // be created.
  WholeFile* Staged(const std::string& path, bool append);

 private:
  DiagStream& diag_;
  std::map<std::string, std::unique_ptr<WholeFile>> files_;
  bool listed_;
  StateFileStage* outer_;
};

// One section of a storage-content file. Without append the file starts
// afresh; with append the section follows those written before it (by this
// run's stage, or else the file as it lies). The section is checked by
// Finish: FATAL 18 naming the file when it could not be written completely;
// outside a stage the file is renamed into place then.
class StateSection {
 public:
  // FATAL 18 naming the file and `what` when it cannot be opened.
  StateSection(DiagStream& diag, const std::string& path, bool append, const std::string& what);
  std::FILE* get() const { return file_->get(); }
  void Finish();

 private:
  DiagStream& diag_;
  std::string what_;
  WholeFile own_;
  WholeFile* file_ = nullptr;
};

}  // namespace torva
