/*
 * Keeps one process-wide, mutex-guarded table from a copy's path to its line origins, which
 * recording fills and the lookup reads.
 */
#include "app/base/control_lines.h"

#include <map>
#include <mutex>
#include <utility>

namespace torva {

namespace {

struct CopyLines {
  std::string control_file;
  std::vector<long> origin;
};

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

// Callers hold Lock() for as long as they use the returned reference.
std::map<std::string, CopyLines>& Copies() {
  static std::map<std::string, CopyLines> copies;
  return copies;
}

}  // namespace

void RecordCopyLines(const std::string& copy, const std::string& control_file,
                     std::vector<long> origin) {
  const std::lock_guard<std::mutex> guard(Lock());
  // Recording the same path again replaces its earlier entry.
  Copies()[copy] = CopyLines{control_file, std::move(origin)};
}

std::string ControlLineWhere(const std::string& path, long line) {
  const std::lock_guard<std::mutex> guard(Lock());
  const auto found = Copies().find(path);
  if (found != Copies().end() && line >= 1 &&
      static_cast<std::size_t>(line) <= found->second.origin.size())
    return "line " + std::to_string(found->second.origin[static_cast<std::size_t>(line - 1)]) +
           " of " + found->second.control_file;
  return "line " + std::to_string(line) + " of " + path;
}

}  // namespace torva
