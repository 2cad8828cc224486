// The layered snow settings: [LayeredSnowModel] and the snow-type table of
// [LayeredSnowProperties], written in the syntax of the soil table.
#include <algorithm>
#include <fstream>
#include <istream>
#include <limits>
#include <sstream>
#include <string>

#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/input_files.h"
#include "tables/soil_table.h"
#include "unsatzon/unsatzon.h"
#include "unsatzon/unsatzon_settings.h"

namespace torva {

namespace {

// Two separate passes over the control file fill snow_. ReadLayeredSnowModel goes through the
// shared section reader, stores the settings and returns the method switch;
// ReadLayeredSnowProperties opens a stream of its own, has the soil table's entry reader parse the
// snow types, adds their heat values and hands over the finished table. The settings pass asks
// heat_ whether it is active, so the heat settings must be in place before it. A missing settings
// section leaves the defaults, while a missing property section is an error.
constexpr std::string_view kPropertiesSection = "[LayeredSnowProperties]";

// The position of a pair is the index of the stack it configures: pair k fills stacks[k] in
// ReadLayeredSnowSection. Reordering the list would attach the outputs to other stacks.
constexpr std::array<NameAndCodeTexts, 9> kStackTexts = {{
    {"name of the SWES-stack in ", "Writecode swes-stack in "},
    {"name of the SWEL-stack in ", "Writecode swel-stack in "},
    {"name of the temperSnow-stack in ", "Writecode temperSnow-stack in "},
    {"name of the thetaSnow-stack in ", "Writecode thetaSnow-stack in "},
    {"name of the hhydSnow-stack in ", "Writecode hhydSnow-stack in "},
    {"name of the hgeoSnow-stack in ", "Writecode hgeoSnow-stack in "},
    {"name of the quSnow-stack in ", "Writecode quSnow-stack in "},
    {"name of the thickSnow-stack in ", "Writecode thickSnow-stack in "},
    {"name of the densSnow-stack in ", "Writecode densSnow-stack in "},
}};

// Positions `in` after the line whose first word is the section header.
bool FindSection(std::istream& in, std::string_view header) {
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    // Comparing only the first word allows blanks before the header and text after it. A header on
    // a last line without a line break has already set eof, and it counts as not found because
    // nothing can follow it.
    if (words >> first && first == header) return !in.eof();
  }
  return false;
}

// The next line of snow type k; a section cut off inside an entry ends the
// run with the code of an unexpected failure.
std::string NextLine(DiagStream& diag, std::istream& in, int k, int n) {
  std::string line;
  if (!std::getline(in, line))
    Fatal(diag, kCodeUnexpected,
          "the control file ends inside snow type " + std::to_string(k) + " of " +
              std::to_string(n) + " in " + std::string(kPropertiesSection));
  return line;
}

}  // namespace

LayeredSnowSettings ReadLayeredSnowSection(SectionReader& section, DiagStream& diag,
                                           bool heat_transfer) {
  LayeredSnowSettings s;
  if (!section.FindSection("[LayeredSnowModel]", false)) return s;
  section.ReadValue(s.method_switch, "");
  // With a switch of zero or less the remaining values keep their defaults. The test stands before
  // the heat check, so a section that is switched off does not demand heat transfer.
  if (s.method_switch <= 0) return s;
  if (!heat_transfer) {
    diag << "ERROR:\n-----------------\n Error in model configuration: when using "
            "[LayeredSnowModel], [heat_transfer] must be used as well.\n"
            "It is currently not implemented to rout water through the snow without "
            "accounting\nfor the temperature of the snow pack. So you need to either switch "
            "heat_transfer on or LayeredSnowModel off\n-----------------\n"
         << "[end-entry]";
    // The message has already gone to diag in its own layout, so the exception carries just the
    // error code.
    throw FatalError{kCodeLayeredSnowWithoutHeat};
  }
  section.ReadValue(s.method, " method of layered snow model ");
  section.ReadValue(s.max_density_1, " dLayeredSnowMaxDensity");
  section.ReadValue(s.max_density_2, " dLayeredSnowMaxDensity");
  section.ReadValue(s.t_offset_fresh_snow, " dTOffsetFreshSnow");
  section.ReadValue(s.drainage_density, " dDrainageDensitiySnow");
  section.ReadValue(s.water_holding_capacity, " dWaterHoldingCapacity");
  section.ReadValue(s.se_effectiveness, " dSEeffectiveness");
  section.ReadValue(s.se_effectiveness_soil, " dSEeffectivenessSoil");
  for (std::size_t k = 0; k < kStackTexts.size(); ++k)
    s.stacks[k] = ReadGridOutput(section, kStackTexts[k].name, kStackTexts[k].code);
  s.upper_index_grid = ReadGridOutput(section, "name of the upperIndexSnow_grid in ",
                                      "Writecode upperIndexSnow_writegrid in ");
  return s;
}

std::vector<SoilEntry> ReadLayeredSnowTypes(DiagStream& diag, std::istream& control) {
  if (!FindSection(control, kPropertiesSection))
    ControlFileError(diag, std::string(kPropertiesSection), "(EOF)");
  int n = 0;
  std::string word;
  // The count is taken as a word first so that the error below can quote what was found. Reading a
  // word also skips blank lines after the header.
  if (!(control >> word))
    ControlFileError(diag, "number of snow types", std::string(kPropertiesSection) + " ");
  std::istringstream number(word);
  // Words such as "0", "-2" or "abc" are refused here, as is a number too large for an int.
  if (!(number >> n) || n <= 0)
    Fatal(diag, kCodeControlFile,
          "error in control file, the number of snow types in " + std::string(kPropertiesSection) +
              " must be a positive number, not " + word);
  // Extraction stops right behind the count. Without dropping the rest of that line, the first
  // NextLine would return the remainder instead of the first line of an entry.
  control.ignore(std::numeric_limits<std::streamsize>::max(), '\n');

  // The entry reader gets its lines from the first callback, which knows k and n for its error
  // message, and passes each entry's text to the second. Both capture locals by reference, so they
  // must not outlive this call.
  return ReadSoilSyntaxEntries(
      diag, control, n, "snow", [&](int k) { return NextLine(diag, control, k, n); },
      [&](SoilEntry& entry, const std::string& text, bool block, long) {
        if (!block)
          Fatal(diag, kCodeSoilOldFormat,
                "entries in [LayeredSnowProperties] must use the MultipleHorizons syntax, i.e. "
                "no very-old-style soil table entries are allowed here\n\n");
        entry.ParseBlock(diag, text, "MultipleHorizons");
      });
}

int unsatzonmodellklasse::ReadLayeredSnowModel() {
  const std::string& path = settings_.control_file;
  section().OpenOrFatal(path, kCodeControlOpen);
  snow_.SetSettings(ReadLayeredSnowSection(section(), *diag_, heat_.active()));
  CloseControlFile();
  return snow_.settings().method_switch;
}

void unsatzonmodellklasse::ReadLayeredSnowProperties() {
  const std::string& path = settings_.control_file;
  // This stream is independent of section() and starts at the top of the file, wherever the
  // section reader stopped.
  std::ifstream control(path);
  if (!control) Fatal(*diag_, kCodeControlOpen, "error opening " + path + OpenFailureText(path));
  auto table = std::make_shared<LayeredSnowTable>();
  table->types = ReadLayeredSnowTypes(*diag_, control);
  // The layered snow needs heat transfer: the snow types always get their
  // heat values.
  FillHeatValues(table->types, heat_);
  // The header entry holds the number of snow levels of the stacks.
  for (std::size_t k = 1; k < table->types.size(); ++k)
    table->types[0].layerCount = std::max(table->types[0].layerCount, table->types[k].layerCount);
  // The table is handed over last, when heat values and the header's level count are complete.
  // Types with 3 and 5 layers, for example, raise a smaller header count to 5.
  snow_.SetTable(std::move(table));
}

}  // namespace torva
