// Numbers of state files in the fewest digits that read back as the same
// double, so that a run continued from the file takes up exactly the state
// the earlier run left.
#pragma once

#include <cstdio>

namespace torva {

// Writes `value` and one blank.
void PutRoundTrip(std::FILE* f, double value);

}  // namespace torva
