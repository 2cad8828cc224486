// Several threads in every row loop (not only where they are faster), rows
// handed out one at a time so that the threads interleave; the settings of
// before come back when the object goes.
#pragma once

#include <omp.h>

#include "core/parallel_rows.h"

namespace torva::test {

class ThreadTeam {
 public:
  explicit ThreadTeam(int threads) {
    threads_ = omp_get_max_threads();
    omp_get_schedule(&schedule_, &chunk_);
    omp_set_num_threads(threads);
    omp_set_schedule(omp_sched_dynamic, 1);
    SetRowTeams(RowTeams::kTeam);
  }
  ~ThreadTeam() {
    omp_set_num_threads(threads_);
    omp_set_schedule(schedule_, chunk_);
    SetRowTeams(RowTeams::kAdaptive);
  }
  ThreadTeam(const ThreadTeam&) = delete;
  ThreadTeam& operator=(const ThreadTeam&) = delete;

 private:
  int threads_ = 1;
  omp_sched_t schedule_ = omp_sched_static;
  int chunk_ = 0;
};

}  // namespace torva::test
