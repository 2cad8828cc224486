// The snow model's glacier operations: process 0 holds the glacier list and
// runs them on the whole glacier grids; other processes hold no list.
#include "snow/snowmod.h"
#include "snow/snowmod_glaciers.h"

namespace torva {

// Any earlier glacier model is dropped first, on every process. Processes other than 0 then keep a
// null pointer, which turns each of the forwarding methods below into a no-op, so callers need not
// ask for the rank.
void schneemodellklasse::AttachGlaciers(const snow::GlacierGrids& grids,
                                        const snow::GlacierSettings& settings) {
  glaciers_.reset();
  if (rank() != 0) return;
  snow::GlacierSettings own = settings;
  // The cell size always comes from the geometry; a value set by the caller is overwritten in this
  // copy.
  own.cell_size = geometry().cellsize;
  glaciers_ = std::make_unique<snow::GlacierModel>(grids, own, *diag_);
}

void schneemodellklasse::BuildGlacierList() {
  if (glaciers_) glaciers_->BuildGlacierList();
}

void schneemodellklasse::SetUpGlaciers() {
  if (glaciers_) glaciers_->SetUpGlaciers();
}

void schneemodellklasse::CountGlacierCells(int code, bool full_range) {
  if (glaciers_) glaciers_->CountGlacierCells(code, full_range);
}

void schneemodellklasse::CollectGrowthCells(int code) {
  if (glaciers_) glaciers_->CollectGrowthCells(code);
}

void schneemodellklasse::CollectEdgeCells(int code) {
  if (glaciers_) glaciers_->CollectEdgeCells(code);
}

void schneemodellklasse::GlacierBalance() {
  if (glaciers_) glaciers_->GlacierBalance();
}

void schneemodellklasse::RunGlacierBalance() {
  if (glaciers_) glaciers_->RunGlacierBalance();
}

const snow::GlacierList& schneemodellklasse::glacier_list() const {
  // Processes without a glacier model return a reference to this one empty list, which must
  // outlive the call and is therefore static.
  static const snow::GlacierList kNone;
  return glaciers_ ? glaciers_->list() : kNone;
}

}  // namespace torva
