// A fixed lending schedule for the soil loop, read from TORVA_SOIL_LEND:
// which cells go to which process from which step on, in place of the plan
// made from measured times. It serves tests and measurements that need the
// loans known beforehand (the results must not change with any schedule).
//
//   TORVA_SOIL_LEND="<entry>;<entry>;..."   <entry> = "<step>:<loan>,<loan>,..."
//   <loan> = "<lender>><borrower>:<row>" or "<lender>><borrower>:<first>-<last>"
//
// From soil step <step> (counted from 1) on, every lendable cell of those grid
// rows that the lender owns is solved by the borrower, until the next entry;
// an entry without loans ("9:") stops lending. "off" lends nothing at all.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace torva {

struct ScheduledLoan {
  int lender = 0;
  int borrower = 0;
  int first_row = 0;
  int last_row = 0;

  friend bool operator==(const ScheduledLoan&, const ScheduledLoan&) = default;
};

struct SoilLendingEntry {
  int step = 1;
  std::vector<ScheduledLoan> loans;

  friend bool operator==(const SoilLendingEntry&, const SoilLendingEntry&) = default;
};

struct SoilLendingSchedule {
  bool off = false;                       // "off": never lend
  std::vector<SoilLendingEntry> entries;  // by rising step
};

// The schedule the text gives, or nothing when the text is malformed (steps
// not rising, a rank or row below its start, stray characters).
std::optional<SoilLendingSchedule> ParseSoilLendingSchedule(std::string_view text);

// The entry in force at soil step `step`, or null before the first.
const SoilLendingEntry* EntryInForce(const SoilLendingSchedule& schedule, int step);

}  // namespace torva
