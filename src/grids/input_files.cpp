#include "grids/input_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "core/error_codes.h"
#include "core/fatal.h"

namespace torva {

namespace {

namespace fs = std::filesystem;

struct InputFiles {
  std::mutex lock;
  // Canonical path -> the use first noted.
  std::map<std::string, std::string> uses;
  // Canonical path -> where the control file names it.
  std::map<std::string, std::string> named_in;
};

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
}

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
  inputs.named_in.clear();
}

void NoteNamedIn(const std::string& path, const std::string& where) {
  const std::string canonical = CanonicalFilePath(path);
  InputFiles& inputs = Inputs();
  const std::lock_guard<std::mutex> guard(inputs.lock);
  inputs.named_in.emplace(canonical, where);
}

std::string NamedIn(const std::string& path) {
  const std::string canonical = CanonicalFilePath(path);
  InputFiles& inputs = Inputs();
  const std::lock_guard<std::mutex> guard(inputs.lock);
  const auto found = inputs.named_in.find(canonical);
  return found == inputs.named_in.end() ? std::string() : found->second;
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

void CheckNotAnInput(DiagStream& diag, const std::string& path, const std::string& use) {
  const std::optional<std::string> input = InputFileUse(path);
  if (!input) return;
  Fatal(diag, kCodeOutputOverInput,
        "the output " + path + " (" + use + ") is the file " + CanonicalFilePath(path) +
            " that the run reads (" + *input +
            "); a run never writes over its inputs: give the output another name, or a folder "
            "of its own by DefaultOutputDirectory in [output_interval]");
}

}  // namespace torva
