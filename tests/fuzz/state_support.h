// What the state targets share: a copy of an example basin in a directory of
// this process whose control file names the storage-content file by its full
// path, and the application built on it there.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/fatal.h"

namespace torva::fuzz {

// Copies the example basin `name` into a directory of this process, writes
// the full path of its storage-content file in place of the name `state_name`
// in the control file `control_name` and returns that path. The readers take
// it as it stands after the set-up has gone back to the directory the fuzzer
// writes its findings to.
inline std::string CopyBasin(const std::string& name, const std::string& control_name,
                             const std::string& state_name) {
  namespace fs = std::filesystem;
  const char* tmp = std::getenv("TMPDIR");
  const fs::path work = fs::path(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") /
                        ("torva_state_fuzz_" + std::to_string(::getpid())) / name;
  fs::remove_all(work);
  fs::create_directories(work / "output");
  fs::copy(fs::path(TORVA_SOURCE_DIR) / "examples" / name, work);
  const std::string state_file = (work / state_name).string();
  const fs::path control = work / control_name;
  std::string text;
  {
    std::ifstream in(control);
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  const std::string line = "\n" + state_name + " ";
  const std::size_t at = text.find(line);
  if (at == std::string::npos) __builtin_trap();
  text.replace(at + 1, state_name.size(), state_file);
  std::ofstream(control) << text;
  return state_file;
}

// Builds `build` in the basin's directory (the control file's relative names
// hold there) and goes back; a basin that cannot be built ends the fuzzer.
template <typename Build>
void BuildInBasin(const std::string& state_file, Build&& build) {
  namespace fs = std::filesystem;
  const fs::path back = fs::current_path();
  fs::current_path(fs::path(state_file).parent_path());
  try {
    build();
  } catch (const FatalError& e) {
    std::fprintf(stderr, "state fuzz: the example basin of %s could not be built (code %d)\n",
                 state_file.c_str(), e.code);
    std::abort();
  }
  fs::current_path(back);
}

// Writes the input as the storage-content file `path`.
inline void WriteState(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) __builtin_trap();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace torva::fuzz
