#include "unsatzon/cell_tracers.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "app/base/teilmodell.h"

namespace torva {

namespace {
std::size_t At(int i) { return static_cast<std::size_t>(i); }
// Less asked water than this counts as none [l/m2].
constexpr double kNoWater = 1e-12;
}  // namespace

void CellTracers::AtSurface(const SurfaceWaterView& s, const ColumnVectors& v) {
  const int g = s.groundwater_layer;
  for (Tracer& t : tracers_) {
    // The saturated zone takes the aquifer's value, unless its tracer is
    // its own and the aquifer's moves across the water table.
    if (t.aquifer != nullptr && (t.kind.evaporating || t.watertable == nullptr)) {
      for (int j = g + 1; j <= v.L; ++j) {
        const double before = t.values[j];
        t.values[j] = t.kind.evaporating ? *t.aquifer
                                         : v.theta[j] * v.layer_thickness[j] * 1000.0 * *t.aquifer;
        if (!t.kind.evaporating) t.drained -= t.values[j] - before;
      }
    }
    double& c0 = t.values[0];
    if (!t.kind.evaporating) {
      c0 += t.input * s.water;
      t.entered += t.input * s.water;
    } else if (s.ponding) {
      c0 = teilmodellklasse::MixConcentration(c0, t.input, s.pond_before, s.water);
    } else {
      c0 = t.input;
    }
  }
}

void CellTracers::AfterStep(const SurfaceWaterView& s, const ColumnVectors& v) {
  thread_local TracerWork work;
  work.Resize(v.L);
  TracerStep step;
  step.groundwater_layer = s.groundwater_layer;
  step.dt = s.dt;
  step.f = s.f;
  step.surface_runoff = s.infiltration_excess_flux;
  step.interflow = s.interflow;
  step.pumping = s.pumping;
  const double f = s.f;
  // The share of the water still asked that crossed the water table in
  // this step; all that waits when nothing is asked any more.
  const double crossed = s.baseflow * f;
  const double share = std::fabs(asked_) > kNoWater ? std::clamp(crossed / asked_, 0.0, 1.0) : 1.0;
  asked_ -= crossed;
  for (Tracer& t : tracers_) {
    step.groundwater = t.aquifer != nullptr;
    step.watertable_exchange = t.watertable != nullptr && !t.kind.evaporating;
    step.watertable = 0.0;
    if (step.watertable_exchange) {
      step.watertable = *t.watertable * share;
      *t.watertable -= step.watertable;
    }
    step.pumped_conc = t.pumped;
    step.aquifer_depth = aquifer_thickness_ - (v.geodetic_heads[0] - v.geodetic_heads[v.L]);
    double aquifer = t.aquifer != nullptr ? *t.aquifer : 0.0;
    const std::span<double> values(t.values, At(v.L) + 1);
    const double interflow = TransportTracer(t.kind, step, v, t.river, aquifer, values, work);
    if (t.aquifer != nullptr) *t.aquifer = aquifer;
    // The decay of the solver step, once for every value.
    TracerKind kind = t.kind;
    kind.decay = TracerDecayPerSolverStep(t.kind.decay, s.solver_steps);
    DecayTracer(kind, values);
    if (step.watertable_exchange) DecayTracer(kind, std::span<double>(t.watertable, 1));

    double& c0 = t.values[0];
    const double cap = t.kind.max_conc * f;
    // An amount adds up over the solver steps; a concentration is that of
    // the last one.
    if (t.kind.evaporating) {
      *t.qi = interflow;
      double runoff = c0;
      if (t.has_silting && s.silting_runoff > 0.0)
        runoff = teilmodellklasse::MixConcentration(t.silting, runoff, s.silting_runoff,
                                                    s.infiltration_excess_flux * f);
      if (s.ponding && !s.overflow) runoff = 0.0;
      *t.qd = runoff;
      continue;
    }
    *t.qi += interflow;
    t.drained += work.drained;
    t.to_river += work.to_river;
    double runoff = 0.0;
    if (!s.ponding) {
      // What infiltrated the transport took already; what is left runs
      // off with the surface runoff.
      runoff = std::min(c0, s.infiltration_excess_flux * cap);
      c0 -= runoff;
      if (t.has_silting) {
        runoff += s.silting_runoff * t.silting;
        t.entered += s.silting_runoff * t.silting;
      }
    } else if (s.overflow && s.pond_content > 0.0) {
      runoff = std::min(c0 * s.surface_runoff / (s.pond_content / f), s.surface_runoff * cap);
      c0 -= runoff;
    }
    *t.qd += runoff;
  }
}

}  // namespace torva
