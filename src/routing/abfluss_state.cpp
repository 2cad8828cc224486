// The routing state in the storage-content file: the section
// "[routing_model]" with the block of every routing element in network
// order. It is the file's first section: writing it empties the file, and
// the other sub-models append their sections after it.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/signals.h"
#include "core/whole_file.h"
#include "grids/input_files.h"
#include "routing/abfluss.h"
#include "routing/routing_state_text.h"

namespace torva {

namespace {
constexpr const char* kSectionKey = "routing_model";
constexpr const char* kDefaultStorageFile = "storage.ftz";
constexpr const char* kIrrigationRiverKey = "river water for irrigation";

class ClosingFile {
 public:
  explicit ClosingFile(std::FILE* f) : f_(f) {}
  ~ClosingFile() {
    if (f_ != nullptr) std::fclose(f_);
  }
  ClosingFile(const ClosingFile&) = delete;
  ClosingFile& operator=(const ClosingFile&) = delete;
  std::FILE* get() const { return f_; }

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

void abflussmodellklasse::ReadStorageContent(const std::string& file, StartState start) {
  if (IsActive() == 0) return;
  storage_file_name_ = file;
  storage_file_named_ = !file.empty();
  if (!storage_file_named_ || !start.ReadsStorageFile()) return;

  const std::string path = PrependDirectory(settings_.input_directory, file);
  ClosingFile in(std::fopen(path.c_str(), "rt"));
  if (in.get() == nullptr)
    Fatal(*diag_, kCodeStorageFileOpen,
          "error opening storage content file " + path + OpenFailureText(path));
  NoteStateFile(*diag_, path, "storage content file read by " + name_);
  // The section begins after the first line that names it; a line that ends
  // the file (no line break) does not count.
  RoutingStateText text(in.get(), path, 0);
  std::string line;
  do {
    if (!text.Next(line) || std::feof(in.get()) != 0)
      Fatal(*diag_, kCodeStorageContent,
            std::string("error looking for the section ") + kSectionKey + " in " + path);
  } while (line.find(kSectionKey) == std::string::npos);
  for (int e = 1; e <= element_count(); ++e) element(e).ReadStorageContent(text);
  if (irrigation_withdrawals_ != nullptr) ReadIrrigationRiverWater(text);
}

void abflussmodellklasse::ReadIrrigationRiverWater(RoutingStateText& text) {
  std::string line;
  if (!text.NextHolding(kIrrigationRiverKey, line)) {
    // A state written before the river water was kept: the irrigation of the
    // first step finds no river water, as then.
    *diag_ << "WARNING: the storage content file " << text.name() << " holds no "
           << kIrrigationRiverKey
           << ": the irrigation of the first step takes no river water and its tracers"
           << "[end-entry]";
    return;
  }
  for (std::size_t t = 0; t < max_irrigation_.size(); ++t) {
    if (!text.Next(line))
      Fatal(*diag_, kCodeStorageContent,
            "error in storage file content reading the " + std::string(kIrrigationRiverKey) +
                ": the file " + text.name() + " ends at line " + std::to_string(text.line()));
    std::istringstream values(line);
    for (double& v : max_irrigation_[t])
      if (!(values >> v) || !std::isfinite(v))
        Fatal(*diag_, kCodeStorageContent,
              "error in storage file content reading the " + std::string(kIrrigationRiverKey) +
                  ": expected " + std::to_string(max_irrigation_[t].size()) +
                  " finite numbers in line " + std::to_string(text.line()) + " of " + text.name());
  }
}

std::string abflussmodellklasse::StorageWritePath() {
  return PrependDirectory(settings_.output_directory,
                          storage_file_named_ ? storage_file_name_ : kDefaultStorageFile);
}

void abflussmodellklasse::WriteStorageContent() {
  if (IsActive() == 0) return;
  const std::string path = StorageWritePath();
  CtrlCGuard guard;
  // A restart state must not be lost quietly: the section is whole or the
  // run ends with the write error.
  StateSection out(*diag_, path, false, "the routing state");
  std::fputs("[routing_model]\n", out.get());
  for (int e = 1; e <= element_count(); ++e) element(e).WriteStorageContent(out.get());
  // The irrigation of the next step takes the river water this step left
  // and its tracers' concentrations: per row (water, then every tracer) the
  // zones 0..Z.
  if (irrigation_withdrawals_ != nullptr) {
    std::fprintf(out.get(), "%s\n", kIrrigationRiverKey);
    for (const std::vector<double>& row : max_irrigation_) {
      for (std::size_t z = 0; z < row.size(); ++z)
        std::fprintf(out.get(), z == 0 ? "%.17g" : " %.17g", row[z]);
      std::fputs("\n", out.get());
    }
  }
  std::fputs("\n", out.get());
  out.Finish();
}

}  // namespace torva
