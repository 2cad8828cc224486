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

struct InputFiles {
  std::mutex lock;
  // Canonical path -> the use first noted.
  std::map<std::string, std::string> uses;
  // Canonical paths read as a state.
  std::set<std::string> states;
  // Canonical path -> where the control file names it.
  std::map<std::string, std::string> named_in;
  // File name as given -> where the control file names it.
  std::map<std::string, std::string> name_named_in;
};

// An output file waiting for the end of the set-up.
struct HeldOutput {
  DiagStream* diag;
  std::string path;
  std::string use;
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
  if (fs::is_directory(fs::path(path), error)) return std::strerror(EISDIR);
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  const int reason = errno;
  if (f != nullptr) {
    std::fclose(f);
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

void CheckNotAnInput(DiagStream& diag, const std::string& path, const std::string& use,
                     bool writes_state) {
  const std::optional<std::string> input = InputFileUse(path);
  if (!input || (writes_state && IsStateFile(path))) return;
  Fatal(diag, kCodeOutputOverInput,
        "the output " + path + " (" + use + ") is the file " + CanonicalFilePath(path) +
            " that the run reads (" + *input +
            "); a run never writes over its inputs: give the output another name, or a folder "
            "of its own by DefaultOutputDirectory in [output_interval]");
}

void CreateOutputFile(DiagStream& diag, const std::string& path, const std::string& use,
                      std::function<void()> create) {
  HeldOutputs& held = Held();
  if (held.holding) {
    held.files.push_back(HeldOutput{&diag, path, use, std::move(create)});
    return;
  }
  CheckNotAnInput(diag, path, use);
  create();
}

void CreateOutputText(DiagStream& diag, const std::string& path, const std::string& use,
                      std::string text, std::string failure, int open_code, int write_code) {
  CreateOutputFile(
      diag, path, use,
      [&diag, path, text = std::move(text), failure = std::move(failure), open_code, write_code] {
        const CtrlCGuard guard;
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (f == nullptr) {
          const std::string reason = WriteFailureText(errno);
          const std::string where = NamedIn(path);
          Fatal(diag, open_code, failure + reason + (where.empty() ? "" : " named in " + where));
        }
        const bool written = std::fputs(text.c_str(), f) >= 0 && std::ferror(f) == 0;
        if (std::fclose(f) != 0 || !written)
          Fatal(diag, write_code, "the header could not be written to " + path);
      });
}

void CreateHeldOutputs() {
  HeldOutputs held = std::exchange(Held(), HeldOutputs{});
  for (const HeldOutput& f : held.files) CheckNotAnInput(*f.diag, f.path, f.use);
  for (const HeldOutput& f : held.files) f.create();
}

OutputHold::OutputHold() { Held() = HeldOutputs{true, {}}; }

OutputHold::~OutputHold() { Held() = HeldOutputs{}; }

}  // namespace torva
