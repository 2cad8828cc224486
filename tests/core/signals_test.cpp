#include "core/signals.h"

#include <gtest/gtest.h>

namespace torva {
namespace {

TEST(Signals, InterruptMarksAPendingRequestOnce) {
  volatile std::sig_atomic_t state = 0;
  SetCurrentCommandState(&state);
  ArmCtrlCHandler();
  std::raise(SIGINT);
  EXPECT_EQ(state, 1);
  // The handler leaves the signal ignored until it is armed again.
  state = 4;
  std::raise(SIGINT);
  EXPECT_EQ(state, 4);
  // A non-zero state is left as it is.
  ArmCtrlCHandler();
  std::raise(SIGINT);
  EXPECT_EQ(state, 4);
  SetCurrentCommandState(nullptr);
  ArmCtrlCHandler();
  std::raise(SIGINT);  // no application: nothing to mark, no crash
  DefaultCtrlCHandler();
}

TEST(Signals, GuardIgnoresInterruptWhileAFileIsWorkedOn) {
  volatile std::sig_atomic_t state = 0;
  SetCurrentCommandState(&state);
  {
    CtrlCGuard guard;
    std::raise(SIGINT);
    EXPECT_EQ(state, 0);
  }
  std::raise(SIGINT);
  EXPECT_EQ(state, 1);
  SetCurrentCommandState(nullptr);
  DefaultCtrlCHandler();
}

TEST(Signals, FloatingPointSignalRaisesEveryRegisteredFlag) {
  volatile std::sig_atomic_t soil = 0, snow = 0;
  RegisterFpeFlag(&soil);
  RegisterFpeFlag(&snow);
  ArmFpeHandler();
  std::raise(SIGFPE);
  EXPECT_EQ(soil, 1);
  EXPECT_EQ(snow, 1);
  UnregisterFpeFlag(&soil);
  UnregisterFpeFlag(&snow);
}

volatile int g_numerator = 1;
volatile int g_denominator = 0;

// The hardware fault itself is what is tested, not the sanitizer's report.
__attribute__((no_sanitize("undefined"))) int DivideByZero() { return g_numerator / g_denominator; }

TEST(SignalsDeathTest, IntegerDivisionFaultEndsTheProcess) {
  EXPECT_EXIT(
      {
        ArmFpeHandler();
        volatile int result = DivideByZero();
        (void)result;
      },
      ::testing::ExitedWithCode(kCodeFpeFault), "");
}

}  // namespace
}  // namespace torva
