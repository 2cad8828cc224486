// The soil model's section "[unsatzon_model]" of the storage content file,
// as a reader sees it: the file name of this process, and while the section
// is read, the open file, its path and the checks of every value read
// against this run's (unsatzon_storage.cpp).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "unsatzon/runoff_concentration.h"

namespace torva {

class DiagStream;

class SoilStorageSection {
 public:
  // The file of this process; empty while the model is off.
  void SetFileName(std::string name) { file_ = std::move(name); }
  const std::string& file_name() const { return file_; }

  // Opens `path` for reading and goes to the line that names `key`: FATAL
  // 64 without the file (noted as read by `reader`), 71 without the section.
  // The file stays open until Close.
  void Open(DiagStream& diag, std::string path, const std::string& reader, const char* key);
  void Close();

  // The next integer; FATAL 71 when none can be read.
  int ReadInt(const std::string& name);
  // FATAL 71 when `control` and `stored` differ.
  void ExpectInt(const std::string& name, int control, int stored) const;
  // Reads the next number and compares it with `control` (relative
  // difference at most 1e-05 of the stored value; a stored 0 needs a control
  // value of 0): returns the count read.
  int CompareValue(const double& control, const std::string& name);
  // The next number into `value`; FATAL 71 naming `name` when none can be
  // read.
  void ReadValue(double& value, const std::string& name);
  // The five words of a flow-time record: what fscanf returns.
  int ReadRecord(FlowTimeRecord& record);
  // The rest of the current line.
  void SkipLine();
  // The mismatch entry and FATAL 71.
  [[noreturn]] void Mismatch(const std::string& name, double control, double stored) const;

 private:
  [[noreturn]] void Unreadable(const std::string& name) const;

  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::string file_;
  // While the section is read.
  std::string path_;
  std::unique_ptr<std::FILE, FileCloser> in_;
  DiagStream* diag_ = nullptr;
};

}  // namespace torva
