#include "core/signals.h"

#include <unistd.h>

#include <array>
#include <cstring>

namespace torva {

namespace {

volatile std::sig_atomic_t* g_command_state = nullptr;

constexpr std::size_t kMaxFpeFlags = 32;
std::array<volatile std::sig_atomic_t*, kMaxFpeFlags> g_fpe_flags{};

void WriteOut(const char* text) {
  ssize_t ignored = ::write(STDOUT_FILENO, text, std::strlen(text));
  (void)ignored;
}

}  // namespace

void SetCurrentCommandState(volatile std::sig_atomic_t* state) { g_command_state = state; }

void RegisterFpeFlag(volatile std::sig_atomic_t* flag) {
  for (auto& slot : g_fpe_flags) {
    if (slot == nullptr) {
      slot = flag;
      return;
    }
  }
}

void UnregisterFpeFlag(volatile std::sig_atomic_t* flag) {
  for (auto& slot : g_fpe_flags)
    if (slot == flag) slot = nullptr;
}

int ExchangeCommandState(volatile std::sig_atomic_t& state, int value) {
  return __atomic_exchange_n(&state, value, __ATOMIC_SEQ_CST);
}

void CtrlCHandler(int) {
  std::signal(SIGINT, SIG_IGN);
  volatile std::sig_atomic_t* state = g_command_state;
  // The handler may run on any thread: the state goes from 0 to 1 in one
  // step, so that it never overwrites a value the time loop stores meanwhile.
  std::sig_atomic_t none = 0;
  if (state != nullptr &&
      __atomic_compare_exchange_n(state, &none, 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
    WriteOut("\nCntr-C pressed! please wait...\n\n");
}

void FpeHandler(int, siginfo_t* info, void*) {
  // The first registered flag belongs to the soil model: once it is set the
  // fault has been reported already.
  bool already = false;
  for (auto* flag : g_fpe_flags)
    if (flag != nullptr) {
      already = *flag != 0;
      break;
    }
  if (!already) {
    for (auto* flag : g_fpe_flags)
      if (flag != nullptr) *flag = 1;
    WriteOut("floating point error\n");
  }
  // A fault raised by an instruction would be raised again on return, so it
  // ends the process; a signal sent by another process can be resumed.
  if (info != nullptr && info->si_code > 0) {
    WriteOut("floating point fault cannot be resumed, the program ends\n");
    _exit(kCodeFpeFault);
  }
}

void ArmCtrlCHandler() { std::signal(SIGINT, CtrlCHandler); }
void IgnoreCtrlC() { std::signal(SIGINT, SIG_IGN); }
void DefaultCtrlCHandler() { std::signal(SIGINT, SIG_DFL); }

void ArmFpeHandler() {
  struct sigaction action {};
  action.sa_sigaction = FpeHandler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
}

}  // namespace torva
