#!/usr/bin/env bash
# The example on shared cores (bench/README.md, "Shared cores"): wall clock of
# whole runs of examples/valley/valley.ctl, one process of one thread, one of
# two threads, one of eight, and three processes of two threads each, while
# <busy> other processes keep cores busy (endless loops of the shell, started
# here and stopped at the end; 0 for an idle machine). The configurations take
# turns, <rounds> times, so that a change of the machine's load touches each
# alike. Usage (from the source directory):
#   bench/shared_cores.sh <build dir> [busy] [rounds]
# Prints one line per run and the median of each configuration.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
busy=${2:-8}
rounds=${3:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
vzo="$build/src/torvavzo"
[ -x "$vzo" ] || { echo "no $vzo: build it first" >&2; exit 2; }
scratch=$(mktemp -d)
loops=()
stop() {
  if ((${#loops[@]} > 0)); then kill "${loops[@]}" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap stop EXIT

for ((i = 0; i < busy; ++i)); do
  (while :; do :; done) &
  loops+=($!)
done

configs=("1 process, 1 thread|1|1" "1 process, 2 threads|1|2" "1 process, 8 threads|1|8"
         "3 processes of 2 threads|3|2")
echo "example valley.ctl, $busy busy loops, $rounds rounds; $(uptime)"
for ((round = 1; round <= rounds; ++round)); do
  for k in "${!configs[@]}"; do
    IFS='|' read -r label processes threads <<<"${configs[$k]}"
    dir="$scratch/run"
    rm -rf "$dir" && cp -r "$root/examples/valley" "$dir" && mkdir -p "$dir/output"
    command=("$vzo")
    if [ "$processes" -gt 1 ]; then
      command=(mpirun --allow-run-as-root --oversubscribe --bind-to none -np "$processes" "$vzo")
    fi
    start=$(date +%s.%N)
    (cd "$dir" && OMP_NUM_THREADS=$threads "${command[@]}" valley.ctl >console.log 2>&1) ||
      { echo "$label: the run failed (see $dir/console.log)" >&2; exit 1; }
    seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN {printf "%.2f", e - s}')
    echo "$label: $seconds s"
    echo "$seconds" >>"$scratch/times_$k"
  done
done
echo "after the runs: $(uptime)"
for k in "${!configs[@]}"; do
  IFS='|' read -r label _ _ <<<"${configs[$k]}"
  echo "$label: median $(sort -g "$scratch/times_$k" | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}') s"
done
