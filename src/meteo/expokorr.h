// Correction of radiation and temperature by exposition and shadow
// ([radiation_correction]). In its first step and then every N-th step it
// splits the step into sub-intervals, finds the sun in each, traces the
// terrain's shadow (process 0, whole grid; methods 1 and 2) and sums the
// clear-sky direct radiation on every cell's slope (S, "Ieff_max") and on a
// horizontal plane (H). R = S / H ("radiation_correction") is the factor by
// which evapotranspiration and snow multiply the radiation of a horizontal
// plane; methods 2 and 4 also correct the temperature of sunny and shady
// slopes ("corr_temperature"). For steps longer than 12 hours it keeps a copy
// of the temperature ("temperature_night") in every step, also while off.
//
// The formulas are in exposition_correction.h, the shadow tracing in
// terrain_shadow.h. Set-up in expokorr.cpp, the step in expokorr_step.cpp.
#pragma once

#include <string>

#include "app/base/teilmodell.h"
#include "core/matrix.h"
#include "grids/master_cells.h"

namespace torva {

class StatisticsList;

class expokorrklasse : public teilmodellklasse {
 public:
  expokorrklasse(const ModelSettings& settings, StatisticsList& statistics);

  // The correction factor grid while the flow control parameter is exactly
  // 1; none otherwise (with 2 the correction is computed and written only).
  const Matrix2* GetCorrectedRadiation() const;

  void step(const ModelDate& date) override;

  // Releases the owned grids and their grid-table entries, then the base.
  void DeleteModule() override;

  // What the tests and the application look at.
  bool shadow_by_terrain() const { return shadow_by_terrain_; }
  bool corrects_temperature() const { return corrects_temperature_; }
  int computation_interval() const { return steps_between_; }  // N
  int splittings() const { return splittings_; }               // n
  double scaling() const { return scaling_; }                  // G [K]
  // H of the last computation [Wh/m2].
  double horizontal_sum() const { return horizontal_sum_; }

 private:
  // Set-up (expokorr.cpp).
  void ReadSection();
  void FindInputGrids();
  void RegisterGrids();
  // A matrix of rows first..last: no-data where the zone grid holds none,
  // 0 elsewhere.
  Matrix2 DomainMatrix(int first, int last);

  // Step (expokorr_step.cpp).
  void CopyNightTemperature();
  void Compute(const ModelDate& date);
  void StartSums();
  void ClearShadow();
  void TraceShadowOnProcessZero(double azimuth, double elevation);
  void AddSlopeRadiation(double beam, double azimuth, double zenith);
  void FinishSums();

  // Section values.
  int method_number_ = 2;
  bool shadow_by_terrain_ = true;
  bool corrects_temperature_ = true;
  double scaling_ = 0.0;  // G [K]
  int steps_between_ = 1;
  int splittings_ = 1;
  // File names and write codes of the written grids (kept for the set-up).
  std::string temperature_file_;
  int temperature_write_code_ = 0;
  std::string factor_file_;
  int factor_write_code_ = 0;
  std::string shadow_file_;
  int shadow_write_code_ = 0;

  // Grids of the grid table, not owned.
  const Matrix2* elevation_ = nullptr;
  const Matrix2* aspect_ = nullptr;  // [deg], 0 north, 90 east
  const Matrix2* slope_ = nullptr;   // [deg]
  const Matrix2* sunshine_ = nullptr;
  const Matrix2* temperature_ = nullptr;
  // Spin-up: the response units and their master cells.
  const Matrix2* response_units_ = nullptr;
  const Matrix2* master_units_ = nullptr;
  MasterCellCopy unit_copy_;  // planned at the first copy

  // Owned grids and their entries.
  Matrix2 factor_;  // S while summing, then R
  Matrix2 shadow_;
  Matrix2 slope_radiation_;
  Matrix2 corrected_temperature_;
  Matrix2 night_temperature_;
  GridRegistration factor_entry_;
  GridRegistration shadow_entry_;
  GridRegistration slope_radiation_entry_;
  GridRegistration corrected_temperature_entry_;
  GridRegistration night_temperature_entry_;
  // Rows of the shadow grid.
  int shadow_first_row_ = 1;
  int shadow_last_row_ = 0;

  int step_counter_ = 0;
  double horizontal_sum_ = 0.0;  // H [Wh/m2]
};

}  // namespace torva
