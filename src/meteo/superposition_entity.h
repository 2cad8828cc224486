// One entity of the regional superposition as its control-file text gives
// it, and the weighted sum that it makes of its input grids in one cell.
//
// The text holds the entity name, then, in braces, one or more inputs, each
// given by the keys "entityinputgrid", "regions" and "weights", and after them
// the keys "outputgrid", "writecode", "outputtable" and "statcode", each as
// "key = value;":
//
//   snow_share {
//     entityinputgrid = precipitation; regions = 1 2; weights = 0.8 1.2;
//     outputgrid = share.asc; writecode = 43; outputtable = share.stat; statcode = 2001;
//   }
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torva {

class DiagStream;

struct SuperpositionInput {
  std::string grid;             // identifier of the input grid
  std::vector<int> regions;     // every region code, ascending
  std::vector<double> weights;  // weight of each region, in rank order [-]
};

struct SuperpositionEntity {
  std::string name;
  std::vector<SuperpositionInput> inputs;
  std::string output_grid;  // file name of the output grid
  int write_code = 0;
  std::string output_table;  // file name of the zone statistics table
  int statcode = 0;
};

// Parses an entity text. `section` names the sub-model in the entries;
// `region_codes` are the region codes of ranks 1..n, ascending. FATAL 133
// for a key that is missing or has no readable value (naming section, entity
// and key), 134 for a region list that is not exactly `region_codes`, 135 for
// a weight list of another length or with a word that is no number.
SuperpositionEntity ParseSuperpositionEntity(DiagStream& diag, std::string_view section,
                                             std::string_view text,
                                             const std::vector<int>& region_codes);

// The region code and weight of one layer at a cell.
struct LayerCell {
  int code = 0;         // region code; not positive: the layer adds nothing
  double weight = 0.0;  // [-]
};

// Sum over the layers whose region code is positive and a region (rank r in
// `code_map`) of sum over the inputs k of values[k] * weights[k][r - 1] *
// layer weight. Inputs the sum needs and that are missing (`nodata`) make the
// result `nodata`.
double SuperposedValue(std::span<const LayerCell> layers, std::span<const double> values,
                       std::span<const SuperpositionInput> inputs, std::span<const int> code_map,
                       double nodata);

}  // namespace torva
