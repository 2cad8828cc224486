// The snow model's section "[snow_model]" of the storage content file: the
// outflows of the three linear storages of glacier runoff per subbasin,
// read at the start of a run and appended at its end.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/signals.h"
#include "core/whole_file.h"
#include "grids/grid_names.h"
#include "grids/input_files.h"
#include "snow/snowmod.h"
#include "snow/snowmod_glacier_state.h"

namespace torva {

namespace {

// strstr takes this as a C string, so the characters of kSnowModelName must be followed by a
// terminating zero.
constexpr const char* kSectionKey = kSnowModelName.data();
constexpr int kLineLength = 2400;
constexpr const char* kColdStart =
    "WARNING: glacier model will be run with cold start initialization values";

// unique_ptr does not call its deleter for a null pointer, so a file that failed to open does not
// reach fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Stops at the end of the file as well, so a last line without a line break does not loop forever.
// The character is kept as an int because EOF lies outside the range of unsigned char.
void SkipLine(std::FILE* f) {
  for (int ch = std::fgetc(f); ch != EOF && ch != '\n'; ch = std::fgetc(f)) {
  }
}

}  // namespace

// The control value comes first and the stored one second. Swapped arguments would still compile
// and give a misleading message.
void schneemodellklasse::StorageMismatch(const std::string& text, double control,
                                         double stored) const {
  std::ostringstream message;
  message << "(snow model) error in storage file content reading " << text
          << ":\nvalue in actual control is:   " << control
          << "\nbut value in storage file is: " << stored << "\nTorva throws...";
  Fatal(*diag_, kCodeStorageContent, message.str());
}

// Reads the next number from storage_in_, which ReadStorageContent sets while it goes through the
// subbasins; with no file set the call ends the run.
void schneemodellklasse::CompareStorageValue(double control, const std::string& text) {
  double stored = 0.0;
  if (storage_in_ == nullptr || std::fscanf(storage_in_, "%lf", &stored) != 1)
    Fatal(*diag_, kCodeStorageContent,
          "(snow model) error in storage file content reading " + text +
              ": no number found in the storage content file " + storage_path_);
  // The difference is taken relative to the stored value: stored 2.0 against control 2.00003 gives
  // 1.5e-5 and fails, 2.00001 gives 5e-6 and passes. A stored 0 cannot be divided by, so then the
  // control value must be exactly 0.
  const bool mismatch =
      stored != 0.0 ? std::fabs((stored - control) / stored) > 1e-5 : control != 0.0;
  if (mismatch) StorageMismatch(text, control, stored);
}

void schneemodellklasse::ReadStorageContent(const std::string& file, StartState start) {
  if (!active() || start.WithoutStorageFile() || file.empty()) return;
  // Kept before the next test returns, because WriteStorageContent writes to this name even when
  // the run did not read the file.
  storage_file_ = file;
  // The stored outflows belong to the glacier storages, so without a glacier state there is
  // nothing to fill.
  if (!start.ReadsStorageFile() || !glacier_) return;
  storage_path_ = PrependDirectory(settings_.input_directory, file);
  const File in(std::fopen(storage_path_.c_str(), "rt"));
  if (!in) {
    *diag_ << "WARNING: in snow/glacier model: error opening storage content file " << storage_path_
           << OpenFailureText(storage_path_) << "[end-entry]";
    *diag_ << kColdStart << "[end-entry]";
    // A file that cannot be opened is no error: the glacier state keeps the values it had before
    // the call.
    return;
  }
  NoteStateFile(*diag_, storage_path_, "storage content file read by " + name_);
  std::FILE* f = in.get();
  char line[kLineLength + 2];
  for (;;) {
    // A line that ends the file closes the search, whatever it holds.
    if (std::fgets(line, sizeof line, f) == nullptr || std::feof(f) != 0) {
      *diag_ << "WARNING: in snow/glacier model: [snow_model] not found in storage content file "
             << storage_path_ << "[end-entry]";
      *diag_ << kColdStart << "[end-entry]";
      return;
    }
    // The key may stand anywhere in the line, and the first line with it ends the search. Reading
    // goes on right behind that line.
    if (std::strstr(line, kSectionKey) != nullptr) break;
  }
  // "%d" skips blanks and line breaks before the number, so empty lines do no harm, but any other
  // text in front of it ends the run.
  const auto read_int = [&](const std::string& what) {
    int v = 0;
    if (std::fscanf(f, "%d", &v) != 1)
      Fatal(*diag_, kCodeStorageContent,
            "(snow model) error in storage file content reading " + what +
                ": no number found in the storage content file " + storage_path_);
    return v;
  };
  const int n = subbasins_.zones.count;
  const int count = read_int("number of subbasins");
  // Drops the words behind the count, which would make the next "%d" fail.
  SkipLine(f);
  if (count != n) StorageMismatch("number of subbasins", n, count);
  snow::GlacierState& gs = *glacier_;
  storage_in_ = f;
  // Three lines per subbasin in the order ice, firn, snow, as WriteStorageContent puts them. For
  // two subbasins the codes run 1 1 1 2 2 2. The label on the line is not compared, so a change of
  // order on one side would mix up the storages unnoticed.
  for (int i = 1; i <= n; ++i)
    for (std::vector<double>* q : {&gs.Qice_slr, &gs.Qfirn_slr, &gs.Qsnow_slr}) {
      const int code = read_int("subbasin code");
      if (code != i) {
        storage_in_ = nullptr;
        StorageMismatch("subbasin code", i, code);
      }
      double v = 0.0;
      if (std::fscanf(f, "%lf", &v) != 1) {
        storage_in_ = nullptr;
        Fatal(*diag_, kCodeStorageContent,
              "(snow model) error in storage file content reading the glacier storage outflow of "
              "subbasin " +
                  std::to_string(i) + ": no number found in the storage content file " +
                  storage_path_);
      }
      (*q)[static_cast<std::size_t>(i)] = v;
      SkipLine(f);
    }
  // The file closes when the function returns, and CompareStorageValue would otherwise read
  // through a dangling pointer.
  storage_in_ = nullptr;
}

// Writes nothing unless ReadStorageContent kept a file name. A nonzero append adds the section
// behind what the file already holds.
void schneemodellklasse::WriteStorageContent(int append) {
  if (storage_file_.empty()) return;
  // The path is under the output directory, while ReadStorageContent looks under the input
  // directory.
  const std::string path = PrependDirectory(settings_.output_directory, storage_file_);
  // Declared before the section, so it is destroyed after it and stays in force for the whole
  // write.
  const CtrlCGuard guard;
  StateSection out(*diag_, path, append != 0, "the section [snow_model]");
  std::FILE* f = out.get();
  const int n = subbasins_.zones.count;
  // Gives 0.0 without a glacier state or for an index past the end of the vector, so the section
  // has all its lines in any case. Testing glacier_ first keeps the null pointers below from being
  // read.
  const auto value = [&](const std::vector<double>* q, int i) {
    return glacier_ && static_cast<std::size_t>(i) < q->size() ? (*q)[static_cast<std::size_t>(i)]
                                                               : 0.0;
  };
  const std::vector<double>* ice = glacier_ ? &glacier_->Qice_slr : nullptr;
  const std::vector<double>* firn = glacier_ ? &glacier_->Qfirn_slr : nullptr;
  const std::vector<double>* snow = glacier_ ? &glacier_->Qsnow_slr : nullptr;
  // Six decimals, unless grids are written in double precision: then the
  // outflows keep every digit, so that a run goes on exactly where it ended.
  const bool full = settings_.write_double_grids;
  // 17 significant digits bring back the same double when read again. With six decimals an outflow
  // of 0.0000004 is stored as 0.000000.
  const auto line = [&](int i, double q, const char* name) {
    if (full)
      std::fprintf(f, "%d\t%.17g(TG code and %s value)\n", i, q, name);
    else
      std::fprintf(f, "%d\t%lf(TG code and %s value)\n", i, q, name);
  };
  // ReadStorageContent searches for kSnowModelName, so this text has to contain it.
  std::fprintf(f, "[snow_model]\n");
  std::fprintf(f, "%d (number of subasins)\n", n);
  for (int i = 1; i <= n; ++i) {
    line(i, value(ice, i), "Qice_slr");
    line(i, value(firn, i), "Qfirn_slr");
    line(i, value(snow, i), "Qsnow_slr");
  }
  std::fprintf(f, "\n");
  out.Finish();
}

}  // namespace torva
