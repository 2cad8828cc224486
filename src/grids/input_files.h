// The files a run reads, so that it never writes over one of them: every
// reader of input notes its file with the use it has, and every writer asks
// before it opens its file. Paths are compared in their canonical form (the
// real path of the folder and the file's name), so "./a/../a/x.asc" and
// "a/x.asc" are one file. Also where the control file names a file, and why
// a file cannot be opened, for the "error opening" entries.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace torva {

class DiagStream;

// The real path of the folder of `path` followed by its name; for a folder
// that does not exist, the absolute path without "." and "..".
std::string CanonicalFilePath(const std::string& path);

// Notes that the run reads `path` as `use` ("grid [standard_grids], line 12
// of run.ctl"). The first use noted for a file is kept.
void NoteInputFile(const std::string& path, const std::string& use);
// Notes that the run reads, as `use`, files of `folder` by names it makes as
// it goes (a grid read anew with the date in its name): every file there
// whose name `matches`.
void NoteInputNames(const std::string& folder, std::function<bool(std::string_view)> matches,
                    const std::string& use);
// Notes that the run reads `path` as a state it continues from (a state grid,
// stack or storage-content file), after its folder is checked against its
// state manifest (CheckStateFileFolder). The run's own state may be written
// over it (a run continued in place, whose state folder is its output
// folder); any other output may not. A file also read as an input is an
// input.
void NoteStateFile(DiagStream& diag, const std::string& path, const std::string& use);
// The use of `path` when the run reads it.
std::optional<std::string> InputFileUse(const std::string& path);
// Forgets every noted file: a new control file starts a new run.
void ForgetInputFiles();

// Notes that the control file names `path` at `where` ("[standard_grids],
// line 12 of run.ctl"); the first note for a file counts, an empty `where`
// none.
void NoteNamedIn(const std::string& path, const std::string& where);
// The same for a file name as the control file gives it, before the folder
// it is read from is known: it counts for a path that ends in that name.
void NoteNameNamedIn(const std::string& name, const std::string& where);
// Where the control file names `path`; empty when that was not noted.
std::string NamedIn(const std::string& path);
// The use of `path` to note for it: `use`, and ", named in <where>" when
// that was noted.
std::string UseNamedIn(const std::string& use, const std::string& path);

// Why a file cannot be opened for reading, in the system's words
// ("No such file or directory", "Permission denied", "Is a directory").
std::string OpenFailureReason(const std::string& path);
// What an "error opening" entry adds to the file's name: " (<reason>)" and
// " named in <where>" with `named_in`, or else where it was noted.
std::string OpenFailureText(const std::string& path, const std::string& named_in = {});

// What an "error opening" entry of a file opened for writing adds: the
// system's reason for `error_number` (the errno its open left), " (<reason>)".
std::string WriteFailureText(int error_number);

// FATAL 77 naming both uses when `path`, to be written as `use`, is a file
// the run reads (also later, by NoteInputNames); with `writes_state` a state
// the run read may be written over.
void CheckNotAnInput(DiagStream& diag, const std::string& path, const std::string& use,
                     bool writes_state = false);

// FATAL 77 naming both uses when a file of `folder` that the run reads (not
// as a state) has a name that `matches`: outputs whose names the run makes
// as it goes ("MPI_0_dump_row_3_col_4_...").
void CheckNoInputNamed(DiagStream& diag, const std::string& folder,
                       const std::function<bool(std::string_view)>& matches,
                       const std::string& use);

// Creates the output file `path` (written as `use`) by `create` once
// CheckNotAnInput has passed. While an OutputHold lasts (the set-up of a
// run, which goes on noting the files it reads), the check and `create` wait
// for CreateHeldOutputs; otherwise both happen now. `create` must not refer
// to objects that may move or end before then.
void CreateOutputFile(DiagStream& diag, const std::string& path, const std::string& use,
                      std::function<void()> create);
// CreateOutputFile of a file that begins with `text` (a table's header):
// one that cannot be created is FATAL `open_code` "<failure> (<reason>)",
// one that cannot be written whole FATAL `write_code` naming it.
void CreateOutputText(DiagStream& diag, const std::string& path, const std::string& use,
                      std::string text, std::string failure, int open_code, int write_code);
// CreateOutputFile of a file the run creates later (during its steps): its
// path is checked with the set-up's outputs, and nothing is created. The
// writer need not check it again, unless it may read a file first later.
void NoteOutputFile(DiagStream& diag, const std::string& path, const std::string& use);
// CheckNoInputNamed, held like CreateOutputFile.
void NoteOutputNames(DiagStream& diag, const std::string& folder,
                     std::function<bool(std::string_view)> matches, const std::string& use);
// Checks every held output against the files read, then creates them in the
// order they came, and holds no longer: nothing is written before every
// output is known not to be an input.
void CreateHeldOutputs();

// Holds the outputs of CreateOutputFile for its life; what is still held at
// its end (a set-up that failed) is dropped unwritten.
class OutputHold {
 public:
  OutputHold();
  ~OutputHold();
  OutputHold(const OutputHold&) = delete;
  OutputHold& operator=(const OutputHold&) = delete;
};

}  // namespace torva
