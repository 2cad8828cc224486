#!/usr/bin/python3
"""Recomputes a lake's water-level/volume table from the terrain, the lake
grid and the ponding capacities (in m) and compares it with the table file
the run wrote (six significant digits).

Usage: lake_wv_table.py elevation.asc lakes.asc capacity.asc code W_V_Table_NN.dat
Prints "<rows> rows, <failures> failures"; exits 1 on any failure.
"""
import math
import sys

import numpy as np


def grid(path):
    with open(path) as f:
        header = dict(next(f).split() for _ in range(6))
    return np.loadtxt(path, skiprows=6), float(header["cellsize"])


def table(dem, lake, capacity, code, cellsize):
    cells = lake == code
    terrain = dem[cells]
    top = (terrain + capacity[cells]).max()
    bottom = terrain.min()
    h = top - bottom
    tol = 1e-6
    if h + tol >= 4.0:
        fine = 400
        below = h - 4.0
        if below + tol >= 10.0:
            medium, coarse = 500, max(0, math.ceil((below - 10.0 - tol) / 0.05))
        else:
            medium, coarse = int((below + tol) / 0.02), 0
    else:
        fine, medium, coarse = max(1, int((h + tol) / 0.01)), 0, 0
    levels = ([top - j * 0.01 for j in range(fine)]
              + [top - 4.0 - j * 0.02 for j in range(medium)]
              + [top - 14.0 - j * 0.05 for j in range(coarse)] + [bottom])
    volumes = [cellsize ** 2 * np.clip(w - terrain, 0.0, None).sum() for w in levels[:-1]] + [0.0]
    return levels, volumes


def main():
    dem, cellsize = grid(sys.argv[1])
    lake, _ = grid(sys.argv[2])
    capacity, _ = grid(sys.argv[3])
    levels, volumes = table(dem, lake, capacity, float(sys.argv[4]), cellsize)
    with open(sys.argv[5]) as f:
        lines = f.read().splitlines()
    rows = [tuple(float(x) for x in line.split("\t")) for line in lines[2:] if line]
    failures = 0 if len(rows) == len(levels) else 1
    for (level, volume), w, v in zip(rows, levels, volumes):
        for printed, exact in ((level, w), (volume, v)):
            if abs(printed - exact) > 5e-6 * abs(exact) + 1e-9:
                failures += 1
                print("printed %r, computed %r" % (printed, exact))
    print("%d rows, %d failures" % (len(rows), failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
