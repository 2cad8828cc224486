#!/usr/bin/python3
"""Generates the input data of the example basin in examples/alpine/.

The basin is a small synthetic high-alpine valley on a 20 x 25 grid of 200 m
cells, from about 1800 m at its outlet to about 3200 m on its northern ridge:
an upper subbasin with two small glaciers in its cirque and a lower subbasin
that holds the outlet. The script writes the elevation, zone, land-use and soil
grids, the glacier grids of the static ("ice_firn.asc") and of the dynamic
glacier methods ("GlacierizedCells.asc", "GlacierCodes.asc"), the shares of
the snow slides towards the four neighbours of a cell ("slidefraction1.asc"
to "slidefraction4.asc"), the permafrost grids, daily station files of five
meteorological variables from 1 October 2019 to 30 September 2020, the land-use and soil tables and the README that
describes them. Everything is deterministic (fixed random seed); running the
script again reproduces the committed files byte for byte (with the random
streams of numpy 1.24).

Usage: /usr/bin/python3 scripts/make_example_alpine.py [output directory]
"""

import math
import os
import sys

import numpy as np

# The functions shared with the other example generator live beside this script.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from example_common import (  # noqa: E402
    Grid, accumulation, daily_clear_sky_radiation, downstream_path, fill_depressions,
    flow_directions, flow_times_seconds, smooth_noise, station_altitudes, topographic_index,
    write_grid, write_station_files)

SEED = 20191001

# Grid geometry: row 1 is the northern row, column 1 the western column.
NCOLS, NROWS = 20, 25
CELLSIZE = 200.0
XLL, YLL = 612000.0, 5162000.0
NODATA = -9999
GRID = Grid(NCOLS, NROWS, CELLSIZE, XLL, YLL, NODATA)

LATITUDE, LONGITUDE = 46.5, 8.0
REFERENCE_MERIDIAN = 15.0

# Valley bed along the axis from the outlet (south) to the cirque (north),
# the rise of the valley sides to the ridges and the cirque headwall [m].
BED_OUTLET, BED_HEAD = 1800.0, 2800.0
SIDE_RISE = 420.0
AXIS_COLUMN = 9.0          # valley axis: column 10 (from 0 at the west)
HEADWALL = 250.0           # extra rise of the northern rows
MAX_ELEVATION = 3200.0

# Subbasin 1 is everything upstream of the channel cell in this row (from 0).
GAUGE_ROW = 12

# Glaciers: glacierised share rising from 0 at GLACIER_FROM to 1 at
# GLACIER_FULL metres; west of the axis glacier 1, east of it glacier 2.
GLACIER_FROM, GLACIER_FULL = 2800.0, 2950.0
# Static glaciers (ice_firn.asc): cells at least half glacierised; firn (2)
# above FIRN_FROM, ice (1) below.
FIRN_FROM = 3050.0

# Snow slides: the neighbours north, west, east and south of a cell, in the
# order of the grids "slidefraction1" to "slidefraction4".
SLIDE_STEPS = [(-1, 0), (0, -1), (0, 1), (1, 0)]

# Permafrost: thaw-depth coefficient [m per square root of a snow-free day],
# falling with elevation, never below its minimum.
THAW_COEFF_2000, THAW_COEFF_PER_M, THAW_COEFF_MIN = 0.35, 0.0003, 0.05

# Land cover and soils: alpine meadow on cambisol below ROCK_LINE, bare rock
# on lithosol above it and on the glaciers.
ROCK_LINE = 2450.0

LANDUSE = {1: "grassland", 2: "coniferous_forest", 3: "bare_rock"}

STATIONS = [
    # name, x, y (grid system, m), altitude [m]
    ("outlet", XLL + 2000.0, YLL + 300.0, None),
    ("alp", XLL + 3100.0, YLL + 2700.0, None),
    ("ridge", XLL + 4600.0, YLL + 4500.0, 3105.0),   # east of the grid
]

START = (2019, 10, 1)
DAYS = 366
LAPSE_RATE = -0.0065       # K per m, the same every day
VARIABLES = [
    ("temperature.txt", "temperature", "degC", "{:.1f}"),
    ("precipitation.txt", "precipitation", "mm", "{:.1f}"),
    ("air_humidity.txt", "air_humidity", "%", "{:.0f}"),
    ("wind_speed.txt", "wind_speed", "m/s", "{:.1f}"),
    ("global_radiation.txt", "global_radiation", "Wh/m2", "{:.0f}"),
]

FLOW_VELOCITY = 1.0
FLOW_VELOCITY_RANGE = (0.05, 1.5)
MIN_TAN_BETA = 0.001


# ----------------------------------------------------------------------------
# Terrain

def make_terrain(rng):
    rows, cols = np.meshgrid(np.arange(NROWS), np.arange(NCOLS), indexing="ij")
    north = (NROWS - 1 - rows) / (NROWS - 1)          # 0 at the outlet row, 1 north
    bed = BED_OUTLET + (BED_HEAD - BED_OUTLET) * north ** 1.3
    side = np.abs(cols - AXIS_COLUMN) / (NCOLS / 2.0)
    z = bed + SIDE_RISE * side + HEADWALL * np.clip(north - 0.75, 0.0, 1.0) / 0.25
    z += 10.0 * smooth_noise(rng, z.shape, 2)
    return np.minimum(z, MAX_ELEVATION)


def delineate(z_dm):
    """The basin of the lowest cell of the southern row and its two
    subbasins: 1 upstream of the channel cell in GAUGE_ROW, 2 the rest."""
    target = flow_directions(z_dm)
    bottom = NROWS - 1
    outlet = min(((bottom, c) for c in range(NCOLS)), key=lambda cell: z_dm[cell])
    basin = [cell for cell in target if downstream_path(target, cell)[-1] == outlet]
    acc = accumulation(target, basin)
    cell = outlet
    while cell[0] > GAUGE_ROW:
        upstream = [n for n in basin if target[n] == cell]
        cell = max(upstream, key=lambda n: acc[n])
    gauge = cell
    zones = np.full(z_dm.shape, NODATA, dtype=int)
    for cell in basin:
        zones[cell] = 1 if gauge in downstream_path(target, cell) else 2
    return zones, target, outlet, gauge


def make_glaciers(dem, zones):
    """Glacierised share and glacier codes of the dynamic methods, and the
    ice (1) and firn (2) codes of the static methods; only in subbasin 1."""
    share = np.clip((dem - GLACIER_FROM) / (GLACIER_FULL - GLACIER_FROM), 0.0, 1.0)
    share = np.where(zones == 1, np.round(share, 2), 0.0)
    cols = np.meshgrid(np.arange(NROWS), np.arange(NCOLS), indexing="ij")[1]
    codes = np.where(cols < AXIS_COLUMN, 1, 2)
    fraction = np.where(zones != NODATA, share, NODATA)
    glacier_codes = np.where(share > 0.0, codes, NODATA)
    ice_firn = np.where(share >= 0.5, np.where(dem > FIRN_FROM, 2, 1), NODATA)
    return fraction, glacier_codes, ice_firn


def make_slide_fractions(dem, zones):
    """Per neighbour direction the share of a cell's slide that goes there:
    the elevation drop to that neighbour over the sum of the drops to the
    lower neighbours in the same subbasin; 0 towards higher cells and other
    subbasins (no share at all on a cell without a lower neighbour)."""
    drops = np.zeros((len(SLIDE_STEPS),) + dem.shape)
    for k, (dr, dc) in enumerate(SLIDE_STEPS):
        for r in range(NROWS):
            for c in range(NCOLS):
                nr, nc = r + dr, c + dc
                if zones[r, c] == NODATA or not (0 <= nr < NROWS and 0 <= nc < NCOLS):
                    continue
                if zones[nr, nc] == zones[r, c]:
                    drops[k, r, c] = max(dem[r, c] - dem[nr, nc], 0.0)
    total = drops.sum(axis=0)
    shares = np.where(total > 0.0, drops / np.where(total > 0.0, total, 1.0), 0.0)
    return [np.where(zones != NODATA, np.round(s, 3), NODATA) for s in shares]


def make_permafrost(dem, zones):
    coeff = np.maximum(THAW_COEFF_MIN, THAW_COEFF_2000 - THAW_COEFF_PER_M * (dem - 2000.0))
    coeff = np.where(zones != NODATA, np.round(coeff, 3), NODATA)
    depth = np.where(zones != NODATA, 0.0, NODATA)
    return coeff, depth


def make_landuse_and_soil(dem, zones, ice_firn):
    inside = zones != NODATA
    rock = (dem > ROCK_LINE) | (ice_firn != NODATA)
    landuse = np.where(inside, np.where(rock, 3, 1), NODATA)
    soil = np.where(inside, np.where(rock, 3, 2), NODATA)
    return landuse, soil


# ----------------------------------------------------------------------------
# Meteorology: daily values from 1 October 2019 to 30 September 2020

def season_t2000(day_of_year):
    """Mean air temperature at 2000 m: 3 degC over the year, coldest in
    mid-January (-6 degC), warmest in mid-July (12 degC)."""
    return 3.0 - 9.0 * math.cos(2.0 * math.pi * (day_of_year - 15) / 365.0)


def make_meteo(rng, station_alt):
    """Daily mean temperature (one lapse rate at all stations, so that the
    temperature of any cell follows from the station values by a straight
    line in elevation), daily precipitation on about one day in three, more
    of it higher up, humidity, wind and the daily sum of global radiation."""
    n = len(STATIONS)
    out = {name: np.zeros((DAYS, n)) for _, name, _, _ in VARIABLES}
    first = np.datetime64("%04d-%02d-%02d" % START)
    dates = []
    weather = 0.0
    cloud = 0.5
    for k in range(DAYS):
        day = (first + np.timedelta64(k, "D")).astype(object)
        dates.append((day.year, day.month, day.day, 24))
        doy = day.timetuple().tm_yday
        weather = 0.7 * weather + 1.5 * rng.standard_normal()
        wet = rng.random() < 0.35
        amount = rng.gamma(1.4, 5.0) if wet else 0.0
        cloud = 0.6 * cloud + 0.4 * rng.random()
        cover = max(cloud, 0.9) if wet else cloud
        t2000 = season_t2000(doy) + weather - (1.5 if wet else 0.0)
        for i, alt in enumerate(station_alt):
            out["temperature"][k, i] = t2000 + LAPSE_RATE * (alt - 2000.0)
            out["precipitation"][k, i] = amount * (1.0 + 0.0003 * (alt - 1800.0))
            rh = 65.0 + 20.0 * cover + (10.0 if wet else 0.0) + 3.0 * rng.standard_normal()
            out["air_humidity"][k, i] = min(100.0, max(25.0, rh))
            base = 2.0 + 0.002 * (alt - 1800.0)
            out["wind_speed"][k, i] = base * (1.5 if wet else 1.0) \
                * math.exp(0.25 * rng.standard_normal())
            c = min(1.0, max(0.0, cover + 0.05 * rng.standard_normal()))
            out["global_radiation"][k, i] = \
                daily_clear_sky_radiation(doy, alt, LATITUDE, LONGITUDE, REFERENCE_MERIDIAN) \
                * (1.0 - 0.75 * c ** 3.4)
    return dates, out


# ----------------------------------------------------------------------------

def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "examples", "alpine")
    os.makedirs(outdir, exist_ok=True)
    rng = np.random.default_rng(SEED)

    z = make_terrain(rng)
    z_dm = fill_depressions(np.rint(z * 10.0).astype(int))
    dem = z_dm / 10.0
    zones, target, outlet, gauge = delineate(z_dm)
    fraction, glacier_codes, ice_firn = make_glaciers(dem, zones)
    coeff, depth = make_permafrost(dem, zones)
    landuse, soil = make_landuse_and_soil(dem, zones, ice_firn)
    topo = topographic_index(dem, zones, target, GRID, MIN_TAN_BETA, digits=4)
    flow_times = flow_times_seconds(dem, zones, target, GRID, FLOW_VELOCITY,
                                    FLOW_VELOCITY_RANGE, MIN_TAN_BETA)

    grids = {
        "elevation.asc": dem, "zones.asc": zones, "landuse.asc": landuse,
        "soil_types.asc": soil, "topographic_index.asc": topo,
        "flow_times_seconds.asc": flow_times, "ice_firn.asc": ice_firn,
        "GlacierizedCells.asc": fraction, "GlacierCodes.asc": glacier_codes,
        "thaw_coefficient.asc": coeff, "thaw_depth.asc": depth,
    }
    for k, share in enumerate(make_slide_fractions(dem, zones)):
        grids["slidefraction%d.asc" % (k + 1)] = share
    for name, values in grids.items():
        write_grid(os.path.join(outdir, name), values, GRID)

    station_alt = station_altitudes(STATIONS, dem, GRID)
    dates, meteo = make_meteo(rng, station_alt)
    write_station_files(outdir, VARIABLES, STATIONS, station_alt, dates, meteo, "alpine",
                        "daily values of the day")

    facts = collect_facts(dem, zones, fraction, glacier_codes, ice_firn, landuse, outlet,
                          gauge, station_alt, meteo)
    with open(os.path.join(outdir, "README.md"), "w") as f:
        f.write(readme_text(facts))
    for key in ("dem_min", "dem_max", "cells", "zone1", "zone2", "ice", "firn"):
        print("%s %s" % (key, facts[key]))


def collect_facts(dem, zones, fraction, glacier_codes, ice_firn, landuse, outlet, gauge,
                  station_alt, meteo):
    inside = zones != NODATA
    cell_km2 = CELLSIZE * CELLSIZE / 1e6
    f = {
        "dem_min": "%.1f" % dem.min(), "dem_max": "%.1f" % dem.max(),
        "domain_min": "%.1f" % dem[inside].min(), "domain_max": "%.1f" % dem[inside].max(),
        "cells": int(inside.sum()), "area": "%.2f" % (inside.sum() * cell_km2),
        "outlet": outlet, "gauge": gauge,
        "ice": int((ice_firn == 1).sum()), "firn": int((ice_firn == 2).sum()),
        "station_alt": station_alt,
    }
    for code in (1, 2):
        m = zones == code
        f["zone%d" % code] = int(m.sum())
        f["zone%d_area" % code] = "%.2f" % (m.sum() * cell_km2)
        f["zone%d_elev" % code] = "%.0f" % dem[m].mean()
        f["zone%d_share" % code] = "%.2f" % fraction[m].sum()
    for code in (1, 2):
        m = glacier_codes == code
        f["glacier%d_cells" % code] = int(m.sum())
        f["glacier%d_area" % code] = "%.2f" % (fraction[m].sum() * cell_km2)
        f["glacier%d_partial" % code] = int((m & (fraction < 1.0)).sum())
    for code in LANDUSE:
        f["lu%d" % code] = int((landuse == code).sum())
    f["precip_sums"] = meteo["precipitation"].sum(axis=0)
    f["t_means"] = meteo["temperature"].mean(axis=0)
    return f


def readme_text(f):
    def rc(cell):
        return "row %d, column %d" % (cell[0] + 1, cell[1] + 1)

    stations = "\n".join(
        "| %d | %s | %.0f | %.0f | %.0f | %.1f | %.0f |" % (
            i + 1, s[0], s[1], s[2], f["station_alt"][i], f["t_means"][i],
            f["precip_sums"][i]) for i, s in enumerate(STATIONS))
    return README_TEMPLATE.format(
        seed=SEED, ncols=NCOLS, nrows=NROWS, cellsize=CELLSIZE, xll=XLL, yll=YLL,
        nodata=NODATA, cells=f["cells"], area=f["area"], outlet=rc(f["outlet"]),
        gauge=rc(f["gauge"]), dem_min=f["dem_min"], dem_max=f["dem_max"],
        domain_min=f["domain_min"], domain_max=f["domain_max"],
        z1=f["zone1"], z2=f["zone2"], a1=f["zone1_area"], a2=f["zone2_area"],
        e1=f["zone1_elev"], e2=f["zone2_elev"], s1=f["zone1_share"],
        g1=f["glacier1_cells"], g2=f["glacier2_cells"], ga1=f["glacier1_area"],
        ga2=f["glacier2_area"], gp1=f["glacier1_partial"], gp2=f["glacier2_partial"],
        gfrom=GLACIER_FROM, gfull=GLACIER_FULL, ice=f["ice"], firn=f["firn"],
        firn_from=FIRN_FROM, lu1=f["lu1"], lu3=f["lu3"], rock_line=ROCK_LINE,
        c2000=THAW_COEFF_2000, cper=THAW_COEFF_PER_M * 1000.0, cmin=THAW_COEFF_MIN,
        stations=stations, lapse=-LAPSE_RATE * 100.0)


README_TEMPLATE = """\
# Example basin "alpine"

A small synthetic high-alpine basin of {area} km² with two glaciers and permafrost, for
a year of daily steps with the glacier model on. Nothing here is measured: the terrain,
glaciers and station data are made up by `scripts/make_example_alpine.py` (python3 with
numpy, fixed random seed {seed}), which writes every file but the control files, this
README and its numbers among them; do not edit them by hand, change the script and run
it again:

    /usr/bin/python3 scripts/make_example_alpine.py

| control file | program | period | what it switches on |
|---|---|---|---|
| `alpine.ctl` | `torvavzo` | 1 October 2019 to 30 September 2020, daily | evapotranspiration, snow with slides from the cirque headwall (8), dynamic glaciers (13) with the yearly update, permafrost, the Richards soil model; no routing |
| `alpine_vcz.ctl` | `torvavcz` | the same | the same with the TOPMODEL-type soil model |

## Grid

| value | |
|---|---|
| columns x rows | {ncols} x {nrows} |
| cell size | {cellsize:.0f} m |
| lower-left corner (x, y) | {xll:.0f}, {yll:.0f} (metric grid system, m) |
| no-data value | {nodata} |
| domain cells (zone grid not no-data) | {cells} ({area} km²) |
| outlet cell | {outlet} |
| lowest cell of subbasin 1 (on the channel) | {gauge} |
| elevation, all cells | {dem_min} to {dem_max} m |
| elevation, domain cells | {domain_min} to {domain_max} m |

A valley drains south; its bed rises from 1800 m at the outlet to some 2800 m below the
cirque in the north, the sides rise evenly by up to 420 m to the ridges. Depressions are
filled, so every cell has a steepest-descent path to the grid border; the basin is the
set of cells whose path ends at the outlet.

| zone | part of the basin | cells | area [km²] | mean elevation [m] | glacierised cells (sum of shares) |
|---|---|---|---|---|---|
| 1 | upper valley and cirque, down to {gauge} | {z1} | {a1} | {e1} | {s1} |
| 2 | lower valley with the outlet | {z2} | {a2} | {e2} | 0.00 |

## Files

| file | content | unit |
|---|---|---|
| `elevation.asc` | elevation, data in every cell | m a.s.l. |
| `zones.asc` | subbasins 1 and 2 (the grid "zonegrid_soilmodel" too); no-data outside the basin | code |
| `landuse.asc` | 1 grassland (alpine meadow) below {rock_line:.0f} m ({lu1} cells), 3 bare rock above and on the static glaciers ({lu3} cells) | code |
| `soil_types.asc` | 2 cambisol under the meadow, 3 lithosol under rock | code |
| `topographic_index.asc` | ln(a / tan β) along the steepest-descent paths (TOPMODEL-type soil model) | ln(m) |
| `flow_times_seconds.asc` | travel time of a cell's direct runoff to the lowest cell of its subbasin at 1 · √(tan β) m/s (0.05 to 1.5 m/s) | s |
| `ice_firn.asc` | static glaciers (glacier methods 1 and 2): 1 ice ({ice} cells), 2 firn above {firn_from:.0f} m ({firn} cells), on the cells at least half glacierised; no-data elsewhere | code |
| `GlacierizedCells.asc` | glacierised share of each cell for the dynamic glacier methods: 0 at {gfrom:.0f} m rising to 1 at {gfull:.0f} m, in subbasin 1 only | - |
| `GlacierCodes.asc` | glacier 1 west of the valley axis ({g1} cells, {ga1} km², {gp1} partly glacierised), glacier 2 east of it ({g2} cells, {ga2} km², {gp2} partly glacierised); no-data on cells without glacier | code |
| `slidefraction1.asc` to `slidefraction4.asc` | share of a cell's snow slide that goes to its northern, western, eastern and southern neighbour: the elevation drop to that neighbour over the sum of the drops to the lower neighbours in the same subbasin; 0 towards higher cells | - |
| `thaw_coefficient.asc` | permafrost thaw coefficient: {c2000} at 2000 m, {cper:.1f} less per 1000 m, at least {cmin} | m per √day |
| `thaw_depth.asc` | permafrost thaw depth at the start: 0 | m |
| `temperature.txt` | daily mean air temperature | °C |
| `precipitation.txt` | daily precipitation | mm |
| `air_humidity.txt` | daily mean relative humidity | % |
| `wind_speed.txt` | daily mean wind speed | m/s |
| `global_radiation.txt` | daily sum of global radiation (the energy of a daily step) | Wh/m² |

The land-use and soil tables are part of the control files (the entries of the example
basin "valley").

## Stations and period

Daily values from 1 October 2019 to 30 September 2020 (366 records), each stamped with
hour 24 of its day. The temperature falls by {lapse:.2f} K per 100 m at every station on
every day, so a straight line through the station values in elevation gives the
temperature of any cell; the mean at 2000 m follows a seasonal cycle from -6 °C in
mid-January to 12 °C in mid-July with weather that persists over a few days, and
days with precipitation are 1.5 K colder. Precipitation falls on about a third of the
days, 3 % more per 100 m above 1800 m.

| column | station | x [m] | y [m] | altitude [m] | mean temperature [°C] | precipitation [mm] |
|---|---|---|---|---|---|---|
{stations}

## Control files

`alpine.ctl` runs `torvavzo` and `alpine_vcz.ctl` runs `torvavcz` over the whole year in
daily steps; `scripts/example` runs both (in `build/example-run/alpine/`). Temperature
is interpolated by the regression on elevation alone, the other variables by inverse
squared distances; the daily mean temperature is the temperature of the whole day (the
monthly temperature amplitudes of `[evapotranspiration]` are 0, so no day and night
parts are spread from it), and the melt of a day follows from it. On:
evapotranspiration (Penman-Monteith); the snow model (temperature index with snow
slides, method 8: on cells of the slope grid the program derives from `elevation.asc`
of 28° or more, the cirque headwall, a tenth of the snow slides every day along the
shares of `slidefraction1.asc` to `slidefraction4.asc` and is laid down below, up to a
cap that falls with the slope); the dynamic glaciers of `GlacierizedCells.asc` and
`GlacierCodes.asc` (glacier method 13: firn and ice melt by temperature and radiation
under the snow, the snow on the glacier part of a cell by the snow model, their runoff
through three linear storages per subbasin; a stack of three firn layers; at the end
of 15 September the yearly update turns the deep snow into firn, ages the firn and
fits each glacier's area to its volume); permafrost (`thaw_coefficient.asc`,
`thaw_depth.asc`, whose thaw depth caps the root depth of the first layer); and the
soil model: the Richards model of `torvavzo` or the TOPMODEL-type model of `torvavcz`.
The glacier tables are `qice.stat`, `qfirn.stat`, `qglac.stat`,
`qsnow_on_glacier.stat`, `firn.stat` and the mass balances `glacier_balance.stat` and
`glacier_balance_glacier_part.stat`; the slides `slide_input.stat`,
`slide_mobile.stat` and `slide_deposition.stat`; the thaw depth `thaw_depth.stat`.
The glacier grids after the update are written at the end (`GlacierizedCells.asc`,
`GlacierCodes.asc`, the firn stack `firn_stack` and the mass balances in `output/`).
`ice_firn.asc` holds the static glaciers of glacier methods 1 and 2; these control files
do not use it.
"""


if __name__ == "__main__":
    main()
