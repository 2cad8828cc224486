// Regional superposition ([RegionalSuperposition]): new grids made as
// weighted sums of grids of the grid table, with a weight per input and
// regression region. Near region borders a cell belongs to up to three
// regions; the layer weight grids of the set-up ("regression_weights1" to
// "regression_weights3") weight the regions there. Each output is an entity:
// its inputs, an output grid (found by other sub-models under the entity's
// name) and a zone statistics table.
//
//   [RegionalSuperposition]
//   1    method
//   60   interval [min]
//   NumberOfEntities = 1;
//   <entity text over one or more lines, up to its "}" (superposition_entity.h)>
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/base/teilmodell.h"
#include "meteo/superposition_entity.h"

namespace torva {

class StatisticsList;
class RegionalSuperposition;

// One entity: its inputs, output grid and statistics table.
class cSuperposition {
 public:
  // Parses the entity text, takes its input grids and the region layers,
  // registers the output grid under the entity name and opens the table.
  cSuperposition(RegionalSuperposition& owner, const std::string& text, StatisticsList& statistics);
  virtual ~cSuperposition();
  cSuperposition(const cSuperposition&) = delete;
  cSuperposition& operator=(const cSuperposition&) = delete;

  virtual void WriteOutputs();
  // The output of every own domain cell for the step of `date`.
  virtual void Compute(const ModelDate& date);
  // Frees the output grid and its grid-table entry and finishes the table.
  virtual void Release();

  const SuperpositionEntity& entity() const { return entity_; }
  const std::string& name() const { return entity_.name; }
  const Matrix2& output() const { return output_; }
  // The zone statistics table; null once released.
  zonalstatistic* statistic() { return statistics_.get(); }

 private:
  RegionalSuperposition& owner_;
  SuperpositionEntity entity_;
  std::vector<const Matrix2*> inputs_;
  // Region code and weight grids of layers 1..layer_count_.
  int layer_count_ = 0;
  std::array<const Matrix2*, 3> layer_regions_{};
  std::array<const Matrix2*, 3> layer_weights_{};
  Matrix2 output_;
  GridRegistration output_entry_;
  int output_index_ = 0;
  std::vector<ZoneSums> zone_sums_;
  std::unique_ptr<zonalstatistic> statistics_;
  ModelDate date_;
};

class RegionalSuperposition : public teilmodellklasse {
 public:
  // Throws its code itself (FatalError) when it fails: 17 and 63 from the
  // section header, 133 to 135 from the entity texts, 33 for a missing input,
  // region or weight grid, 12 for a full grid table.
  RegionalSuperposition(const ModelSettings& settings, StatisticsList& statistics);
  ~RegionalSuperposition() override;

  // Stores the date; when on, computes every entity in order.
  void step(const ModelDate& date) override;
  void WriteOutputs();
  void DeleteModule() override;

  int entity_count() const { return static_cast<int>(entities_.size()); }
  // Entity 1..entity_count().
  const cSuperposition& entity(int i) const { return *entities_.at(std::size_t(i - 1)); }
  // Region codes of ranks 1..n, ascending.
  const std::vector<int>& region_codes() const { return region_codes_; }

 private:
  // The entities' tables, in entity order.
  std::vector<zonalstatistic*> OwnStatistics() override;
  void ReadEntities(StatisticsList& statistics);
  // The region codes by rank; FATAL 33 without regression regions.
  void RankRegionCodes();

  std::vector<int> region_codes_;
  std::vector<std::unique_ptr<cSuperposition>> entities_;
};

}  // namespace torva
