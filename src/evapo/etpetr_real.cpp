// The water side of evapotranspiration in a step: the snow evaporation,
// which meets the demand of the layers and the soil from the solid snow
// cover first; in torvavzo the totals after the soil model has written the
// real transpiration and evaporation; in torvavcz the real transpiration
// and evaporation taken from the root zone of the soil model. Statistics
// and grid outputs of these quantities follow each of them.
#include <string>
#include <vector>

#include "app/base/statistic_parts.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/parallel_rows.h"
#include "evapo/etpetr.h"
#include "evapo/real_et_physics.h"
#include "grids/grid_names.h"
#include "snow/snow_settings.h"

namespace torva {

// Meets the evaporative demand of a step from snow, pond and soil water and reports what was
// really lost. SnowEvaporation goes first, because it lowers the potential rates that the later
// withdrawals read. After it there are two ways: BeginRealEvapotranspiration and EndOfStep enclose
// a soil model that fills the real rates itself, while RealEvapotranspiration draws them from the
// root zone storage in a single call. Both weight the glacier and open parts of a cell separately
// and end in ReduceAndWriteReal. SetSnowMethod decides whether the snow evaporation is computed
// here or left to an energy balance snow model.
void verdunstungsmodellklasse::SetSnowMethod(int method) {
  snow_method_ = method;
  snow_model_evaporates_ = SnowMethod::FromNumber(method).energy_balance;
}

namespace {

// A pond above this depth makes an open-water cell give its demand [mm].
constexpr double kOpenWaterPond = 1.0;

}  // namespace

// Per-thread places for the demands of a cell and their copies.
struct verdunstungsmodellklasse::SnowScratch {
  // Points straight into the potential rates of the grids, so what the snow delivers is taken off
  // the demand left for soil and plants.
  std::vector<double*> demands;
  std::vector<double> copies;
  // Points into copies, so that a second withdrawal can run on the same demands without changing
  // the grids.
  std::vector<double*> copy_of;
};

// Without a glacier grid every cell counts as free of ice.
double verdunstungsmodellklasse::GlacierFraction(int r, int c) const {
  return glacier_fraction_ != nullptr ? (*glacier_fraction_)[r][c] : 0.0;
}

// The shares of the step take precedence over the glacier grid. The real evapotranspiration uses
// this fraction, whereas SnowEvaporationRow uses GlacierFraction.
double verdunstungsmodellklasse::StepGlacierFraction(int r, int c) const {
  return step_glacier_shares_ != nullptr ? (*step_glacier_shares_)[r][c] : GlacierFraction(r, c);
}

// The pointers are tested before the cell is read, as they are linked only when lakes are in use.
// The depth must exceed the limit: a pond of 1.0 mm is not open water, one of 1.2 mm is.
bool verdunstungsmodellklasse::OpenWater(int r, int c) const {
  return lake_.flag == 1 && lake_codes_ != nullptr && pond_ != nullptr &&
         (*lake_codes_)[r][c] != geometry().nodata && (*pond_)[r][c] > kOpenWaterPond;
}

void verdunstungsmodellklasse::LinkGlacierSnow() {
  // Set before the search, so the grids are looked for only once, even when they do not exist.
  glacier_link_done_ = true;
  if (FindGrid(kGlacierSnowEvaporationId, true) == 0 || FindGrid(kGlacierTotalSnowId, true) == 0)
    return;
  // Both pointers are set together or not at all. Other code relies on this and tests only
  // glacier_snow_evaporation_ before it uses either.
  glacier_snow_evaporation_ = grid_table()[GridIndex(kGlacierSnowEvaporationId)].data;
  glacier_solid_snow_ = grid_table()[GridIndex(kGlacierSolidSnowId)].data;
}

// Tries again at each step until the grid is found, so a grid registered late is still picked up.
// While the pointer is null, the totals leave interception out or use what the total already
// holds.
void verdunstungsmodellklasse::LinkInterception() {
  if (interception_evaporation_ != nullptr) return;
  const int index = FindGrid("interception_evaporation0", true);
  if (index > 0) interception_evaporation_ = grid_table()[index].data;
}

// Has to run before the real evapotranspiration of the same step, which reads the demands that the
// snow has left.
void verdunstungsmodellklasse::SnowEvaporation(const ModelDate& date) {
  if (IsActive() == 0 || solid_snow_ == nullptr) return;
  step_date_ = date;
  current_date_ = date;
  Progress(kSnowEvaporationId.data(), date);
  if (!glacier_link_done_) LinkGlacierSnow();
  OwnGrid& snow = step_grids_[std::size_t(StepGrid::kSnowEvaporation)];

  // Room for one demand per layer and one for the bare soil: 3 layers give 4 places.
  const std::size_t places = static_cast<std::size_t>(layers_) + 1;
  // Each thread keeps its own scratch, so rows can run side by side without sharing demand lists
  // or allocating them for every row.
  ParallelRowsWithState(
      cells().first_row(), cells().last_row(),
      [places] {
        SnowScratch scratch;
        scratch.demands.resize(places);
        scratch.copies.resize(places);
        scratch.copy_of.resize(places);
        return scratch;
      },
      [&](int r, SnowScratch& scratch) { SnowEvaporationRow(r, scratch); });

  // In a spin-up the row function skips cells that are not computed, and these take their values
  // from their master cells here. Any grid that SnowEvaporationRow changes must be in this list,
  // or the copied cells keep stale values.
  if (settings_.spin_up != 0) {
    std::vector<Matrix2*> grids;
    for (int l = 0; l <= layers_; ++l) {
      grids.push_back(&etp_[std::size_t(l)].data);
      grids.push_back(&eip_[std::size_t(l)].data);
    }
    grids.push_back(&step_grids_[std::size_t(StepGrid::kPotentialEvaporation)].data);
    grids.push_back(&snow.data);
    grids.push_back(solid_snow_);
    if (glacier_snow_evaporation_ != nullptr) {
      grids.push_back(glacier_snow_evaporation_);
      grids.push_back(glacier_solid_snow_);
    }
    CopyFromMasterCells(grids);
  }
  // With an energy balance snow model the report is left to ReportSnowModelEvaporation, so one
  // step is not counted twice.
  if (!snow_model_evaporates_) ReportSnowEvaporation(date);
}

// The counterpart of the report at the end of SnowEvaporation: its condition is the opposite one,
// so only one of the two writes the step's snow evaporation.
void verdunstungsmodellklasse::ReportSnowModelEvaporation(const ModelDate& date) {
  if (IsActive() == 0 || solid_snow_ == nullptr || !snow_model_evaporates_) return;
  ReportSnowEvaporation(date);
}

void verdunstungsmodellklasse::ReportSnowEvaporation(const ModelDate& date) {
  OwnGrid& snow = step_grids_[std::size_t(StepGrid::kSnowEvaporation)];
  // The zones must be emptied before the cells are added and reduced only after all threads have
  // added theirs; otherwise values of the last step would enter the result.
  snow.statistic->ResetZones();
  zonalstatistic* const tables[] = {snow.statistic.get()};
  AddOwnCellsInParallel(cells(), tables, [&](const StatisticParts::Part& part, int r, int c) {
    part[0].AddValue(r, c, ZoneOf(r, c), snow.data[r][c], 1.0);
  });
  snow.statistic->Reduce(date, 1);
  WriteGridOutputs(snow.entry.index(), 1, false);
}

// Works on one row. It writes only to cells of row r, which is what allows the rows to run in
// parallel.
void verdunstungsmodellklasse::SnowEvaporationRow(int r, SnowScratch& scratch) {
  std::vector<double*>& demands = scratch.demands;
  const double nodata = geometry().nodata;
  const CellDomain::Row row = cells().row(r);
  Matrix2& evaporation = step_grids_[std::size_t(StepGrid::kPotentialEvaporation)].data;
  Matrix2& snow_evaporation = step_grids_[std::size_t(StepGrid::kSnowEvaporation)].data;
  Matrix2& store = *solid_snow_;
  for (int c = row.first; c <= row.last; ++c) {
    if (!row.Computed(c)) continue;
    // The demands of the layers with land use, from the top, then the soil.
    int count = 0;
    for (int l = 1; l <= layers_; ++l)
      if ((*layer_links_[std::size_t(l)].landuse)[r][c] != nodata)
        demands[std::size_t(count++)] = &etp_[std::size_t(l)].data[r][c];
    // The soil comes last and is always there, so a cell without land use in any layer still has
    // one demand.
    demands[std::size_t(count++)] = &evaporation[r][c];

    // The energy balance model accounts for the evaporation of the snow itself. Where snow lies,
    // the demands are set to 0 so that plants and soil do not evaporate on top of it; bare cells
    // keep theirs.
    if (snow_model_evaporates_) {
      if (store[r][c] > 0.0)
        for (int k = 0; k < count; ++k) *demands[std::size_t(k)] = 0.0;
      continue;
    }
    const evapo::GlacierWeights g = evapo::GlacierWeightsOf(GlacierFraction(r, c));
    double& taken = snow_evaporation[r][c];
    // Clears the last step's value, since a cell without snow skips the withdrawal below.
    taken = 0.0;
    if (glacier_snow_evaporation_ != nullptr) (*glacier_snow_evaporation_)[r][c] = 0.0;
    if (g.glacier < 1.0 && store[r][c] > 0.0)
      taken = evapo::SnowEvaporationOf(store[r][c], demands.data(), count);
    // For a cell covered wholly by glacier the withdrawal above is skipped, so its glacier snow
    // meets the full demands.
    if (g.glacier > 0.0 && glacier_snow_evaporation_ != nullptr &&
        (*glacier_solid_snow_)[r][c] > 0.0) {
      // The glacier part meets the same demands again from its own snow;
      // the demands of the cell stay as the snow outside the glacier left
      // them.
      for (int k = 0; k < count; ++k) {
        // Refreshed for every cell, because the withdrawal may use the copies up.
        scratch.copies[std::size_t(k)] = *demands[std::size_t(k)];
        scratch.copy_of[std::size_t(k)] = &scratch.copies[std::size_t(k)];
      }
      (*glacier_snow_evaporation_)[r][c] =
          evapo::SnowEvaporationOf((*glacier_solid_snow_)[r][c], scratch.copy_of.data(), count);
    }
  }
}

void verdunstungsmodellklasse::ResetRealStatistics() {
  for (OwnGrid& g : etr_) g.statistic->ResetZones();
  step_grids_[std::size_t(StepGrid::kRealEvaporation)].statistic->ResetZones();
}

// Opens the step for the soil model that writes the real rates: the statistics are emptied here,
// and EndOfStep adds the cells and reduces them.
void verdunstungsmodellklasse::BeginRealEvapotranspiration(const ModelDate& date) {
  if (IsActive() == 0) return;
  step_date_ = date;
  current_date_ = date;
  if (!InParallel()) Progress("real evapotranspir.", date);
  LinkInterception();
  ResetRealStatistics();
}

// Closes the step once the soil model has written the real rates: first the totals of all cells,
// then the zone sums that read them.
void verdunstungsmodellklasse::EndOfStep(const ModelDate& date) {
  if (IsActive() == 0) return;
  step_date_ = date;
  current_date_ = date;
  const double nodata = geometry().nodata;
  Matrix2& real_evaporation = step_grids_[std::size_t(StepGrid::kRealEvaporation)].data;
  const Matrix2& snow_evaporation = step_grids_[std::size_t(StepGrid::kSnowEvaporation)].data;
  OwnGrid& real = step_grids_[std::size_t(StepGrid::kRealEvaporation)];
  // The total of every cell, also of the cells a spin-up copies.
  ParallelRows(cells().first_row(), cells().last_row(), [&](int r) {
    const CellDomain::Row row = cells().row(r);
    for (int c = row.first; c <= row.last; ++c) {
      if (!row.Own(c)) continue;
      double& total = etr_[0].data[r][c];
      // With interception the total is built anew from its parts. Snow 0.1, interception 0.3, soil
      // 0.5 and two layers of 0.8 and 0.4 give 2.1.
      if (interception_evaporation_ != nullptr) {
        total =
            snow_evaporation[r][c] + (*interception_evaporation_)[r][c] + real_evaporation[r][c];
        for (int l = 1; l <= layers_; ++l) total += etr_[std::size_t(l)].data[r][c];
      } else {
        // Here the snow is added to what the total already holds, so the method must run only once
        // per step.
        total = snow_evaporation[r][c] + total;
      }
    }
  });
  // The zone sums in the parallel row loop, each thread into sums of its
  // own (slots: the layers 0..n, then the real evaporation).
  std::vector<zonalstatistic*> slots;
  // The total goes in first, so the slot number equals the layer number; the real evaporation
  // follows directly after the last layer.
  for (OwnGrid& e : etr_) slots.push_back(e.statistic.get());
  slots.push_back(real.statistic.get());
  const std::size_t real_slot = etr_.size();
  AddOwnCellsInParallel(cells(), slots, [&](const StatisticParts::Part& part, int r, int c) {
    const int z = ZoneOf(r, c);
    const evapo::GlacierWeights g = evapo::GlacierWeightsOf(StepGlacierFraction(r, c));
    for (int l = 1; l <= layers_; ++l) {
      const OwnGrid& e = etr_[std::size_t(l)];
      const bool present = (*layer_links_[std::size_t(l)].landuse)[r][c] != nodata;
      // The rate counts for the open part and a zero for the glacier part, which turns it into a
      // mean of the whole cell. A rate of 2.0 with weights 0.75 and 0.25 contributes 1.5.
      part[std::size_t(l)].AddValue(r, c, z, present ? e.data[r][c] : 0.0, g.rest);
      part[std::size_t(l)].AddValue(r, c, z, 0.0, g.glacier);
    }
    // Without separate glacier snow, the snow evaporation of the cell stands for its glacier part
    // too.
    const double glacier_part = glacier_snow_evaporation_ != nullptr
                                    ? (*glacier_snow_evaporation_)[r][c]
                                    : snow_evaporation[r][c];
    // The weights are already in the value, hence the 1.0. With a glacier part of 0.25 losing 0.4
    // and an open total of 2.0, the cell adds 0.1 + 1.5 = 1.6.
    part[0].AddValue(r, c, z, g.glacier * glacier_part + g.rest * etr_[0].data[r][c], 1.0);
    part[real_slot].AddValue(r, c, z, real_evaporation[r][c], g.rest);
    part[real_slot].AddValue(r, c, z, 0.0, g.glacier);
  });
  ReduceAndWriteReal();
}

// Takes its date from step_date_, which the calling methods set first. All cells must have been
// added to the zones by then.
void verdunstungsmodellklasse::ReduceAndWriteReal() {
  for (OwnGrid& e : etr_) {
    e.statistic->Reduce(step_date_, 1);
    WriteGridOutputs(e.entry.index(), 1, false);
  }
  OwnGrid& real = step_grids_[std::size_t(StepGrid::kRealEvaporation)];
  real.statistic->Reduce(step_date_, 1);
  WriteGridOutputs(real.entry.index(), 1, false);
}

// Does the whole step in one call: link, empty the statistics, withdraw row by row, add the cells,
// reduce and write.
void verdunstungsmodellklasse::RealEvapotranspiration(const ModelDate& date) {
  if (IsActive() == 0) return;
  step_date_ = date;
  current_date_ = date;
  if (!InParallel()) Progress("real evapotranspir.", date);
  // Tested before the parallel loop, because the row function uses both grids without a test of
  // its own.
  if (soil_storage_ == nullptr || available_soil_moisture_ == nullptr)
    Fatal(*diag_, kCodeGridMissing,
          name_ +
              ": the real evapotranspiration needs the grids \"soil_storage\" and "
              "\"available_soil_moisture\" of the soil model");
  LinkInterception();
  ResetRealStatistics();
  ParallelRows(cells().first_row(), cells().last_row(),
               [&](int r) { RealEvapotranspirationRow(r); });
  AddRealStatistics();
  ReduceAndWriteReal();
}

// Withdraws in a fixed order, the layers from the top and then the soil, each from what the ones
// before it have left.
void verdunstungsmodellklasse::RealEvapotranspirationRow(int r) {
  const GridGeometry& geo = geometry();
  const double nodata = geo.nodata;
  const CellDomain::Row row = cells().row(r);
  Matrix2& real_evaporation = step_grids_[std::size_t(StepGrid::kRealEvaporation)].data;
  const Matrix2& evaporation = step_grids_[std::size_t(StepGrid::kPotentialEvaporation)].data;
  const Matrix2& snow_evaporation = step_grids_[std::size_t(StepGrid::kSnowEvaporation)].data;
  // Runs over all columns, not just the row's own range, so that cells outside the domain get
  // nodata in every ETR grid.
  for (int c = 1; c <= geo.ncols; ++c) {
    if (c < row.first || c > row.last || !row.Own(c)) {
      for (OwnGrid& e : etr_) e.data[r][c] = nodata;
      continue;
    }
    const double g = StepGlacierFraction(r, c);
    // Glacier cells evaporate only from their snow.
    if (g >= 1.0) continue;
    // The soil model's storages hold the water of the whole cell, which
    // only its open part takes in: the open part's rates (the grids, per
    // open area) draw their share of the cell's soil water.
    const double open = evapo::GlacierWeightsOf(g).rest;
    // A reference into the soil grid: each withdrawal is stored at once and lowers what the next
    // one finds. The filling is a fraction of the capacity, not an amount in mm.
    double& filling = (*soil_storage_)[r][c];
    const double capacity = (*available_soil_moisture_)[r][c];
    // Fixed before the first withdrawal, so all layers reduce their demand by the same filling.
    // Without any capacity the filling counts as 1.
    const double relative = capacity > 0.0 ? filling : 1.0;
    // Decided once per cell, so a pond that drops below the limit while the layers draw from it
    // does not switch the cell to soil water halfway.
    const bool open_water = OpenWater(r, c);
    double& total = etr_[0].data[r][c];
    total = 0.0;
    bool computed = false;
    for (int l = 1; l <= layers_; ++l) {
      double& etr = etr_[std::size_t(l)].data[r][c];
      if ((*layer_links_[std::size_t(l)].landuse)[r][c] == nodata) {
        // Zero, not nodata, because EndOfStep and the statistics add up the layers without regard
        // to gaps.
        etr = 0.0;
        continue;
      }
      computed = true;
      double& etp = etp_[std::size_t(l)].data[r][c];
      double amount = 0.0;
      if (open_water) {
        // The pond pays first for the upper layers. Both the reduced demand and the lower pond are
        // written back, so the next layer sees only what is left.
        const evapo::PondWithdrawal p = evapo::WithdrawFromPond((*pond_)[r][c], etp);
        amount = p.amount;
        etp = p.demand;
        (*pond_)[r][c] = p.pond;
      } else {
        // The demand is per open area but the storage is that of the whole cell. With half the
        // cell open, a demand of 2 mm asks 1 mm of the storage; if all of it is met, dividing by
        // 0.5 gives back 2 mm. The division is valid because cells wholly under glacier were
        // skipped above.
        const evapo::SoilWithdrawal s =
            evapo::WithdrawFromSoil(filling, capacity, open * evapo::RootZoneDemand(etp, relative));
        amount = s.amount / open;
        filling = s.filling;
      }
      // Adds to what the grid holds on entry, and the total then takes the whole value.
      etr += amount;
      total += etr;
    }
    double& real = real_evaporation[r][c];
    // Bare soil draws after all layers, from the filling they have left. Open water gets 0
    // instead, and a cell without land use in any layer keeps its value.
    if (computed && !open_water) {
      const evapo::SoilWithdrawal s =
          evapo::WithdrawFromSoil(filling, capacity, open * evaporation[r][c]);
      real += s.amount / open;
      filling = s.filling;
    } else if (computed) {
      real = 0.0;
    }
    if (interception_evaporation_ != nullptr) total += (*interception_evaporation_)[r][c];
    total += snow_evaporation[r][c] + real;
  }
}

// Every own cell counts with weight 1: its open part with the rates of
// the grids (per open area) times the open share, its glacier part with the
// glacier part's snow evaporation, so that a subbasin's mean is the water
// its cells lost, whole glacier cells included.
void verdunstungsmodellklasse::RootZoneStatistic(const ModelDate& date) {
  // Does nothing unless MakeRootZoneStatistic has created the table.
  if (IsActive() == 0 || !root_zone_.statistic) return;
  root_zone_.statistic->ResetZones();
  // The filling is a fraction, so the missing share times the capacity gives mm: a filling of 0.6
  // and 150 mm of available moisture make a deficit of 60 mm.
  ForEachOwnCell(cells(), [&](int r, int c) {
    root_zone_.Add(r, c, ZoneOf(r, c),
                   (1.0 - (*soil_storage_)[r][c]) * (*available_soil_moisture_)[r][c], 1.0);
  });
  root_zone_.statistic->Reduce(date, 1);
}

// Adds the cells after RealEvapotranspirationRow has finished all rows, with the same split into
// open and glacier parts as EndOfStep.
void verdunstungsmodellklasse::AddRealStatistics() {
  const double nodata = geometry().nodata;
  OwnGrid& real = step_grids_[std::size_t(StepGrid::kRealEvaporation)];
  const Matrix2& snow_evaporation = step_grids_[std::size_t(StepGrid::kSnowEvaporation)].data;
  ForEachOwnCell(cells(), [&](int r, int c) {
    const double fraction = StepGlacierFraction(r, c);
    const evapo::GlacierWeights g = evapo::GlacierWeightsOf(fraction);
    const bool open = fraction < 1.0;
    const int z = ZoneOf(r, c);
    bool computed = false;
    for (int l = 1; l <= layers_; ++l) {
      OwnGrid& e = etr_[std::size_t(l)];
      // A cell without a rate in this layer still enters with 0 at full weight, so the zone mean
      // refers to the whole zone area.
      if (!open || (*layer_links_[std::size_t(l)].landuse)[r][c] == nodata) {
        e.statistic->AddValue(r, c, z, 0.0, 1.0);
        continue;
      }
      computed = true;
      e.statistic->AddValue(r, c, z, e.data[r][c], g.rest);
      e.statistic->AddValue(r, c, z, 0.0, g.glacier);
    }
    // Glacier-only cells enter with 0 at full weight, while an open cell without land use in any
    // layer adds nothing to this table.
    if (computed) {
      real.statistic->AddValue(r, c, z, real.data[r][c], g.rest);
      real.statistic->AddValue(r, c, z, 0.0, g.glacier);
    } else if (!open) {
      real.statistic->AddValue(r, c, z, 0.0, 1.0);
    }
    const double glacier_part = glacier_snow_evaporation_ != nullptr
                                    ? (*glacier_snow_evaporation_)[r][c]
                                    : snow_evaporation[r][c];
    // RealEvapotranspirationRow leaves cells wholly under glacier untouched, so their stored total
    // is not a result of this step and must not be read.
    const double open_part = open ? etr_[0].data[r][c] : 0.0;
    etr_[0].statistic->AddValue(r, c, z, g.glacier * glacier_part + g.rest * open_part, 1.0);
  });
}

}  // namespace torva
