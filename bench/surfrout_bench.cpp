// One routing sub-step of the surface routing (`surfaceroutingclass::step`
// with a soil sub-step as long as one routing sub-step: the take-over of
// "directflow", slope, weights and discharges or the conductances and the
// head iterations, the exchange of the water, the filling of the cascades)
// of flow-path method 3 or 6 on a grid of rows x cols cells, built as the
// tests build the model. Its own program, run by hand, also under mpirun:
//
//   OMP_NUM_THREADS=T [mpirun -np P] torva_surface_bench [method [rows [cols [repeats
//     [iterations]]]]]
//
// The terrain is a tilted plane with a gentle wave across it and a river
// every 50 columns; 5 mm stand on every cell. Method 6 runs `iterations`
// head iterations (default 10, no tolerance stops them earlier). The best
// and the median of `repeats` sub-steps count (after one not timed). Process 0 prints processes,
// threads, cells, seconds per sub-step (slowest process; best, then
// median), cells per second in all and per core (process x thread) of the
// best, and the CPU seconds of all threads
// of process 0 in that sub-step (threads waiting for others spin or sleep as
// OMP_WAIT_POLICY says, so compare runs of one policy), and a checksum of
// the heads, "directflow" and both stacks of process 0's cells after the
// last sub-step, to compare the results of two builds or thread counts bit
// for bit.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "grids/distribution.h"
#include "surfrout_fixture.h"

namespace {

using torva::ModelDate;
using torva::surfaceroutingclass;

// CPU seconds of all threads of this process so far.
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// FNV-1a over the bits of a value.
void Mix(std::uint64_t& hash, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int k = 0; k < 8; ++k) {
    hash ^= (bits >> (8 * k)) & 0xffu;
    hash *= 1099511628211ull;
  }
}

class Basin : public torva::test::SurfaceRoutingTest {
 public:
  void TestBody() override {}

  int Run(int method, int rows, int cols, int repeats, int iterations) {
    std::vector<double> zones(std::size_t(rows) * std::size_t(cols), 1.0), z(zones.size());
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c)
        z[std::size_t(r - 1) * std::size_t(cols) + std::size_t(c - 1)] =
            1000.0 - 0.5 * c + 0.2 * r + 2.0 * std::sin(0.05 * r);
    Init(rows, cols, zones, z);
    Partition();
    torva::Matrix2& depth = Grid("river_depth");
    torva::Matrix2& width = Grid("river_width");
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c) depth[r][c] = width[r][c] = c % 50 == 0 ? 1.0 : 0.0;
    torva::test::Section s;
    s.flow_path = method;
    s.interval = 1;
    s.shortest = 60.0;
    s.longest = 60.0;
    s.velocity_iterations = iterations;
    s.velocity_tolerance = 0.0;
    auto m = Build(s);
    std::vector<torva::TracerDescription> none(1);
    m->InitTracers(0, none, statistics_);
    std::vector<double> zero(2, 0.0);
    m->SetQBb(&zero);
    m->SetKelsqd(&zero);
    m->SetKelsqi(&zero);
    torva::Matrix2& df = Grid("directflow");
    const ModelDate date{1, 1, 5, 2020};
    double best = 1e300;
    std::vector<double> times;
    double best_cpu = 0.0;
    for (int k = 0; k <= repeats; ++k) {
      torva::ForEachOwnCell(m->cells(), [&](int r, int c) { df[r][c] = 5.0; });
      torva::par::Barrier();
      const double cpu_start = ProcessCpuSeconds();
      const auto start = std::chrono::steady_clock::now();
      m->step(date);
      const double mine =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double cpu = ProcessCpuSeconds() - cpu_start;
      const double slowest = torva::par::ReduceMax(mine);
      if (k > 0) times.push_back(slowest);
      if (k > 0 && slowest < best) {
        best = slowest;
        best_cpu = cpu;
      }
    }
    std::uint64_t hash = 14695981039346656037ull;
    const torva::Matrix2& head = *m->grid("SurfaceRoutingHead");
    torva::ForEachOwnCell(m->cells(), [&](int r, int c) {
      Mix(hash, head[r][c]);
      Mix(hash, df[r][c]);
      for (int l = 0; l <= 8; ++l) {
        Mix(hash, m->fluxes_stack()[r][c][l]);
        Mix(hash, m->velocity_stack()[r][c][l]);
      }
    });
    std::sort(times.begin(), times.end());
    const double median = times.empty() ? 0.0 : times[times.size() / 2];
    const double cells = double(rows) * double(cols);
    const int cores = torva::par::Size() * omp_get_max_threads();
    if (torva::par::Rank() == 0)
      std::printf(
          "method %d processes %d threads %d cells %.0f s/substep %.4f median %.4f cells/s %.3g "
          "per core %.3g cpu s %.4f checksum %016llx\n",
          method, torva::par::Size(), omp_get_max_threads(), cells, best, median, cells / best,
          cells / best / cores, best_cpu, static_cast<unsigned long long>(hash));
    m->FinishModel(0);
    return 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  torva::par::Init(&argc, &argv);
  const int method = argc > 1 ? std::atoi(argv[1]) : 3;
  const int rows = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int cols = argc > 3 ? std::atoi(argv[3]) : 1000;
  const int repeats = argc > 4 ? std::atoi(argv[4]) : 5;
  const int iterations = argc > 5 ? std::atoi(argv[5]) : 10;
  int code = 0;
  {
    Basin basin;
    code = torva::test::FatalCode([&] { basin.Run(method, rows, cols, repeats, iterations); }, 0);
  }
  torva::par::Finalize();
  return code;
}
