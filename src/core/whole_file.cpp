#include "core/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/state_manifest.h"

namespace torva {

namespace {

StateFileStage* current_stage = nullptr;

// Test switch: TORVA_FAIL_STATE_WRITE=n kills the process just before the
// n-th file of the run is renamed into place, as a power cut or a kill
// would, so that the tests can check what a later run makes of the folder.
void KillAtTestedRename() {
  static const long target = [] {
    const char* text = std::getenv("TORVA_FAIL_STATE_WRITE");
    return text != nullptr ? std::atol(text) : 0L;
  }();
  static long renames = 0;
  if (target > 0 && ++renames == target) std::raise(SIGKILL);
}

std::string Reason(int error) {
  return error != 0 ? std::string(std::strerror(error)) : "the stream reported an error";
}

// Copies the file as it lies to the start of `to`; a file that is not there
// gives nothing.
bool CopyExisting(const std::string& from, std::FILE* to) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (in == nullptr) return errno == ENOENT;
  char buffer[1 << 14];
  std::size_t n;
  bool ok = true;
  while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    ok = std::fwrite(buffer, 1, n, to) == n;
  ok = ok && std::ferror(in) == 0;
  std::fclose(in);
  return ok;
}

// Flushes `file`; the reason when that or an earlier write failed, else
// nothing.
std::optional<std::string> FlushFailure(std::FILE* file) {
  errno = 0;
  if (std::fflush(file) == 0 && std::ferror(file) == 0) return std::nullopt;
  return Reason(errno);
}

}  // namespace

// The file's descriptor under a stdio stream of its own: every byte written
// is counted and summed into the checksum on its way to the file, so the
// state manifest needs no second read.
struct WholeFile::Sink {
  int fd = -1;
  std::uint64_t size = 0;
  Fnv1a64 hash;
  // A writer went back in the file: the sum no longer describes it.
  bool moved = false;
  // Only state files are summed.
  bool summing = false;

  static ssize_t Write(void* cookie, const char* data, std::size_t size) {
    auto* sink = static_cast<Sink*>(cookie);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(sink->fd, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
      if (sink->summing) sink->hash.Add(data + done, static_cast<std::size_t>(n));
      sink->size += static_cast<std::uint64_t>(n);
      done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
  }
  static int Seek(void* cookie, off64_t* offset, int whence) {
    auto* sink = static_cast<Sink*>(cookie);
    const off64_t at = ::lseek64(sink->fd, *offset, whence);
    if (at < 0) return -1;
    sink->moved = true;
    *offset = at;
    return 0;
  }
  static int Close(void* cookie) {
    auto* sink = static_cast<Sink*>(cookie);
    return ::close(std::exchange(sink->fd, -1));
  }

  // A stream writing to a new file at `path`; nullptr when it cannot be
  // created.
  std::FILE* Open(const std::string& path) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fopencookie(this, "w", cookie_io_functions_t{nullptr, Write, Seek, Close});
    if (file == nullptr) {
      ::close(std::exchange(fd, -1));
      return nullptr;
    }
    std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
    return file;
  }
};

void LostWriteFatal(DiagStream& diag, const std::string& path, const std::string& why) {
  Fatal(diag, kCodeWriteError, "error writing \"" + path + "\" (" + why + ")");
}

void CheckAppendedRows(DiagStream& diag, std::FILE* file, const std::string& path) {
  if (const auto why = FlushFailure(file)) LostWriteFatal(diag, path, *why);
}

std::string PartialName(const std::string& path) { return path + ".partial"; }

void RenameIntoPlace(DiagStream& diag, const std::string& temp, const std::string& path) {
  KillAtTestedRename();
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string why = Reason(errno);
    std::remove(temp.c_str());
    LostWriteFatal(diag, path, "renaming " + temp + ": " + why);
  }
}

namespace {

// A state file goes into place: the manifest of its folder is marked
// incomplete first, and the file is noted for the next manifest.
void StateFileIntoPlace(DiagStream& diag, const std::string& temp, const std::string& path,
                        std::uint64_t size, std::uint64_t checksum) {
  BeforeStateFileInPlace(diag, path);
  RenameIntoPlace(diag, temp, path);
  NoteWrittenStateFile(path, size, checksum);
}

// The same for a state file that was not summed while it was written: its
// size and checksum are taken from the temporary file.
void SummedStateFileIntoPlace(DiagStream& diag, const std::string& temp, const std::string& path) {
  std::uint64_t size = 0, checksum = 0;
  if (!FileChecksum(temp, size, checksum)) {
    const std::string why = Reason(errno);
    std::remove(temp.c_str());
    LostWriteFatal(diag, path, "reading back " + temp + ": " + why);
  }
  StateFileIntoPlace(diag, temp, path, size, checksum);
}

}  // namespace

void RenameStateIntoPlace(DiagStream& diag, const std::string& temp, const std::string& path) {
  if (StateWriteScope::Active() || IsWrittenStateFile(path)) {
    SummedStateFileIntoPlace(diag, temp, path);
  } else {
    RenameIntoPlace(diag, temp, path);
  }
}

WholeFile::WholeFile() = default;

WholeFile::~WholeFile() { Discard(); }

WholeFile::WholeFile(std::string path, const char* mode)
    : path_(std::move(path)), state_(StateWriteScope::Active()) {
  // A device or pipe (/dev/null, /dev/stdout) is written as it is.
  struct stat info {};
  const bool special =
      ::stat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
  if (special) {
    file_ = std::fopen(path_.c_str(), mode);
    return;
  }
  temp_ = PartialName(path_);
  sink_ = std::make_unique<Sink>();
  sink_->summing = state_;
  file_ = sink_->Open(temp_);
}

void WholeFile::SetState(bool state) {
  state_ = state;
  if (sink_ != nullptr) sink_->summing = state;
}

WholeFile::WholeFile(WholeFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      path_(std::move(other.path_)),
      temp_(std::move(other.temp_)),
      sink_(std::move(other.sink_)),
      state_(other.state_) {}

WholeFile& WholeFile::operator=(WholeFile&& other) noexcept {
  if (this != &other) {
    Discard();
    file_ = std::exchange(other.file_, nullptr);
    path_ = std::move(other.path_);
    temp_ = std::move(other.temp_);
    sink_ = std::move(other.sink_);
    state_ = other.state_;
  }
  return *this;
}

void WholeFile::Check(DiagStream& diag) {
  if (const auto why = FlushFailure(file_)) {
    Discard();
    LostWriteFatal(diag, path_, *why);
  }
}

void WholeFile::Commit(DiagStream& diag) {
  Check(diag);
  errno = 0;
  std::FILE* f = std::exchange(file_, nullptr);
  if (std::fclose(f) != 0) {
    const std::string why = Reason(errno);
    if (!temp_.empty()) std::remove(temp_.c_str());
    LostWriteFatal(diag, path_, "closing: " + why);
  }
  if (temp_.empty()) return;
  if (state_ && !sink_->moved) {
    StateFileIntoPlace(diag, temp_, path_, sink_->size, sink_->hash.value());
  } else if (state_ || IsWrittenStateFile(path_)) {
    // Summed from the temporary file: a writer went back in it, or it is
    // written again under the name of a state file without being one.
    SummedStateFileIntoPlace(diag, temp_, path_);
  } else {
    RenameIntoPlace(diag, temp_, path_);
  }
}

void WholeFile::Discard() {
  if (file_ == nullptr) return;
  std::fclose(std::exchange(file_, nullptr));
  if (!temp_.empty()) std::remove(temp_.c_str());
}

StateFileStage::StateFileStage(DiagStream& diag, bool listed)
    : diag_(diag), listed_(listed), outer_(current_stage) {
  current_stage = this;
}

StateFileStage::~StateFileStage() { current_stage = outer_; }

StateFileStage* StateFileStage::Current() { return current_stage; }

void StateFileStage::Commit() {
  for (auto& [path, file] : files_) {
    if (!file->is_open()) continue;
    BeforeStateFileInPlace(diag_, path);
    file->Commit(diag_);
  }
  files_.clear();
}

WholeFile* StateFileStage::Staged(const std::string& path, bool append) {
  auto found = files_.find(path);
  if (found == files_.end()) {
    auto file = std::make_unique<WholeFile>(path, "w");
    file->SetState(listed_);
    if (!file->is_open() || (append && !CopyExisting(path, file->get()))) return nullptr;
    found = files_.emplace(path, std::move(file)).first;
  } else if (!append) {
    // A section that starts the file afresh drops what the stage holds.
    *found->second = WholeFile(path, "w");
    found->second->SetState(listed_);
    if (!found->second->is_open()) return nullptr;
  }
  return found->second.get();
}

StateSection::StateSection(DiagStream& diag, const std::string& path, bool append,
                           const std::string& what)
    : diag_(diag), what_(what) {
  if (StateFileStage* stage = StateFileStage::Current(); stage != nullptr) {
    file_ = stage->Staged(path, append);
  } else {
    own_ = WholeFile(path, "w");
    own_.SetState(true);
    if (own_.is_open() && (!append || CopyExisting(path, own_.get()))) file_ = &own_;
  }
  if (file_ == nullptr)
    Fatal(diag, kCodeWriteError,
          what + " could not be written to the storage content file \"" + path + "\" (" +
              Reason(errno) + "; expected a writable file in an existing directory)");
}

void StateSection::Finish() {
  if (const auto why = FlushFailure(file_->get())) {
    const std::string path = file_->path();
    file_->Discard();
    Fatal(diag_, kCodeWriteError,
          what_ + " could not be completely written to the storage content file \"" + path +
              "\" (" + *why + ")");
  }
  if (file_ == &own_) own_.Commit(diag_);
}

}  // namespace torva
