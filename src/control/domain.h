// The model domain: the header of the zone-grid file that every grid of the
// run shares, the names of the grids derived from the base grids, the row
// ranges those grids hold on a process, and the small look-ups of the
// initialisation (ice and firn grid, radiation-correction switch).
#pragma once

#include <string>
#include <string_view>

#include "core/error_codes.h"
#include "grids/grid_geometry.h"
#include "grids/grid_names.h"

namespace torva {

class DiagStream;
class GridTable;
class SectionReader;

// Suffixes of the file names of the derived grids (their identifiers are in
// grids/grid_names.h).
inline constexpr std::string_view kCellSizeXSuffix = "intern.csx";
inline constexpr std::string_view kCellSizeYSuffix = "intern.csy";
inline constexpr std::string_view kRelCellAreaSuffix = "intern.rca";
inline constexpr std::string_view kCoordXSuffix = "intern.cx";
inline constexpr std::string_view kCoordYSuffix = "intern.cy";
inline constexpr std::string_view kSlopeSuffix = "intern.sl";
inline constexpr std::string_view kAspectSuffix = "intern.ex";
inline constexpr std::string_view kAvailableSoilMoistureSuffix = "intern.fk";
inline constexpr std::string_view kHydraulicConductivitySuffix = "intern.k";
inline constexpr std::string_view kFillablePorositySuffix = "intern.na";

// The file name of a grid derived from `base_file`: the base name cut at its
// last '.' and followed by '.' and the suffix ("zones.asc" and "intern.cx"
// give "zones.intern.cx"); a name without '.' gets ".intern.cx" appended.
// Only a '.' of the last path component counts, so that a directory such as
// "../grids/" never cuts the name.
std::string DerivedGridFileName(std::string_view base_file, std::string_view suffix);

// The identifier of land-use layer `layer`: "landuse1", "landuse2", ...
std::string LanduseLayerId(int layer);

// Own rows f..l plus one halo row on each side; rows 1..nrows on process 0.
RowRange FullRowRange(const GridGeometry& geometry, int rank);
// Rows f..l.
RowRange OwnRowRange(const GridGeometry& geometry);
// Rows 1..min(l + 1, nrows) on process 0; the full range elsewhere.
RowRange LanduseLayerRowRange(const GridGeometry& geometry, int rank);

// Reads the header of a zone-grid file: an ASCII grid when the file starts
// with "ncol", else a binary header of doubles or floats whose sixth value is
// -9999. Returns size, corner, cell size and no-data value (the row fields
// keep their defaults). FATAL 21 (open), 22 (read, unknown format, or a size
// or cell size that makes no grid), 23 (close). Ignores Ctrl-C while the file
// is open.
GridGeometry ReadDomainHeader(const std::string& file_name, DiagStream& diag);

// Index of the grid "ice_firn", searched from entry 1 up to the first entry
// without a file name; 0 when missing, with an INFO entry naming the entry at
// which the search stopped (1000 when all were searched).
int CheckIceFirnGrid(const GridTable& grids, DiagStream& diag);

// Finds the required section "[radiation_correction]" in the open control
// file and reads its first value as an integer; an unreadable value leaves
// the switch 0.
int ReadRadiationCorrection(SectionReader& file);

}  // namespace torva
