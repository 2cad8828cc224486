// A model date: the hour stamp of a step and its calendar day.
#pragma once

namespace torva {

struct ModelDate {
  int hour = 0;
  int day = 0;
  int month = 0;
  int year = 0;
};

}  // namespace torva
