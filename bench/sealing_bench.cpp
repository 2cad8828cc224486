// Cell-steps per second of the soil-surface sealing: the built-in formulas
// of methods 1 and 2, and the user statements of method 3 (the same
// formulas typed as statements), as the step runs them for one cell.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lateral/expression_evaluator.h"
#include "lateral/sealing_physics.h"

namespace {

using namespace torva;

// One tilled cell in rain of 6 mm/h, hourly steps.
constexpr double kIntensity = 6.0, kInterval = 60.0, kTsbb = 12.0, kCover = 0.3;
const sealing::GrainFractions kLoam{0.42, 0.38, 0.2, 0, 0, 0, 0};

void BM_SealingFormulas(benchmark::State& state) {
  const sealing::Parameters p;
  double ekin = 0.0, runoff = 0.0;
  for (auto _ : state) {
    const double dg = sealing::MeanGrainDiameter(kLoam);
    const double i_inf = sealing::FinalInfiltration(p, dg, kLoam.sand);
    const double e = sealing::RainEnergy(kIntensity);
    const double sdisp = sealing::Disposition(p, dg, kLoam.sand, kTsbb);
    ekin = sealing::KineticEnergy(kTsbb, kCover, kIntensity, e, kInterval, ekin, false);
    const double c = sealing::Capacity(ekin, sdisp, p.A, i_inf, kInterval);
    runoff += sealing::SplitSurfaceWater(kIntensity, 0.0, c, true).runoff;
    benchmark::DoNotOptimize(runoff);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SealingFormulas);

void BM_SealingStatements(benchmark::State& state) {
  const std::vector<std::string> statements = {
      "Y=B*K^C*(100*L)^D",
      "X=A",
      "W=(P>0.05)*(P<76.2)*(11.89+8.73*log10(P+(P<=0)))+(P>=76.2)*28.33",
      "z=(O>0)*E*(100*L)^F*K^G*(O+(O<=0))^H",
      "V=(exp(-Q*Z)*(X-Y)+Y)*R/60",
  };
  const char* names[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
  const double values[] = {65, 12.2, 0.52, -0.64, 0.013, -1.03, 0.7, -0.19, 0, 0};
  ExpressionEvaluator evaluator;
  ExpressionVariables& v = evaluator.variables();
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) v.set(names[i], values[i]);
    v.set("K", 22.9);
    v.set("L", 0.42);
    v.set("M", 0.2);
    v.set("N", 0.38);
    v.set("O", kTsbb);
    v.set("P", kIntensity);
    v.set("Q", 100.0);
    v.set("R", kInterval);
    for (const std::string& s : statements) benchmark::DoNotOptimize(evaluator.evaluate(s));
    v.clear();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SealingStatements);

}  // namespace
