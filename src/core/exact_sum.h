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
  void Add(double value);
  void Add(const ExactSum& other);
  // The sum, rounded once to a double; NaN when a NaN or infinity was added.
  double Value() const;
  void Clear() { *this = ExactSum{}; }
  // The limbs and the non-finite count, for an integer reduction.
  static constexpr int kWords = kLimbs + 1;
  void Store(std::span<long long, kWords> words) const;
  void Load(std::span<const long long, kWords> words);

 private:
  std::array<long long, kLimbs> limbs_{};
  long long non_finite_ = 0;
};

}  // namespace torva
