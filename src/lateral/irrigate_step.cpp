// The irrigation step: the amount of every own cell, the split of the zones'
// surface-water demand on reservoirs and rivers (process 0), the amounts of
// a short step, the tracers of the water added and the precipitation.
#include <algorithm>
#include <cmath>

#include "grids/distribution.h"
#include "lateral/irrigate.h"
#include "lateral/irrigation_kernels.h"
#include "tables/irrigation_table.h"

namespace torva {

namespace {
// OriginLimited in the kernels compares with a literal 1 for groundwater, so the two have to
// change together.
constexpr int kOriginGroundwater = 1;
constexpr int kOriginSurfaceWater = 2;
}  // namespace

// The code is cut to a whole number, so 2.7 names entry 2. Entry 0 is not a valid target: a table
// of 5 elements serves codes 1 to 4, and 0 or a negative code gives null.
const IrrigationEntry* irrigationclass::EntryOf(double code) const {
  const int c = static_cast<int>(code);
  const int entries = static_cast<int>(table_->size()) - 1;
  if (c < 1 || c > entries) return nullptr;
  return &(*table_)[std::size_t(c)];
}

// The ranked zones' own grid has priority over the model's zone grid. The result is an index into
// the per-zone arrays, not the code found in the grid.
int irrigationclass::SoilZoneOf(int r, int c) const {
  const Matrix2* grid = zones_.grid != nullptr ? zones_.grid : zone_grid();
  if (grid == nullptr || !grid->HasRow(r)) return 0;
  const double v = (*grid)[r][c];
  // Written as a negated range so that NaN also ends up as 0. Cutting to a whole number keeps the
  // index valid at both ends: -0.5 becomes 0, and with a highest code of 12 a value of 12.9
  // becomes 12.
  if (!(v > -1.0 && v < zones_.zones.max_code + 1.0)) return 0;
  return zones_.zones.code_map[std::size_t(static_cast<int>(v))];
}

// A missing grid, a missing row or a no-data value counts as weighting 1, so such a cell still
// takes part in its zone's mean.
double irrigationclass::CellWeighting(int r, int c) const {
  const Matrix2* w = weighting_grid();
  if (w == nullptr || !w->HasRow(r)) return 1.0;
  const double f = (*w)[r][c];
  return f > kStatisticsNoData ? f : 1.0;
}

// The order matters: the cells' demand must be summed before process 0 can split it, and the split
// must be known before the cells are cut and mixed. Reduce and ShareZoneSplit communicate, so all
// processes have to go through them in the same order.
void irrigationclass::step(const ModelDate& date) {
  if (!on_) return;
  teilmodellklasse::step(date);
  for (int i = 1; i <= tracer_count(); ++i)
    if (tracer(i).statistic) tracer(i).statistic->ResetZones();
  groundwater_statistic_->ResetZones();
  surface_statistic_->ResetZones();

  ComputeCells(date);
  demand_.Reduce();
  if (rank() == 0) demand_.Write(surface_sums_);
  const ZoneShares shares = ShareZoneSplit();
  // The flag comes from process 0's broadcast, so all processes take the same branch and the
  // second Reduce finds its partners. Afterwards surface_sums_ holds the water given instead of
  // the water asked for.
  if (shares.short_step) {
    RecomputeShortStep(shares);
    demand_.Reduce();
    if (rank() == 0) demand_.Write(surface_sums_);
  }
  MixAndAdd(shares);
  PublishWithdrawals();

  // "irrigation_amounts" is the soil model's grid: it writes it at the end of
  // the step, with the amounts as they stand here.
  groundwater_statistic_->Reduce(date, 1);
  surface_statistic_->Reduce(date, 1);
  for (int i = 1; i <= tracer_count(); ++i) {
    if (tracer(i).statistic) tracer(i).statistic->Reduce(date, 1);
    WriteGridOutputs(tracer(i).flux_entry.index(), 1, false);
  }
}

// Fills the amounts grid and adds up the demand. The grid is input as well: until it is
// overwritten, a cell holds the amount from before, which MethodAmount needs to carry on a running
// refill.
void irrigationclass::ComputeCells(const ModelDate& date) {
  const int n = zone_count();
  demand_.Reset(n);
  const double dt = time_interval();
  const double nodata = geometry().nodata;
  const CellDomain& domain = cells();
  Matrix2& amounts = *amounts_;
  for (int r = domain.first_row(); r <= domain.last_row(); ++r) {
    const CellDomain::Row row = domain.row(r);
    for (int c = row.first; c <= row.last; ++c) {
      if (!row.Owned(c)) continue;
      if (!row.InZone(c)) {
        // Cells outside the zones get no-data and enter neither sum.
        amounts[r][c] = nodata;
        continue;
      }
      const int z = SoilZoneOf(r, c);
      const double f = CellWeighting(r, c);
      const IrrigationEntry* e = EntryOf((*codes_)[r][c]);
      if (e == nullptr || !e->irrigates()) {
        amounts[r][c] = 0.0;
        groundwater_statistic_->AddValue(r, c, z, 0.0, 1.0);
        // A dry cell still adds its weighting, because the demand is a mean over the zone: with
        // equal weightings, one cell asking for 6 and one for 0 give 3.
        demand_.Add(z, 0.0, f);
        continue;
      }
      irrigation::SoilState s;
      s.sb = (*sb_)[r][c];
      s.sb_low = (*sb_low_)[r][c];
      s.sb_high = (*sb_high_)[r][c];
      s.etr2etp = (*etr2etp_)[r][c];
      s.root_depth = (*root_depth_)[r][c];
      double amount = irrigation::MethodAmount(*e, s, date, dt, amounts[r][c]);
      amount = irrigation::OriginLimited(e->origin, amount, (*max_pumping_)[r][c]);
      amounts[r][c] = amount;
      if (e->origin == kOriginGroundwater) {
        groundwater_statistic_->AddValue(r, c, z, amount, 1.0);
        demand_.Add(z, 0.0, f);
      } else if (e->origin == kOriginSurfaceWater) {
        groundwater_statistic_->AddValue(r, c, z, 0.0, 1.0);
        demand_.Add(z, amount, f);
      }
    }
  }
}

// Process 0 works out the split and packs it into one array; all processes, process 0 included,
// then unpack the same numbers. Without the routing's arrays the flag stays 0 and the step is not
// treated as short.
irrigationclass::ZoneShares irrigationclass::ShareZoneSplit() {
  const int n = zone_count();
  const int tracers = tracer_count();
  const std::size_t zones = std::size_t(n) + 1;
  ZoneShares s;
  s.fraction.assign(zones, 1.0);
  s.reservoir.assign(zones, 0.0);
  s.reservoir_part.assign(zones, 0.0);
  s.river_concentration.assign(std::size_t(tracers) + 1, std::vector<double>(zones, 0.0));
  // Packed: the flag, then fractions, reservoir water and reservoir parts of
  // zones 0..n, then the river water's concentrations of every tracer.
  std::vector<double> packed(1 + (3 + std::size_t(tracers)) * zones, 0.0);
  if (rank() == 0 && river_ != nullptr && reservoirs_ != nullptr && targets_ != nullptr) {
    irrigation::ZoneBudget b;
    b.demand.assign(zones, 0.0);
    b.value_sum.assign(zones, 0.0);
    b.reservoir.assign(zones, 0.0);
    b.river.assign(zones, 0.0);
    b.share.assign(zones, 0.0);
    b.target.assign(zones, 0);
    const std::vector<int>& receiving = (*targets_)[kReceivingZone];
    for (std::size_t z = 0; z < zones; ++z) {
      const ZoneSums& w = surface_sums_[z];
      // Zone 0 passes on just its share entry, which SplitZoneDemand takes as the total area.
      b.share[z] = w[kZoneShare];
      if (z == 0) continue;
      b.value_sum[z] = w[kZoneValueSum];
      // Turns the sums into a weighted mean: 30 over a weighting of 10 gives 3. A zone without
      // weighting asks for nothing.
      b.demand[z] = w[kZoneWeightingSum] > 0.0 ? w[kZoneValueSum] / w[kZoneWeightingSum] : 0.0;
      b.reservoir[z] = (*reservoirs_)[0][z];
      b.river[z] = (*river_)[0][z];
      b.target[z] = z < receiving.size() ? receiving[z] : 0;
    }
    const irrigation::ZoneSplit split = irrigation::SplitZoneDemand(b, time_interval(), channels_);
    packed[0] = split.short_step ? 1.0 : 0.0;
    // By now b.river holds fractions, not water. With n = 3 there are 4 slots per block, so zone 2
    // has its fraction at 3, reservoir water at 7, reservoir part at 11 and tracer 1 at 15. The
    // loop also writes the results back to row 0 of the routing's arrays.
    for (std::size_t z = 1; z < zones; ++z) {
      packed[1 + z] = b.river[z];
      packed[1 + zones + z] = b.reservoir[z];
      packed[1 + 2 * zones + z] = split.reservoir_part[z];
      (*river_)[0][z] = b.river[z];
      (*reservoirs_)[0][z] = split.reservoir_part[z];
      for (int t = 1; t <= tracers; ++t)
        if (std::size_t(t) < river_->size())
          packed[1 + (2 + std::size_t(t)) * zones + z] = (*river_)[std::size_t(t)][z];
    }
  }
  // The length depends on the zone and tracer counts, which must therefore agree on all processes.
  if (size() > 1) par::Broadcast(packed.data(), static_cast<int>(packed.size()), 0);
  s.short_step = packed[0] != 0.0;
  for (std::size_t z = 1; z < zones; ++z) {
    s.fraction[z] = packed[1 + z];
    s.reservoir[z] = packed[1 + zones + z];
    s.reservoir_part[z] = packed[1 + 2 * zones + z];
    for (int t = 1; t <= tracers; ++t)
      s.river_concentration[std::size_t(t)][z] = packed[1 + (2 + std::size_t(t)) * zones + z];
  }
  return s;
}

// Cuts the surface-water amounts in place and builds the demand anew from them. Groundwater
// amounts do not change, so their statistic is left alone.
void irrigationclass::RecomputeShortStep(const ZoneShares& shares) {
  demand_.Reset(zone_count());
  const CellDomain& domain = cells();
  Matrix2& amounts = *amounts_;
  ForEachOwnCell(domain, [&](int r, int c) {
    const int z = SoilZoneOf(r, c);
    const double f = CellWeighting(r, c);
    const IrrigationEntry* e = EntryOf((*codes_)[r][c]);
    // ComputeCells adds no demand for other origins either, so both passes count the same cells.
    if (e != nullptr && e->irrigates() && e->origin != kOriginGroundwater &&
        e->origin != kOriginSurfaceWater)
      return;
    // Only water from rivers and reservoirs is short; the others count 0.
    if (e == nullptr || !e->irrigates() || e->origin != kOriginSurfaceWater || z < 1) {
      demand_.Add(z, 0.0, f);
      return;
    }
    const std::size_t zi = std::size_t(z);
    amounts[r][c] = irrigation::ShortStepAmount(amounts[r][c], shares.fraction[zi],
                                                shares.reservoir[zi], shares.reservoir_part[zi]);
    demand_.Add(z, amounts[r][c], f);
  });
}

// Tracers are mixed before the precipitation is raised, since the mixing needs rain and irrigation
// water as separate amounts. Cells without a zone, or with a code outside 0 to `entries`, are left
// as they are.
void irrigationclass::MixAndAdd(const ZoneShares& shares) {
  const CellDomain& domain = cells();
  const int entries = static_cast<int>(table_->size()) - 1;
  const Matrix2& amounts = *amounts_;
  Matrix2& precipitation = *precipitation_;
  ForEachOwnCell(domain, [&](int r, int c) {
    const int z = SoilZoneOf(r, c);
    const int code = static_cast<int>((*codes_)[r][c]);
    if (z < 1 || code < 0 || code > entries) return;
    const double irrigated = amounts[r][c];
    const double p = precipitation[r][c];
    const IrrigationEntry* e = EntryOf(code);
    const int origin = e != nullptr ? e->origin : 0;
    const double weighting = CellWeighting(r, c);
    for (int i = 1; i <= tracer_count(); ++i) {
      TracerGridRecord& t = tracer(i);
      const double input = (*input_tracers_[std::size_t(i)])[r][c];
      double& flux = t.flux[r][c];
      if (irrigated > 0.0) {
        if (origin == kOriginGroundwater && soil_tracers_.size() > std::size_t(i))
          flux = MixConcentration(input, (*soil_tracers_[std::size_t(i)])[r][c], p, irrigated);
        else if (origin == kOriginSurfaceWater)
          flux = MixConcentration(input, shares.river_concentration[std::size_t(i)][std::size_t(z)],
                                  p, irrigated);
      } else {
        // Without irrigation the flux is the input's concentration, or 0 when no rain falls.
        flux = p > 0.0 ? input : 0.0;
      }
      if (t.statistic) {
        const double water = p + irrigated;
        // Concentrations are weighted by water: rain 2, irrigation 3, flux 4 and weighting 0.5
        // pass on 5, 2.5 and 10.
        t.statistic->AddSums(z, water, water * weighting, water * flux * weighting);
      }
    }
    precipitation[r][c] = p + irrigated;
  });
}

// Runs after a short step's second Write, so the routing sees the reduced amounts. Process 0 alone
// holds the reduced sums.
void irrigationclass::PublishWithdrawals() {
  if (rank() != 0) return;
  for (std::size_t z = 1; z < withdrawals_.zones.size() && z < surface_sums_.size(); ++z) {
    ZoneSums& w = withdrawals_.zones[z];
    const ZoneSums& s = surface_sums_[z];
    w[kZoneWeightSum] = s[kZoneWeightSum];
    w[kZoneValueSum] = s[kZoneValueSum];
    w[kZoneWeightingSum] = s[kZoneWeightingSum];
  }
}

}  // namespace torva
