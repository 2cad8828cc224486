// An abstraction of a routing element (an AL item): water taken from the
// element's outflow (or, by rule, from its reservoir) in one of six modes.
// The intern modes feed the internal inflow (ZL) of the same number in
// another element; the others take the water out of the network and write
// it to an abstraction table. A routing element holds its abstractions
// (1..AL count) and owns them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/base/time_series_file.h"
#include "core/model_date.h"
#include "routing/routing_links.h"
#include "routing/rule_table.h"

namespace torva {

class DiagStream;
class SectionReader;
struct TracerDescription;

enum AbstractionMode : int {
  kAbstractionNone = 0,
  kAbstractionIntern = 3,               // "intern": fixed parameters
  kAbstractionExtern = 4,               // "extern": fixed parameters, table
  kAbstractionFromFile = 5,             // "from_file": input table, table
  kAbstractionInternRule = 6,           // "intern_with_rule"
  kAbstractionExternRule = 7,           // "extern_with_rule": table
  kAbstractionInternFromReservoir = 8,  // "intern_with_rule_from_reservoir"
};

class AL_class {
 public:
  struct Links {
    DiagStream* diag = nullptr;
    int element_code = 0;
    int tracer_count = 0;
    const std::vector<TracerDescription>* tracers = nullptr;  // records 1..n
    double area = 0.0;                                        // A_el [km2]
    double area_factor = 1.0;                                 // phi
    double dt = 60.0;                                         // routing step [min]
    std::string input_directory;
    std::string output_directory;
    std::string described_in;  // where the item's description is
  };

  AL_class() = default;
  virtual ~AL_class() = default;
  AL_class(const AL_class&) = delete;
  AL_class& operator=(const AL_class&) = delete;

  virtual void PrefixDirectory(const std::string& directory, std::string& name) const;
  // Appends the buffered rows (modes 4, 5 and 7) when `flag` > 0.
  virtual void FlushOutput(int flag);
  // Modes 4, 5 and 7: buffers the date and x[0..n] (x[0] in m3/s).
  virtual void AddOutputRecord(const ModelDate& date, const std::vector<double>& x);
  // The rest of the AL item: `text` is the whole description, `position`
  // stands behind the AL number; `start` is the start date of the run (the
  // input table of mode 5 is put on it). FATAL 44, 37, 38.
  virtual void ReadModus(int number, const std::string& text, std::size_t position,
                         const ModelDate& start);
  // Modes 6, 7, 8: "[abstraction_rule_abstraction_<number>]" (FATAL 34, 29).
  virtual void ReadAbstractionRules(SectionReader& control);
  virtual void Configure(const Links& links);
  // The amount of a step [mm over A_eff]; `taken` (X) is what the element's
  // abstractions took so far and grows by it; `available` (V) the water the
  // abstractions share [mm].
  virtual double ComputeAbstraction(const FlowTable& flows, double& taken, double available,
                                    const ModelDate& date);
  double ConvertM3sToMm(double q) const;
  double ConvertMmToM3s(double q) const;
  // The element whose inflow it feeds: its zone, the zone of its first OL
  // tributary (0 none) and its catchment area [km2].
  void SetReference(int receiving_index, int reference_index, double reference_area);
  // Modes 6 and 7: the table at the flow `q` [m3/s], as mm per step.
  double InterpolateRuleTable(double q, const FlowTable& flows, const ModelDate& date);
  // Mode 8: the amount [m3/s] at the reservoir volume `volume`.
  double RuleAbstraction(double volume, const DelayLineTable* delay_lines, const ModelDate& date);
  // The element's area taken from the zone grid: the amounts given per
  // area are rescaled by old area / new area.
  void Rescale(double new_area);
  // A spin-up repetition: the input table stands on the start date again.
  void RewindInput();
  void SetRules(RuleTable rules) { rules_ = std::move(rules); }

  int number() const { return number_; }
  int mode() const { return mode_; }
  bool intern() const {
    return mode_ == kAbstractionIntern || mode_ == kAbstractionInternRule ||
           mode_ == kAbstractionInternFromReservoir;
  }
  bool writes_table() const {
    return mode_ == kAbstractionExtern || mode_ == kAbstractionFromFile ||
           mode_ == kAbstractionExternRule;
  }
  double residual_flow() const { return residual_flow_; }
  double abstraction_factor() const { return abstraction_factor_; }
  double max_abstraction() const { return max_abstraction_; }
  double area() const { return links_.area; }
  const std::string& file_name() const { return file_name_; }
  // Element 0: the amount of the step [m3/s] of mode 8.
  std::vector<double>& amount() { return amount_; }
  int receiving_index() const { return receiving_index_; }
  int reference_index() const { return reference_index_; }
  double reference_area() const { return reference_area_; }
  int buffered_rows() const { return rows_; }
  int buffer_capacity() const { return capacity_; }

 private:
  void FlushOutputBuffer();
  void PlaceInput();
  double LookUp(double q, const RuleColumnChoice& c) const;
  double CapByReference(double e, double reference_flow, int column) const;

  Links links_;
  DiagStream* diag_ = nullptr;
  int number_ = 0;
  int mode_ = kAbstractionNone;
  double residual_flow_ = 0.0;       // [mm per step]
  double abstraction_factor_ = 0.0;  // [-]
  double max_abstraction_ = 0.0;     // [mm per step]
  std::string file_name_;
  std::string input_name_;
  int input_column_ = 0;
  std::unique_ptr<TimeSeriesFile> input_;
  ModelDate start_;
  ModelDate date_;
  std::vector<double> amount_{0.0};
  int receiving_index_ = -1;
  int reference_index_ = 0;
  double reference_area_ = 0.0;
  RuleTable rules_;
  std::vector<std::vector<double>> buffer_;
  int capacity_ = 1;
  int rows_ = 0;
};

}  // namespace torva
