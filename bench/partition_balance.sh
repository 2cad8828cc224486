#!/usr/bin/env bash
# The soil loop's balance over processes on the chain basin
# (bench/make_chain_basin.py, its rows of different cost) and the partition
# by measured row costs (bench/README.md, "Partition balance"). The
# Release-built torvavzo is not built here (see bench/chain_figures.sh).
# Usage:
#   bench/partition_balance.sh <build dir> [cells per side] [hours] [cost hours]
# defaults 300 x 300 cells, 48 hourly steps, row costs from a run of 6 steps.
# Every process of the runs takes one thread and the weight 1
# (MpiSpeedFactor.dat). In turn:
#  1. a one-process run of the cost hours with TORVA_SOIL_BALANCE=1: its
#     "soil row cost" lines become MpiRowCost.dat;
#  2. one process; 2 and 4 processes by cells and by the row costs with no
#     cells lent (TORVA_SOIL_LEND=off), and by cells with the soil cells lent
#     as the measured times ask (the default), each with TORVA_SOIL_BALANCE=1
#     (soil loop and wait per process);
#  3. four one-process runs at once (the machine's capacity for four).
# Prints the mean steps, the efficiencies against one process and against
# the copies, the waits, and whether every output file equals that of the
# one-process run.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
side=${2:-300}
hours=${3:-48}
cost_hours=${4:-6}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/torvavzo_scratch.sh"
export OMP_NUM_THREADS=1 TORVA_SOIL_BALANCE=1

"$python" "$here/make_chain_basin.py" "$scratch/basin" "$side" "$hours"
"$python" "$here/make_chain_basin.py" "$scratch/cost" "$side" "$cost_hours"
echo 1 >"$scratch/basin/MpiSpeedFactor.dat"
(cd "$scratch/cost" && "$vzo" basin.ctl -diagfile:run.xml >console.log 2>&1)
awk '/^soil row cost:/ {print $4, $5}' "$scratch/cost/console.log" >"$scratch/MpiRowCost.dat"
echo "chain basin $side x $side, $hours steps; row costs of $(wc -l <"$scratch/MpiRowCost.dat") rows from $cost_hours steps; $(uptime)"

# run <name> <processes> [cost|lend]: one timed run in a fresh copy of the
# basin; only "lend" lends soil cells.
run() {
  local dir="$scratch/$1" np=$2
  rm -rf "$dir" && cp -r "$scratch/basin" "$dir"
  [ "${3:-}" = cost ] && cp "$scratch/MpiRowCost.dat" "$dir/"
  if [ "${3:-}" = lend ]; then unset TORVA_SOIL_LEND; else export TORVA_SOIL_LEND=off; fi
  if [ "$np" = 0 ]; then
    "$python" "$here/time_run.py" "$dir" "$vzo" basin.ctl -diagfile:run.xml >"$dir/times"
  else
    "$python" "$here/time_run.py" "$dir" mpirun --allow-run-as-root --bind-to none \
      -x TORVA_SOIL_BALANCE -x OMP_NUM_THREADS ${TORVA_SOIL_LEND:+-x TORVA_SOIL_LEND} \
      -np "$np" "$vzo" basin.ctl \
      -diagfile:run.xml >"$dir/times"
  fi
}
mean() { awk '/step median/ {print $9}' "$scratch/$1/times"; }
report() {
  local name=$1 np=$2
  local m
  m=$(mean "$name")
  awk -v m="$m" -v one="$(mean one)" -v cap="$cap" -v np="$np" -v name="$name" 'BEGIN {
    printf "%-10s mean step %.3f s; against one process %.2f; against the copies %.2f\n",
      name, m, one / (np * m), cap / m }'
  grep "soil balance" "$scratch/$name/run.timed.log" | sed 's/^ *[0-9.]* /    /' | sort -k4n
  awk '/soil balance/ {gsub(",", ""); loop = $(NF - 4); wait = $(NF - 1);
    if (wait / loop > worst) worst = wait / loop} END {
    printf "    largest wait: %.1f %% of the soil loop\n", 100 * worst }' "$scratch/$name/run.timed.log"
  # The partition weighed by the row costs of the one-process run (48 steps,
  # measured apart from the cost file): what each strip's soil loop would
  # take on equal cores, and the largest wait that leaves, free of the load
  # of the moment.
  awk -v costs="$scratch/one/row_costs" 'BEGIN {
      while ((getline line < costs) > 0) { split(line, f, " "); cost[f[1]] = f[2] } }
    NR > 6 { r = NR - 6; n = 0; delete own
      for (c = 1; c <= NF; ++c) if ($c >= 0) { own[$c]++; ++n }
      for (p in own) t[p] += cost[r] * own[p] / n }
    END { max = 0; for (p in t) if (t[p] > max) max = t[p]
      worst = 0; line = ""
      for (p in t) { line = line sprintf(" %s: %.2f s", p, t[p]); if ((max - t[p]) / t[p] > worst) worst = (max - t[p]) / t[p] }
      printf "    by the row costs of the one-process run:%s; largest wait %.1f %%\n", line, 100 * worst }' \
    "$scratch/$name/output/MPIRegions_0"
  local plans
  plans=$(grep -c "soil cells lent from" "$scratch/$name/run.timed.log" || true)
  [ "$plans" -gt 0 ] && echo "    lending plans in force: $plans (the last: $(grep -o "soil cells lent from[^<]*" "$scratch/$name/run.timed.log" | tail -1))"
  # The owner grid and the soil's state per process differ by design.
  if diff -r -q -x 'MPIRegions*' -x 'soil_storage.ftz_*' "$scratch/one/output" \
    "$scratch/$name/output" >/dev/null
  then echo "    output files equal to the one-process run"
  else echo "    OUTPUT FILES DIFFER from the one-process run"
  fi
}

run one 0
awk '/soil row cost:/ {print $5, $6}' "$scratch/one/run.timed.log" >"$scratch/one/row_costs"
for i in 1 2 3 4; do run "copy$i" 0 & done
wait
# Four one-process runs at once: the time of four cores for one run each,
# 1 / sum(1 / t_i), against which a run of four processes is measured.
cap=$(for i in 1 2 3 4; do mean "copy$i"; done | awk '{s += 1 / $1} END {print 1 / s}')
run p2cells 2
run p2cost 2 cost
run p2lend 2 lend
run p4cells 4
run p4cost 4 cost
run p4lend 4 lend
echo "after the runs: $(uptime)"
echo "one process: mean step $(mean one) s; four copies at once: $(for i in 1 2 3 4; do mean "copy$i"; done | tr '\n' ' ')s (together $cap s a step)"
cap2=$(awk -v c="$cap" 'BEGIN {print 2 * c}')
cap=$cap2 report p2cells 2
cap=$cap2 report p2cost 2
cap=$cap2 report p2lend 2
report p4cells 4
report p4cost 4
report p4lend 4
