/*
 * Formats a double with std::to_chars and writes it with one blank in a single fwrite.
 */
#include "core/round_trip.h"

#include <charconv>

namespace torva {

void PutRoundTrip(std::FILE* f, double value) {
  char text[32];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, value);
  *r.ptr = ' ';
  std::fwrite(text, 1, static_cast<std::size_t>(r.ptr - text) + 1, f);
}

}  // namespace torva
