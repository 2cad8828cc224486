#!/usr/bin/python3
"""Independent evaluation of the comparison of routed with observed discharge
over the 21 time shifts -10..10: the routed series of two subbasins (their
runoff, which a routing element without channels and a zone without element
pass on unchanged), an observed file around them, and per shift the pairs
that count: observed above 0, a step counted only after the offset, the log
measures only where the routed value is above 0. Row j of the window at step
s holds the record s - 1 + j - 10 places after the start record, the start
record itself for places before it, nothing past the end of the file.
Writes the data and expected lines of tests/routing/abfluss_step_test.cpp:
python3 observed_fit.py > observed_fit_expected.inc (needs NumPy)
"""
import math

import numpy as np

STEPS = 40
OFFSET = 5          # rsqOffset: the sums start with step OFFSET + 1
BEFORE = 2          # records of the observed file before the start date
AFTER_END = 5       # records after the last step
MISSING = -9999.0

k = np.arange(STEPS)
# Subbasin 42: a smooth wave with a flood; subbasin 11 with dry steps.
q42 = np.round(1.0 + 0.5 * np.sin(k / 3.0) + 2.0 * np.exp(-((k - 15) / 3.0) ** 2), 6)
q11 = np.round(np.maximum(0.0, 0.8 * np.cos(k / 4.0) + 0.1 * (k % 3)), 6)

records = BEFORE + STEPS + AFTER_END
obs42 = np.full(records, MISSING)   # column 1: subbasin 42 three steps late
obs11 = np.full(records, MISSING)   # column 2: subbasin 11 with zeros and gaps
for r in range(records):
    s = r - BEFORE  # step index of the record (0 = start)
    if 3 <= s < STEPS + 3 and s - 3 < STEPS:
        obs42[r] = q42[s - 3]
    if 0 <= s < STEPS:
        obs11[r] = round(q11[s] * 1.1 + 0.05 * ((s * 7) % 5), 6)
        if s % 9 == 4:
            obs11[r] = 0.0
        if s % 11 == 6:
            obs11[r] = MISSING
    elif s >= STEPS:
        obs11[r] = 0.5


def window(obs, step, j):
    """Observed value of row j at step `step` (1-based)."""
    place = max(step - 1 + j - 10, 0) + BEFORE
    return obs[place] if place < records else MISSING


def measures(q, obs):
    lin, log = [], []
    for j in range(21):
        pairs = [(q[s - 1], window(obs, s, j)) for s in range(OFFSET + 1, STEPS + 1)]
        pairs = [(a, b) for a, b in pairs if b > 0]
        lin.append(np.array(pairs).reshape(-1, 2))
        log.append(np.log(np.array([(a, b) for a, b in pairs if a > 0]).reshape(-1, 2)))
    return lin, log


def r_square(p):
    if len(p) <= 2:
        return None
    d = p[:, 0] - p[:, 1]
    var_o = np.var(p[:, 1], ddof=1)
    if not var_o > 1e-12 * np.sum(p[:, 1] ** 2) / (len(p) - 1):
        return None
    return 1 - np.sum(d * d) / (len(p) - 1) / var_o


def coeff_var(p):
    if len(p) <= 2:
        return None
    d = p[:, 0] - p[:, 1]
    var_o = np.var(p[:, 1], ddof=1)
    if not var_o > 1e-12 * np.sum(p[:, 1] ** 2) / (len(p) - 1):
        return None
    return 1 - np.var(d, ddof=1) / var_o


def fmt(v):
    return "-9999.0000" if v is None else "%.4f" % v


lin42, log42 = measures(q42, obs42)
lin11, log11 = measures(q11, obs11)
blocks = [("lin. R-square", "LIN. R-SQUARE", lin42, lin11, r_square),
          ("log. R-square", "LOG. R-SQUARE", log42, log11, r_square),
          ("coeff.var.lin", "COEFF.VAR.LIN", lin42, lin11, coeff_var),
          ("coeff.var.log", "COEFF.VAR.LOG", log42, log11, coeff_var)]
lines = []
for label, zero_label, p42, p11, f in blocks:
    lines.append("----------------------")
    for j in range(21):
        # Zones in the table's order: 11, 23, 37, 42, 58.
        cols = [fmt(f(p11[j])), "-9999.0000", "-9999.0000", fmt(f(p42[j])), "-9999.0000"]
        lines.append("\\t".join([zero_label if j == 10 else label, str(j - 10)] + cols))
lines.append("----------------------")


def array(name, values):
    return "constexpr double %s[%d] = {%s};" % (name, len(values),
                                               ", ".join(repr(float(v)) for v in values))


print("// steps %d, offset %d, observed file from %d records before the start" %
      (STEPS, OFFSET, BEFORE))
print("constexpr int kFitSteps = %d;" % STEPS)
print("constexpr int kFitOffset = %d;" % OFFSET)
print("constexpr int kRecordsBeforeStart = %d;" % BEFORE)
print(array("kRunoff42", q42))
print(array("kRunoff11", q11))
print(array("kObserved42", obs42))
print(array("kObserved11", obs11))
print("constexpr const char* kFitBlockLines[] = {")
for line in lines:
    print('    "%s",' % line)
print("};")
