/*
 * A lock file in the output folder keeps two runs from writing there at once. Process 0 alone
 * touches the file, storing its host name and process id, and then shares the outcome so that all
 * processes carry on or stop together. A lock left by an ended process of the same host is
 * replaced. The stored path records ownership: it is set only after success, and releasing depends
 * on it.
 */
#include "control/output_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "grids/distribution_records.h"

namespace torva {

namespace {

constexpr const char* kLockName = "torva.lock";

std::string HostName() {
  // Zero-filled and passed with one byte less than its size, so the name stays terminated even if
  // it is cut.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "unknown-host";
  return name;
}

// Creates the lock file only when it is not there; false when it is.
bool CreateExclusively(const std::string& path, const std::string& text, int& error) {
  // O_EXCL makes the test for the file and its creation one step, so of two runs starting together
  // only one succeeds.
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
  if (fd < 0) {
    error = errno;
    return false;
  }
  const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  // errno is saved before close, which may change it.
  error = written ? 0 : errno;
  ::close(fd);
  return written;
}

enum Outcome { kTaken = 0, kHeld = 1, kFailed = 2 };

}  // namespace

// Each process has to call this, as the broadcasts below involve all of them.
void OutputFolderLock::Take(DiagStream& diag, const std::string& directory) {
  const std::string folder = directory.empty() ? "./" : directory;
  // The name is appended as is, so a non-empty directory must end in '/': "out/" gives
  // "out/torva.lock".
  const std::string path = directory + kLockName;
  const std::string host = HostName();
  int outcome = kTaken;
  int failure = 0;  // errno of a lock file that cannot be created
  std::string holder;
  if (par::Rank() == 0) {
    const std::string mine = host + " " + std::to_string(::getpid()) + "\n";
    int error = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (CreateExclusively(path, mine, error)) {
        outcome = kTaken;
        break;
      }
      if (error != EEXIST) {
        failure = error;
        outcome = kFailed;
        break;
      }
      std::ifstream in(path);
      std::string held_host;
      long pid = 0;
      in >> held_host >> pid;
      holder = "host " + held_host + ", process " + std::to_string(pid);
      outcome = kHeld;
      // A process that is gone from this host holds nothing any more.
      const bool gone =
          held_host == host && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
      // Signal 0 only asks whether the process exists. Any answer but ESRCH, such as a missing
      // permission, counts as running, and so does a lock from another host or without a readable
      // id. Only the first attempt may remove a lock; the second creates the file or gives up.
      if (attempt > 0 || !gone) break;
      diag << "WARNING: the output folder " << folder << " was locked by " << holder
           << ", which has ended; the lock is taken over[end-entry]";
      std::remove(path.c_str());
    }
  }
  // Every process ends alike, with the holder and the reason process 0 saw.
  int shared[2] = {outcome, failure};
  par::Broadcast(shared, 2, 0);
  outcome = shared[0];
  failure = shared[1];
  par::Broadcast(diag, holder);
  if (outcome == kHeld)
    Fatal(diag, kCodeOutputFolderLocked,
          "the output folder " + folder + " is in use by another run (" +
              (holder.empty() ? std::string("see ") + path : holder) +
              "); one run per output folder (remove " + path + " if that run has ended)");
  if (outcome == kFailed)
    Fatal(diag, kCodeWriteError,
          "error writing \"" + path + "\" (the lock file of the output folder " + folder +
              " cannot be created: " + std::string(std::strerror(failure)) + ")");
  // Stays empty on the other processes, so their Release does nothing.
  if (par::Rank() == 0) path_ = path;
}

// Clearing the path makes a second call harmless: it cannot remove a lock that another run has
// taken since.
void OutputFolderLock::Release() {
  if (path_.empty()) return;
  std::remove(path_.c_str());
  path_.clear();
}

}  // namespace torva
