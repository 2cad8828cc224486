/*
 * Exchanges semaphore files with an external partner. The waiting side polls until the partner's
 * file can be opened, then turns a command in its first line into the new command state; while the
 * file is missing, a state other than continue leads to a question at the console. The writing
 * side fills a temporary file and renames it onto the target, so that a polling reader does not
 * meet half-written content.
 */
#include "app/base/sync_files.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <thread>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/signals.h"

namespace torva {

namespace {

bool IsCommandChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The first line of the file, at most kSyncLineLimit characters.
std::string FirstLine(std::FILE* file) {
  std::string line;
  // The character that ends the loop, be it a line end or one beyond the limit, is read but not
  // stored.
  for (int c = std::getc(file); c != EOF && c != '\n' && line.size() < kSyncLineLimit;
       c = std::getc(file))
    line.push_back(static_cast<char>(c));
  return line;
}

// The digit the user answers with; anything else counts as 0. Line ends left
// over from an earlier answer are passed over, so that every question waits
// for an answer of its own.
int ReadAnswer(std::istream& in) {
  int c = in.get();
  while (c == '\n' || c == '\r') c = in.get();
  if (c == std::char_traits<char>::eof() || !std::isdigit(c)) return 0;
  return c - '0';
}

// Asks whether to cancel while the partner's file is missing; returns the
// new command state. Answer 2 ends the wait with code 98.
int AskWhileWaiting(DiagStream& diag, const std::string& path, std::istream& in) {
  diag << "SKIP: \n\nCtrl-C pressed while waiting for " + path +
              "\nCancel the model? \n0 = no (continue)\n2 = cancel now without saving "
              "buffers!\n\nchoose one of the above options: "
       << "[end-entry]";
  int answer = ReadAnswer(in);
  if (answer > kCommandSaveAndContinue) answer = kCommandContinue;
  // WaitForFile catches this and passes the code on to Fatal.
  if (answer == kCommandStopWithoutSaving) throw FatalError{kCodeStoppedNow};
  ArmCtrlCHandler();
  return answer;
}

void FailedWrite(DiagStream& diag, const std::string& temporary, const std::string& text) {
  // Removed before Fatal is called, so that a failed write leaves no partial temporary behind; if
  // the file was never created, the failing remove is ignored.
  std::remove(temporary.c_str());
  Fatal(diag, kCodeWriteError, text);
}

}  // namespace

// Reads the word of letters, digits and underscores after the first "Command=", so
// "Command=Finish;x" yields "Finish". The names are matched case-sensitively and anywhere within
// that word. Without the key or a known name, the current state is kept.
int CommandFromLine(std::string_view line, int current) {
  constexpr std::string_view kKey = "Command=";
  const std::size_t at = line.find(kKey);
  if (at == std::string_view::npos) return current;
  std::size_t end = at + kKey.size();
  while (end < line.size() && IsCommandChar(line[end])) ++end;
  const std::string_view word = line.substr(at + kKey.size(), end - at - kKey.size());
  // Must be tested before "Continue", which is contained in "SaveAndContinue".
  if (word.find("SaveAndContinue") != std::string_view::npos) return kCommandSaveAndContinue;
  if (word.find("Continue") != std::string_view::npos) return kCommandContinue;
  if (word.find("Finish") != std::string_view::npos) return kCommandFinish;
  if (word.find("StopWithoutSaving") != std::string_view::npos) return kCommandStopWithoutSaving;
  return current;
}

int WaitForFile(DiagStream& diag, const std::string& path, long interval_ms,
                volatile std::sig_atomic_t& command_state, const WaitHooks& hooks) {
  std::istream& in = hooks.input != nullptr ? *hooks.input : std::cin;
  const std::chrono::milliseconds interval(interval_ms > 0 ? interval_ms : 0);
  try {
    diag << "waiting for external synchronisation file " << path << "...";
    std::FILE* file = nullptr;
    while ((file = std::fopen(path.c_str(), "r")) == nullptr) {
      // The state is shared with the caller and tested after each failed open. An answer other
      // than continue stays in it, so the question comes again if the file is still missing on the
      // next round.
      if (command_state != kCommandContinue) {
        command_state = kCommandContinue;
        command_state = AskWhileWaiting(diag, path, in);
      }
      if (hooks.pause) {
        hooks.pause(interval);
      } else {
        std::this_thread::sleep_for(interval);
      }
      ArmCtrlCHandler();
    }
    diag << "found it! "
         << "[end-entry]";
    const std::string line = FirstLine(file);
    std::fclose(file);
    // Passing the current state keeps a request that came in after the last check, unless the line
    // names a command of its own.
    command_state = CommandFromLine(line, command_state);
    return command_state;
  } catch (const FatalError& failure) {
    Fatal(diag, failure.code, "Exception in Modellapplication::WaitForFile() caught!");
  }
}

std::string TemporarySemaphoreName(const std::string& target) {
  // The temporary lies in the target's directory because rename does not work across file systems.
  // The process number keeps the names of different processes apart, but two writes by one process
  // into the same directory share a name and must not overlap.
  const std::size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  return directory + std::string(kTemporarySemaphore) + "." + std::to_string(::getpid());
}

void WriteSemaphore(DiagStream& diag, const std::string& target, std::string_view content) {
  CtrlCGuard guard;
  const std::string temporary = TemporarySemaphoreName(target);
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr)
    FailedWrite(diag, temporary,
                "cannot create the synchronisation file " + temporary + " for " + target);
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  // Buffered data may reach the disk only on closing, so a full count from fwrite is not enough.
  // The file is closed even after a short write.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed)
    FailedWrite(diag, temporary,
                "cannot write the synchronisation file " + temporary + " for " + target);
  // On POSIX the rename replaces an existing target in one step.
  if (std::rename(temporary.c_str(), target.c_str()) != 0)
    FailedWrite(diag, temporary,
                "cannot rename " + temporary + " to the synchronisation file " + target);
}

void WriteFinishSemaphore(DiagStream& diag, const std::string& target) {
  WriteSemaphore(diag, target, kFinishContent);
}

// Spins on processor time, in units of CLOCKS_PER_SEC per second, not on wall time; a sleep in the
// loop would hardly advance this clock. Zero or negative ticks return at once.
std::clock_t Delay(std::clock_t ticks) {
  const std::clock_t start = std::clock();
  std::clock_t now = start;
  // Without a processor clock there is nothing to wait for.
  while (now != static_cast<std::clock_t>(-1) && now - start < ticks) now = std::clock();
  return now;
}

}  // namespace torva
