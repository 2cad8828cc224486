/*
 * Compares AppendG with the "%g" format of the C library, character for character. The test
 * gathers chosen edge values and several hundred thousand generated ones in one list, then formats
 * each by both routes. Comparing the texts rather than the numbers lets NaN and signed zero be
 * checked like other values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "grids/grid_writer.h"

namespace torva {
namespace {

// The reference result. "%g" keeps at most six significant digits, so 64 bytes are ample.
std::string Printf(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

// Starts from a non-empty string to prove that AppendG appends. If it overwrote the text, substr
// would cut off a real character and the comparison would fail.
std::string Append(double v) {
  std::string out = "x";
  AppendG(out, v);
  return out.substr(1);
}

// The values of an ASCII grid are written byte for byte as "%g" writes them:
// exact decimal ties (rounded to even), the switch to the exponent form,
// signed zeros, extremes, non-finite values and many random values of every
// magnitude.
TEST(AppendG, WritesWhatPrintfWrites) {
  // 1234565 and 1234575 are ties at six digits and give 1.23456e+06 and 1.23458e+06. 999999.5
  // rounds up to 1e+06 and so changes form.
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                0.5,
                                2.5,
                                1234565.0,
                                1234575.0,
                                100000.5,
                                999999.5,
                                9999995.0,
                                123456.0,
                                1e-4,
                                9.99999e-5,
                                0.0001,
                                1e-5,
                                123456789.0,
                                1e100,
                                -9999.0,
                                1071.0,
                                0.1,
                                1.0 / 3.0,
                                5e-324,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::min(),
                                inf,
                                -inf,
                                std::nan(""),
                                -std::nan(""),
                                0.000123455,
                                12.3456500000001,
                                12.34565,
                                999999.0,
                                -999999.0,
                                1e6,
                                -1e6,
                                400000.0,
                                999999.9999999999,
                                -0.4};
  // The fixed seed repeats the same sequence on each run, so a mismatch can be reproduced.
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int k = 0; k < 200000; ++k) values.push_back(mantissa(rng) * std::pow(10.0, exponent(rng)));
  // Decimal values with few digits, as grids hold them, and their halves.
  for (int k = 0; k < 100000; ++k) values.push_back(static_cast<double>(k - 50000) / 8.0);
  // Runs from 1000000 to 1009999.9, just above the switch to the exponent form.
  for (int k = 0; k < 100000; ++k) values.push_back(static_cast<double>(k) * 0.1 + 1e6);
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int k = 0; k < 100000; ++k) {
    // Random bit patterns also reach subnormal numbers and NaNs. memcpy reinterprets them without
    // breaking the aliasing rules.
    const std::uint64_t b = bits(rng);
    double v;
    std::memcpy(&v, &b, sizeof v);
    values.push_back(v);
  }
  int wrong = 0;
  for (const double v : values) {
    // Counts all mismatches but prints only the first nine. The comparison has to stand before the
    // increment, or equal values would be counted too.
    if (Printf(v) != Append(v) && ++wrong < 10) ADD_FAILURE() << Printf(v) << " vs " << Append(v);
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace torva
