#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "grids/grid_file.h"
#include "support/test_support.h"

namespace torva {
namespace {

// Reads the whole text once with ReadNumberToken and once with the block
// reader: the same values bit for bit, and the failure at the same place.
void ExpectSameReading(const std::string& text, const std::string& path) {
  test::WriteFile(path, text);
  std::FILE* a = std::fopen(path.c_str(), "rb");
  std::FILE* b = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(a && b);
  NumberTokenReader reader(b);
  for (int k = 0;; ++k) {
    double x = 0.0, y = 0.0;
    const bool ok_a = ReadNumberToken(a, x);
    const bool ok_b = reader.Next(y);
    ASSERT_EQ(ok_a, ok_b) << "token " << k;
    if (!ok_a) break;
    EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "token " << k << ": " << x << " vs " << y;
  }
  std::fclose(a);
  std::fclose(b);
}

TEST(NumberTokenReader, ReadsWhatReadNumberTokenReads) {
  test::TempDir dir;
  const std::string path = dir.file("values.txt");
  // Plain decimals, signs, exponents, hexadecimal, inf and nan, values out
  // of range, every white-space character, no newline at the end.
  ExpectSameReading(
      "1 -2 +3 4.5e3 -0 0.1 .5 -.25 5. 1e-400 -1e400 2.2250738585072011e-308 0x1p4 inf -INF "
      "nan NAN(12) 0.30000000000000004\t7\r\n8\v9\f10 123456789012345678901234567890 "
      "4.9406564584124654e-324 1.7976931348623157e308",
      path);
  // A word that is not a number ends the reading where ReadNumberToken ends it.
  ExpectSameReading("1 2 3e 4", path);
  ExpectSameReading("1 2 - 4", path);
  ExpectSameReading("1 2 1.2.3 4", path);
  ExpectSameReading("1 2 abc", path);
  // Words of 2400 characters are read, longer ones are refused.
  ExpectSameReading("1 " + std::string(2399, '0') + "7 2", path);
  ExpectSameReading("1 " + std::string(2400, '0') + "7 2", path);
  // Many rows: numbers cross the boundaries of the blocks.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> value(-5000.0, 5000.0);
  std::string text;
  for (int k = 0; k < 120000; ++k) {
    char word[40];
    std::snprintf(word, sizeof word, k % 3 == 0 ? "%.17g" : "%.1f", value(rng));
    text += word;
    text += k % 17 == 16 ? "\n" : "\t";
  }
  ExpectSameReading(text, path);
}

}  // namespace
}  // namespace torva
