#!/bin/sh
# Set-up and step of torvavzo on the large basin with 1 and 8 threads and on
# 1, 2 and 4 processes of one thread each (bench/README.md). Usage:
#   bench/basin_scaling.sh <basin directory> [build directory]
# The basin comes from bench/make_large_basin.py; run on an idle machine and
# note `uptime` beside the figures. Each case runs three times.
set -e
basin=${1:?basin directory}
build=$(cd "${2:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
vzo="$build/src/torvavzo"
run() {
  label=$1
  shift
  for i in 1 2 3; do
    rm -rf "$basin/output" && mkdir "$basin/output"
    echo "$label: $(python3 "$here/time_run.py" "$basin" "$@" basin.ctl -diagfile:run.xml)"
  done
}
uptime
OMP_NUM_THREADS=1 run "1 process, 1 thread " "$vzo"
OMP_NUM_THREADS=8 run "1 process, 8 threads" "$vzo"
for np in 2 4; do
  OMP_NUM_THREADS=1 run "$np processes, 1 thread" mpirun --allow-run-as-root --bind-to none -np "$np" "$vzo"
done
uptime
