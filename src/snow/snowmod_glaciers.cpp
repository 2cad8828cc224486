/*
 * Keeps a list of glaciers beside the grids of fraction, code and firn, and once a glacier year
 * turns their mass balance into a new volume, the volume into an area, and the area into changed
 * cell fractions. BuildGlacierList and then SetUpGlaciers have to run before the first balance.
 * The elevation bands of a glacier hold pointers into the fraction and code grids, so a change
 * applied to a band changes the grids at once, and these must not be reallocated while bands are
 * filled. When the candidate cells of a glacier are used up, its cells are counted and collected
 * again.
 */
#include "snow/snowmod_glaciers.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_geometry.h"

namespace torva::snow {

namespace {

// Bounds the search for cells per glacier; what is still open afterwards is kept as its residual
// and reported.
constexpr int kMaxBalanceIterations = 31;
constexpr double kFreeFirn = 1e-4;  // [mm] firn below this counts as none

int Code(double value) { return static_cast<int>(std::lround(value)); }

// Neighbours in the order a marked cell looks for a glacier to join.
constexpr int kJoinOrder[8][2] = {{-1, 0}, {0, 1}, {1, 0},  {0, -1},
                                  {-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
// The four direct neighbours: above, right, below, left.
constexpr int kDirect[4][2] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}};

}  // namespace

bool GlacierModel::InSubbasin(int r, int c) const { return (*grids_.subbasins)[r][c] != kNoData; }

bool GlacierModel::SameSubbasin(int r, int c, int nr, int nc) const {
  // The test for the grid's border has to come first, since the neighbour may lie outside the
  // grid.
  return Inside(nr, nc) && InSubbasin(nr, nc) &&
         (*grids_.subbasins)[nr][nc] == (*grids_.subbasins)[r][c];
}

Glacier GlacierModel::NewGlacier(int code, int subbasin) const {
  return Glacier(code, subbasin,
                 {settings_.numElevBands, settings_.extraWeightFactorBand0, settings_.VAscaling,
                  settings_.VAexponent, settings_.cell_size},
                 0.0, 0.0);
}

// Cells marked -1 are passed over here; they get a glacier in CountGlacierCells. For static
// methods the list stays empty, so later loops over it do nothing.
void GlacierModel::BuildGlacierList() {
  list_.Clear();
  if (grids_.fraction == nullptr || !IsDynamicGlacierMethod(settings_.method)) return;
  Matrix2& fraction = *grids_.fraction;
  const Matrix2& codes = *grids_.codes;
  for (int r = 1; r <= grids_.nrows; ++r) {
    for (int c = 1; c <= grids_.ncols; ++c) {
      if (!InSubbasin(r, c) || codes[r][c] <= 0.0) continue;
      const int code = Code(codes[r][c]);
      const double subbasin = (*grids_.subbasins)[r][c];
      Glacier* g = list_.Find(code);
      // The first cell found in row order fixes the subbasin that the glacier's other cells are
      // checked against.
      if (g == nullptr) g = &list_.Append(NewGlacier(code, Code(subbasin)));
      if (g->subbasin != Code(subbasin)) {
        std::ostringstream text;
        text << "\n\n=======================================\n"
             << "!!!! ERROR !!!! \n\n"
             << "glacier " << code << " is located in more than one subbasin:\n"
             << "First cell was found in subbasin " << g->subbasin << ",\n"
             << "whereas the cell in row " << r << " and col " << c << " belongs to subbasin "
             << subbasin
             << ".\nPlease make sure that each single glacier belongs to one specific subbasin "
                "only.";
        Fatal(diag_, kCodeGlacierSubbasins, text.str());
      }
      const double firn = grids_.firn != nullptr ? (*grids_.firn)[r][c] : 0.0;
      // A coded cell without a fraction adds no area; the first recount
      // gives it the fraction of a joining cell.
      const double f = fraction[r][c] == kNoData ? 0.0 : fraction[r][c];
      g->AddCell(firn == 0.0, CellArea(), (*grids_.elevation)[r][c], f);
    }
  }
}

void GlacierModel::SetUpGlaciers() {
  // Volume and previous volume start equal, so that the first balance starts from the mapped area.
  // The bands have to exist before the edge cells are sorted into them.
  for (Glacier& g : list_) {
    g.volume = g.previous_volume = g.VolumeFromArea();
    g.PreviousAreaFromVolume();
    g.CreateBands();
  }
  CollectEdgeCells(-1);
}

// Direct neighbours are asked before diagonal ones. Codes given earlier in the same scan count
// too: if the largest code is 7, a lone marked cell becomes glacier 8, and a marked cell beside it
// then joins 8 instead of starting 9.
int GlacierModel::JoinCode(int r, int c) const {
  const Matrix2& codes = *grids_.codes;
  for (const auto& d : kJoinOrder) {
    const int nr = r + d[0];
    const int nc = c + d[1];
    if (SameSubbasin(r, c, nr, nc) && codes[nr][nc] > 0.0) return Code(codes[nr][nc]);
  }
  // An empty list starts with glacier 1.
  return list_.LargestCode() + 1;
}

// Adds to the counts a glacier already has, so ResetCount has to come first. A code other than -1
// limits the count to that glacier, but marked cells and codes not yet in the list are taken in
// whatever the selection.
void GlacierModel::CountGlacierCells(int code, bool full_range) {
  if (grids_.fraction == nullptr || !IsDynamicGlacierMethod(settings_.method)) return;
  Matrix2& fraction = *grids_.fraction;
  Matrix2& codes = *grids_.codes;
  const double cell_km2 = CellArea() / 1e6;
  // A cell that joins a glacier with a volume adds its area to the previous
  // area and the volume grows with the previous volume.
  auto join = [&](Glacier& g, double new_fraction) {
    if (g.volume <= 0.0) return;
    g.previous_area += cell_km2 * new_fraction;
    const double volume = g.VAscaling * std::pow(std::max(g.previous_area, 0.0), g.VAexponent);
    // Adding the difference keeps a change that is already booked: with volume 12, previous volume
    // 10 and a new previous volume of 11, the volume becomes 13 and the change of 2 remains.
    g.volume += volume - g.previous_volume;
    g.previous_volume = volume;
  };
  for (int r = 1; r <= grids_.nrows; ++r) {
    for (int c = 1; c <= grids_.ncols; ++c) {
      if (!InSubbasin(r, c)) continue;
      const double f = codes[r][c];
      // Cells marked -1 and coded cells; code 0 is no glacier.
      if (f != -1.0 && f <= 0.0) continue;
      const double elevation = (*grids_.elevation)[r][c];
      const double firn = grids_.firn != nullptr ? (*grids_.firn)[r][c] : 0.0;
      // Normally just firn-free cells set the elevation range. A glacier with firn everywhere
      // would get no range that way, so its callers count again with full_range.
      const bool widen = full_range || firn <= 0.0;
      int cell_code = Code(f);
      Glacier* g = f > 0.0 ? list_.Find(cell_code) : nullptr;
      if (g != nullptr) {
        if (code != -1 && code != cell_code) continue;
        // A cell with a code but no fraction is a new member and starts with the size of a new
        // glacier.
        if (fraction[r][c] != kNoData) {
          g->AddCell(widen, CellArea(), elevation, fraction[r][c]);
        } else {
          (*grids_.codes_old)[r][c] = f;
          fraction[r][c] = settings_.relSizeNewGlacier;
          g->AddCell(widen, CellArea(), elevation, settings_.relSizeNewGlacier);
          join(*g, settings_.relSizeNewGlacier);
        }
        continue;
      }
      // A marked cell needs a code first; a positive code that is missing from the list keeps its
      // number and starts a new entry.
      if (f == -1.0) {
        cell_code = JoinCode(r, c);
        codes[r][c] = cell_code;
      }
      (*grids_.codes_old)[r][c] = cell_code;
      fraction[r][c] = settings_.relSizeNewGlacier;
      g = list_.Find(cell_code);
      if (g == nullptr) g = &list_.Append(NewGlacier(cell_code, Code((*grids_.subbasins)[r][c])));
      join(*g, settings_.relSizeNewGlacier);
      g->AddCell(widen, CellArea(), elevation, settings_.relSizeNewGlacier);
    }
  }
}

// Takes cells without glacier area into the glacier with fraction 0 and tells whether any were
// found. The glacier has to be in the list.
bool GlacierModel::GrowthPass(int code, bool fraction_below_zero, bool next_to_firn) {
  Matrix2& fraction = *grids_.fraction;
  Matrix2& codes = *grids_.codes;
  Matrix2& firn = *grids_.firn;
  Glacier& g = *list_.Find(code);
  const int levels = grids_.firn_stack != nullptr ? grids_.firn_stack->levels() : 0;
  bool entered = false;
  for (int r = 1; r <= grids_.nrows; ++r) {
    for (int c = 1; c <= grids_.ncols; ++c) {
      if (!InSubbasin(r, c)) continue;
      const double f = fraction[r][c];
      // The strict form accepts exactly 0; the wide form also accepts negative values, which
      // include cells without data.
      if (fraction_below_zero ? f > 0.0 : f != 0.0) continue;
      if (!next_to_firn && codes[r][c] >= 0.0) continue;
      int source = -1;
      for (int k = 0; k < 4 && source < 0; ++k) {
        const int nr = r + kDirect[k][0];
        const int nc = c + kDirect[k][1];
        // The neighbour must be fully covered. New members have fraction 0 and cannot be a source
        // themselves, so one pass grows the glacier by a single ring of cells.
        if (!SameSubbasin(r, c, nr, nc) || fraction[nr][nc] != 1.0 || Code(codes[nr][nc]) != code ||
            codes[nr][nc] <= 0.0) {
          continue;
        }
        if (!next_to_firn && firn[nr][nc] >= kFreeFirn) continue;
        source = k;
      }
      if (source < 0) continue;
      // A new member starts without firn, also next to firn: a copy of the
      // neighbour's firn would be water that the neighbour still holds.
      fraction[r][c] = 0.0;
      codes[r][c] = code;
      firn[r][c] = 0.0;
      if (grids_.firn_stack != nullptr) {
        double* stack = (*grids_.firn_stack)[r][c];
        // The stack is cleared together with the firn grid, because YearlyGlacierUpdate refills
        // that grid from level 0 of the stack.
        for (int l = 0; l <= levels; ++l) stack[l] = 0.0;
      }
      g.AddCellToBand(&fraction[r][c], &codes[r][c], (*grids_.elevation)[r][c]);
      entered = true;
    }
  }
  return entered;
}

void GlacierModel::CollectGrowthCells(int code) {
  Glacier* g = list_.Find(code);
  if (g == nullptr || grids_.fraction == nullptr) return;
  g->ResetBands();
  // The passes go from the strictest condition to the widest and stop at the first that finds a
  // cell, so firn-free surroundings are used first.
  if (GrowthPass(code, false, false)) return;
  if (GrowthPass(code, false, true)) return;
  if (GrowthPass(code, true, false)) return;
  GrowthPass(code, true, true);
}

// Fills the bands with the cells whose fraction may change: firn-free cells that are partly
// covered or lie at the edge of their glacier. The bands must have been created for the current
// elevation range.
void GlacierModel::CollectEdgeCells(int code) {
  if (grids_.fraction == nullptr) return;
  const Matrix2& codes = *grids_.codes;
  Matrix2& fraction = *grids_.fraction;
  Matrix2& codes_w = *grids_.codes;
  auto selected = [&](int c) { return code == -1 || c == code; };
  for (Glacier& g : list_) {
    if (selected(g.code)) g.ResetBands();
  }
  // A neighbour with another code makes an edge, also one of another glacier; the border of the
  // grid does not.
  auto edge = [&](int r, int c) {
    for (const auto& d : kDirect) {
      const int nr = r + d[0];
      const int nc = c + d[1];
      if (Inside(nr, nc) && codes[nr][nc] != codes[r][c]) return true;
    }
    return false;
  };
  for (int r = 1; r <= grids_.nrows; ++r) {
    for (int c = 1; c <= grids_.ncols; ++c) {
      if (!InSubbasin(r, c)) continue;
      const double f = fraction[r][c];
      if (f <= 0.0 || codes[r][c] <= 0.0) continue;
      if (grids_.firn != nullptr && (*grids_.firn)[r][c] > 0.0) continue;
      const int cell_code = Code(codes[r][c]);
      if (!selected(cell_code)) continue;
      Glacier* g = list_.Find(cell_code);
      if (g == nullptr || !(f < 1.0 || edge(r, c))) continue;
      g->AddCellToBand(&fraction[r][c], &codes_w[r][c], (*grids_.elevation)[r][c]);
    }
  }
  // A selected glacier without candidates takes its edge and partly covered
  // cells whatever their firn; one scan serves all such glaciers.
  std::vector<char> second(list_.size(), 0);
  bool any = false;
  for (std::size_t i = 0; i < list_.size(); ++i) {
    second[i] = selected(list_[i].code) && list_[i].banded_cells == 0;
    any = any || second[i] != 0;
  }
  if (!any) return;
  for (int r = 1; r <= grids_.nrows; ++r) {
    for (int c = 1; c <= grids_.ncols; ++c) {
      if (!InSubbasin(r, c) || codes[r][c] <= 0.0) continue;
      const long i = list_.Position(Code(codes[r][c]));
      if (i < 0 || second[std::size_t(i)] == 0) continue;
      const double f = fraction[r][c];
      // Unlike the first scan, this one also takes cells with fraction 0, such as members that
      // growth has just added.
      if (!(edge(r, c) || (f >= 0.0 && f < 1.0))) continue;
      list_[std::size_t(i)].AddCellToBand(&fraction[r][c], &codes_w[r][c],
                                          (*grids_.elevation)[r][c]);
    }
  }
}

void GlacierModel::ResetCount(Glacier& g) const {
  g.cell_count = 0;
  g.area = 0.0;
  // The limits start reversed, so that the first counted cell replaces both. A lowest elevation
  // still at 10000 after a count means that no cell has set the range. Volumes are left alone.
  g.highest_elevation = -10000.0;
  g.lowest_elevation = 10000.0;
}

// Expects the counts to be reset by the caller. Growth comes first so that the new cells are
// counted. The glacier is addressed by its index throughout, because the count can append to the
// list.
void GlacierModel::Recollect(std::size_t i, bool grow) {
  const int code = list_[i].code;
  if (grow) CollectGrowthCells(code);
  CountGlacierCells(code, false);
  if (list_[i].lowest_elevation == 10000.0) {
    ResetCount(list_[i]);
    CountGlacierCells(code, true);
  }
  // New bands drop the candidates that growth collected; what lasts from it are the codes and zero
  // fractions in the grids, which the next two calls pick up.
  list_[i].CreateBands();
  CollectEdgeCells(code);
  if (grow) BandGrowthMembers(list_[i]);
}

void GlacierModel::BandGrowthMembers(Glacier& g) {
  for (const GlacierBand& band : g.bands) {
    for (const double* f : band.fractions) {
      // One cell with room is enough for the next iteration to go on.
      if (*f < 1.0) return;
    }
  }
  // Only full cells were collected: edge cells that border a cell the
  // glacier cannot grow into (another subbasin or glacier) stay edges, so
  // the members the growth made (fraction 0) and partly covered cells with
  // firn, which the collection leaves out, become the candidates. Partly
  // covered cells without firn were collected already.
  Matrix2& fraction = *grids_.fraction;
  Matrix2& codes = *grids_.codes;
  for (int r = 1; r <= grids_.nrows; ++r) {
    for (int c = 1; c <= grids_.ncols; ++c) {
      if (!InSubbasin(r, c) || codes[r][c] <= 0.0 || Code(codes[r][c]) != g.code) continue;
      const double f = fraction[r][c];
      const double firn = grids_.firn != nullptr ? (*grids_.firn)[r][c] : 0.0;
      if (f < 0.0 || f >= 1.0 || (f > 0.0 && firn <= 0.0)) continue;
      g.AddCellToBand(&fraction[r][c], &codes[r][c], (*grids_.elevation)[r][c]);
    }
  }
}

// Needs the grids of the whole basin, with the old mass balance still at its value from the start
// of the glacier year.
void GlacierModel::GlacierBalance() {
  if (grids_.fraction == nullptr) return;
  for (Glacier& g : list_) {
    ResetCount(g);
    // Starts from the volume of the last balance; cells that join during the count below may still
    // raise both volumes.
    g.volume = g.previous_volume;
  }
  CountGlacierCells(-1, false);
  for (std::size_t i = 0; i < list_.size(); ++i) {
    if (list_[i].lowest_elevation == 10000.0) {
      ResetCount(list_[i]);
      CountGlacierCells(list_[i].code, true);
    }
    list_[i].CreateBands();
  }
  CollectEdgeCells(-1);

  // Volume change of the glacier year [1e6 m3].
  const Matrix2& fraction = *grids_.fraction;
  const Matrix2& codes = *grids_.codes;
  const double cell_km2 = CellArea() / 1e6;
  for (int r = 1; r <= grids_.nrows; ++r) {
    for (int c = 1; c <= grids_.ncols; ++c) {
      if (!InSubbasin(r, c) || fraction[r][c] < 0.0 || codes[r][c] < 0.0) continue;
      Glacier* g = list_.Find(Code(codes[r][c]));
      if (g == nullptr) continue;
      const double balance = (*grids_.mass_balance)[r][c] - (*grids_.old_mass_balance)[r][c];
      // Millimetres over 1000 give metres, and metres times km2 give 1e6 m3. A half-covered cell
      // of 0.01 km2 with a balance of 900 mm and a divisor of 0.9 adds 0.5 * 1 * 0.01 = 0.005,
      // which is 5000 m3.
      g->volume += fraction[r][c] * (balance / settings_.balance_divisor) / 1000.0 * cell_km2;
    }
  }
  diag_ << "DEBUG: Glacierbalance\n"
        << "[end-entry]";

  for (std::size_t i = 0; i < list_.size(); ++i) {
    Glacier& g = list_[i];
    g.AreaFromVolume();
    // Kept apart because recounts in the loop overwrite the area with the sum over the cells.
    const double target_area = g.area;
    double w = g.CellsToChange();
    for (GlacierBand& band : g.bands) {
      for (std::size_t k = 0; k < band.fractions.size(); ++k) {
        const double f = *band.fractions[k];
        // Full cells cannot grow and empty ones cannot shrink, so they are flagged before the
        // changeable cells are counted.
        if ((w > 0.0 && f >= 1.0) || (w < 0.0 && f <= 0.0)) band.flags[k] = 1;
      }
    }
    diag_ << "DEBUG: "
          << "Glacier:\t" << int(i) << "\n"
          << "Old Volume:\t" << g.previous_volume << "\n"
          << "New Volume:\t" << g.volume << "\n"
          << "Old Area:\t" << g.previous_area << "\n"
          << "New Area:\t" << g.area << "\n"
          << "[end-entry]";
    // Each round spreads the open number of cells, positive for growth and negative for retreat,
    // over the changeable candidates. What they cannot take stays in w, and new candidates are
    // collected for it.
    for (int j = 0; j < kMaxBalanceIterations; ++j) {
      if (std::fabs(w) <= kGlacierTolerance) break;
      Glacier& gl = list_[i];
      const double total = gl.CountChangeable(w);
      // Without changeable cells no share can be formed, so the round goes straight to collecting
      // new ones.
      if (total > 0.0) {
        const double share = gl.Share(w);
        diag_ << "DEBUG: "
              << "number of cells to add: \t" << w << "\n"
              << "number of changeable cells: \t" << total << "\n"
              << "fraction of cells to add per iteration: \t" << share << "[end-entry]";
        w = gl.ApplyShare(share);
        if (std::fabs(w) <= kGlacierTolerance) continue;
      }
      ResetCount(gl);
      if (w > 0.0) {
        diag_ << "DEBUG: "
              << "growing the glacier..."
              << "[end-entry]";
      } else {
        diag_ << "DEBUG: "
              << "shrinking the glacier..."
              << "[end-entry]";
      }
      Recollect(i, w > 0.0);
    }
    if (std::fabs(w) > kGlacierTolerance) {
      diag_ << "WARNING: \n----------- WARNING: ----------\nThere were too many iterations when "
               "trying to remove or add glacier areas for glacier"
            << int(i) << "\n-----------------------------\n"
            << "[end-entry]";
    }
    Glacier& done = list_[i];
    done.residual = w;
    diag_ << "DEBUG: "
          << "---------------------------------\n\n"
          << "[end-entry]";
    // The new area is the one the volume allows, also when a recount in
    // between left the counted area of the cells changed so far.
    done.area = target_area;
    done.previous_area = done.area;
    // This volume is the start of the next yearly balance.
    done.previous_volume = done.volume;
  }
}

// YearlyGlacierUpdate calls this on process 0 after gathering the grids. SpreadLostMassBalance has
// to follow, since it compares the new fractions with the old ones.
void GlacierModel::RunGlacierBalance() {
  if (grids_.fraction == nullptr || !IsDynamicGlacierMethod(settings_.method)) return;
  GlacierBalance();
}

}  // namespace torva::snow
