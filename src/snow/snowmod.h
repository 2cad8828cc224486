// Snow, glaciers and permafrost. Only its switched-off form is part of the
// program: [snow_model] with method 0.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/dump_options.h"
#include "app/teilmodell.h"
#include "core/matrix.h"

namespace torva {

class StatisticsList;
// The snow-type table of the layered snow model of the soil model.
struct LayeredSnowTable;

class schneemodellklasse : public teilmodellklasse {
 public:
  schneemodellklasse(const ModelSettings& settings, StatisticsList& statistics);

  // Whether the model runs; the end of run asks it through this.
  virtual int FlowControl() const { return IsActive(); }

  double transzone() const { return transzone_; }  // [K]
  double T0R() const { return t0r_; }              // [degC]
  void SetRadiationGrid(const Matrix2* radiation) { radiation_ = radiation; }
  // "snowstorage_solid"; none while the model is off.
  const Matrix2* GetSolidSnowStorage() const { return nullptr; }
  // The snow method; 0 while the model is off.
  int GetSnowMethod() const { return IsActive(); }
  void SetInterceptionBeforeSnow(int flag) { interception_before_snow_ = flag; }
  int interception_before_snow() const { return interception_before_snow_; }
  void InitLakeModel(std::string_view /*section*/) {}
  void SetHeatTransfer(bool on) { heat_transfer_ = on; }
  void LinkLayeredSnowModel(bool /*on*/, const LayeredSnowTable* /*table*/,
                            double /*t_offset_fresh_snow*/) {}
  void SetDumpMode(const DumpOptions& dump) { dump_ = dump; }
  void SetQg(const std::vector<double>* /*runoff*/) {}
  void ReadStorageContent(const std::string& /*file*/, int /*readgrid_mode*/) {}

  // Steps; nothing while the model is off.
  virtual void SnowStep(const ModelDate& /*date*/) {}
  virtual void EndOfStep(const ModelDate& /*date*/) {}
  virtual void FlushStatistics() {}

 private:
  double transzone_ = 0.0;
  double t0r_ = 0.0;
  const Matrix2* radiation_ = nullptr;
  int interception_before_snow_ = 0;
  bool heat_transfer_ = false;
  DumpOptions dump_;
};

}  // namespace torva
