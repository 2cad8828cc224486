#include "routing/dataassim_time.h"

namespace torva {

std::optional<std::time_t> AssimilationTime(const ModelDate& date, int interval_minutes,
                                            double min_to_int_end_minutes) {
  // A record of month 13 or day 40 names no hour of the calendar, although
  // the conversion would carry it into the next year or month.
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 || date.hour < 0 ||
      date.hour > 24)
    return std::nullopt;
  const int shift = static_cast<int>((interval_minutes - min_to_int_end_minutes) / 60.0);
  std::tm t{};
  t.tm_sec = 0;
  t.tm_min = 0;
  t.tm_hour = date.hour - shift;
  t.tm_mday = date.day;
  t.tm_mon = date.month - 1;
  t.tm_year = date.year - 1900;
  t.tm_isdst = 0;
  const std::time_t result = std::mktime(&t);
  if (result == static_cast<std::time_t>(-1)) return std::nullopt;
  return result;
}

}  // namespace torva
