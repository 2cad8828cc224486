/*
 * Reads the assimilation rules of the control file once, at construction, and applies them at each
 * model step. ReadRules cuts out the text of one rule after another and BuildRule turns it into an
 * entity in rules_, which is all that the steps work on. Without an active section no rule is read
 * and a step does nothing.
 */
#include "routing/dataassim.h"

#include "core/build_stamp.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "grids/grid_names.h"
#include "routing/dataassim_report.h"
#include "routing/dataassim_rule_text.h"
#include "routing/dataassim_rules.h"

namespace torva {

data_assimilation::data_assimilation(const ModelSettings& settings, StatisticsList& /*statistics*/,
                                     const std::vector<SP_class*>& reservoirs,
                                     const std::vector<long>* lake_cells_per_process, int sub_steps)
    : teilmodellklasse(settings, "data_assimilation", sub_steps, SectionUse::kOptional),
      reservoirs_(reservoirs),
      lake_cells_per_process_(lake_cells_per_process) {
  if (IsActive() == 0) return;
  *diag_ << "file dataassim, compiled at " << CompiledAt() << "[end-entry]";
  ReadRules();
  section().Close();
}

// Defined here because destroying rules_ needs the complete entity type, which the header only
// declares.
data_assimilation::~data_assimilation() = default;

void data_assimilation::ReadRules() {
  int count = 0;
  section().ReadValue(count, "number of data-assimilation rules ");
  for (int number = 1; number <= count; ++number) {
    std::string text;
    RulePlaces places;
    if (!ReadRuleText(section(), text, &places))
      AssimilationFatal(*diag_, kCodeUnexpected,
                        "rule " + std::to_string(number) + " of " + std::to_string(count) +
                            " is not closed by its \"}\" before the end of the control file" +
                            std::string(kAssimilationRule));
    BuildRule(number, text, std::move(places));
  }
}

// `number` is the rule's position in the control file, not its index in rules_: a rule of another
// kind, or a reservoir rule away from process 0, uses up a number without adding an entry.
void data_assimilation::BuildRule(int number, const std::string& text, RulePlaces places) {
  switch (KindOfRule(text)) {
    case RuleKind::kGrid:
      rules_.push_back(
          std::make_unique<data_assimilation_grid_entity>(*this, number, text, std::move(places)));
      break;
    case RuleKind::kReservoir:
      // Every process takes part in the exchange of the lake cells; only
      // process 0, where the routing runs, holds the rule.
      if (ponding_index_ == 0) {
        // Looked up before the rank test, so that the processes agree in step() on whether to
        // enter the exchange. An index of 0 means not yet looked up; later reservoir rules reuse
        // the first result.
        ponding_index_ = GridIndex(kPondingStorageId);
        lake_index_ = GridIndex(kLakeCodesId);
      }
      if (rank() == 0)
        rules_.push_back(std::make_unique<data_assimilation_reservoir_entity>(*this, number, text,
                                                                              std::move(places)));
      break;
    case RuleKind::kOther:
      break;
  }
}

void data_assimilation::step(const ModelDate& date) {
  if (IsActive() == 0) return;
  teilmodellklasse::step(date);
  for (auto& rule : rules_)
    if (rule->type() == "grid") rule->Assimilate(date);
  if (rank() == 0)
    for (auto& rule : rules_)
      if (rule->type() == "reservoir") rule->Assimilate(date);
  // Must follow the reservoir rules, since it hands out the ponding storage they have just changed
  // on process 0.
  if (ponding_index_ > 0 && lake_index_ > 0 && lake_cells_per_process_ != nullptr)
    MPIScatterMaskedCells(ponding_index_, lake_index_, *lake_cells_per_process_);
}

void data_assimilation::InitTracers(int count, const std::vector<TracerDescription>& tracers,
                                    StatisticsList& statistics) {
  if (IsActive() != 0) teilmodellklasse::InitTracers(count, tracers, statistics);
}

void data_assimilation::FreeTracers() {
  if (IsActive() != 0) teilmodellklasse::FreeTracers();
}

void data_assimilation::DeleteModule() {
  if (IsActive() > 0) rules_.clear();
  teilmodellklasse::DeleteModule();
}

}  // namespace torva
