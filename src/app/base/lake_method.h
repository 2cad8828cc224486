// The initialization method of the lake sections the sub-models read, by its
// control-file number: 1 leaves the grids as they are, 2 lowers the terrain
// of lake cells (elevation, slope, drainage).
#pragma once

namespace torva {

enum class LakeInitMethod { kKeepGrids = 1, kAdjustTerrain = 2 };
constexpr bool IsLakeInitMethod(LakeInitMethod m) {
  return m == LakeInitMethod::kKeepGrids || m == LakeInitMethod::kAdjustTerrain;
}

}  // namespace torva
