// The code checks of the land-use, soil and irrigation grids.
#include "tables/code_checks.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "grids/distribution.h"
#include "grids/grid_geometry.h"
#include "grids/grid_table.h"

namespace torva {

namespace {

constexpr const char* kRule =
    "-----------------------------------------------------------------------\n";

// What differs between the grids.
struct CodeGridKind {
  const char* check_line;
  const char* replace_line;
  const char* missing_head;  // before the cell value
  const char* missing_tail;  // after the grid's names
  int missing_code;
  bool positive_only;  // only cells above 0 are checked (irrigation)
};

constexpr CodeGridKind kLanduse{"1.: checking codes in land use grid",
                                "2.:replacing codes in land use grid ",
                                "land use ",
                                "is not present in the land use table in the control file \n",
                                kCodeLanduseCodeMissing,
                                false};
constexpr CodeGridKind kMultilayer{
    "1.: checking codes in land use grid",
    "2.:replacing codes in land use grid ",
    "land use ",
    "is not present in the multilayer-landuse-table in the control file \n",
    kCodeMultilayerCodeMissing,
    false};
constexpr CodeGridKind kSoil{"1.: checking soil type codes",
                             "2.:replacing soil type codes ",
                             "soil type ",
                             "is not present in the control file \n",
                             kCodeSoilCodeMissing,
                             false};
constexpr CodeGridKind kIrrigation{"1.: checking codes in irrigation grid",
                                   "2.:replacing codes in irrigation grid ",
                                   "irrigation type ",
                                   "is not present in the irrigation table in the control file \n",
                                   kCodeLanduseCodeMissing,
                                   true};

// Table position of each code; where a code stands more than once, the
// later entry wins, as when the entries are applied one after the other.
class CodePositions {
 public:
  explicit CodePositions(std::span<const int> codes) {
    for (std::size_t j = 0; j < codes.size(); ++j) positions_[codes[j]] = static_cast<int>(j) + 1;
  }
  // Position of the cell's code, its integer part; 0 when it is no code.
  int Of(double value) const {
    const double code = std::trunc(value);
    if (!(std::fabs(code) <= std::numeric_limits<int>::max())) return 0;
    const auto found = positions_.find(static_cast<int>(code));
    return found == positions_.end() ? 0 : found->second;
  }

 private:
  std::unordered_map<int, int> positions_;
};

bool Covers(const Matrix2& m, const GridGeometry& g) {
  if (m.empty() || m.last_col() < g.ncols) return false;
  for (int r = 1; r <= g.nrows; ++r)
    if (!m.HasRow(r)) return false;
  return true;
}

// The grid of the entry, after making sure that it and the zone grid hold
// the whole model grid.
Matrix2& WholeGrid(DiagStream& diag, GridTableEntry& entry, const CodeCheckArea& area) {
  if (entry.data == nullptr || !Covers(*entry.data, area.geometry) ||
      !Covers(area.zones, area.geometry))
    Fatal(diag, kCodeGridMissing,
          "grid " + entry.file_name + " (" + entry.identifier +
              ") or the zone grid does not hold all cells of the model grid for its code check");
  return *entry.data;
}

// Checks every cell of the model area against the codes, then writes the
// position of its entry into every cell (inside and outside the model area)
// whose integer part is a code, so no fraction is left behind either.
void CheckAndReplace(DiagStream& diag, GridTableEntry& entry, const CodeCheckArea& area,
                     std::span<const int> codes, const CodeGridKind& kind) {
  Matrix2& grid = WholeGrid(diag, entry, area);
  const GridGeometry& g = area.geometry;
  const CodePositions positions(codes);

  diag << kind.check_line << "[end-entry]";
  for (int r = 1; r <= g.nrows; ++r) {
    for (int c = 1; c <= g.ncols; ++c) {
      const double value = grid[r][c];
      if (!(area.zones[r][c] > g.nodata)) continue;
      if (kind.positive_only && !(value > 0.0)) continue;
      if (positions.Of(value) != 0) continue;
      std::ostringstream text;
      text << "\n"
           << kRule << kind.missing_head << value << " in grid " << entry.file_name << " ("
           << entry.identifier << ")\n"
           << kind.missing_tail << kRule << "\n";
      Fatal(diag, kind.missing_code, text.str());
    }
  }

  diag << kind.replace_line << entry.file_name << "[end-entry]";
  for (std::size_t j = 0; j < codes.size(); ++j) {
    const int position = static_cast<int>(j) + 1;
    if (codes[j] != position)
      diag << codes[j] << " replaced by " << position << " ..."
           << "[end-entry]";
  }
  for (int r = 1; r <= g.nrows; ++r) {
    for (int c = 1; c <= g.ncols; ++c) {
      const int position = positions.Of(grid[r][c]);
      if (position != 0) grid[r][c] = position;
    }
  }
}

// Every layer code above the no-data value must be a land-use code, and the
// first layer of an entry must be one.
void CheckLayerCodes(DiagStream& diag, double nodata, std::span<const int> landuse_codes,
                     std::span<const MultilayerLayerCodes> multilayer) {
  const CodePositions positions(landuse_codes);
  for (std::size_t f = 0; f < multilayer.size(); ++f) {
    const MultilayerLayerCodes& entry = multilayer[f];
    for (std::size_t i = 1; i < entry.layerCodesAsRead.size(); ++i) {
      const int code = entry.layerCodesAsRead[i];
      if (code > nodata) {
        if (positions.Of(code) != 0) continue;
        Fatal(diag, kCodeLayerCodeMissing,
              "\n" + std::string(kRule) + "Error: not all layer codes from landuse " +
                  std::to_string(entry.code) +
                  " from MultiLayer_Landuse-Table\nare present in the landuse-table in the "
                  "control file: Here, code " +
                  std::to_string(code) + " is missing.\n" + kRule + "\n");
      }
      if (i == 1) {
        Fatal(diag, kCodeLayerCodeMissing,
              "\n\n" + std::string(kRule) +
                  "Error: the first Layer code of each MultiLayer-Landuse Entry \nmust be a "
                  "valid entry (not 9999 or larger):\nHere, line " +
                  std::to_string(static_cast<int>(f) + 1) + " contains " + std::to_string(code) +
                  " as first layer code.\n" + kRule + "\n");
      }
    }
  }
}

// Replaces the layer codes, compared as read, by land-use table positions.
void ReplaceLayerCodes(DiagStream& diag, std::span<const int> landuse_codes,
                       std::span<const MultilayerLayerCodes> multilayer) {
  for (std::size_t l = 0; l < landuse_codes.size(); ++l) {
    const int code = landuse_codes[l];
    const int position = static_cast<int>(l) + 1;
    if (code == position) continue;
    for (std::size_t f = 0; f < multilayer.size(); ++f) {
      const MultilayerLayerCodes& entry = multilayer[f];
      for (std::size_t i = 1; i < entry.layerCodesAsRead.size() && i < entry.layerCodes.size();
           ++i) {
        if (entry.layerCodesAsRead[i] != code) continue;
        entry.layerCodes[i] = position;
        diag << "Code replacement in MultiLayer-Landuse " << static_cast<int>(f) + 1
             << ": changed Layer-Code #" << static_cast<int>(i) << " from " << code << " to "
             << position << "[end-entry]";
      }
    }
  }
}

// Process 0 holds the whole grid during set-up and checks it alone. The
// rewritten layer lists, the row strips of the rewritten grid and its halo
// rows reach the other processes after the check, in that order; with one
// process there is nothing to hand over.
bool ChecksHere() { return par::Rank() == 0; }

}  // namespace

void check_Landuse_Codes(DiagStream& diag, GridTable& grids, int grid_index,
                         const CodeCheckArea& area, std::span<const int> landuse_codes) {
  if (grid_index == 0) return;
  if (ChecksHere()) CheckAndReplace(diag, grids[grid_index], area, landuse_codes, kLanduse);
}

void check_Landuse_Codes(DiagStream& diag, GridTable& grids, int grid_index,
                         const CodeCheckArea& area, std::span<const int> landuse_codes,
                         std::span<const MultilayerLayerCodes> multilayer) {
  if (grid_index == 0) return;
  if (ChecksHere()) {
    std::vector<int> multilayer_codes;
    multilayer_codes.reserve(multilayer.size());
    for (const MultilayerLayerCodes& entry : multilayer) multilayer_codes.push_back(entry.code);
    CheckAndReplace(diag, grids[grid_index], area, multilayer_codes, kMultilayer);
    CheckLayerCodes(diag, area.geometry.nodata, landuse_codes, multilayer);
    ReplaceLayerCodes(diag, landuse_codes, multilayer);
  }
}

void check_SOIL_Codes(DiagStream& diag, GridTable& grids, int grid_index, const CodeCheckArea& area,
                      std::span<const int> soil_codes) {
  if (grid_index == 0) return;
  if (ChecksHere()) CheckAndReplace(diag, grids[grid_index], area, soil_codes, kSoil);
}

void check_irrig_Codes(DiagStream& diag, GridTable& grids, int grid_index,
                       const CodeCheckArea& area, std::span<const int> irrigation_codes) {
  if (grid_index == 0) return;
  if (ChecksHere()) CheckAndReplace(diag, grids[grid_index], area, irrigation_codes, kIrrigation);
}

}  // namespace torva
