#!/usr/bin/env bash
# The thread efficiency of a benchmark against two references:
#  - one thread alone (t1): efficiency t1 / (N x tN);
#  - N one-thread copies of the benchmark running at once (the machine's own
#    capacity when every core is busy): their times t_i give the time of the
#    N cores together, 1 / sum(1 / t_i), and the efficiency is that / tN.
# On a machine whose cores slow each other down when all are busy (cores of a
# virtual machine that share physical cores, power limits), the second
# reference shows what the threads lose to sharing the work, the first also
# what the machine loses. Usage (from the source directory, build-bench built
# with -DTORVA_BENCH=ON):
#   TORVA_BASIN=/tmp/basin bench/rate_reference.sh step BM_BasinStep [N]
#   bench/rate_reference.sh surface 6 [N]     # torva_surface_bench M 1000 1000 R
# R sub-steps per run (REPEATS, default 5): their median counts.
set -euo pipefail
kind=${1:?step or surface}
what=${2:?benchmark name or flow-path method}
n=${3:-8}
build=$(cd "${BUILD:-build-bench}" && pwd)
# Waiting threads sleep unless OMP_WAIT_POLICY says otherwise; "default"
# leaves libgomp's own choice (spin a while, then sleep).
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
[ "$OMP_WAIT_POLICY" = default ] && unset OMP_WAIT_POLICY
repeats=${REPEATS:-5}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# time_of T: one time per iteration in ms with T threads (median of 5).
time_of() {
  case $kind in
    step)
      OMP_NUM_THREADS=$1 "$build/bench/torva_bench" --benchmark_filter="^$what/$1/" \
        --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
        awk '/_median/ {print $2}'
      ;;
    surface)
      # The model writes its log into the working directory.
      local dir
      dir=$(mktemp -d -p "$scratch")
      (cd "$dir" && OMP_NUM_THREADS=$1 "$build/bench/torva_surface_bench" "$what" 1000 1000 "$repeats") |
        awk '{for (i = 1; i < NF; ++i) if ($i == "median") print 1000 * $(i + 1)}'
      ;;
    *)
      echo "unknown kind $kind" >&2
      exit 2
      ;;
  esac
}
uptime
for i in $(seq 1 "$n"); do time_of 1 >"$scratch/copy$i" & done
wait
copies=$(cat "$scratch"/copy* | tr '\n' ' ')
tn=$(time_of "$n")
t1=$(time_of 1)
uptime
awk -v copies="$copies" -v tn="$tn" -v t1="$t1" -v n="$n" 'BEGIN {
  k = split(copies, t, " "); s = 0
  for (i = 1; i <= k; ++i) s += 1 / t[i]
  printf "%d one-thread copies at once: %s ms, together %.2f ms per iteration\n", k, copies, 1 / s
  printf "%d threads: %.2f ms; one thread alone: %.1f ms\n", n, tn, t1
  printf "efficiency against one thread alone: %.3f; against the copies: %.3f\n", t1 / (n * tn), (1 / s) / tn
}'
