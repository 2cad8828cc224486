// Small helpers of the tests of the meteorological input readers.
#pragma once

#include "app/base/model_fixture.h"
#include "app/base/model_settings.h"

namespace torva::test {

inline ModelDate Date(int year, int month, int day, int hour) { return {hour, day, month, year}; }

}  // namespace torva::test
