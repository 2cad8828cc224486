#include "grids/netcdf_grid.h"

#include <netcdf.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <netcdf>
#include <optional>
#include <stdexcept>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_file.h"

namespace torva {

namespace {

using netCDF::NcDim;
using netCDF::NcFile;
using netCDF::NcVar;

constexpr int kDeflateLevel = 9;
// Digits of the time index read after '>'.
constexpr std::size_t kTimeIndexDigits = 10;

// The name of a dimension, variable or attribute longer than NC_MAX_NAME, or
// nothing. The C++ interface reads names into buffers of NC_MAX_NAME + 1
// bytes, but a damaged classic file may hold longer ones; they are looked at
// here through a buffer as long as the file, which no name read from it can
// exceed. The library writes all the name's bytes (zeros included) and a
// terminating zero, so the last zero in a buffer preset with another byte
// marks the length it wrote.
std::optional<std::string> OverlongName(int ncid, const std::string& file) {
  const long long size = FileSize(file);
  std::string buffer;
  const auto too_long = [&](auto&& inquire) {
    buffer.assign(static_cast<std::size_t>(std::max<long long>(size, 0)) + NC_MAX_NAME + 1, '\1');
    if (inquire(buffer.data()) != NC_NOERR) return false;
    const std::size_t written = buffer.rfind('\0');
    return written != std::string::npos && written > NC_MAX_NAME;
  };
  const auto shown = [&] { return std::string(buffer.c_str()).substr(0, 80); };
  int dims = 0, vars = 0, global_atts = 0, unlimited = 0;
  if (nc_inq(ncid, &dims, &vars, &global_atts, &unlimited) != NC_NOERR) return std::nullopt;
  for (int d = 0; d < dims; ++d)
    if (too_long([&](char* b) { return nc_inq_dimname(ncid, d, b); })) return shown();
  for (int v = NC_GLOBAL; v < vars; ++v) {
    int atts = global_atts;
    if (v != NC_GLOBAL) {
      if (too_long([&](char* b) { return nc_inq_varname(ncid, v, b); })) return shown();
      if (nc_inq_varnatts(ncid, v, &atts) != NC_NOERR) atts = 0;
    }
    for (int a = 0; a < atts; ++a)
      if (too_long([&](char* b) { return nc_inq_attname(ncid, v, a, b); })) return shown();
  }
  return std::nullopt;
}

void Deflate(const NcVar& var) { var.setCompression(false, true, kDeflateLevel); }

NcVar DefineDataVariable(NcFile& file, const std::string& name, bool dbl, const NcDim& t,
                         const NcDim& x, const NcDim& y, double missing_value) {
  const netCDF::NcType type =
      dbl ? netCDF::NcType(netCDF::ncDouble) : netCDF::NcType(netCDF::ncFloat);
  NcVar var = file.addVar(name, type, std::vector<NcDim>{t, x, y});
  Deflate(var);
  var.putAtt("missing_value", netCDF::ncDouble, missing_value);
  return var;
}

void PutField(const NcVar& var, std::size_t at, bool dbl, std::span<const double> field, int nrows,
              int ncols) {
  const std::vector<std::size_t> start{at, 0, 0};
  const std::vector<std::size_t> count{1, static_cast<std::size_t>(ncols),
                                       static_cast<std::size_t>(nrows)};
  if (dbl) {
    var.putVar(start, count, field.data());
    return;
  }
  const std::vector<float> floats(field.begin(), field.end());
  var.putVar(start, count, floats.data());
}

NcVar DefineCoordinate(NcFile& file, const char* name, const NcDim& dim, const char* units) {
  NcVar var = file.addVar(name, netCDF::ncDouble, dim);
  Deflate(var);
  var.putAtt("units", units);
  return var;
}

}  // namespace

std::string NetcdfFileName(const std::string& output_name) { return output_name + ".nc"; }

std::string NetcdfVariableName(const std::string& output_name) {
  std::string base = output_name;
  const std::size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base.erase(0, slash + 1);
  const std::size_t dot = base.find('.');
  if (dot != std::string::npos) base.erase(dot);
  std::erase_if(base, [](char ch) { return ch == '_' || ch == '-'; });
  return base;
}

void NetcdfGridWriter::SetGeoreference(double x, double y, double cellsize) {
  x_ = x;
  y_ = y;
  cellsize_ = cellsize;
}

void NetcdfGridWriter::Create(bool dbl, std::span<const double> field, const std::string& file,
                              const std::string& variable, double missing_value, int nrows,
                              int ncols) {
  NcFile nc(file, NcFile::replace, NcFile::nc4);
  const NcDim x = nc.addDim("x", static_cast<std::size_t>(ncols));
  const NcDim y = nc.addDim("y", static_cast<std::size_t>(nrows));
  const NcDim t = nc.addDim("t");

  std::vector<double> xs(static_cast<std::size_t>(ncols));
  for (int i = 0; i < ncols; ++i) xs[static_cast<std::size_t>(i)] = x_ + i * cellsize_;
  DefineCoordinate(nc, "x", x, "m East of reference point").putVar(xs.data());
  // Top row first: the rows run from north to south.
  std::vector<double> ys(static_cast<std::size_t>(nrows));
  for (int j = 0; j < nrows; ++j)
    ys[static_cast<std::size_t>(j)] = y_ + (nrows - 1 - j) * cellsize_;
  DefineCoordinate(nc, "y", y, "m North of reference point").putVar(ys.data());

  const NcVar tv = nc.addVar("t", netCDF::ncDouble, t);
  const double zero = 0.0;
  tv.putVar(std::vector<std::size_t>{0}, &zero);

  const std::vector<NcDim> xy{x, y};
  const std::size_t cells = static_cast<std::size_t>(nrows) * static_cast<std::size_t>(ncols);
  const auto put_grid = [&](const char* name, const std::vector<double>* values,
                            const char* units) {
    if (values == nullptr) return;
    if (values->size() != cells)
      throw std::runtime_error(std::string(name) + " grid of " + std::to_string(values->size()) +
                               " values for a grid of " + std::to_string(cells) + " cells");
    NcVar var = nc.addVar(name, netCDF::ncDouble, xy);
    Deflate(var);
    var.putAtt("units", units);
    var.putVar(values->data());
  };
  put_grid("lat", latitude_, "degrees north");
  put_grid("lon", longitude_, "degrees east");

  const NcVar data = DefineDataVariable(nc, variable, dbl, t, x, y, missing_value);
  PutField(data, 0, dbl, field, nrows, ncols);
  nc.close();
}

void NetcdfGridWriter::Write(bool dbl, std::span<const double> field, const std::string& file,
                             const std::string& variable, double missing_value, int nrows,
                             int ncols) {
  try {
    if (nrows < 1 || ncols < 1 ||
        field.size() != static_cast<std::size_t>(nrows) * static_cast<std::size_t>(ncols))
      throw std::runtime_error("a field of " + std::to_string(field.size()) +
                               " values does not fill " + std::to_string(nrows) + " rows and " +
                               std::to_string(ncols) + " columns");
    const bool known_file = std::find(files_.begin(), files_.end(), file) != files_.end();
    const std::pair<std::string, std::string> pair{file, variable};
    const bool known_pair =
        std::find(variables_.begin(), variables_.end(), pair) != variables_.end();
    if (!known_file) {
      files_.push_back(file);
      variables_.push_back(pair);
      Create(dbl, field, file, variable, missing_value, nrows, ncols);
      return;
    }
    NcFile nc(file, NcFile::write);
    if (known_pair) {
      const std::size_t n = nc.getDim("t").getSize();
      const double position = static_cast<double>(n);
      nc.getVar("t").putVar(std::vector<std::size_t>{n}, &position);
      PutField(nc.getVar(variable), n, dbl, field, nrows, ncols);
    } else {
      variables_.push_back(pair);
      const NcVar data = DefineDataVariable(nc, variable, dbl, nc.getDim("t"), nc.getDim("x"),
                                            nc.getDim("y"), missing_value);
      PutField(data, 0, dbl, field, nrows, ncols);
    }
    nc.close();
  } catch (const std::exception& e) {
    Fatal(*diag_, kCodeGridCreate,
          "error creating " + file + " for writing in netCDF: " + std::string(e.what()));
  }
}

NetcdfGridReader::NetcdfGridReader(DiagStream& diag) : diag_(&diag) {}

NetcdfGridReader::~NetcdfGridReader() = default;

NetcdfField NetcdfGridReader::Read(const std::string& name, int nrows, int ncols) {
  const std::size_t open = name.find('<');
  const std::size_t close = name.find('>');
  if (open == std::string::npos || close == std::string::npos || open == 0 || close == 0)
    Fatal(*diag_, kCodeFileCloseOrName, "Give netcdf input files as filename<varname>timestep.");
  const std::string file_name = name.substr(0, open);
  const std::string variable = close > open ? name.substr(open + 1, close - open - 1) : "";
  const std::string digits = name.substr(close + 1, kTimeIndexDigits);
  const long step = std::strtol(digits.c_str(), nullptr, 10);

  auto found = files_.find(file_name);
  if (found == files_.end() && files_.size() >= kMaxNetcdfInputFiles)
    Fatal(*diag_, kCodeNetcdfTooManyFiles,
          "more than 200 different netCDF files can not be hold open at the same time. If you "
          "read time series of input grids from netCDF, please put all the single nc files into "
          "one large file or into some groups of files");
  if (variable.empty())
    Fatal(*diag_, kCodeGridCreate, "No variable name given for reading from netCDF.");

  NetcdfField field;
  try {
    if (found == files_.end()) {
      auto file = std::make_unique<NcFile>(file_name, NcFile::read);
      if (const auto name = OverlongName(file->getId(), file_name))
        Fatal(*diag_, kCodeGridCreate,
              "netCDF file " + file_name + " holds a name longer than " +
                  std::to_string(NC_MAX_NAME) + " characters: " + *name + "...");
      found = files_.emplace(file_name, std::move(file)).first;
    }
    const NcFile& nc = *found->second;
    for (const auto& [dim_name, dim] : nc.getDims()) {
      if (dim_name.find('x') != std::string::npos)
        ncols = static_cast<int>(std::min<std::size_t>(dim.getSize(), INT32_MAX));
      else if (dim_name.find('y') != std::string::npos)
        nrows = static_cast<int>(std::min<std::size_t>(dim.getSize(), INT32_MAX));
    }
    const NcVar var = nc.getVar(variable);
    if (var.isNull())
      Fatal(*diag_, kCodeGridCreate,
            "cannot find variable " + variable + " in file " + file_name +
                " for reading from netCDF.");
    if (var.getDimCount() != 3 || nrows < 1 || ncols < 1 || step < 0)
      Fatal(*diag_, kCodeGridCreate,
            "cannot read variable " + variable + " of file " + file_name + " at time index " +
                std::to_string(step) +
                ": expected three dimensions (t, x, y) or (t, y, x) of positive size");

    double scale = 1.0;
    double offset = 0.0;
    for (const auto& [att_name, att] : var.getAtts()) {
      const bool is_scale = att_name.find("scale_factor") != std::string::npos;
      const bool is_offset = att_name.find("add_offset") != std::string::npos;
      if (!is_scale && !is_offset) continue;
      std::vector<double> values(std::max<std::size_t>(att.getAttLength(), 1));
      att.getValues(values.data());
      (is_scale ? scale : offset) = values[0];
    }

    // Rows run from south to north unless the y coordinate falls.
    bool south_to_north = true;
    const NcVar yv = nc.getVar("y");
    if (!yv.isNull() && nrows > 1 && yv.getDimCount() == 1 && yv.getDim(0).getSize() >= 2) {
      double y01[2];
      yv.getVar(std::vector<std::size_t>{0}, std::vector<std::size_t>{2}, y01);
      south_to_north = !(y01[1] < y01[0]);
    }

    const std::vector<NcDim> dims = var.getDims();
    const bool x_first = dims[1].getName() == "x";
    const bool x_last = dims[2].getName() == "x";
    const auto rows = static_cast<std::size_t>(nrows);
    const auto cols = static_cast<std::size_t>(ncols);
    const std::vector<std::size_t> start{static_cast<std::size_t>(step), 0, 0};
    const std::vector<std::size_t> count =
        x_first ? std::vector<std::size_t>{1, cols, rows} : std::vector<std::size_t>{1, rows, cols};
    std::vector<double> values(rows * cols);
    if (var.getType() == netCDF::ncDouble) {
      var.getVar(start, count, values.data());
    } else {
      std::vector<float> floats(values.size());
      var.getVar(start, count, floats.data());
      std::copy(floats.begin(), floats.end(), values.begin());
    }
    for (double& v : values) v = v * scale + offset;

    if (x_last) {
      // Stored row by row: transpose, turning the rows when they run north.
      field.values.resize(values.size());
      for (std::size_t i = 0; i < rows; ++i) {
        const std::size_t r = south_to_north ? rows - 1 - i : i;
        for (std::size_t c = 0; c < cols; ++c) field.values[c * rows + r] = values[i * cols + c];
      }
    } else {
      if (x_first && south_to_north)
        for (std::size_t c = 0; c < cols; ++c)
          std::reverse(values.begin() + static_cast<std::ptrdiff_t>(c * rows),
                       values.begin() + static_cast<std::ptrdiff_t>((c + 1) * rows));
      field.values = std::move(values);
    }
  } catch (const netCDF::exceptions::NcException& e) {
    Fatal(*diag_, kCodeGridCreate,
          "exception occured when reading from netCDF file " + file_name +
              ". Internal message is: " + std::string(e.what()));
  } catch (const std::exception& e) {
    // Sizes from the file that memory cannot hold.
    Fatal(*diag_, kCodeGridCreate,
          "exception occured when reading from netCDF file " + file_name +
              ". Internal message is: " + std::string(e.what()) + " (" + std::to_string(nrows) +
              " rows, " + std::to_string(ncols) + " columns)");
  }
  field.nrows = nrows;
  field.ncols = ncols;
  return field;
}

}  // namespace torva
