// One run per output folder: a run takes the lock file "torva.lock" in its
// output folder at set-up, holding the host and the process id, and removes
// it when it ends (also after a fatal error). A second run into the same
// folder ends at set-up with FATAL 76 naming the folder and the holder; a lock
// left by a process that is gone from this host is taken over with a WARNING.
#pragma once

#include <string>

namespace torva {

class DiagStream;

class OutputFolderLock {
 public:
  OutputFolderLock() = default;
  ~OutputFolderLock() { Release(); }
  OutputFolderLock(const OutputFolderLock&) = delete;
  OutputFolderLock& operator=(const OutputFolderLock&) = delete;

  // Takes the lock of `directory` ("" the working directory). Under MPI
  // process 0 takes it and every process ends alike when it is held.
  void Take(DiagStream& diag, const std::string& directory);
  // Removes the lock file when this run holds it.
  void Release();

 private:
  std::string path_;
};

}  // namespace torva
