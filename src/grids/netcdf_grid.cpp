#include "grids/netcdf_grid.h"

#include <netcdf.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <istream>
#include <netcdf>
#include <optional>
#include <stdexcept>
#include <utility>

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

// What is wrong with the header of a classic-format file (CDF-1, CDF-2 with
// 64-bit offsets, CDF-5 with 64-bit data), or nothing. libnetcdf takes the
// counts and lengths a classic header declares as they stand: it allocates
// and copies names and values of the declared size, so a damaged header
// overruns memory inside the library. The header is walked here first: every
// count and length must fit into the bytes that follow it, and each
// variable's data must start after the header and, unless it is a record
// variable, end inside the file.
class ClassicHeader {
 public:
  ClassicHeader(std::istream& in, std::uint64_t size) : in_(&in), size_(size) {}

  std::optional<std::string> Fault() {
    try {
      Walk();
    } catch (const Damaged& damaged) {
      return damaged.what;
    }
    return std::nullopt;
  }

 private:
  static constexpr std::uint32_t kDimensionTag = 10;
  static constexpr std::uint32_t kVariableTag = 11;
  static constexpr std::uint32_t kAttributeTag = 12;

  struct Damaged {
    std::string what;
  };

  struct Variable {
    std::string name;
    std::uint64_t begin_at = 0;  // where the header holds its begin
    std::uint64_t begin = 0;
    std::uint64_t bytes = 0;  // of its data; none counted for a record variable
    bool record = false;
    std::uint64_t record_bytes = 0;  // of one record of a record variable
  };

  [[noreturn]] static void Fail(std::uint64_t at, const std::string& what) {
    throw Damaged{"damaged classic header at byte " + std::to_string(at) + ": " + what};
  }

  std::uint64_t Left() const { return size_ - pos_; }

  void Take(char* out, std::uint64_t n) {
    if (n > Left() || !in_->read(out, static_cast<std::streamsize>(n)))
      Fail(pos_, "expected " + std::to_string(n) + " more bytes, the file ends after " +
                     std::to_string(Left()));
    pos_ += n;
  }

  void Skip(std::uint64_t n) {
    if (n > Left())
      Fail(pos_, "expected " + std::to_string(n) + " more bytes, the file ends after " +
                     std::to_string(Left()));
    in_->seekg(static_cast<std::streamoff>(n), std::ios::cur);
    pos_ += n;
  }

  // A big-endian unsigned number of `bytes` bytes.
  std::uint64_t Number(int bytes) {
    unsigned char b[8] = {};
    Take(reinterpret_cast<char*>(b), static_cast<std::uint64_t>(bytes));
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[i];
    return v;
  }
  std::uint64_t Word() { return Number(4); }
  // Counts and lengths: 8 bytes in CDF-5, else 4.
  std::uint64_t Count() { return Number(wide_ ? 8 : 4); }
  static std::uint64_t Padded(std::uint64_t n) { return n + (4 - n % 4) % 4; }

  std::uint64_t TypeSize() {
    const std::uint64_t at = pos_;
    const std::uint64_t type = Word();
    // byte, char, short, int, float, double; CDF-5 adds ubyte, ushort, uint,
    // int64, uint64.
    static constexpr std::uint64_t kSizes[] = {1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8};
    const std::uint64_t types = wide_ ? 11 : 6;
    if (type < 1 || type > types)
      Fail(at, "data type " + std::to_string(type) + ", expected 1 to " + std::to_string(types));
    return kSizes[type - 1];
  }

  // The tag and count of a list; at most one element per `least` bytes left.
  std::uint64_t ListCount(std::uint32_t tag, const std::string& what, std::uint64_t least) {
    const std::uint64_t at = pos_;
    const std::uint64_t t = Word();
    const std::uint64_t n = Count();
    if (t == 0 && n == 0) return 0;
    if (t != tag)
      Fail(at, "tag " + std::to_string(t) + " with a count of " + std::to_string(n) +
                   ", expected the " + what + " list's tag " + std::to_string(tag) +
                   " or an empty list");
    if (n > Left() / least)
      Fail(at, std::to_string(n) + " " + what + "s declared, expected at most " +
                   std::to_string(Left() / least) + " in the " + std::to_string(Left()) +
                   " bytes that follow");
    return n;
  }

  std::string Name(const std::string& of) {
    const std::uint64_t at = pos_;
    const std::uint64_t n = Count();
    if (n > Left())
      Fail(at, "the name of " + of + " declares " + std::to_string(n) +
                   " characters, expected at most the " + std::to_string(Left()) +
                   " bytes that follow");
    std::string name(std::min<std::uint64_t>(n, NC_MAX_NAME), '\0');
    Take(name.data(), name.size());
    Skip(Padded(n) - name.size());
    return name;
  }

  void Attributes(const std::string& of) {
    const std::uint64_t n = ListCount(kAttributeTag, "attribute", 2 * CountBytes() + 4);
    for (std::uint64_t a = 0; a < n; ++a) {
      const std::string name = Name("attribute " + std::to_string(a + 1) + " of " + of);
      const std::uint64_t size = TypeSize();
      const std::uint64_t at = pos_;
      const std::uint64_t values = Count();
      if (values > Left() / size)
        Fail(at, "attribute " + name + " of " + of + " declares " + std::to_string(values) +
                     " values of " + std::to_string(size) + " bytes, expected at most the " +
                     std::to_string(Left()) + " bytes that follow");
      Skip(Padded(values * size));
    }
  }

  std::uint64_t CountBytes() const { return wide_ ? 8 : 4; }

  void Walk() {
    char magic[4];
    Take(magic, 4);
    const int version = static_cast<unsigned char>(magic[3]);
    if (version != 1 && version != 2 && version != 5)
      Fail(3, "version " + std::to_string(version) + ", expected 1, 2 or 5");
    wide_ = version == 5;
    const std::uint64_t records = Count();
    const std::uint64_t streaming = wide_ ? UINT64_MAX : UINT32_MAX;
    if (records != streaming && records > size_)
      Fail(4, "a record count of " + std::to_string(records) +
                  ", expected at most the file's size of " + std::to_string(size_));

    const std::uint64_t ndims = ListCount(kDimensionTag, "dimension", 2 * CountBytes());
    std::vector<std::uint64_t> lengths;
    for (std::uint64_t d = 0; d < ndims; ++d) {
      Name("dimension " + std::to_string(d + 1));
      lengths.push_back(Count());
    }
    Attributes("the file");

    const std::uint64_t nvars = ListCount(kVariableTag, "variable", 6 * CountBytes());
    std::vector<Variable> vars;
    for (std::uint64_t v = 0; v < nvars; ++v) {
      Variable var;
      var.name = Name("variable " + std::to_string(v + 1));
      const std::string of = "variable " + var.name;
      const std::uint64_t at = pos_;
      const std::uint64_t rank = Count();
      if (rank > Left() / CountBytes())
        Fail(at, of + " declares " + std::to_string(rank) + " dimensions, expected at most " +
                     std::to_string(Left() / CountBytes()) + " in the bytes that follow");
      std::uint64_t cells = 1;
      bool record = false;
      for (std::uint64_t i = 0; i < rank; ++i) {
        const std::uint64_t id_at = pos_;
        const std::uint64_t id = Count();
        if (id >= ndims)
          Fail(id_at, of + " names dimension " + std::to_string(id) + ", expected an id below " +
                          std::to_string(ndims));
        const std::uint64_t length = lengths[id];
        if (i == 0 && length == 0) {
          record = true;
        } else if (length > 0 && cells > size_ / length) {
          Fail(id_at, "the dimensions of " + of +
                          " hold more values than the file has bytes, expected its data in the "
                          "file");
        } else {
          cells *= length;
        }
      }
      Attributes(of);
      const std::uint64_t size = TypeSize();
      Count();  // the data's size, which the library works out again
      var.begin_at = pos_;
      var.begin = Number(version == 1 ? 4 : 8);
      if (!record && cells > size_ / size)
        Fail(var.begin_at, "the data of " + of + " declares " + std::to_string(cells) +
                               " values of " + std::to_string(size) +
                               " bytes, expected them inside the file's " + std::to_string(size_));
      var.bytes = record ? 0 : cells * size;
      var.record = record;
      var.record_bytes = record ? cells * size : 0;
      vars.push_back(std::move(var));
    }
    RecordsInsideTheFile(vars, records, streaming);

    for (const Variable& var : vars)
      if (var.begin < pos_ || var.begin > size_ || var.bytes > size_ - var.begin)
        Fail(var.begin_at, "the data of variable " + var.name + " at byte " +
                               std::to_string(var.begin) + " with " + std::to_string(var.bytes) +
                               " bytes, expected it after the header's " + std::to_string(pos_) +
                               " bytes and inside the file's " + std::to_string(size_));
  }

  // The records the header counts must all be in the file: the library
  // fills a short read of a record with zeros. Each record holds one record
  // of every record variable, each padded to 4 bytes unless it is the only one.
  void RecordsInsideTheFile(const std::vector<Variable>& vars, std::uint64_t records,
                            std::uint64_t streaming) const {
    if (records == streaming || records == 0) return;
    std::uint64_t record_size = 0;
    int count = 0;
    for (const Variable& var : vars) {
      if (!var.record) continue;
      ++count;
      const std::uint64_t padded = (var.record_bytes + 3) / 4 * 4;
      if (padded > size_ || record_size > size_ - padded)
        Fail(var.begin_at, "the records of variable " + var.name +
                               " hold more bytes than the file, expected them in the file");
      record_size += padded;
    }
    for (const Variable& var : vars) {
      if (!var.record) continue;
      if (count == 1) record_size = var.record_bytes;
      // begin + (records - 1) * record_size + record_bytes <= size, without
      // an overflow.
      const std::uint64_t last = records - 1;
      const bool inside =
          var.begin <= size_ && var.record_bytes <= size_ - var.begin &&
          (last == 0 || record_size <= (size_ - var.begin - var.record_bytes) / last);
      if (!inside)
        Fail(var.begin_at, "the " + std::to_string(records) + " records of variable " + var.name +
                               " of " + std::to_string(var.record_bytes) +
                               " bytes each from byte " + std::to_string(var.begin) +
                               ", expected them inside the file's " + std::to_string(size_) +
                               " bytes");
    }
  }

  std::istream* in_;
  std::uint64_t size_;
  std::uint64_t pos_ = 0;
  bool wide_ = false;
};

// The fault of the file's classic header, or nothing (also for other formats,
// which the library checks itself).
std::optional<std::string> ClassicHeaderFault(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  char magic[3] = {};
  const long long size = FileSize(file);
  if (!in.read(magic, 3) || size < 0 || std::string(magic, 3) != "CDF") return std::nullopt;
  in.seekg(0);
  return ClassicHeader(in, static_cast<std::uint64_t>(size)).Fault();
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

void NetcdfGridWriter::Create(NcFile& nc, bool dbl, std::span<const double> field,
                              const std::string& variable, double missing_value, int nrows,
                              int ncols) {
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
}

void NetcdfGridWriter::Write(bool dbl, std::span<const double> field, const std::string& file,
                             const std::string& variable, double missing_value, int nrows,
                             int ncols) {
  // Once the file can be made, every failure (its creation by the library,
  // a definition, a write, the flush at closing) loses output: FATAL 18 like
  // every other output. Before, the file could not be made at all: 26.
  bool open = false;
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
    NcFile nc;
    if (!known_file) {
      // Whether the file can be made at all, apart from what the library
      // writes into it at once: that is output and can fail like any write.
      if (!CFile(file, "wb").is_open()) throw std::runtime_error(std::strerror(errno));
      open = true;
      nc.open(file, NcFile::replace, NcFile::nc4);
      files_.push_back(file);
      variables_.push_back(pair);
      Create(nc, dbl, field, variable, missing_value, nrows, ncols);
    } else {
      nc.open(file, NcFile::write);
      open = true;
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
    }
    nc.close();
  } catch (const std::exception& e) {
    if (open)
      Fatal(*diag_, kCodeWriteError,
            "write error " + file + " in netCDF: " + std::string(e.what()));
    Fatal(*diag_, kCodeGridCreate,
          "error creating " + file + " for writing in netCDF: " + std::string(e.what()));
  }
}

namespace {

// The parts of an input name "file<variable>timestep".
struct NetcdfInputName {
  std::string file;
  std::string variable;  // empty for "file<>..."
  long step = 0;         // 0 when no number follows '>'
};

NetcdfInputName SplitInputName(DiagStream& diag, const std::string& name) {
  const std::size_t open = name.find('<');
  const std::size_t close = name.find('>');
  if (open == std::string::npos || close == std::string::npos || open == 0 || close == 0)
    Fatal(diag, kCodeFileCloseOrName, "Give netcdf input files as filename<varname>timestep.");
  NetcdfInputName parts;
  parts.file = name.substr(0, open);
  parts.variable = close > open ? name.substr(open + 1, close - open - 1) : "";
  const std::string digits = name.substr(close + 1, kTimeIndexDigits);
  parts.step = std::strtol(digits.c_str(), nullptr, 10);
  return parts;
}

// The sizes of the dimensions whose names hold "x" (columns) or "y" (rows);
// without such dimensions the given sizes stay.
void TakeGridSize(const NcFile& nc, int& nrows, int& ncols) {
  for (const auto& [dim_name, dim] : nc.getDims()) {
    if (dim_name.find('x') != std::string::npos)
      ncols = static_cast<int>(std::min<std::size_t>(dim.getSize(), INT32_MAX));
    else if (dim_name.find('y') != std::string::npos)
      nrows = static_cast<int>(std::min<std::size_t>(dim.getSize(), INT32_MAX));
  }
}

// The variable of `input`, which must have three dimensions and a time
// index of 0 or more for a grid of positive size.
NcVar InputVariable(DiagStream& diag, const NcFile& nc, const NetcdfInputName& input, int nrows,
                    int ncols) {
  const NcVar var = nc.getVar(input.variable);
  if (var.isNull())
    Fatal(diag, kCodeGridCreate,
          "cannot find variable " + input.variable + " in file " + input.file +
              " for reading from netCDF.");
  if (var.getDimCount() != 3 || nrows < 1 || ncols < 1 || input.step < 0)
    Fatal(diag, kCodeGridCreate,
          "cannot read variable " + input.variable + " of file " + input.file + " at time index " +
              std::to_string(input.step) +
              ": expected three dimensions (t, x, y) or (t, y, x) of positive size");
  return var;
}

// The variable's scale_factor and add_offset (1 and 0 without them).
std::pair<double, double> ScaleAndOffset(const NcVar& var) {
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
  return {scale, offset};
}

// Rows run from south to north unless the y coordinate falls.
bool RowsRunNorth(const NcFile& nc, int nrows) {
  const NcVar yv = nc.getVar("y");
  if (yv.isNull() || nrows <= 1 || yv.getDimCount() != 1 || yv.getDim(0).getSize() < 2) return true;
  double y01[2];
  yv.getVar(std::vector<std::size_t>{0}, std::vector<std::size_t>{2}, y01);
  return !(y01[1] < y01[0]);
}

// The values of time index `step` as stored, scaled: value * scale + offset.
// The sizes come from whichever dimensions are named like x and y; a field
// beyond the variable's own shape (`dims`) is refused before it is made,
// since another, larger dimension could ask for more memory than there is.
std::vector<double> ReadStep(DiagStream& diag, const NcVar& var, const std::vector<NcDim>& dims,
                             const NetcdfInputName& input, std::size_t rows, std::size_t cols,
                             std::pair<double, double> scale_offset) {
  const bool x_first = dims[1].getName() == "x";
  const std::vector<std::size_t> start{static_cast<std::size_t>(input.step), 0, 0};
  const std::vector<std::size_t> count =
      x_first ? std::vector<std::size_t>{1, cols, rows} : std::vector<std::size_t>{1, rows, cols};
  if (count[1] > dims[1].getSize() || count[2] > dims[2].getSize())
    Fatal(diag, kCodeGridCreate,
          "cannot read variable " + input.variable + " of file " + input.file + ": it holds " +
              std::to_string(dims[1].getSize()) + " x " + std::to_string(dims[2].getSize()) +
              " values at each time index, expected at least " + std::to_string(count[1]) + " x " +
              std::to_string(count[2]) +
              " (the sizes of its file's dimensions named like x and y)");
  std::vector<double> values(rows * cols);
  if (var.getType() == netCDF::ncDouble) {
    var.getVar(start, count, values.data());
  } else {
    std::vector<float> floats(values.size());
    var.getVar(start, count, floats.data());
    std::copy(floats.begin(), floats.end(), values.begin());
  }
  const auto [scale, offset] = scale_offset;
  for (double& v : values) v = v * scale + offset;
  return values;
}

// The values as read, column by column with the north row first.
std::vector<double> NorthRowFirst(std::vector<double> values, const std::vector<NcDim>& dims,
                                  bool south_to_north, std::size_t rows, std::size_t cols) {
  const bool x_first = dims[1].getName() == "x";
  const bool x_last = dims[2].getName() == "x";
  if (x_last) {
    // Stored row by row: transpose, turning the rows when they run north.
    std::vector<double> field(values.size());
    for (std::size_t i = 0; i < rows; ++i) {
      const std::size_t r = south_to_north ? rows - 1 - i : i;
      for (std::size_t c = 0; c < cols; ++c) field[c * rows + r] = values[i * cols + c];
    }
    return field;
  }
  if (x_first && south_to_north)
    for (std::size_t c = 0; c < cols; ++c)
      std::reverse(values.begin() + static_cast<std::ptrdiff_t>(c * rows),
                   values.begin() + static_cast<std::ptrdiff_t>((c + 1) * rows));
  return values;
}

}  // namespace

NetcdfGridReader::NetcdfGridReader(DiagStream& diag) : diag_(&diag) {}

NetcdfGridReader::~NetcdfGridReader() = default;

const NcFile& NetcdfGridReader::OpenInput(const std::string& file_name) {
  if (const auto fault = ClassicHeaderFault(file_name))
    Fatal(*diag_, kCodeGridCreate, "netCDF file " + file_name + ": " + *fault);
  auto file = std::make_unique<NcFile>(file_name, NcFile::read);
  if (const auto name = OverlongName(file->getId(), file_name))
    Fatal(*diag_, kCodeGridCreate,
          "netCDF file " + file_name + " holds a name longer than " + std::to_string(NC_MAX_NAME) +
              " characters: " + *name + "...");
  return *files_.emplace(file_name, std::move(file)).first->second;
}

NetcdfField NetcdfGridReader::Read(const std::string& name, int nrows, int ncols) {
  const NetcdfInputName input = SplitInputName(*diag_, name);
  const auto found = files_.find(input.file);
  if (found == files_.end() && files_.size() >= kMaxNetcdfInputFiles)
    Fatal(*diag_, kCodeNetcdfTooManyFiles,
          "more than 200 different netCDF files can not be hold open at the same time. If you "
          "read time series of input grids from netCDF, please put all the single nc files into "
          "one large file or into some groups of files");
  if (input.variable.empty())
    Fatal(*diag_, kCodeGridCreate, "No variable name given for reading from netCDF.");

  NetcdfField field;
  try {
    const NcFile& nc = found != files_.end() ? *found->second : OpenInput(input.file);
    TakeGridSize(nc, nrows, ncols);
    const NcVar var = InputVariable(*diag_, nc, input, nrows, ncols);
    const std::pair<double, double> scale_offset = ScaleAndOffset(var);
    const bool south_to_north = RowsRunNorth(nc, nrows);
    const std::vector<NcDim> dims = var.getDims();
    const auto rows = static_cast<std::size_t>(nrows);
    const auto cols = static_cast<std::size_t>(ncols);
    std::vector<double> values = ReadStep(*diag_, var, dims, input, rows, cols, scale_offset);
    field.values = NorthRowFirst(std::move(values), dims, south_to_north, rows, cols);
  } catch (const netCDF::exceptions::NcException& e) {
    Fatal(*diag_, kCodeGridCreate,
          "exception occured when reading from netCDF file " + input.file +
              ". Internal message is: " + std::string(e.what()));
  } catch (const std::exception& e) {
    // Sizes from the file that memory cannot hold.
    Fatal(*diag_, kCodeGridCreate,
          "exception occured when reading from netCDF file " + input.file +
              ". Internal message is: " + std::string(e.what()) + " (" + std::to_string(nrows) +
              " rows, " + std::to_string(ncols) + " columns)");
  }
  field.nrows = nrows;
  field.ncols = ncols;
  return field;
}

}  // namespace torva
