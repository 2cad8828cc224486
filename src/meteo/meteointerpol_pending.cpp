// The per-step computation of the interpolators is not part of the build
// yet: a run that reaches it ends with a FATAL entry naming the interpolator.
// The code of the interpolation methods replaces these definitions.
#include <string>

#include "app/fatal.h"
#include "meteo/meteointerpol.h"

namespace torva {

namespace {
[[noreturn]] void PerStepNotAvailable(DiagStream& diag, const std::string& name,
                                      const char* operation) {
  Fatal(diag, kCodeNotAvailable,
        "the interpolator " + name + " cannot run its time step yet (" + operation +
            " is not available in this build)");
}
}  // namespace

void meteointerpol::ComputeRegression(int /*row*/) {
  PerStepNotAvailable(diag(), name_, "ComputeRegression");
}

void meteointerpol::Interpolate(const ModelDate& /*date*/) {
  PerStepNotAvailable(diag(), name_, "Interpolate");
}

void meteointerpol::WriteResult() { PerStepNotAvailable(diag(), name_, "WriteResult"); }

// Nothing is buffered while no step has run.
void meteointerpol::FlushStatistics() {}

}  // namespace torva
