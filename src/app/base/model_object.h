// Base of every model object: its name, the diagnostics stream, the shared
// grid table and the general settings of the run. It reports control-file
// errors with their fixed entries and codes (sections are read through a
// SectionReader, section_reader.h), registers and finds grids, keeps running
// statistics and writes the model log.
#pragma once

#include <array>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/base/model_settings.h"
#include "core/calendar.h"
#include "core/error_codes.h"
#include "core/memory_handling.h"
#include "grids/cell_domain.h"
#include "grids/grid_reader.h"
#include "grids/grid_table.h"
#include "grids/grid_writer.h"
#include "grids/netcdf_grid.h"

namespace torva {

// Longest path that a directory and a file name may form together.
inline constexpr std::size_t kMaxPathLength = 2400;

// Key by which dates are compared: 93000 year + 7750 month + 250 day + hour.
long TimeKey(const ModelDate& date);

// What the running statistics hold: the count is the sum of the weights;
// mean and standard deviation are -9999 when there are too few values.
struct StatisticsSummary {
  double count = 0.0;
  double minimum = 0.0;
  double maximum = 0.0;
  double sum = 0.0;
  double mean = 0.0;
  double stddev = 0.0;
};

// What a grid-table entry registers: the grid or stack with its output file
// and write code. Data and stack must keep their address while they are
// registered.
struct GridSpec {
  std::string_view file{};  // output file; empty for none
  Matrix2* data = nullptr;
  Matrix3* stack = nullptr;
  int levels = 1;
  std::string_view identifier{};
  int write_code = 0;
  // The rows the grid holds; the process's rows of the geometry when none
  // are given.
  std::optional<RowRange> rows{};
};

class modelobject : public memory_handling {
 public:
  explicit modelobject(const ModelSettings& settings);
  ~modelobject() override = default;

  // Appends "<local time as ctime text>: <text>\n" to modell_<rank>.log on
  // process 0.
  void WriteLog(std::string_view text) const;
  // Stores the write (stop) date and its time key.
  void SetWriteDate(const ModelDate& date);
  const ModelDate& write_date() const { return write_date_; }
  long write_key() const { return write_key_; }
  void SetReportInterval(int steps) { report_interval_ = steps; }
  int GetReportInterval() const { return report_interval_; }
  double GetMinToIntEndHours() const { return min_to_int_end_hours_; }

  // Grid table (grid_table.h).
  GridTable& grid_table() const { return *settings_.grids; }
  // The zone grid and the elevation grid of the set-up (grid-table entries
  // kZoneGridIndex and kElevationGridIndex); null while they hold no data.
  Matrix2* ZoneGrid() const { return grid_table().zone_entry().data; }
  Matrix2* ElevationGrid() const { return grid_table().elevation_entry().data; }
  // Index of the grid, 0 when not found.
  int FindGrid(std::string_view identifier, bool include_without_data) const;
  // Index of the grid; FATAL with code 33 when it is missing.
  int GridIndex(std::string_view identifier);
  // Index of the first of the identifiers that is found, in the order given;
  // FATAL with code 33 naming them all ("a, b or c") when none is.
  int FirstGrid(std::initializer_list<std::string_view> identifiers);
  // Registers a grid or stack at `index` and allocates the matrices its write
  // code needs. An index outside 1..999 (kGridTableFullIndex for a full
  // table) is FATAL with code 12.
  void RegisterGrid(int index, const GridSpec& spec);
  // Frees what the entry owns and marks it free; data and stack stay with
  // their owner. Indices outside 1..kGridTableFullIndex are ignored.
  void ReleaseGrid(int index);
  // Registers a grid or stack of the object's own, as RegisterGrid does, at
  // the first free entry and hands back the handle that releases the entry.
  // A full table is FATAL 12 with `full_table_text` (RegisterGrid's text when
  // it is empty).
  [[nodiscard]] GridRegistration RegisterOwnGrid(const GridSpec& spec,
                                                 std::string_view full_table_text = {});
  // The same at entry `index`, for grids whose place is given.
  [[nodiscard]] GridRegistration RegisterOwnGridAt(int index, const GridSpec& spec);

  // "FATAL: error in control file, <what>; <where>not found!", code 17.
  [[noreturn]] void ControlFileError(std::string_view what, std::string_view where);
  // "FATAL: write error <text> ! (<number>)", code 18.
  [[noreturn]] void WriteError(std::string_view text, int number);
  // "FATAL: read error <text> ! (<number>)", code 19.
  [[noreturn]] void ReadError(std::string_view text, int number);

  // Running statistics of weighted values above a lower threshold.
  void ResetStatistics(double threshold);
  void AddToStatistics(double value, double weight);
  StatisticsSummary GetStatistics() const;

  // The straight line through (x0, y0) and (x1, y1) at x; y0 when x1 == x0.
  static double InterpolateLinear(double x0, double y0, double x1, double y1, double x);

  // The directory followed directly by the path, unless the path begins with
  // '/' or '~' or no directory is given. A result longer than kMaxPathLength
  // is a control-file error (code 17).
  std::string PrependDirectory(std::string_view directory, std::string_view path);

  void SetInitialized(int flag) { state_ = flag; }
  // Releases what the module holds; derived classes release their own data
  // and then call this.
  virtual void DeleteModule();

  void SetImageGeoreference(double x, double y, double cellsize, const Matrix2* mask);
  const ImageGeoreference& image_georeference() const { return read_state_.image; }
  // Conversion of the pixel values of grids read from GIF images.
  const PixelMapping& image_conversion() const { return image_conversion_; }
  void SetImageConversion(const PixelMapping& mapping) { image_conversion_ = mapping; }

  const ModelSettings& settings() const { return settings_; }
  const GridGeometry& geometry() const { return settings_.geometry; }
  const ModelDate& current_date() const { return current_date_; }
  // Days of month 1 to 12.
  int MonthLength(int month) const { return month_lengths_.at(static_cast<std::size_t>(month)); }
  int rank() const { return rank_; }
  int size() const { return size_; }

  // Grid and stack files (model_object_gridio.cpp). Reads prefix the input
  // directory, writes the output directory. With one process, or before the
  // partition is in the grid table, the keep-whole, local and halo options of
  // the reads change nothing and every caller reads the whole file.
  //
  // Reads a grid file of any format (a netCDF field as "file<variable>step")
  // into `dest`; the header array receives the file's header. Distributed,
  // every process calls it (unless `options.local`) and holds its own rows,
  // with the halo rows filled from their owners when `options.halo` is set;
  // process 0 holds every row when `options.keep_whole` is set. The module
  // name, zone grid and log file of the options are always this object's.
  void ReadGrid(const std::string& name, Matrix2& dest, const GridReadOptions& options);
  // Whether the file `name` is there, where ReadGrid would look for it.
  // Process 0 looks and tells the others, so that every process reads it or
  // none does (collective): for state files that older states may lack.
  bool GridFileExists(const std::string& name);
  // Before a continued run reads its state: the state manifest of the folder
  // of `name` (where ReadGrid would look for it) is checked by every process
  // against the run that reads states (CheckStateFileFolder), once per
  // folder; a fault ends the run on every process with its code, a state
  // without a manifest gives one WARNING.
  void CheckStateFolder(const std::string& name);
  // Reads a stack of the model geometry; returns its level count L.
  // Distributed, every process calls it and holds its own rows (process 0
  // all rows with `keep_whole`).
  int ReadStack(const std::string& name, Matrix3& dest, bool keep_whole);
  // Writes a grid as held (WriteGrid) or masked by the column ranges first
  // (WriteGridMatrix), in netCDF, ASCII or binary by the format (the run's is
  // output_format()). A binary write fills the header array and leaves its
  // cells in the running statistics.
  // Only process 0 writes grids; a distributed grid is gathered first
  // (MPIGatherGridCopy). A binary stack is written by all processes together
  // when distributed; ASCII and netCDF stacks by process 0 alone.
  void WriteGrid(const std::string& name, const Matrix2& grid, OutputFormat format);
  // The file the grid output `name` goes to in the output folder (its ".nc"
  // file in netCDF), as the check against the files read sees it.
  std::string GridOutputPath(const std::string& name);
  // Writes a file of this process's own, on any process (the rows it does
  // not hold as no-data): for outputs named after the process number.
  void WriteProcessGrid(const std::string& name, const Matrix2& grid, OutputFormat format);
  void WriteGridMatrix(const std::string& name, Matrix2& grid, OutputFormat format);
  void WriteStack(const std::string& name, const Matrix3& stack, int levels, OutputFormat format);
  // Output by write code of grid-table entry `index` at the current date;
  // true when the grid went out under its own name, the state a later run
  // reads back (the same on every process). The grid under its own name is
  // a state unless `derived` (a grid the set-up made, which a run continued
  // in place makes again).
  bool WriteGridOutputs(int index, int own_cells_only, bool more_calls_follow,
                        bool derived = false);
  // The domain cells of a whole grid on process 0, no-data elsewhere.
  Matrix2 DomainCopy(const Matrix2& grid) const;
  void WriteStackByCode(int index);

  // Row-strip distribution of grids and stacks over the processes
  // (model_object_gridio_mpi.cpp). Every process calls these at the same
  // point, in the same order. With one process, in the serial build or while
  // the grid table holds no "MPIRegions" and "MPIHelper", the strip
  // exchanges do nothing and the gather copies are empty. `index` names a
  // grid-table entry; a given non-empty matrix takes the place of the
  // entry's data. Neither an entry with data nor a matrix: FATAL 1010.
  void MPIScatterGrid(int index, Matrix2* grid = nullptr);
  void MPIGatherGrid(int index, Matrix2* grid = nullptr);
  // Process 0: a new whole grid of its own cells, the workers' strips and
  // no-data elsewhere.
  Matrix2 MPIGatherGridCopy(int index, const Matrix2* grid = nullptr);
  // The stack gathers log "synchronising stack <identifier> for mpi-rank <r>".
  void MPIGatherStack(int index, Matrix3* stack = nullptr);
  Matrix3 MPIGatherStackCopy(int index, const Matrix3* stack = nullptr);
  // For an index above 0 the level count is the entry's and "re-distributing
  // stack ..." is logged; otherwise `levels` is used and must not be 0.
  void MPIScatterStack(int index, Matrix3* stack = nullptr, int levels = 0);
  // Nothing for a negative index; else MPIExchangeHaloGrid.
  void MPIExchangeHalo(int index, Matrix2* grid = nullptr);
  void MPIExchangeHaloGrid(int index, Matrix2* grid = nullptr);
  void MPIExchangeHaloStack(int index, Matrix3* stack = nullptr);
  // Records 0..n of five doubles (grids/distribution_records.h).
  void MPIReduceRecords(double* records, int n, bool sum_field4);
  void MPIBcastRecords(double* records, int n);
  // Values of the cells where the mask grid has data (grids/distribution_cells.h).
  void MPIGatherMaskedCells(int value_index, int mask_index, std::span<const long> counts,
                            Matrix2* target);
  void MPIScatterMaskedCells(int value_index, int mask_index, std::span<const long> counts);
  // The partition of this process as the exchanges see it; "MPIRegions" and
  // "MPIHelper" are kept once found.
  StripLayout DistributionLayout();

  // The own cells of this object (grids/cell_domain.h) by the default rules:
  // the zone grid, the owner grid once the partition has made it, the valid
  // columns of output_columns() and, in spin-up, the master response units.
  // Built on first use and again when one of these has changed since; call
  // it outside parallel loops (the view itself serves inside them).
  const CellDomain& cells() const;
  // The grids that cells() reads, as the grid table holds them now.
  CellGrids cell_grids() const;

  // The three output-format flags of the settings.
  OutputFormat output_format() const;
  // Header values 1..12 of the last grid read or binary write.
  const GridHeader& header() const { return read_state_.header; }
  // First and last domain column of every row 0..nrows, and the optional
  // relative cell areas: they mask and weight the grid outputs.
  void SetColumnRanges(std::vector<ColumnRange> ranges) { column_ranges_ = std::move(ranges); }
  const std::vector<ColumnRange>& column_ranges() const { return column_ranges_; }
  // The ranges that mask and limit the grid outputs: those set above, else
  // the valid columns of the zones in the settings (every object but the
  // set-up gets its ranges that way).
  const std::vector<ColumnRange>& output_columns() const;
  void SetRelCellArea(const Matrix2* area) { rel_cell_area_ = area; }

 protected:
  void SetMonthLength(int month, int days) {
    month_lengths_.at(static_cast<std::size_t>(month)) = days;
  }

  ModelSettings settings_;
  ModelDate current_date_;
  double min_to_int_end_hours_ = 0.0;

 private:
  // WARNING when another stack's dated names would be the same as this one's.
  void WarnCollidingStacks(int index);
  // The FATAL entry for a list of grids none of which is there, code 33.
  [[noreturn]] void GridsMissing(std::string_view listed);

  // The 365-day year; the set-up gives February the length of the end year.
  calendar::MonthTable month_lengths_ = calendar::kCommonYearMonths;
  ModelDate write_date_;
  long write_key_ = 0;
  int report_interval_ = 0;
  PixelMapping image_conversion_;
  int rank_ = 0;
  int size_ = 1;
  // Header, image georeference and pixel mapping of grid reads.
  GridReadState read_state_;
  std::vector<ColumnRange> column_ranges_;
  const Matrix2* rel_cell_area_ = nullptr;
  // netCDF files written and read by this object; the writer appends to the
  // files it made, the reader keeps its files open.
  std::unique_ptr<NetcdfGridWriter> netcdf_writer_;
  std::unique_ptr<NetcdfGridReader> netcdf_reader_;
  // Owner grid and strip table of the partition, looked up until found.
  const Matrix2* owner_grid_ = nullptr;
  const Matrix2* strip_table_ = nullptr;
  // The view of cells(), kept while its grids stay the same.
  mutable CellDomain cells_;
  mutable bool cells_built_ = false;
  // The distributed reads: process 0 reads and scatters, or all processes
  // read their rows together.
  void ReadGridDistributed(const std::string& path, Matrix2& dest, const GridReadOptions& options,
                           const StripLayout& layout);
  int ReadStackDistributed(const std::string& path, Matrix3& dest, bool keep_whole,
                           const StripLayout& layout);
  // Rows first..last that this process holds of a grid of its own rows,
  // extended by the halo rows when asked.
  std::pair<int, int> OwnRows(bool halo) const;
  // Replaces a whole grid by a new one of this process's rows (see OwnRows).
  void KeepOwnRows(Matrix2& grid, bool halo);
  // A binary stack written by all processes together, each its own cells.
  void WriteStackTogether(const std::string& path, const Matrix3& stack, int levels, bool dbl,
                          const StripLayout& layout);
  // Pairs of stack entries already warned about for colliding dated names.
  std::set<std::pair<int, int>> warned_stack_pairs_;

  // Running statistics.
  double stat_weights_ = 0.0;
  double stat_minimum_ = 0.0;
  double stat_maximum_ = 0.0;
  double stat_sum_ = 0.0;
  double stat_squares_ = 0.0;
  double stat_threshold_ = 0.0;
  long stat_values_ = 0;
};

}  // namespace torva
