// Both programs with the discharge routing switched on over the example
// basin's three subbasins while the soil model, which would give it its
// runoff, is off: the routing is built and ends the run with 43.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

const char kRoutingOff[] = "[routing_model]\n0   method: off\n60   interval [min]\n";
// Subbasins 1 and 2 into 3.
const char kRoutingOn[] =
    "[routing_model]\n1   method: routing\n60   interval [min]\n"
    "0.001 1000 40 2   w-q tables, 2 sub-intervals\nQstat.dat 2001\nnone.txt\n0\n0\n"
    "TG 1 (AE=5.0, f=1)\nTG 2 (AE=5.0, f=1)\nTG 3 (AE=20.0, f=1)\n"
    " OL 1 (kh=1, kv=5, Bm=4, Bv=10, Tm=1, Mm=25, Mv=15, I=0.005, L=2000, AE=5)\n"
    " OL 2 (kh=1, kv=5, Bm=4, Bv=10, Tm=1, Mm=25, Mv=15, I=0.005, L=2000, AE=5)\n"
    "end of the routing descriptions\n";

TEST(RoutingRun, WithoutTheSoilModelThereIsNothingToRoute) {
  TempDir dir;
  // valley.ctl runs the Richards soil model of torvavzo and its surface
  // routing: off here.
  const std::string control =
      WithoutSurfaceRouting(With(With(ValleyControl(1), kRoutingOff, kRoutingOn),
                                 "[unsatzon_model]\n2   method", "[unsatzon_model]\n0   method"));
  PrepareValleyRun(dir.path(), control, "run.ctl");
  for (const std::string& command : {Vzo("run.ctl"), MpiVzo(3, "run.ctl"), Vcz("run.ctl")}) {
    SCOPED_TRACE(command);
    const RunResult r = RunCommand("OMP_NUM_THREADS=2 " + command, dir.path());
    EXPECT_EQ(r.status, 43) << r.output;
    EXPECT_TRUE(Has(r.output,
                    "No valid discharges for discharge routing!\nYou have to run the model "
                    "including at least precipitation interpolation and soil model\nif "
                    "discharges are wished."))
        << r.output;
    // Built up to the link: the network was read.
    EXPECT_TRUE(Has(r.output, "reading routing description 3")) << r.output;
  }
}

}  // namespace
}  // namespace torva::test
