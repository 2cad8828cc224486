// The conversions of the set-up and the TOPMODEL quantities of every
// subbasin: the conductivity per step, the mean topographic index lambda,
// the base flow at zero deficit Q0, the scaled index, the mean deficit, the
// base flow and the initial total runoff.
#include "core/diag_stream.h"
#include "topmodel/bodenmod.h"
#include "topmodel/topmodel_physics.h"

namespace torva {

void bodenmodellklasse::ConvertAndInitRunoff() {
  using namespace topmodel;
  const GridGeometry& g = geometry();
  const double dt = time_interval();
  const auto at = [this](SoilGrid k) -> Matrix2& { return grids_[std::size_t(k)]; };
  const auto param = [this](int j) -> const SubbasinParameters& {
    return parameters_[std::size_t(j)];
  };

  // Conductivity in mm per step on the zone cells; the other cells of the
  // valid columns hold no-data.
  const CellDomain cells(geometry(), rank(),
                         CellGrids{zones_.grid, nullptr, &zones_.zones.columns});
  for (int r = g.first_row; r <= g.last_row; ++r) {
    if (!conductivity_->HasRow(r)) continue;
    const CellDomain::Row row = cells.row(r);
    for (int c = row.first; c <= row.last; ++c) {
      double& k = (*conductivity_)[r][c];
      k = row.Own(c) ? ConductivityPerStep(k, dt) : g.nodata;
    }
  }

  // Means weighted by the cell weights: with a cell-weight grid the
  // weighted mean of the scaled index is then 0, so the cells' deficits keep
  // the subbasin's mean deficit.
  std::vector<SubbasinSums> index_sums(std::size_t(n_) + 1);
  ForEachZoneCell([&](int r, int c, int j, double w) {
    index_sums[std::size_t(j)].Add((*topo_index_)[r][c], w);
  });
  for (int j = 1; j <= n_; ++j) {
    const SubbasinSums& s = index_sums[std::size_t(j)];
    lambda_[std::size_t(j)] = s.weight > 0.0 ? s.value / s.weight : g.nodata;
    q0_[std::size_t(j)] = BaseFlowAtZeroDeficit(param(j).t_korr, lambda_[std::size_t(j)], dt);
  }

  for (SubbasinSums& s : sd_sums_) s = SubbasinSums{};
  ForEachZoneCell([&](int r, int c, int j, double w) {
    double& index = (*topo_index_)[r][c];
    index = ScaledIndex(index, lambda_[std::size_t(j)], param(j).m);
    sd_sums_[std::size_t(j)].Add(at(SoilGrid::kSaturationDeficit)[r][c], w);
  });
  for (int j = 1; j <= n_; ++j) {
    const SubbasinSums& s = sd_sums_[std::size_t(j)];
    sd_mean_[std::size_t(j)] = s.weight > 0.0 ? s.value / s.weight : 0.0;
  }

  // The interflow that the storages release in the first step.
  for (SubbasinSums& s : qi_sums_) s = SubbasinSums{};
  ForEachZoneCell([&](int r, int c, int j, double w) {
    qi_sums_[std::size_t(j)].Add((1.0 - param(j).f_qi) * at(SoilGrid::kSif)[r][c], w);
  });
  for (int j = 1; j <= n_; ++j) {
    const SubbasinSums& s = qi_sums_[std::size_t(j)];
    qi_[std::size_t(j)] = s.weight > 0.0 ? s.value / s.weight : 0.0;
  }
  FollowMeanDeficit();
}

void bodenmodellklasse::FollowMeanDeficit() {
  for (int j = 1; j <= n_; ++j) {
    const std::size_t i = std::size_t(j);
    qb_[i] = topmodel::BaseFlow(q0_[i], sd_mean_[i], parameters_[i].m);
    qg_[0][j] = qi_[i] + qb_[i];
  }
  ForEachZoneCell([&](int r, int c, int j, double) {
    grids_[std::size_t(SoilGrid::kSaturationDeficit)][r][c] =
        sd_mean_[std::size_t(j)] - (*topo_index_)[r][c];
  });
}

}  // namespace torva
