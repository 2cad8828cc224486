// The application of torvavzo: the Richards soil model with groundwater,
// surface routing, soil-surface sealing and irrigation, built, run and
// cleared in their fixed order.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "app/application.h"

namespace torva {

class siltingupclass;
class unsatzonmodellklasse;
class surfaceroutingclass;
class irrigationclass;
class gwflowclass;

class RichardsApplication : public ModellApplication {
 public:
  explicit RichardsApplication(DiagStream& diag);
  ~RichardsApplication() override;

  int sub_steps() const { return sub_steps_; }
  int repetitions_run() const { return repetition_; }

 protected:
  void Build(int argc, const char* const* argv, int index) override;
  // The routing (process 0) and its links to the other sub-models; true
  // when the routing is on.
  bool BuildRoutingAndLinks();
  int Loop() override;
  void Clear() override;

  virtual std::unique_ptr<unsatzonmodellklasse> MakeSoilModel(int sub_steps);
  virtual std::unique_ptr<surfaceroutingclass> MakeSurfaceRouting(int sub_steps);

  // One model step after the requests, in the order of these phases.
  void Step();
  // Irrigation, snow evaporation, interception and snow (in the order of
  // [interception_model]) and the soil-surface sealing.
  void WaterAtTheSurface(const ModelDate& d);
  // The soil model, surface routing, real evapotranspiration and
  // groundwater, begun once and run through every sub-step; the special
  // output collects each sub-step.
  void SoilSubSteps(const ModelDate& d);
  // The snow model and the sub-step models close the step; the soil storage
  // is summed up before the soil model closes.
  void EndOfStep(const ModelDate& d);
  // What the command state asks for at the start of a step; the pre-spin-up
  // leaves data assimilation out.
  void HandleRequest(bool pre_spin_up);
  void FlushAll(bool with_assimilation);

  // The passes over the sub-models and the objects of the frame that stand
  // among them (modapuzr_loop.cpp holds the table).
  enum SubModelPass { kInterruptPass, kFlushPass, kEndFlushPass, kTracerPass, kTeardownPass };
  static constexpr int kPassCount = 5;
  struct SubModelRow {
    modelobject* object;
    teilmodellklasse* model;            // the same object as a sub-model, else null
    std::array<int, kPassCount> place;  // by pass: 1 first, 0 not in the pass
  };
  // The rows of `pass` in the order of their place in it.
  std::vector<SubModelRow> SubModels(SubModelPass pass) const;
  // The statistics flush of one row: the set-up's through the frame's hook,
  // the special output's files, or the sub-model's tables.
  void FlushRow(const SubModelRow& row);
  void TemperaturePreSpinUp();
  void UpdateVegetation(const ModelDate& date, int minutes) override;

  // External coupling. Whether the interval letter asks for a wait or an
  // answer at this date: 'I' every step, 'H', 'D', 'M', 'Y' when that part
  // of the date differs from the date of the last wait.
  bool CouplingDue(char letter) const;
  // At the start of a coupling interval: process 0 waits for the partner's
  // file and takes its command, which every process then shares; the
  // partner's grids are read.
  void WaitForPartner();
  // After the step: the coupled outputs and the answer to the partner; on
  // the last step of the run the two finish files instead of the answer.
  void AnswerPartner(bool last_step);

  std::unique_ptr<siltingupclass> siltingup_;
  std::unique_ptr<unsatzonmodellklasse> soil_;
  std::unique_ptr<surfaceroutingclass> surface_;
  std::unique_ptr<irrigationclass> irrigation_;
  std::unique_ptr<gwflowclass> groundwater_;
  int sub_steps_ = 1;
  // Date of the last wait for the partner; -1 before the first one.
  ModelDate sync_date_{-1, -1, -1, -1};
  char coupling_letter_ = 'I';
  int repetition_ = 1;
};

}  // namespace torva
