// A sum of doubles whose result does not depend on the order of the
// additions: every addend is cut to a multiple of 2^-64 and added exactly
// into 32-bit limbs held in 64-bit integers. Sums over cells therefore come
// out the same for any number of threads and processes (the limbs of
// several partial sums add up exactly too, also through an integer
// reduction over processes). Magnitudes up to 2^62 are carried; a part
// below 2^-64 of an addend is dropped, far below the precision of the
// quantities summed here (mm and m3 of water).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace torva {

class ExactSum {
 public:
  static constexpr int kLimbs = 4;  // 2^-64.., 2^-32.., 2^0.., 2^32..
  // Up to 2^30 additions keep the limbs inside their integers.
  void Add(double value) {
    const double a = value < 0.0 ? -value : value;
    if (!(a < kFastLimit)) {
      AddLarge(value);
      return;
    }
    // The whole part and the first 64 bits of the fraction, each cut exact:
    // the limbs are their 32-bit halves. No branch on the data: a negative
    // value subtracts its parts (through the mask of all ones).
    const auto whole = static_cast<long long>(a);
    const double high = (a - static_cast<double>(whole)) * 0x1p32;
    const auto high_bits = static_cast<long long>(high);
    const auto low_bits = static_cast<long long>((high - static_cast<double>(high_bits)) * 0x1p32);
    const long long mask = -static_cast<long long>(value < 0.0);
    limbs_[0] += (low_bits ^ mask) - mask;
    limbs_[1] += (high_bits ^ mask) - mask;
    limbs_[2] += ((whole & 0xffffffffLL) ^ mask) - mask;
    limbs_[3] += ((whole >> 32) ^ mask) - mask;
  }
  void Add(const ExactSum& other);
  // The sum, rounded once to a double; NaN when a NaN or infinity was added.
  double Value() const;
  void Clear() { *this = ExactSum{}; }
  // The limbs and the non-finite count, for an integer reduction.
  static constexpr int kWords = kLimbs + 1;
  void Store(std::span<long long, kWords> words) const;
  void Load(std::span<const long long, kWords> words);

 private:
  static constexpr double kFastLimit = 0x1p62;
  // Non-finite values and magnitudes from 2^62 on.
  void AddLarge(double value);

  std::array<long long, kLimbs> limbs_{};
  long long non_finite_ = 0;
};

}  // namespace torva
