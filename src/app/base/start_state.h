// How a sub-model starts a run: the "read control parameter" of its section
// (the "readgrid" line), decoded once where the section is read. The soil
// model's value also decides what the discharge routing, the surface routing
// and the snow model take from the storage-content file.
//   0  the start the section gives: the soil model computes its columns from
//      ini_gw_level and saturates every lake column; the storage-content
//      file is not read (the snow model writes its section at the end)
//   1  the whole state of an earlier run: the state grids and stacks, the
//      soil model's own section of the storage-content file and the stored
//      tracers
//   2  the soil model computes its columns from a groundwater-distance grid;
//      no storage-content file is read (nor written by the snow model)
//   3  the state grids and stacks and the other sub-models' sections of the
//      storage-content file, not the soil model's own section
//   4  a computed start as 0, without the storage-content file as 2
// Any other value is not refused: it computes as 0 and reads the
// storage-content file as 1. Sub-models that know only "read" or "do not
// read" ask for 1.
#pragma once

namespace torva {

class StartState {
 public:
  // 0: the start the section gives.
  constexpr StartState() = default;

  // The value as the section holds it.
  static constexpr StartState Decode(int code) {
    switch (code) {
      case 0:
        return {code, Kind::kFromSection};
      case 1:
        return {code, Kind::kWholeState};
      case 2:
        return {code, Kind::kGroundwaterGrid};
      case 3:
        return {code, Kind::kStateGrids};
      case 4:
        return {code, Kind::kNoStorageFile};
      default:
        return {code, Kind::kOther};
    }
  }

  // The value as it was read, for messages.
  constexpr int code() const { return code_; }

  // 0: the start the section gives.
  constexpr bool StartsFromSection() const { return kind_ == Kind::kFromSection; }
  // 1: the whole state of an earlier run, with the soil model's own section
  // of the storage-content file and the stored tracers.
  constexpr bool ReadsWholeState() const { return kind_ == Kind::kWholeState; }
  // 1 and 3: the state grids and stacks of an earlier run.
  constexpr bool ReadsStateGrids() const {
    return kind_ == Kind::kWholeState || kind_ == Kind::kStateGrids;
  }
  // 2: the soil columns are computed from a groundwater-distance grid.
  constexpr bool ComputesFromGroundwaterGrid() const { return kind_ == Kind::kGroundwaterGrid; }
  // 0, 4 and any other value: the soil columns are computed from
  // ini_gw_level.
  constexpr bool ComputesFromIniLevel() const {
    return !ReadsStateGrids() && !ComputesFromGroundwaterGrid();
  }
  // 1, 3 and any other value: the sections of the routing, the surface
  // routing and the snow model's glaciers are read from the storage-content
  // file.
  constexpr bool ReadsStorageFile() const {
    return kind_ != Kind::kFromSection && kind_ != Kind::kGroundwaterGrid &&
           kind_ != Kind::kNoStorageFile;
  }
  // 2 and 4: the snow model neither reads nor writes its section of the
  // storage-content file.
  constexpr bool WithoutStorageFile() const {
    return kind_ == Kind::kGroundwaterGrid || kind_ == Kind::kNoStorageFile;
  }

 private:
  enum class Kind {
    kFromSection,
    kWholeState,
    kGroundwaterGrid,
    kStateGrids,
    kNoStorageFile,
    kOther
  };
  constexpr StartState(int code, Kind kind) : code_(code), kind_(kind) {}

  int code_ = 0;
  Kind kind_ = Kind::kFromSection;
};

}  // namespace torva
