// Helpers shared by the unit and end-to-end tests.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace torva::test {

// A fresh directory under the system temporary directory, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// The lines of `text`, without their line ends.
std::vector<std::string> Lines(const std::string& text);
// The names of the entries of `dir`, sorted.
std::vector<std::string> FilesIn(const std::filesystem::path& dir);
// `text` with its first `from` replaced by `to`; a `from` that is not there
// fails the test.
std::string With(std::string text, const std::string& from, const std::string& to);

struct RunResult {
  int status = -1;     // exit status as the shell sees it (0 to 255)
  std::string output;  // standard output and standard error together
};

// Runs a shell command in `dir` and collects its output. Standard input is
// empty unless `input` is given.
RunResult RunCommand(const std::string& command, const std::string& dir,
                     const std::string& input = "");
// The same; call it qualified (test::Run) inside a TEST body, where the
// fixture's own Run would hide it.
inline RunResult Run(const std::string& command, const std::string& dir,
                     const std::string& input = "") {
  return RunCommand(command, dir, input);
}

// `command` under mpirun with np processes that yield the core while they
// wait (the tests run side by side).
std::string MpiRun(int np, const std::string& command);

// Command lines for the programs: torvavzo directly, under mpirun with np
// processes, and torvavcz.
std::string Vzo(const std::string& args);
std::string MpiVzo(int np, const std::string& args);
std::string Vcz(const std::string& args);

// Directory of the source tree (examples, fixtures).
std::string SourceDir();

// The sections of a control file that switch every sub-model off.
std::string SubModelsOff();

// A file of the example basin, examples/valley/`name`.
inline std::string ExampleFile(const std::string& name) {
  return SourceDir() + "/examples/valley/" + name;
}

// Number of non-overlapping occurrences of `part` in `text`.
std::size_t CountOf(const std::string& text, const std::string& part);

// The lines a state manifest opens with when `program` wrote a whole state
// after the step `after` and a continued run goes on with the step `next`
// (both "YYYY-MM-DD HH h").
inline std::string WholeStateManifestHead(const std::string& program, const std::string& after,
                                          const std::string& next) {
  return "program             " + program + "\nstatus              complete\n" +
         "state after step    " + after + "\nnext step           " + next + "\n";
}

// The rows of the table `part_text` (lines that begin with a year and a tab)
// that are not the row of the same date and hour in `whole_text` (the k-th
// of several rows of a date and hour, the k-th of the whole table), as
// "row -> row of the whole table" texts; `rows` counts the rows of the part.
std::vector<std::string> RowsUnlikeTheWholeRun(const std::string& whole_text,
                                               const std::string& part_text, int& rows);

// The working directory is `dir` for the life of this object.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& dir)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(previous_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// The lines of `text` one a call, each with its line end, then empty
// strings: a line source as the table readers take it.
std::function<std::string()> TextLines(const std::string& text);

// True when `part` occurs in `text`.
inline bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace torva::test
