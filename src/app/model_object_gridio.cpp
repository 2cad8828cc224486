// Grid and stack input and output of a model object: thin wrappers over the
// grid file layer that add the directories, the model geometry, the column
// ranges, the relative cell areas, the reading state and the output formats,
// and the output by write code.
#include <string>

#include "app/diag_stream.h"
#include "app/fatal.h"
#include "app/model_object.h"
#include "grids/stack_file.h"
#include "grids/write_code.h"

namespace torva {

namespace {
// Internal names of the coordinate grids of netCDF output.
constexpr std::string_view kLatitudeGrid = "latitude";
constexpr std::string_view kLongitudeGrid = "longitude";
// Unlike the two above, this is no coordinate grid: WriteGridOutputs looks it up once and passes
// its data to the write codes.
constexpr std::string_view kOwnerGrid = "MPIRegions";
}  // namespace

OutputFormat modelobject::output_format() const {
  return OutputFormat{settings_.write_ascii_grids, settings_.write_double_grids,
                      settings_.write_netcdf_grids};
}

// The last three switches are accepted but have no effect here. The reading state stays with the
// object between calls, and WriteGrid and WriteGridMatrix hand its header on to the file layer.
void modelobject::ReadGrid(const std::string& name, Matrix2& dest, int fill_code, bool allocate,
                           bool verbose, double default_value, bool report, bool /*keep_whole*/,
                           bool /*local*/, bool /*halo*/) {
  GridReadOptions options;
  options.fill_code = fill_code;
  options.allocate = allocate;
  options.verbose = verbose;
  options.default_value = default_value;
  options.report = report;
  options.module_name = name_;
  // Entry 1 of the grid table serves as the zone grid; its pointer is fetched at each call, so a
  // read uses what the entry holds at that moment.
  options.zone_grid = grid_table()[1].data;
  // One log name per process, such as modell_2.log for rank 2, keeps parallel reads from sharing a
  // file.
  options.log_file = "modell_" + std::to_string(rank_) + ".log";
  const ImageConversion& ic = image_conversion_;
  // Rebuilt at each read, so a change of image_conversion_ takes effect with the next grid. The
  // order counts: the threshold stands between the two factor and exponent pairs.
  read_state_.mapping =
      PixelMapping{ic.factor1, ic.exponent1, ic.threshold, ic.factor2, ic.exponent2};
  read_state_.netcdf = netcdf_reader_.get();
  // The qualifier is needed: inside the class the plain name finds the member function, which
  // hides the free one.
  torva::ReadGrid(*diag_, geometry(), PrependDirectory(settings_.input_directory, name), dest,
                  options, read_state_);
}

// Here the zone grid goes in by its file name, not by its data, and only the header of the reading
// state is passed, so the mapping and the netCDF reader play no part.
int modelobject::ReadStack(const std::string& name, Matrix3& dest, bool /*keep_whole*/) {
  StackReadOptions options;
  options.module_name = name_;
  options.zone_grid_file = grid_table()[1].file_name;
  return torva::ReadStack(*diag_, geometry(), PrependDirectory(settings_.input_directory, name),
                          dest, options, read_state_.header);
}

namespace {

// The write context of a model object; the statistics of a binary write go
// to its running statistics.
GridWriteContext WriteContext(modelobject& object, const std::vector<ColumnRange>& ranges,
                              const Matrix2* rel_cell_area, NetcdfGridWriter* writer) {
  // The context only points to the ranges, the areas, the writer and the grids, and its callback
  // refers to the object, so it must not outlive them.
  GridWriteContext context;
  context.ranges = &ranges;
  context.rel_cell_area = rel_cell_area;
  context.netcdf = writer;
  const GridTable& table = object.grid_table();
  // FindGrid gives 0 for a grid that is not there; the context then carries a null pointer instead
  // of the data of entry 0.
  const auto coordinate = [&](std::string_view id) -> const Matrix2* {
    const int index = object.FindGrid(id, true);
    return index != 0 ? table[index].data : nullptr;
  };
  context.latitude = coordinate(kLatitudeGrid);
  context.longitude = coordinate(kLongitudeGrid);
  context.counted = [&object](double value, double weight) {
    object.AddToStatistics(value, weight);
  };
  return context;
}

}  // namespace

void modelobject::WriteGrid(const std::string& name, const Matrix2& grid, bool ascii, bool dbl,
                            bool netcdf) {
  const OutputFormat format{ascii, dbl, netcdf};
  // The write adds its values through the context's callback, so the statistics are cleared first.
  // Only the ASCII and netCDF switches decide: a double-precision binary write clears them too.
  if (!ascii && !netcdf) ResetStatistics(geometry().nodata);
  torva::WriteGrid(*diag_, geometry(), PrependDirectory(settings_.output_directory, name), grid,
                   format, WriteContext(*this, column_ranges_, rel_cell_area_, netcdf_writer_.get()),
                   &read_state_.header);
}

void modelobject::WriteGridMatrix(const std::string& name, Matrix2& grid, bool ascii, bool dbl,
                                  bool netcdf) {
  const OutputFormat format{ascii, dbl, netcdf};
  if (!ascii && !netcdf) ResetStatistics(geometry().nodata);
  torva::WriteGridMatrix(
      *diag_, geometry(), PrependDirectory(settings_.output_directory, name), grid, format,
      WriteContext(*this, column_ranges_, rel_cell_area_, netcdf_writer_.get()),
      &read_state_.header);
}

void modelobject::WriteStack(const std::string& name, const Matrix3& stack, int levels,
                             bool ascii, bool dbl, bool netcdf) {
  // A named local, because the stack layer takes the context by address; it stays alive until the
  // write has returned.
  const GridWriteContext context =
      WriteContext(*this, column_ranges_, rel_cell_area_, netcdf_writer_.get());
  torva::WriteStack(*diag_, geometry(), PrependDirectory(settings_.output_directory, name), stack,
                    levels, OutputFormat{ascii, dbl, netcdf}, &context);
}

namespace {

WriteMoment MomentOf(const modelobject& object) {
  WriteMoment m;
  const ModelDate& d = object.current_date();
  m.date = d;
  m.key = TimeKey(d.year, d.month, d.day, d.hour);
  m.stop_key = object.write_key();
  m.shift_hours = object.GetMinToIntEndHours();
  // Months count from 1, so February goes to element 2 and element 0 is not set here.
  for (int month = 1; month <= 12; ++month)
    m.month_lengths[static_cast<std::size_t>(month)] = object.MonthLength(month);
  return m;
}

}  // namespace

// Only process 0 writes. With several processes the grids and sums are
// distributed; gathering them before the write belongs to the distribution
// layer and is not part of this one-process path.
void modelobject::WriteGridOutputs(int index, int own_cells_only, bool more_calls_follow) {
  // Index 0, the result of a failed lookup, ends here without an error, as does an index beyond
  // the table.
  if (index < 1 || index > kGridTableFullIndex) return;
  GridTableEntry& e = grid_table()[index];
  // A minimum or maximum flag or a thousands digit is enough to go on, even when the ones and tens
  // are both 0.
  if (e.data == nullptr ||
      (e.ones == 0 && e.tens == 0 && !e.minimum_flag && !e.maximum_flag && e.thousands == 0))
    return;
  // The flag is set before the search, so a missing owner grid is also remembered and not searched
  // for at every call.
  if (!owner_grid_looked_up_) {
    owner_grid_looked_up_ = true;
    if (const int owners = FindGrid(kOwnerGrid, true)) owner_grid_ = grid_table()[owners].data;
  }
  WriteCodeScope scope;
  scope.model = &geometry();
  scope.ranges = &column_ranges_;
  scope.zone = grid_table()[1].data;
  scope.owners = owner_grid_;
  scope.rank = rank_;
  scope.own_cells_only = own_cells_only != 0;

  const OutputFormat f = output_format();
  WriteCodeIo io;
  // The rank is tested inside the callbacks and not before ServeGridWriteCode: every process that
  // gets this far runs the write code, and only the file output is confined to process 0.
  io.write_grid = [&](const std::string& name, const Matrix2& grid) {
    if (rank_ == 0) WriteGrid(name, grid, f.ascii, f.dbl, f.netcdf);
  };
  io.write_matrix = [&](const std::string& name, Matrix2& grid) {
    if (rank_ == 0) WriteGridMatrix(name, grid, f.ascii, f.dbl, f.netcdf);
  };
  io.find_grid = [&](const std::string& id) -> const Matrix2* {
    return grid_table()[GridIndex(id)].data;
  };
  // The callbacks refer to locals of this method, so they are valid only during this call.
  ServeGridWriteCode(e, MomentOf(*this), scope, more_calls_follow, io);
}

void modelobject::WriteStackByCode(int index) {
  if (index < 1 || index > kGridTableFullIndex) return;
  GridTableEntry& e = grid_table()[index];
  if ((e.ones == 0 && e.tens == 0) || e.stack == nullptr) return;
  // One code can give several names at the same moment; the loop below writes the whole stack once
  // under each.
  const std::vector<std::string> names = StackWriteNames(e, MomentOf(*this));
  if (names.empty()) return;
  if (e.ones == 2 || e.ones == 5) WarnCollidingStacks(index);
  const OutputFormat f = output_format();
  for (const std::string& name : names) WriteStack(name, *e.stack, e.levels, f.ascii, f.dbl, f.netcdf);
}

// Dated stack names keep four characters of the stem: two stacks whose
// shortened stems agree would write the same files. The names stay; the
// user is told once per pair.
void modelobject::WarnCollidingStacks(int index) {
  const GridTable& table = grid_table();
  const GridTableEntry& e = table[index];
  // In one directory the stems "tempsoil" and "tempsnow" both shorten to "temp" and collide. The
  // directory is part of the key, and a stem under four characters stays whole.
  const auto shortened = [](const std::string& file) {
    const OutputNameParts parts = SplitOutputName(file);
    return parts.directory + parts.stem.substr(0, 4);
  };
  const std::string mine = shortened(e.file_name);
  for (int other = 1; other <= kLastGridIndex; ++other) {
    const GridTableEntry& o = table[other];
    if (other == index || !o.in_use || o.stack == nullptr || (o.ones != 2 && o.ones != 5) ||
        shortened(o.file_name) != mine)
      continue;
    // The smaller index goes first, so stack 7 meeting 3 and stack 3 meeting 7 both give the pair
    // (3, 7); the second insert fails and the warning is skipped.
    if (!warned_stack_pairs_.insert({std::min(index, other), std::max(index, other)}).second)
      continue;
    *diag_ << "WARNING: the stacks " << e.identifier << " (" << e.file_name << ") and "
           << o.identifier << " (" << o.file_name << ") give the same dated output names "
           << mine << "_YYYYMMDD.HHH; the later write of a date replaces the earlier one"
           << "[end-entry]";
  }
}

}  // namespace torva
