#include "core/exact_sum.h"

#include <cmath>
#include <limits>

namespace torva {

namespace {
constexpr double kLimbBase = 4294967296.0;  // 2^32
}  // namespace

void ExactSum::AddLarge(double value) {
  if (!std::isfinite(value)) {
    ++non_finite_;
    return;
  }
  const bool negative = value < 0.0;
  double a = std::fabs(value);
  // Each cut below removes the leading bits exactly (the limbs are
  // truncations of `a` at powers of two).
  std::array<double, kLimbs> parts{};
  parts[3] = std::floor(std::ldexp(a, -32));
  a -= std::ldexp(parts[3], 32);
  parts[2] = std::floor(a);
  a -= parts[2];
  parts[1] = std::floor(std::ldexp(a, 32));
  a -= std::ldexp(parts[1], -32);
  parts[0] = std::floor(std::ldexp(a, 64));
  for (int k = 0; k < kLimbs; ++k) {
    const auto limb = static_cast<long long>(parts[std::size_t(k)]);
    limbs_[std::size_t(k)] += negative ? -limb : limb;
  }
}

void ExactSum::Add(const ExactSum& other) {
  for (int k = 0; k < kLimbs; ++k) limbs_[std::size_t(k)] += other.limbs_[std::size_t(k)];
  non_finite_ += other.non_finite_;
}

double ExactSum::Value() const {
  if (non_finite_ != 0) return std::numeric_limits<double>::quiet_NaN();
  // Carries first, so that the limbs are the one canonical form of the sum
  // (limbs 0..2 within 0..2^32 - 1) and the rounding does not depend on how
  // the sum was reached.
  std::array<long long, kLimbs> l = limbs_;
  const long long base = 1LL << 32;
  for (int k = 0; k + 1 < kLimbs; ++k) {
    long long carry = l[std::size_t(k)] / base;
    if (l[std::size_t(k)] - carry * base < 0) --carry;
    l[std::size_t(k)] -= carry * base;
    l[std::size_t(k + 1)] += carry;
  }
  // Top limb first; the lower ones add less than one unit of its last place
  // each time, so the order is fixed and the result unique.
  long double v = static_cast<long double>(l[3]) * kLimbBase;
  v += static_cast<long double>(l[2]);
  v += std::ldexp(static_cast<long double>(l[1]), -32);
  v += std::ldexp(static_cast<long double>(l[0]), -64);
  return static_cast<double>(v);
}

void ExactSum::Store(std::span<long long, kWords> words) const {
  for (int k = 0; k < kLimbs; ++k) words[std::size_t(k)] = limbs_[std::size_t(k)];
  words[kLimbs] = non_finite_;
}

void ExactSum::Load(std::span<const long long, kWords> words) {
  for (int k = 0; k < kLimbs; ++k) limbs_[std::size_t(k)] = words[std::size_t(k)];
  non_finite_ = words[kLimbs];
}

}  // namespace torva
