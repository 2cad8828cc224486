// Interrupt (Ctrl-C) and floating-point-exception handling. The handlers only
// store small integers and write to standard output; the time loop reads the
// command state between steps.
#pragma once

#include <csignal>

#include "core/error_codes.h"

namespace torva {

// The command state of the application being run; the interrupt handler sets
// it from 0 to 1. Pass nullptr when the application is deleted.
void SetCurrentCommandState(volatile std::sig_atomic_t* state);

// Sets the command state to `value` and returns what it held, in one step that
// the interrupt handler cannot split: an interrupt marked meanwhile is either
// returned or stays in the state, never lost.
int ExchangeCommandState(volatile std::sig_atomic_t& state, int value);

// Flags the floating-point-exception handler raises. Sub-models register
// theirs and unregister them before they are destroyed.
void RegisterFpeFlag(volatile std::sig_atomic_t* flag);
void UnregisterFpeFlag(volatile std::sig_atomic_t* flag);

void CtrlCHandler(int signal);
void FpeHandler(int signal, siginfo_t* info, void* context);

// Installs CtrlCHandler for the interrupt signal.
void ArmCtrlCHandler();
// Ignores the interrupt signal (while a file is written or read).
void IgnoreCtrlC();
// Sets the interrupt signal to its default action.
void DefaultCtrlCHandler();
// Installs FpeHandler for the floating-point-exception signal.
void ArmFpeHandler();

// Ignores the interrupt signal for its lifetime and installs the handler
// again at its end: wraps every grid, stack and table file operation.
class CtrlCGuard {
 public:
  CtrlCGuard() { IgnoreCtrlC(); }
  ~CtrlCGuard() { ArmCtrlCHandler(); }
  CtrlCGuard(const CtrlCGuard&) = delete;
  CtrlCGuard& operator=(const CtrlCGuard&) = delete;
};

}  // namespace torva
