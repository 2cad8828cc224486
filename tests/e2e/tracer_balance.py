#!/usr/bin/python3
"""Balance of a non-evaporating tracer of the Richards soil model per
subbasin over a run, from the files the run wrote.

Usage: tracer_balance.py <basin dir> <start dir> <end dir> <input conc>
                         <stack> <tracer statistic> <total runoff statistic>

<basin dir> holds zones.asc; <start dir> the tracer stack and the storage
content file ("soil_storage.ftz_0") the run started from; <end dir> the
run's output: the same at its end, the run sum of the water input
("precipitation_grid.sum") and the statistics of the total runoff [mm] and
of its tracer concentration. The water reaching the ground carries <input
conc> per litre.

Per subbasin (means over its cells, in litres per m2 times the
concentration): what came in with the water input, less what left with the
total runoff (runoff times its concentration, step by step), less the
change of the store: the soil's tracer stack (surface and layers), the
flow-time zones not yet released and the linear storages of direct runoff
and interflow (content = outflow * b / (1 - b), b = exp(-dt / k), k in minutes). Prints
one line per subbasin; exits with 1 when a residual exceeds what the
printed digits of the tables can explain.
"""

import math
import os
import re
import sys

import numpy as np

from soil_balance import NODATA, ascii_grid, binary_grid, binary_stack

STEP_MINUTES = 60.0


def statistic_rows(path):
    """The value rows of a statistics table: one list of subbasin values
    (without the total column) per date."""
    rows = []
    for line in open(path).read().splitlines()[3:]:
        fields = line.split()
        if len(fields) > 5:
            rows.append([float(v) for v in fields[4:-1]])
    return rows


def runoff_state(path, tracer):
    """From the soil model's section of a storage content file: the
    constants kelsqd and kelsqi per subbasin, and per subbasin the
    records of the flow-time zones and the outflows of the two storages, of
    the water (0) and of `tracer`."""
    text = open(path).read()
    section = text[text.index("[unsatzon_model]"):]
    lines = section.splitlines()
    kelsqd = [float(v) for v in lines[3].split("(")[0].split()]  # [min]
    kelsqi = [float(v) for v in lines[4].split("(")[0].split()]
    blocks = {}
    t = None
    for line in lines:
        m = re.match(r"\s*(\d+) \(0=runoff", line)
        if m:
            t = int(m.group(1))
            blocks[t] = {}
            continue
        if t is None:
            continue
        m = re.match(r"\s*(\d+) (\d+) \(zone", line)
        if m:
            z = int(m.group(1))
            blocks[t][z] = {"qd": [], "qi": []}
            continue
        m = re.match(r"(.*)\((zoneFZT_QD|zoneFZT_QI)", line)
        if m:
            rec = [float(v) for v in m.group(1).split()]
            blocks[t][z]["qd" if m.group(2).endswith("QD") else "qi"].append(rec)
            continue
        m = re.match(r"(\S+) \((QDd|QIi)\[(\d+)\]\[(\d+)\]\)", line)
        if m:
            blocks[int(m.group(3))][int(m.group(4))][m.group(2)] = float(m.group(1))
    return kelsqd, kelsqi, blocks[0], blocks[tracer]


def runoff_store(path, tracer):
    """Tracer per subbasin held by the runoff concentration [mean l/m2 * c]:
    the flow-time records after the first (released in the last step), and
    the two linear storages. A record is released as the mean over all the
    subbasin's cells (the weights of the first record, K times the cells'),
    its tracer as the ratio of its sums: so a record k holds its tracer sum
    times K (its water's sum over its tracer weights) over those weights."""
    kelsqd, kelsqi, water, conc = runoff_state(path, tracer)
    store = {}
    for z in water:
        parts = []
        for key in ("qd", "qi"):
            weights = water[z][key][0][4]
            for w, c in list(zip(water[z][key], conc[z][key]))[1:]:
                if c[4] > 0.0:
                    parts.append(c[1] * (w[1] / c[4]) / weights)
        for key, k in (("QDd", kelsqd[z - 1]), ("QIi", kelsqi[z - 1])):
            b = math.exp(-STEP_MINUTES / k) if k > 0.0 else 0.0
            parts.append(water[z][key] * conc[z][key] * b / (1.0 - b))
        # The amount, and what the six digits of its numbers leave open.
        store[z] = (sum(parts), sum(1.5e-5 * abs(p) for p in parts))
    return store


def main():
    basin, start, end, conc, stack_name, tracer_stat, qg_stat = sys.argv[1:8]
    conc = float(conc)
    zones = ascii_grid(os.path.join(basin, "zones.asc"))
    cells = zones != NODATA
    water_input = binary_grid(os.path.join(end, "precipitation_grid.sum"))
    stacks = [binary_stack(os.path.join(d, stack_name)) for d in (start, end)]
    change = np.where(cells, (stacks[1] - stacks[0]).sum(axis=2), 0.0)
    runoff = [statistic_rows(os.path.join(end, qg_stat)),
              statistic_rows(os.path.join(end, tracer_stat))]
    if len(runoff[0]) != len(runoff[1]) or not runoff[0]:
        raise SystemExit("the two statistics have different rows")
    held = [runoff_store(os.path.join(d, "soil_storage.ftz_0"), 1) for d in (start, end)]

    failed = False
    for i, z in enumerate(sorted(set(zones[cells].astype(int)))):
        m = zones == z
        n = float(m.sum())
        into = conc * float(water_input[m].sum()) / n
        out = sum(q[i] * c[i] for q, c in zip(*runoff))
        soil = float(change[m].sum()) / n
        concentration = held[1][i + 1][0] - held[0][i + 1][0]
        residual = into - out - soil - concentration
        # Six decimals of the runoff [mm] times the concentration, and six
        # digits of the concentration times the runoff, each step.
        rounding = sum(5e-7 * abs(c[i]) + 5e-6 * abs(c[i]) * q[i] for q, c in zip(*runoff))
        rounding += held[0][i + 1][1] + held[1][i + 1][1]
        print("subbasin %d: input %.6f runoff %.6f soil change %.6f runoff store change %.6f "
              "residual %.3e (rounding %.1e)" % (z, into, out, soil, concentration, residual,
                                                 rounding))
        failed = failed or not abs(residual) <= rounding + 1e-9 * into
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
