// Sums whose result does not depend on the order of the additions.
#include "core/exact_sum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace torva {
namespace {

TEST(ExactSum, AnyOrderAndAnySplitGiveTheSameDouble) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::vector<double> values(5000);
  for (double& v : values) v = std::ldexp(mantissa(random), exponent(random));
  ExactSum forward;
  for (double v : values) forward.Add(v);
  long double reference = 0.0L;
  for (double v : values) reference += v;
  for (int round = 0; round < 5; ++round) {
    std::shuffle(values.begin(), values.end(), random);
    // Three partial sums, as three processes would make them, added through
    // their integer words.
    ExactSum parts[3];
    for (std::size_t i = 0; i < values.size(); ++i) parts[i % 3].Add(values[i]);
    std::array<long long, ExactSum::kWords> words{};
    for (const ExactSum& p : parts) {
      std::array<long long, ExactSum::kWords> w{};
      p.Store(w);
      for (int k = 0; k < ExactSum::kWords; ++k) words[std::size_t(k)] += w[std::size_t(k)];
    }
    ExactSum total;
    total.Load(words);
    EXPECT_EQ(total.Value(), forward.Value());
  }
  EXPECT_NEAR(forward.Value(), static_cast<double>(reference), 1e-9);
}

TEST(ExactSum, ExactCasesAndNonFiniteValues) {
  ExactSum s;
  for (double v : {1e15, 1.0, -1e15, 0.25, -3.5}) s.Add(v);
  EXPECT_EQ(s.Value(), -2.25);
  ExactSum tiny;
  tiny.Add(0.1);
  tiny.Add(0.2);
  EXPECT_DOUBLE_EQ(tiny.Value(), 0.30000000000000004);
  s.Add(std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(std::isnan(s.Value()));
  EXPECT_EQ(ExactSum{}.Value(), 0.0);
}

// The limbs of one addend worked out by cutting it at powers of two with
// floor and ldexp: the fast path of Add must give the same words.
TEST(ExactSum, AddCutsEveryAddendIntoTheLimbsOfItsBinaryDigits) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-80, 62);
  for (int i = 0; i < 20000; ++i) {
    const double v = i == 0 ? -0.0 : std::ldexp(mantissa(random), exponent(random));
    double a = std::fabs(v);
    std::array<long long, ExactSum::kWords> want{};
    const double p3 = std::floor(std::ldexp(a, -32));
    a -= std::ldexp(p3, 32);
    const double p2 = std::floor(a);
    a -= p2;
    const double p1 = std::floor(std::ldexp(a, 32));
    a -= std::ldexp(p1, -32);
    const double p0 = std::floor(std::ldexp(a, 64));
    const double parts[] = {p0, p1, p2, p3};
    for (int k = 0; k < ExactSum::kLimbs; ++k)
      want[std::size_t(k)] = static_cast<long long>(v < 0.0 ? -parts[k] : parts[k]);
    ExactSum s;
    s.Add(v);
    std::array<long long, ExactSum::kWords> got{};
    s.Store(got);
    ASSERT_EQ(got, want) << v;
  }
}

// Adds the pieces of a value to sums of pieces, in doubles.
void AddSplit(ExactSum::Pieces& sums, double value) {
  const ExactSum::Pieces p = ExactSum::Split(value);
  sums.low += p.low;
  sums.high += p.high;
  sums.whole_low += p.whole_low;
  sums.whole_high += p.whole_high;
}

// Pieces summed in doubles, in any order and any grouping, leave the limbs
// that Add of every value leaves; values from 2^-80 to 2^63 and of both signs.
TEST(ExactSum, SummedPiecesGiveTheLimbsOfAddInAnyOrder) {
  std::mt19937 random(13);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-80, 63);
  std::vector<double> values(20000);
  for (double& v : values) v = std::ldexp(mantissa(random), exponent(random));
  values[0] = -0.0;
  ExactSum by_add;
  for (double v : values) by_add.Add(v);
  std::array<long long, ExactSum::kWords> want{};
  by_add.Store(want);
  for (int round = 0; round < 4; ++round) {
    std::shuffle(values.begin(), values.end(), random);
    std::uniform_int_distribution<std::size_t> group(1, 3000);
    ExactSum by_pieces;
    for (std::size_t i = 0; i < values.size();) {
      const std::size_t end = std::min(values.size(), i + group(random));
      ExactSum::Pieces sums{0.0, 0.0, 0.0, 0.0};
      for (; i < end; ++i) AddSplit(sums, values[i]);
      by_pieces.AddPieces(sums);
    }
    std::array<long long, ExactSum::kWords> got{};
    by_pieces.Store(got);
    ASSERT_EQ(got, want) << "round " << round;
  }
}

// Values whose plain double sum depends on the order (12288.0000001 forward,
// 12281.125 backward, 12288 sorted); the sum of the values cut to multiples
// of 2^-64, worked out with Python's fractions and rounded to a double, is
// 12339.161333433332.
TEST(ExactSum, PiecesAndAddGiveTheExactSumOfOrderDependentValues) {
  const std::vector<double> values = {1e15,      0.1,   -1e15,  0.3,     0x1p-60,
                                      3e-20,     -7.25, 1.5e18, -1.5e18, 1.0 / 3.0,
                                      12345.678, -0.0,  4.6e18, -4.6e18, 1e-7};
  ExactSum by_add;
  ExactSum::Pieces sums{0.0, 0.0, 0.0, 0.0};
  for (double v : values) {
    by_add.Add(v);
    AddSplit(sums, v);
  }
  ExactSum by_pieces;
  by_pieces.AddPieces(sums);
  EXPECT_EQ(by_add.Value(), 12339.161333433332);
  EXPECT_EQ(by_pieces.Value(), 12339.161333433332);
}

}  // namespace
}  // namespace torva
