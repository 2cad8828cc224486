// Reading the fixed lending schedule of TORVA_SOIL_LEND.
#include "unsatzon/soil_lending_schedule.h"

#include <charconv>

namespace torva {

namespace {

// Reads a non-negative integer at the front of `text` and drops it.
bool TakeInt(std::string_view& text, int& value) {
  const char* end = text.data() + text.size();
  const auto [next, error] = std::from_chars(text.data(), end, value);
  // Fails on an empty text, a number too large for int or a negative one, leaving `text` as it
  // was.
  if (error != std::errc() || value < 0) return false;
  text.remove_prefix(static_cast<std::size_t>(next - text.data()));
  return true;
}

bool TakeChar(std::string_view& text, char expected) {
  if (text.empty() || text.front() != expected) return false;
  text.remove_prefix(1);
  return true;
}

// "<lender>><borrower>:<row>[-<row>]", the whole text.
bool ParseLoan(std::string_view text, ScheduledLoan& loan) {
  // "0>2:5-9" gives lender 0, borrower 2 and rows 5 to 9.
  if (!TakeInt(text, loan.lender) || !TakeChar(text, '>') || !TakeInt(text, loan.borrower) ||
      !TakeChar(text, ':') || !TakeInt(text, loan.first_row))
    return false;
  loan.last_row = loan.first_row;
  // Without a '-' the text is untouched and the loan keeps its single row; a '-' must be followed
  // by a number.
  if (TakeChar(text, '-') && !TakeInt(text, loan.last_row)) return false;
  return text.empty() && loan.first_row >= 1 && loan.last_row >= loan.first_row;
}

// Splits `text` at `separator` into its pieces (an empty text gives none).
std::vector<std::string_view> Split(std::string_view text, char separator) {
  // The pieces are views into the caller's characters. A separator at the end yields a last empty
  // piece.
  std::vector<std::string_view> pieces;
  if (text.empty()) return pieces;
  for (;;) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

// "3:0>1:4;9:" gives one loan from step 3 and an entry without loans at step 9. An empty text is
// valid and gives no entries.
std::optional<SoilLendingSchedule> ParseSoilLendingSchedule(std::string_view text) {
  SoilLendingSchedule schedule;
  if (text == "off") {
    schedule.off = true;
    return schedule;
  }
  for (std::string_view piece : Split(text, ';')) {
    if (piece.empty()) continue;  // a trailing ';'
    SoilLendingEntry entry;
    if (!TakeInt(piece, entry.step) || entry.step < 1 || !TakeChar(piece, ':')) return std::nullopt;
    // EntryInForce depends on strictly rising steps.
    if (!schedule.entries.empty() && entry.step <= schedule.entries.back().step)
      return std::nullopt;
    for (std::string_view loan_text : Split(piece, ',')) {
      ScheduledLoan loan;
      // Unlike an empty entry, an empty loan, as after a trailing ',', rejects the text.
      if (!ParseLoan(loan_text, loan)) return std::nullopt;
      entry.loans.push_back(loan);
    }
    schedule.entries.push_back(std::move(entry));
  }
  return schedule;
}

// With entries at 3 and 9, step 5 gets the first. The pointer refers into `schedule` and must not
// outlive its entries.
const SoilLendingEntry* EntryInForce(const SoilLendingSchedule& schedule, int step) {
  const SoilLendingEntry* in_force = nullptr;
  for (const SoilLendingEntry& entry : schedule.entries)
    if (entry.step <= step) in_force = &entry;
  return in_force;
}

}  // namespace torva
