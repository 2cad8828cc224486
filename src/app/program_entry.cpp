#include "app/program_entry.h"

#include <omp.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "app/application.h"
#include "core/build_stamp.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/signals.h"
#include "grids/distribution.h"

namespace torva {

namespace {

constexpr const char* kVersionNumber = "10.04.07a";
constexpr const char* kLastChange = "25 November 2019 23:30";

constexpr const char* kUsageMpi =
    "\nusage: torvavz[o]<32|64>|torvampi64 <1-st cntrl-file> [<2-nd cntrl-file> ... "
    "[n-th cntrl-file]] [-diagfile:<diagnostics_file> "
    "[-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]] [-dumpmode "
    "[-closeAfterDump|-repairAfterDump]]\n";
constexpr const char* kUsageSerial =
    "\nusage: torvavc[o]<32|64> <1st cntrl-file> [<2nd cntrl-file> ... [n-th cntrl-file]] "
    "[-diagfile:<diagnostics_file> [-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]]\n";

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

void WriteBanner(DiagStream& diag, bool parallel) {
  diag << std::string(76, '-') << "[end-entry]";
  diag << (parallel ? "Torva-Vex (MPI) " : "Torva-Vex (OpenMP) ") << "[end-entry]";
  diag << "64-bit Version on Linux [end-entry]";
  diag << "Version: " << (parallel ? "Richards " : "Topmodel ") << kVersionNumber
       << ", last change: " << kLastChange << " compiled at " << CompiledAt() << "[end-entry]";
  if (parallel)
    diag << "Best wishes for your application!\n\n" << std::string(75, '-') << "[end-entry]";
  std::cout.flush();
}

struct ThreadRecord {
  int rank = 0;
  int threads = 0;
};

void ReportOpenMPThreads(ThreadRecord& record) {
#pragma omp parallel default(none) shared(record)
  {
    std::printf("This is OpenMP thread %d\n", omp_get_thread_num());
#pragma omp barrier
    if (omp_get_thread_num() == 0) {
      record.threads = omp_get_num_threads();
      std::printf("*** There are %d OpenMP threads total for MPI process %d\n", record.threads,
                  record.rank);
    }
  }
}

void ReportProcesses(DiagStream& diag) {
  if (par::Rank() == 0)
    diag << "\n this is the MPI-Version of Torva, here is instance " << 1 << " of " << par::Size()
         << "[end-entry]";
  else
    std::printf("\n this is the MPI-Version of Torva, here is instance %d of %d\n", par::Rank() + 1,
                par::Size());
  std::fflush(stdout);
  ThreadRecord record;
  record.rank = par::Rank();
  ReportOpenMPThreads(record);
  std::cout.flush();
  std::fflush(nullptr);
}

// The usage entry; asked for by "--help" it is information, not a failure.
void WriteUsage(DiagStream& diag, bool parallel, bool asked = false) {
  const std::string usage = parallel ? kUsageMpi : kUsageSerial;
  if (asked) {
    diag << "INFO: " + usage << "[end-entry]";
  } else {
    FatalEntry(diag, usage);
  }
  if (!parallel) return;
  diag << "INFO: \n-dumpmode: if soil moisture or soil temperatures or hydraulic head (all in "
          "Richards approach only) leave the expected range, a dumpfile is written containing "
          "the actual internal registers (can be used for debugging) "
       << "\n-closeAfterDump: Torva stops the program execution immediately (usefull to prevent "
          "the hard disk from being filled up with dumpfiles)"
       << "\n-repairAfterDump: let Torva try to repair the unexpected results, e.g. a soil "
          "temperature that is higher or lower than that of both neighboring soil layers will "
          "be set to the maxumum/minimum of the neighboring layers etc. Although the error is "
          "repaired it may well happen that the hard disk is flooded with other dump files."
       << "[end-entry]";
}

// The application the interrupt handler marks, while it exists: also when a
// fatal error leaves the run, the handler never reaches a deleted one.
class CurrentApplication {
 public:
  explicit CurrentApplication(ModellApplication& app) {
    SetCurrentCommandState(app.command_state());
  }
  ~CurrentApplication() { SetCurrentCommandState(nullptr); }
  CurrentApplication(const CurrentApplication&) = delete;
  CurrentApplication& operator=(const CurrentApplication&) = delete;
};

// Runs one control file: construction, time loop, end of run, deletion.
int RunControlFile(DiagStream& diag, const DumpOptions& dump, int argc, char** argv, int index) {
  std::unique_ptr<ModellApplication> app = MakeModellApplication(diag);
  app->SetDumpOptions(dump);
  app->init(argc, argv, index);
  const CurrentApplication current(*app);
  ArmCtrlCHandler();
  if (par::IsParallelBuild()) ArmFpeHandler();
  const int exit_code = app->run();
  app->ClearMemory();
  return exit_code;
}

// Threads waiting for work sleep, unless the environment sets the wait
// itself (OMP_WAIT_POLICY or GOMP_SPINCOUNT): libgomp's own default spins a
// while first, and on cores shared with other work the spinning threads take
// the cores from those that compute (bench/README.md, "Shared cores").
// libgomp reads the setting when it is loaded, before main, so the program
// starts itself once more with it; where that fails, the run goes on with
// the runtime's default.
void DefaultToSleepingThreads(char** argv) {
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
  if (setenv("OMP_WAIT_POLICY", "passive", 0) != 0) return;
  execv("/proc/self/exe", argv);
}

}  // namespace

int DiagLevelFromWord(std::string word) {
  for (char& c : word)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (word == "FATAL") return 0;
  if (word == "ERROR") return 1;
  if (word == "WARNING") return 2;
  if (word == "INFO") return 3;
  return 4;
}

CommandLineOptions ScanOptions(int argc, const char* const* argv) {
  CommandLineOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.compare(0, 11, "-diaglevel:") == 0) {
      options.diag_level = DiagLevelFromWord(arg.substr(11));
      options.diag_level_pos = i;
    } else if (arg.compare(0, 10, "-diagfile:") == 0) {
      options.diag_file = arg.substr(10);
      options.diag_file_pos = i;
    } else if (arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    }
  }
  return options;
}

bool IsDumpOption(const std::string& arg) {
  return Contains(arg, "-dumpmode") || Contains(arg, "-closeAfterDump") ||
         Contains(arg, "-repairAfterDump");
}

DumpOptions ParseDumpOptions(DiagStream& diag, int argc, const char* const* argv) {
  DumpOptions dump;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (Contains(arg, "-dumpmode")) {
      dump.dump_mode = true;
      std::size_t colon = arg.find(':');
      if (colon == std::string::npos) continue;
      const char* text = arg.c_str() + colon + 1;
      char* end = nullptr;
      errno = 0;
      long value = std::strtol(text, &end, 10);
      if (end == text || errno == ERANGE)
        Fatal(diag, kCodeDumpArgument,
              "Error in argument list: invalid number of max dumpfiles given in argument " + arg);
      dump.max_dump_files = value;
      diag << "INFO: max dumpfiles given in argument " << arg << " read as " << value
           << " (dump files are written by the Richards soil model, the snow model and the "
              "surface routing)[end-entry]";
    } else if (Contains(arg, "-closeAfterDump")) {
      dump.close_after_dump = true;
    } else if (Contains(arg, "-repairAfterDump")) {
      dump.repair_after_dump = true;
    }
  }
  return dump;
}

int RunProgram(int argc, char** argv) {
  DefaultToSleepingThreads(argv);
  const bool parallel = par::IsParallelBuild();
  par::Init(&argc, &argv);
  par::Barrier();
  const CommandLineOptions options = ScanOptions(argc, argv);
  auto diag = std::make_unique<DiagStream>();
  int code = 0;
  try {
    diag->open(options.diag_file, options.diag_level, {par::Rank(), par::Size(), parallel});
    WriteBanner(*diag, parallel);
    if (parallel) ReportProcesses(*diag);
    if (argc < 2) {
      WriteUsage(*diag, parallel);
      throw FatalError{kCodeUsage};
    }
    // The banner has given the version entry; "--help" adds the usage.
    // Neither runs a control file, whatever else the command line names.
    const bool no_run = options.help || options.version;
    if (options.help) WriteUsage(*diag, parallel, true);
    DumpOptions dump;
    if (parallel) dump = ParseDumpOptions(*diag, argc, argv);

    int exit_code = 0;
    for (int i = 1; i < argc && !no_run; ++i) {
      if (i == options.diag_file_pos || i == options.diag_level_pos) continue;
      if (parallel && IsDumpOption(argv[i])) continue;
      exit_code = 0;
      exit_code = RunControlFile(*diag, dump, argc, argv, i);
    }
    *diag << "exitcode " << exit_code << "[end-entry]";
    *diag << "o.k.\n\nthe end.[end-entry]";
    diag->close();
    diag.reset();
    par::Finalize();
    return exit_code;
  } catch (const FatalError& e) {
    code = e.code;
  } catch (const std::bad_alloc&) {
    FatalEntry(*diag, "out of memory");
    code = kCodeAlloc;
  }
  FatalEntry(*diag, (parallel ? "Exception " : "Execption ") + std::to_string(code) +
                        " caught at top level!");
  FatalEntry(*diag, "Program aborted with exit code " + std::to_string(code));
  diag->close();
  diag.reset();
  // When every process fails at once, the abort of one of the others would
  // end process 0 before its entries reach the console. They give it time:
  // its own abort ends them at once.
  if (par::Rank() != 0) std::this_thread::sleep_for(std::chrono::seconds(5));
  par::AbortAll(code);
}

}  // namespace torva
