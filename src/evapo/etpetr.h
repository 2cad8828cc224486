// Potential and real evapotranspiration ([evapotranspiration]): potential
// transpiration, interception evaporation and soil evaporation of every
// vegetation layer by Penman-Monteith (1), Hamon (2), Wendling (3) or Haude
// (4), and the open-water settings of [lake_model]. The cell formulas are in
// evapo_physics.h and penman_monteith.h; the class reads the section
// (etpetr_section.cpp), finds and links its input grids (etpetr.cpp),
// registers its own grids and statistics (etpetr_grids.cpp), reads the lake
// settings (etpetr_lakes.cpp), computes the potential evapotranspiration
// of a step (etpetr_step.cpp), and meets the demand from the snow cover,
// the soil and the ponds and adds up the real evapotranspiration
// (etpetr_real.cpp; the cell formulas in real_et_physics.h).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/lake_method.h"
#include "app/base/teilmodell.h"
#include "app/base/zonal_statistic.h"
#include "core/matrix.h"
#include "evapo/cell_radiation.h"
#include "evapo/evapo_physics.h"
#include "evapo/penman_monteith.h"
#include "evapo/vegetation_links.h"
#include "grids/master_cells.h"

namespace torva {

class StatisticsList;
class LanduseEntry;
struct MultilayerLanduseEntry;

// The method of [evapotranspiration], by its control-file number. An
// unknown number is kept as read; the check of the input reports it.
enum class EtMethod { kPenmanMonteith = 1, kHamon = 2, kWendling = 3, kHaude = 4 };
inline constexpr const char* kEtMethodNumbers = "1, 2, 3, 4";
constexpr bool IsEtMethod(EtMethod m) {
  return m == EtMethod::kPenmanMonteith || m == EtMethod::kHamon || m == EtMethod::kWendling ||
         m == EtMethod::kHaude;
}
// Penman-Monteith and Wendling take radiation or sunshine and follow the
// sun's course within a step.
constexpr bool NeedsRadiation(EtMethod m) {
  return m == EtMethod::kPenmanMonteith || m == EtMethod::kWendling;
}
// Penman-Monteith and Haude take vapour pressure or air humidity.
constexpr bool NeedsHumidity(EtMethod m) {
  return m == EtMethod::kPenmanMonteith || m == EtMethod::kHaude;
}
// Hamon and Haude work on daily values: a step of theirs has no daylight
// sub-intervals and counts as night.
constexpr bool UsesDailyValues(EtMethod m) {
  return m == EtMethod::kHamon || m == EtMethod::kHaude;
}
// The single-layer methods, meant for daily steps or longer.
constexpr bool IsSingleLayerMethod(EtMethod m) {
  return m == EtMethod::kHamon || m == EtMethod::kWendling || m == EtMethod::kHaude;
}

// The values of [evapotranspiration] after the header.
struct EtSection {
  EtMethod method{};
  // Months 1..12 in places 1..12; place 0 holds December, 13 January.
  std::array<double, 14> pec{};        // Hamon [-]
  std::array<double, 14> fh{};         // Haude [mm/hPa]
  std::array<double, 14> amplitude{};  // temperature amplitude [K]
  double coast_factor = 0.0;           // fk (Wendling)
  GridOutput etp, etr, evaporation, real_evaporation, snow_evaporation, eip;
  TableOutput etp_stat, etr_stat, evaporation_stat, real_evaporation_stat, snow_evaporation_stat,
      eip_stat, radiation_stat, cloudiness_stat;
  std::array<double, 4> c{};   // global-radiation coefficients c0..c3
  std::array<double, 4> cs{};  // sunshine-duration coefficients CS0..CS3
  double transmissivity_offset = 0.0;
  double transmissivity_amplitude = 0.0;
  double amplitude_height = 0.0;  // elevation scale of the amplitude [m]
  double day_fraction = 0.0;      // f_day [-]
  double night_fraction = 0.0;    // 1 - f_day [-]
  double day_fraction_annual = 0.0;
  double hamon_open_water = 1.0;    // HamonCorrectionOpenWater
  double sunshine_threshold = 0.0;  // x0 [-]
};

// The settings of [lake_model] that evapotranspiration uses.
struct EtLakeSettings {
  int flag = 0;  // the flow control parameter; 0: no open water
  LakeInitMethod init_method{};
  double albedo = 0.0;     // [-]
  double roughness = 0.0;  // z0 [m]
  // Surface resistance, leaf area index and cover of open water.
  double resistance = 0.0;
  double leaf_area_index = 0.0;
  double cover = 0.0;
};

// The file name of layer l >= 1: "_Layer_<l>" before the '.' of the last
// path component, or at the end of a name without one.
std::string LayerFileName(const std::string& name, int layer);

class verdunstungsmodellklasse : public teilmodellklasse {
 public:
  verdunstungsmodellklasse(const ModelSettings& settings, StatisticsList& statistics);
  ~verdunstungsmodellklasse() override;

  // Links and settings handed over by the application; the grids are kept
  // while the sub-model is on. The solid snow storage is the snow model's
  // grid-table entry, which the snow evaporation reduces in place.
  void SetRadiationGrid(const Matrix2* correction);
  void SetSolidSnowStorage(const Matrix2* storage);
  // The snow model's method number, read once: the energy-balance methods
  // compute the evaporation of the snow cover themselves, and where there is
  // snow, the vegetation and the soil do not evaporate.
  void SetSnowMethod(int method);
  int snow_method() const { return snow_method_; }
  void SetSubSteps(int count) override { teilmodellklasse::SetSubSteps(count); }
  // Reads the open-water settings of `section` ("[lake_model]") when the
  // grid "lake_codes" exists; also while the sub-model is off.
  void InitLakeModel(std::string_view section_name);
  // torvavcz: the soil storage grids of the TOPMODEL-type soil model.
  void LinkSoilStorage();
  // torvavcz without its soil model, where only the real
  // evapotranspiration changes the root zone: the table of the root zone's
  // deficit in mm, (1 - "soil_storage") x "available_soil_moisture", beside
  // etr.stat ("_root_zone_deficit" before its extension, its statcode), and
  // its row of the step, after the real evapotranspiration.
  void MakeRootZoneStatistic(StatisticsList& statistics);
  void RootZoneStatistic(const ModelDate& date);
  // A run that goes on from a state: the sunshine summed within the day
  // (or the last day's mean at night) is read back from "SSDTemp" of the
  // state, unless the control file names the grid; a missing file is the
  // grid reader's FATAL 21 naming it. Nothing while the sub-model is off.
  void ResumeSunshineFromState();
  // The glacierised shares of the step's snow and soil computation, kept
  // before the yearly update may change them ("GlacierizedCellsOld" in
  // torvavzo, the soil model's copy in torvavcz); the real
  // evapotranspiration and its statistics weigh the open parts by them.
  // None: the glacier fraction grid.
  void SetStepGlacierShares(const Matrix2* shares) { step_glacier_shares_ = shares; }

  // Potential transpiration, interception evaporation and soil evaporation
  // of every layer, the corrected global radiation and the cloudiness of a
  // step (etpetr_step.cpp); nothing while the sub-model is off.
  void PotentialEvapotranspiration(const ModelDate& date);
  // The demand of the layers and the soil met from the solid snow cover
  // (and, on the glacier part, from the glacier's snow); nothing while the
  // sub-model is off or no snow storage is set (etpetr_real.cpp).
  void SnowEvaporation(const ModelDate& date);
  // With an energy-balance snow method the snow model books the snow
  // evaporation in its own step: its statistics row and grid output follow
  // that step. Nothing for the other methods, whose rows SnowEvaporation
  // writes (etpetr_real.cpp).
  void ReportSnowModelEvaporation(const ModelDate& date);
  // torvavzo: around the soil model's step, which writes the real
  // transpiration of the layers and the real evaporation; the end of the
  // step adds up the totals and writes the statistics and grids.
  void BeginRealEvapotranspiration(const ModelDate& date);
  void SubStep(const ModelDate& /*date*/) {}
  void EndOfStep(const ModelDate& date);
  // torvavcz: the real transpiration and evaporation taken from the root
  // zone of the soil model (or the pond of open water), the totals, the
  // statistics and the grids.
  void RealEvapotranspiration(const ModelDate& date);

  // Finishes the statistics and releases the grids and their entries.
  void DeleteModule() override;

  // What the tests and the application look at.
  const EtSection& values() const { return values_; }
  const EtLakeSettings& lake() const { return lake_; }
  int layer_count() const { return layers_; }
  bool net_radiation_input() const { return net_radiation_input_; }
  // Grids of layer 0..n and the step grids; null while the sub-model is off.
  const Matrix2* etp(int layer) const { return GridOf(etp_, layer); }
  const Matrix2* etr(int layer) const { return GridOf(etr_, layer); }
  const Matrix2* eip(int layer) const { return GridOf(eip_, layer); }
  enum class StepGrid {
    kPotentialEvaporation,
    kRealEvaporation,
    kSnowEvaporation,
    kCorrectedRadiation,
    kCloudiness,
    kSunshineAccumulator
  };
  const Matrix2* grid(StepGrid g) const;
  // The statistics of ETP, EIP and ETR of layer 0..n and of the step grids
  // (none for the sunshine accumulator).
  const zonalstatistic* etp_statistic(int layer) const;
  const zonalstatistic* eip_statistic(int layer) const;
  const zonalstatistic* etr_statistic(int layer) const;
  const zonalstatistic* statistic(StepGrid g) const;
  // The sine of the sun's elevation of sub-interval 1..24 of the step and
  // their number.
  int sub_intervals() const { return sub_intervals_; }
  // Whether the interception evaporation of layer 0 and the snow grids of
  // the glacier part are linked.
  bool interception_linked() const { return interception_evaporation_ != nullptr; }
  bool glacier_snow_linked() const { return glacier_snow_evaporation_ != nullptr; }
  double sun_sine(int i) const { return sun_sine_.at(std::size_t(i)); }
  double transmissivity() const { return transmissivity_; }

 private:
  std::vector<zonalstatistic*> OwnStatistics() override;
  // A grid of its own with its entry and statistic.
  using OwnGrid = OwnStatisticGrid;
  // The name ComputeRow uses for the links of a vegetation layer.
  using LayerLinks = VegetationLayerLinks;
  static const Matrix2* GridOf(const std::vector<OwnGrid>& grids, int layer) {
    if (layer < 0 || static_cast<std::size_t>(layer) >= grids.size()) return nullptr;
    return &grids[static_cast<std::size_t>(layer)].data;
  }

  // etpetr.cpp
  void FindMeteoInput();
  void LinkInputGrids();
  void LinkFurtherGrids();
  Matrix2* Required(std::string_view id);
  Matrix2* Optional(std::string_view id) const;
  // etpetr_grids.cpp
  void RegisterOwnGrids(StatisticsList& statistics);
  void FinishStatistics();
  // etpetr_step.cpp
  void SolarSubIntervals(int day_of_year);
  void AccumulateSunshine();
  void DailyAmplitude();
  // Per-thread places for the layers 1..n of a cell.
  struct CellScratch {
    std::vector<evapo::PenmanMonteithLayer> layers;
    std::unique_ptr<bool[]> present;
    std::vector<double> etp;
    std::vector<double> eip;
  };
  void ComputeRow(int r, CellScratch& scratch);
  // The stages of a cell (after the step's sun).
  evapo::StepSun StepSunOf() const;
  double AirPressure(int r, int c, double temperature) const;  // [hPa]
  void MarkNotComputed(int r, int c);
  evapo::CellRadiation RadiationOfCell(int r, int c, const evapo::StepSun& sun, bool open_water);
  void PenmanMonteithOfCell(int r, int c, const evapo::CellRadiation& radiation, bool open_water,
                            CellScratch& scratch);
  void FillVegetationLayers(int r, int c, bool open_water, CellScratch& scratch) const;
  void SingleLayerOfCell(int r, int c, const evapo::CellRadiation& radiation);
  void CopyResponseUnits();
  // The cells of the response units take the values of their master cell.
  void CopyFromMasterCells(const std::vector<Matrix2*>& grids);
  void AddStatistics();
  void ReduceAndWrite();
  // The progress entry of a step when the report interval is due.
  void Progress(const char* label, const ModelDate& date);
  // etpetr_real.cpp
  void LinkGlacierSnow();
  void LinkInterception();
  struct SnowScratch;
  void SnowEvaporationRow(int r, SnowScratch& scratch);
  void ReportSnowEvaporation(const ModelDate& date);
  void RealEvapotranspirationRow(int r);
  void AddRealStatistics();
  void ResetRealStatistics();
  void ReduceAndWriteReal();
  double GlacierFraction(int r, int c) const;
  // The share of the step's snow computation where the soil model keeps it.
  double StepGlacierFraction(int r, int c) const;
  bool OpenWater(int r, int c) const;

  EtSection values_;
  EtLakeSettings lake_;
  OwnZoneStatistic root_zone_;
  int layers_ = 1;
  bool has_air_pressure_ = false, has_wind_ = false, has_humidity_ = false,
       has_vapour_pressure_ = false, has_sunshine_ = false, has_radiation_ = false;
  bool net_radiation_input_ = false;

  // Grids of other model objects (not owned).
  Matrix2* temperature_ = nullptr;
  Matrix2* night_temperature_ = nullptr;
  const Matrix2* elevation_ = nullptr;
  const Matrix2* multilayer_codes_ = nullptr;
  std::vector<VegetationLayerLinks> layer_links_;  // 1..n
  const Matrix2* wind_ = nullptr;
  const Matrix2* soil_resistance_ = nullptr;
  const Matrix2* albedo_ = nullptr;
  Matrix2* radiation_ = nullptr;
  const Matrix2* sunshine_ = nullptr;
  const Matrix2* vapour_pressure_ = nullptr;
  const Matrix2* humidity_ = nullptr;
  const Matrix2* air_pressure_ = nullptr;
  const Matrix2* glacier_fraction_ = nullptr;
  const Matrix2* step_glacier_shares_ = nullptr;
  const Matrix2* response_unit_grid_ = nullptr;
  const Matrix2* master_units_ = nullptr;
  MasterCellCopy unit_copy_;  // planned at the first copy
  const Matrix2* radiation_correction_ = nullptr;
  Matrix2* solid_snow_ = nullptr;
  Matrix2* glacier_snow_evaporation_ = nullptr;
  Matrix2* glacier_solid_snow_ = nullptr;
  bool glacier_link_done_ = false;
  const Matrix2* interception_evaporation_ = nullptr;
  Matrix2* soil_storage_ = nullptr;
  const Matrix2* available_soil_moisture_ = nullptr;
  const Matrix2* lake_codes_ = nullptr;
  Matrix2* pond_ = nullptr;
  const std::vector<LanduseEntry>* landuse_table_ = nullptr;
  const std::vector<MultilayerLanduseEntry>* multilayer_table_ = nullptr;
  int snow_method_ = 0;
  bool snow_model_evaporates_ = false;

  // Own grids: ETP, ETR and EIP of layers 0..n and the six step grids.
  std::vector<OwnGrid> etp_, etr_, eip_;
  std::array<OwnGrid, 6> step_grids_;

  // State of a step.
  ModelDate step_date_;
  std::array<double, 25> sun_sine_{};  // sub-intervals 1..24
  int sub_intervals_ = 0;
  double sub_interval_hours_ = 0.0;
  double transmissivity_ = 0.0;
  int day_of_year_ = 0;
  double day_amplitude_ = 0.0;  // A_d [K]
  double annual_term_ = 0.0;    // a_y [-]
  double pec_of_day_ = 0.0;
  bool accumulating_ = false;
  int daylight_steps_ = 0;
  // The sunshine grid came from a run that ended earlier: the first step
  // finds how many daylight steps of its day lie before it.
  bool sunshine_resumed_ = false;
  void ResumeSunshineCount();
};

}  // namespace torva
