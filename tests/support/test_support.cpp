#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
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
  auto at = std::make_shared<std::size_t>(0);
  return [text, at] {
    if (*at >= text.size()) return std::string();
    const std::size_t end = text.find('\n', *at);
    const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
    std::string piece = text.substr(*at, stop - *at);
    *at = stop;
    return piece;
  };
}

std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string With(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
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

RunResult RunCommand(const std::string& command, const std::string& dir, const std::string& input) {
  TempDir scratch;
  const std::string in_file = scratch.file("stdin");
  WriteFile(in_file, input);
  const std::string full = "cd '" + dir + "' && " + command + " < '" + in_file + "' 2>&1";
  RunResult result;
  FILE* pipe = ::popen(full.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) result.output.append(buf.data(), n);
  int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string Vzo(const std::string& args) { return std::string(TORVA_VZO_PATH) + " " + args; }

std::string MpiRun(int np, const std::string& command) {
  return std::string(TORVA_MPIRUN_PATH) +
         " --allow-run-as-root --oversubscribe --bind-to none --mca mpi_yield_when_idle 1 -np " +
         std::to_string(np) + " " + command;
}

std::string MpiVzo(int np, const std::string& args) { return MpiRun(np, Vzo(args)); }

std::string Vcz(const std::string& args) { return std::string(TORVA_VCZ_PATH) + " " + args; }

std::string SourceDir() { return TORVA_SOURCE_DIR; }

std::vector<std::string> RowsUnlikeTheWholeRun(const std::string& whole_text,
                                               const std::string& part_text, int& rows) {
  // The stamp of a row: year, month, day and hour with their tabs.
  const auto stamp = [](const std::string& line) {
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
    const std::size_t k = seen[stamp(line)]++;
    const auto same = whole.find(stamp(line));
    const bool found = same != whole.end() && k < same->second.size();
    if (!found || same->second[k] != line)
      unlike.push_back(line + " -> " + (found ? same->second[k] : "(none)"));
  }
  return unlike;
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t pos = text.find(part); pos != std::string::npos;
       pos = text.find(part, pos + part.size()))
    ++count;
  return count;
}

}  // namespace torva::test
