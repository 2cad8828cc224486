#!/usr/bin/python3
"""Water balance of the Richards soil model per subbasin over a run, from the
double-precision binary grids and stacks the run wrote.

Usage: soil_balance.py <basin dir> <start state dir> <end dir>

<basin dir> holds zones.asc, soil_types.asc and soil_table.txt; <start state
dir> the state stack "theta" and grid "ponding" the run started from; <end
dir> the run's output: the same state at its end and the run sums (".sum") of
the water input, the real transpiration of layer 1, the real evaporation and
the direct runoff, interflow and base flow of the cells. Prints one line per
subbasin: input, evapotranspiration, runoff, storage change [mm summed over
the subbasin's cells] and the residual relative to the input; exits with 1
when a residual exceeds 1e-9 of the input, or when the mean soil water the
model logged at the end of the run ("modell_0.log" in <basin dir>) is not
that of the theta stack.
"""

import os
import re
import sys

import numpy as np

NODATA = -9999.0


def ascii_grid(path):
    with open(path) as f:
        lines = f.read().splitlines()
    return np.array([[float(v) for v in line.split()] for line in lines[6:] if line.strip()])


def binary_values(path):
    values = np.fromfile(path, dtype="<f8")
    header = values[:12]
    if header[5] != NODATA:
        raise SystemExit("%s: not a double-precision binary grid" % path)
    return header, values[12:]


def binary_grid(path):
    header, values = binary_values(path)
    ncols, nrows = int(header[0]), int(header[1])
    return values.reshape(nrows, ncols)


def binary_stack(path):
    header, values = binary_values(path)
    ncols, nrows, levels = int(header[0]), int(header[1]), int(header[11])
    return values.reshape(nrows, ncols, levels + 1)


def layer_thicknesses(path):
    """Per soil code the thickness of every layer [m], from the horizons."""
    text = open(path).read()
    soils = {}
    for code, body in re.findall(r"^(\d+)\s+\S+\s*\{([^}]*)\}", text, re.M):
        fields = dict(re.findall(r"(\w+)\s*=\s*([^;]*);", body))
        counts = [int(v) for v in fields["layers"].split()]
        thick = [float(v) for v in fields["thickness"].split()]
        soils[int(code)] = np.repeat(thick, counts)
    return soils


def soil_water(theta, soil, thickness, cells):
    """Water of the profiles of `cells` [mm per cell]."""
    water = np.zeros(theta.shape[:2])
    for code, d in thickness.items():
        m = cells & (soil == code)
        water[m] = (theta[m][:, 1:len(d) + 1] * d).sum(axis=1) * 1000.0
    return water


def main():
    basin, start, end = sys.argv[1:4]
    zones = ascii_grid(os.path.join(basin, "zones.asc"))
    soil = ascii_grid(os.path.join(basin, "soil_types.asc"))
    thickness = layer_thicknesses(os.path.join(basin, "soil_table.txt"))
    cells = zones != NODATA

    def run_sum(name):
        return binary_grid(os.path.join(end, name + ".sum"))

    water_input = run_sum("precipitation_grid")
    et = run_sum("etr_Layer_1") + run_sum("evap_real")
    runoff = run_sum("directflow") + run_sum("interflow") + run_sum("baseflow")
    stored = []
    for d in (start, end):
        s = soil_water(binary_stack(os.path.join(d, "theta")), soil, thickness, cells)
        stored.append(s + binary_grid(os.path.join(d, "ponding")))
    change = stored[1] - stored[0]

    failed = False
    # The end-of-run line of the model log: the mean soil water of all cells
    # [m], printed with six decimals (no glaciers, no cell-area weights here).
    log = os.path.join(basin, "modell_0.log")
    line = "mean soil water content for all cells at model-end: "
    logged = [float(l[len(line):].split()[0]) for l in open(log) if l.startswith(line)]
    mean = float((stored[1] - binary_grid(os.path.join(end, "ponding")))[cells].mean()) / 1000.0
    print("end-of-run mean soil water: logged %s, from the theta stack %.9f" % (logged, mean))
    failed = len(logged) != 1 or not abs(logged[0] - mean) <= 5e-7

    for z in sorted(set(zones[cells].astype(int))):
        m = zones == z
        p, e, q, ds = (float(g[m].sum()) for g in (water_input, et, runoff, change))
        residual = (p - e - q - ds) / p
        print("subbasin %d: input %.6f et %.6f runoff %.6f storage change %.6f "
              "residual %.3e" % (z, p, e, q, ds, residual))
        failed = failed or not abs(residual) <= 1e-9
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
