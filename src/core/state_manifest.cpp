/*
 * Keeps one process-wide registry of state files and turns it into a text manifest per folder,
 * which a continued run is checked against. On the writer side, the first file of a state write in
 * a folder puts the incomplete mark there, each file in place adds a pending line, and
 * WriteStateManifests merges the gathered lines and replaces the mark with the full list. On the
 * reader side, SetManifestReader stores program and start, and CheckStateFileFolder has
 * CheckStateManifest compare them, then the sizes and checksums. Writer and reader share the text
 * formats here, so both must change together.
 */
#include "core/state_manifest.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>

#include "core/calendar.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/whole_file.h"

namespace torva {

namespace {

constexpr char kHeadLine[] = "torva state manifest";
constexpr char kComplete[] = "complete";
constexpr char kIncomplete[] =
    "incomplete (a run began to write a new state here and has not put all of its files in "
    "place)";
// The leading "#" matters: CheckStateManifest takes the lines before it as the head and those
// after it as the file list.
constexpr char kFileHead[] = "# size [bytes]  checksum (FNV-1a 64)  written after step  file";

struct Entry {
  std::uint64_t size = 0;
  std::uint64_t checksum = 0;
  std::string step;
};

struct Registry {
  // Off until a program run turns it on: writers used alone leave no mark.
  bool writer = false;
  std::string program = "torva";
  // Every state file of the run by folder and name, as last written.
  std::map<std::string, std::map<std::string, Entry>> files;
  // Folders whose manifest is marked incomplete in the state write now.
  std::set<std::string> marked;
  // This process's files since the last manifests.
  std::string pending;
  // The paths of every state file this process put into place.
  std::set<std::string> paths;
  // The folders checked in this run, by their absolute path.
  std::set<std::string> checked;
  // The run that reads states; off until one is set.
  bool reader = false;
  std::string reader_program;
  ModelDate start;
};

// Built on the first call, so it is ready whichever caller comes first.
Registry& State() {
  static Registry registry;
  return registry;
}

// Per thread: a scope marks the files its own thread writes.
thread_local int state_scopes = 0;

std::pair<std::string, std::string> FolderAndName(const std::string& path) {
  return {StateFolder(path), std::filesystem::path(path).filename().string()};
}

std::string ManifestPath(const std::string& folder) { return folder + "/" + kStateManifestName; }

// Sixteen lower-case digits with leading zeros; the reader compares checksums as this text, so
// width and case must stay fixed.
std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

void WriteManifest(DiagStream& diag, const std::string& folder, const std::string& body) {
  WholeFile file(ManifestPath(folder), "w");
  // Written inside the write of a state file, but no part of the state.
  file.SetState(false);
  if (!file.is_open())
    LostWriteFatal(diag, ManifestPath(folder), "it cannot be created in the state folder");
  std::fputs(body.c_str(), file.get());
  file.Commit(diag);
}

std::string Head(const std::string& status) {
  std::ostringstream text;
  text << kHeadLine << "\nprogram             " << State().program << "\nstatus              "
       << status << "\n";
  return text.str();
}

// "key   value" of the head lines: the value of `key`, empty when absent.
std::string HeadValue(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& line : lines) {
    // The key must start the line and be followed by a blank, so "step" does not match the line
    // "state after step". The value runs to the end of the line and may hold blanks itself.
    if (line.rfind(key, 0) != 0 || line.size() <= key.size() || line[key.size()] != ' ') continue;
    const std::size_t from = line.find_first_not_of(' ', key.size());
    return from == std::string::npos ? std::string() : line.substr(from);
  }
  return {};
}

ManifestCheck Fault(int code, std::string text) { return ManifestCheck{code, std::move(text), {}}; }

}  // namespace

std::string StateFolder(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// The running value stays in hash_, so a file added in pieces gives the same sum as one added
// whole. The product wraps modulo 2^64, as unsigned arithmetic does.
void Fnv1a64::Add(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::uint64_t h = hash_;
  for (std::size_t i = 0; i < size; ++i) {
    h ^= bytes[i];
    h *= 1099511628211ULL;
  }
  hash_ = h;
}

bool FileChecksum(const std::string& path, std::uint64_t& size, std::uint64_t& checksum) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  Fnv1a64 hash;
  size = 0;
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    hash.Add(buffer, n);
    size += n;
  }
  // fread returns 0 at the end of the file and on an error alike; ferror tells a short read from a
  // whole one.
  const bool ok = std::ferror(in) == 0;
  std::fclose(in);
  checksum = hash.value();
  return ok;
}

// A counter instead of a flag, so that the end of an inner scope leaves an outer one active.
StateWriteScope::StateWriteScope() { ++state_scopes; }
StateWriteScope::~StateWriteScope() { --state_scopes; }
bool StateWriteScope::Active() { return state_scopes > 0; }

// CheckStateManifest compares this text as it stands with the run's start and reads it back from
// the file lines as three fields parted by blanks (day, hour, "h").
std::string ManifestDateText(const ModelDate& d) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d h", d.year, d.month, d.day, d.hour);
  return text;
}

// Works on its own copy of the date and only goes forward; `hours` must not be negative.
// 2023-12-31 24 h plus 24 hours gives 2024-01-01 24 h.
ModelDate HoursLater(ModelDate d, long hours) {
  const auto next_day = [&d] {
    if (++d.day > calendar::DaysInMonth(d.month, d.year)) {
      d.day = 1;
      if (++d.month > 12) {
        d.month = 1;
        ++d.year;
      }
    }
  };
  // Whole days keep the hour stamp (daily steps are stamped 24 h).
  if (hours % 24 == 0) {
    for (long k = 0; k < hours / 24; ++k) next_day();
    return d;
  }
  // Here hour 24 becomes hour 0 of the next day: 18 h plus 6 hours gives 24, so the stamp is 00 h
  // one day later.
  long hour = d.hour + hours;
  while (hour >= 24) {
    hour -= 24;
    next_day();
  }
  d.hour = static_cast<int>(hour);
  return d;
}

void SetManifestWriter(bool writes, const std::string& program) {
  // What was written before (the set-up's derived grids) is no state: a run
  // that goes on in place writes those again before it checks its state.
  State().paths.clear();
  State().pending.clear();
  State().writer = writes;
  State().program = program;
}

void BeforeStateFileInPlace(DiagStream& diag, const std::string& path) {
  Registry& r = State();
  if (!r.writer) return;
  const std::string folder = FolderAndName(path).first;
  // insert tells whether the folder is new in this state write; later files find the mark already
  // there. WriteStateManifests empties the set, so the next state write marks the folder again.
  if (!r.marked.insert(folder).second) return;
  WriteManifest(diag, folder, Head(kIncomplete));
}

// The path is compared as spelled, so a later write must use the same spelling to be recognised.
bool IsWrittenStateFile(const std::string& path) { return State().paths.count(path) != 0; }

void NoteWrittenStateFile(const std::string& path, std::uint64_t size, std::uint64_t checksum) {
  State().paths.insert(path);
  const auto [folder, name] = FolderAndName(path);
  // Noted whether or not this process writes manifests. Tabs part the fields, so that blanks in
  // folder and file names come through; the order is the one WriteStateManifests splits by.
  State().pending +=
      folder + '\t' + std::to_string(size) + '\t' + Hex(checksum) + '\t' + name + '\n';
}

std::string TakePendingStateLines() { return std::exchange(State().pending, {}); }

void WriteStateManifests(DiagStream& diag, const std::vector<std::string>& lines,
                         const ModelDate& state_date, long step_hours) {
  Registry& r = State();
  // Starts from the folders marked incomplete, so that each of them gets a complete manifest;
  // folders named in the lines of other processes join below.
  std::set<std::string> folders = std::exchange(r.marked, {});
  const std::string step = ManifestDateText(state_date);
  for (const std::string& text : lines) {
    std::istringstream in(text);
    std::string folder, size, checksum, name;
    while (std::getline(in, folder, '\t') && std::getline(in, size, '\t') &&
           std::getline(in, checksum, '\t') && std::getline(in, name)) {
      // A file written again replaces its entry, while one not written this time keeps its old
      // entry and step, so the manifest still lists the whole state of the folder.
      r.files[folder][name] = Entry{std::stoull(size), std::stoull(checksum, nullptr, 16), step};
      folders.insert(folder);
    }
  }
  if (!r.writer) return;
  for (const std::string& folder : folders) {
    std::ostringstream body;
    const auto& files = r.files[folder];
    body << Head(kComplete) << "state after step    " << step << "\n"
         << "next step           " << ManifestDateText(HoursLater(state_date, step_hours)) << "\n"
         << "files               " << files.size() << "\n"
         << kFileHead << "\n";
    // The map is sorted by name, so the order of the list does not depend on which process wrote
    // first.
    for (const auto& [name, e] : files) {
      char size[32];
      std::snprintf(size, sizeof size, "%14" PRIu64, e.size);
      body << size << "  " << Hex(e.checksum) << "  " << e.step << "  " << name << "\n";
    }
    WriteManifest(diag, folder, body.str());
  }
}

// Returns the first fault found, the head before the files, so that a wrong program or date is
// reported without reading any state file.
ManifestCheck CheckStateManifest(const std::string& folder, const std::string& program,
                                 const ModelDate& start) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
  // The normalised absolute path makes "out" and "./out" one folder. It is entered before the
  // check runs, so a second call for the folder returns an empty result at once.
  const std::string key = error ? folder : absolute.lexically_normal().string();
  if (!State().checked.insert(key).second) return {};
  const std::string manifest = ManifestPath(folder);
  std::ifstream in(manifest);
  if (!in) {
    ManifestCheck check;
    check.warning = "the state in \"" + folder + "\" has no state manifest \"" + manifest +
                    "\" (a state written before states carried one): its files are read "
                    "without a check that they are whole and of one date";
    return check;
  }
  std::vector<std::string> head;
  std::vector<std::string> rows;
  std::string line;
  bool in_files = false;
  while (std::getline(in, line)) {
    if (line.rfind("#", 0) == 0) {
      in_files = true;
      continue;
    }
    (in_files ? rows : head).push_back(line);
  }
  const std::string where = "the state manifest \"" + manifest + "\"";
  if (head.empty() || head.front() != kHeadLine)
    return Fault(kCodeStorageContent,
                 where + " does not begin with \"" + kHeadLine + "\" (expected a manifest)");
  const std::string status = HeadValue(head, "status");
  // Tested before program and date because the incomplete mark holds no "next step" or "files"
  // line and would otherwise be reported as a wrong date.
  if (status != kComplete)
    return Fault(kCodeStorageContent, "the state in \"" + folder + "\" is not whole: " + where +
                                          " gives the status \"" + status +
                                          "\" (a run ended while it wrote the state); expected a "
                                          "complete state");
  const std::string writer = HeadValue(head, "program");
  if (writer != program)
    return Fault(kCodeStorageContent, "the state in \"" + folder + "\" was written by " + writer +
                                          " (" + where + "), this run is " + program);
  // With daily steps, a state after 2020-12-31 24 h names 2021-01-01 24 h here, and the run must
  // start with exactly that step.
  const std::string next = HeadValue(head, "next step");
  if (next != ManifestDateText(start))
    return Fault(kCodeStorageContent,
                 "the state in \"" + folder + "\" was written after step " +
                     HeadValue(head, "state after step") + " and goes on with step " + next + " (" +
                     where + "), but this run starts with step " + ManifestDateText(start));
  // Catches a list that was cut short or added to; a head without the line gives an empty count,
  // which fails as well.
  const std::string count = HeadValue(head, "files");
  if (count != std::to_string(rows.size()))
    return Fault(kCodeStorageContent, where + " lists " + std::to_string(rows.size()) +
                                          " files, its head says \"" + count + "\"");
  for (const std::string& row : rows) {
    std::istringstream fields(row);
    std::uint64_t size = 0;
    std::string checksum, day, hour, unit, name;
    // The name is the rest of the line, so it may hold blanks. The step is read for its form only
    // and not compared, since a file may stem from an earlier state write.
    if (!(fields >> size >> checksum >> day >> hour >> unit) || unit != "h" ||
        !std::getline(fields >> std::ws, name) || name.empty())
      return Fault(kCodeStorageContent, where + " holds the line \"" + row +
                                            "\" (expected size, checksum, step and file name)");
    const std::string path = folder + "/" + name;
    std::uint64_t found_size = 0, found_checksum = 0;
    if (!std::filesystem::exists(path))
      return Fault(kCodeGridOpen, "the state file \"" + path + "\" listed in " + where +
                                      " is missing (the state is not whole)");
    if (!FileChecksum(path, found_size, found_checksum))
      return Fault(kCodeGridOpen,
                   "the state file \"" + path + "\" listed in " + where + " cannot be read");
    // The size is compared first, so that the checksum message can state that the sizes agree.
    if (found_size != size)
      return Fault(kCodeStorageContent, "the state file \"" + path + "\" has " +
                                            std::to_string(found_size) + " bytes, " + where +
                                            " lists " + std::to_string(size) +
                                            " (it is not the file of that state)");
    if (Hex(found_checksum) != checksum)
      return Fault(kCodeStorageContent, "the state file \"" + path + "\" has the checksum " +
                                            Hex(found_checksum) + ", " + where + " lists " +
                                            checksum + " (same size, other content)");
  }
  return {};
}

void SetManifestReader(bool reads, const std::string& program, const ModelDate& start) {
  Registry& r = State();
  r.reader = reads;
  r.reader_program = program;
  r.start = start;
}

void CheckStateFileFolder(DiagStream& diag, const std::string& path) {
  // Readers may note their files from several threads, like the input files.
  static std::mutex lock;
  ManifestCheck check;
  {
    // Held during the whole check: a second thread asking for the same folder waits until its
    // files have been compared instead of reading them early. It is released before Fatal or the
    // warning.
    const std::lock_guard<std::mutex> guard(lock);
    const Registry& r = State();
    if (!r.reader) return;
    check = CheckStateManifest(StateFolder(path), r.reader_program, r.start);
  }
  if (check.code != 0) Fatal(diag, check.code, check.text);
  if (!check.warning.empty() && diag.rank() == 0)
    diag << "WARNING: " << check.warning << "[end-entry]";
}

// Empties the lists only; the writer and reader settings stay until they are set again.
void ForgetStateManifests() {
  Registry& r = State();
  r.files.clear();
  r.marked.clear();
  r.pending.clear();
  r.paths.clear();
  r.checked.clear();
}

}  // namespace torva
