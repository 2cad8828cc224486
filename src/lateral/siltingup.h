// Sealing of the soil surface ([SiltingUpModel]): rain drops on bare, tilled
// soil silt the surface up and lower its infiltration capacity. Every step
// the model takes the water that reaches the ground (the snow cover's
// outflow, the throughfall or the precipitation), adds the surface storage,
// and hands what does not exceed the capacity to the soil model in a grid of
// its own, "WaterInputSiltingUp"; the rest leaves as direct runoff, offered
// as the grid "DirectRunoffSiltingUp". The grid it takes stays as its model
// left it, so that model's tables show its own water.
//
// Methods: 1 the built-in formulas (sealing_physics.h) with the built-in
// parameters A..H; 2 the same formulas with A..H from the section; 3 the
// user's statements of the block "SiltingUpExpressions", evaluated per cell
// by the expression evaluator. Any other number behaves as method 1.
//
// Split by concern: siltingup.cpp set-up, section and teardown,
// siltingup_step.cpp the time step, siltingup_expressions.cpp the statement
// block.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/base/teilmodell.h"
#include "grids/master_cells.h"
#include "lateral/sealing_physics.h"

namespace torva {

class StatisticsList;
class ExpressionEvaluator;
class ExpressionVariables;

// The sealing method by its control-file number (see above).
enum class SealingMethod { kBuiltIn = 1, kParameters = 2, kExpressions = 3 };

// The statements of a "SiltingUpExpressions" block (white space removed, in
// order) or the failure code and the entry text of a block that cannot be
// read (400, 401, 402).
struct SealingStatements {
  std::vector<std::string> statements;
  int failure = 0;
  std::string entry;
};
// Finds the block in `lines`, the rest of the control file line by line,
// each with its line break where it has one. `path` names the control file
// in the entries.
SealingStatements ParseSealingBlock(const std::vector<std::string>& lines, const std::string& path);
// The statements between the first "{" and the first "}" of `text`.
std::vector<std::string> SplitSealingStatements(const std::string& text);

// The zone lists of the section: per zone index 1..Z the listed code (-1: the
// value of the zone before, 0: never set) and the minimum rain pause [days].
struct SealingZones {
  std::vector<int> codes;
  std::vector<double> min_rain_pause;
};

class siltingupclass : public teilmodellklasse {
 public:
  siltingupclass(const ModelSettings& settings, StatisticsList& statistics);
  ~siltingupclass() override;

  void DeleteModule() override;
  void InitTracers(int count, const std::vector<TracerDescription>& tracers,
                   StatisticsList& statistics) override;
  void FreeTracers() override;
  void step(const ModelDate& date) override;
  // The base's flush (both statistics and every tracer's) until the module
  // is deleted.
  void FlushStatistics() override;
  // Chooses the grid of the water that reaches the ground once:
  // "snowcover_outflow", "throughfall0", "precipitation" when interception
  // runs before snow, else "throughfall0" first.
  void SelectInputGrid(int interception_before_snow);

  SealingMethod method() const { return sealing_method_; }
  const sealing::Parameters& parameters() const { return parameters_; }
  const SealingZones& zones() const { return zones_; }
  const std::vector<std::string>& expressions() const { return expressions_; }
  // First statement of the second group (the first holding "V=").
  std::size_t second_group() const { return second_group_; }

  // The five grids: silting disposition [m2/J], time since the last rain
  // [days], kinetic energy since the rain pause [J/m2], time since the last
  // tillage [days] and the direct runoff of the step [mm].
  enum Grid { kSdisp = 0, kRainPause, kEkin, kTsbb, kQdsu, kGridCount };
  const Matrix2& grid(Grid g) const { return grids_[g]; }
  // The water handed to the soil in the step [mm] and the part of it that
  // came from the surface storage.
  const Matrix2& water_input() const { return input_; }
  const Matrix2& storage_added() const { return added_; }

 private:
  std::vector<zonalstatistic*> OwnStatistics() override;
  struct CellInputs;
  struct CellResult;

  void BindGrids();
  void ReadSection();
  void ReadZoneLists();
  void ReadExpressions();
  void CheckSandFractions();
  void SetUpStatistics(StatisticsList& statistics, const TableOutput& sdisp,
                       const TableOutput& qdsu);
  void SetUpGrids();
  void SetUpWaterInput();

  // The cell computation of one row; method 3 brings its evaluator.
  struct LoopFailure;
  void TracersWithInput(int r, int c, double w, double storage);
  void TracersWithRunoff(int r, int c, const sealing::SurfaceWater& water);
  void ComputeRow(const CellDomain& domain, int r, ExpressionEvaluator* evaluator,
                  LoopFailure& failure);
  // False after recording the first failing statement.
  // "the statement "<V=...>"" that sets `variable`, for the entries.
  std::string StatementSetting(const char* variable) const;
  bool EvaluateGroup(ExpressionEvaluator& evaluator, std::size_t first, std::size_t last, int r,
                     int c, LoopFailure& failure);
  void CopyFromMasters();
  void AddToStatistics();

  SealingMethod sealing_method_ = SealingMethod::kBuiltIn;
  int interception_before_snow_ = 0;
  bool input_chosen_ = false;

  const Matrix2* elevation_ = nullptr;
  const Matrix2* reaching_ = nullptr;  // the water that reaches the ground
  Matrix2 input_;                      // "WaterInputSiltingUp"
  GridRegistration input_entry_;
  Matrix2 added_;                 // the surface storage joined to the input in the step
  GridRegistration added_entry_;  // "SurfaceStorageToWaterInputSiltingUp"
  std::vector<const Matrix2*> landuse_layers_;    // 1..N
  std::vector<const Matrix2*> vegetation_cover_;  // 1..N
  int layer_count_ = 1;
  const Matrix2* soil_types_ = nullptr;
  Matrix2* surface_storage_ = nullptr;
  const Matrix2* units_ = nullptr;  // "HydrologicResponseUnits" in spin-up
  const Matrix2* masters_ = nullptr;
  MasterCellCopy unit_copy_;  // planned at the first copy

  std::array<GridOutput, kGridCount> specs_;
  std::array<Matrix2, kGridCount> grids_;
  std::array<GridRegistration, kGridCount> entries_;
  StartState section_start_state_;

  SealingZones zones_;
  sealing::Parameters parameters_;
  std::vector<std::string> expressions_;
  std::size_t second_group_ = 0;

  std::vector<ZoneSums> sdisp_sums_;
  std::vector<ZoneSums> qdsu_sums_;
  std::unique_ptr<zonalstatistic> sdisp_statistic_;
  std::unique_ptr<zonalstatistic> qdsu_statistic_;
  std::vector<ZoneSums> added_sums_;
  std::unique_ptr<zonalstatistic> added_statistic_;

  const std::vector<TracerDescription>* tracers_ = nullptr;
  std::vector<const Matrix2*> tracer_inputs_;  // 1..T
  const Matrix2* rel_cell_area_ = nullptr;
  bool deleted_ = false;
};

}  // namespace torva
