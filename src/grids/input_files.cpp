/*
 * Keeps a process-wide register of the files a run reads and stops the run when an output would
 * replace one of them. Readers note paths, state files or name patterns; writers pass their path
 * through a check that looks it up in canonical form. While an OutputHold lasts, outputs are
 * queued as a pair of check and creation, because files noted later in the set-up could still
 * collide with them. CreateHeldOutputs then runs the whole queue. The register is guarded by a
 * mutex, the queue is not.
 */
#include "grids/input_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/signals.h"
#include "core/state_manifest.h"

namespace torva {

namespace {

namespace fs = std::filesystem;

// The canonical path of `folder` ("" is the working folder).
fs::path CanonicalFolder(const std::string& folder) {
  // The dummy name "x" makes the folder itself the parent part, which CanonicalFilePath resolves;
  // parent_path then takes the dummy off again.
  return fs::path(CanonicalFilePath((fs::path(folder) / "x").string())).parent_path();
}

// Every path in `states` is also a key of `uses`, so a state is a noted input with an exemption.
// Dropping a path from `states` alone turns it into an ordinary input.
struct InputFiles {
  // Not recursive: the functions here that look something up take it themselves, so none of them
  // may be called while it is held. This goes for a `matches` function too, which is called under
  // the lock.
  std::mutex lock;
  // Canonical path -> the use first noted.
  std::map<std::string, std::string> uses;
  // Canonical paths read as a state.
  std::set<std::string> states;
  // Canonical path -> where the control file names it.
  std::map<std::string, std::string> named_in;
  // File name as given -> where the control file names it.
  std::map<std::string, std::string> name_named_in;
  // Files the run reads by names it makes as it goes.
  struct Names {
    fs::path folder;  // canonical
    std::function<bool(std::string_view)> matches;
    std::string use;
  };
  // Searched in the order noted; the first entry that fits gives the use reported.
  std::vector<Names> names;
};

// An output waiting for the end of the set-up: its check against the files
// read, and what creates it (nothing for a file the run writes later).
struct HeldOutput {
  std::function<void()> check;
  std::function<void()> create;
};

struct HeldOutputs {
  bool holding = false;
  std::vector<HeldOutput> files;
};

// Used from the main thread only, like the set-up that fills it.
HeldOutputs& Held() {
  static HeldOutputs held;
  return held;
}

InputFiles& Inputs() {
  static InputFiles inputs;
  return inputs;
}

}  // namespace

// Only the folder is resolved on disk and the name is appended as it stands, so the file need not
// exist yet. If the absolute path cannot be formed, the path as given is used; if the folder
// cannot be resolved, the normalised absolute path is returned.
std::string CanonicalFilePath(const std::string& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(fs::path(path), error);
  if (error) absolute = fs::path(path);
  absolute = absolute.lexically_normal();
  const fs::path folder = fs::weakly_canonical(absolute.parent_path(), error);
  if (error) return absolute.string();
  return (folder / absolute.filename()).lexically_normal().string();
}

void NoteInputFile(const std::string& path, const std::string& use) {
  const std::string canonical = CanonicalFilePath(path);
  InputFiles& inputs = Inputs();
  const std::lock_guard<std::mutex> guard(inputs.lock);
  inputs.uses.emplace(canonical, use);
  // Read as an input too: no output may replace it.
  inputs.states.erase(canonical);
}

// The folder is resolved now, so a later change of the working folder does not shift it. `matches`
// will get the bare file name, without the folder.
void NoteInputNames(const std::string& folder, std::function<bool(std::string_view)> matches,
                    const std::string& use) {
  const fs::path canonical = CanonicalFolder(folder);
  InputFiles& inputs = Inputs();
  const std::lock_guard<std::mutex> guard(inputs.lock);
  inputs.names.push_back(InputFiles::Names{canonical, std::move(matches), use});
}

void NoteStateFile(DiagStream& diag, const std::string& path, const std::string& use) {
  CheckStateFileFolder(diag, path);
  const std::string canonical = CanonicalFilePath(path);
  InputFiles& inputs = Inputs();
  const std::lock_guard<std::mutex> guard(inputs.lock);
  // A file read as an input before is an input, whatever else reads it.
  if (inputs.uses.emplace(canonical, use).second) inputs.states.insert(canonical);
}

namespace {

bool IsStateFile(const std::string& path) {
  const std::string canonical = CanonicalFilePath(path);
  InputFiles& inputs = Inputs();
  const std::lock_guard<std::mutex> guard(inputs.lock);
  return inputs.states.count(canonical) != 0;
}

}  // namespace

// Knows only files noted by their path; the name patterns are consulted by CheckNotAnInput. The
// use is returned as a copy because the lock ends with the call.
std::optional<std::string> InputFileUse(const std::string& path) {
  const std::string canonical = CanonicalFilePath(path);
  InputFiles& inputs = Inputs();
  const std::lock_guard<std::mutex> guard(inputs.lock);
  const auto found = inputs.uses.find(canonical);
  if (found == inputs.uses.end()) return std::nullopt;
  return found->second;
}

void ForgetInputFiles() {
  InputFiles& inputs = Inputs();
  const std::lock_guard<std::mutex> guard(inputs.lock);
  inputs.uses.clear();
  inputs.states.clear();
  inputs.named_in.clear();
  inputs.name_named_in.clear();
  inputs.names.clear();
  // This ends a running hold as well and drops its waiting outputs, so an OutputHold has to be
  // made after this call to have effect.
  Held() = HeldOutputs{};
}

void NoteNamedIn(const std::string& path, const std::string& where) {
  if (where.empty()) return;
  const std::string canonical = CanonicalFilePath(path);
  InputFiles& inputs = Inputs();
  const std::lock_guard<std::mutex> guard(inputs.lock);
  inputs.named_in.emplace(canonical, where);
}

void NoteNameNamedIn(const std::string& name, const std::string& where) {
  if (name.empty()) return;
  InputFiles& inputs = Inputs();
  const std::lock_guard<std::mutex> guard(inputs.lock);
  inputs.name_named_in.emplace(name, where);
}

// An exact canonical match goes before a match by name. The name "grid.asc" fits "in/grid.asc",
// where the character before it is a slash, but not "mygrid.asc". If several names fit, the first
// in the map's sorted order is taken.
std::string NamedIn(const std::string& path) {
  const std::string canonical = CanonicalFilePath(path);
  InputFiles& inputs = Inputs();
  const std::lock_guard<std::mutex> guard(inputs.lock);
  const auto found = inputs.named_in.find(canonical);
  if (found != inputs.named_in.end()) return found->second;
  // A name as given: the path is it, or ends in it after a folder.
  for (const auto& [name, where] : inputs.name_named_in)
    if (path == name || (path.size() > name.size() && path.ends_with(name) &&
                         path[path.size() - name.size() - 1] == '/'))
      return where;
  return {};
}

std::string UseNamedIn(const std::string& use, const std::string& path) {
  const std::string where = NamedIn(path);
  return where.empty() ? use : use + ", named in " + where;
}

std::string OpenFailureReason(const std::string& path) {
  std::error_code error;
  // Asked separately because on some systems fopen opens a directory for reading without an error.
  if (fs::is_directory(fs::path(path), error)) return std::strerror(EISDIR);
  // Cleared so that an error left by an earlier call is not taken for the reason, and saved below
  // before fclose can change it.
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  const int reason = errno;
  if (f != nullptr) {
    std::fclose(f);
    // The caller's open failed but this one succeeded, so there is no system error to quote.
    return "it opens now";
  }
  return std::strerror(reason != 0 ? reason : ENOENT);
}

std::string OpenFailureText(const std::string& path, const std::string& named_in) {
  const std::string where = named_in.empty() ? NamedIn(path) : named_in;
  std::string text = " (" + OpenFailureReason(path) + ")";
  if (!where.empty()) text += " named in " + where;
  return text;
}

std::string WriteFailureText(int error_number) {
  return " (" + std::string(std::strerror(error_number != 0 ? error_number : EIO)) + ")";
}

namespace {

[[noreturn]] void OverInputFatal(DiagStream& diag, const std::string& output,
                                 const std::string& use, const std::string& canonical,
                                 const std::string& input_use) {
  Fatal(diag, kCodeOutputOverInput,
        "the output " + output + " (" + use + ") is the file " + canonical +
            " that the run reads (" + input_use +
            "); a run never writes over its inputs: give the output another name, or a folder "
            "of its own by DefaultOutputDirectory in [output_interval]");
}

}  // namespace

// Runs two tests: first the files noted by path, then the name patterns. `writes_state` lifts only
// the first, and only for a file still noted as a state; a pattern that fits ends the run either
// way.
void CheckNotAnInput(DiagStream& diag, const std::string& path, const std::string& use,
                     bool writes_state) {
  const std::optional<std::string> input = InputFileUse(path);
  if (input && !(writes_state && IsStateFile(path)))
    OverInputFatal(diag, path, use, CanonicalFilePath(path), *input);
  // A file the run reads later by a name it makes then.
  const fs::path canonical(CanonicalFilePath(path));
  // Copied out of the locked block so that the lock is released before the run is ended.
  std::optional<std::string> later;
  {
    InputFiles& inputs = Inputs();
    const std::lock_guard<std::mutex> guard(inputs.lock);
    for (const InputFiles::Names& n : inputs.names)
      if (canonical.parent_path() == n.folder && n.matches(canonical.filename().string())) {
        later = n.use;
        break;
      }
  }
  if (later) OverInputFatal(diag, path, use, canonical.string(), *later);
}

// The reverse of CheckNotAnInput's pattern test: here the output is known by a pattern and the
// inputs by their paths. States are passed over, and the first collision in path order is
// reported.
void CheckNoInputNamed(DiagStream& diag, const std::string& folder,
                       const std::function<bool(std::string_view)>& matches,
                       const std::string& use) {
  const fs::path own = CanonicalFolder(folder);
  std::optional<std::pair<std::string, std::string>> found;
  {
    InputFiles& inputs = Inputs();
    const std::lock_guard<std::mutex> guard(inputs.lock);
    for (const auto& [canonical, input_use] : inputs.uses) {
      const fs::path file(canonical);
      if (file.parent_path() == own && inputs.states.count(canonical) == 0 &&
          matches(file.filename().string())) {
        found.emplace(canonical, input_use);
        break;
      }
    }
  }
  if (!found) return;
  // The message names the output in the folder as the caller wrote it: for folder "out" and the
  // input "/run/out/a.txt" it says "out/a.txt".
  const std::string name = fs::path(found->first).filename().string();
  OverInputFatal(diag, (fs::path(folder) / name).string(), use, found->first, found->second);
}

void CreateOutputFile(DiagStream& diag, const std::string& path, const std::string& use,
                      std::function<void()> create) {
  HeldOutputs& held = Held();
  if (held.holding) {
    // Path and use are copied into the check, but `diag` is held by reference and must outlive the
    // hold. The check leaves `writes_state` false, so even a state that was read may not be
    // replaced this way.
    held.files.push_back(
        HeldOutput{[&diag, path, use] { CheckNotAnInput(diag, path, use); }, std::move(create)});
    return;
  }
  CheckNotAnInput(diag, path, use);
  create();
}

void NoteOutputFile(DiagStream& diag, const std::string& path, const std::string& use) {
  CreateOutputFile(diag, path, use, [] {});
}

void NoteOutputNames(DiagStream& diag, const std::string& folder,
                     std::function<bool(std::string_view)> matches, const std::string& use) {
  HeldOutputs& held = Held();
  if (!held.holding) {
    CheckNoInputNamed(diag, folder, matches, use);
    return;
  }
  held.files.push_back(HeldOutput{[&diag, folder, matches = std::move(matches), use] {
                                    CheckNoInputNamed(diag, folder, matches, use);
                                  },
                                  [] {}});
}

// Text and failure message are moved into the closure, since creation may come long after this
// call has returned.
void CreateOutputText(DiagStream& diag, const std::string& path, const std::string& use,
                      std::string text, std::string failure, int open_code, int write_code) {
  CreateOutputFile(
      diag, path, use,
      [&diag, path, text = std::move(text), failure = std::move(failure), open_code, write_code] {
        const CtrlCGuard guard;
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (f == nullptr) {
          // errno is turned into text first, because the look-up in NamedIn makes file system
          // calls that can change it.
          const std::string reason = WriteFailureText(errno);
          const std::string where = NamedIn(path);
          Fatal(diag, open_code, failure + reason + (where.empty() ? "" : " named in " + where));
        }
        const bool written = std::fputs(text.c_str(), f) >= 0 && std::ferror(f) == 0;
        // Buffered text may reach the disk only at fclose, so its result counts as well. It stands
        // first in the condition so that the file is closed even when fputs has failed.
        if (std::fclose(f) != 0 || !written)
          Fatal(diag, write_code, "the header could not be written to " + path);
      });
}

void CreateHeldOutputs() {
  // The queue is taken out and the hold ended before anything runs, so an output requested by one
  // of the `create` functions is handled at once and does not alter the list being walked.
  HeldOutputs held = std::exchange(Held(), HeldOutputs{});
  for (const HeldOutput& f : held.files) f.check();
  for (const HeldOutput& f : held.files) f.create();
}

// Replaces whatever was waiting, so holds do not nest: a second one drops the outputs of the
// first.
OutputHold::OutputHold() { Held() = HeldOutputs{true, {}}; }

// After CreateHeldOutputs the queue is already empty and this has nothing left to drop.
OutputHold::~OutputHold() { Held() = HeldOutputs{}; }

}  // namespace torva
