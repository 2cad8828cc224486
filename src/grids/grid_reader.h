// Reading a grid file of any format into a whole grid of the model's size on
// the reading process. The steps are separate so that the distributed read
// can broadcast the probe result, read collectively or scatter the rows
// between them.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "grids/gif_grid_reader.h"
#include "grids/grid_file.h"

namespace torva {

class DiagStream;
class Matrix2;
class NetcdfGridReader;

// Where image and georeferenced inputs lie on the model grid. For GIF input
// (x, y) is the image's lower-left corner; 0 means unset and is replaced by
// the defaults when an image is read. For netCDF input (x, y) is the centre
// of the lower-left cell; 9999 in all three values means none is given, and
// the file must then have the model's size. `mask` (model size) marks cells
// that take the mask's value instead of an image value.
struct ImageGeoreference {
  double x = 0.0;
  double y = 0.0;
  double cellsize = 0.0;
  const Matrix2* mask = nullptr;
};

// The reading state a model object keeps between reads: the header of the
// last file, the image georeference and the pixel mapping parameters.
struct GridReadState {
  GridHeader header;
  ImageGeoreference image;
  PixelMapping mapping;
  // The model object's netCDF reader, which keeps its files open between
  // reads; null: a reader of this read alone.
  NetcdfGridReader* netcdf = nullptr;
  // The grids said to be resampled (file and geometry; one entry for a
  // series of images of one geometry), so each is said once.
  std::set<std::string> resampled_said;
};

// Image georeference value that stands for "none given" with netCDF input.
inline constexpr double kNoNetcdfGeoreference = 9999.0;

struct GridReadOptions {
  // 1: fill holes from neighbouring cells, 2: with the default value.
  int fill_code = 0;
  // Allocate the destination (rows 1..nrows, preset with no-data); otherwise
  // it must already hold them.
  bool allocate = true;
  bool verbose = false;
  double default_value = 0.0;
  // Hole filling reports every replaced value and stops on a too big hole.
  bool report = false;
  // Name of the reading module, for the log entries.
  std::string module_name{};
  // The zone grid (model size): needed by hole filling to tell the domain.
  const Matrix2* zone_grid = nullptr;
  std::string log_file = "modell_0.log";
  // Pause between two attempts to open the file.
  int retry_wait_ms = 200;

  // Where the rows go when several processes run: the model object's reads
  // follow these, the one-process read here does not look at them.
  // Process 0 keeps every row of the grid.
  bool keep_whole = false;
  // Each calling process reads the file alone, without any message, and
  // keeps its own rows (every row with keep_whole).
  bool local = false;
  // The halo rows next to the own rows are held too, filled by their owners.
  bool halo = false;
  // The model's own state, written by an earlier run: noted as such among the
  // files the run reads, and an ASCII or binary grid of another geometry is
  // FATAL 24 naming the file, as resampling it would give a wrong start.
  bool state = false;
};

// Number of attempts to open a grid file.
inline constexpr int kGridOpenAttempts = 6;

// Opens `path` for binary reading, with up to six attempts; each failure but
// the last is a WARNING entry, the last one is fatal (code 21).
CFile OpenGridFile(DiagStream& diag, const std::string& path, int retry_wait_ms);

// What the reading process learns from a file before reading its data.
struct GridFileProbe {
  std::string path;           // the file opened
  std::string variable_part;  // "<variable>step" of a netCDF name, else empty
  GridFormat format = GridFormat::kAscii;
  GridHeader header;  // values 1..6 (ASCII, GIF, netCDF) or 1..12
  bool regular = false;
  CFile file;  // open, positioned after the header
};

// Opens the file named `name` (a part from a '<' after the first character
// on names a netCDF variable and is cut off), recognises its format, reads
// its header and tests it against the model grid. The corners of the header
// are floored.
GridFileProbe ProbeGridFile(DiagStream& diag, const GridGeometry& model, const std::string& name,
                            const GridReadOptions& options);

// Reads the data of a probed file into `dest`, which holds rows 1..nrows,
// columns 1..ncols; resamples files of another geometry and images onto the
// model grid; closes the file.
void ReadGridData(DiagStream& diag, const GridGeometry& model, GridFileProbe& probe, Matrix2& dest,
                  GridReadState& state);

// Sets the cells of rows first..last, columns 1..ncols, that hold the file's
// no-data value `file_nodata` to the model's no-data value: a grid of the
// model's geometry marks its missing cells as the model does.
void MapFileNoData(Matrix2& grid, int first_row, int last_row, int ncols, double file_nodata,
                   double model_nodata);

// Fills the holes of a whole grid read from the probed file as the fill code
// of the options asks (nothing for codes other than 1 and 2).
void FillGridHoles(DiagStream& diag, const GridGeometry& model, const GridFileProbe& probe,
                   Matrix2& dest, const GridReadOptions& options);

// The whole read on one process: probe, allocate, read, fill holes.
// `state.header` receives the file's header. The distribution fields of the
// options (keep_whole, local, halo) concern only the distribution of the
// rows read here over several processes.
void ReadGrid(DiagStream& diag, const GridGeometry& model, const std::string& name, Matrix2& dest,
              const GridReadOptions& options, GridReadState& state);

// Allocates a grid of rows 1..nrows, columns 0..ncols preset with `fill`;
// an allocation failure is fatal (code 1) naming `what`.
Matrix2 AllocateGrid(DiagStream& diag, int nrows, int ncols, double fill, const std::string& what);

// Default placement of an image whose georeference was left at 0.
inline constexpr double kDefaultImageX = 255000.0;
inline constexpr double kDefaultImageY = -160000.0;
inline constexpr double kDefaultImageCellsize = 1000.0;

}  // namespace torva
