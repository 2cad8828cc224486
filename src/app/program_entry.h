// The program entry shared by torvavzo and torvavcz.
#pragma once

#include <string>

#include "app/base/dump_options.h"

namespace torva {

class DiagStream;

// Options of the command line that are not control files.
struct CommandLineOptions {
  std::string diag_file;  // "-diagfile:"; empty gives the default name
  int diag_level = 4;     // "-diaglevel:" threshold, 0 (FATAL) to 4 (DEBUG)
  int diag_file_pos = 0;  // argument positions of the two options, 0 if absent
  int diag_level_pos = 0;
  bool help = false;     // "--help": the usage, and no model run
  bool version = false;  // "--version": the version entry, and no model run
};

CommandLineOptions ScanOptions(int argc, const char* const* argv);
// Level threshold of a "-diaglevel:" word: FATAL 0 ... INFO 3, anything else 4.
int DiagLevelFromWord(std::string word);
// True when the argument is one of the dump options.
bool IsDumpOption(const std::string& arg);
// Reads the dump options; an unreadable maximum is FATAL 1061.
DumpOptions ParseDumpOptions(DiagStream& diag, int argc, const char* const* argv);

// Runs the program: returns the exit status after a normal end; a fatal
// error ends all processes with its code and does not return.
int RunProgram(int argc, char** argv);

}  // namespace torva
