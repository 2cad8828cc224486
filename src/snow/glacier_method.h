// What the glacier method of [ice_firn] (its control-file number) asks for:
// 1 and 2 static glaciers, 11, 12 and 13 dynamic ones; 2, 12 and 13 melt
// by radiation and temperature, the others by degree days; 13 melts the snow
// on glaciers by the snow method.
#pragma once

namespace torva::snow {

constexpr bool IsDynamicGlacierMethod(int method) { return method > 10; }
constexpr bool MeltsByRadiation(int method) { return method == 2 || method == 12 || method == 13; }
constexpr bool MeltsSnowBySnowMethod(int method) { return method == 13; }

}  // namespace torva::snow
