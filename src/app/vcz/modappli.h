// The application of torvavcz: the TOPMODEL-type soil model with its
// infiltration model, one process, no coupling, no spin-up and no sub-steps.
#pragma once

#include <memory>

#include "app/application.h"

namespace torva {

class infiltrationsmodellklasse;

class TopmodelApplication : public ModellApplication {
 public:
  explicit TopmodelApplication(DiagStream& diag);
  ~TopmodelApplication() override;

 protected:
  void Build(int argc, const char* const* argv, int index) override;
  int Loop() override;
  void Clear() override;
  // Reads one word and takes its decimal value (0 when it is no number).
  int AskUser() override;

  virtual std::unique_ptr<infiltrationsmodellklasse> MakeSoilModel();
  // One model step, in the order of these phases.
  void Step();
  // Snow evaporation, then interception and snow (in the order of
  // [interception_model]), the snow model closing its step at once.
  void SnowAndInterception(const ModelDate& d);
  // The soil model and the real evapotranspiration.
  void SoilStep(const ModelDate& d);
  void Menu();
  // The daily land-use update with the soil model's grids, found by their
  // identifiers in the grid table (absent ones stay null).
  void UpdateVegetation(const ModelDate& date, int minutes) override;

  std::unique_ptr<infiltrationsmodellklasse> soil_;
};

}  // namespace torva
