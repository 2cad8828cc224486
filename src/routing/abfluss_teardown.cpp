// End of the routing model: the state of the network goes to the
// storage-content file and the R-square block to the statistics table (only
// when the set-up was complete), then the tracers, the elements and the
// tables go, then the sub-model base.
#include "core/diag_stream.h"
#include "routing/abfluss.h"

namespace torva {

void abflussmodellklasse::DeleteModule() {
  if (IsActive() > 0) {
    const bool initialised = state() != 0;
    if (initialised) WriteStorageContent();
    storage_file_name_.clear();
    storage_file_named_ = false;
    FreeTracers();
    if (initialised && observed_file_ != nullptr && rank() == 0 && discharge_statistic_ != nullptr)
      discharge_statistic_->WriteRSquare(rsq_lin_, rsq_log_);
    observed_file_.reset();
    if (discharge_statistic_ != nullptr) discharge_statistic_->Finish();
    discharge_statistic_.reset();
    for (std::size_t i = 1; i < elements_.size(); ++i) elements_[i]->DeleteModule();
    elements_.clear();
    sub_interval_flows_.clear();
    flows_.clear();
    delay_lines_.clear();
    rsq_lin_.clear();
    rsq_log_.clear();
    observed_window_.clear();
    observed_column_.clear();
    for (std::vector<int>& row : routing_target_) row.clear();
    for (std::vector<double>& row : abfrel_) row.clear();
    max_irrigation_.clear();
    max_irrigation_from_reservoirs_.clear();
    zone_work_row_.clear();
    reservoir_registry_.clear();
    outlet_registry_.clear();
  }
  lake_cells_.clear();
  lake_grids_ = LakeGrids{};
  lake_codes_whole_ = Matrix2{};
  max_ponding_whole_ = Matrix2{};
  lake_tracers_.clear();
  lake_tracer_stacks_.clear();
  prec_on_lakes_entry_ = GridRegistration{};
  prec_on_lakes_ = Matrix2{};
  teilmodellklasse::DeleteModule();
}

}  // namespace torva
