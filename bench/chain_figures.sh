#!/usr/bin/env bash
# The figures of the whole torvavzo chain (bench/README.md, "Current
# figures"): the chain basin of bench/make_chain_basin.py (every sub-model of
# the chain on) run by the Release-built torvavzo, which this script does not
# build. Build it first (from the source directory):
#   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTORVA_BENCH=ON
#   cmake --build build-bench -j
# Usage:
#   bench/chain_figures.sh <build dir> [cells per side] [hours] [memory side] [memory hours]
# defaults 300 x 300 cells and 48 hourly steps; the memory per cell on a
# 1000 x 1000 chain of 2 steps (memory side 0: not measured). Prints the
# cell-steps per second (cells / mean step, the set-up left out) of one
# thread, 8 threads and 4 processes of one thread each; one process of one
# thread started by mpirun, with its default binding and with --bind-to none,
# against the plain start; the machine's own capacity, 8 one-thread runs at
# once (bench/rate_reference.sh); the efficiencies against it and against
# one thread alone; the share of a step per sub-model (progress lines of the
# one-thread run, bench/time_run.py); the peak memory per cell (/usr/bin/time
# -v). About 10 minutes on an idle 8-core machine; run it idle and note the
# load averages it prints.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
side=${2:-300}
hours=${3:-48}
mem_side=${4:-1000}
mem_hours=${5:-2}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/torvavzo_scratch.sh"
[ "$OMP_WAIT_POLICY" = default ] && unset OMP_WAIT_POLICY

"$python" "$here/make_chain_basin.py" "$scratch/basin" "$side" "$hours"
cells=$((side * side))

# run <directory> <label> <command...>: one timed run in a fresh copy of the
# basin; prints the time_run.py lines with the label, keeps them in
# <directory>/times.
run() {
  local dir=$1 label=$2
  shift 2
  rm -rf "$dir" && cp -r "$scratch/basin" "$dir"
  "$python" "$here/time_run.py" --shares "$dir" "$@" basin.ctl -diagfile:run.xml >"$dir/times"
  sed "s/^/$label: /" "$dir/times"
}
# The cell-steps per second of a run from its mean step.
rate() { awk -v c="$cells" '/step median/ {print c / $9}' "$1/times"; }

echo "chain basin $side x $side, $hours hourly steps, $(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc) cores; $(uptime)"
OMP_NUM_THREADS=1 run "$scratch/t1" "1 thread" /usr/bin/time -v -o "$scratch/t1.mem" "$vzo"
OMP_NUM_THREADS=8 run "$scratch/t8" "8 threads" "$vzo"
OMP_NUM_THREADS=1 run "$scratch/p4" "4 processes" \
  mpirun --allow-run-as-root --bind-to none -np 4 "$vzo"
OMP_NUM_THREADS=1 run "$scratch/m1" "mpirun, 1 process" mpirun --allow-run-as-root -np 1 "$vzo"
OMP_NUM_THREADS=1 run "$scratch/m1n" "mpirun --bind-to none, 1 process" \
  mpirun --allow-run-as-root --bind-to none -np 1 "$vzo"
for i in 1 2 3 4 5 6 7 8; do
  OMP_NUM_THREADS=1 run "$scratch/c$i" "copy $i" "$vzo" >/dev/null &
done
wait
echo "after the runs: $(uptime)"

r1=$(rate "$scratch/t1")
r8=$(rate "$scratch/t8")
rp=$(rate "$scratch/p4")
rm1=$(rate "$scratch/m1")
rm1n=$(rate "$scratch/m1n")
copies=$(for i in 1 2 3 4 5 6 7 8; do rate "$scratch/c$i"; done | tr '\n' ' ')
awk -v r1="$r1" -v r8="$r8" -v rp="$rp" -v rm1="$rm1" -v rm1n="$rm1n" -v copies="$copies" 'BEGIN {
  k = split(copies, c, " "); cap = 0
  for (i = 1; i <= k; ++i) cap += c[i]
  printf "cell-steps/s: 1 thread %.0f; 8 threads %.0f (%.0f per thread); 4 processes %.0f (%.0f per process)\n", r1, r8, r8 / 8, rp, rp / 4
  printf "rate reference, %d one-thread runs at once: %s cell-steps/s, together %.0f (%.0f per core)\n", k, copies, cap, cap / k
  printf "efficiency at 8 threads: %.3f against the copies, %.3f against one thread alone\n", r8 / cap, r8 / (8 * r1)
  printf "efficiency at 4 processes: %.3f against the copies, %.3f against one thread alone\n", rp / (4 * cap / k), rp / (4 * r1)
  printf "one process by mpirun against the plain start: %.3f (default binding), %.3f (--bind-to none)\n", rm1 / r1, rm1n / r1
}'
grep "shares" "$scratch/t1/times" | sed 's/^/1 thread: /'
peak=$(awk -F': ' '/Maximum resident/ {print $2}' "$scratch/t1.mem")
echo "peak memory, 1 thread, $side x $side: $peak kB, $(awk -v p="$peak" -v c="$cells" 'BEGIN {printf "%.2f", p / c}') kB per cell"
if [ "$mem_side" -gt 0 ]; then
  "$python" "$here/make_chain_basin.py" "$scratch/mem" "$mem_side" "$mem_hours"
  (cd "$scratch/mem" && OMP_NUM_THREADS=8 /usr/bin/time -v -o ../mem.txt "$vzo" basin.ctl \
    -diagfile:run.xml >console.log 2>&1) || { echo "the $mem_side x $mem_side run failed" >&2; exit 1; }
  peak=$(awk -F': ' '/Maximum resident/ {print $2}' "$scratch/mem.txt")
  echo "peak memory, 8 threads, $mem_side x $mem_side, $mem_hours steps: $peak kB, $(awk -v p="$peak" -v c="$((mem_side * mem_side))" 'BEGIN {printf "%.2f", p / c}') kB per cell"
fi
