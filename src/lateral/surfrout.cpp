// Construction of the surface routing in its fixed order: the section, the
// sub-step bounds, the statistics, the setters and the teardown.
#include "lateral/surfrout.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/build_stamp.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_names.h"

namespace torva {

namespace {

// First and last slot of statistics_, in the order of the rows of `tables` in CreateStatistics,
// which loops from one to the other; a new statistic needs a row there and a slot here.
constexpr int kQD = 0, kStorage = 4;
constexpr int kRunoffPrecision = 5;
constexpr int kStoragePrecision = 6;

}  // namespace

// While the model is off the constructor stops early, so no section is read and the accumulators
// stay empty; the setters, GetQg and DeleteModule each test IsActive before they touch the
// members.
surfaceroutingclass::surfaceroutingclass(const ModelSettings& settings, StatisticsList& statistics,
                                         int sub_steps)
    : teilmodellklasse(settings, "SurfaceRoutingModel", sub_steps, SectionUse::kRequired) {
  if (IsActive() == 0) return;
  *diag_ << "file surfrout, compiled at " << CompiledAt() << "[end-entry]";
  // Surface routing does not run during a spin-up.
  if (settings_.spin_up != 0) {
    // Leaves before the section is read, so its values are not checked in a spin-up.
    SwitchOff();
    return;
  }
  if (FindGrid(kGlacierizedCellsId, false) != 0 || FindGrid(kGlacierCodesId, false) != 0)
    Fatal(*diag_, kCodeUsage,
          "error: Surface routing module cannot be used when glacier model is active. Remove "
          "grids for glacier codes and glaciated cell fractions from the grid list");
  zones_closed_ = IsActive() == 3;
  BindInputGrids();
  ReadSection();
  CreateGrids();
  FillStrickler();
  // Has to follow CreateGrids: the curvature is computed only into a matrix this model holds in
  // `own`; otherwise the grid keeps the values it has.
  if (grids_[kCurvature].own.empty() == false) ComputePlanCurvature(grids_[kCurvature].own);
  // The statistics take their output settings from values_, so ReadSection must have filled it
  // before.
  CreateStatistics(statistics);
  BindRunoffGrids();
  const ZoneData* zones = settings_.zones.get();
  const std::size_t n = zones != nullptr ? static_cast<std::size_t>(zones->count) : 0;
  for (auto& a : accumulators_) {
    // One slot more than there are subbasins, since slot 0 is used too; without zone data a single
    // zeroed slot remains. The loop runs to n inclusive, so the zone list must hold n + 1 entries.
    a.assign(n + 1, ZoneSums{});
    for (std::size_t z = 0; z <= n && zones != nullptr; ++z)
      a[z] = {0.0, 0.0, zones->zones.at(z).code, zones->zones.at(z).share, 0.0};
  }
  storage_loss_.assign(n + 1, 0.0);
  SetWriteDate(settings_.end);
}

surfaceroutingclass::~surfaceroutingclass() = default;

void surfaceroutingclass::ReadSection() {
  SectionReader& in = section();
  SurfaceRoutingSection& v = values_;
  int method = 0;
  in.ReadValue(method, "method for flowpath-calculation ");
  // Tested before the cast, so that flow_path holds one of the six enumerators.
  if (method < 1 || method > 6)
    Fatal(*diag_, kCodeSettingValue,
          "\n-----------------error------------\ninvalid method (" + std::to_string(method) +
              ") read for " + name_ + "\n");
  v.flow_path = static_cast<surface::FlowPath>(method);
  v.qd =
      ReadTableOutput(in, "name of the statistics for direct runoff from surface routing (QDSR) ");
  v.qi = ReadTableOutput(in, "name of the statistics for interflow from surface routing (QISR) ");
  v.qb = ReadTableOutput(in, "name of the statistics for baseflow from surface routing (QBSR) ");
  v.qg =
      ReadTableOutput(in, "name of the statistics for total runoff from surface routing (QGSR) ");
  v.velocity = ReadGridOutput(in, "name of the surface-routing-velocity-stack, ",
                              "Writegrid for surface-routing-velocity-stack, ");
  v.fluxes = ReadGridOutput(in, "name of the surface-routing-fluxes-stack, ",
                            "Writegrid for surface-routing-fluxes-stack, ");
  in.ReadValue(v.wake_tolerance, "maximum iteration error for A_NL [m] in ");
  in.ReadValue(v.wake_iterations, "maximum iteration steps for A_NL in ");
  in.ReadValue(v.velocity_tolerance, "maximum iteration error [m/s] for velocity in ");
  in.ReadValue(v.velocity_iterations, "maximum iteration steps for velocity in ");
  in.ReadValue(v.shortest_substep, "minimum sub time step [s] in ");
  in.ReadValue(v.longest_substep, "maximum sub time step [s] in ");
  in.ReadValue(v.crop_flow_depth,
               "minimum flow depth to take into account the roughness of the crops [m] in ");
  in.ReadValue(v.concentration, "Concentration factor [1/1] in ");
  // Both bounds must have been read by now, since this rewrites them in place.
  BoundSubSteps();
  int start_code = 0;
  in.ReadValue(start_code, "read control parameter for storage grids for ");
  v.start_state = StartState::Decode(start_code);

  // Line 21: the optional storage statistics, off unless both a name and a
  // number are there.
  std::string line;
  if (in.ReadLine(line, "name of the statistics for the surface storage")) {
    char name[2401] = "";
    int code = 0;
    // The width 2400 leaves room for the terminating zero in name[2401]. %s stops at white space,
    // so a name with a blank followed by letters fails the %d, the count is not 2 and the
    // statistic stays off.
    if (std::sscanf(line.c_str(), "%2400s %d", name, &code) == 2) {
      v.storage.file = name;
      v.storage.statcode = code;
    }
  }
  if (!in.TryClose())
    Fatal(*diag_, kCodeControlClose,
          "error closing control file \"" + settings_.control_file + "\"");
}

// The bounds become whole fractions of the soil sub-step T: the shortest
// rounds up to T / n, the longest down, so that it never exceeds what the
// section allows (700 s of a 3600-s step become 600 s, not 720 s).
void surfaceroutingclass::BoundSubSteps() {
  // time_interval() counts in minutes: 60 minutes with one soil sub-step give T = 3600 s.
  const double T = time_interval() / GetSubSteps() * 60.0;  // [s]
  const auto fraction = [&](double bound, bool at_most) {
    // n is the number of whole parts. A shortest bound of 1000 s in 3600 s gives n = 3 and so 1200
    // s; a bound above T gives n = 0 and falls back to T itself.
    double n = std::floor(T / bound);
    // For a longest bound of 1000 s, three parts would be 1200 s, above the bound, so a fourth
    // brings it to 900 s. A bound of 600 s divides T exactly and is kept.
    if (at_most && n >= 1.0 && T / n > bound) n += 1.0;
    return n >= 1.0 ? T / n : T;
  };
  double& longest = values_.longest_substep;
  const double longest_before = longest;
  longest = fraction(longest, true);
  if (longest != longest_before)
    *diag_ << "INFO: longest allowed subtimestep changed from " << longest_before << " to "
           << longest << ". Must be integer fraction of time step in seconds.[end-entry]";
  double& shortest = values_.shortest_substep;
  const double shortest_before = shortest;
  shortest = fraction(shortest, false);
  if (shortest != shortest_before)
    *diag_ << "WARNING: shortest allowed subtimestep changed from " << shortest_before << " to "
           << shortest << ". Must be integer fraction of time step in seconds.[end-entry]";
}

void surfaceroutingclass::CreateStatistics(StatisticsList& statistics) {
  const struct {
    TableOutput* spec;
    const char* title;
    int precision;
  } tables[] = {
      {&values_.qd, "Direct_Discharge_Surface_Routing", kRunoffPrecision},
      {&values_.qi, "Interflow_Surface_Routing", kRunoffPrecision},
      {&values_.qb, "Baseflow_Surface_Routing", kRunoffPrecision},
      {&values_.qg, "Total_Runoff_Surface_Routing", kRunoffPrecision},
      {&values_.storage, "Surface_Storage_in_SurfaceRouting_Module", kStoragePrecision},
  };
  // Index 0 means the grid is not there; the statistics then get a null weights pointer.
  const int relative = FindGrid(kRelCellAreaId, false);
  const Matrix2* weights = relative != 0 ? grid_table()[relative].data : nullptr;
  for (int k = kQD; k <= kStorage; ++k) {
    OwnZoneStatistic& s = statistics_[std::size_t(k)];
    const auto& t = tables[k];
    // The sums are made first, because the statistic is built on s.sums.
    s.sums = NewZoneSums(false);
    s.statistic =
        NewZoneStatistic(s.sums, *t.spec, t.precision, t.title, name_, statistics, weights);
  }
}

void surfaceroutingclass::SetSubSteps(int count) { teilmodellklasse::SetSubSteps(count); }

// This setter and the two below keep the pointer, not a copy: the vector must outlive its use
// here, and later changes of its values are seen.
void surfaceroutingclass::SetQBb(const std::vector<double>* base_flow) {
  if (IsActive() != 0) qbb_ = base_flow;
}
void surfaceroutingclass::SetKelsqd(const std::vector<double>* constants) {
  if (IsActive() != 0) kelsqd_ = constants;
}
void surfaceroutingclass::SetKelsqi(const std::vector<double>* constants) {
  if (IsActive() != 0) kelsqi_ = constants;
}

// Hands out the model's own matrix, so what the caller writes changes qg_.
Matrix2* surfaceroutingclass::GetQg() {
  if (IsActive() == 0) return nullptr;
  if (qg_.empty())
    Fatal(*diag_, kCodeRunoffArrayMissing,
          "Qg (surface routing) not initialized (may be, tracer module not linked? -> "
          "programmers error!)");
  // A matrix that is not empty can still lack row 0, so the row is tested separately.
  if (!qg_.HasRow(0))
    Fatal(*diag_, kCodeRunoffArrayMissing,
          "Qg[0] (surface routing) not initialized (may be, tracer module not linked? -> "
          "programmers error!)");
  return &qg_;
}

// deleted_ keeps a second call from finishing the statistics or freeing the grids again, while the
// base's teardown is called each time, also for a model that is off.
void surfaceroutingclass::DeleteModule() {
  if (IsActive() != 0 && !deleted_) {
    deleted_ = true;
    for (OwnZoneStatistic& s : statistics_) {
      // Finish comes before the reset, and the sums are cleared last because the statistic was
      // built on them.
      if (s.statistic) s.statistic->Finish();
      s.statistic.reset();
      s.sums.clear();
    }
    for (auto& a : accumulators_) a.clear();
    storage_loss_.clear();
    for (OwnedGrid& g : tracer_storage_) g.entry.Release();
    tracer_storage_.clear();
    tracer_start_.clear();
    for (OwnedGrid& g : grids_) {
      // The registration is released before the matrix is freed, so that it does not outlast the
      // memory; data is then nulled so that no pointer to a freed matrix stays behind.
      g.entry.Release();
      free_matrix(g.own);
      g.data = nullptr;
    }
    velocity_entry_.Release();
    fluxes_entry_.Release();
    weights_entry_.Release();
    // These vectors hold plain pointers to grids; clearing them drops the pointers and frees no
    // grid.
    landuse_layers_.clear();
    vegetation_cover_.clear();
  }
  teilmodellklasse::DeleteModule();
}

}  // namespace torva
