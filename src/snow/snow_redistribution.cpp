/*
 * Moves snow between neighbouring cells of a zone and settles it in the open and glacier storages.
 * RedistributeSnow clears its work grids, then visits cells in the sequence held by the order
 * grids, releasing part of each steep cell's snow and sharing it out by SlideShares. What a
 * receiver cannot hold as deposition becomes mobile and travels on if that receiver's turn is
 * still to come. Storages take up deposition and leftover mobile snow only in a last pass, so snow
 * received in this call is not released again by ReleaseFrom.
 */
#include "snow/snow_redistribution.h"

#include <algorithm>

namespace torva::snow {

namespace {

// Index k pairs these offsets with g.fractions[k]: row - 1, column - 1, column + 1, row + 1.
constexpr int kRowStep[4] = {-1, 0, 0, 1};
constexpr int kColStep[4] = {0, -1, 1, 0};

bool InZone(const SlideGrids& g, int r, int c) { return (*g.zone)[r][c] != g.nodata; }

// The glacierized fraction of a cell clipped to 0..1; 0 without glacier
// storages.
double GlacierShare(const SlideGrids& g, int r, int c) {
  if (g.glacier_fraction == nullptr || g.glacier.total == nullptr) return 0.0;
  return std::clamp((*g.glacier_fraction)[r][c], 0.0, 1.0);
}

}  // namespace

std::array<double, 4> SlideShares(const SlideGrids& g, int r, int c) {
  std::array<double, 4> w{};
  const double zone = (*g.zone)[r][c];
  double sum = 0.0;
  for (int k = 0; k < 4; ++k) {
    const int nr = r + kRowStep[k];
    const int nc = c + kColStep[k];
    if (nr < 1 || nr > g.nrows || nc < 1 || nc > g.ncols) continue;
    if ((*g.zone)[nr][nc] == g.nodata || (*g.zone)[nr][nc] != zone) continue;
    // A negative share would make the others add up to more than the mass
    // that leaves the cell.
    w[static_cast<std::size_t>(k)] =
        std::max((*g.fractions[static_cast<std::size_t>(k)])[r][c], 0.0);
    sum += w[static_cast<std::size_t>(k)];
  }
  // Rescales to a sum of 1, so 0.2 and 0.6 become 0.25 and 0.75; without a receiver all shares
  // stay 0.
  if (sum > 0.0)
    for (double& v : w) v /= sum;
  return w;
}

// Needs a total above 0, as it divides by the old one. The liquid share is kept: 100 with 10
// liquid and fraction 0.2 releases 20 and leaves 80 with 8 liquid.
double ReleaseFrom(double& total, double& solid, double& liquid, double fraction) {
  const double old_total = total;
  const double released = fraction * total;
  total -= released;
  liquid = total * liquid / old_total;
  solid = total - liquid;
  return released;
}

// Scales liquid with the total, so the added depth takes on the store's liquid share; an empty
// store receives it all as solid.
void TakeUp(double& total, double& solid, double& liquid, double depth) {
  if (total > 0.0) {
    const double old_total = total;
    total += depth;
    liquid = total * liquid / old_total;
    solid = total - liquid;
  } else {
    liquid = 0.0;
    total = depth;
    solid = depth;
  }
}

void RedistributeSnow(const SlideGrids& g, const SlideSettings& s) {
  if (g.nrows < 1) return;
  Matrix2& input = *g.input;
  Matrix2& mobile = *g.mobile;
  Matrix2& deposition = *g.deposition;
  for (int r = 1; r <= g.nrows; ++r)
    for (int c = 1; c <= g.ncols; ++c) {
      const double v = InZone(g, r, c) ? 0.0 : g.nodata;
      input[r][c] = mobile[r][c] = deposition[r][c] = v;
      if (g.glacier_release != nullptr) (*g.glacier_release)[r][c] = v;
    }

  const bool glacier = g.glacier.total != nullptr;
  for (int pr = 1; pr <= g.nrows; ++pr)
    for (int pc = 1; pc <= g.ncols; ++pc) {
      if (!InZone(g, pr, pc)) continue;
      // The loop position is only a rank; the cell to handle is read from the order grids as
      // 1-based indices.
      const int r = static_cast<int>((*g.order_row)[pr][pc]);
      const int c = static_cast<int>((*g.order_col)[pr][pc]);
      if (r < 1 || r > g.nrows || c < 1 || c > g.ncols || !InZone(g, r, c)) continue;
      const double m = GlacierShare(g, r, c);
      const std::array<double, 4> w = SlideShares(g, r, c);
      const double sum = w[0] + w[1] + w[2] + w[3];

      double& T = (*g.open.total)[r][c];
      const double G = glacier ? (*g.glacier.total)[r][c] : 0.0;
      input[r][c] = 0.0;
      if ((T > 0.0 || G > 0.0) && (*g.slope)[r][c] >= s.minSlideSlope) {
        if (m < 1.0 && T > 0.0)
          input[r][c] = (1.0 - m) * ReleaseFrom(T, (*g.open.solid)[r][c], (*g.open.liquid)[r][c],
                                                s.slideMassFrac);
        if (glacier && G > 0.0 && m > 0.0) {
          const double released = ReleaseFrom((*g.glacier.total)[r][c], (*g.glacier.solid)[r][c],
                                              (*g.glacier.liquid)[r][c], s.slideMassFrac);
          // Each release is a depth on its own part of the cell: with m = 0.25, 20 from open
          // ground and 8 from glacier give 15 + 2 = 17.
          input[r][c] += m * released;
          if (g.glacier_release != nullptr) (*g.glacier_release)[r][c] = released;
        }
      }

      // Snow arriving from earlier cells moves on even where the slope is too gentle for a
      // release.
      const double moving = input[r][c] + mobile[r][c];
      if (sum <= 0.0) {
        mobile[r][c] = moving;
        continue;
      }
      mobile[r][c] = 0.0;
      for (int k = 0; k < 4; ++k) {
        const double share = w[static_cast<std::size_t>(k)];
        if (share <= 0.0) continue;
        const int nr = r + kRowStep[k];
        const int nc = c + kColStep[k];
        const double a = share * moving;
        const double limit = (*g.max_deposition)[nr][nc];
        if (limit >= deposition[nr][nc] + a) {
          deposition[nr][nc] += a;
        } else {
          // With a limit of 50, 40 deposited and 25 arriving, 15 stay mobile.
          mobile[nr][nc] += deposition[nr][nc] + a - limit;
          deposition[nr][nc] = limit;
        }
      }
    }

  for (int r = 1; r <= g.nrows; ++r)
    for (int c = 1; c <= g.ncols; ++c) {
      if (!InZone(g, r, c)) continue;
      const double f = glacier && g.glacier_fraction != nullptr ? (*g.glacier_fraction)[r][c] : 0.0;
      const double d = deposition[r][c] + mobile[r][c];
      // Both parts take the full depth d, since (1 - f) * d + f * d is again d over the cell.
      if (f < 1.0) TakeUp((*g.open.total)[r][c], (*g.open.solid)[r][c], (*g.open.liquid)[r][c], d);
      if (glacier && f > 0.0)
        TakeUp((*g.glacier.total)[r][c], (*g.glacier.solid)[r][c], (*g.glacier.liquid)[r][c], d);
    }
}

}  // namespace torva::snow
