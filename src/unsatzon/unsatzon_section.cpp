// Reading of [unsatzon_model]: its values with the texts that name them in a
// failure, the control-point and method checks, the per-subbasin parameter
// rows, the storage content file name and the option tag.
#include <cstdio>
#include <string>

#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/input_files.h"
#include "unsatzon/unsatzon.h"
#include "unsatzon/unsatzon_settings.h"

namespace torva {

namespace {

// Entry k names statistics[k] in a failure, and the order is also that in which the section is
// read. With too few texts the last entries would be null pointers, which the compiler does not
// report.
constexpr std::array<const char*, kUnsatzonStatisticCount> kStatisticTexts = {
    "name of the QDRAINstatfiles in ", "name of the GWSTANDstatfiles in ",
    "name of the GWNstatfiles in ",    "name of the SB_1_statfiles in ",
    "name of the SB_2_statfiles in ",  "name of the ROOTstatfiles in ",
    "name of the INFEXstatfiles in ",  "name of the PONDstatfiles in ",
    "name of the QDstatfiles in ",     "name of the QIstatfiles in ",
    "name of the QBstatfiles in ",     "name of the Qgstatfiles in ",
    "name of the GWINstatfiles in ",   "name of the GWEXstatfiles in ",
    "name of the MACROstatfiles in ",  "name of the INFILTstatfiles in "};

// Each pair holds the text for the file name and the text for the write code of grid k. The order
// must follow the grid indexes, because ReadUnsatzonSection uses k for both the texts and the
// values.
constexpr std::array<NameAndCodeTexts, kUnsatzonGridCount> kGridTexts = {{
    {"name of the SB05-Grids in ", "Writegrid SB05-Grid in   "},
    {"name of the SB1_-Grids in ", "Writegrid SB1_-Grid in   "},
    {"name of the WURZ-Grids in ", "Writegrid WURZ-Grid in   "},
    {"name of the Theta_stacks in ", "Writecode Theta in "},
    {"name of the hh-stacks in ", "Writecode hh in "},
    {"name of the hgeo-stacks in ", "Writecode hgeo  in "},
    {"name of the q_unten-stacks in ", "Writecode qunten in "},
    {"name of the GWSTAND-Grids in ", "Writegrid GWSTAND-Grid in   "},
    {"name of the GWtheta-Grids in ", "Writegrid GWtheta-Grid in   "},
    {"name of the GWN-Grids in ", "Writegrid GWN-Grid in   "},
    {"name of the GWLEVEL-Grids in ", "Writegrid GWLEVEL-Grid in   "},
    {"name of the QDRAIN-Grids in ", "Writegrid QDRAIN-Grid in   "},
    {"name of the saturation grid in ", "Writegrid Satt-Merker in "},
    {"name of the infiltration excess grid in ", "Writegrid INFEX in "},
    {"name of the QD-Grids in ", "Writegrid QD-Grid in   "},
    {"name of the QI-Grids in ", "Writegrid QI-Grid in   "},
    {"name of the DELTAGW-Grids in ", "Writegrid DELTAGW-Grid in   "},
    {"name of the GWIN-Grids in ", "Writegrid GWIN-Grid in   "},
    {"name of the GWEX-Grids in ", "Writegrid GWEX-Grid in   "},
    {"name of the POND-Grids in ", "Writegrid POND-Grid in   "},
    {"name of the GWN-Uprise-Grids in ", "Writegrid GWN-Uprise-Grid in   "},
    {"name of the GWN-PERCOL-Grids in ", "Writegrid GWN-PERCOL-Grid in   "},
    {"name of MACROPORE-Infiltration-Grids for ", "Writegrid MACROPORE-Infiltration-Grid in   "},
    {"name of the IRRIG-Grids in ", "Writegrid IRRIG-Grid in   "},
}};

// In the order of the detail files in the section, one text per entry of detail_files.
constexpr std::array<const char*, kDetailFileCount> kDetailTexts = {
    "Name of the Qbottom-file in ",    "Name of the Theta-file in ",
    "Name of the hhyd-file in ",       "Name of the Otherdata file in ",
    "Name of the etr-detail file in ", "Name of the interflow file in "};

constexpr const char* kErrorHead = "\n-----------------error------------\n";
constexpr const char* kHelpText =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first "
    "AND the last subbasin code have\nto be specified with all their parameters like this:\n(if "
    "the smallest code is 1 and the largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0.01"
    "\t0.01\n0.1\t0.1\n..\t..\nThen, to all subcatchments with zone-codes ranging from 1 to 7 the "
    "\nparameters of subbasin 1 will be assigned!";

// The six parameter rows after the codes row.
enum class Conversion { kHoursToMinutes, kAsRead, kInverse };
// The pointer to a member names the vector a row fills, so that one loop can read all six rows.
struct ParameterRow {
  const char* name;
  std::vector<double> SubbasinParameters::*values;
  Conversion conversion;
};
// The order is that of the rows in the section. Moving an entry makes a row's numbers go to
// another parameter without any error.
constexpr std::array<ParameterRow, 6> kParameterRows = {{
    {"kelsqd", &SubbasinParameters::kelsqd, Conversion::kHoursToMinutes},
    {"kelsqi", &SubbasinParameters::kelsqi, Conversion::kHoursToMinutes},
    {"channel network density", &SubbasinParameters::channel_density, Conversion::kAsRead},
    {"kelsqlat", &SubbasinParameters::kelsqlat, Conversion::kInverse},
    {"QB-Red.Faktor", &SubbasinParameters::qb_reduction, Conversion::kAsRead},
    {"SnowRunoff_fraction", &SubbasinParameters::snow_runoff, Conversion::kAsRead},
}};

// Storage constants below this many hours are taken as 0.06 minutes.
constexpr double kLeastStorageHours = 0.001;
// This is 0.001 hours x 60, so the result has no jump at the limit.
constexpr double kLeastStorageMinutes = 0.06;

[[noreturn]] void SubbasinRowError(DiagStream& diag, const std::string& text) {
  Fatal(diag, kCodeSettingValue, kErrorHead + text + kHelpText);
}

// Row and column may be 0, which means no control point; negative values and values beyond the
// grid end the run.
void CheckControlPoint(DiagStream& diag, const UnsatzonContext& context, UnsatzonSection& s) {
  const std::string head = "in modul " + context.section_name + ":\n";
  if (s.control_row < 0 || s.control_row > context.nrows)
    Fatal(diag, kCodeControlPointRow,
          head + "row index (" + std::to_string(s.control_row) +
              ") for output-cell must be between 1 and " + std::to_string(context.nrows) +
              " (Input as row col) or 0 0 ");
  if (s.control_col < 0 || s.control_col > context.ncols)
    Fatal(diag, kCodeControlPointColumn,
          head + "column index (" + std::to_string(s.control_col) +
              ") for output-cell must be between 1 and " + std::to_string(context.ncols) +
              " (Input as row col) ");
  // A cell with one coordinate 0 is no cell of the grid: no detail output.
  if ((s.control_row == 0) != (s.control_col == 0)) {
    diag << "WARNING: in modul " << context.section_name << ": the control point (row "
         << s.control_row << ", column " << s.control_col
         << ") has a coordinate 0 and counts as none: no detail files are written[end-entry]";
    s.control_row = 0;
    s.control_col = 0;
  }
}

// Turns the number from the section into the solver type. Values other than 2 and 3 end the run,
// so the caller never gets an undefined method.
ColumnSolver CheckedMethod(DiagStream& diag, const UnsatzonContext& context, int method) {
  if (method == 2) return ColumnSolver::kFixedStep;
  if (method == 3) return ColumnSolver::kDynamicStep;
  Fatal(diag, kCodeSoilSolverMethod,
        "in modul " + context.section_name + ":\ninvalid method (" + std::to_string(method) +
            ")\npossible values are:\n 2 for Finite Differences with fixed timestep\n 3 for "
            "Finite Differences with dynamically calculated timestep\n");
}

}  // namespace

// Reads the row of codes first and then six rows with one value per listed zone. Zones without a
// value take over the one of the zone before, so a few codes can cover many subbasins.
SubbasinParameters ReadSubbasinParameters(SectionReader& section, DiagStream& diag,
                                          const UnsatzonContext& context) {
  // Entry 0 is a filler and the codes start at 1, in ascending order, since the first is used as
  // the smallest and the last as the largest. With no zone at all, at(1) throws.
  const std::vector<int>& codes = context.zone_codes;
  const int n = static_cast<int>(codes.size()) - 1;
  const int smallest = codes.at(1);
  const int largest = codes.at(static_cast<std::size_t>(n));
  const auto zone_of = [&](int code) { return context.code_map.at(std::size_t(code)); };

  // Zones that read a value of every row; the others copy the zone before.
  std::vector<bool> listed(static_cast<std::size_t>(n) + 1, false);
  int prev = smallest;
  int last_read = 0;
  // The loop ends only at the largest code, because a larger one is an error. The largest code
  // therefore has to appear in the row, and anything behind it on the line is skipped.
  for (;;) {
    int code = 0;
    if (!section.Scan(code))
      SubbasinRowError(diag, "error reading code[" + std::to_string(last_read) + "] for " +
                                 context.section_name);
    last_read = code;
    // The range tests stand before zone_of, whose at() would throw for a code outside the map.
    if (code <= 0 || code > largest || zone_of(code) == 0)
      SubbasinRowError(diag, "error! there is no code " + std::to_string(code) + " (from " +
                                 context.control_file + ") for a subbasin in " +
                                 context.section_name);
    const int z = zone_of(code);
    const int p = zone_of(prev);
    listed[std::size_t(z)] = true;
    // The codes jumped over at least one zone. With the codes 1, 3, 8, 14 as zones 1 to 4 and a
    // row of 1 and 14, zones 2 and 3 stay unlisted and copy the value of zone 1.
    if (z > p + 1) {
      // Tells a real previous code from the start value: prev begins as the smallest code although
      // nothing has been read yet.
      if (prev > smallest || listed[1]) {
        for (int k = p + 1; k < z; ++k) listed[std::size_t(k)] = false;
      } else {
        // A first code above the second zone: its value also goes to zone 1
        // and every zone up to its own copies it.
        listed[1] = true;
        for (int k = 2; k <= z; ++k) listed[std::size_t(k)] = false;
      }
    }
    if (code >= largest) break;
    prev = code;
  }
  section.SkipLine();

  SubbasinParameters p;
  const std::size_t size = static_cast<std::size_t>(n) + 1;
  for (const ParameterRow& row : kParameterRows) {
    std::vector<double>& values = p.*row.values;
    values.assign(size, 0.0);
    // The zones go upwards, so the value to copy is already there, and the numbers of a row are
    // used from left to right by the listed zones alone.
    for (int z = 1; z <= n; ++z) {
      double& value = values[std::size_t(z)];
      if (!listed[std::size_t(z)]) {
        // The copy is taken after conversion, so it must not be converted again. Zone 1 has no
        // zone before it and gets 0.
        value = z == 1 ? 0.0 : values[std::size_t(z - 1)];
        continue;
      }
      const int code = codes[std::size_t(z)];
      double read = 0.0;
      if (!section.Scan(read)) {
        std::string text = "error reading " + std::string(row.name) + "[" + std::to_string(code) +
                           "] for " + context.section_name;
        if (row.values == &SubbasinParameters::qb_reduction)
          Fatal(diag, kCodeSettingValue, kErrorHead + text + kHelpText + "\n");
        SubbasinRowError(diag, text);
      }
      switch (row.conversion) {
        case Conversion::kHoursToMinutes:
          // 12 hours become 720 minutes; 0.0005, 0 or a negative value becomes 0.06, which keeps
          // the storage constant above 0.
          value = read < kLeastStorageHours ? kLeastStorageMinutes : read * 60.0;
          break;
        case Conversion::kAsRead:
          value = read;
          break;
        case Conversion::kInverse:
          // 0 has no inverse; a negative value stands for a constant base flow.
          if (read == 0.0)
            Fatal(diag, kCodeSettingValue,
                  kErrorHead + std::string("kelsqlat[") + std::to_string(code) + "] for " +
                      context.section_name +
                      " is 0, which has no finite inverse:\ngive a positive recession "
                      "constant, or a negative value for a constant base flow\n");
          // A recession constant of 0.4 is kept as 2.5, while -1 is kept as 0.0, the mark of a
          // constant base flow.
          value = read > 0.0 ? 1.0 / read : 0.0;
          break;
      }
    }
    // Leaves the rest of the line, so that surplus numbers do not count as the start of the next
    // parameter row.
    section.SkipLine();
  }
  p.codes = codes;
  return p;
}

// The section is read by position: each call takes the next entry, and the texts serve only for
// failures. The order of the calls is thus the file format, and a call that is moved or left out
// shifts all entries behind it.
UnsatzonSection ReadUnsatzonSection(SectionReader& section, DiagStream& diag,
                                    const UnsatzonContext& context) {
  UnsatzonSection s;
  // Kept as the plain number until CheckedMethod has accepted it, since the solver type has no
  // value for a wrong entry.
  int method = 0;
  section.ReadValue(method, " methode of ");
  section.ReadValue(s.reinfiltration, " surface water interaction parameter of ");
  section.ReadValue(s.pond, " pond parameter of ");
  section.ReadValue(s.drainage, " drainage parameter of ");
  section.ReadValue(s.clay, " clay parameter ");
  section.ReadValue(s.ksat_clay, " k_sat. for clay  ");
  section.ReadValue(s.ini_gw_level, " ini_gw_level  ");
  for (int k = 0; k < kUnsatzonStatisticCount; ++k)
    s.statistics[std::size_t(k)] = ReadTableOutput(section, kStatisticTexts[std::size_t(k)]);
  for (int k = 0; k < kUnsatzonGridCount; ++k)
    s.grids[std::size_t(k)] =
        ReadGridOutput(section, kGridTexts[std::size_t(k)].name, kGridTexts[std::size_t(k)].code);
  section.ReadValues(s.control_row, s.control_col, "control_row/column for control point in ");
  for (int k = 0; k < kDetailFileCount; ++k) {
    // The output directory is put before the name even if no control point is set.
    std::string& file = s.detail_files[std::size_t(k)];
    section.ReadValue(file, kDetailTexts[std::size_t(k)]);
    file = context.prepend_output_directory(file);
  }
  // Both checks come before the subbasin rows, so a wrong control point or method is reported
  // ahead of an error in those rows. The grid sizes for the check come from the context.
  CheckControlPoint(diag, context, s);
  s.method = CheckedMethod(diag, context, method);

  s.subbasins = ReadSubbasinParameters(section, diag, context);

  int start_code = 0;
  section.ReadValue(start_code, "read control parameter for storage grids for ");
  s.start_state = StartState::Decode(start_code);
  // Taken before the name is read and kept, because ReadModelSection later notes where the storage
  // file was named.
  s.storage_file_where = section.Where();
  section.ReadValue(s.storage_file, "name of the storage content file ");
  // These entries belong to the dynamic time step alone. With the fixed step they are not read,
  // and the fields keep their defaults.
  if (s.method == ColumnSolver::kDynamicStep) {
    section.ReadValue(s.min_dynamic_step, "minimum dynamic time step in secounds ");
    s.substeps_statistics = ReadTableOutput(section, "name of the SUBSTEPSstatfiles in ");
    s.substeps_grid =
        ReadGridOutput(section, "name of SUBSTEPS-Grids for ", "Writegrid SUBSTEPS-Grid in   ");
  }
  return s;
}

// Each process has its own storage file: the name "storage" becomes "storage_3" on rank 3, so
// processes do not write over each other's content.
std::string StorageFileName(std::string_view name, int rank) {
  return std::string(name) + "_" + std::to_string(rank);
}

// Joins the marks of the options in use in a fixed order. Flow times, re-infiltration switch 2 and
// drainage give "+ft,+srf2,+dr,"; with no option the tag is empty.
std::string OptionTag(const OptionFlags& flags) {
  std::string tag;
  if (flags.flow_times) tag += "+ft,";
  if (flags.irrigation) tag += "+ir,";
  if (flags.reinfiltration == 1) tag += "+srf1";
  if (flags.reinfiltration > 1) tag += "+srf2,";
  if (flags.drainage) tag += "+dr,";
  if (flags.clay) tag += "+cl,";
  if (flags.ponding) tag += "+po,";
  return tag;
}

// Gathers what the reader needs from the model in a context, so that the reading functions
// themselves do not depend on the model class. The zones must be ranked before this call.
void unsatzonmodellklasse::ReadModelSection(const RankedZones& ranked) {
  UnsatzonContext context;
  context.section_name = name_;
  context.control_file = settings_.control_file;
  context.nrows = geometry().nrows;
  context.ncols = geometry().ncols;
  // Entry 0 stays 0 and zone z has its code at index z, the layout from which
  // ReadSubbasinParameters derives the number of zones as size - 1.
  context.zone_codes.assign(std::size_t(ranked.zones.count) + 1, 0);
  for (int z = 1; z <= ranked.zones.count; ++z)
    context.zone_codes[std::size_t(z)] =
        static_cast<int>(ranked.zones.zones.at(std::size_t(z)).code);
  context.code_map = ranked.zones.code_map;
  // The function holds the this pointer, and the context is a local that ends with this call.
  context.prepend_output_directory = [this](std::string_view file) {
    return PrependDirectory(settings_.output_directory, file);
  };
  section_values_ = ReadUnsatzonSection(section(), *diag_, context);
  // The start state and the storage file name can be passed on only now, as both come from the
  // section just read.
  set_start_state(section_values_.start_state);
  storage_.SetFileName(StorageFileName(section_values_.storage_file, rank()));
  // Ties the path below the input directory, with the rank already in the file name, to the place
  // in the section that named it.
  NoteNamedIn(PrependDirectory(settings_.input_directory, storage_.file_name()),
              "[unsatzon_model], " + section_values_.storage_file_where);
}

}  // namespace torva
