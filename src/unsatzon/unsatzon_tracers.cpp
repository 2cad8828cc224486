// Tracers in the soil model: their set-up (stacks, grids, links to the
// tracer grids of other models, decay factors), the tracers of a cell's
// solver steps at the surface and in the column, the flow-time queues of
// their runoff and their statistics at the end of a step.
//
// A non-evaporating tracer is an amount per m2 (concentration x litres of
// water) in the column and at the surface, and leaves the cell as an
// amount; an evaporating tracer is a concentration.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "app/base/share_weighted.h"
#include "app/base/tracer_settings.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/format.h"
#include "grids/distribution.h"
#include "grids/distribution_records.h"
#include "unsatzon/cell_tracers.h"
#include "unsatzon/unsatzon.h"

namespace torva {

namespace {

// Carries the tracers through the soil model, from set-up to release, in one SoilTracer per tracer
// at index t of soil_tracers_. For each cell, TracerHookOf gives the column solver pointers into
// the tracer grids, and KeepTracerResults takes back what the columns drained. AddTracerResults
// turns the cell values into weighted sums per subbasin and flow time, which ReduceTracerRecords
// combines. ConcentrateTracers then needs the old outflows of the water's storages and
// MixTracerRunoff the new ones, so the water must move between the two. EndTracerStep refreshes
// the output grids and the aquifer concentrations that the next hooks start from.
std::size_t At(int i) { return static_cast<std::size_t>(i); }

// The top-layer value for output: a concentration, `empty` where the layer
// holds no water worth the name.
double LayerConcentration(const TracerKind& kind, double value, double theta, double thickness,
                          double dry, double empty) {
  // The value of an evaporating tracer is a concentration already, so the dryness test does not
  // apply to it and `empty` is not returned for it.
  if (kind.evaporating) return value;
  // A water content of 0.3 in a layer of 0.1 m is 30 litres per m2, so an amount of 60 gives a
  // concentration of 2. The strict comparison keeps a zero water content out of the divisor even
  // when `dry` is 0.
  return theta > dry ? value / (theta * 1000.0 * thickness) : empty;
}

}  // namespace

std::unique_ptr<ColumnTracerHook> unsatzonmodellklasse::TracerHookOf(int r, int c) {
  const int n = tracer_count();
  // Without tracers, or before SetUpSoilTracers has sized the vector, the caller gets a null
  // pointer instead of a hook.
  if (n < 1 || soil_tracers_.size() < At(n) + 1) return nullptr;
  std::vector<CellTracers::Tracer> list(At(n));
  for (int t = 1; t <= n; ++t) {
    SoilTracer& s = soil_tracers_[At(t)];
    // The hook's list starts at 0 while soil_tracers_ starts at 1, hence the shift by one here and
    // in KeepTracerResults.
    CellTracers::Tracer& x = list[At(t - 1)];
    x.kind = s.kind;
    // Only the hook's copy of the kind receives the factor for one sub-step; the tracer's own kind
    // stays as it was set up.
    x.kind.decay = s.sub_step_decay;
    // This is the address of the cell's column in the stack, so the solver's changes land in the
    // stack without being copied back.
    x.values = s.stack[r][c];
    x.input = s.input != nullptr ? (*s.input)[r][c] : 0.0;
    x.has_silting = s.silting != nullptr;
    x.silting = x.has_silting ? (*s.silting)[r][c] : 0.0;
    // A null pointer tells the hook that no aquifer grid is linked; otherwise it works on the
    // aquifer's cell itself.
    x.aquifer = s.aquifer != nullptr ? &(*s.aquifer)[r][c] : nullptr;
    // A cell the groundwater model does not compute has nothing waiting.
    if (s.watertable != nullptr && (*s.watertable)[r][c] > geometry().nodata)
      x.watertable = &(*s.watertable)[r][c];
    // The concentration KeepAquiferConcentrations stored last, at the start or at the end of the
    // previous step.
    x.pumped = s.aquifer_conc[r][c];
    // Cleared for every new hook, because the hook gets the addresses of these cells and the
    // values of the last step would otherwise remain in them.
    s.qd[r][c] = 0.0;
    s.qi[r][c] = 0.0;
    x.qd = &s.qd[r][c];
    x.qi = &s.qi[r][c];
  }
  const double thickness =
      rivers_.aquifer_thickness != nullptr ? (*rivers_.aquifer_thickness)[r][c] : 0.0;
  auto hook = std::make_unique<CellTracers>(std::move(list), thickness);
  // Turns the base flow rate per second into litres per m2 for one sub-step: 1e-8 m/s with an
  // interval of 60 minutes and 10 sub-steps gives 1e-8 x 60 x 60 / 10 x 1000 = 0.0036.
  hook->SetAskedWater(own_.baseflow[r][c] * time_interval() * 60.0 / GetSubSteps() * 1000.0);
  return hook;
}

// Only the drained amount has to be fetched; the column and the two runoff values were changed in
// the grids through the hook's pointers.
void unsatzonmodellklasse::KeepTracerResults(int r, int c, const ColumnTracerHook& hook) {
  // The cast is not checked at run time, so the hook must be one that TracerHookOf made.
  const std::vector<CellTracers::Tracer>& list = static_cast<const CellTracers&>(hook).tracers();
  for (int t = 1; t <= tracer_count() && At(t) <= list.size(); ++t)
    soil_tracers_[At(t)].drained[r][c] = list[At(t - 1)].drained;
}

// Builds each tracer from its description. The kind must be complete before SetUpTracerStack runs,
// because that decides whether the start values are concentrations or amounts. Calling this again
// drops the earlier tracers first.
void unsatzonmodellklasse::SetUpSoilTracers() {
  const int n = tracer_count();
  soil_tracers_.clear();
  if (n < 1) return;
  const std::vector<TracerDescription>& d = *tracer_descriptions();
  // Sized once: the grid table keeps the addresses of the grids.
  soil_tracers_ = std::vector<SoilTracer>(At(n) + 1);
  for (int t = 1; t <= n; ++t) {
    const TracerDescription& desc = d[At(t)];
    SoilTracer& s = soil_tracers_[At(t)];
    s.kind.evaporating = desc.evaporating != 0;
    s.kind.radioactive = desc.radioactive == 1;
    s.kind.max_conc = desc.max_conc;
    if (s.kind.radioactive)
      s.sub_step_decay = TracerDecayPerSubStep(time_interval(), GetSubSteps(), desc.half_time);
    // Keeps the grid's address, not its values, so each new hook sees the input of the current
    // step.
    s.input =
        grid_table()[TracerInputGridIndex(interception_before_snow_, t, WaterUser::kGround)].data;
    OpenTracerPointFile(t, s);
    SetUpTracerStack(t, s);
    // Index 0 means that no such grid exists. The link then stays null and TracerHookOf passes a
    // silting value of 0.
    if (const int i = FindGrid(Format("concflux_tracer_%d_SiltingUpModel", t), false); i != 0)
      s.silting = grid_table()[i].data;
    const RowRange own = own_rows();
    const std::string full =
        "no free grid left. please contact the author to set the number of "
        "grids to a larger value " +
        std::to_string(kGridTableFullIndex);
    // Gets no entry in the grid table, unlike the grids below, and is used only to carry the
    // result from KeepTracerResults to AddTracerResults.
    NewGrid(s.drained, own, Fill::kZeroInModel);
    NewGrid(s.qd, own, Fill::kZeroInModel);
    s.qd_entry = RegisterOwnGrid(
        GridSpec{.data = &s.qd, .identifier = Format("_CONC_QD_%i_", t), .rows = own}, full);
    NewGrid(s.qi, own, Fill::kZeroInModel);
    s.qi_entry = RegisterOwnGrid(
        GridSpec{.data = &s.qi, .identifier = Format("_CONC_QI_%i_", t), .rows = own}, full);
    NewGrid(s.aquifer_conc, own, Fill::kZeroInModel);
    s.aquifer_entry = RegisterOwnGrid(
        GridSpec{.data = &s.aquifer_conc,
                 .identifier = Format("concstor_tracer_%d_aquifer_%s", t, name_.c_str()),
                 .rows = own},
        full);
  }
}

// Fills the tracer's stack from its file or from the start concentrations and registers it with
// its top-layer grid. The start concentrations need the water contents and the groundwater level,
// so both must be set before.
void unsatzonmodellklasse::SetUpTracerStack(int t, SoilTracer& s) {
  const TracerDescription& d = (*tracer_descriptions())[At(t)];
  const GridGeometry& geo = geometry();
  const int levels = soil_layers_;
  const int free = grid_table().FirstFreeIndex();
  if (free < 1 || free >= kGridTableFullIndex)
    Fatal(*diag_, kCodeGridTableFull,
          "no free grid left. please contact the author to set the number of grids to a larger "
          "value " +
              std::to_string(kGridTableFullIndex));
  // Uses the first three characters of the tracer's name and the first five of the model's:
  // "tritium" and "unsatzon" give "triunsat". Tracers that share a path and an extension therefore
  // need names that differ in their first three characters.
  s.stack_file =
      Format("%s%.3s%.5s.%s", d.path.c_str(), d.name.c_str(), name_.c_str(), d.gridext.c_str());
  const RowRange own = own_rows();
  if (section_values_.start_state.ReadsWholeState()) {
    const int read = ReadStack(s.stack_file, s.stack, false);
    // The layer loops run to soil_layers_, so a stack with another number of levels cannot be
    // used.
    if (read != levels)
      Fatal(*diag_, kCodeStackLevels,
            "wrong number of levels in stack " + s.stack_file + " (there are " +
                std::to_string(read) + " levels, it must be " + std::to_string(levels));
  } else {
    s.stack = matrix_3d(own.first, own.last, 1, geo.ncols, levels, geo.nrows);
    const CellDomain& domain = cells();
    for (int r = own.first; r <= own.last; ++r) {
      const CellDomain::Row row = domain.row(r);
      for (int c = 1; c <= geo.ncols; ++c) {
        double* x = s.stack[r][c];
        // Cells this process does not compute are filled with the nodata value in all elements,
        // including element 0.
        if (!row.Own(c)) {
          for (int l = 0; l <= levels; ++l) x[l] = geo.nodata;
          continue;
        }
        // The level is cut to a whole layer number and kept within the column: with 20 layers, 7.8
        // gives 7, 0 gives 1 and 25 gives 20. That makes it usable as an index.
        const int g = std::clamp(static_cast<int>(own_.groundwater_level[r][c]), 1, levels);
        const SoilEntry& soil = CellSoil(r, c);
        // Element 0 is not a soil layer and has no thickness of its own here; it starts without
        // tracer.
        x[0] = 0.0;
        for (int l = 1; l <= levels; ++l) {
          // Layers above the groundwater layer get one start value, that layer and all below it
          // the other. With g = 3 and 5 layers, layers 1 and 2 take soilini and layers 3 to 5 take
          // gwini.
          const double value = l < g ? d.soilini : d.gwini;
          // The reverse of LayerConcentration: a concentration times the litres of water per m2 in
          // the layer.
          x[l] = s.kind.evaporating ? value
                                    : value * 1000.0 * own_.theta[r][c][l] * soil.thickness[At(l)];
        }
      }
    }
  }
  // Holds a single layer for output beside the full stack; InitialTracerValues fills it first and
  // EndTracerStep renews it from layer 1.
  NewGrid(s.top, own, Fill::kZeroInModel);
  s.stack_entry =
      RegisterOwnGrid(GridSpec{.file = s.stack_file,
                               .data = &s.top,
                               .stack = &s.stack,
                               .levels = levels,
                               .identifier = Format("concstor_tracer_%d_%s", t, name_.c_str()),
                               .write_code = d.gridcode,
                               .rows = own});
}

// The concentration of the groundwater layer starts the top-layer grid
// and, with the groundwater model, the aquifer's layer 1.
void unsatzonmodellklasse::InitialTracerValues() {
  const int levels = soil_layers_;
  for (int t = 1; t <= tracer_count(); ++t) {
    SoilTracer& s = soil_tracers_[At(t)];
    ForEachOwnCell(cells(), [&](int r, int c) {
      const int g = std::clamp(static_cast<int>(own_.groundwater_level[r][c]), 1, levels);
      const SoilEntry& soil = CellSoil(r, c);
      double x = s.stack[r][c][g];
      if (!s.kind.evaporating) {
        const double water = 1000.0 * own_.theta[r][c][g] * soil.thickness[At(g)];
        // A layer without water has no concentration, so it starts with 0 and the division is
        // avoided.
        x = water > 0.0 ? x / water : 0.0;
      }
      // A limit of 0 or less means no limit. The cap acts on the values for the top grid and the
      // aquifer, while the stack keeps its amount.
      if (s.kind.max_conc > 0.0) x = std::min(x, s.kind.max_conc);
      s.top[r][c] = x;
      if (s.aquifer != nullptr) (*s.aquifer)[r][c] = x;
    });
    // Has to follow the loop, since with a linked aquifer it copies the values just set there.
    KeepAquiferConcentrations(s);
  }
}

// Stores what TracerHookOf hands to the next step as the concentration of pumped water: the linked
// aquifer's value, or else that of the column's groundwater layer.
void unsatzonmodellklasse::KeepAquiferConcentrations(SoilTracer& s) {
  const int levels = soil_layers_;
  ForEachOwnCell(cells(), [&](int r, int c) {
    if (s.aquifer != nullptr) {
      s.aquifer_conc[r][c] = (*s.aquifer)[r][c];
      return;
    }
    // Same clamping as at the start, so that a groundwater level outside the column still selects
    // a valid layer.
    const int g = std::clamp(static_cast<int>(own_.groundwater_level[r][c]), 1, levels);
    s.aquifer_conc[r][c] = LayerConcentration(s.kind, s.stack[r][c][g], own_.theta[r][c][g],
                                              CellSoil(r, c).thickness[At(g)], 0.0, 0.0);
  });
}

// Copies the water's queues, so those must already have their final length. It also has to run
// before ReadStorageContent, which reads the saved tracer records into these queues.
void unsatzonmodellklasse::AllocateTracerQueues() {
  const int n = ranked_.zones.count;
  for (int t = 1; t <= tracer_count(); ++t) {
    SoilTracer& s = soil_tracers_[At(t)];
    // Zone numbers and shares as in the water's queues, the sums empty.
    s.direct_queue = runoff_.direct_queues();
    s.inter_queue = runoff_.inter_queues();
    for (auto* queues : {&s.direct_queue, &s.inter_queue})
      for (std::vector<FlowTimeRecord>& q : *queues)
        for (FlowTimeRecord& rec : q)
          rec[kQueueCells] = rec[kQueueRunoff] = rec[kQueueWeights] = 0.0;
    // One element more than there are subbasins, because zone numbers start at 1.
    s.base_conc.assign(At(n) + 1, 0.0);
  }
}

// Prepares the queues and the zone sums for a new step. It must run before the cells add their
// results, or the reset would drop sums of the current step.
void unsatzonmodellklasse::BeginTracerStep() {
  for (int t = 1; t <= tracer_count(); ++t) {
    SoilTracer& s = soil_tracers_[At(t)];
    for (std::size_t z = 1; z < s.direct_queue.size(); ++z) {
      ShiftQueue(s.direct_queue[z]);
      ShiftQueue(s.inter_queue[z]);
    }
    // A tracer can be without a statistic, so the pointer is tested here and at each later use.
    if (tracer(t).statistic) tracer(t).statistic->ResetZones();
  }
}

// A cell's share `share` of its direct runoff and interflow with their
// tracers into record k of subbasin z, and the base flow's tracer into the
// tracer statistic.
void unsatzonmodellklasse::AddTracerResults(const ResultPlace& cell, FlowTimeStepSums::Part& sums,
                                            const StatisticParts::Part& tables,
                                            std::size_t first_slot) const {
  const auto [r, c, z, k, w, share] = cell;
  const int levels = soil_layers_;
  const UnsatzonOwnGrids& o = own_;
  const bool exfiltration = rivers_.table != nullptr;
  for (int t = 1; t <= tracer_count(); ++t) {
    const SoilTracer& s = soil_tracers_[At(t)];
    // Adds the water, the weighted tracer amount and the weighted water. With w = 1, a share of
    // 0.5 and 2 units of water, a concentration of 5 adds 1, 5 and 1, and so does an amount of 10.
    // The second sum over the third is the concentration, 5, for both kinds.
    const auto add = [&](std::size_t list, double water, double value) {
      sums.Add(list, z, k, water * share, (s.kind.evaporating ? value * water : value) * w * share,
               w * water * share);
    };
    // Tracer t owns the lists 2t and 2t + 1, for example 2 and 3 for tracer 1, so no tracer uses
    // lists 0 and 1.
    add(2 * At(t), o.directflow[r][c], s.qd[r][c]);
    add(2 * At(t) + 1, o.interflow[r][c], s.qi[r][c]);

    // The runoff sums above are needed even without a statistic, so the test comes after them.
    if (tracer(t).statistic == nullptr) continue;
    const StatisticParts::Table& stat = tables[first_slot + At(t) - 1];
    if (!s.kind.evaporating && !exfiltration) {
      // The base flow carries the tracer its drainage took out of the
      // columns: weighted by the water, the concentration of that tracer.
      const double q = o.baseflow[r][c];
      // The drained value is an amount already and is not multiplied by the water again.
      // MixTracerRunoff divides the third sum by the second to get the concentration.
      stat.AddSums(z, q * share, w * q * share, s.drained[r][c] * w * share);
      continue;
    }
    const int g = std::clamp(static_cast<int>(o.groundwater_level[r][c]), 1, levels);
    const SoilEntry& soil = CellSoil(r, c);
    const double value = LayerConcentration(s.kind, s.stack[r][c][g], o.theta[r][c][g],
                                            soil.thickness[At(g)], 0.0, 0.0) *
                         w;
    if (s.kind.evaporating) {
      // The concentration is weighted by the water that leaves the groundwater: the exfiltration
      // where it is positive, otherwise the base flow.
      const double q = exfiltration && rivers_.exfiltration[r][c] > 0.0 ? rivers_.exfiltration[r][c]
                                                                        : o.baseflow[r][c];
      stat.AddSums(z, q * share, w * q * share, value * q * share);
    } else {
      // With exfiltration in use, a non-evaporating tracer is averaged by the cells' shares alone,
      // without any flow as weight.
      stat.AddSums(z, share, w * share, value * share);
    }
  }
}

void unsatzonmodellklasse::ReduceTracerRecords() {
  const int n = ranked_.zones.count;
  for (int t = 1; t <= tracer_count(); ++t) {
    SoilTracer& s = soil_tracers_[At(t)];
    // Passes at most one record, and none for a queue that holds only element 0. Each queue needs
    // at least that element, because front() is taken before the size matters.
    for (int z = 1; z <= n; ++z)
      for (std::vector<FlowTimeRecord>* queue : {&s.direct_queue[At(z)], &s.inter_queue[At(z)]})
        par::ReduceRecords(*diag_, queue->front().data(), std::min<int>(1, int(queue->size()) - 1),
                           true);
    if (tracer(t).statistic) tracer(t).statistic->CombineSums(1);
  }
}

// Process 0, before the water's storages move: the tracers of the
// concentrated runoff and of the storages' outflow.
void unsatzonmodellklasse::ConcentrateTracers() {
  // Computes the new outflows of the water in local variables only. The matrices still hold the
  // old outflows, which the mixing needs, and the water's own step replaces them afterwards.
  const int n = ranked_.zones.count;
  const double dt = time_interval();
  const SubbasinParameters& sub = section_values_.subbasins;
  for (int z = 1; z <= n; ++z) {
    const std::vector<FlowTimeRecord>& direct = runoff_.direct_queues()[At(z)];
    const std::vector<FlowTimeRecord>& inter = runoff_.inter_queues()[At(z)];
    // Record 1 is the runoff that arrives in this step; a queue with nothing behind element 0
    // brings no inflow.
    const double in_d = direct.size() > 1 ? RecordMean(direct[1]) : 0.0;
    const double in_i = inter.size() > 1 ? RecordMean(inter[1]) : 0.0;
    const double fd = StorageFactor(dt, sub.kelsqd[At(z)], surface_routing_);
    const double fi = StorageFactor(dt, sub.kelsqi[At(z)], surface_routing_);
    const double out_d = StorageOutflow(runoff_.qd_out()[0][z], in_d, fd);
    const double out_i = StorageOutflow(runoff_.qi_out()[0][z], in_i, fi);
    for (int t = 1; t <= tracer_count(); ++t) {
      const SoilTracer& s = soil_tracers_[At(t)];
      const auto move = [&](const std::vector<FlowTimeRecord>& q, Matrix2& in, Matrix2& out,
                            double water_in, double old_out, double new_out, double f) {
        in[t][z] = q.size() > 1 ? RecordMean(q[1]) : 0.0;
        // Mixes the arriving tracer with the one still stored, each weighted by its water. With
        // inflow 2 at concentration 10, old outflow 4 at 4, f = 0.5 and new outflow 3, the result
        // is (10 + 8) / 3 = 6. The old concentration is read from the same element before it is
        // overwritten. Without outflow the concentration becomes 0.
        out[t][z] = new_out > 0.0
                        ? (water_in * in[t][z] * (1.0 - f) + old_out * out[t][z] * f) / new_out
                        : 0.0;
      };
      // Row 0 of the matrices holds the water and row t the tracer, so the old outflow of the
      // water comes from row 0.
      move(s.direct_queue[At(z)], runoff_.qd_in(), runoff_.qd_out(), in_d, runoff_.qd_out()[0][z],
           out_d, fd);
      move(s.inter_queue[At(z)], runoff_.qi_in(), runoff_.qi_out(), in_i, runoff_.qi_out()[0][z],
           out_i, fi);
    }
  }
}

// Process 0, after the water's storages: the base flow's and the total
// runoff's tracer; the statistic shows the total runoff's.
void unsatzonmodellklasse::MixTracerRunoff() {
  const int n = ranked_.zones.count;
  for (int t = 1; t <= tracer_count(); ++t) {
    SoilTracer& s = soil_tracers_[At(t)];
    std::vector<ZoneSums>& sums = tracer(t).zone_sums;
    // Also bounded by the size of the statistic's sums, since a tracer may have fewer zone sums
    // than there are subbasins.
    for (int z = 1; z <= n && At(z) < sums.size(); ++z) {
      ZoneSums& rec = sums[At(z)];
      // Needs the sums already combined by ReduceTracerRecords. A zone without base flow has no
      // weight and gets 0.
      s.base_conc[At(z)] =
          rec[kZoneWeightingSum] > 0.0 ? rec[kZoneValueSum] / rec[kZoneWeightingSum] : 0.0;
      const double qb = runoff_.qbb()[At(z)];
      const double qi = runoff_.qi_out()[0][z];
      const double qd = runoff_.qd_out()[0][z];
      const double water = qb + qi + qd;
      // An average weighted by water: base flow 1 at 2, interflow 1 at 4 and direct runoff 2 at 6
      // give (2 + 4 + 12) / 4 = 4.5. A subbasin without runoff gets 0.
      runoff_.qg()[t][z] = water > 0.0 ? (qb * s.base_conc[At(z)] + qi * runoff_.qi_out()[t][z] +
                                          qd * runoff_.qd_out()[t][z]) /
                                             water
                                       : 0.0;
      // Comes last because it changes the record from which the base flow's concentration was just
      // taken.
      SetShareWeightedValue(rec, runoff_.qg()[t][z]);
    }
  }
}

void unsatzonmodellklasse::EndTracerStep(const ModelDate& date) {
  // At or below this water content the top layer counts as dry, and the output shows the marker
  // value instead of a quotient with a tiny divisor.
  constexpr double kDry = 0.0001;
  constexpr double kNoWater = 99999.0;
  for (int t = 1; t <= tracer_count(); ++t) {
    SoilTracer& s = soil_tracers_[At(t)];
    ForEachOwnCell(cells(), [&](int r, int c) {
      const SoilEntry& soil = CellSoil(r, c);
      s.top[r][c] = LayerConcentration(s.kind, s.stack[r][c][1], own_.theta[r][c][1],
                                       soil.thickness[1], kDry, kNoWater);
    });
    // Run after the columns are solved, so that the hooks of the next step get the concentrations
    // from the end of this one.
    KeepAquiferConcentrations(s);
    WriteStackByCode(s.stack_entry.index());
    if (tracer(t).statistic) tracer(t).statistic->Reduce(date, 0);
  }
}

// The layers of the control point, as concentrations, in a file per tracer
// that begins with its header line.
void unsatzonmodellklasse::OpenTracerPointFile(int t, SoilTracer& s) {
  // On the other processes `point` stays null, and AppendTracerPointRecords skips the tracer by
  // that.
  if (!OwnsControlPoint()) return;
  const TracerDescription& d = (*tracer_descriptions())[At(t)];
  const UnsatzonSection& sec = section_values_;
  const std::string path =
      Format("%s%.3spoint.%s", d.path.c_str(), d.name.c_str(), d.statext.c_str());
  std::string header =
      Format("YY\tMM\tDD\tHH\t%s[%d][%d]",
             Format("tracer concentration for tracer %d (%s) ", t, d.name.c_str()).c_str(),
             sec.control_row, sec.control_col);
  for (int k = 1; k <= soil_layers_; ++k) header += Format("[%d]\t", k);
  header += "\n";
  // Starts the file afresh, which drops the content of an earlier run. It is closed again right
  // after the header, and the records reach it later through the buffer.
  std::FILE* file = std::fopen(path.c_str(), "wt");
  const bool written = file != nullptr && std::fputs(header.c_str(), file) >= 0;
  // The order matters: an opened file is closed in this condition even when the header could not
  // be written, and a failed close counts as an error too.
  if (file == nullptr || std::fclose(file) != 0 || !written)
    Fatal(*diag_, kCodeSpecialOutputAppend, "error opening tracer concentration file " + path);
  s.point = std::make_unique<DetailBuffer>(path, soil_layers_);
  s.point->capacity = DetailRecordCapacity(soil_layers_ + 1);
}

void unsatzonmodellklasse::AppendTracerPointRecords(const ModelDate& date) {
  // These limits apply to the point file alone; the top-layer grid in EndTracerStep uses its own
  // threshold and marker.
  constexpr double kDry = 0.00001;
  constexpr double kNoWater = 1000000000.0;
  const int r = section_values_.control_row;
  const int c = section_values_.control_col;
  for (int t = 1; t <= tracer_count(); ++t) {
    SoilTracer& s = soil_tracers_[At(t)];
    if (!s.point) continue;
    DetailBuffer& b = *s.point;
    const SoilEntry& soil = CellSoil(r, c);
    // Each record adds four date parts and one value per soil layer, and `used` counts whole
    // records, so the three must grow together.
    for (const int part : {date.year, date.month, date.day, date.hour}) b.dates.push_back(part);
    for (int k = 1; k <= soil_layers_; ++k)
      b.data.push_back(LayerConcentration(s.kind, s.stack[r][c][k], own_.theta[r][c][k],
                                          soil.thickness[At(k)], kDry, kNoWater));
    ++b.used;
    // Records are collected and written in blocks; what is left at the end of the run is written
    // by FreeSoilTracers.
    if (b.used >= b.capacity) WriteDetailFile(b, 1, 0);
  }
}

void unsatzonmodellklasse::FreeSoilTracers() {
  for (SoilTracer& s : soil_tracers_) {
    // Writes the records still waiting in the buffer, which would be lost when the tracer is
    // destroyed.
    if (s.point && s.point->used > 0) WriteDetailFile(*s.point, 1, 0);
    // The grid table refers to grids that live inside the tracer, so all entries are released
    // before clear() destroys them.
    s.stack_entry.Release();
    s.qd_entry.Release();
    s.qi_entry.Release();
    s.aquifer_entry.Release();
  }
  soil_tracers_.clear();
}

}  // namespace torva
