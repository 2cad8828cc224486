#!/bin/sh
# Scaling of the groundwater solver over MPI processes (one thread each):
# runs torva_gw_mpi_bench on 1, 2 and 4 processes and prints the efficiency
# t1 / (P x tP) of each. Usage: bench/gw_mpi_scaling.sh [build-dir] [bench args]
# Run it on an idle machine; note `uptime` beside the figures.
set -e
build=${1:-build-bench}
[ $# -gt 0 ] && shift
bench="$build/bench/torva_gw_mpi_bench"
uptime
t1=
for np in 1 2 4; do
  line=$(OMP_NUM_THREADS=1 mpirun --allow-run-as-root --oversubscribe --bind-to none -np "$np" \
    "$bench" "$@" | tail -n 1)
  echo "$line"
  t=$(echo "$line" | sed -n 's/.*: \([0-9.]*\) s per solve.*/\1/p')
  [ -z "$t1" ] && t1=$t
  echo "  efficiency on $np: $(echo "$t1 / ($np * $t)" | bc -l | cut -c1-5)"
done
uptime
