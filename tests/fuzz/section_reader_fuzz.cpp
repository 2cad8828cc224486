// The control-file section reader: the first bytes of the input choose the
// reads (one byte each, up to the first '\n'), the rest is the control file
// whose section "[fuzz]" they read from.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/base/section_reader.h"
#include "fuzz_support.h"

namespace {

// The bytes read go into locals that are dropped; what carries over from one call to the next is
// the state of the reader `r`. The byte is taken modulo 17, so 'A' (65) gives 14 and picks
// ReadNonBlankLine.
void Read(torva::SectionReader& r, unsigned char op) {
  int i = 0, j = 0;
  long l = 0, m = 0;
  double d = 0.0, e = 0.0;
  std::string s, t;
  char c = 0;
  bool too_long = false;
  switch (op % 17) {
    case 0:
      r.ReadValue(i, "an int");
      break;
    case 1:
      r.ReadValue(l, "a long");
      break;
    case 2:
      r.ReadValue(d, "a double");
      break;
    case 3:
      r.ReadValue(s, "a word");
      break;
    case 4:
      r.ReadValue(c, "a char");
      break;
    case 5:
      r.ReadValues(i, j, "two ints");
      break;
    case 6:
      r.ReadValues(l, m, "two longs");
      break;
    case 7:
      r.ReadValues(d, e, "two doubles");
      break;
    case 8:
      r.ReadValues(s, t, "two words");
      break;
    case 9:
      r.Scan(d);
      break;
    case 10:
      r.ReadWord(s, too_long);
      break;
    case 11:
      r.ReadRestOfLine();
      break;
    case 12:
      r.SkipLine();
      break;
    case 13:
      r.ReadLine(s, "a line");
      break;
    case 14:
      r.ReadNonBlankLine(s);
      break;
    case 15:
      for (const std::string& line : r.ReadKeyValueLines()) r.RequireNumber(line, "key", "[fuzz]");
      break;
    // Reached for remainder 16 alone, as 0 to 15 have their own cases.
    default:
      r.ReadLinePiece();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a newline there is no control file to read, so the input is dropped; empty input ends
  // here too.
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(data, '\n', size));
  if (end == nullptr) return 0;
  const std::size_t ops = static_cast<std::size_t>(end - data);
  torva::fuzz::QuietDiag q;
  // The newline lies within the input, so `ops` is at most size - 1 and the length cannot wrap:
  // "ab\nxyz" gives ops 2 and a file of 6 - 2 - 1 = 3 bytes.
  const std::string path = torva::fuzz::WriteScratch(end + 1, size - ops - 1, ".ctl");
  const std::string owner = "fuzz";
  torva::fuzz::Refusable([&] {
    torva::SectionReader reader(q.diag, owner);
    if (!reader.Open(path) || !reader.FindSection("[fuzz]", false)) return;
    // Choice bytes after the 64th are ignored, which bounds the reads per input.
    for (std::size_t k = 0; k < ops && k < 64; ++k) Read(reader, data[k]);
    reader.Close();
  });
  return 0;
}
