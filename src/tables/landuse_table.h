// The land-use table: one LanduseEntry per land-use type, read from the
// section "[landuse_table]". An entry is either a keyed block
//   code name { method = VariableDayCount; RootDist = ...; JulDays = ...; ... }
// or one line of the old fixed format (four fix points, monthly resistances).
// The table is a vector of n + 1 entries: entries 1..n in section order, and
// entry 0, never parsed, holding n as its code and the table-wide days on
// which vegetation-period sums are reset and written.
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/model_settings.h"
#include "core/error_codes.h"

namespace torva {

class DiagStream;
class Matrix2;
class Matrix3;

// Longest land-use name.
inline constexpr std::size_t kMaxLanduseNameLength = 199;

// Method numbers of an entry.
inline constexpr int kLanduseOldFormat = 1;
inline constexpr int kLanduseVariableDayCount = 2;
inline constexpr int kLanduseDynamicPhenology1 = 3;
inline constexpr int kLanduseDynamicPhenology2 = 4;
inline constexpr int kLanduseDynamicPhenology3 = 5;
inline constexpr int kLanduseDynamicPhenology4 = 6;

// Bits of the internal-parameter mask: which daily parameters the table
// gives (the first character of "useInternalParameters" is the highest bit).
inline constexpr int kInternalZ0 = 128;
inline constexpr int kInternalRootDepth = 64;
inline constexpr int kInternalVCF = 32;
inline constexpr int kInternalLAI = 16;
inline constexpr int kInternalRsInterception = 8;
inline constexpr int kInternalRsc = 4;
inline constexpr int kInternalRsEvaporation = 2;
inline constexpr int kInternalAlbedo = 1;

// Per-layer phenology state grids (index = layer, from 1; element 0 unused),
// owned elsewhere.
using LayerGrids = std::vector<Matrix2*>;
using LayerStacks = std::vector<Matrix3*>;

class LanduseEntry {
 public:
  // Lists indexed by fix point run 0..n (n = GetFixPointCount()); element 0
  // stands for the last fix point of the previous year. In the old format
  // rsc, rs_interception and rs_evaporation hold 14 monthly values instead
  // (0 = December, 1..12 = January..December, 13 = January).

  // Fills the entry from a keyed block: `text` runs from the code to the
  // closing '}', `method_name` is one of the five method names. Every fault
  // is FATAL kCodeTableEntry.
  void ParseBlock(DiagStream& diag, const std::string& text, std::string_view method_name);
  // Fills the entry from one line of the old format; torvavzo also reads
  // RootDist and HReduDry at the end of the line. Every fault is FATAL
  // kCodeTableEntry.
  void ParseOldFormat(DiagStream& diag, const std::string& line, ProgramVariant variant);

  int GetCode() const { return code; }
  void SetCode(int value) { code = value; }
  const std::string& GetName() const { return name; }
  int GetMethod() const { return method; }
  int GetFixPointCount() const { return fixPointCount; }

  double GetRootDist() const { return RootDist; }
  double GetHReduDry() const { return HReduDry; }
  double GetTReduWet() const { return TReduWet; }
  double GetLimitReduWet() const { return LimitReduWet; }
  double GetETPHamonFactor() const { return ETPHamonFactor; }
  double GetIntercepCap() const { return IntercepCap; }
  double GetStressFactorDynPhen() const { return StressFactorDynPhen; }
  double GetFStar() const { return FStar; }

  int GetInternalParameterMask() const { return internalParameterMask; }
  void SetInternalParameterMask(int mask) { internalParameterMask = mask; }
  int UsesInternalParameter(int bit) const { return internalParameterMask & bit; }
  std::string GetUseInternalParameters() const { return useInternalParameters; }

  int GetStartVegetationPeriod() const { return StartVegetationPeriodForBalance; }
  int GetStopVegetationPeriod() const { return StopVegetationPeriodForBalance; }
  int GetJDVegetationReset() const { return JDVegetationResetForBalance; }
  void SetJDVegetationReset(int day) { JDVegetationResetForBalance = day; }
  int GetJDVegetationWrite() const { return JDVegetationWriteForBalance; }
  void SetJDVegetationWrite(int day) { JDVegetationWriteForBalance = day; }

  // JulDays[i]; -1 outside 0..n. Inline: the start-day parameters read
  // them for every cell.
  int GetJulDay(int i) const {
    if (i < 0 || i > fixPointCount || static_cast<std::size_t>(i) >= JulDays.size()) return -1;
    return JulDays[static_cast<std::size_t>(i)];
  }
  // AltDep[i]; 0.0 outside 0..n.
  double GetAltDep(int i) const {
    if (i < 0 || i > fixPointCount || static_cast<std::size_t>(i) >= AltDep.size()) return 0.0;
    return AltDep[static_cast<std::size_t>(i)];
  }
  // ForcingThreshold[i]; -1.0 outside 0..n or when the method is not
  // DynamicPhenology_3.
  double GetForcingThreshold(int i) const;

  const std::vector<int>& GetJulDaysList() const { return JulDays; }
  const std::vector<int>& GetCorrectedJulDaysList() const { return correctedJulDays; }
  const std::vector<double>& GetAltDepList() const { return AltDep; }
  const std::vector<double>& GetForcingThresholds() const { return ForcingThreshold; }
  const std::vector<double>& GetRscList() const { return rsc; }
  const std::vector<double>& GetRsInterceptionList() const { return rs_interception; }
  const std::vector<double>& GetRsEvaporationList() const { return rs_evaporation; }
  const std::vector<double>& GetAlbedoList() const { return Albedo; }
  const std::vector<double>& GetLAIList() const { return LAI; }
  const std::vector<double>& GetZ0List() const { return Z0; }
  const std::vector<double>& GetVCFList() const { return VCF; }
  const std::vector<double>& GetRootDepthList() const { return RootDepth; }
  const std::vector<double>& GetStemDiameterList() const { return SR_StemDiameter; }
  const std::vector<double>& GetResidCovrgList() const { return SR_ResidCovrg; }
  const std::vector<double>& GetNFactorList() const { return nFactor; }

  // The tillage days: `count` = m, `days` = SoilTillage[0..m] (one element
  // -9999 when the entry has none).
  void GetSoilTillage(int& count, const int*& days) const;

  int GetTStart() const { return TStart; }
  void SetTStart(int day) { TStart = day; }
  bool GetForcingActive() const { return forcingActive; }
  void SetForcingActive(bool active) { forcingActive = active; }
  int GetDynamicFixPoint() const { return dynamicFixPoint; }
  int GetMaxFixPointCount() const { return maxFixPointCount; }

  int GetDP1_t1_dorm() const { return DP1_t1_dorm; }
  double GetDP1_T_Bf() const { return DP1_T_Bf; }
  int GetJDReset_TStart() const { return JDReset_TStart; }
  int GetMaxStartJDforDP1() const { return maxStartJDforDP1; }
  int GetDP2_t0_dorm() const { return DP2_t0_dorm; }
  int GetDP2_t1_dorm() const { return DP2_t1_dorm; }
  double GetDP2_T_Bf() const { return DP2_T_Bf; }
  double GetDP2_T_Bc() const { return DP2_T_Bc; }
  double GetDP2_Par_a() const { return DP2_Par_a; }
  double GetDP2_Par_b() const { return DP2_Par_b; }
  double GetDP2_Offset_1() const { return DP2_Offset_1; }
  double GetDP2_Offset_2() const { return DP2_Offset_2; }
  int GetDP4_t0_dorm() const { return DP4_t0_dorm; }
  int GetDP4_t1_dorm() const { return DP4_t1_dorm; }
  double GetDP4_T0() const { return DP4_T0; }
  double GetDP4_T1() const { return DP4_T1; }
  double GetDP4_Par_a() const { return DP4_Par_a; }
  double GetDP4_Par_b() const { return DP4_Par_b; }
  double GetDP4_T_xylstop() const { return DP4_T_xylstop; }
  int GetDP4_t_xs1() const { return DP4_t_xs1; }
  int GetDP4_SPSLF() const { return DP4_SPSLF; }

  int GetSR_cultivation() const { return SR_cultivation; }
  double GetSR_CropDistX() const { return SR_CropDistX; }
  double GetSR_CropDistY() const { return SR_CropDistY; }
  double GetSR_K_ST() const { return SR_K_ST; }
  double GetSR_C_WR() const { return SR_C_WR; }
  void GetSR_rough_coeff1(double& c1, double& c2, double& c3) const;
  void GetSR_rough_coeff2(double& c1, double& c2, double& c3) const;
  double GetNfFreezing() const { return nf_freezing; }
  double GetNfThawing() const { return nf_thawing; }

  // Links to the phenology state grids of the dynamic methods; the entry
  // does not own them.
  void SetMultipleStartTimes(const LayerStacks* links, int largest_fix_point_count);
  void SetPhenoStart(const LayerGrids* links) { phenoStartState = links; }
  void SetFStarState(const LayerGrids* links) { fStarState = links; }
  void SetForcingSumState(const LayerGrids* links) { forcingSumState = links; }
  const LayerStacks* GetMultipleStartTimes() const { return multipleStartTimesState; }
  const LayerGrids* GetPhenoStart() const { return phenoStartState; }
  const LayerGrids* GetFStarState() const { return fStarState; }
  const LayerGrids* GetForcingSumState() const { return forcingSumState; }

 private:
  class BlockReader;

  // The values an entry has for every key that its text leaves out: the
  // single values, and the lists for `n` fix points.
  void SetScalarDefaults();
  void SetListDefaults(int n);
  void ReadHead(BlockReader& reader, const std::string& text, std::size_t brace);
  void ReadBalanceKeys(BlockReader& reader);
  void ReadJulDays(BlockReader& reader);
  void ReadPhenologyKeys(BlockReader& reader, DiagStream& diag);
  void ReadSurfaceKeys(BlockReader& reader);

  std::string name;
  int code = 0;
  int method = 0;
  int fixPointCount = 0;
  int maxFixPointCount = 0;
  int StartVegetationPeriodForBalance = 0;
  int StopVegetationPeriodForBalance = 1000;
  int JDVegetationResetForBalance = 1;
  int JDVegetationWriteForBalance = 0;
  int internalParameterMask = 255;
  std::string useInternalParameters = "11111111";
  const LayerStacks* multipleStartTimesState = nullptr;
  const LayerGrids* phenoStartState = nullptr;
  const LayerGrids* fStarState = nullptr;
  const LayerGrids* forcingSumState = nullptr;
  int TStart = 0;
  int dynamicFixPoint = 0;
  std::vector<int> JulDays;
  std::vector<int> correctedJulDays;
  std::vector<double> rsc;
  std::vector<double> rs_interception;
  std::vector<double> rs_evaporation;
  std::vector<double> Albedo;
  std::vector<double> LAI;
  std::vector<double> Z0;
  std::vector<double> VCF;
  std::vector<double> RootDepth;
  std::vector<double> AltDep;
  std::vector<double> ForcingThreshold;
  double RootDist = 0.0;
  double HReduDry = 0.0;
  double TReduWet = 0.0;
  double LimitReduWet = 0.0;
  double ETPHamonFactor = 1.0;
  double FStar = 0.0;
  int JDReset_TStart = 0;
  int DP1_t1_dorm = 0;
  double DP1_T_Bf = 0.0;
  int DP2_t0_dorm = 0;
  int DP2_t1_dorm = 0;
  double DP2_T_Bc = 0.0;
  double DP2_T_Bf = 0.0;
  double DP2_Par_a = 0.0;
  double DP2_Par_b = 0.0;
  double DP2_Offset_1 = 0.0;
  double DP2_Offset_2 = 0.0;
  int DP4_t0_dorm = 0;
  int DP4_t1_dorm = 0;
  double DP4_T0 = 0.0;
  double DP4_T1 = 0.0;
  double DP4_Par_a = 0.0;
  double DP4_Par_b = 0.0;
  double DP4_T_xylstop = 0.0;
  int DP4_t_xs1 = 0;
  int DP4_SPSLF = 0;
  int maxStartJDforDP1 = 0;
  bool forcingActive = false;
  double StressFactorDynPhen = 0.0;
  double IntercepCap = -1.0;
  std::vector<int> SoilTillage;
  int soilTillageCount = 0;
  int SR_cultivation = 0;
  std::vector<double> SR_StemDiameter;
  std::vector<double> SR_ResidCovrg;
  double SR_CropDistX = 0.0;
  double SR_CropDistY = 0.0;
  double SR_K_ST = 0.0;
  double SR_C_WR = 0.0;
  std::array<double, 4> SR_rough_coeff1{};
  std::array<double, 4> SR_rough_coeff2{};
  std::vector<double> nFactor;
  double nf_freezing = -9999.9;
  double nf_thawing = -9999.9;
};

// The whole table as read from the control file `in`, which stands on the
// line after the header "[landuse_table]". Entry 0 holds n and the
// table-wide days: the first positive JDVegetationResetForBalance of the
// entries in table order (else 1) and the first positive
// JDVegetationWriteForBalance (else 365). A line that holds a method name,
// the word "method" and '{' opens a block that ends with the line holding
// '}'; any other line is an old-format entry. Faults are FATAL: 17 for an
// unreadable count, kCodeTableEntry for everything else, including a
// section that ends before its n entries. With `path`, the control file `in`
// reads, an entry that fails is followed by one naming its line.
std::vector<LanduseEntry> ReadLanduseTable(DiagStream& diag, std::istream& in,
                                           ProgramVariant variant, const std::string& path = {});

}  // namespace torva
