/*
 * Joins the preprocessor's date and time literals into one static string.
 */
#include "core/build_stamp.h"

namespace torva {

const char* CompiledAt() { return __DATE__ ", " __TIME__; }

}  // namespace torva
