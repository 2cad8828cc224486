#!/usr/bin/env python3
"""Writes the synthetic large basin of the step benchmarks into a directory.

    python3 bench/make_large_basin.py <directory> [cells per side] [hours]

A square grid of cells of 100 m (default 2000 x 2000), every cell in the basin
(four quadrant subbasins), 200 precipitation and 200 temperature stations
spread uniformly over the grid (fixed seed), hourly records from 1 May 2020,
hour 0 (default 24 records). Precipitation is interpolated by inverse distance
weighting (power 2, search radius 60 km), temperature by the nearest station.
The directory receives basin.ctl and its grids and station files; run the
programs there with an empty output/ beside them:

    mkdir -p output && torvavzo basin.ctl -diagfile:run.xml

The step benchmark (bench/basin_step_bench.cpp) reads basin.ctl and the
station files from TORVA_BASIN; it builds the grids in memory by the formulas
below (Zone, Elevation). Plain python, no packages needed.
"""
import math
import os
import random
import sys

CELLSIZE = 100.0
XLL = 400000.0
YLL = 5000000.0
STATIONS = 200
SEED = 20260101


def zone(row, col, n):
    """Subbasin code of cell (row, col), 1-based, row 1 in the north."""
    return 1 + (2 if row > n // 2 else 0) + (1 if col > n // 2 else 0)


def elevation(x, y):
    """A smooth terrain [m] over the grid: two ridges and a valley."""
    u = (x - XLL) / 20000.0
    v = (y - YLL) / 20000.0
    return 800.0 + 600.0 * math.sin(u) * math.cos(0.7 * v) + 30.0 * v


def write_grid(path, n, value, fmt):
    with open(path, "w") as f:
        f.write("ncols\t%d\nnrows\t%d\nxllcorner\t%f\nyllcorner\t%f\ncellsize\t%f\n"
                "nodata_value\t%f\n" % (n, n, XLL, YLL, CELLSIZE, -9999.0))
        for r in range(1, n + 1):
            f.write("\t".join(fmt % value(r, c) for c in range(1, n + 1)))
            f.write("\n")


def stations(rng, n):
    side = n * CELLSIZE
    out = []
    for _ in range(STATIONS):
        x = XLL + round(rng.uniform(0.0, side), 1)
        y = YLL + round(rng.uniform(0.0, side), 1)
        out.append((x, y, round(elevation(x, y), 1)))
    return out


def write_stations(path, title, st, hours, value):
    with open(path, "w") as f:
        f.write(title + "\n")
        f.write("altitude\tm\tabove\tsealevel\t" + "\t".join("%.1f" % s[2] for s in st) + "\n")
        f.write("x\tm\tgrid\tsystem\t" + "\t".join("%.1f" % s[0] for s in st) + "\n")
        f.write("y\tm\tgrid\tsystem\t" + "\t".join("%.1f" % s[1] for s in st) + "\n")
        f.write("YY\tMM\tDD\tHH\t" + "\t".join("s%03d" % (j + 1) for j in range(len(st))) + "\n")
        for h in range(hours):
            day, hour = 1 + h // 24, h % 24
            f.write("2020\t5\t%d\t%d\t" % (day, hour) +
                    "\t".join("%.1f" % value(h, j, s) for j, s in enumerate(st)) + "\n")


METEO_SECTION = """[{name}]
{method}   method
{name}.txt
none   regression file (not used)
{name}_grid   result grid, also its file name
0   write code
1.0   scaling factor
{name}.stat 2001   zone statistics: every zone and the basin, one row per hour
9000   no-data bound
2   inverse-distance power
0.5   share of the distance weighting (combined methods only)
60000   search radius [m]
0   direction of the anisotropy axis [deg]
1   anisotropy ratio b/a: isotropic
{lower}   lower limit
{lower}   its replacement
{upper}   upper limit
{upper}   its replacement
0   no scenarios

"""

OFF_SECTIONS = ["radiation_correction", "RegionalSuperposition", "evapotranspiration",
                "snow_model", "interception_model", "SiltingUpModel", "unsatzon_model",
                "SurfaceRoutingModel", "irrigation", "groundwater_flow", "routing_model",
                "special_output", "data_assimilation", "soil_model"]


def control_file(valley_ctl, hours):
    """The example basin's control file with this basin's grids, dates and meteorology."""
    with open(valley_ctl) as f:
        text = f.read()
    # Keep [landuse_table] and [soil_table] of the example.
    tables = text[text.index("[landuse_table]"):text.index("[temperature]")]
    last = hours - 1
    head = f"""# Synthetic large basin of the step benchmarks (bench/make_large_basin.py).

[output_interval]
1   progress entries every step
0   no warnings about cells without a station in the search radius
0   discharge unit m3/s
60   records of hours 0 to 23
WriteAsciiGrids = 1
DefaultOutputDirectory = output/

[output_list]
3
1
2
3

[coordinates]
46.5   latitude [deg]
8.0   longitude [deg]
15.0   reference meridian [deg]
0   time shift

[region_transition_distance]
1000   [m]

[meteo_data_count]
2

[meteo_names]
temperature
precipitation

[model_time]
0   start hour
1   day
5   month
2020   year
{last % 24}   end hour
{1 + last // 24}   day
5   month
2020   year

[zone_grid]
zones.asc

[elevation_model]
elevation.asc

[standard_grids]
2
landuse.asc landuse 0
soil_types.asc soil_types 0

[variable_grids]
1
albedo albedo 0 0.2   filled with 0.2
0   write code
2   read code: filled, not read

"""
    meteo = (METEO_SECTION.format(name="temperature", method=4, lower=-60, upper=60) +
             METEO_SECTION.format(name="precipitation", method=1, lower=0, upper=500))
    tail = """[precipitation_correction]
0   off
0
0
0
0
0

[substance_transport]
0   no tracers

[infiltration_model]
0   off

"""
    tail += "".join("[%s]\n0   method: off\n60   interval [min]\n\n" % s for s in OFF_SECTIONS)
    return head + tables + meteo + tail


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    hours = int(sys.argv[3]) if len(sys.argv) > 3 else 24
    os.makedirs(os.path.join(out, "output"), exist_ok=True)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(out, "basin.ctl"), "w") as f:
        f.write(control_file(os.path.join(root, "examples", "valley", "valley.ctl"), hours))

    rng = random.Random(SEED)
    temp = stations(rng, n)
    prec = stations(rng, n)
    write_stations(os.path.join(out, "temperature.txt"), "temperature [deg C], synthetic", temp,
                   hours, lambda h, j, s: 12.0 - 0.0065 * s[2] + 4.0 * math.sin(h / 3.8) +
                   rng.uniform(-1.0, 1.0))
    # Dry stations (exactly 0) among wet ones, and a logger outage now and then.
    write_stations(os.path.join(out, "precipitation.txt"), "precipitation [mm/h], synthetic",
                   prec, hours, lambda h, j, s: -9999.0 if rng.random() < 0.02 else
                   max(0.0, rng.uniform(-1.0, 4.0)))

    center = lambda r, c: (XLL + (c - 0.5) * CELLSIZE, YLL + (n - r + 0.5) * CELLSIZE)
    write_grid(os.path.join(out, "zones.asc"), n, lambda r, c: zone(r, c, n), "%d")
    write_grid(os.path.join(out, "elevation.asc"), n, lambda r, c: elevation(*center(r, c)),
               "%.1f")
    write_grid(os.path.join(out, "landuse.asc"), n, lambda r, c: 1 + (r + c) % 3, "%d")
    write_grid(os.path.join(out, "soil_types.asc"), n, lambda r, c: 1 + (r * 7 + c) % 3, "%d")


if __name__ == "__main__":
    main()
