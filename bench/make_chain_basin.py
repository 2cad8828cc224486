#!/usr/bin/python3
"""Writes the synthetic chain basin: every sub-model of torvavzo's chain on.

    /usr/bin/python3 bench/make_chain_basin.py <directory> [cells per side] [hours]

A square grid of 100 m cells (default 300 x 300), every cell in the basin (four
quadrant subbasins), hourly steps from 15 March 2020, hour 0 (default 48):
the five meteorological variables interpolated from 25 stations each, the
precipitation and radiation correction (terrain shadows), Penman-Monteith,
interception with canopy snow, the snow model (temperature index), the
Richards soil model of 18 layers (fixed steps, runoff concentration over
flow_times_seconds.asc) and the discharge routing of the four subbasins; the
other sub-models off. A March storm on the first day falls as snow above about
1200 m, the second day is dry and warm. The soil's cost varies across the rows
as in a real basin: rain grows from north to south, and the soils follow the
terrain (loam in the valleys, loamy sand on the ridges).

The sections of the sub-models are those of examples/valley/valley.ctl with
this basin's grids, dates, subbasins and soil table. The directory receives
basin.ctl, its grids and station files, and an empty output/; run there:

    torvavzo basin.ctl -diagfile:run.xml

bench/chain_figures.sh writes the basin and runs it. Python 3 with numpy.
"""
import os
import re
import sys

import numpy as np

CELLSIZE = 100.0
XLL, YLL = 600000.0, 5100000.0
NODATA = -9999
SEED = 20200315
STATIONS = 25
START = (2020, 3, 15)
LAYERS = (6, 6, 6)  # layers per horizon: 18
THICKNESS = (0.05, 0.15, 0.25)  # per horizon [m]: 2.7 m of soil


def terrain(n):
    """Elevation [m]: ridges and valleys of some 10 km, 400 to 2400 m."""
    idx = (np.arange(n) + 0.5) * CELLSIZE
    x, y = np.meshgrid(idx, idx[::-1])
    z = (1300.0 + 600.0 * np.sin(x / 4500.0) * np.cos(y / 5200.0) + 250.0 * np.sin(x / 1700.0 + 1.0) *
         np.sin(y / 2100.0) + 0.01 * (y - x))
    return np.clip(z, 400.0, 2400.0)


def write_grid(path, values, fmt):
    n = values.shape[0]
    with open(path, "w") as f:
        f.write("ncols\t%d\nnrows\t%d\nxllcorner\t%.1f\nyllcorner\t%.1f\ncellsize\t%.1f\n"
                "nodata_value\t%d\n" % (n, n, XLL, YLL, CELLSIZE, NODATA))
        np.savetxt(f, values, fmt=fmt, delimiter="\t")


def grids(out, n):
    z = terrain(n)
    rows, cols = np.indices((n, n))
    zones = 1 + 2 * (rows >= n // 2) + (cols >= n // 2)
    # Grassland below the forest belt, rock above it.
    landuse = np.where(z < 900.0, 1, np.where(z < 1900.0, 2, 3))
    landuse = np.where((rows + cols) % 11 == 0, 1, landuse)
    # Soils by region, as a real basin's cost varies: loam in the valley
    # bottoms, sandy loam on the slopes, loamy sand on the ridges, the
    # boundaries shifted by a few cells so that no row holds one soil alone.
    shift = 60.0 * np.sin(cols / 13.0 + rows / 29.0)
    soil = np.where(z + shift < 1050.0, 1, np.where(z + shift < 1650.0, 2, 3))
    # Travel time to the subbasin's outlet (the quadrant's corner at the grid
    # centre) at 1 m/s over the diagonal distance.
    half = n // 2
    dr = np.where(rows >= half, rows - half, half - 1 - rows)
    dc = np.where(cols >= half, cols - half, half - 1 - cols)
    flow_times = np.hypot(dr, dc) * CELLSIZE + 60.0
    write_grid(os.path.join(out, "elevation.asc"), z, "%.1f")
    write_grid(os.path.join(out, "zones.asc"), zones, "%d")
    write_grid(os.path.join(out, "landuse.asc"), landuse, "%d")
    write_grid(os.path.join(out, "soil_types.asc"), soil, "%d")
    write_grid(os.path.join(out, "flow_times_seconds.asc"), flow_times, "%.0f")
    return z


def meteo(out, n, hours, z):
    rng = np.random.default_rng(SEED)
    side = n * CELLSIZE
    x = XLL + np.round(rng.uniform(0.0, side, STATIONS), 1)
    y = YLL + np.round(rng.uniform(0.0, side, STATIONS), 1)
    r = np.clip(((YLL + side - y) / CELLSIZE).astype(int), 0, n - 1)
    c = np.clip(((x - XLL) / CELLSIZE).astype(int), 0, n - 1)
    alt = np.round(z[r, c], 1)
    h = np.arange(hours)
    hour = h % 24
    day = h // 24
    diurnal = np.sin((hour - 9.0) / 24.0 * 2.0 * np.pi)
    storm = (day % 2 == 0) & (hour >= 6) & (hour <= 20)
    # Wet south, dry north: a station's rain grows from 0.3 times at the top
    # row to 1.7 times at the bottom.
    wet = 0.3 + 1.4 * (YLL + side - y) / side
    cold = np.where(day % 2 == 0, 4.0, 9.0)
    values = {
        "temperature": (cold + 5.0 * diurnal)[:, None] - 0.0065 * (alt[None, :] - 500.0) +
        rng.uniform(-0.5, 0.5, (hours, STATIONS)),
        "precipitation": np.where(storm[:, None],
                                  np.maximum(0.0, rng.uniform(-0.5, 4.0, (hours, STATIONS))),
                                  0.0) * wet[None, :],
        "air_humidity": np.where(storm[:, None], 92.0, 65.0 - 15.0 * diurnal[:, None]) +
        rng.uniform(-3.0, 3.0, (hours, STATIONS)),
        "wind_speed": rng.uniform(1.0, 6.0, (hours, STATIONS)),
        "global_radiation": (np.maximum(0.0, np.sin((hour - 6.0) / 12.0 * np.pi)) *
                             np.where(storm, 250.0, 700.0))[:, None] *
        rng.uniform(0.9, 1.0, (hours, STATIONS)),
    }
    fmt = {"temperature": "%.1f", "precipitation": "%.1f", "air_humidity": "%.0f",
           "wind_speed": "%.1f", "global_radiation": "%.0f"}
    for name, v in values.items():
        with open(os.path.join(out, name + ".txt"), "w") as f:
            f.write("%s, synthetic\n" % name)
            f.write("altitude\tm\tabove\tsealevel\t" + "\t".join("%.1f" % a for a in alt) + "\n")
            f.write("x\tm\tgrid\tsystem\t" + "\t".join("%.1f" % a for a in x) + "\n")
            f.write("y\tm\tgrid\tsystem\t" + "\t".join("%.1f" % a for a in y) + "\n")
            f.write("YY\tMM\tDD\tHH\t" + "\t".join("s%02d" % (j + 1) for j in range(STATIONS)) +
                    "\n")
            for k in range(hours):
                f.write("%d\t%d\t%d\t%d\t" % (START[0], START[1], START[2] + k // 24, k % 24) +
                        "\t".join(fmt[name] % a for a in v[k]) + "\n")


def section(text, name):
    """Section [name] of a control file, up to the next section."""
    m = re.search(r"^\[%s\][^\n]*\n(.*?)(?=^\[|\Z)" % re.escape(name), text, re.S | re.M)
    if not m:
        sys.exit("no section [%s] in valley.ctl" % name)
    return m.group(0)


def replace_line(text, ending, new):
    """Replaces the one line whose comment starts with `ending`."""
    pattern = r"^[^\n]*   %s[^\n]*$" % re.escape(ending)
    text, count = re.subn(pattern, new, text, flags=re.M)
    if count != 1:
        sys.exit("valley.ctl: %d lines end with '%s'" % (count, ending))
    return text


SOIL_TABLE = """[soil_table]
3
"""

SOIL = """{code} {name} {{method = MultipleHorizons;
  FCap = 20; mSB = 36; ksat_topmodel = {ksat0}; suction = 200;
  layers = {layers};
  ksat = {ksat};
  theta_sat = {sat};
  theta_res = 0.07 0.065 0.06;
  alpha = {alpha};
  Par_n = {n};
  thickness = {thickness};
  k_recession = 0.9 0.8 0.8;
  GrainSizeDist = 0.42 0.38 0.20;
  SU_PAR01 = 65.0; SU_PAR02 = 12.2; SU_PAR03 = 0.52; SU_PAR04 = -0.64;
  SU_PAR05 = 0.013; SU_PAR06 = -1.03; SU_PAR07 = 0.7; SU_PAR08 = -0.19;
  EvapMaxDepth = 0.2;
  MaxInterflowDepth = 2.0;
  PMacroThresh = 12; MacroCapacity = 4; CapacityRedu = 0.6; MacroDepth = 0.8;
}}
"""


def soil_table():
    layers = " ".join(str(k) for k in LAYERS)
    thickness = " ".join(str(t) for t in THICKNESS)
    soils = [("loam", "8e-06 3e-06 1.5e-06", "0.46 0.43 0.40", "3.2 3.6 2.5", "1.50 1.56 1.45"),
             ("sandy_loam", "2.5e-05 1.2e-05 4e-06", "0.47 0.41 0.38", "7.0 7.5 5.0",
              "1.80 1.89 1.60"),
             ("loamy_sand", "5e-05 2e-05 8e-06", "0.41 0.38 0.33", "12.4 10.0 8.0",
              "2.28 2.0 1.8")]
    text = SOIL_TABLE
    for code, (name, ksat, sat, alpha, n) in enumerate(soils, 1):
        text += SOIL.format(code=code, name=name, ksat0=ksat.split()[0], layers=layers,
                            ksat=ksat, sat=sat, alpha=alpha, n=n, thickness=thickness)
    return text + "\n"


def unsatzon(valley, n):
    text = section(valley, "unsatzon_model")
    text = replace_line(text, "ponding: on", "0   ponding: off")
    text = replace_line(text, "ini_gw_level", "1.5   ini_gw_level: divisor, 12 of the 18 layers "
                        "above the groundwater")
    text = replace_line(text, "control point:", "%d %d   control point: row and column" %
                        (n // 4, n // 4))
    for ending, values in [("subbasin codes", "1 2 3 4"), ("kelsqd", "2 2 3 3"),
                           ("kelsqi", "20 20 30 30"), ("channel network density", "2 2 2 2"),
                           ("kelsqlat", "2 2 2 2"), ("QB: base flow at", "0.02 0.02 0.03 0.03"),
                           ("share of snow melt", "0.1 0.1 0.1 0.1")]:
        text = replace_line(text, ending, "%s   %s" % (values, ending))
    return text


def routing(n):
    area = (n // 2) ** 2 * CELLSIZE ** 2 / 1e6
    length = n // 2 * CELLSIZE
    channel = ("(kh=1, kv=5, Bm=3, Bv=30, Tm=0.5, Mm=25, Mv=15, I=0.0200, L=%.0f, AE=%.2f)" %
               (length, area))
    lines = ["[routing_model]", "1   method: routing", "60   interval [min]",
             "0.001 1000 40 2   w-q tables from 0.001 to 1000 l/s/km2 in 40 intervals, "
             "2 sub-intervals",
             "discharge.stat 2001   routed discharge, every subbasin, one row per hour",
             "none   observed discharge: none", "0   column descriptors",
             "0   the R-square sums start with the first step"]
    lines += ["TG %d (AE=%.2f, f=1)" % (k, area) for k in (1, 2, 3)]
    lines += ["TG 4 (AE=%.2f, f=1)" % (4 * area)]
    lines += [" OL %d %s" % (k, channel) for k in (1, 2, 3)]
    lines += ["end of the routing descriptions", ""]
    return "\n".join(lines) + "\n"


OFF = ["RegionalSuperposition", "SiltingUpModel", "SurfaceRoutingModel", "irrigation",
       "groundwater_flow", "special_output", "data_assimilation", "soil_model"]


def control_file(valley_ctl, hours, n):
    with open(valley_ctl) as f:
        valley = f.read()
    last = hours - 1
    y, m, d = START
    head = f"""# Synthetic chain basin of bench/chain_figures.sh (bench/make_chain_basin.py):
# {n} x {n} cells, {hours} hourly steps, every sub-model of the chain on.

[output_interval]
1   progress entries every step
0   no warnings about cells without a station in the search radius
0   discharge unit m3/s
60   records of hours 0 to 23
WriteAsciiGrids = 1
DefaultOutputDirectory = output/

[output_list]
4
1
2
3
4

[coordinates]
46.5   latitude [deg]
8.0   longitude [deg]
15.0   reference meridian [deg]
0   time shift

[region_transition_distance]
1000   [m]

[meteo_data_count]
5

[meteo_names]
temperature
precipitation
air_humidity
wind_speed
global_radiation

[model_time]
0   start hour
{d}   day
{m}   month
{y}   year
{last % 24}   end hour
{d + last // 24}   day
{m}   month
{y}   year

[zone_grid]
zones.asc

[elevation_model]
elevation.asc

[standard_grids]
5
landuse.asc landuse 0
soil_types.asc soil_types 0
zones.asc zonegrid_soilmodel 0
landuse.asc landuse1 0
flow_times_seconds.asc flow_times 0

"""
    text = head + section(valley, "variable_grids") + section(valley, "landuse_table")
    text += soil_table()
    for name in ["temperature", "precipitation", "air_humidity", "wind_speed",
                 "global_radiation", "precipitation_correction", "substance_transport",
                 "infiltration_model", "radiation_correction", "evapotranspiration", "snow_model",
                 "interception_model"]:
        text += section(valley, name)
    text += unsatzon(valley, n) + routing(n)
    text += "".join("[%s]\n0   method: off\n60   interval [min]\n\n" % s for s in OFF)
    text += "[lake_model]\n0   lakes off\n60\n"
    return text


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    hours = int(sys.argv[3]) if len(sys.argv) > 3 else 48
    if n < 8 or not 1 <= hours <= 24 * 14:
        sys.exit("cells per side at least 8, hours 1 to 336")
    os.makedirs(os.path.join(out, "output"), exist_ok=True)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(out, "basin.ctl"), "w") as f:
        f.write(control_file(os.path.join(root, "examples", "valley", "valley.ctl"), hours, n))
    z = grids(out, n)
    meteo(out, n, hours, z)


if __name__ == "__main__":
    main()
