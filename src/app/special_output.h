// Special output: time series of grid values at chosen points, written as
// tables. The section [special_output] names the tables; each holds
// entities, each entity a grid (or stack) of the grid table and a list of
// points. Every model step gives one row per table: the date and the value
// of each point's cell; fluxes updated at every sub-step are summed over the
// sub-steps of the step.
//
// The application calls Collect after every sub-step and at the end of
// every step, Flush when buffered output is to be written, and DeleteModule
// at the teardown. All three are collective: every process calls them at
// the same points. A missing section switches special output off.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "app/base/teilmodell.h"
#include "app/special_output_file.h"
#include "core/error_codes.h"

namespace torva {

class StatisticsList;

class SpecialOutputClass : public teilmodellklasse {
 public:
  // Reads [section]; `sub_steps` is the sub-step count of the soil model.
  SpecialOutputClass(const ModelSettings& settings, StatisticsList& statistics,
                     std::string_view section, int sub_steps);
  // The same for the section "special_output".
  SpecialOutputClass(const ModelSettings& settings, StatisticsList& statistics, int sub_steps);
  ~SpecialOutputClass() override;

  // After sub-step `sub_step` (1..K) with sub_step_flag 1; at the end of
  // the step with 0 and 0.
  void Collect(const ModelDate& date, int sub_step_flag, int sub_step);
  // Every table writes its pending rows.
  void Flush();
  // The grid `id` holds a rate [m/s] from now on, which the sub-steps of
  // `sub_step_seconds` each add to the sums as millimetres.
  void SumRateAsMillimetres(std::string_view id, double sub_step_seconds);
  // Every table writes its pending rows and is released; then the
  // model-object teardown.
  void DeleteModule() override;

  // Whether an entity samples levels of `stack`.
  bool SamplesLevelsOf(const Matrix3& stack) const;

  int numfiles() const { return numfiles_; }
  const std::vector<std::unique_ptr<SpecialOutputFile>>& files() const { return files_; }

 private:
  void ReadFiles(int sub_steps);

  SpecialOutputContext context_;
  std::vector<std::unique_ptr<SpecialOutputFile>> files_;
  int numfiles_ = 0;
};

}  // namespace torva
