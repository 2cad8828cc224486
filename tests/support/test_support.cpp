/*
 * Gives the tests scratch directories, whole-file access, text helpers and a way to run the
 * programs as shell commands. Vzo, Vcz and the mpirun variants only build command lines;
 * RunCommand executes one and returns its status and output. After a successful run of either
 * program it also scans the files written in the run directory for nan and inf, and turns a find
 * into a failing status. The comparison helpers work on text already read, such as what ReadFile
 * returns.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

namespace torva::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() /
                         ("torva_test_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
    // create_directory returns false when the directory already exists, so a taken name leads to
    // another random number, and the destructor removes only a directory this object made.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps every byte, which the binary grid reader and the NUL test for non-text files
  // rely on. A file that cannot be opened reads as empty text.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::function<std::string()> TextLines(const std::string& text) {
  // The position is shared, so copies of the returned function continue one another instead of
  // starting again at the first line.
  auto at = std::make_shared<std::size_t>(0);
  return [text, at] {
    if (*at >= text.size()) return std::string();
    const std::size_t end = text.find('\n', *at);
    // The line end stays in the piece: "a\n\nb" gives "a\n", "\n", "b" and then empty strings, so
    // a blank line is not mistaken for the end.
    const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
    std::string piece = text.substr(*at, stop - *at);
    *at = stop;
    return piece;
  };
}

std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  // Directory order is unspecified, hence the sort; subdirectories are listed by name but not
  // entered.
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string With(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // EXPECT_NE does not leave the function, and replace would throw at npos.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string SubModelsOff() {
  std::string text;
  for (const char* section :
       {"radiation_correction", "RegionalSuperposition", "evapotranspiration", "snow_model",
        "interception_model", "SiltingUpModel", "unsatzon_model", "SurfaceRoutingModel",
        "irrigation", "groundwater_flow", "routing_model", "special_output", "data_assimilation",
        "soil_model"})
    text += "[" + std::string(section) + "]\n0 method\n60 interval\n";
  return text +
         "[substance_transport]\n0\n"
         "[precipitation_correction]\n0\n0\n0\n0\n0\n0\n"
         "[infiltration_model]\n0\n";
}

namespace {

// The status RunCommand gives a run of the programs that ended with 0 but
// wrote a value that is not a number; the output then names where.
constexpr int kNonFiniteOutputStatus = 256;

// The files under `dir` written since `written_since` that are text (not
// the diagnostics ".xml" or a ".log") and hold a word "nan" or "inf" (any
// case, "infinity" too): "<file>, line <n>" for each.
std::vector<std::string> NonFiniteInOutputs(const std::string& dir,
                                            fs::file_time_type written_since) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    // Skips files older than the run, such as its inputs. On an error last_write_time returns the
    // smallest time, so that file is skipped too.
    if (!it->is_regular_file(error) || it->last_write_time(error) < written_since) continue;
    // The diagnostics and the model log quote values in words; the tables
    // and grids are what is checked.
    const std::string ext = it->path().extension().string();
    if (ext == ".xml" || ext == ".log") continue;
    const std::string text = ReadFile(it->path().string());
    // Binary grids and netCDF files are not text.
    if (text.find('\0') != std::string::npos) continue;
    int line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Counted before any continue below, or the line numbers would fall behind.
      if (text[i] == '\n') ++line;
      const auto letter = [&](std::size_t k) {
        return k < text.size() && std::isalnum(static_cast<unsigned char>(text[k])) != 0;
      };
      // The word must stand alone: "finance" is passed over here and "information" by the test
      // after the match, while "-nan" and "inf," are found.
      if (i > 0 && (letter(i - 1) || text[i - 1] == '_')) continue;
      const auto word_at = [&](std::size_t k, std::string_view word) {
        for (std::size_t n = 0; n < word.size(); ++n)
          if (k + n >= text.size() ||
              std::tolower(static_cast<unsigned char>(text[k + n])) != word[n])
            return false;
        return true;
      };
      if (!word_at(i, "nan") && !word_at(i, "inf")) continue;
      std::size_t stop = i + 3;
      // For "infinity" the end moves from i + 3 to i + 8, so the rest of the word does not count
      // as a letter that follows.
      if (word_at(stop, "inity")) stop += 5;
      if (letter(stop) || (stop < text.size() && text[stop] == '_')) continue;
      found.push_back(it->path().filename().string() + ", line " + std::to_string(line));
    }
  }
  return found;
}

}  // namespace

RunResult RunCommand(const std::string& command, const std::string& dir, const std::string& input) {
  // Taken from the file clock before the command starts, so that it compares with the write times
  // of the files.
  const auto started = fs::file_time_type::clock::now();
  TempDir scratch;
  const std::string in_file = scratch.file("stdin");
  WriteFile(in_file, input);
  // Input comes from a file because a pipe opened for reading carries only the output. If cd
  // fails, the command does not run.
  const std::string full = "cd '" + dir + "' && " + command + " < '" + in_file + "' 2>&1";
  RunResult result;
  FILE* pipe = ::popen(full.c_str(), "r");
  // The status stays at -1, which no finished command gives.
  if (pipe == nullptr) return result;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) result.output.append(buf.data(), n);
  int status = ::pclose(pipe);
  // A death by signal follows the shell's convention: signal 11 gives 128 + 11 = 139.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // A run of the programs that ends as a success leaves no value that is not
  // a number in what it wrote.
  const bool program = command.find(TORVA_VZO_PATH) != std::string::npos ||
                       command.find(TORVA_VCZ_PATH) != std::string::npos;
  if (result.status == 0 && program) {
    const std::vector<std::string> found = NonFiniteInOutputs(dir, started);
    if (!found.empty()) {
      // An exit status is at most 255, so 256 cannot be confused with one from the program.
      result.status = kNonFiniteOutputStatus;
      result.output +=
          "\ntest: the run ended with status 0 but wrote nan or inf in " + found[0] +
          (found.size() > 1 ? " and " + std::to_string(found.size() - 1) + " more places"
                            : std::string()) +
          "\n";
    }
  }
  return result;
}

// RunCommand recognises a program run by finding this path in the command text; a command that
// lacks it gets no nan and inf scan.
std::string Vzo(const std::string& args) { return std::string(TORVA_VZO_PATH) + " " + args; }

// Oversubscribing allows more processes than cores, and without binding, runs side by side are not
// pinned to the same cores.
std::string MpiRun(int np, const std::string& command) {
  return std::string(TORVA_MPIRUN_PATH) +
         " --allow-run-as-root --oversubscribe --bind-to none --mca mpi_yield_when_idle 1 -np " +
         std::to_string(np) + " " + command;
}

std::string MpiVzo(int np, const std::string& args) { return MpiRun(np, Vzo(args)); }

std::string Vcz(const std::string& args) { return std::string(TORVA_VCZ_PATH) + " " + args; }

std::string SourceDir() { return TORVA_SOURCE_DIR; }

// Rows that only the whole run holds are not reported. A part without dated rows also gives an
// empty result, so callers need `rows` to tell that from a match.
std::vector<std::string> RowsUnlikeTheWholeRun(const std::string& whole_text,
                                               const std::string& part_text, int& rows) {
  // The stamp of a row: year, month, day and hour with their tabs.
  const auto stamp = [](const std::string& line) {
    // Stops at the fourth tab: "2001\t7\t1\t12\t0.5" gives "2001\t7\t1\t12\t". A line with fewer
    // tabs gets an empty stamp.
    std::size_t at = 0;
    for (int k = 0; k < 4 && at != std::string::npos; ++k) at = line.find('\t', at + 1);
    return at == std::string::npos ? std::string() : line.substr(0, at + 1);
  };
  const auto dated = [](const std::string& line) {
    return line.size() > 5 && std::isdigit(static_cast<unsigned char>(line[0])) != 0 &&
           line.find('\t') == 4;
  };
  // A table with sub-steps holds several rows of a stamp: the k-th of the
  // part is compared with the k-th of the whole run.
  std::map<std::string, std::vector<std::string>> whole;
  for (const std::string& line : Lines(whole_text))
    if (dated(line)) whole[stamp(line)].push_back(line);
  std::map<std::string, std::size_t> seen;
  std::vector<std::string> unlike;
  rows = 0;
  for (const std::string& line : Lines(part_text)) {
    if (!dated(line)) continue;
    ++rows;
    // The count before the increment is the index: the third row of a stamp has k = 2 and is
    // compared with element 2 of the whole run's rows.
    const std::size_t k = seen[stamp(line)]++;
    const auto same = whole.find(stamp(line));
    const bool found = same != whole.end() && k < same->second.size();
    // Rows are compared as text, so the same value written with other digits counts as different.
    if (!found || same->second[k] != line)
      unlike.push_back(line + " -> " + (found ? same->second[k] : "(none)"));
  }
  return unlike;
}

// The search moves on by the length of `part`, which must not be empty or it would never advance;
// "aa" occurs twice in "aaaa".
std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t pos = text.find(part); pos != std::string::npos;
       pos = text.find(part, pos + part.size()))
    ++count;
  return count;
}

}  // namespace torva::test
