// The lines of "[routing_model]" before the descriptions, the unit of the
// routed discharge and its statistics table, and the lake grid "PrecOnLakes".
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/input_files.h"
#include "grids/zones.h"
#include "routing/abfluss.h"

namespace torva {

namespace {
constexpr int kDischargePrecision = 5;
}  // namespace

// Reads the values strictly in the order of the control file. It must run before ReadDescriptions,
// which needs the number of column descriptors, and before BuildDischargeStatistic, which needs
// the file and code of the statistics.
void abflussmodellklasse::ReadHeaderLines() {
  SectionReader& in = section();

  // Line 3: the range and intervals of the w-q tables, K sub-intervals.
  bool complete = in.Scan(wq_header_.min_spec_discharge) &&
                  in.Scan(wq_header_.max_spec_discharge) && in.Scan(wq_header_.intervals) &&
                  in.Scan(sub_intervals_);
  // Every channel divides by K and takes the logarithm of both bounds.
  if (!complete || sub_intervals_ < 1 || !(wq_header_.min_spec_discharge > 0.0) ||
      !(wq_header_.max_spec_discharge > 0.0) || !(wq_header_.intervals > 0.0))
    Fatal(*diag_, kCodeControlFile,
          "values for min/max specific discharge and/or discharge and time interval splitting   "
          "\nnot found in control file");
  in.SkipLine();

  // Line 4: statistics file and its code.
  bool too_long = false;
  // The tests run from left to right, so the code is scanned only after a file name that was read
  // whole.
  if (!in.ReadWord(qstat_.file, too_long) || too_long || !in.Scan(qstat_.statcode))
    in.Missing("name of the Qstatfiles for ");
  in.SkipLine();

  // Taken before the name is read, because reading moves the reader on and the note should point
  // to where the name stands.
  const std::string observed_at = in.Place();
  in.ReadValue(observed_file_name_, "name of spec.discharge files for ");
  NoteNamedIn(observed_file_name_, observed_at);
  in.ReadValue(column_descriptors_, "number column descriptors for");
  // The second pass counts the lines up to the descriptions by this number.
  if (column_descriptors_ < 0)
    Fatal(*diag_, kCodeControlFile,
          "error in control file, number column descriptors for " + name_ +
              " is negative: " + std::to_string(column_descriptors_));

  const ZoneCodes codes = zone_codes();
  // Each descriptor is a pair of subbasin code and column: "12 3" gives the zone of subbasin 12
  // column 3 of the observed values. If a code comes twice, the later pair replaces the earlier
  // one.
  for (int i = 1; i <= column_descriptors_; ++i) {
    int code = 0;
    int column = 0;
    if (!in.Scan(code))
      Fatal(*diag_, kCodeControlFile,
            "error reading a subbasin index for column indexing in routing model");
    if (!in.Scan(column))
      Fatal(*diag_, kCodeControlFile,
            "error reading a column number for column indexing in routing model");
    const int zone = codes.ZoneOf(code);
    // ZoneOf gives 0 for a code without a zone; stopping here keeps the column from being stored
    // at index 0, which stands for no subbasin.
    if (zone == 0)
      Fatal(*diag_, kCodeControlFile,
            "error in column descriptor " + std::to_string(i) + " of the routing model: subbasin " +
                std::to_string(code) + " is no zone of the soil model");
    if (column < 0)
      Fatal(*diag_, kCodeControlFile,
            "error in column descriptor " + std::to_string(i) + " of the routing model: column " +
                std::to_string(column) + " of subbasin " + std::to_string(code) +
                " is negative (0 = no observed discharge)");
    // Column c is filled from value c - 1 of a record, and 0 leaves the zone out of the
    // comparison. OpenObservedFile later sets columns beyond the width of the file to 0.
    observed_column_[std::size_t(zone)] = column;
  }
  // Without descriptors there is no rest of a line to leave, and skipping would lose the line with
  // the offset.
  if (column_descriptors_ > 0) in.SkipLine();

  // Counted in steps: CompareWithObserved leaves out steps up to and including this number, so an
  // offset of 24 makes step 25 the first one in the sums.
  in.ReadValue(rsq_offset_, "Zeitoffset fuer Beginn der R-square-Berechnung fuer ");
}

void abflussmodellklasse::RegisterPrecOnLakes() {
  const GridGeometry& g = geometry();
  // The grid gets its size before it is registered, because the entry refers to this member by its
  // address.
  prec_on_lakes_ = Matrix2(1, g.nrows, g.ncols, 0);
  prec_on_lakes_entry_ = RegisterOwnGrid(
      GridSpec{.file = "PrecOnLakes",
               .data = &prec_on_lakes_,
               .identifier = "PrecOnLakes",
               .rows = RowRange{1, g.nrows}},
      "no more free grids in memory, (max. " + std::to_string(kGridTableFullIndex) + ")!");
}

void abflussmodellklasse::BuildDischargeStatistic() {
  // The zone table serves as the statistic's sums: weights and values
  // start at 0, code and area share stay.
  statistic_sums_.assign(std::size_t(zone_count_) + 1, ZoneSums{});
  for (int i = 0; i <= zone_count_ && zones_ != nullptr; ++i) {
    const ZoneRecord& z = zones_->zones[std::size_t(i)];
    // Unlike in the tracer sums, the last value starts at 0 here, not at the weight sum of the
    // zone. AddDischargeStatistics adds a weight of 1 for each zone and step.
    statistic_sums_[std::size_t(i)] = ZoneSums{0.0, 0.0, z.code, z.share, 0.0};
  }
  const GridGeometry& g = geometry();
  // The statistic works on statistic_sums_, so the table must be filled before and not be resized
  // afterwards.
  discharge_statistic_ = std::make_unique<routstatistic>(
      *diag_, ZoneLayout{nullptr, g.nrows, g.ncols, statistic_sums_, zone_count_},
      abfrel_[kAreaShares], qstat_, RunTableFormat(settings_, kDischargePrecision));
}

void abflussmodellklasse::ReadDischargeUnit() {
  SectionReader& in = section();
  // This moves the shared section reader away from the routing section; whoever reads there next
  // has to search for its section again, as ReadDescriptions does.
  in.FindSection("[output_interval]", true);
  in.SkipLine();
  in.SkipLine();
  int unit = 0;
  // A missing or unreadable unit counts as 0, which means mm per subbasin.
  if (!in.Scan(unit)) unit = 0;
  discharge_unit_ = unit;
  in.SkipLine();
}

void abflussmodellklasse::WriteDischargeHeader() {
  // The text follows the unit at the time of the call, so the unit must be set before. Values
  // other than 0 and 1 are accepted and labelled as unknown.
  const char* text = discharge_unit_ == 0   ? "routed discharge [mm per subbasin] "
                     : discharge_unit_ == 1 ? "routed discharge [ m3 per sec ] "
                                            : "routed discharge (unknown measure)";
  // The index leads CompareWithObserved to the arrays for the observed values; it uses only an
  // index above 0.
  observed_stat_index_ = discharge_statistic_->WriteHeader(text, name_, *statistics_);
}

void abflussmodellklasse::SetOutputUnit(int unit) {
  if (IsActive() == 0) return;
  // RoutedDischarge converts with the new unit from the next call on, but a header that is already
  // written keeps its old text.
  discharge_unit_ = unit;
}

}  // namespace torva
