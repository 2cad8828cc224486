// With TORVA_SOIL_BALANCE set in the environment, every process times its
// soil loop, its wait at a barrier right after it (the wait is what the
// slowest process costs the others) and each row of the loop, and writes
// the sums to standard error at its end: one line of loop and wait, then one
// "soil row cost: <row> <seconds>" line per row, the lines that
// "MpiRowCost.dat" takes (bench/README.md, "Partition balance"). Off, it
// does nothing.
#pragma once

#include <chrono>

namespace torva {

// True when TORVA_SOIL_BALANCE is set.
bool SoilBalanceOn();

// Adds the seconds a row of the soil loop took; rows are added by one
// thread each at a time.
void AddSoilRowSeconds(int row, double seconds);

// Times one soil loop of rows up to `last_row`: Stop waits at a barrier
// (collective) and books the loop and the wait.
class SoilBalanceClock {
 public:
  explicit SoilBalanceClock(int last_row);
  void Stop(int rows);

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace torva
