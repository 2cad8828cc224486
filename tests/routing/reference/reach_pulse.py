#!/usr/bin/python3
"""Independent evaluation of a single reach of a routing element whose table
has one delay (q_min = q_max, no spill): per sub-interval j
O(n,j) = c O(n-1,j) + (1-c) I delayed by delta sub-intervals, c = exp(-1/k),
the element's outflow the mean over j times the channel's area share.
Writes the expected values of tests/routing/routing_element_test.cpp:
python3 reach_pulse.py > reach_pulse_expected.inc (needs NumPy)
"""
import math

import numpy as np

from wq_table import manning

BASE, PULSE, PULSE_STEP, STEPS = 0.2, 1.7, 3, 60
SHARE = 0.75  # area share of the source zone in the element (0.75 of 1 km2)
# Channel: Bm = 10 m, Hm = 5 m, kSt = 30, I = 0.001, A = 50 km2, q = 100 l/s/km2.
Q, BM, HM, KST, SLOPE = 100 / 1000 * 50.0, 10.0, 5.0, 30.0, 0.001


def delay(length, dt, K, rows=2):
    # Rows from the top, each iteration starting where the one above ended;
    # row 1 (the last) is the one every lookup returns.
    v = 1.0
    for _ in range(rows):
        v, d, _r = manning(Q, BM, v, KST, math.sqrt(SLOPE))
        assert d <= HM
    t = length / v / 3600
    return int(t / 1 / dt * 60 * K)


def route(K, delta, k_hours):
    c = math.exp(-1 / k_hours)
    flat = np.full(STEPS * K, BASE)
    flat[PULSE_STEP * K:(PULSE_STEP + 1) * K] += PULSE
    # Before the first step the line and the storage hold the base.
    delayed = np.concatenate([np.full(delta, BASE), flat])[:STEPS * K]
    out = np.empty(STEPS * K)
    prev = np.full(K, BASE)
    for n in range(STEPS):
        cur = c * prev + (1 - c) * delayed[n * K:(n + 1) * K]
        out[n * K:(n + 1) * K] = cur
        prev = cur
    return SHARE * out.reshape(STEPS, K).mean(axis=1)


CASES = [("K1", 6300.0, 60.0, 1, 1.5), ("K4", 6300.0, 60.0, 4, 1.5)]
FAST = [("Fast0", 250.0, 60.0, 4), ("FastK", 2750.0, 60.0, 4)]

if __name__ == "__main__":
    print("// base %.17g, pulse %.17g in step %d, area share %.17g" % (BASE, PULSE, PULSE_STEP, SHARE))
    for name, length, dt, K, k in CASES:
        d = delay(length, dt, K)
        out = route(K, d, k)
        print("constexpr int kDelta%s = %d;" % (name, d))
        print("constexpr double kOutflow%s[%d] = {%s};" % (
            name, STEPS, ", ".join("%.17g" % x for x in out)))
    for name, length, dt, K in FAST:
        print("constexpr int kDelta%s = %d;" % (name, delay(length, dt, K)))
