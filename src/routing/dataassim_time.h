// Points in time of data assimilation: model dates, list records and the
// start date are compared as calendar times of the local time zone, so two
// dates are equal exactly when they name the same hour (hour 24 of a day is
// hour 0 of the next).
#pragma once

#include <ctime>
#include <optional>

#include "core/model_date.h"

namespace torva {

// The date as a local calendar time with minutes and seconds 0 and daylight
// saving off, its hour lowered by the whole hours of
// (interval - min_to_int_end) / 60, truncated toward zero. Nothing when the
// month, day or hour lies outside 1-12, 1-31 or 0-24, or the calendar
// conversion fails.
std::optional<std::time_t> AssimilationTime(const ModelDate& date, int interval_minutes,
                                            double min_to_int_end_minutes);

}  // namespace torva
