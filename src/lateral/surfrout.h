// Two-dimensional surface runoff routing. Only its switched-off form is part
// of the program: [SurfaceRoutingModel] with method 0.
#pragma once

#include <string>
#include <vector>

#include "app/dump_options.h"
#include "app/teilmodell.h"

namespace torva {

class StatisticsList;

class surfaceroutingclass : public teilmodellklasse {
 public:
  surfaceroutingclass(const ModelSettings& settings, StatisticsList& statistics, int sub_steps);

  virtual int FlowControl() const { return IsActive(); }
  DumpOptions dump;

  void SetQBb(const std::vector<double>* /*base_flow*/) {}
  void SetKelsqd(const std::vector<double>* /*constants*/) {}
  void SetKelsqi(const std::vector<double>* /*constants*/) {}
  void ReadStorageContent(const std::string& /*file*/, int /*readgrid_mode*/) {}
  // The runoff array; none while the model is off.
  const std::vector<double>* GetQg() const { return nullptr; }
  void BeginStep(const ModelDate& /*date*/) {}
  void EndOfStep(const ModelDate& /*date*/) {}
  virtual void FlushStatistics() {}
  // Writes its storage-file section (appended when `append` is 1).
  virtual void FinishModel(int append);
};

}  // namespace torva
