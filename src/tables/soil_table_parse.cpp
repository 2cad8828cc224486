// Parsers of one soil-table entry: the keyed block and the old one-line
// format.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/base/keyed_blocks.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/format.h"
#include "tables/soil_table.h"

namespace torva {

namespace {

// A block value that cannot be read; ParseBlock reports it.
struct EntryUnreadable {};
// A block whose "layers" give no layer at all.
struct NoLayers {};
// More layers than an entry may have.
struct TooManyLayers {
  long long count;
};

// Macropore rates are given in mm/h and kept in m/s.
constexpr double kMillimetresPerHourToMetresPerSecond = 3.6e6;
// Logarithm of the smallest frozen-soil conductivity when it is given as 0.
constexpr double kLnKMinFrozenZero = -27.631;
// Old format: the top layer is this thick, and a layer at least twice that.
constexpr double kOldTopLayer = 0.05;  // [m]
constexpr double kOldMinLayer = 0.1;   // [m]
// Old format: the ksat decrease with depth stops below this depth.
constexpr double kOldKsatDepth = 2.0;  // [m]

bool HasKey(std::string_view block, std::string_view key) {
  std::string ignored;
  try {
    ReadBlockString(block, key, ignored);
  } catch (const std::out_of_range&) {
    return false;
  }
  return true;
}

// One double at the first entry of `key`; false (value untouched) when the
// key is absent. A value that is no number throws.
bool ReadKeyValue(std::string_view block, std::string_view key, double& value) {
  if (!HasKey(block, key)) return false;
  ReadBlockDouble(block, key, value);
  return true;
}

[[noreturn]] void BlockUnreadable(DiagStream& diag, int code, std::string_view block) {
  Fatal(diag, kCodeTableEntry,
        "Soil table code " + std::to_string(code) + ": some values could not be read\n" +
            std::string(block));
}

[[noreturn]] void OldFormatUnreadable(DiagStream& diag, int code, const std::string& line) {
  Fatal(diag, kCodeSoilOldFormat,
        "soil table code " + std::to_string(code) + ": some values could not be read\n" + line);
}

template <typename T>
void ReadOld(std::istream& in, T& value, DiagStream& diag, int code, const std::string& line) {
  T read{};
  if (!(in >> read)) OldFormatUnreadable(diag, code, line);
  value = read;
}

// "FATAL: soil type <code> (<name>), layer <layer>: <key> = <value> is
// impossible; allowed: <range>" and the code of the entry's format; a value
// of the whole entry (an empty layer) leaves ", layer <layer>" out. The
// value goes through the stream's own number format.
[[noreturn]] void ImpossibleValue(DiagStream& diag, int fatal_code, const SoilEntry& e,
                                  const std::string& layer, std::string_view key, double value,
                                  std::string_view range) {
  std::ostringstream text;
  text << "soil type " << e.code << " (" << e.name << ")"
       << (layer.empty() ? std::string() : ", layer " + layer) << ": " << key << " = " << value
       << " is impossible; allowed: " << range;
  Fatal(diag, fatal_code, text.str());
}

// The values of the TOPMODEL-type soil model: a negative conductivity lets
// the storage grow, a field capacity above the total pore volume gives more
// plant-available water than the soil holds.
void CheckTopmodelValues(DiagStream& diag, int fatal_code, const SoilEntry& e) {
  if (!(e.ksat_topmodel >= 0.0))
    ImpossibleValue(diag, fatal_code, e, "", "ksat_topmodel", e.ksat_topmodel, ">= 0 m/s");
  if (!(e.FCap <= e.mSB))
    ImpossibleValue(diag, fatal_code, e, "", "FCap", e.FCap,
                    "<= mSB (" + Format("%g", e.mSB) + ")");
}

// The values of one layer that the soil physics cannot take outside their
// ranges: they would give NaN or a negative storage.
struct LayerValues {
  double thickness, ksat, theta_sat, theta_res, alpha, n;
};

void CheckLayerValues(DiagStream& diag, int fatal_code, const SoilEntry& e,
                      const std::string& layer, const LayerValues& v) {
  const auto refuse = [&](std::string_view key, double value, std::string_view range) {
    ImpossibleValue(diag, fatal_code, e, layer, key, value, range);
  };
  if (!(v.thickness > 0.0)) refuse("thickness", v.thickness, "> 0 m");
  if (!(v.ksat >= 0.0)) refuse("ksat", v.ksat, ">= 0 m/s");
  if (!(v.theta_res >= 0.0)) refuse("theta_res", v.theta_res, ">= 0");
  if (!(v.theta_sat <= 1.0)) refuse("theta_sat", v.theta_sat, "<= 1");
  if (!(v.theta_sat > v.theta_res))
    refuse("theta_sat", v.theta_sat, "> theta_res (" + Format("%g", v.theta_res) + ")");
  if (!(v.alpha > 0.0)) refuse("alpha", v.alpha, "> 0 1/m");
  if (!(v.n > 1.0)) refuse("Par_n", v.n, "> 1");
}

}  // namespace

void SoilEntry::ReadLayerCounts(std::string_view block) {
  std::vector<int> counts;
  if (ReadBlockIntList(block, "layers", counts) == 0) {
    if (!HasKey(block, "layers")) throw EntryUnreadable{};
    throw NoLayers{};
  }
  long long sum = 0;
  for (int c : counts) {
    if (c < 0) throw EntryUnreadable{};
    sum += c;
  }
  if (sum == 0) throw NoLayers{};
  if (sum > kMaxLayers) throw TooManyLayers{sum};
  horizonCount = static_cast<int>(counts.size());
  layerCount = static_cast<int>(sum);
  layersPerHorizon.assign(1, layerCount);
  layersPerHorizon.insert(layersPerHorizon.end(), counts.begin(), counts.end());
}

// One number per horizon, given to all of its layers; when the numbers run
// out, the remaining horizons take the last one.
void SoilEntry::ReadHorizonList(std::string_view block, std::string_view key,
                                std::vector<double>& values) {
  std::vector<double> numbers;
  if (ReadBlockDoubleList(block, key, numbers) == 0) throw EntryUnreadable{};
  int layer = 1;
  for (int h = 1; h <= horizonCount; ++h) {
    const std::size_t i = std::min(static_cast<std::size_t>(h - 1), numbers.size() - 1);
    for (int n = 0; n < layersPerHorizon[h]; ++n) values[layer++] = numbers[i];
  }
  values[0] = values[1];
}

bool SoilEntry::ReadOptionalList(std::string_view block, std::string_view key,
                                 std::vector<double>& values) {
  if (!HasKey(block, key)) return false;
  ReadHorizonList(block, key, values);
  return true;
}

void SoilEntry::ReadGrainSizeDist(DiagStream& diag, std::string_view block) {
  std::vector<double> numbers;
  if (ReadBlockDoubleList(block, "GrainSizeDist", numbers) == 0) throw EntryUnreadable{};
  double* fractions[] = {&sand, &silt, &clay, &stones1, &stones2, &stones3, &stones4};
  for (std::size_t i = 0; i < numbers.size() && i < std::size(fractions); ++i)
    *fractions[i] = numbers[i];

  const char* failure = nullptr;
  if (!(sand > 0.0)) {
    failure = "Grainsize distribution: fraction of sand must be > 0 \nsoil type: ";
  } else if (!(silt >= 0.0 && clay >= 0.0 && stones1 >= 0.0 && stones2 >= 0.0 && stones3 >= 0.0 &&
               stones4 >= 0.0)) {
    failure =
        "Grainsize distribution: all grain size fractions must be >= 0 (sand must be >0)\n"
        "soil type: ";
  } else {
    const double sum = sand + silt + clay + stones1 + stones2 + stones3 + stones4;
    if (!(std::fabs(sum - 1.0) <= 0.0001))
      failure =
          "Grainsize distribution: sum of all fractions (sand, silt, clay, stones1..4) must be "
          "1.0\n soil type: ";
  }
  if (failure) {
    FatalEntry(diag, failure + std::to_string(code) + "\n" + std::string(block));
    throw EntryUnreadable{};
  }
}

void SoilEntry::AllocateLayers(double fill) {
  const auto size = static_cast<std::size_t>(layerCount) + 1;
  for (std::vector<double>* list :
       {&thickness, &ksat, &theta_sat, &theta_res, &Par_m, &Par_n, &alpha, &Par_tau, &k_recession,
        &DryHeatCapacity, &DryDensity, &DryThermalConduct})
    list->assign(size, fill);
}

void SoilEntry::BuildLayerTables() {
  conductivityRows = kHydraulicTableRows;
  retentionRows = kHydraulicTableRows;
  hydraulicTables.assign(static_cast<std::size_t>(layerCount) + 1, HydraulicTables{});
  freezingTables.assign(static_cast<std::size_t>(layerCount) + 1, FreezingTables{});
  for (int k = 0; k <= layerCount; ++k) BuildTables(k);
}

// Inside each horizon ksat falls by the horizon's k_recession per metre below
// the horizon's top, down to MaxInterflowDepth below the surface.
void SoilEntry::DecreaseKsatWithDepth() {
  double z = 0.0;  // depth of the layer's centre below the surface [m]
  double d = 0.0;  // depth of the layer's centre below its horizon's top [m]
  int j = 1;
  for (int h = 1; h <= horizonCount; ++h) {
    for (int i = 0; i < layersPerHorizon[h]; ++i, ++j) {
      const double step = j == 1 ? 0.0 : 0.5 * (thickness[j - 1] + thickness[j]);
      z = j == 1 ? 0.5 * thickness[1] : z + step;
      d = i == 0 ? 0.5 * thickness[j] : d + step;
      if (z > MaxInterflowDepth) return;
      ksat[j] *= std::pow(k_recession[j], d);
    }
  }
}

void SoilEntry::ParseBlock(DiagStream& diag, std::string_view text, std::string_view) {
  if (text.find("MultipleHorizons") == std::string_view::npos)
    Fatal(diag, kCodeTableEntry, "soil table definition method unknown " + std::string(text));
  const std::size_t open = text.find('{');
  const std::string_view block = open == std::string_view::npos ? text : text.substr(open);
  try {
    std::istringstream head{std::string(text)};
    int read_code = 0;
    std::string read_name;
    if (!(head >> read_code)) throw EntryUnreadable{};
    code = read_code;
    if (!(head >> read_name)) throw EntryUnreadable{};
    name = read_name;

    ReadLayerCounts(block);
    AllocateLayers(0.0);
    for (const auto& [key, list] : {std::pair{"ksat", &ksat},
                                    {"theta_sat", &theta_sat},
                                    {"theta_res", &theta_res},
                                    {"alpha", &alpha},
                                    {"Par_n", &Par_n},
                                    {"thickness", &thickness}})
      ReadHorizonList(block, key, *list);

    EvapMaxDepth = thickness[1];
    ReadKeyValue(block, "EvapMaxDepth", EvapMaxDepth);
    ThicknessScaling = 1.0;
    if (ReadKeyValue(block, "ThicknessScaling", ThicknessScaling) && ThicknessScaling != 1.0)
      diag << "INFO: Soil layers for soil type " << code << " will be scaled by a factor of "
           << ThicknessScaling << "[end-entry]";
    totalDepth = 0.0;
    for (int k = 0; k <= layerCount; ++k) {
      thickness[k] *= ThicknessScaling;
      if (k > 0) totalDepth += thickness[k];
    }

    sand = silt = 0.3333;
    clay = 0.3334;
    stones1 = stones2 = stones3 = stones4 = 0.0;
    if (HasKey(block, "GrainSizeDist")) ReadGrainSizeDist(diag, block);

    for (int i = 0; i <= 10; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "SU_PAR%02d", i);
      SU_PAR[static_cast<std::size_t>(i)] = 0.0;
      ReadKeyValue(block, key, SU_PAR[static_cast<std::size_t>(i)]);
    }

    if (!ReadOptionalList(block, "Par_tau", Par_tau)) Par_tau.assign(Par_tau.size(), 0.5);
    if (!ReadOptionalList(block, "k_recession", k_recession)) {
      for (int k = 1; k <= layerCount; ++k) k_recession[k] = 1.0;
    }

    PMacroThresh = 1000.0;
    MacroCapacity = 0.0;
    CapacityRedu = 1.0;
    MacroDepth = 1.0;
    ReadKeyValue(block, "PMacroThresh", PMacroThresh);
    ReadKeyValue(block, "MacroCapacity", MacroCapacity);
    ReadKeyValue(block, "CapacityRedu", CapacityRedu);
    ReadKeyValue(block, "MacroDepth", MacroDepth);

    for (const auto& [key, list] : {std::pair{"DryHeatCapacity", &DryHeatCapacity},
                                    {"DryDensity", &DryDensity},
                                    {"DryThermalConduct", &DryThermalConduct}}) {
      if (!ReadOptionalList(block, key, *list)) list->assign(list->size(), -1.0);
    }

    if (ReadKeyValue(block, "KMinFrozenSoil", KMinFrozenSoil))
      lnKMinFrozenSoil = KMinFrozenSoil > 0.0 ? std::log(KMinFrozenSoil) : kLnKMinFrozenZero;

    PMacroThresh /= kMillimetresPerHourToMetresPerSecond;
    MacroCapacity /= kMillimetresPerHourToMetresPerSecond;

    maxratio = 1000.0;
    ReadKeyValue(block, "maxratio", maxratio);
    FCap = 25.0;
    mSB = 35.0;
    ksat_topmodel = 1e-05;
    suction = 300.0;
    ReadKeyValue(block, "FCap", FCap);
    ReadKeyValue(block, "mSB", mSB);
    ReadKeyValue(block, "ksat_topmodel", ksat_topmodel);
    ReadKeyValue(block, "suction", suction);
    fillableShare = (mSB - FCap) * 0.01;

    if (!ReadOptionalList(block, "Par_m", Par_m)) {
      for (int k = 0; k <= layerCount; ++k) Par_m[k] = Par_n[k] == 0.0 ? 0.0 : 1.0 - 1.0 / Par_n[k];
    }
    MaxInterflowDepth = 2.0;
    ReadKeyValue(block, "MaxInterflowDepth", MaxInterflowDepth);

    for (int k = 1; k <= layerCount; ++k) {
      CheckLayerValues(diag, kCodeTableEntry, *this, std::to_string(k),
                       {thickness[k], ksat[k], theta_sat[k], theta_res[k], alpha[k], Par_n[k]});
      // ksat falls as a power of k_recession: a negative base has no power.
      if (!(k_recession[k] >= 0.0))
        ImpossibleValue(diag, kCodeTableEntry, *this, std::to_string(k), "k_recession",
                        k_recession[k], ">= 0");
      // The van Genuchten exponent m of a given Par_m, like 1 - 1/n.
      if (!(Par_m[k] > 0.0 && Par_m[k] < 1.0))
        ImpossibleValue(diag, kCodeTableEntry, *this, std::to_string(k), "Par_m", Par_m[k],
                        "> 0 and < 1");
    }
    CheckTopmodelValues(diag, kCodeTableEntry, *this);
    BuildLayerTables();
    DecreaseKsatWithDepth();
  } catch (const NoLayers&) {
    Fatal(diag, kCodeSoilOldFormat,
          "Soil table code " + std::to_string(code) + ": the key \"layers\" gives no soil layer\n" +
              std::string(block));
  } catch (const TooManyLayers& e) {
    Fatal(diag, kCodeSoilOldFormat,
          "Soil table code " + std::to_string(code) + ": the key \"layers\" gives " +
              std::to_string(e.count) + " soil layers; at most " + std::to_string(kMaxLayers) +
              " are allowed\n" + std::string(block));
  } catch (const EntryUnreadable&) {
    BlockUnreadable(diag, code, block);
  } catch (const std::invalid_argument& e) {
    // A value that is not one number: named, then the block.
    FatalEntry(diag, "Soil table code " + std::to_string(code) + ": the " + e.what());
    BlockUnreadable(diag, code, block);
  } catch (const std::exception&) {
    // Layers too many to hold.
    BlockUnreadable(diag, code, block);
  }
}

void SoilEntry::ParseOldFormat(DiagStream& diag, std::string_view line, ProgramVariant variant) {
  const std::string text(line);
  std::istringstream in(text);
  ReadOld(in, code, diag, code, text);
  ReadOld(in, name, diag, code, text);
  ReadOld(in, FCap, diag, code, text);
  ReadOld(in, mSB, diag, code, text);
  ReadOld(in, ksat_topmodel, diag, code, text);
  ReadOld(in, suction, diag, code, text);
  fillableShare = (mSB - FCap) * 0.01;
  if (variant != ProgramVariant::kRichards) {
    CheckTopmodelValues(diag, kCodeSoilOldFormat, *this);
    return;
  }

  ReadOld(in, method, diag, code, text);
  if (method != 1) {
    FatalEntry(diag, "error reading soil parameters for soil type " + std::to_string(code) +
                         ": only old method 1 (van-Genuchten Parameter) is supported in Torva "
                         "newer than 6.4.\nUse the new soil type table format instead.");
    OldFormatUnreadable(diag, code, text);
  }
  double sat = 0.0, res = 0.0, a = 0.0, n = 0.0;
  int layers = 0;
  ReadOld(in, sat, diag, code, text);
  ReadOld(in, res, diag, code, text);
  ReadOld(in, a, diag, code, text);
  ReadOld(in, n, diag, code, text);
  ReadOld(in, layers, diag, code, text);
  // The format fixes a top layer and a second one, so it needs both.
  if (layers < 2 || layers > kMaxLayers) {
    Fatal(diag, kCodeSoilOldFormat,
          "soil table code " + std::to_string(code) + ": an entry in this format needs " +
              (layers < 2 ? "at least 2" : "at most " + std::to_string(kMaxLayers)) +
              " soil layers (here " + std::to_string(layers) + ")\n" + text);
  }
  double d = 0.0;
  ReadOld(in, d, diag, code, text);
  ReadOld(in, maxratio, diag, code, text);
  ReadOld(in, kReductionBase, diag, code, text);
  if (!(d >= kOldMinLayer)) {
    std::ostringstream entry;
    entry << "\nerror soil type " << code << ":\nthickness of single layers (here " << d
          << " m)\nhas to be at minimum twice as thick as the\nthickness of the top layer (here "
          << kOldTopLayer << " m)";
    FatalEntry(diag, entry.str());
    OldFormatUnreadable(diag, code, text);
  }

  // The format's values hold for every layer (the thickness was checked
  // above); ksat falls as a power of kReductionBase.
  const std::string every = "1.." + std::to_string(layers);
  CheckLayerValues(diag, kCodeSoilOldFormat, *this, every, {d, ksat_topmodel, sat, res, a, n});
  if (!(kReductionBase >= 0.0))
    ImpossibleValue(diag, kCodeSoilOldFormat, *this, every, "ksat reduction base", kReductionBase,
                    ">= 0");
  CheckTopmodelValues(diag, kCodeSoilOldFormat, *this);
  try {
    layerCount = layers;
    AllocateLayers(0.0);
    theta_sat.assign(theta_sat.size(), sat);
    theta_res.assign(theta_res.size(), res);
    alpha.assign(alpha.size(), a);
    Par_n.assign(Par_n.size(), n);
    Par_m.assign(Par_m.size(), 1.0 - 1.0 / n);
    Par_tau.assign(Par_tau.size(), 0.5);
    ksat.assign(ksat.size(), ksat_topmodel);
    // What the format does not give: one horizon, no decrease inside it, dry
    // thermal values not given.
    k_recession.assign(k_recession.size(), 1.0);
    DryHeatCapacity.assign(DryHeatCapacity.size(), -1.0);
    DryDensity.assign(DryDensity.size(), -1.0);
    DryThermalConduct.assign(DryThermalConduct.size(), -1.0);
    horizonCount = 1;
    layersPerHorizon = {layerCount, layerCount};
    BuildLayerTables();
  } catch (const std::bad_alloc&) {
    OldFormatUnreadable(diag, code, text);
  } catch (const std::length_error&) {
    OldFormatUnreadable(diag, code, text);
  }

  thickness[0] = d;
  thickness[1] = kOldTopLayer;
  thickness[2] = d - kOldTopLayer;
  for (int i = 3; i <= layerCount; ++i) thickness[i] = d;
  totalDepth = 0.0;
  for (int i = 1; i <= layerCount; ++i) totalDepth += thickness[i];

  // ksat falls by kReductionBase per metre of the layer centre's depth.
  const double b = kReductionBase;
  ksat[1] = ksat_topmodel * std::pow(b, 0.5 * kOldTopLayer);
  ksat[2] = ksat_topmodel * std::pow(b, (thickness[2] - kOldTopLayer) * 0.5 + kOldTopLayer);
  for (int i = 3; i <= layerCount; ++i) {
    const double z = (i - 1.5) * d;
    ksat[i] = z <= kOldKsatDepth ? ksat_topmodel * std::pow(b, z) : ksat[i - 1];
  }
}

}  // namespace torva
