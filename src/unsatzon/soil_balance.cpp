/*
 * Adds up, in one static object per process, the seconds of the soil loop, of the wait behind it
 * and of each row, and prints them when that object is destroyed at normal process end. A
 * SoilBalanceClock must be built before the rows run, since its constructor sizes the vector that
 * AddSoilRowSeconds writes to; Stop then closes the sub-step.
 */
#include "unsatzon/soil_balance.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "grids/distribution.h"

namespace torva {

namespace {

struct SoilBalanceSums {
  bool on = std::getenv("TORVA_SOIL_BALANCE") != nullptr;
  long sub_steps = 0;
  int rows = 0;
  double loop = 0.0;
  double wait = 0.0;
  // Seconds per row, by row number; sized before the row loops run.
  std::vector<double> row_seconds;
  ~SoilBalanceSums() {
    if (!on || sub_steps == 0) return;
    std::fprintf(stderr,
                 "soil balance: process %d of %d, %d rows: %ld sub-steps, soil loop %.3f s, "
                 "wait %.3f s\n",
                 par::Rank(), par::Size(), rows, sub_steps, loop, wait);
    for (std::size_t r = 0; r < row_seconds.size(); ++r)
      if (row_seconds[r] > 0.0)
        std::fprintf(stderr, "soil row cost: %zu %.6f\n", r, row_seconds[r]);
  }
};

SoilBalanceSums& SoilBalance() {
  static SoilBalanceSums sums;
  return sums;
}

}  // namespace

bool SoilBalanceOn() { return SoilBalance().on; }

void AddSoilRowSeconds(int row, double seconds) {
  SoilBalanceSums& b = SoilBalance();
  // With the switch off the vector stays empty, so every row is dropped here.
  if (row >= 0 && static_cast<std::size_t>(row) < b.row_seconds.size())
    b.row_seconds[static_cast<std::size_t>(row)] += seconds;
}

SoilBalanceClock::SoilBalanceClock(int last_row) {
  SoilBalanceSums& b = SoilBalance();
  // Only grows, so seconds already booked are kept: a last row of 9 gives 10 entries.
  if (b.on && last_row >= 0 && b.row_seconds.size() <= static_cast<std::size_t>(last_row))
    b.row_seconds.resize(static_cast<std::size_t>(last_row) + 1, 0.0);
}

void SoilBalanceClock::Stop(int rows) {
  SoilBalanceSums& b = SoilBalance();
  if (!b.on) return;
  // Taken before the barrier, so that waiting is not booked as loop time.
  const auto loop_end = std::chrono::steady_clock::now();
  par::Barrier();
  const auto wait_end = std::chrono::steady_clock::now();
  b.loop += std::chrono::duration<double>(loop_end - start_).count();
  b.wait += std::chrono::duration<double>(wait_end - loop_end).count();
  b.rows = rows;
  ++b.sub_steps;
}

}  // namespace torva
