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
  static constexpr StartState Decode(int code) { return StartState(code); }

  // The value as it was read, for messages.
  constexpr int code() const { return code_; }

  // 0: the start the section gives.
  constexpr bool StartsFromSection() const { return code_ == 0; }
  // 1: the whole state of an earlier run, with the soil model's own section
  // of the storage-content file and the stored tracers.
  constexpr bool ReadsWholeState() const { return code_ == 1; }
  // 1 and 3: the state grids and stacks of an earlier run.
  constexpr bool ReadsStateGrids() const { return code_ == 1 || code_ == 3; }
  // 2: the soil columns are computed from a groundwater-distance grid.
  constexpr bool ComputesFromGroundwaterGrid() const { return code_ == 2; }
  // 0, 4 and any other value: the soil columns are computed from
  // ini_gw_level.
  constexpr bool ComputesFromIniLevel() const {
    return !ReadsStateGrids() && !ComputesFromGroundwaterGrid();
  }
  // 1, 3 and any other value: the sections of the routing, the surface
  // routing and the snow model's glaciers are read from the storage-content
  // file.
  constexpr bool ReadsStorageFile() const { return !StartsFromSection() && !WithoutStorageFile(); }
  // 2 and 4: the snow model neither reads nor writes its section of the
  // storage-content file.
  constexpr bool WithoutStorageFile() const { return code_ == 2 || code_ == 4; }

 private:
  // The predicates read the value here and nowhere else.
  explicit constexpr StartState(int code) : code_(code) {}

  int code_ = 0;
};

}  // namespace torva
