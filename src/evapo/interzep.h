// Interception of the vegetation layers ([interception_model]): the water
// held on the leaves of every layer, the throughfall to the layer below and
// to the ground, and the evaporation from the leaves against the demand the
// evapotranspiration model has left in its grids. Methods 21 and above pass
// the input first through a canopy-snow model (snow/canopy_snow.h), methods
// 31 and 32 also through the energy balance of the canopy.
//
// The class reads its section (interzep_section.cpp), links the grids of
// the other sub-models (interzep.cpp), registers its own grids and
// statistics (interzep_grids.cpp), and computes a step (interzep_step.cpp,
// the canopy snow in interzep_canopy.cpp, the tracers in
// interzep_tracers.cpp). The layer arithmetic is in interception_physics.h.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/statistic_parts.h"
#include "app/base/teilmodell.h"
#include "app/base/zonal_statistic.h"
#include "core/matrix.h"
#include "core/model_date.h"
#include "evapo/grid_stack.h"
#include "evapo/vegetation_links.h"

namespace torva {

class StatisticsList;
class LanduseEntry;
struct TracerDescription;

// What the method number chooses; only 1, 2, 11, 12, 21, 22, 31 and 32 exist.
struct InterceptionMethod {
  int number = 0;
  // The demand is "potential_InterceptionEvap" (units digit 2), else
  // "pot_transpiration".
  bool interception_demand = false;
  bool before_snow = false;     // 11 and above: the input is the precipitation
  bool canopy_snow = false;     // 21 and above
  bool energy_balance = false;  // 31 and above

  // False for a number that is none of the eight.
  static bool Valid(int number);
  static InterceptionMethod Of(int number);
};

// A grid output and its statistics table as a section gives them.
struct InterceptionOutput {
  GridOutput grid;
  TableOutput table;
};

// The grids of the canopy-snow model, in the order they are registered.
enum class CanopyGrid {
  kLoad,
  kAlbedo,
  kAge,
  kSublimation,
  kUnloadSolid,
  kUnloadLiquid,
  kTemperature,
  kHumidity,
  kRadiation,
  kWind,
  kLongwave,
  kBalance,
  kCanopyTemperature,
  kCanopyTemperatureOld,
  kDifference,
};
inline constexpr int kCanopySnowGrids = 11;
inline constexpr int kCanopyGridsWithBalance = 15;

// The values of [interception_model] after the header.
struct InterceptionSection {
  InterceptionMethod method;
  InterceptionOutput throughfall, evaporation, storage;
  double max_water_layer_thickness = 0.0;  // [mm per m2/m2]
  StartState start_state;                  // 1: storages and canopy state from files
  // Outputs of the canopy-snow grids by CanopyGrid (no file for the
  // long-wave), methods 21 and above; the last four with the energy balance.
  std::array<InterceptionOutput, kCanopyGridsWithBalance> canopy;
  double min_lai_for_snow_canopy = 0.0;  // [m2/m2]
  double min_z0_for_snow_canopy = 0.0;   // [m]
  double lai_scaling_factor = 0.0;       // [-]
};

class interzeptionsmodellklasse : public teilmodellklasse {
 public:
  interzeptionsmodellklasse(const ModelSettings& settings, StatisticsList& statistics);
  ~interzeptionsmodellklasse() override;

  // The method number; 0 while the model is off.
  virtual int FlowControl() const { return GetMethod(); }
  int GetMethod() const { return IsActive() > 0 ? section_.method.number : 0; }

  // The snow model's rain/snow transition half-width [K] and threshold
  // [degC], used by the canopy snow (methods 21 and above).
  void SetSnowParameters(double transzone, double t0r) {
    transzone_ = transzone;
    t0r_ = t0r;
  }
  // Without a snow model nobody takes the snow that leaves the canopy
  // ("Snow_canopy_unload_solid"): it then joins the throughfall of the cell.
  void SetSnowModelActive(bool active) { snow_model_active_ = active; }

  void step(const ModelDate& date) override;

  // The base tracer set-up, then the input concentration of every tracer:
  // the first present of the snow model's, irrigation's and the input's
  // flux grids (FATAL 33 when none is).
  void InitTracers(int count, const std::vector<TracerDescription>& tracers,
                   StatisticsList& statistics) override;
  void FreeTracers() override;
  // Finishes the statistics, releases the grids and their entries and the
  // temperature stack.
  void DeleteModule() override;

  // What the tests look at.
  const InterceptionSection& values() const { return section_; }
  int layer_count() const { return layers_; }
  double transzone() const { return transzone_; }
  double T0R() const { return t0r_; }
  const GridStack* temperature_stack() const { return temperature_stack_.get(); }
  const ModelDate& last_push_date() const { return last_push_date_; }

 private:
  std::vector<zonalstatistic*> OwnStatistics() override;
  // The canopy snow's temperature window is state: a stack beside the
  // interception storage's grid, of one level per grid the window can hold,
  // level 0 the count it holds (every cell). Written whenever the storage
  // grid is written under its own name at the end of the run, read back
  // with the other initial grids.
  std::string TemperatureWindowName() const;
  void WriteTemperatureWindow();
  void ReadTemperatureWindow();
  // A grid of the model's own with its entry and statistic.
  using OwnGrid = OwnStatisticGrid;
  // The evapotranspiration grids of layer l = 0..n.
  struct DemandLinks {
    Matrix2* transpiration = nullptr;
    Matrix2* interception = nullptr;
    Matrix2* real_transpiration = nullptr;
  };
  // What a cell holds while it is computed.
  struct CellState {
    // The zone sums of the thread that computes the cell (slots: the
    // *Slot functions).
    const StatisticParts::Part* sums = nullptr;
    // Storage of layers 0..n at the start of the cell's step.
    double* storage_before = nullptr;
    int row = 0;
    int col = 0;
    int zone = 0;
    double weight = 1.0;    // w = 1 - o [-]
    double input = 0.0;     // u [mm/step]
    double lai_sum = 0.0;   // [m2/m2]
    double max_z0 = 0.0;    // [m]
    double min_rc = 0.0;    // [s/m]
    double min_ri = 0.0;    // [s/m]
    double unloaded = 0.0;  // [mm/step] snow that left the canopy
  };

  // interzep_section.cpp
  void ReadSection();
  InterceptionOutput ReadOutput(std::string_view name_text, std::string_view code_text,
                                std::string_view stat_text);
  // interzep.cpp
  void LinkGrids();
  Matrix2* Required(std::string_view id);
  Matrix2* Optional(std::string_view id) const;
  // interzep_grids.cpp
  void SetUpLayerGrids(StatisticsList& statistics);
  void SetUpCanopyGrids(StatisticsList& statistics);
  // The grid `d` describes, read from its file instead when `read`.
  void SetUpGrid(OwnGrid& g, const OwnGridDescription& d, bool read);
  void FinishStatistics();
  OwnGrid& canopy(CanopyGrid g) { return canopy_[static_cast<std::size_t>(g)]; }
  double& at(CanopyGrid g, int r, int c) { return canopy(g).data[r][c]; }
  // interzep_step.cpp
  void ResetZoneSums();
  // The tables in the order of their slots in the threads' zone sums.
  std::vector<zonalstatistic*> StatisticSlots();
  std::size_t LayerSlot(int list, int layer) const {
    return static_cast<std::size_t>(list * (layers_ + 1) + layer);
  }
  std::size_t CanopySlot(CanopyGrid g) const {
    return LayerSlot(3, 0) + static_cast<std::size_t>(g);
  }
  std::size_t TracerSlot(int i) const {
    return LayerSlot(3, 0) + canopy_.size() + static_cast<std::size_t>(i - 1);
  }
  void PushTemperature();
  void ComputeCell(const CellDomain::Row& row, int r, int c, const StatisticParts::Part& sums,
                   double* storage_before);
  void OneLayer(CellState& cell);
  void SeveralLayers(CellState& cell);
  void GlacierCell(CellState& cell, double fraction, bool skipped);
  void AddLayerStatistics(int layer, const CellState& cell, double weight, bool zero);
  void WriteOutputs(const ModelDate& date);
  bool HasLanduse(int layer, int r, int c) const;
  double LayerCapacity(int layer, int r, int c) const;
  double Demand(int layer, int r, int c) const;
  // interzep_canopy.cpp
  void CanopySnowCell(CellState& cell);
  void CanopyBypass(CellState& cell);
  void AddCanopyStatistics(const CellState& cell);
  // interzep_tracers.cpp
  void TracerInput(const CellState& cell, double storage_before, double cover, double through);
  void TracerOverflow(const CellState& cell, double overflow, double filled, double through);
  void TracerOutflow(const CellState& cell, double through);
  void TracerStatistics(const CellState& cell, double storage);

  InterceptionSection section_;
  int layers_ = 1;
  double transzone_ = 0.0;  // [K]
  double t0r_ = 0.0;        // [degC]
  bool snow_model_active_ = true;

  // Grids of other model objects (not owned).
  std::vector<VegetationLayerLinks> layer_links_;  // 1..n
  std::vector<DemandLinks> demand_links_;          // 0..n
  const Matrix2* input_ = nullptr;
  const Matrix2* elevation_ = nullptr;
  const Matrix2* glacier_fraction_ = nullptr;
  const Matrix2* temperature_ = nullptr;
  const Matrix2* radiation_ = nullptr;
  const Matrix2* wind_ = nullptr;
  const Matrix2* humidity_ = nullptr;
  const Matrix2* cloudiness_ = nullptr;
  const Matrix2* snow_albedo_ = nullptr;
  const Matrix2* snow_storage_ = nullptr;
  const Matrix2* snow_surface_temperature_ = nullptr;
  const std::vector<LanduseEntry>* landuse_table_ = nullptr;
  const std::vector<TracerDescription>* tracer_table_ = nullptr;
  std::vector<const Matrix2*> tracer_inputs_;  // 1..tracers

  // Own grids: storage, evaporation and throughfall of layers 0..n, and the
  // canopy-snow grids (none below method 21).
  std::vector<OwnGrid> storage_, evaporation_, throughfall_;
  std::vector<OwnGrid> canopy_;
  std::unique_ptr<GridStack> temperature_stack_;
  ModelDate last_push_date_{-1, -1, -1, -1};
  // The zone sums of the threads of the cell loop.
  StatisticParts statistic_parts_;
};

}  // namespace torva
