#!/usr/bin/env bash
# Counts the MPI calls of a torvavzo run per kind and per calling function
# (bench/mpi_call_count.c, preloaded through the MPI profiling interface).
# Usage: bench/mpi_call_count.sh <run directory> <control file> [processes] [steps]
# Runs torvavzo from $TORVA_BUILD_DIR (default build/) in the run directory
# and prints the totals, per step when the number of steps is given, and the
# twenty busiest calling sites.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TORVA_BUILD_DIR:-$root/build}
dir=$1 control=$2 processes=${3:-3} steps=${4:-1}
lib=$build/bench/libmpi_call_count.so
mkdir -p "$(dirname "$lib")"
mpicc -O2 -shared -fPIC -o "$lib" "$root/bench/mpi_call_count.c" -ldl
out=$dir/mpi_calls.txt
(cd "$dir" && OMPI_MCA_mpi_yield_when_idle=1 MPI_CALL_COUNT_OUT=$out \
  mpirun --allow-run-as-root --oversubscribe -np "$processes" -x LD_PRELOAD="$lib" \
  -x MPI_CALL_COUNT_OUT "$build/src/torvavzo" "$control" -diagfile:run.xml >run.log 2>&1)
awk -v steps="$steps" '$1 == "total" { printf "%-10s %8d  %8.1f per step\n", $2, $3, $3 / steps }' "$out"
echo "busiest sites (calls per step, callers innermost first):"
grep '^site' "$out" | head -20 | while read -r _ kind count frames; do
  names=()
  for f in $frames; do
    module=${f%+*} offset=${f##*+}
    case $module in *torvavzo) ;; *) continue ;; esac
    names+=("$(addr2line -f -C -e "$module" "$offset" | head -1 | sed 's/(.*//')")
  done
  printf '%-9s %7.1f  %s\n' "$kind" "$(echo "$count / $steps" | bc -l)" "$(IFS='<'; echo "${names[*]:0:4}" | sed 's/</ < /g')"
done
