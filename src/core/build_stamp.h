#pragma once

namespace torva {

// When the program was compiled, as "Mmm dd yyyy, hh:mm:ss", for the
// version entries. It stands in one small source of its own, so that no other
// source carries the compiler's clock and all of them can come from the
// compiler cache.
const char* CompiledAt();

}  // namespace torva
