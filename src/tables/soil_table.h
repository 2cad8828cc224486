// The soil table: one entry per soil type of the soil grid, with its layers
// grouped into horizons, the van Genuchten/Mualem parameters and hydraulic
// lookup tables of every layer, macropore and interflow settings, grain
// sizes, dry thermal properties and the TOPMODEL parameters. An entry is
// written either as a keyed block in braces ("MultipleHorizons") or as one
// line in the older format. The table is read once during set-up; afterwards
// the sub-models only read it, from many threads.
#pragma once

#include <array>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/model_settings.h"
#include "core/error_codes.h"
#include "tables/soil_hydraulics.h"

namespace torva {

class DiagStream;
class SectionReader;

class SoilEntry {
 public:
  // The fields keep the values given here for entry 0, and an old-format
  // entry keeps them for what its line does not give.
  SoilEntry() = default;

  // Parses one keyed block: `text` runs from the entry's code up to its
  // closing brace. `method` is the method text of the caller and not used.
  // Failures are FATAL with kCodeTableEntry (no layer at all: kCodeSoilOldFormat).
  void ParseBlock(DiagStream& diag, std::string_view text, std::string_view method);
  // Parses one old-format line: torvavzo (Richards soil model) reads the
  // layers as well, torvavcz (TOPMODEL-type soil model) only code, name and
  // the TOPMODEL parameters. Failures are FATAL with kCodeSoilOldFormat.
  void ParseOldFormat(DiagStream& diag, std::string_view line, ProgramVariant variant);

  // Builds the retention and conductivity tables of a layer (0..L) from its
  // parameters.
  void BuildTables(int layer);
  // Fills the freezing tables of a layer (1..L); scale is the suction per
  // kelvin below 0 degC [m/K].
  void BuildRetentionTable(int layer, double scale);

  // Lookups of a layer 1..L in its tables.
  double SuctionFromWaterContent(int layer, double w) const;  // [m]
  double SaturationFromSuction(int layer, double s) const;    // [m3/m3]
  // Relative conductivity [-] at the smaller of the water contents a and b.
  double RelativeConductivity(int layer, double a, double b) const;
  // Saturated conductivity per layer 0..L after the decrease with depth [m/s].
  std::span<const double> GetKsat() const { return ksat; }

  // Per-column forms: the caller's arrays hold layer k of this entry at index
  // offset + k; only indices offset + 1 .. offset + L are read or written.
  // An empty temperature span or an entry without layers does nothing.
  void FrozenShares(int offset, std::span<double> liquid_share, std::span<double> slope,
                    std::span<const double> temperature, std::span<const double> water) const;
  void HeatCapacities(int offset, std::span<const double> temperature,
                      std::span<double> heat_capacity, std::span<const double> liquid_share,
                      std::span<const double> additional, const WaterIceHeat& constants,
                      std::span<const double> water) const;

  // The parameters of a layer 0..L as the lookups take them, read from the
  // fields below at the time of the call.
  SoilLayerParams LayerParams(int layer) const;

  std::string name;
  int code = 0;
  int method = 0;              // old format: van Genuchten method, must be 1
  double FCap = 0.0;           // TOPMODEL parameter
  double mSB = 0.0;            // TOPMODEL parameter
  double fillableShare = 0.0;  // (mSB - FCap) * 0.01
  double ksat_topmodel = 0.0;  // [m/s]; top conductivity of the old format
  double suction = 0.0;        // TOPMODEL parameter
  int conductivityRows = 0;
  int retentionRows = 0;
  // The most layers an entry may have: far beyond any soil profile, and a
  // bound on what an entry allocates (about 25 kB of tables a layer).
  static constexpr int kMaxLayers = 1000;
  int layerCount = 0;    // L
  int horizonCount = 0;  // H
  // Element h: layers of horizon h; element 0: their sum L.
  std::vector<int> layersPerHorizon{0};

  // Per layer 0..L (element 0 repeats element 1 unless said otherwise).
  std::vector<double> ksat;         // saturated conductivity [m/s]
  std::vector<double> thickness;    // layer thickness after scaling [m]
  std::vector<double> theta_sat;    // saturated water content [m3/m3]
  std::vector<double> theta_res;    // residual water content [m3/m3]
  std::vector<double> Par_n;        // van Genuchten n [-]
  std::vector<double> Par_m;        // van Genuchten m [-]
  std::vector<double> alpha;        // van Genuchten alpha [1/m]
  std::vector<double> Par_tau;      // Mualem tortuosity exponent [-]
  std::vector<double> k_recession;  // ksat factor per metre of depth in a horizon [-]
  // Dry thermal properties; -1 marks a value that was not given.
  std::vector<double> DryHeatCapacity;
  std::vector<double> DryDensity;
  std::vector<double> DryThermalConduct;

  // Retention (water, suction) and conductivity (conductivity_water,
  // relative_conductivity) tables per layer 0..L.
  std::vector<HydraulicTables> hydraulicTables;
  // Freezing tables per layer 0..L, filled by BuildRetentionTable.
  std::vector<FreezingTables> freezingTables;

  double kReductionBase = 0.0;  // old format: ksat factor per metre of depth
  double maxratio = 0.0;
  double EvapMaxDepth = 0.1;       // [m]
  double MaxInterflowDepth = 2.0;  // [m]
  double ThicknessScaling = 1.0;
  double totalDepth = 0.0;     // sum of the scaled thicknesses [m]
  double PMacroThresh = 1.0;   // [m/s]
  double MacroCapacity = 0.0;  // [m/s]
  double MacroDepth = 0.0;     // [m]
  double CapacityRedu = 1.0;
  // Grain-size fractions [-].
  double sand = 0.3333;
  double silt = 0.3333;
  double clay = 0.3334;
  double stones1 = 0.0;
  double stones2 = 0.0;
  double stones3 = 0.0;
  double stones4 = 0.0;
  // Parameters of the soil-surface sealing model.
  std::array<double, 11> SU_PAR{};
  double KMinFrozenSoil = -1.0;
  double lnKMinFrozenSoil = -20.0;
  double freezingLowerTemperature = kFreezingLowerTemperature;  // [degC]
  int freezingSteps = kFreezingSteps;

 private:
  // Steps of ParseBlock on the text from its '{'; they throw on a failure,
  // which ParseBlock reports.
  void ReadLayerCounts(std::string_view block);
  void ReadHorizonList(std::string_view block, std::string_view key, std::vector<double>& values);
  bool ReadOptionalList(std::string_view block, std::string_view key, std::vector<double>& values);
  void ReadGrainSizeDist(DiagStream& diag, std::string_view block);
  void AllocateLayers(double fill);
  void BuildLayerTables();
  void DecreaseKsatWithDepth();
};

// Finds the section "[soil_table]" of the control file and reads the entry
// count n and n entries. Returns the table of n + 1 entries, entry 0 holding n in its
// code. A missing section, a missing or negative count, a line longer than
// 2400 characters and an end of the file before n entries are control-file
// errors (code 17); the entries' failures are those of the parsers, and
// entries whose layer counts differ from the entry before are FATAL with
// kCodeSoilOldFormat.
std::vector<SoilEntry> ReadSoilTable(DiagStream& diag, SectionReader& control,
                                     ProgramVariant variant);
// The same for the control file at `path`.
std::vector<SoilEntry> ReadSoilTableFile(DiagStream& diag, const std::string& path,
                                         ProgramVariant variant);

// The entry loop of the tables written in the syntax of the soil table (the
// soil table, the snow types of the layered snow model): entries 1..n of
// `in`, entry 0 holding n in its code. An entry is one line, or a block from
// a line naming "MultipleHorizons" or "method" or holding '{' up to the line
// holding '}'. `next_line(k)` gives the next line of entry k;
// `parse(entry, text, block, offset)` reads entry k (its code k) from its
// line, or from the lines of its block each ended by '\n', the entry
// starting at byte `offset` of `in`. An entry whose layer count differs
// from the entry before is FATAL kCodeSoilOldFormat, its text naming
// `kind` ("soil" or "snow") layers and types.
std::vector<SoilEntry> ReadSoilSyntaxEntries(
    DiagStream& diag, std::istream& in, int n, std::string_view kind,
    const std::function<std::string(int k)>& next_line,
    const std::function<void(SoilEntry& entry, const std::string& text, bool block, long offset)>&
        parse);

// Codes of the entries 1..n, in table order (element j - 1: entry j).
std::vector<int> SoilCodes(std::span<const SoilEntry> table);

}  // namespace torva
