#!/usr/bin/python3
"""Recomputes the comparison blocks at the end of a routed-discharge table
from the table's rows and the observed-discharge file, independently of the
program, and compares them with the printed blocks.

Usage: routing_fit.py <table> <observed file> <zone> <observed column> <offset> [<pass>]

<zone> is the subbasin's position among the table's zone columns (1 first),
<observed column> the observed file's value column (1 first), <offset> the
steps before the sums start, <pass> which pass through the period of a
spin-up the comparison is recomputed from (1 first, "last" the last; a pass
starts with each row dated as the table's first row; all rows by default). Row j of the comparison at step s pairs the
routed value of step s with the observed record s - 1 + j - 10 places after
the record of the start date (the start record itself for places before it,
nothing past the end of the file); a pair counts when the observed value is
above 0, in the logarithmic blocks only when the routed value is too. Exits
with 1 when a printed value differs from the recomputed one by more than one
unit of its last digit and what the rounding of the table's routed values to
five decimals can move it (and prints the lines).
"""

import math
import sys


def table(path):
    rows, blocks = [], {}
    for line in open(path):
        parts = line.split()
        if len(parts) > 5 and parts[0].isdigit() and len(parts[0]) == 4:
            rows.append(((int(parts[0]), int(parts[1]), int(parts[2]), int(parts[3])),
                         [float(v) for v in parts[4:]]))
        elif parts and parts[0] in ("lin.", "log.", "LIN.", "LOG.", "coeff.var.lin",
                                    "coeff.var.log", "COEFF.VAR.LIN", "COEFF.VAR.LOG"):
            cut = line.rstrip("\n").split("\t")
            label = cut[0].lower()
            blocks[(label, int(cut[1]))] = [float(v) for v in cut[2:]]
    return rows, blocks


def observed(path, column):
    records = []
    for line in open(path):
        parts = line.split()
        if parts and parts[0].isdigit():
            y, m, d, h = (int(v) for v in parts[:4])
            records.append(((y + 1900 if y <= 999 else y, m, d, h), float(parts[3 + column])))
    return records


def measure(pairs, kind, spread):
    """The measure of the pairs and how far it can move while every routed
    value moves within its `spread` (half a unit of its printed digits)."""
    if len(pairs) <= 2:
        return -9999.0, 0.0
    n = len(pairs)
    obs = [b for _, b in pairs]
    diff = [a - b for a, b in pairs]
    mean_o = sum(obs) / n
    var_o = sum((b - mean_o) ** 2 for b in obs) / (n - 1)
    if not var_o > 1e-12 * sum(b * b for b in obs) / (n - 1):
        return -9999.0, 0.0
    centre = 0.0 if kind == "r-square" else sum(diff) / n
    value = 1.0 - sum((x - centre) ** 2 for x in diff) / (n - 1) / var_o
    slack = sum(2.0 * abs(x - centre) * e for x, e in zip(diff, spread)) / (n - 1) / var_o
    return value, slack


def main():
    path, obs_path, zone, column, offset = sys.argv[1:6]
    zone, column, offset = int(zone), int(column), int(offset)
    rows, blocks = table(path)
    if len(sys.argv) > 6:
        starts = [i for i, r in enumerate(rows) if r[0] == rows[0][0]]
        which = len(starts) if sys.argv[6] == "last" else int(sys.argv[6])
        end = starts[which] if which < len(starts) else len(rows)
        rows = rows[starts[which - 1]:end]
    records = observed(obs_path, column)
    start = [r[0] for r in records].index(rows[0][0])
    series = [values[zone - 1] for _, values in rows]
    failures = 0
    for j in range(21):
        pairs = []
        for s in range(offset + 1, len(series) + 1):
            place = start + max(s - 1 + j - 10, 0)
            o = records[place][1] if place < len(records) else -9999.0
            if o > 0:
                pairs.append((series[s - 1], o))
        # Half a unit of the table's five decimals, on the logarithm scaled by 1/q.
        half = 0.5e-5
        logs = [(math.log(a), math.log(b)) for a, b in pairs if a > 0]
        log_spread = [half / a for a, _ in pairs if a > 0]
        lin_spread = [half] * len(pairs)
        expected = {"lin. r-square": measure(pairs, "r-square", lin_spread),
                    "log. r-square": measure(logs, "r-square", log_spread),
                    "coeff.var.lin": measure(pairs, "coeff", lin_spread),
                    "coeff.var.log": measure(logs, "coeff", log_spread)}
        for label, (value, slack) in expected.items():
            printed = blocks[(label, j - 10)][zone - 1]
            if abs(printed - value) > 1.0001e-4 + slack:
                failures += 1
                print("%s shift %d: printed %.4f, recomputed %.6f" % (label, j - 10, printed,
                                                                      value))
    print("%d rows, %d shifts compared, %d failures" % (len(rows), 21, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
