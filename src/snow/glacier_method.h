// The glacier method of [ice_firn], by its control-file number: 1 and 2
// static glaciers, 11, 12 and 13 dynamic ones; 2, 12 and 13 melt by
// radiation and temperature, the others by degree days; 13 melts the snow on
// glaciers by the snow method.
#pragma once

#include <optional>

namespace torva::snow {

enum class GlacierMethod : int {
  kStaticDegreeDay = 1,
  kStaticRadiation = 2,
  kDynamicDegreeDay = 11,
  kDynamicRadiation = 12,
  kDynamicSnowMethod = 13,
};

// The method of a control-file number; none for a number that names none.
constexpr std::optional<GlacierMethod> GlacierMethodOf(int number) {
  switch (number) {
    case 1:
    case 2:
    case 11:
    case 12:
    case 13:
      return static_cast<GlacierMethod>(number);
    default:
      return std::nullopt;
  }
}
// The control-file number of a method.
constexpr int GlacierMethodNumber(GlacierMethod method) { return static_cast<int>(method); }

constexpr bool IsDynamicGlacierMethod(GlacierMethod method) {
  return method == GlacierMethod::kDynamicDegreeDay || method == GlacierMethod::kDynamicRadiation ||
         method == GlacierMethod::kDynamicSnowMethod;
}
constexpr bool MeltsByRadiation(GlacierMethod method) {
  return method == GlacierMethod::kStaticRadiation || method == GlacierMethod::kDynamicRadiation ||
         method == GlacierMethod::kDynamicSnowMethod;
}
constexpr bool MeltsSnowBySnowMethod(GlacierMethod method) {
  return method == GlacierMethod::kDynamicSnowMethod;
}

}  // namespace torva::snow
