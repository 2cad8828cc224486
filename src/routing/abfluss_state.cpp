// The routing state in the storage-content file: the section
// "[routing_model]" with the block of every routing element in network
// order. It is the file's first section: writing it empties the file, and
// the other sub-models append their sections after it.
#include <array>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/signals.h"
#include "routing/abfluss.h"

namespace torva {

namespace {
constexpr const char* kSectionKey = "routing_model";
constexpr const char* kDefaultStorageFile = "storage.ftz";
constexpr int kStorageLineLength = 2400;

// Read modes of the soil model that start without a state file.
bool ReadsNoState(int mode) { return mode == 0 || mode == 2 || mode == 4; }

class ClosingFile {
 public:
  explicit ClosingFile(std::FILE* f) : f_(f) {}
  ~ClosingFile() {
    if (f_ != nullptr) std::fclose(f_);
  }
  ClosingFile(const ClosingFile&) = delete;
  ClosingFile& operator=(const ClosingFile&) = delete;
  std::FILE* get() const { return f_; }
  // Closes now; false when the file could not be written completely.
  bool Close() {
    const bool failed = std::ferror(f_) != 0;
    const bool closed = std::fclose(f_) == 0;
    f_ = nullptr;
    return closed && !failed;
  }

 private:
  std::FILE* f_;
};
}  // namespace

void abflussmodellklasse::StorageMismatch(const std::string& text, double control_value,
                                          double stored_value) {
  std::ostringstream message;
  message << "error in storage file content reading " << text
          << ":\nvalue in actual control is:   " << control_value
          << "\nbut value in storage file is: " << stored_value << "\nTorva throws...";
  Fatal(*diag_, kCodeStorageMismatch, message.str());
}

void abflussmodellklasse::ReadStorageContent(const std::string& file, int readgrid_mode) {
  if (IsActive() == 0) return;
  storage_file_name_ = file;
  storage_file_named_ = !file.empty();
  if (!storage_file_named_ || ReadsNoState(readgrid_mode)) return;

  const std::string path = PrependDirectory(settings_.input_directory, file);
  ClosingFile in(std::fopen(path.c_str(), "rt"));
  if (in.get() == nullptr)
    Fatal(*diag_, kCodeStorageFileOpen, "error opening storage content file " + path);
  // The section begins after the first line that names it; a line that ends
  // the file (no line break) does not count.
  std::array<char, kStorageLineLength + 1> line{};
  for (;;) {
    if (std::fgets(line.data(), int(line.size()), in.get()) == nullptr || std::feof(in.get()) != 0)
      Fatal(*diag_, kCodeStorageContent,
            std::string("error looking for the section ") + kSectionKey + " in " + path);
    if (std::strstr(line.data(), kSectionKey) != nullptr) break;
  }
  for (int e = 1; e <= element_count(); ++e) element(e).ReadStorageContent(in.get(), path);
}

std::string abflussmodellklasse::StorageWritePath() {
  return PrependDirectory(settings_.output_directory,
                          storage_file_named_ ? storage_file_name_ : kDefaultStorageFile);
}

void abflussmodellklasse::WriteStorageContent() {
  if (IsActive() == 0) return;
  const std::string path = StorageWritePath();
  CtrlCGuard guard;
  ClosingFile out(std::fopen(path.c_str(), "w"));
  // A restart state that the soil model asks for must not be lost quietly.
  const auto lost = [&](const std::string& what) {
    Fatal(*diag_, kCodeWriteError,
          "the routing state could not be " + what + " the storage content file \"" + path +
              "\" (expected a writable file in an existing directory)");
  };
  if (out.get() == nullptr) {
    if (storage_file_named_) lost("written to");
    *diag_ << "WARNING: couldn't open file " << path
           << " \n(no filename was given or model version \ndoesn't support this feature or the "
              "current user has no write access)[end-entry]";
    return;
  }
  std::fputs("[routing_model]\n", out.get());
  for (int e = 1; e <= element_count(); ++e)
    element(e).WriteStorageContent(out.get(), settings_.write_double_grids);
  std::fputs("\n", out.get());
  if (!out.Close()) {
    if (storage_file_named_) lost("completely written to");
    *diag_ << "WARNING: the section [routing_model] of the storage content file \"" << path
           << "\" could not be written completely[end-entry]";
  }
}

}  // namespace torva
