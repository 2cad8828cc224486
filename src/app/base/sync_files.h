// Synchronisation with an external model through files: the wait for the
// partner's command file and the reply files the model writes. Process 0
// alone calls these; the time loop applies the command they return.
#pragma once

#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace torva {

class DiagStream;

// Command states of the application that the partner's file can set.
inline constexpr int kCommandContinue = 0;           // go on
inline constexpr int kCommandFinish = 1;             // stop at the end of this step
inline constexpr int kCommandStopWithoutSaving = 2;  // stop now, nothing written
inline constexpr int kCommandSaveAndContinue = 3;    // flush all buffers and go on

// Content of the finish files at the end of the period.
inline constexpr std::string_view kFinishContent = "Command=Finish;";
// Stem of the temporary file a reply is written to before it is renamed.
inline constexpr std::string_view kTemporarySemaphore = "Torva_Vex_temporary_semaphore.file";
// Characters of the partner's first line that are looked at.
inline constexpr std::size_t kSyncLineLimit = 2400;

// The command state after the first line of the partner's file: the word
// after "Command=" (letters, digits and '_') is searched for
// "SaveAndContinue", "Continue", "Finish" and "StopWithoutSaving" in this
// order; without any of them, or without "Command=", `current` stays.
int CommandFromLine(std::string_view line, int current);

// What the wait needs from its surroundings; tests replace the pause and the
// keyboard.
struct WaitHooks {
  // Pauses between two looks; null: the thread sleeps.
  std::function<void(std::chrono::milliseconds)> pause;
  // Where the answer to the Ctrl-C question is read; null: standard input.
  std::istream* input = nullptr;
};

// Waits until the file at `path` can be opened, pausing `interval_ms`
// between the looks, and returns the command state its first line sets
// (also stored in `command_state`). An interrupt while waiting (a state other
// than 0) asks whether to cancel: answer 2 ends with code 98, 1 and 3 ask
// again after the next look, anything else waits on. The file stays.
int WaitForFile(DiagStream& diag, const std::string& path, long interval_ms,
                volatile std::sig_atomic_t& command_state, const WaitHooks& hooks = {});

// The temporary name a reply to `target` is first written under: in the
// directory of `target`, with the process id, so that runs in one directory
// never share it.
std::string TemporarySemaphoreName(const std::string& target);

// Writes `content` (without a line end) to the temporary name and renames
// it to `target`, replacing an existing file, so that the partner never sees
// a half-written reply. A failure is FATAL (code 18) naming the file.
void WriteSemaphore(DiagStream& diag, const std::string& target, std::string_view content);
// The same with the content "Command=Finish;".
void WriteFinishSemaphore(DiagStream& diag, const std::string& target);

// Busy-waits until the processor clock has advanced by `ticks` and returns
// the last clock value read.
std::clock_t Delay(std::clock_t ticks);

}  // namespace torva
