// Data assimilation: rules of "[data_assimilation]" that replace model
// states by observations at the times the observations name. A grid rule
// overwrites a model grid by the grid files of its list (and can share an
// assimilated snow storage among its liquid and solid parts); a reservoir
// rule sets the level and volume of a lake of the routing network from a
// list of observed water levels.
//
// Grid rules run on every process (reading a grid is collective); reservoir
// rules exist on process 0 only, where the routing runs, and the ponding
// storage they change in the lake cells then goes to the cells' owners.
// Rule reading and the step here, the rules in dataassim_rules.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/base/teilmodell.h"
#include "routing/dataassim_rule_text.h"

namespace torva {

class StatisticsList;
class SP_class;
class data_assimilation_entity;

class data_assimilation : public teilmodellklasse {
 public:
  // A missing section switches it off (the entry is still written). The
  // reservoirs (borrowed) are those of the routing, empty when it is off;
  // the lake cells per process are the routing's, null without lakes or
  // outside torvavzo.
  data_assimilation(const ModelSettings& settings, StatisticsList& statistics,
                    const std::vector<SP_class*>& reservoirs,
                    const std::vector<long>* lake_cells_per_process, int sub_steps);
  ~data_assimilation() override;

  // Applies the rules whose records are due at this step: grid rules on
  // every process, reservoir rules on process 0, then the ponding storage
  // of the lake cells goes from process 0 to their owners.
  void step(const ModelDate& date) override;
  void InitTracers(int count, const std::vector<TracerDescription>& tracers,
                   StatisticsList& statistics) override;
  void FreeTracers() override;
  void DeleteModule() override;
  void FlushStatistics() {}

  // The rules built on this process, in control-file order.
  int rule_count() const { return static_cast<int>(rules_.size()); }
  const data_assimilation_entity& rule(int i) const { return *rules_.at(std::size_t(i)); }
  const std::vector<SP_class*>& reservoirs() const { return reservoirs_; }
  // Grid-table indices of "ponding_storage" and "lake_codes" (0: not looked up).
  int ponding_index() const { return ponding_index_; }
  int lake_index() const { return lake_index_; }

 private:
  void ReadRules();
  void BuildRule(int number, const std::string& text, RulePlaces places);

  std::vector<std::unique_ptr<data_assimilation_entity>> rules_;
  std::vector<SP_class*> reservoirs_;
  const std::vector<long>* lake_cells_per_process_ = nullptr;
  int ponding_index_ = 0;
  int lake_index_ = 0;
};

}  // namespace torva
