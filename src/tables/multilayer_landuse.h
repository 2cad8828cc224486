// Multilayer land use: a type that stacks several land-use types of the
// land-use table as vegetation layers, read from the optional section
// "[multilayer_landuse]":
//   code name { Landuse_Layers = 11, 12, 13; k_extinct = 0.4; LAI_scale = 8; }
// The table is a vector of m + 1 entries: entries 1..m in section order,
// entry 0 keeping the fresh values with m as its code.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/error_codes.h"

namespace torva {

class DiagStream;

// Longest name of a multilayer type.
inline constexpr std::size_t kMaxMultilayerNameLength = 199;

struct MultilayerLanduseEntry {
  std::string name;
  int code = 0;
  // Element 0: the number of layers n; elements 1..n: the land-use codes of
  // the layers in the order given (the code check later replaces them by
  // positions in the land-use table).
  std::vector<int> layerCodes;
  int layerCount = 1;
  // The codes and the code as read; never changed after parsing.
  std::vector<int> layerCodesAsRead;
  int codeAsRead = 0;
  double k_extinct = 0.3;   // light extinction coefficient
  double LAI_scale = 10.0;  // scaling value of the leaf area index

  // Fills the entry from `text`, which runs from the code to the closing
  // '}'. FATAL kCodeMultilayerNoLayers without the key "Landuse_Layers",
  // FATAL kCodeMultilayerEntry for every other fault.
  void Parse(DiagStream& diag, const std::string& text);
};

// Reads the section from the control file `in`, standing on the line after
// the header "[multilayer_landuse]" (the caller has found the section; with
// no section there is no table). Every entry's first line holds
// "Landuse_Layers"; the entry runs to the line holding '}'. Faults are FATAL:
// 17 for an unreadable count, kCodeMultilayerEntry for a line without
// "Landuse_Layers", an entry fault or a section that ends early,
// kCodeMultilayerLayerCount when a type's layer count differs from the one
// before it. With `path`, the control file `in` reads, an entry that fails
// is followed by one naming its line.
std::vector<MultilayerLanduseEntry> ReadMultilayerLanduse(DiagStream& diag, std::istream& in,
                                                          const std::string& path = {});

}  // namespace torva
