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

}  // namespace
}  // namespace torva
