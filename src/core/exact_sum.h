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
#include <cmath>
#include <cstddef>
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

  // Many addends at once, for loops the compiler vectorises: Split cuts an
  // addend below kPieceLimit in magnitude into the four limbs Add would add
  // (the two 32-bit halves of its whole part and the first two 32-bit digits
  // of its fraction, each with the addend's sign), as doubles. Each piece is
  // an integer below 2^32, so the sums of up to kMaxPieces of them are exact
  // in doubles whatever their order; AddPieces adds the four sums to the
  // limbs, which then hold what Add of every addend would have left.
  static constexpr double kPieceLimit = 0x1p64;
  static constexpr std::size_t kMaxPieces = std::size_t{1} << 21;
  struct Pieces {
    double low;   // 2^-64 .. 2^-33
    double high;  // 2^-32 .. 2^-1
    double whole_low;
    double whole_high;
  };
  static Pieces Split(double value) {
    const double a = std::fabs(value);
    const double whole = std::trunc(a);
    const double whole_high = std::trunc(whole * 0x1p-32);
    const double whole_low = whole - whole_high * 0x1p32;
    const double high = (a - whole) * 0x1p32;
    const double high_bits = std::trunc(high);
    const double low_bits = std::trunc((high - high_bits) * 0x1p32);
    return {std::copysign(low_bits, value), std::copysign(high_bits, value),
            std::copysign(whole_low, value), std::copysign(whole_high, value)};
  }
  // Adds sums of the pieces of Split.
  void AddPieces(const Pieces& sums) {
    limbs_[0] += static_cast<long long>(sums.low);
    limbs_[1] += static_cast<long long>(sums.high);
    limbs_[2] += static_cast<long long>(sums.whole_low);
    limbs_[3] += static_cast<long long>(sums.whole_high);
  }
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
