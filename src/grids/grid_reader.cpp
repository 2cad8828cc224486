/*
 * Reads one grid, given as ASCII, single- or double-precision binary, GIF image or netCDF field,
 * into a matrix laid out as the model grid. ReadGrid runs the steps in order: ProbeGridFile opens
 * the file, identifies its format and takes its header; the target matrix is allocated or checked;
 * ReadGridData fills it; FillGridHoles treats the remaining gaps. The GridFileProbe carries the
 * open file, format and header between the steps, while GridReadState keeps what outlives one
 * grid, such as image georeference, mask and the notices already given. Data of another geometry
 * are resampled onto the model grid, except state grids, which are refused. Errors end in Fatal,
 * and the code after such calls relies on it not returning.
 */
#include "grids/grid_reader.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/signals.h"
#include "grids/grid_writer.h"
#include "grids/hole_filling.h"
#include "grids/input_files.h"
#include "grids/netcdf_grid.h"

namespace torva {

// ReadRow reads file bytes straight into double and float objects without swapping them, so a
// big-endian build would give wrong numbers without any error.
static_assert(std::endian::native == std::endian::little,
              "binary grid files are read by copying little-endian values");

namespace {

// Upper bound of the cells of a grid read from a file (about 2^31): far above
// any model grid, well below sizes whose byte counts could overflow.
constexpr std::size_t kMaxGridCells = std::size_t{1} << 31;

// Takes six pairs of a word and a number. The word is discarded, so the order alone decides the
// meaning: columns, rows, x corner, y corner, cell size, nodata. The file is left at the first
// cell value, where ReadValues goes on.
void ReadAsciiHeader(DiagStream& diag, std::FILE* f, const std::string& path, GridHeader& h) {
  for (int k = 1; k <= 6; ++k) {
    std::string word;
    if (!ReadWordToken(f, word) || !ReadNumberToken(f, h[k]))
      Fatal(diag, kCodeGridRead,
            "error reading ascii value #" + std::to_string(k) + " from " + path);
  }
}

// Takes twelve numbers of `width` bytes, which must be 4 or 8 because the buffer has room for
// twelve doubles. With width 4 the third value lands at byte 8, with width 8 at byte 16.
// Afterwards the file stands at the first cell value.
void ReadBinaryHeader(DiagStream& diag, std::FILE* f, const std::string& path, int width,
                      GridHeader& h) {
  unsigned char bytes[12 * 8];
  for (int k = 1; k <= 12; ++k) {
    if (std::fread(bytes + (k - 1) * width, static_cast<std::size_t>(width), 1, f) != 1) {
      if (width == 8)
        Fatal(diag, kCodeGridRead, "error reading double value from the header of " + path);
      Fatal(diag, kCodeGridRead,
            "error reading double value #" + std::to_string(k) + " from the header of " + path);
    }
  }
  for (int k = 1; k <= 12; ++k) h[k] = HeaderValueAt(bytes, k - 1, width);
}

// Reads `count` values of `width` bytes into doubles; false when short.
bool ReadRow(std::FILE* f, double* out, std::size_t count, int width) {
  // Doubles need no conversion and go directly into the caller's row.
  if (width == 8) return std::fread(out, sizeof(double), count, f) == count;
  constexpr std::size_t kChunk = 1024;
  float buffer[kChunk];
  // Floats pass through a fixed stack buffer to be widened, so no row-sized memory is needed. A
  // row of 2500 values is read as 1024, 1024 and 452.
  for (std::size_t at = 0; at < count; at += kChunk) {
    const std::size_t n = std::min(kChunk, count - at);
    if (std::fread(buffer, sizeof(float), n, f) != n) return false;
    for (std::size_t i = 0; i < n; ++i) out[at + i] = buffer[i];
  }
  return true;
}

// Reads nrows x ncols values of an ASCII or binary file into rows 1..nrows.
void ReadValues(DiagStream& diag, std::FILE* f, const std::string& path, GridFormat format,
                int nrows, int ncols, Matrix2& into, const std::string& short_text) {
  if (format == GridFormat::kAscii) {
    // The row and column in the message are counted from `ncols`, not from the line breaks of the
    // text.
    NumberTokenReader numbers(f);
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c)
        if (!numbers.Next(into[r][c]))
          Fatal(diag, kCodeGridRead,
                "error reading ascii grid " + path + " in ASCII-Format in row " +
                    std::to_string(r) + ", col " + std::to_string(c));
    return;
  }
  const int width = format == GridFormat::kBinaryDouble ? 8 : 4;
  // Matrix columns count from 1, so the row's values start one element after into[r].
  for (int r = 1; r <= nrows; ++r)
    if (!ReadRow(f, into[r] + 1, static_cast<std::size_t>(ncols), width))
      Fatal(diag, kCodeGridRead, short_text);
}

// "ncols .., nrows .., xllcorner .., yllcorner .., cellsize .., NODATA_value .."
// with the numbers in full.
std::string GeometryText(int ncols, int nrows, double x, double y, double cellsize, double nodata) {
  // Ten significant digits keep small values readable: 0.00000025 prints as 2.5e-07, where
  // std::to_string would give 0.000000.
  const auto number = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", v);
    return std::string(text);
  };
  return "ncols " + std::to_string(ncols) + ", nrows " + std::to_string(nrows) + ", xllcorner " +
         number(x) + ", yllcorner " + number(y) + ", cellsize " + number(cellsize) +
         ", NODATA_value " + number(nodata);
}

// A grid fitted to the model grid: said, since its values are then not
// those of the file. `from` is the grid's geometry as the file gives it;
// `key` tells grids apart that are said once.
void SayResampled(DiagStream& diag, const GridGeometry& model, const std::string& path,
                  const RasterPlacement& from, double nodata, const std::string& key,
                  GridReadState& state) {
  const std::string what =
      GeometryText(from.ncols, from.nrows, from.xll, from.yll, from.cellsize, nodata);
  // The set remembers key and geometry together, so the same key is reported again only when its
  // geometry or nodata value changes. insert().second is false for a pair already reported.
  if (!state.resampled_said.insert(key + "\n" + what).second) return;
  // Equal geometry can occur here because GIF images and georeferenced netCDF fields are resampled
  // without first being compared with the model grid.
  const bool same = from.ncols == model.ncols && from.nrows == model.nrows &&
                    from.xll == model.xllcorner && from.yll == model.yllcorner &&
                    from.cellsize == model.cellsize;
  diag << "WARNING: the grid " + path + " (" + what + ") " +
              (same ? "has the geometry of" : "differs from") + " the model grid (" +
              GeometryText(model.ncols, model.nrows, model.xllcorner, model.yllcorner,
                           model.cellsize, model.nodata) +
              "); it is resampled onto the model grid by bilinear interpolation"
       << std::string(kEndEntry);
}

// Loads an ASCII or binary grid whose geometry is not the model's into a temporary matrix and
// resamples that into `dest`. The file must stand just behind its header, as ProbeGridFile leaves
// it. Header and file size are checked before the matrix is allocated, since a damaged header
// could otherwise ask for a huge amount of memory.
void ReadIrregular(DiagStream& diag, const GridGeometry& model, GridFileProbe& probe, Matrix2& dest,
                   GridReadState& state) {
  const GridHeader& h = probe.header;
  const std::string& path = probe.path;
  const std::string short_text = "error reading (irregular) float  grid " + path;
  // The limit of one below the largest int keeps loops that run up to and including the count from
  // overflowing their index.
  const auto ncols = HeaderCount(h[1], std::numeric_limits<int>::max() - 1);
  const auto nrows = HeaderCount(h[2], std::numeric_limits<int>::max() - 1);
  // Writing the test as !(h[5] > 0.0) also rejects NaN, for which every ordered comparison is
  // false; infinity needs the separate isfinite test.
  if (!ncols || !nrows || !std::isfinite(h[3]) || !std::isfinite(h[4]) || !(h[5] > 0.0) ||
      !std::isfinite(h[5]))
    Fatal(diag, kCodeGridRead,
          "invalid header of " + path + ": ncols " + StreamForm(h[1]) + ", nrows " +
              StreamForm(h[2]) + ", xllcorner " + StreamForm(h[3]) + ", yllcorner " +
              StreamForm(h[4]) + ", cellsize " + StreamForm(h[5]));
  const auto cells = CheckedProduct({*nrows, *ncols}, kMaxGridCells);
  // Every value takes at least its width in a binary file and two characters
  // in an ASCII file: a header that promises more is refused before any
  // memory is taken.
  const long long size = FileSize(path);
  const int width = probe.format == GridFormat::kBinaryDouble ? 8 : 4;
  const bool ascii = probe.format == GridFormat::kAscii;
  // A binary grid of 1000 x 1000 doubles needs (1000000 + 12) * 8 = 8000096 bytes, the 12 being
  // the header values; an ASCII file of 1000 bytes can hold at most 500 values. A negative file
  // size skips this comparison and leaves only the limit on the number of cells.
  const bool too_big =
      !cells || (size >= 0 && (ascii ? *cells > static_cast<std::size_t>(size) / 2
                                     : (*cells + 12) * static_cast<std::size_t>(width) >
                                           static_cast<std::size_t>(size)));
  if (too_big) {
    if (!ascii) Fatal(diag, kCodeGridRead, short_text);
    Fatal(diag, kCodeGridRead,
          "error reading ascii grid " + path + ": its header's " + std::to_string(*nrows) +
              " rows of " + std::to_string(*ncols) + " values do not fit in the file");
  }
  const RasterPlacement from{*nrows, *ncols, h[3], h[4], h[5]};
  SayResampled(diag, model, path, from, h[6], path, state);
  Matrix2 source = AllocateGrid(diag, *nrows, *ncols, model.nodata, path);
  ReadValues(diag, probe.file.get(), path, probe.format, *nrows, *ncols, source, short_text);
  const RasterPlacement to{model.nrows, model.ncols, model.xllcorner, model.yllcorner,
                           model.cellsize};
  // The nodata value passed on is the file's own, because the cells of `source` have not been
  // mapped to the model's value as they are for a regular grid.
  GifGridReader::ResampleToModelGrid(source, from, dest, to, state.image.mask, h[6]);
}

// Decodes the image into a temporary matrix of pixels, resamples it onto the model grid and only
// then maps pixel values through state.mapping. Interpolation therefore works on the pixel
// numbers, not on the mapped values.
void ReadGif(DiagStream& diag, const GridGeometry& model, const std::string& path, Matrix2& dest,
             GridReadState& state) {
  GifGridReader reader(path);
  const auto gif_fatal = [&](const std::string& text) {
    Fatal(diag, kCodeGridRead, "error reading GIF " + path + " (" + text + ")");
  };
  int width = 0;
  int height = 0;
  Matrix2 pixels;
  try {
    reader.GetSize(width, height);
    if (width < 1 || height < 1) gif_fatal("image of zero width or height");
    // A code of at least three bits stands for at most 4096 pixels: a screen
    // larger than the file could ever fill is refused before allocation.
    const long long size = FileSize(path);
    // A file of 300 bytes has room for 300 * 8 / 3 = 800 codes, thus 3276800 pixels; an image of
    // 2000 x 2000 would be refused. The cast to long long keeps width times height from
    // overflowing int.
    if (size >= 0 && static_cast<long long>(width) * height > size * 8 / 3 * 4096)
      gif_fatal("image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is larger than the file's data can fill");
    pixels = AllocateGrid(diag, height, width, 0.0, path);
    reader.Decode(pixels);
  } catch (const GifError& e) {
    gif_fatal(e.what());
  }
  ImageGeoreference& image = state.image;
  // Zero counts as not given. `image` refers to the caller's state, so the defaults set here stay
  // in force for later images read with the same state.
  if (image.x == 0.0) image.x = kDefaultImageX;
  if (image.y == 0.0) image.y = kDefaultImageY;
  if (image.cellsize == 0.0) image.cellsize = kDefaultImageCellsize;
  const RasterPlacement from{height, width, image.x, image.y, image.cellsize};
  const RasterPlacement to{model.nrows, model.ncols, model.xllcorner, model.yllcorner,
                           model.cellsize};
  // The images of a series share their geometry: said with the first.
  SayResampled(diag, model, path, from, kNoData, "GIF", state);
  GifGridReader::ResampleToModelGrid(pixels, from, dest, to, image.mask, kNoData);
  GifGridReader::MapPixelValues(dest, model.nrows, model.ncols, state.mapping);
}

// A netCDF field: of the model's size without georeference (9999) or when
// none was ever set (cell size not above 0), else resampled from the
// georeference, which gives the centre of the lower-left cell.
void ReadNetcdf(DiagStream& diag, const GridGeometry& model, const GridFileProbe& probe,
                Matrix2& dest, GridReadState& state) {
  // A reader supplied through the state takes precedence; the local one serves only this call.
  NetcdfGridReader own(diag);
  NetcdfGridReader& reader = state.netcdf != nullptr ? *state.netcdf : own;
  const NetcdfField field = reader.Read(probe.path + probe.variable_part, model.nrows, model.ncols);
  const ImageGeoreference& image = state.image;
  const bool none_given = image.x == kNoNetcdfGeoreference && image.y == kNoNetcdfGeoreference &&
                          image.cellsize == kNoNetcdfGeoreference;
  const auto rows = static_cast<std::size_t>(field.nrows);
  if (none_given || !(image.cellsize > 0.0)) {
    if (field.nrows != model.nrows || field.ncols != model.ncols)
      Fatal(diag, kCodeGridRead,
            "error assigning cell values from a netCDF file to Torva grids from file " +
                probe.path + ". number of columns (" + std::to_string(field.ncols) +
                ") and/or rows (" + std::to_string(field.nrows) +
                ") in nc-file not matching those in Torva (" + std::to_string(model.ncols) +
                " and " + std::to_string(model.nrows) +
                " resp.).\n If the error occurs in interpolation method 9, please define "
                "xllcorner, yllcorner and cellsize in the x-, y- and z header rows of the input "
                "file for interpolation");
    const Matrix2* mask = image.mask;
    for (int r = 1; r <= model.nrows; ++r)
      for (int c = 1; c <= model.ncols; ++c) {
        // A mask may lack some rows. Cells of a missing row count as unmasked, and HasRow must be
        // tested before the row is indexed.
        const bool masked = mask != nullptr && mask->HasRow(r) && (*mask)[r][c] == model.nodata;
        // The field is stored column by column: with 100 rows, row 3 of column 2 is element 1 *
        // 100 + 2 = 102.
        dest[r][c] = masked ? model.nodata
                            : field.values[static_cast<std::size_t>(c - 1) * rows +
                                           static_cast<std::size_t>(r - 1)];
      }
    return;
  }
  Matrix2 source = AllocateGrid(diag, field.nrows, field.ncols, model.nodata, probe.path);
  for (int r = 1; r <= field.nrows; ++r)
    for (int c = 1; c <= field.ncols; ++c)
      source[r][c] =
          field.values[static_cast<std::size_t>(c - 1) * rows + static_cast<std::size_t>(r - 1)];
  // RasterPlacement takes the outer corner, so half a cell is subtracted from the centre: x 1000
  // with cell size 100 gives a left edge of 950.
  const RasterPlacement from{field.nrows, field.ncols, image.x - image.cellsize / 2,
                             image.y - image.cellsize / 2, image.cellsize};
  const RasterPlacement to{model.nrows, model.ncols, model.xllcorner, model.yllcorner,
                           model.cellsize};
  SayResampled(diag, model, probe.path, from, model.nodata, probe.path, state);
  GifGridReader::ResampleToModelGrid(source, from, dest, to, image.mask, model.nodata);
}

// True when rows 1 to nrows all exist and the columns reach at least ncols; a larger matrix passes
// too. ReadGrid uses it for the caller's matrix and FillGridHoles for the zone grid, so that
// neither is indexed out of range.
bool HoldsWholeGrid(const GridGeometry& model, const Matrix2& m) {
  if (m.empty() || m.last_col() < model.ncols) return false;
  for (int r = 1; r <= model.nrows; ++r)
    if (!m.HasRow(r)) return false;
  return true;
}

}  // namespace

Matrix2 AllocateGrid(DiagStream& diag, int nrows, int ncols, double fill, const std::string& what) {
  try {
    Matrix2 m(1, nrows, ncols, 0);
    m.Fill(fill);
    return m;
  } catch (const std::bad_alloc&) {
    // Only a failed allocation is turned into a fatal message naming the grid; other exceptions
    // pass through to the caller.
    Fatal(diag, kCodeAllocOrInterrupt,
          "error allocating a matrix of " + std::to_string(nrows) + " rows and " +
              std::to_string(ncols) + " columns for " + what);
  }
}

// Returns an open file or ends in Fatal, so callers need no check. The last failed attempt is
// fatal at once, which makes one wait fewer than there are attempts. A wait of zero or less
// retries immediately.
CFile OpenGridFile(DiagStream& diag, const std::string& path, int retry_wait_ms) {
  for (int attempt = 1;; ++attempt) {
    CFile file(path, "rb");
    if (file.is_open()) return file;
    if (attempt == kGridOpenAttempts)
      Fatal(diag, kCodeGridOpen,
            "still error opening " + path + " - no retry." + OpenFailureText(path));
    diag << "WARNING: error opening " + path + ". Will try again in " +
                std::to_string(retry_wait_ms) +
                " ms... (retriesleft = " + std::to_string(kGridOpenAttempts - attempt) + ")"
         << std::string(kEndEntry);
    if (retry_wait_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(retry_wait_ms));
  }
}

// Does everything that can be decided before cell values are read. For ASCII and binary grids the
// returned probe holds the file positioned at the first value, so nothing else may read from it
// before ReadGridData.
GridFileProbe ProbeGridFile(DiagStream& diag, const GridGeometry& model, const std::string& name,
                            const GridReadOptions& options) {
  GridFileProbe probe;
  probe.path = name;
  // A name such as "rain.nc<depth>" is split into the path "rain.nc" and the variable part
  // "<depth>", which ReadNetcdf joins again. The search starts at the second character, so a
  // leading '<' stays part of the path.
  const std::size_t cut = name.find('<', 1);
  if (cut != std::string::npos) {
    probe.path = name.substr(0, cut);
    probe.variable_part = name.substr(cut);
  }
  const std::string& path = probe.path;
  probe.file = OpenGridFile(diag, path, options.retry_wait_ms);
  const std::string use = UseNamedIn(
      (options.state ? "state grid read by " : "grid read by ") + options.module_name, path);
  if (options.state) {
    NoteStateFile(diag, path, use);
  } else {
    NoteInputFile(path, use);
  }
  std::FILE* f = probe.file.get();

  unsigned char head[kFormatProbeBytes];
  // A file shorter than the probe buffer is allowed; only the bytes actually read are passed to
  // the format test.
  const std::size_t got = std::fread(head, 1, sizeof head, f);
  const auto format = IdentifyGridFormat(std::span<const unsigned char>(head, got));
  if (!format)
    Fatal(
        diag, kCodeGridRead,
        "could not recognise file format (neither ascii, nor single, double, or GIF) for " + path);
  probe.format = *format;
  // The format test has consumed the first bytes, but the header readers must start at byte 0.
  // Rewinding also clears the end-of-file mark that a short file sets.
  std::rewind(f);
  if (options.verbose)
    diag << "reading " + path + " for " + options.module_name + "..." << std::string(kEndEntry);

  GridHeader& h = probe.header;
  switch (probe.format) {
    case GridFormat::kAscii:
      ReadAsciiHeader(diag, f, path, h);
      break;
    case GridFormat::kBinaryDouble:
      ReadBinaryHeader(diag, f, path, 8, h);
      break;
    case GridFormat::kBinarySingle:
      ReadBinaryHeader(diag, f, path, 4, h);
      break;
    default:
      // For GIF and netCDF no header is read here; one made from the model geometry takes its
      // place, so the later steps still find a filled header.
      h = GeometryHeader(model);
      break;
  }
  // The corners are rounded down, 3500.7 to 3500 and -0.5 to -1, before the grid is compared with
  // the model. The rounded values are also the ones ReadIrregular places the grid by and ReadGrid
  // hands back in state.header.
  h[3] = std::floor(h[3]);
  h[4] = std::floor(h[4]);
  probe.regular = IsRegularGrid(model, h);
  // The check comes before any cell is read, so a mismatched state never reaches the target
  // matrix. The expected corner is printed rounded down because the file's corner was rounded
  // above.
  if (options.state && !probe.regular)
    Fatal(diag, kCodeStackGeometry,
          "the state grid " + path + " has " + Format("%.10g", h[1]) + " columns, " +
              Format("%.10g", h[2]) + " rows, corner " + Format("%.10g", h[3]) + " " +
              Format("%.10g", h[4]) + " and cell size " + Format("%.10g", h[5]) +
              "; a state is not resampled: expected the model's " + std::to_string(model.ncols) +
              " columns, " + std::to_string(model.nrows) + " rows, corner " +
              Format("%.10g", std::floor(model.xllcorner)) + " " +
              Format("%.10g", std::floor(model.yllcorner)) + " and cell size " +
              Format("%.10g", model.cellsize));
  return probe;
}

// Chooses the reader and closes the file, so a probe can deliver its data only once; its path and
// header remain usable. `dest` must already cover the model grid, which ReadGrid ensures and any
// other caller must see to.
void ReadGridData(DiagStream& diag, const GridGeometry& model, GridFileProbe& probe, Matrix2& dest,
                  GridReadState& state) {
  const std::string& path = probe.path;
  // GIF and netCDF are tested before `regular`, because that flag was worked out from the model's
  // own header and says nothing about their real size. Their readers work from the path, not from
  // probe.file.
  if (probe.format == GridFormat::kGif) {
    ReadGif(diag, model, path, dest, state);
  } else if (probe.format == GridFormat::kNetcdf) {
    ReadNetcdf(diag, model, probe, dest, state);
  } else if (probe.regular) {
    ReadValues(diag, probe.file.get(), path, probe.format, model.nrows, model.ncols, dest,
               "error reading double grid " + path);  // the same text in single precision
    // Later code compares cells with the model's nodata value, so the file's own marker is
    // replaced once all rows are in.
    MapFileNoData(dest, 1, model.nrows, model.ncols, probe.header[6], model.nodata);
  } else {
    ReadIrregular(diag, model, probe, dest, state);
  }
  probe.file.Close(diag, kCodeGridClose, "error closing grid " + path);
}

void ReadGrid(DiagStream& diag, const GridGeometry& model, const std::string& name, Matrix2& dest,
              const GridReadOptions& options, GridReadState& state) {
  CtrlCGuard guard;
  GridFileProbe probe = ProbeGridFile(diag, model, name, options);
  // Stored before the data are read, so the caller gets the header as ProbeGridFile left it, with
  // corners rounded down.
  state.header = probe.header;
  // With `allocate` set, whatever `dest` held is replaced by a new matrix filled with nodata.
  // Otherwise the caller's matrix is filled in place and must be large enough.
  if (options.allocate) {
    dest = AllocateGrid(diag, model.nrows, model.ncols, model.nodata, probe.path);
  } else if (dest.empty()) {
    Fatal(diag, kCodeGridRead,
          "error reading grid " + probe.path +
              " no memory allocated (pointer given to function is NULL)");
  } else if (!HoldsWholeGrid(model, dest)) {
    Fatal(diag, kCodeGridRead,
          "error reading grid " + probe.path + ": the matrix given does not hold rows 1.." +
              std::to_string(model.nrows) + " and columns 1.." + std::to_string(model.ncols));
  }
  ReadGridData(diag, model, probe, dest, state);
  // Runs last, since holes can be recognised only after the values are in the model's layout. The
  // file is closed by then; only the probe's path and header are used.
  FillGridHoles(diag, model, probe, dest, options);
}

// Replaces one nodata marker by another in columns 1 to ncols, matching exactly: with -99 in the
// file and -9999 in the model, a cell of -99 becomes -9999 and -99.5 stays. Rows the matrix does
// not hold are skipped, so a matrix with only part of the rows may be passed.
void MapFileNoData(Matrix2& grid, int first_row, int last_row, int ncols, double file_nodata,
                   double model_nodata) {
  if (file_nodata == model_nodata) return;
  for (int r = first_row; r <= last_row; ++r) {
    if (!grid.HasRow(r)) continue;
    double* row = grid[r];
    for (int c = 1; c <= ncols; ++c)
      if (row[c] == file_nodata) row[c] = model_nodata;
  }
}

void FillGridHoles(DiagStream& diag, const GridGeometry& model, const GridFileProbe& probe,
                   Matrix2& dest, const GridReadOptions& options) {
  const HoleFill fill = HoleFillFromCode(options.fill_code);
  // Returning here first means that a zone grid is required only when filling is requested.
  if (fill == HoleFill::kNone) return;
  if (options.zone_grid == nullptr || !HoldsWholeGrid(model, *options.zone_grid))
    Fatal(diag, kCodeGridRead, "filling the holes of " + probe.path + " needs the zone grid");
  HoleFillOptions fill_options;
  fill_options.fill = fill;
  fill_options.default_value = options.default_value;
  fill_options.report = options.report;
  fill_options.verbose = options.verbose;
  fill_options.log_file = options.log_file;
  FillNoDataHoles(diag, model, probe.path, dest, probe.header[6], *options.zone_grid, fill_options);
}

}  // namespace torva
