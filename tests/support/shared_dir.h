// A temporary directory that every process of an MPI test names alike:
// process 0 makes it and removes it at the end.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "grids/distribution.h"
#include "support/test_support.h"

namespace torva::test {

class SharedDir {
 public:
  SharedDir() {
    // Every process makes its directories in the same order, so the count
    // tells them apart within one run.
    static int made = 0;
    int id = static_cast<int>(::getpid());
    par::Broadcast(&id, 1, 0);
    path_ = std::filesystem::temp_directory_path() /
            ("torva_shared_" + std::to_string(id) + "_" + std::to_string(++made));
    if (par::Rank() == 0) std::filesystem::create_directories(path_);
    par::Barrier();
  }
  ~SharedDir() {
    par::Barrier();
    if (par::Rank() == 0) std::filesystem::remove_all(path_);
  }
  SharedDir(const SharedDir&) = delete;
  SharedDir& operator=(const SharedDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string path() const { return path_.string(); }
  // Process 0 writes, all meet afterwards.
  void Write(const std::string& name, const std::string& text) const {
    if (par::Rank() == 0) WriteFile(file(name), text);
    par::Barrier();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace torva::test
