// End of the routing model: the tracers, the elements and the tables go,
// then the sub-model base.
#include "core/diag_stream.h"
#include "routing/abfluss.h"

namespace torva {

void abflussmodellklasse::DeleteModule() {
  FreeTracers();
  for (std::size_t i = 1; i < elements_.size(); ++i) elements_[i]->DeleteModule();
  elements_.clear();
  if (discharge_statistic_ != nullptr) discharge_statistic_->Finish();
  discharge_statistic_.reset();
  observed_file_.reset();
  prec_on_lakes_entry_ = GridRegistration{};
  prec_on_lakes_ = Matrix2{};
  flows_.clear();
  sub_interval_flows_.clear();
  delay_lines_.clear();
  teilmodellklasse::DeleteModule();
}

}  // namespace torva
