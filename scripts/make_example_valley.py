#!/usr/bin/python3
"""Generates the input data of the example basin in examples/valley/.

The basin is a synthetic alpine valley on a 40 x 50 grid of 100 m cells: a main
valley draining south to one outlet, fed by a western and an eastern side valley.
The script writes the elevation, zone, land-use and soil grids, hourly station
files of five meteorological variables, the land-use and soil tables, and the
README that describes them. Everything is deterministic (fixed random seed);
running the script again reproduces the committed files byte for byte (with the
random streams of numpy 1.24; another numpy may draw other numbers).

Usage: /usr/bin/python3 scripts/make_example_valley.py [output directory]
"""

import datetime
import math
import os
import sys

import numpy as np

# The functions shared with the other example generator live beside this script.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from example_common import (  # noqa: E402
    Grid, accumulation, daily_clear_sky_radiation, downstream_path, fill_depressions,
    flow_directions, flow_times_seconds, smooth_noise, solar_cos_zenith, station_altitudes,
    topographic_index, write_grid, write_station_file, write_station_files)

SEED = 20200501

# Grid geometry: row 1 is the northern row, column 1 the western column.
NCOLS, NROWS = 40, 50
CELLSIZE = 100.0
XLL, YLL = 423000.0, 5148000.0
NODATA = -9999
GRID = Grid(NCOLS, NROWS, CELLSIZE, XLL, YLL, NODATA)

# Geographic position used for the solar geometry of the station data.
LATITUDE, LONGITUDE = 46.5, 8.0
REFERENCE_MERIDIAN = 15.0  # data time is central European time (UTC + 1)

# Channel network in km from the lower-left corner: main stem up to the
# junction, then the western and the eastern side valley.
JUNCTION = (2.05, 2.15)
MAIN = [(2.05, 0.05), (1.95, 1.1), JUNCTION]
WEST = [JUNCTION, (1.55, 2.8), (1.3, 3.3), (1.2, 3.75)]
EAST = [JUNCTION, (2.5, 2.8), (2.7, 3.3), (2.8, 3.7)]
BED_OUTLET = 420.0       # m, channel bed at the outlet
BED_GRADIENT_MAIN = 100.0  # m per km along the main stem
BED_GRADIENT_SIDE = 220.0  # m per km along the side valleys

# Land-cover limits [m, degrees]; an irregular offset of some 60 m is added.
FOREST_FROM, TREELINE, ROCK_LINE = 700.0, 1500.0, 1600.0
STEEP_ROCK_SLOPE, STEEP_ROCK_FROM = 45.0, 1300.0

LANDUSE = {1: "grassland", 2: "coniferous_forest", 3: "bare_rock"}
SOILS = {1: "alluvial_loam", 2: "cambisol_sandy_loam", 3: "lithosol_loamy_sand"}

VARIABLES = [
    # file, control-section name, unit, number format
    ("temperature.txt", "temperature", "degC", "{:.1f}"),
    ("precipitation.txt", "precipitation", "mm/h", "{:.1f}"),
    ("air_humidity.txt", "air_humidity", "%", "{:.0f}"),
    ("wind_speed.txt", "wind_speed", "m/s", "{:.1f}"),
    ("global_radiation.txt", "global_radiation", "W/m2", "{:.0f}"),
]

# Columns 1 to this one form region 1 of regions.asc, the others region 2.
REGION_BORDER_COLUMN = 20

START = (2020, 5, 1)
DAYS = 15

# Direct runoff of the TOPMODEL-type soil model flows along the steepest-descent
# paths at v = FLOW_VELOCITY * sqrt(tan beta) [m/s], kept within
# FLOW_VELOCITY_RANGE; tan beta is at least MIN_TAN_BETA.
FLOW_VELOCITY = 1.0
FLOW_VELOCITY_RANGE = (0.05, 1.5)
MIN_TAN_BETA = 0.001

# Surface routing of torvavzo: a cell through which at least RIVER_MIN_CELLS
# basin cells drain (itself included) is a river cell, RIVER_DEPTH deep and
# RIVER_WIDTH_BASE + RIVER_WIDTH_PER_CELL * cells wide; its river link is the
# code of its subbasin. Travel-time classes are the hourly steps a cell's
# direct runoff needs to the end of its subbasin, t // 3600 + 1, at most
# FLOW_TIME_CLASSES.
RIVER_MIN_CELLS = 30
RIVER_DEPTH = 0.5
RIVER_WIDTH_BASE, RIVER_WIDTH_PER_CELL = 2.0, 0.01
FLOW_TIME_STEP = 3600.0
FLOW_TIME_CLASSES = 3


# ----------------------------------------------------------------------------
# Terrain

def cell_centres_km():
    cols = (np.arange(NCOLS) + 0.5) * CELLSIZE / 1000.0
    rows = (NROWS - np.arange(NROWS) - 0.5) * CELLSIZE / 1000.0
    return np.meshgrid(cols, rows)  # x, y of shape (NROWS, NCOLS)


def distance_to_polyline(x, y, line, bed_start, gradient):
    """Distance of every point to a polyline and the bed elevation at the
    nearest point of it (rising by `gradient` m/km from `bed_start`)."""
    best = np.full(x.shape, np.inf)
    bed = np.zeros(x.shape)
    s0 = 0.0
    for (ax, ay), (bx, by) in zip(line[:-1], line[1:]):
        length = math.hypot(bx - ax, by - ay)
        t = ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / (length * length)
        t = np.clip(t, 0.0, 1.0)
        d = np.hypot(x - (ax + t * (bx - ax)), y - (ay + t * (by - ay)))
        closer = d < best
        best = np.where(closer, d, best)
        bed = np.where(closer, bed_start + gradient * (s0 + t * length), bed)
        s0 += length
    return best, bed


def polyline_length(line):
    return sum(math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in zip(line[:-1], line[1:]))


def make_terrain(rng):
    x, y = cell_centres_km()
    d_main, bed_main = distance_to_polyline(x, y, MAIN, BED_OUTLET, BED_GRADIENT_MAIN)
    bed_junction = BED_OUTLET + BED_GRADIENT_MAIN * polyline_length(MAIN)
    d_west, bed_west = distance_to_polyline(x, y, WEST, bed_junction, BED_GRADIENT_SIDE)
    d_east, bed_east = distance_to_polyline(x, y, EAST, bed_junction, BED_GRADIENT_SIDE)
    d = np.minimum(np.minimum(d_main, d_west), d_east)
    bed = np.where(d == d_main, bed_main, np.where(d == d_west, bed_west, bed_east))

    ridge = 0.85 + 0.07 * smooth_noise(rng, x.shape, 4)   # km from the channel
    relief = 250.0 + 90.0 * y                             # m above the bed at the ridge
    t = np.clip(d / ridge, 0.0, 1.0)
    z = bed + relief * np.sin(0.5 * math.pi * t) ** 2
    z -= 200.0 * np.maximum(d - ridge, 0.0)               # outer slopes fall away
    z += 12.0 * smooth_noise(rng, x.shape, 2)
    return z, d


def delineate(z_dm):
    """Basin of the outlet and its three subbasins, following the flow paths."""
    target = flow_directions(z_dm)
    bottom = NROWS - 1
    outlet = min(((bottom, c) for c in range(15, 26)), key=lambda cell: z_dm[cell])
    assert target[outlet] is None, "outlet must drain off the grid"
    basin = [cell for cell in target if downstream_path(target, cell)[-1] == outlet]
    acc = accumulation(target, basin)

    # Walk up the main stem from the outlet to the first cell where two large
    # side valleys join: that cell is the junction.
    cell = outlet
    while True:
        upstream = sorted((n for n in basin if target[n] == cell), key=lambda n: -acc[n])
        if len(upstream) >= 2 and acc[upstream[1]] >= 150:
            junction, heads = cell, upstream[:2]
            break
        assert upstream, "no junction found on the main stem"
        cell = upstream[0]
    west_head, east_head = sorted(heads, key=lambda n: n[1])

    zones = np.full(z_dm.shape, NODATA, dtype=int)
    for cell in basin:
        path = downstream_path(target, cell)
        if west_head in path:
            zones[cell] = 1
        elif east_head in path:
            zones[cell] = 2
        else:
            zones[cell] = 3
    return zones, target, outlet, junction


def river_grids(zones, target):
    """River depth [m], width [m] and link number along the valley floor:
    no-data on the other cells (the link grid: 0 on basin cells that are no
    river, no-data outside the basin)."""
    basin = [cell for cell in target if zones[cell] != NODATA]
    acc = accumulation(target, basin)
    depth = np.full(zones.shape, float(NODATA))
    width = np.full(zones.shape, float(NODATA))
    links = np.where(zones != NODATA, 0, NODATA)
    for cell in basin:
        if acc[cell] >= RIVER_MIN_CELLS:
            depth[cell] = RIVER_DEPTH
            width[cell] = round(RIVER_WIDTH_BASE + RIVER_WIDTH_PER_CELL * acc[cell], 2)
            links[cell] = zones[cell]
    return depth, width, links


def flow_time_classes(seconds, zones):
    """Hourly travel-time classes 1..FLOW_TIME_CLASSES; no-data outside."""
    classes = np.minimum(np.floor(seconds / FLOW_TIME_STEP) + 1, FLOW_TIME_CLASSES)
    return np.where(zones != NODATA, classes, NODATA)


def slope_degrees(z):
    """Slope from central differences (inner cells), for the land-use rules."""
    gy, gx = np.gradient(z, CELLSIZE)
    return np.degrees(np.arctan(np.hypot(gx, gy)))


def make_landuse_and_soil(rng, z, zones, dist_km):
    slope = slope_degrees(z)
    jitter = 60.0 * smooth_noise(rng, z.shape, 2)   # irregular vegetation limits
    zj = z + jitter
    landuse = np.full(z.shape, NODATA, dtype=int)
    soil = np.full(z.shape, NODATA, dtype=int)
    inside = zones != NODATA
    rock = (zj > ROCK_LINE) | ((slope > STEEP_ROCK_SLOPE) & (zj > STEEP_ROCK_FROM))
    forest = ~rock & (zj > FOREST_FROM) & (zj < TREELINE) & (dist_km > 0.12)
    landuse[inside] = 1
    landuse[inside & forest] = 2
    landuse[inside & rock] = 3
    soil[inside] = 2
    soil[inside & (dist_km <= 0.15) & (z < 900.0)] = 1
    soil[inside & ((landuse == 3) | (zj > TREELINE))] = 3
    return landuse, soil


def make_regions():
    """Two regression regions for the regional superposition of
    valley_superposition.ctl: code 1 west of the main valley's axis (columns 1
    to 20), code 2 east of it, in every cell of the grid."""
    regions = np.full((NROWS, NCOLS), 1, dtype=int)
    regions[:, REGION_BORDER_COLUMN:] = 2
    return regions


# Two aquifer layers for the groundwater model of torvavzo: layer 1 is the
# soil column (the model replaces its thickness by the depth of the soil
# profile), layer 2 a valley fill below it. Both drain at the outlet, where
# the head is held 1 m below the surface; no cell has a fixed inflow. The fill
# is silty (1e-6 m/s) and well joined to the soil (1e-6 1/s): water that
# gathers under the valley floor rises into the soil, whose surface and rivers
# drain it, so the heads stay near or below the surface. (A fill of 5e-5 m/s
# joined by 1e-7 1/s gathers the slopes' water under the valley floor until its
# head stands tens of metres above the surface.)
AQUIFER_THICKNESS = (1.0, 20.0)  # m
AQUIFER_K = (1e-5, 1e-6)         # m/s, the same in x and y
AQUIFER_STORAGE = (0.15, 0.1)    # storage coefficients
AQUIFER_KOLMATION = 1e-6         # 1/s, between layers 1 and 2
OUTLET_HEAD_DEPTH = 1.0          # m below the surface


def make_aquifers(dem, zones, outlet):
    """The grids of the two aquifer layers by name, no-data outside the basin."""
    inside = zones != NODATA
    grids = {}
    for n in (1, 2):
        i = n - 1
        grids["aquifer_thickness_%d" % n] = np.where(inside, AQUIFER_THICKNESS[i], NODATA)
        grids["gw_k_x_%d" % n] = np.where(inside, AQUIFER_K[i], NODATA)
        grids["gw_k_y_%d" % n] = np.where(inside, AQUIFER_K[i], NODATA)
        grids["gw_storage_coeff_%d" % n] = np.where(inside, AQUIFER_STORAGE[i], NODATA)
        fixed_head = np.full(dem.shape, float(NODATA))
        fixed_head[outlet] = dem[outlet] - OUTLET_HEAD_DEPTH
        grids["gw_boundary_fix_h_%d" % n] = fixed_head
        grids["gw_boundary_fix_q_%d" % n] = np.full(dem.shape, NODATA)
    grids["gw_kolmation_1"] = np.where(inside, AQUIFER_KOLMATION, NODATA)
    return grids


# valley.ctl runs the groundwater model on these layers; the soil-model
# variants written from it leave it off. (text without the groundwater model,
# text of valley.ctl): each occurs once in valley.ctl.
GROUNDWATER_GRIDS = ["aquifer_thickness_1", "aquifer_thickness_2", "gw_k_x_1", "gw_k_y_1",
                     "gw_k_x_2", "gw_k_y_2", "gw_storage_coeff_1", "gw_storage_coeff_2",
                     "gw_boundary_fix_h_1", "gw_boundary_fix_h_2", "gw_boundary_fix_q_1",
                     "gw_boundary_fix_q_2", "gw_kolmation_1"]
GROUNDWATER_CTL_EDITS = [
    ("[standard_grids]\n10\n", "[standard_grids]\n%d\n" % (10 + len(GROUNDWATER_GRIDS))),
    ("river_links.asc river_links 0\n",
     "river_links.asc river_links 0\n"
     + "".join("%s.asc %s 0\n" % (name, name) for name in GROUNDWATER_GRIDS)),
    ("soil_gwin.stat 0   GWIN: without groundwater model\n",
     "soil_gwin.stat 2001   GWIN: re-infiltration from the rivers [mm]\n"),
    ("soil_gwex.stat 0   GWEX: without groundwater model\n",
     "soil_gwex.stat 2001   GWEX: exfiltration into the rivers [mm]\n"),
    ("baseflow\n0   write code\n",
     "baseflow\n3   write code (the groundwater model's exchange with the soil [m/s]: the last "
     "grid at the end)\n"),
]
GROUNDWATER_SECTION_START = "[soil_surface_groundwater_substeps]\n"
GROUNDWATER_SECTION_END = "[routing_model]\n"
GROUNDWATER_OFF_SECTION = "[groundwater_flow]\n0   method: off\n60   interval [min]\n\n"


def without_groundwater(valley_ctl):
    """valley.ctl with the groundwater model, its grids and sub-steps taken out."""
    text = valley_ctl
    for old, new in GROUNDWATER_CTL_EDITS:
        if text.count(new) != 1:
            raise SystemExit("valley.ctl: %r found %d times" % (new, text.count(new)))
        text = text.replace(new, old)
    start = text.find(GROUNDWATER_SECTION_START)
    end = text.find(GROUNDWATER_SECTION_END, start)
    if start < 0 or end < 0:
        raise SystemExit("valley.ctl: no %s before %s" % (GROUNDWATER_SECTION_START.strip(),
                                                          GROUNDWATER_SECTION_END.strip()))
    return text[:start] + GROUNDWATER_OFF_SECTION + text[end:]


def groundwater_readme(facts):
    """The README's paragraph on the groundwater model of valley.ctl."""
    outlet = facts["outlet"]
    return GROUNDWATER_README % {
        "k1": AQUIFER_K[0], "k2": AQUIFER_K[1], "s1": AQUIFER_STORAGE[0],
        "s2": AQUIFER_STORAGE[1], "b2": AQUIFER_THICKNESS[1], "kolmation": AQUIFER_KOLMATION,
        "depth": OUTLET_HEAD_DEPTH, "row": outlet[0] + 1, "col": outlet[1] + 1,
        "head": float(facts["outlet_elev"]) - OUTLET_HEAD_DEPTH}


GROUNDWATER_README = """
`valley.ctl` also runs the groundwater model of `torvavzo` (`[groundwater_flow]`, solver 1:
relaxed Gauss-Seidel sweeps until no head changes by more than 0.0001 m) below the
Richards soil model, and `[soil_surface_groundwater_substeps]` splits every hour of the
soil model, the surface routing and the groundwater model into two sub-steps of 30
minutes. Layer 1 is the soil column (its thickness the depth of the cell's soil
profile, conductivity %(k1)g m/s), layer 2 a valley fill of %(b2)g m below it (%(k2)g m/s,
storage coefficient %(s2)g; layer 1's %(s1)g is replaced by the soil model's own), joined
by the leakage coefficient %(kolmation)g 1/s. At the start of each sub-step the head of
layer 1 is the soil model's groundwater table; the groundwater model moves water between
the cells and the layers and hands the change of layer 1's head back to the soil model
as "baseflow" (m/s), which the soil model drains from (or adds to) its column in the
next sub-step; what a column cannot drain (no layer gives water below field capacity)
stays missing from layer 1, whose next start head lies that much below the soil's table
until the soil gives it. Both layers drain at the outlet (row %(row)d, column %(col)d), where the head is
held %(depth)g m below the surface (%(head).1f m). It writes, at the end, the heads
`gw_head_1` and `gw_head_2` with those of the start of the last sub-step (`gw_head_1_old`,
`gw_head_2_old`), the Darcy fluxes towards the east and the south (`gw_flow_x_*`,
`gw_flow_y_*`, m/s), the storage change of the last sub-step that the exchanges do not
explain (`gw_balance_*`, mm: about 0 where the sweeps converged; at the outlet the water
that the fixed head takes) and `baseflow`, and every sub-step a line of the heads of the
control cell (row 30, column 20) and its four neighbours in both layers in
`gw_control_point.txt`. With the groundwater model the soil model writes the statistics
`soil_gwin.stat` and `soil_gwex.stat` (exchange with the rivers), and its `soil_qb.stat`
is the exfiltration into the rivers.
"""


# ----------------------------------------------------------------------------
# Meteorology

def saturation_vapour_pressure(t):
    return 6.112 * math.exp(17.62 * t / (243.12 + t))  # hPa, Magnus formula


def dew_point(e):
    v = math.log(e / 6.112)
    return 243.12 * v / (17.62 - v)


# Weather of the period, per day: mean temperature at 500 m [degC], cloud
# cover [0..1] and dew-point depression of the daily mean [K].
DAY_MEAN_T500 = [11.5, 12.5, 13.0, 11.0, 12.0, 12.5, 9.0, 5.5, 6.0, 8.0,
                 10.5, 12.0, 11.5, 13.5, 14.5]
DAY_CLOUD = [0.2, 0.1, 0.5, 0.6, 0.3, 0.7, 1.0, 0.9, 0.6, 0.3,
             0.1, 0.5, 0.6, 0.4, 0.2]
DAY_DEW_DEPRESSION = [6.0, 7.0, 5.0, 3.0, 5.0, 3.0, 1.0, 1.5, 3.0, 5.0,
                      7.0, 5.0, 3.5, 5.0, 6.0]

# Rain events: (day index from 0, first hour, last hour, peak intensity at
# 500 m [mm/h]); the intensity follows a half sine over the event.
RAIN_EVENTS = [
    (2, 14, 18, 6.0),     # afternoon thunderstorm
    (3, 3, 9, 1.2),       # light rain in the morning
    (5, 19, 23, 1.5),     # front arriving
    (6, 0, 23, 2.2),      # frontal rain all day
    (7, 0, 8, 1.0),       # rain ends
    (11, 13, 17, 4.5),    # convective showers
    (12, 15, 18, 2.0),
    (13, 1, 5, 0.8),      # light night rain
]

STATIONS = [
    # name, x, y (grid system, m); altitude from the elevation grid unless given
    ("valley", XLL + 2050.0, YLL + 450.0, None),
    ("junction", XLL + 2150.0, YLL + 2250.0, None),
    ("west_alp", XLL + 650.0, YLL + 3450.0, None),
    ("east_ridge", XLL + 4450.0, YLL + 3650.0, 1745.0),   # east of the grid
]
MISSING_STATION = 2           # west_alp: a logger outage ...
MISSING_DAY, MISSING_HOURS = 8, range(10, 16)   # ... on 9 May, 10 to 15 h


def rain_at(day, hour):
    total = 0.0
    for d, h0, h1, peak in RAIN_EVENTS:
        if d == day and h0 <= hour <= h1:
            phase = (hour - h0 + 0.5) / (h1 - h0 + 1)
            total += peak * math.sin(math.pi * phase)
    return total


def make_meteo(rng, station_alt):
    n = len(STATIONS)
    hours = DAYS * 24
    out = {name: np.zeros((hours, n)) for _, name, _, _ in VARIABLES}
    dates = []
    t_noise = np.zeros(n)
    wind_noise = np.zeros(n)
    precip_factor = 1.0 + 0.15 * rng.standard_normal(n)   # station exposure
    doy0 = (np.datetime64("%04d-%02d-%02d" % START) - np.datetime64("%04d-01-01" % START[0]))
    doy0 = int(doy0.astype(int)) + 1
    for k in range(hours):
        day, hour = divmod(k, 24)
        dates.append((START[0], START[1], START[2] + day, hour))
        cloud = DAY_CLOUD[day]
        rain500 = rain_at(day, hour)
        if rain500 > 0.0:
            cloud = max(cloud, 0.95)
        cosz = solar_cos_zenith(doy0 + day, hour, LATITUDE, LONGITUDE, REFERENCE_MERIDIAN)
        # Diurnal cycle: minimum near 5 h, maximum near 15 h, damped by clouds.
        amplitude = 6.0 * (1.0 - 0.7 * cloud)
        diurnal = amplitude * math.sin(2.0 * math.pi * (hour - 9.0) / 24.0)
        for i, alt in enumerate(station_alt):
            t_noise[i] = 0.8 * t_noise[i] + 0.25 * rng.standard_normal()
            t = DAY_MEAN_T500[day] - 0.006 * (alt - 500.0) + diurnal + t_noise[i]
            if rain500 > 0.0:
                t -= 1.5
            out["temperature"][k, i] = t

            rain = rain500 * (1.0 + 0.0005 * (alt - 500.0)) * precip_factor[i]
            rain *= math.exp(0.25 * rng.standard_normal()) if rain > 0.0 else 0.0
            out["precipitation"][k, i] = max(0.0, rain)

            td = DAY_MEAN_T500[day] - 0.006 * (alt - 500.0) - DAY_DEW_DEPRESSION[day]
            rh = 100.0 * saturation_vapour_pressure(td) / saturation_vapour_pressure(t)
            if rain500 > 0.0:
                rh = max(rh, 93.0 + 4.0 * rng.random())
            out["air_humidity"][k, i] = min(100.0, max(15.0, rh + 2.0 * rng.standard_normal()))

            wind_noise[i] = 0.7 * wind_noise[i] + 0.3 * rng.standard_normal()
            base = 1.2 + 0.0018 * max(alt - 500.0, 0.0)
            valley_breeze = 1.0 + 0.6 * max(0.0, math.sin(2.0 * math.pi * (hour - 9.0) / 24.0))
            front = 1.8 if day in (5, 6) else 1.0
            out["wind_speed"][k, i] = max(0.0, base * valley_breeze * front
                                          * math.exp(0.3 * wind_noise[i]))

            if cosz > 0.0:
                clear = 1361.0 * (1.0 + 0.033 * math.cos(2.0 * math.pi * (doy0 + day) / 365.0))
                transmissivity = 0.72 + 0.00004 * alt
                clear *= cosz * transmissivity ** (1.0 / max(cosz, 0.05))
                cover = min(1.0, max(0.0, cloud + 0.1 * rng.standard_normal()))
                out["global_radiation"][k, i] = clear * (1.0 - 0.75 * cover ** 3.4)
            else:
                out["global_radiation"][k, i] = 0.0
    for values in out.values():
        for h in MISSING_HOURS:
            values[MISSING_DAY * 24 + h, MISSING_STATION] = np.nan
    return dates, out


# ----------------------------------------------------------------------------
# Winter: daily station data from 1 November 2019 to 30 April 2020

WINTER_SEED = 20191101
WINTER_START = (2019, 11, 1)
WINTER_DAYS = 182
WINTER_VARIABLES = [
    ("winter_temperature.txt", "temperature", "degC", "{:.1f}"),
    ("winter_precipitation.txt", "precipitation", "mm", "{:.1f}"),
    ("winter_air_humidity.txt", "air_humidity", "%", "{:.0f}"),
    ("winter_wind_speed.txt", "wind_speed", "m/s", "{:.1f}"),
    ("winter_global_radiation.txt", "global_radiation", "Wh/m2", "{:.0f}"),
]


def make_winter_meteo(rng, station_alt):
    """Daily mean temperature and daily precipitation: a cold season whose
    mean at 500 m falls from 5 degC in November to -3 degC in January and
    rises to 9 degC at the end of April, weather that persists for a few days,
    and precipitation on about one day in three, more of it higher up. Each
    record is stamped with hour 24 of its day (the day ends at the stamp)."""
    n = len(STATIONS)
    out = {name: np.zeros((WINTER_DAYS, n)) for _, name, _, _ in WINTER_VARIABLES}
    first = np.datetime64("%04d-%02d-%02d" % WINTER_START)
    dates = []
    wet_days = []
    weather = 0.0
    for k in range(WINTER_DAYS):
        day = (first + np.timedelta64(k, "D")).astype(object)
        dates.append((day.year, day.month, day.day, 24))
        season = 5.0 - 8.0 * math.sin(math.pi * k / 150.0) if k < 150 else \
            5.0 + 4.0 * (k - 150) / (WINTER_DAYS - 150)
        weather = 0.75 * weather + 1.6 * rng.standard_normal()
        wet = rng.random() < 0.35
        amount = rng.gamma(1.5, 5.0) if wet else 0.0
        for i, alt in enumerate(station_alt):
            t = season + weather - 0.0055 * (alt - 500.0) - (1.0 if wet else 0.0)
            out["temperature"][k, i] = t + 0.3 * rng.standard_normal()
            p = amount * (1.0 + 0.0006 * (alt - 500.0)) * math.exp(0.15 * rng.standard_normal())
            out["precipitation"][k, i] = p if wet else 0.0
        wet_days.append(wet)
    # Humidity, wind and radiation draw their numbers after the temperature and
    # the precipitation, so that those files stay as they were.
    make_winter_humidity_wind_radiation(rng, station_alt, wet_days, out)
    return dates, out


def make_winter_humidity_wind_radiation(rng, station_alt, wet_days, out):
    """Daily mean relative humidity [%], daily mean wind speed [m/s] and the
    daily sum of global radiation [Wh/m2, the energy of the daily step]: moist
    and overcast on days with precipitation, a cloud cover that persists over
    a few days otherwise, wind stronger on the heights and with the fronts."""
    doy0 = (np.datetime64("%04d-%02d-%02d" % WINTER_START)
            - np.datetime64("%04d-01-01" % WINTER_START[0]))
    doy0 = int(doy0.astype(int)) + 1
    cloud = 0.5
    for k, wet in enumerate(wet_days):
        cloud = 0.6 * cloud + 0.4 * rng.random()
        cover_day = max(cloud, 0.9) if wet else cloud
        day_of_year = (doy0 + k - 1) % 365 + 1
        for i, alt in enumerate(station_alt):
            rh = 70.0 + 15.0 * cover_day - 0.004 * (alt - 500.0) + 3.0 * rng.standard_normal()
            out["air_humidity"][k, i] = min(100.0, max(30.0, rh + (8.0 if wet else 0.0)))

            base = 1.5 + 0.0015 * max(alt - 500.0, 0.0)
            out["wind_speed"][k, i] = base * (1.6 if wet else 1.0) \
                * math.exp(0.3 * rng.standard_normal())

            cover = min(1.0, max(0.0, cover_day + 0.08 * rng.standard_normal()))
            clear = daily_clear_sky_radiation(day_of_year, alt, LATITUDE, LONGITUDE,
                                              REFERENCE_MERIDIAN)
            out["global_radiation"][k, i] = clear * (1.0 - 0.75 * cover ** 3.4)


# ----------------------------------------------------------------------------
# Tables

LANDUSE_TABLE = """\
[landuse_table]
3
1 grassland {method = VariableDayCount;
  JulDays = 1 105 150 200 250 300 366;
  Albedo = 0.23 0.22 0.20 0.20 0.21 0.23 0.23;
  rsc = 90 70 55 55 60 80 90;
  rs_interception = 20 20 20 20 20 20 20;
  rs_evaporation = 250 250 250 250 250 250 250;
  LAI = 1.0 1.5 4.0 4.5 3.0 1.5 1.0;
  Z0 = 0.02 0.02 0.06 0.08 0.05 0.02 0.02;
  VCF = 0.70 0.75 0.95 0.95 0.90 0.75 0.70;
  RootDepth = 0.25 0.25 0.40 0.45 0.40 0.30 0.25;
  AltDep = 0 0.025 0.025 0 -0.025 -0.025 0;
  SoilTillage = 120 270;
  SR_ResidCovrg = 0.05 0.05 0.10 0.10 0.10 0.05 0.05;
  RootDist = 1.0;
  HReduDry = 3.45;
  TReduWet = 0.95;
  LimitReduWet = 0.5;
  ETPHamonFactor = 1.0;
}
2 coniferous_forest {method = VariableDayCount;
  JulDays = 1 110 160 250 300 366;
  Albedo = 0.11 0.11 0.12 0.12 0.11 0.11;
  rsc = 120 95 80 80 100 120;
  rs_interception = 10 10 10 10 10 10;
  rs_evaporation = 400 400 400 400 400 400;
  LAI = 9.0 9.5 10.5 10.5 9.5 9.0;
  Z0 = 1.4 1.4 1.5 1.5 1.4 1.4;
  VCF = 0.85 0.85 0.90 0.90 0.85 0.85;
  RootDepth = 1.0 1.0 1.1 1.1 1.0 1.0;
  AltDep = 0 0.02 0.02 -0.02 -0.02 0;
  SR_ResidCovrg = 0.9 0.9 0.9 0.9 0.9 0.9;
  RootDist = 0.8;
  HReduDry = 4.0;
  TReduWet = 0.95;
  LimitReduWet = 0.5;
  ETPHamonFactor = 1.15;
}
3 bare_rock {method = VariableDayCount;
  JulDays = 1 366;
  Albedo = 0.20 0.20;
  rsc = 2000 2000;
  rs_interception = 20 20;
  rs_evaporation = 800 800;
  LAI = 0.0 0.0;
  Z0 = 0.05 0.05;
  VCF = 0.0 0.0;
  RootDepth = 0.05 0.05;
  AltDep = 0 0;
  SR_ResidCovrg = 0.0 0.0;
  RootDist = 1.0;
  HReduDry = 3.45;
  TReduWet = 0.95;
  LimitReduWet = 0.5;
  ETPHamonFactor = 1.0;
}
"""

# ksat in m/s; theta in m3/m3; alpha in 1/m; thickness in m per layer of each
# horizon; PMacroThresh and MacroCapacity in mm/h. ksat_topmodel stands before
# ksat: list keys are read at their last occurrence.
SOIL_TABLE = """\
[soil_table]
3
1 alluvial_loam {method = MultipleHorizons;
  FCap = 22; mSB = 38; ksat_topmodel = 5e-06; suction = 250;
  layers = 3 4 3;
  ksat = 8e-06 3e-06 1.5e-06;
  theta_sat = 0.46 0.43 0.40;
  theta_res = 0.08 0.078 0.07;
  alpha = 3.2 3.6 2.5;
  Par_n = 1.50 1.56 1.45;
  thickness = 0.1 0.2 0.4;
  k_recession = 0.9 0.8 0.8;
  GrainSizeDist = 0.42 0.38 0.20;
  SU_PAR01 = 65.0; SU_PAR02 = 12.2; SU_PAR03 = 0.52; SU_PAR04 = -0.64;
  SU_PAR05 = 0.013; SU_PAR06 = -1.03; SU_PAR07 = 0.7; SU_PAR08 = -0.19;
  EvapMaxDepth = 0.2;
  MaxInterflowDepth = 2.0;
  PMacroThresh = 12; MacroCapacity = 4; CapacityRedu = 0.6; MacroDepth = 0.8;
}
2 cambisol_sandy_loam {method = MultipleHorizons;
  FCap = 18; mSB = 36; ksat_topmodel = 1.5e-05; suction = 200;
  layers = 3 4 3;
  ksat = 2.5e-05 1.2e-05 4e-06;
  theta_sat = 0.47 0.41 0.38;
  theta_res = 0.065 0.065 0.06;
  alpha = 7.0 7.5 5.0;
  Par_n = 1.80 1.89 1.60;
  thickness = 0.1 0.15 0.3;
  k_recession = 0.8 0.7 0.6;
  GrainSizeDist = 0.55 0.25 0.12 0.05 0.03;
  SU_PAR01 = 65.0; SU_PAR02 = 12.2; SU_PAR03 = 0.52; SU_PAR04 = -0.64;
  SU_PAR05 = 0.013; SU_PAR06 = -1.03; SU_PAR07 = 0.7; SU_PAR08 = -0.19;
  EvapMaxDepth = 0.2;
  MaxInterflowDepth = 1.5;
  PMacroThresh = 10; MacroCapacity = 8; CapacityRedu = 0.5; MacroDepth = 0.6;
}
3 lithosol_loamy_sand {method = MultipleHorizons;
  FCap = 10; mSB = 30; ksat_topmodel = 4e-05; suction = 120;
  layers = 4 6;
  ksat = 5e-05 2e-05;
  theta_sat = 0.41 0.33;
  theta_res = 0.057 0.045;
  alpha = 12.4 10.0;
  Par_n = 2.28 2.0;
  thickness = 0.05 0.1;
  k_recession = 0.7 0.5;
  GrainSizeDist = 0.70 0.15 0.05 0.05 0.05;
  SU_PAR01 = 65.0; SU_PAR02 = 12.2; SU_PAR03 = 0.52; SU_PAR04 = -0.64;
  SU_PAR05 = 0.013; SU_PAR06 = -1.03; SU_PAR07 = 0.7; SU_PAR08 = -0.19;
  EvapMaxDepth = 0.1;
  MaxInterflowDepth = 0.8;
  PMacroThresh = 8; MacroCapacity = 10; CapacityRedu = 0.5; MacroDepth = 0.4;
}
"""


# ----------------------------------------------------------------------------


# ----------------------------------------------------------------------------
# Discharge routing (valley.ctl and valley_vcz.ctl): subbasins 1 and 2 are
# routing elements without channels; element 3 takes their summed outflow
# through one channel from the junction to the outlet, an external inflow
# (a spring piped in from outside the basin) through a channel of its own,
# loses an abstraction at its outlet and passes a reservoir.

ROUTING_FILE = "routing.txt"
OBSERVED_FILE = "observed_discharge.txt"
INFLOW_FILE = "inflow.txt"
ROUTING_RECORDS_BEFORE, ROUTING_RECORDS_AFTER = 2, 12   # observed records around the period
# Main channel: Strickler 25, flood plains ten times as wide as the channel,
# Strickler 15; storage constants 1 h and 5 h.
CHANNEL_K_MAIN, CHANNEL_K_FLOOD, CHANNEL_M_MAIN, CHANNEL_M_FLOOD = 1.0, 5.0, 25.0, 15.0
FLOOD_PLAIN_FACTOR = 10.0
# The spring: 0.05 m3/s plus a daily wave of 0.01 m3/s, from a catchment of 1 km2
# outside the basin, through 500 m of pipe with a slope of 0.05.
INFLOW_BASE, INFLOW_WAVE, INFLOW_AREA = 0.05, 0.01, 1.0
# Abstraction at the outlet of subbasin 3: 30 % of the water available above
# 0.05 m3/s, at most 0.15 m3/s; behind a reservoir the water available is the
# reservoir's store over the step, so it takes the 0.15 m3/s in every step.
ABSTRACTION = (0.05, 0.3, 0.15)
# Lake of valley.ctl: 1000 m3 at the start, about the volume it runs at in
# its first two days, when the abstraction takes nearly all the spring and
# the side valleys give; release rule over the volume [m3, m3/s].
# torvavcz's reservoir (valley_vcz.ctl, not written here) starts near the
# volume it runs at in its first week.
RESERVOIR_V0 = 1000.0
RESERVOIR_V0_VCZ = 20000.0
RESERVOIR_RULE = [(0.0, 0.0), (20000.0, 0.05), (50000.0, 0.3), (100000.0, 1.0),
                  (200000.0, 3.0)]
# Observed discharge of subbasin 3 [mm per hour over the basin]: a base flow and
# a linear storage (constant 20 h) fed by a third of the mean station precipitation.
OBSERVED_BASE, OBSERVED_SHARE, OBSERVED_K = 0.01, 0.33, 20.0


def channel_values(k_main, width, depth, slope, length, area):
    return ("(kh=%g, kv=%g, Bm=%g, Bv=%g, Tm=%g, Mm=%g, Mv=%g, I=%.4f, L=%.0f, AE=%.2f)"
            % (k_main, CHANNEL_K_FLOOD, width, FLOOD_PLAIN_FACTOR * width, depth,
               CHANNEL_M_MAIN, CHANNEL_M_FLOOD, slope, length, area))


def routing_section(facts, river_width, junction):
    """The [routing_model] section and the reservoir's rule section."""
    length, drop = facts["zone3_channel"]
    side_area = float(facts["zone1_area"]) + float(facts["zone2_area"])
    width = river_width[junction]
    lines = [
        "[routing_model]",
        "1   method: routing",
        "60   interval [min]",
        "0.001 1000 40 2   w-q tables from 0.001 to 1000 l/s/km2 in 40 intervals, 2 sub-intervals",
        "discharge.stat 2001   routed discharge, every subbasin, one row per hour",
        "%s   observed discharge" % OBSERVED_FILE,
        "1   one column descriptor",
        "3 1   subbasin 3: column 1 of the observed file",
        "0   the R-square sums start with the first step",
        "TG 1 (AE=%s, f=1)" % facts["zone1_area"],
        "TG 2 (AE=%s, f=1)" % facts["zone2_area"],
        "TG 3 (AE=%s, f=1)" % facts["area"],
        " SUMTRIB 1&2 " + channel_values(CHANNEL_K_MAIN, width, RIVER_DEPTH, drop / length,
                                         length, side_area),
        " ZL 1 = extern %s (r=1, c=5) " % INFLOW_FILE
        + channel_values(CHANNEL_K_MAIN, 0.5, 0.5, 0.05, 500.0, INFLOW_AREA),
        " AL 1 = extern abstraction_3.txt %g %g %g m3/s" % ABSTRACTION,
        " SP 1 file = reservoir_3.txt V0 = %.0f C0 = 0 dTmin = 600" % RESERVOIR_V0,
        "end of the routing descriptions",
        "",
        "[abstraction_rule_reservoir_1]",
        "%d" % len(RESERVOIR_RULE),
    ]
    lines += ["%.0f %g" % row for row in RESERVOIR_RULE]
    return "\n".join(lines) + "\n\n"


# Data assimilation (valley.ctl and valley_vcz.ctl, the section also in
# data_assimilation.txt): a "radar" precipitation field [mm/h] on the basin's
# cells, rising with height, replaces the interpolated precipitation at these
# hours of 3 May.
ASSIMILATION_FILE = "data_assimilation.txt"
ASSIMILATION_LIST = "assimilation_list.txt"
ASSIMILATION_HOURS = (12, 23)
ASSIMILATION_RAIN = {12: (0.5, 1.0), 23: (1.0, 2.0)}   # mm/h at 420 m, increase per 1000 m
ASSIMILATION_SECTION = ("[data_assimilation]\n1   method: on\n60   interval [min]\n1   rules\n"
                        "grid {\n  grid-ID = precipitation;\n  listfilename = %s;\n}\n\n"
                        % ASSIMILATION_LIST)
ASSIMILATION_OFF = "[data_assimilation]\n0   method: off\n60   interval [min]\n\n"


def write_assimilation_files(outdir, dem, zones):
    with open(os.path.join(outdir, ASSIMILATION_FILE), "w") as f:
        f.write(ASSIMILATION_SECTION)
    lines = ["radar precipitation of the basin [mm/h]", "x 1 y 2 3", "x 1 y 2 4", "x 1 y 2 5",
             "name a b c grids"]
    for hour in ASSIMILATION_HOURS:
        name = "radar_precipitation_2020050%d%02d.asc" % (3, hour)
        base, rise = ASSIMILATION_RAIN[hour]
        rain = np.round(base + rise * (dem - 420.0) / 1000.0, 2)
        write_grid(os.path.join(outdir, name), np.where(zones != NODATA, rain, NODATA), GRID)
        lines.append("2020 5 3 %d %s" % (hour, name))
    with open(os.path.join(outdir, ASSIMILATION_LIST), "w") as f:
        f.write("\n".join(lines) + "\n")


# Irrigation (valley.ctl, [irrigation] with [irrigation_table]): the grassland
# on the alluvial loam of the valley floor. In subbasin 3 it gets 24 mm on
# 10 May from the rivers and the reservoir (entry 1, a schedule); in
# subbasins 1 and 2 it is refilled from groundwater up to the suction 3.45 m
# once its root zone is drier than at 150 m (entry 2, soil moisture).
IRRIGATION_FILE = "irrigation_table.txt"
IRRIGATION_TABLE = """\
[irrigation_table]
2
1 floor_schedule 1 2 20 3.45 1 5 10 24
2 floor_soil_moisture 3 1 150 3.45
"""
IRRIGATION_SCHEDULE_ZONES = (3,)


IRRIGATION_README = """
## Irrigation

`valley.ctl` irrigates the grassland on the alluvial loam of the valley floor
(`irrigation_codes.asc`, 0 elsewhere in the basin) by the two entries of
`[irrigation_table]` (the contents of `irrigation_table.txt`): entry 1, in subbasin 3,
gets 24 mm on 10 May (1 mm in every hourly step of that day) from the river and the
reservoir of the routing, as far as they hold water; entry 2, in subbasins 1 and 2, is
refilled from groundwater up to the water content at a suction of 3.45 m whenever its
root zone is drier than at 150 m, at most `Max_Pumping` per cell; the soil model pumps
that water from the cell's saturated layers during the step, besides the base flow (what
they cannot give, the groundwater model takes from the aquifer below). The water
is added to the precipitation of the step. The zone statistics `irrigation_gw.stat` and
`irrigation_sw.stat` hold the mean amounts from groundwater and from surface water; the
routing takes the surface water from the rivers and the reservoir at the end of the step.
The soil variants below switch irrigation off with the routing.
"""


def irrigation_codes(zones, landuse, soil):
    """Entry 1 or 2 on the valley floor's grassland, 0 elsewhere in the basin."""
    inside = zones != NODATA
    floor = inside & (landuse == 1) & (soil == 1)
    scheduled = floor & np.isin(zones, IRRIGATION_SCHEDULE_ZONES)
    codes = np.where(inside, 0, NODATA)
    codes[floor] = 2
    codes[scheduled] = 1
    return codes


def write_irrigation_files(outdir, zones, landuse, soil):
    write_grid(os.path.join(outdir, "irrigation_codes.asc"),
               irrigation_codes(zones, landuse, soil), GRID)
    with open(os.path.join(outdir, IRRIGATION_FILE), "w") as f:
        f.write(IRRIGATION_TABLE)


def write_routing_files(outdir, dates, meteo, facts, river_width, junction):
    with open(os.path.join(outdir, ROUTING_FILE), "w") as f:
        f.write(routing_section(facts, river_width, junction))
    first = datetime.datetime(*dates[0])
    hours = range(-ROUTING_RECORDS_BEFORE, len(dates) + ROUTING_RECORDS_AFTER)
    stamp = [first + datetime.timedelta(hours=k) for k in hours]
    with open(os.path.join(outdir, INFLOW_FILE), "w") as f:
        f.write("spring piped into subbasin 3 [m3/s]\nYY MM DD HH Q\n")
        for t in stamp:
            q = INFLOW_BASE + INFLOW_WAVE * math.sin(2.0 * math.pi * (t.hour - 8) / 24.0)
            f.write("%d %d %d %d %.4f\n" % (t.year, t.month, t.day, t.hour, q))
    rain = np.nanmean(meteo["precipitation"], axis=1)
    store, observed = 0.0, []
    for k in hours:
        r = rain[k] if 0 <= k < len(rain) else 0.0
        store += OBSERVED_SHARE * r
        out = store / OBSERVED_K
        store -= out
        observed.append(OBSERVED_BASE + out)
    with open(os.path.join(outdir, OBSERVED_FILE), "w") as f:
        f.write("observed discharge [mm per hour] of subbasin 3 (synthetic)\nYY MM DD HH q3\n")
        for t, q in zip(stamp, observed):
            f.write("%d %d %d %d %.4f\n" % (t.year, t.month, t.day, t.hour, q))


def routing_readme(facts):
    length, drop = facts["zone3_channel"]
    return ROUTING_README % {
        "zone1": facts["zone1_area"], "zone2": facts["zone2_area"], "area": facts["area"],
        "length": length, "slope": drop / length, "v0": RESERVOIR_V0,
        "base": INFLOW_BASE, "wave": INFLOW_WAVE, "inflow_area": INFLOW_AREA,
        "residual": ABSTRACTION[0], "factor": ABSTRACTION[1] * 100, "max": ABSTRACTION[2],
        "v0_vcz": RESERVOIR_V0_VCZ,
        "keep": (ABSTRACTION[2] / ABSTRACTION[1] + ABSTRACTION[0]) * 3600.0,
        "obs_base": OBSERVED_BASE, "obs_share": OBSERVED_SHARE, "obs_k": OBSERVED_K,
        "before": ROUTING_RECORDS_BEFORE, "after": ROUTING_RECORDS_AFTER,
        "rule": ", ".join("%.0f m³: %g m³/s" % row for row in RESERVOIR_RULE)}


ROUTING_README = """
## Discharge routing

`valley.ctl` and `valley_vcz.ctl` route the runoff of the soil model through the network
of `routing.txt` (a copy of it stands in both control files, the same but for the start
volume of `SP 1` in `valley_vcz.ctl`):

- elements 1 (%(zone1)s km²) and 2 (%(zone2)s km²): the side valleys, without channels;
  their outflow is their own runoff;
- element 3 (the whole basin, %(area)s km²): `SUMTRIB 1&2`, one channel for the summed
  outflow of 1 and 2 from the junction to the outlet (the flow path of zone 3:
  %(length).0f m, slope %(slope).4f; main channel as wide as `river_width.asc` at the
  junction and 0.5 m deep, Strickler 25, flood plains ten times as wide, Strickler 15);
  `ZL 1 = extern`: a spring piped in from outside the basin, `inflow.txt`, %(base)g m³/s
  with a daily wave of ±%(wave)g m³/s, through 500 m of channel with a catchment of
  %(inflow_area)g km²; `AL 1 = extern`: an abstraction at the outlet that leaves the
  network (taken from the reservoir's store, whose table books it): its parameters
  take %(factor).0f %% of the water available above %(residual)g m³/s, at most %(max)g m³/s,
  and behind a reservoir the water available is the reservoir's store spread over the
  step (volume / 3600 s), so the maximum holds while the store keeps more than
  %(keep).0f m³: in every step of `valley_vcz.ctl`, and in `valley.ctl` from the evening
  of 2 May on (before, its lake holds less and the abstraction takes less);
  `SP 1`: a reservoir that the outlet water passes last, %(v0_vcz).0f m³ at the start in
  `valley_vcz.ctl`, about the volume it runs at in the first week (the lake of
  `valley.ctl` starts with %(v0).0f m³, about the volume it runs at in its first two
  days, 800 to 1200 m³; the soil's interflow reaches the network through the
  surface routing's linear storage, which starts empty, so the outlet rises over
  the first day),
  releasing by the rule `[abstraction_rule_reservoir_1]` (volume: release,
  interpolated linearly; above the last row it passes its inflow): %(rule)s.

`observed_discharge.txt` is the observed discharge of subbasin 3 that the routed
discharge is compared with: a synthetic hydrograph, %(obs_base)g mm/h of base flow and a
linear storage (constant %(obs_k)g h) fed by %(obs_share)g of the mean precipitation of the
four stations; %(before)d records before the start and %(after)d after the end, so that
every shift of the comparison has data.

Both control files assimilate data (section `[data_assimilation]`, also in
`data_assimilation.txt`): one grid rule replaces the interpolated (and corrected)
precipitation grid by the two "radar" grids of `assimilation_list.txt` in the steps of
their dates, 3 May 12 h and 23 h (mm/h, rising with height; cells outside the basin are
no-data); in the other steps the precipitation is the interpolated one. The sub-models
after the interpolation take the radar values, and so does the daily sum of 3 May in the
precipitation grids; the zone statistics `precipitation.stat`, written by the
interpolation, keep the interpolated values. The soil-model variants below leave it off. The end-to-end test of the routing runs `torvavzo` with it on
1, 2 and 3 processes and checks that the precipitation grid of the last step is the radar
grid of 23 h.

A run writes, besides the outputs of the other sub-models:

| file | content |
|---|---|
| `output/discharge.stat` | routed discharge of subbasins 1, 2 and 3 [mm per hour over the subbasin's catchment], one row per hour; at its end the blocks of the comparison with the observed discharge of subbasin 3 for the time shifts -10 to 10 h (linear and logarithmic R-square, and the same with the coefficient of variation) |
| `output/reservoir_3.txt` | the reservoir's balance per hour: water level, area, volume V [m³], then inflow, outflow, irrigation, groundwater, evaporation, precipitation, external change, abstraction and balance error, each in m³, mm and m³/s |
| `output/abstraction_3.txt` | the abstraction per hour [m³/s] |
| `wq_table.*`, `wq_tabZL.*` (in the run directory) | the water-level/discharge tables of the channels |
| the storage content file of the soil model (`soil_storage.ftz`, `torvavzo`: one per process) | begins with the routing state (section `[routing_model]`) |
"""


# ----------------------------------------------------------------------------
# The lake of torvavzo (valley.ctl): lake 1 is the storage element SP 1 of
# routing element 3. It lies on five cells of the main valley in rows 29 to
# 31 (the valley floor below the junction and the cells west of it), dammed
# to one rim; each
# cell's ponding capacity reaches from its terrain to the rim. Elsewhere the
# capacity is that of the soil variants (ponding on the loam). torvavcz has
# no lake; the soil variants leave it out.

LAKE_FILE = "lakes.asc"
LAKE_CAPACITY_FILE = "max_ponding_storage_lake.asc"
LAKE_CODE = 1
LAKE_CELLS = [(29, 21), (30, 20), (30, 21), (31, 20), (31, 21)]   # (row, column) from 1
LAKE_FREEBOARD = 0.9   # rim above the highest lake cell [m]
# The lines of valley.ctl that switch the lake on, and what the soil
# variants have there instead.
LAKE_GRID_LINES = ("%s max_ponding_storage 0\n%s lake_codes 0\n"
                   % (LAKE_CAPACITY_FILE, LAKE_FILE))
LAKE_PONDING_LINE = "1   ponding: on, up to %s (the lake's cells to its rim)\n" % LAKE_CAPACITY_FILE
LAKE_SECTION = ("[lake_model]\n1   lakes on: the storage elements of the routing are lakes\n"
                "1   initialization method: the grids stay as they are\n"
                "0.08   open-water albedo\n0.001   open-water roughness length z0 [m]\n"
                "0   readgrids: the lake's volume from V0 of its SP item\n")


def lake_grids(dem, zones, capacity):
    """The lake codes, the capacities with the lake's, and the lake's rim."""
    lake = np.full(dem.shape, float(NODATA))
    cells = tuple(np.array(LAKE_CELLS).T - 1)
    if np.any(zones[cells] != 3):
        raise SystemExit("the lake's cells must lie in subbasin 3")
    rim = dem[cells].max() + LAKE_FREEBOARD
    lake[cells] = LAKE_CODE
    with_lake = capacity.copy()
    with_lake[cells] = np.round(rim - dem[cells], 3)
    return lake, with_lake, rim


def write_lake_files(outdir, dem, zones, capacity):
    lake, with_lake, rim = lake_grids(dem, zones, capacity)
    write_grid(os.path.join(outdir, LAKE_FILE), lake, GRID)
    write_grid(os.path.join(outdir, LAKE_CAPACITY_FILE), with_lake, GRID)
    return rim


def check_lake_control(root):
    """valley.ctl holds the lake's lines as this script writes them."""
    with open(os.path.join(root, "examples", "valley", "valley.ctl")) as f:
        text = f.read()
    for part in (LAKE_GRID_LINES, LAKE_PONDING_LINE, LAKE_SECTION):
        if text.count(part) != 1:
            raise SystemExit("valley.ctl: %r found %d times" % (part, text.count(part)))


def without_lake(text):
    """valley.ctl as it stands without the lake (for the soil variants)."""
    count = text.index("[standard_grids]\n") + len("[standard_grids]\n")
    end = text.index("\n", count)
    grids = int(text[count:end]) - LAKE_GRID_LINES.count("\n")
    text = text[:count] + "%d" % grids + text[end:]
    text = text.replace(LAKE_GRID_LINES, "").replace(LAKE_PONDING_LINE, "0   ponding: off\n")
    return text.replace(LAKE_SECTION, "")


LAKE_README = """
## The lake

`torvavzo` routes the water of subbasin 3 through a lake (`valley.ctl`: section
`[lake_model]` on, ponding on): with the lake model on, the storage element `SP 1` of
element 3 is lake 1, whose water lies as ponding storage on the five cells of code 1 in
`lakes.asc` (the valley floor in rows 29 to 31, column 21, and the cells west of it in
rows 30 and 31). `max_ponding_storage_lake.asc` gives every lake cell the capacity from its terrain up
to the common rim at %(rim).1f m (the highest lake cell's terrain + %(freeboard)g m), and
elsewhere the %(pond)g m of the loam (read in m, used in mm). The lake starts with V0 =
%(v0).0f m³ spread as a flat surface over its cells and releases by the same rule as the
reservoir of `torvavcz`. At the start the run writes `W_V_Table_01.dat`, the lake's
water-level/volume table from the terrain (levels in steps of 0.01 m for the top 4 m, 0.02 m
for the next 10 m, then 0.05 m, down to the lowest cell). The groundwater model sees the
lake (`Use-Pond-Flag` 1): where the water table is at the surface, the head of layer 1 is
the terrain plus the ponding storage.

The lake books its balance in `output/reservoir_3.txt`: PREC is the water input on its cells,
ETR the water evaporated from their ponds (grid `lake_pond_evaporation`) and QGW, its ground
exchange, what the soil columns under the lake took from or gave to the pond (infiltration,
exfiltration and the rise of the groundwater; grid `lake_soil_exchange`), as the soil model
records them per lake cell. On lake cells the pond does
not overflow into direct runoff: the water above the rim is the lake's, which its release
passes on. Every row closes: V - V of the row before = dV and Err = 0.
"""


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "examples", "valley")
    os.makedirs(outdir, exist_ok=True)
    rng = np.random.default_rng(SEED)

    z, dist_km = make_terrain(rng)
    z_dm = fill_depressions(np.rint(z * 10.0).astype(int))
    dem = z_dm / 10.0
    zones, target, outlet, junction = delineate(z_dm)
    landuse, soil = make_landuse_and_soil(rng, dem, zones, dist_km)

    write_grid(os.path.join(outdir, "elevation.asc"), dem, GRID)
    write_grid(os.path.join(outdir, "zones.asc"), zones, GRID)
    write_grid(os.path.join(outdir, "landuse.asc"), landuse, GRID)
    write_grid(os.path.join(outdir, "soil_types.asc"), soil, GRID)
    topo_index = topographic_index(dem, zones, target, GRID, MIN_TAN_BETA)
    flow_times = flow_times_seconds(dem, zones, target, GRID, FLOW_VELOCITY,
                                    FLOW_VELOCITY_RANGE, MIN_TAN_BETA)
    write_grid(os.path.join(outdir, "topographic_index.asc"), topo_index, GRID)
    write_grid(os.path.join(outdir, "flow_times_seconds.asc"), flow_times, GRID)
    write_grid(os.path.join(outdir, "regions.asc"), make_regions(), GRID)
    river_depth, river_width, river_links = river_grids(zones, target)
    write_grid(os.path.join(outdir, "river_depth.asc"), river_depth, GRID)
    write_grid(os.path.join(outdir, "river_width.asc"), river_width, GRID)
    write_grid(os.path.join(outdir, "river_links.asc"), river_links, GRID)
    write_grid(os.path.join(outdir, "flow_times.asc"), flow_time_classes(flow_times, zones), GRID)
    # Water standing on the surface at the start (soil-surface sealing): none.
    write_grid(os.path.join(outdir, "surface_storage.asc"),
               np.where(zones != NODATA, 0, NODATA), GRID)
    for name, values in make_aquifers(dem, zones, outlet).items():
        write_grid(os.path.join(outdir, name + ".asc"), values, GRID)

    station_alt = station_altitudes(STATIONS, dem, GRID)
    dates, meteo = make_meteo(rng, station_alt)
    write_station_files(outdir, VARIABLES, STATIONS, station_alt, dates, meteo, "valley",
                        "hourly values of the hour")

    # The winter run (valley_winter.ctl): its own random numbers, so that the
    # files above do not change with it.
    winter_dates, winter = make_winter_meteo(np.random.default_rng(WINTER_SEED), station_alt)
    write_station_files(outdir, WINTER_VARIABLES, STATIONS, station_alt, winter_dates, winter,
                        "valley", "daily values of the day")

    with open(os.path.join(outdir, "landuse_table.txt"), "w") as f:
        f.write(LANDUSE_TABLE)
    with open(os.path.join(outdir, "soil_table.txt"), "w") as f:
        f.write(SOIL_TABLE)

    facts = collect_facts(dem, zones, landuse, soil, target, outlet, junction,
                          station_alt, meteo)
    write_routing_files(outdir, dates, meteo, facts, river_width, junction)
    write_assimilation_files(outdir, dem, zones)
    write_irrigation_files(outdir, zones, landuse, soil)
    section = routing_section(facts, river_width, junction)
    start = " V0 = %.0f " % RESERVOIR_V0
    for name, v0 in (("valley.ctl", RESERVOIR_V0), ("valley_vcz.ctl", RESERVOIR_V0_VCZ)):
        with open(os.path.join(root, "examples", "valley", name)) as f:
            text = f.read()
        if section.replace(start, " V0 = %.0f " % v0) not in text:
            raise SystemExit("%s: does not hold %s as it stands" % (name, ROUTING_FILE))
        if text.count(ASSIMILATION_SECTION) != 1:
            raise SystemExit("%s: does not hold %s once" % (name, ASSIMILATION_FILE))
    with open(os.path.join(root, "examples", "valley", "valley.ctl")) as f:
        if IRRIGATION_TABLE not in f.read():
            raise SystemExit("valley.ctl: does not hold %s as it stands" % IRRIGATION_FILE)
    for code in (1, 2, 3):
        m = zones == code
        facts["zone%d_lambda" % code] = "%.4f" % topo_index[m].mean()
        facts["zone%d_tmax" % code] = "%.0f" % flow_times[m].max()
    with open(os.path.join(outdir, "README.md"), "w") as f:
        f.write(readme_text(facts))
        f.write(routing_readme(facts))
        f.write(groundwater_readme(facts))
        f.write(IRRIGATION_README)
    for key in ("dem_min", "dem_max", "domain_cells"):
        print("%s %s" % (key, facts[key]))
    write_soil_variants(outdir, root, zones, landuse, soil)
    write_river_links_variant(outdir, root, river_depth)
    rim = write_lake_files(outdir, dem, zones, pond_capacity(zones, soil))
    check_lake_control(root)
    with open(os.path.join(outdir, "README.md"), "a") as f:
        f.write(LAKE_README % {"rim": rim, "freeboard": LAKE_FREEBOARD,
                               "pond": POND_CAPACITY, "v0": RESERVOIR_V0})
    write_frost_variant(outdir, root, station_alt, dates, meteo)


def collect_facts(dem, zones, landuse, soil, target, outlet, junction,
                  station_alt, meteo):
    inside = zones != NODATA
    cell_km2 = CELLSIZE * CELLSIZE / 1e6
    facts = {
        "dem_min": "%.1f" % dem.min(), "dem_max": "%.1f" % dem.max(),
        "domain_min": "%.1f" % dem[inside].min(), "domain_max": "%.1f" % dem[inside].max(),
        "domain_mean": "%.0f" % dem[inside].mean(),
        "domain_cells": int(inside.sum()),
        "area": "%.2f" % (inside.sum() * cell_km2),
        "outlet": outlet, "junction": junction,
        "outlet_elev": "%.1f" % dem[outlet],
        "station_alt": station_alt,
    }
    for code in (1, 2, 3):
        m = zones == code
        facts["zone%d_cells" % code] = int(m.sum())
        facts["zone%d_area" % code] = "%.2f" % (m.sum() * cell_km2)
        facts["zone%d_elev" % code] = "%.0f" % dem[m].mean()
    for code in LANDUSE:
        facts["lu%d_cells" % code] = int((landuse == code).sum())
    for code in SOILS:
        facts["soil%d_cells" % code] = int((soil == code).sum())

    def length_and_drop(path):
        steps = zip(path[:-1], path[1:])
        length = CELLSIZE * sum(math.hypot(p[0] - q[0], p[1] - q[1]) for p, q in steps)
        return length, dem[path[0]] - dem[path[-1]]

    # Zones 1 and 2: longest flow path from one of their cells to the junction.
    for zone in (1, 2):
        paths = (downstream_path(target, cell) for cell in target if zones[cell] == zone)
        facts["zone%d_channel" % zone] = max(
            length_and_drop(path[:path.index(junction) + 1]) for path in paths)
    # Zone 3: the channel from the junction to the outlet.
    facts["zone3_channel"] = length_and_drop(downstream_path(target, junction))
    names = [v[1] for v in VARIABLES]
    facts["meteo_range"] = {n: (np.nanmin(meteo[n]), np.nanmax(meteo[n])) for n in names}
    facts["precip_sums"] = np.nansum(meteo["precipitation"], axis=0)
    return facts


def readme_text(f):
    def rc(cell):
        return "row %d, column %d" % (cell[0] + 1, cell[1] + 1)

    stations = "\n".join(
        "| %d | %s | %.0f | %.0f | %.0f | %s |" % (
            i + 1, s[0], s[1], s[2], f["station_alt"][i],
            "outside the grid, east of it" if s[3] is not None else "in the grid")
        for i, s in enumerate(STATIONS))
    ranges = "\n".join(
        "| %s | %s | %.1f | %.1f |" % (v[0], v[2], f["meteo_range"][v[1]][0],
                                       f["meteo_range"][v[1]][1])
        for v in VARIABLES)
    sums = ", ".join("%s %.1f mm" % (s[0], p) for s, p in zip(STATIONS, f["precip_sums"]))
    ch = {z: f["zone%d_channel" % z] for z in (1, 2, 3)}
    return README_TEMPLATE.format(
        ncols=NCOLS, nrows=NROWS, cellsize=CELLSIZE, xll=XLL, yll=YLL, nodata=NODATA,
        xur=XLL + NCOLS * CELLSIZE, yur=YLL + NROWS * CELLSIZE,
        cells=f["domain_cells"], area=f["area"],
        outlet=rc(f["outlet"]), outlet_elev=f["outlet_elev"], junction=rc(f["junction"]),
        dem_min=f["dem_min"], dem_max=f["dem_max"],
        domain_min=f["domain_min"], domain_max=f["domain_max"], domain_mean=f["domain_mean"],
        z1=f["zone1_cells"], z2=f["zone2_cells"], z3=f["zone3_cells"],
        a1=f["zone1_area"], a2=f["zone2_area"], a3=f["zone3_area"],
        e1=f["zone1_elev"], e2=f["zone2_elev"], e3=f["zone3_elev"],
        l1=ch[1][0], l2=ch[2][0], l3=ch[3][0],
        s1=ch[1][1] / ch[1][0], s2=ch[2][1] / ch[2][0], s3=ch[3][1] / ch[3][0],
        lu1=f["lu1_cells"], lu2=f["lu2_cells"], lu3=f["lu3_cells"],
        so1=f["soil1_cells"], so2=f["soil2_cells"], so3=f["soil3_cells"],
        forest_from=FOREST_FROM, treeline=TREELINE, rock_line=ROCK_LINE,
        steep_slope=STEEP_ROCK_SLOPE, steep_from=STEEP_ROCK_FROM,
        stations=stations, ranges=ranges, sums=sums, seed=SEED,
        lat=LATITUDE, lon=LONGITUDE, meridian=REFERENCE_MERIDIAN,
        missing_station=STATIONS[MISSING_STATION][0],
        missing_first=MISSING_HOURS[0], missing_last=MISSING_HOURS[-1],
        missing_day=MISSING_DAY + 1,
        min_tan_beta=MIN_TAN_BETA, velocity=FLOW_VELOCITY,
        vlo=FLOW_VELOCITY_RANGE[0], vhi=FLOW_VELOCITY_RANGE[1],
        lambda1=f["zone1_lambda"], lambda2=f["zone2_lambda"], lambda3=f["zone3_lambda"],
        tmax1=f["zone1_tmax"], tmax2=f["zone2_tmax"], tmax3=f["zone3_tmax"], region_border=REGION_BORDER_COLUMN)


README_TEMPLATE = """\
# Example basin "valley"

A small synthetic basin of {area} km², about 420 to 1710 m high, for the first runs of Torva
and for the end-to-end tests: a main valley (subbasin 3, with the outlet and a
reservoir or lake) that drains south and is fed by a western and an eastern side valley
(subbasins 1 and 2). Nothing here is measured: the terrain, soils, land use, station data
and the "observed" discharge of subbasin 3 (a synthetic hydrograph, see Discharge
routing) are made up by `scripts/make_example_valley.py` (python3 with numpy, fixed
random seed {seed}), which writes every file here, this README and its numbers among them;
do not edit them by hand, change the script and run it again:

    /usr/bin/python3 scripts/make_example_valley.py

The files were made with numpy 1.24; another numpy version may draw other random
numbers and so give slightly different files.

| control file | program | period | what it switches on |
|---|---|---|---|
| `valley.ctl` | `torvavzo` | 1 to 15 May 2020, hourly | precipitation and radiation correction, evapotranspiration (Penman-Monteith), interception with canopy snow (22), snow (temperature index, 1), sealing, the Richards soil model in two sub-steps an hour with the groundwater model (two layers) and the surface routing (3), irrigation, the discharge routing through a lake, two radar grids assimilated |
| `valley_vcz.ctl` | `torvavcz` | the same | the same meteorology, evapotranspiration, interception and snow; the TOPMODEL-type soil model with the infiltration model; the routing through a reservoir; the radar grids |
| `valley_superposition.ctl` | both | the same | the interpolation with the regional superposition (two regions), the precipitation and radiation correction; the other sub-models off |
| `valley_winter.ctl`, `valley_winter_vcz.ctl` | `torvavzo`, `torvavcz` | 1 November 2019 to 30 April 2020, daily | evapotranspiration, interception with canopy snow (22), snow (1); `torvavcz` also its soil model |
| `valley_winter_energy.ctl` | both | the same | the winter with the snow's energy balance (5) and the canopy's (32) |
| `valley_soil_m2.ctl`, `valley_soil_m3.ctl` | `torvavzo` | 3 May 2020, 8 to 23 h | the Richards soil model with fixed (2) or dynamic (3) steps, ponding and tile drainage; the corrections; evapotranspiration by Hamon |
| `valley_river_links.ctl` | `torvavzo` | the same | `valley_soil_m2.ctl` with the groundwater model and re-infiltration along the river links |
| `valley_frost.ctl` | `torvavzo` | 3 May 2020, 13 to 23 h | `valley.ctl` with soil heat transfer (11) and layered snow, a cold afternoon, no assimilation |

`scripts/example` runs all but the two soil variants, which the end-to-end tests run.

## Grid

| value | |
|---|---|
| columns x rows | {ncols} x {nrows} |
| cell size | {cellsize:.0f} m |
| lower-left corner (x, y) | {xll:.0f}, {yll:.0f} (metric grid system, m) |
| upper-right corner (x, y) | {xur:.0f}, {yur:.0f} |
| no-data value | {nodata} |
| domain cells (zone grid not no-data) | {cells} ({area} km²) |
| outlet cell | {outlet}, {outlet_elev} m |
| junction of the side valleys | {junction} |

All five grids are ASCII grids with the same six-line header (tab separated, values in
`%g` form); row 1 is the northern row.

Elevation statistics, checked by the end-to-end test against `gdalinfo -stats`:

- elevation grid (all cells): minimum {dem_min} m, maximum {dem_max} m
- domain cells: minimum {domain_min} m, maximum {domain_max} m, mean {domain_mean} m

## Files

| file | content | unit |
|---|---|---|
| `elevation.asc` | elevation model, data in every cell of the grid (also around the basin, for slopes and shadows) | m a.s.l. |
| `zones.asc` | subbasins 1, 2, 3; no-data outside the basin | code |
| `landuse.asc` | land-use codes of `landuse_table.txt`; no-data outside the basin | code |
| `soil_types.asc` | soil codes of `soil_table.txt`; no-data outside the basin | code |
| `topographic_index.asc` | topographic index ln(a / tan β) of the TOPMODEL-type soil model; no-data outside the basin | ln(m) |
| `flow_times_seconds.asc` | flow travel time of a cell's direct runoff to the outlet of its subbasin; no-data outside the basin | s |
| `flow_times.asc` | the same travel time in hourly steps, t // 3600 + 1, at most 3 (the classes of the surface routing of `torvavzo`); no-data outside the basin | - |
| `river_depth.asc` | river depth of the cells through which at least 30 basin cells drain (the valley floor); no-data elsewhere | m |
| `river_width.asc` | river width of those cells: 2 m + 0.01 m per cell draining through them; no-data elsewhere | m |
| `river_links.asc` | river link of those cells (the code of their subbasin); 0 on the other basin cells, no-data outside the basin | - |
| `regions.asc` | two regression regions: 1 in columns 1 to {region_border}, 2 east of them, in every cell | code |
| `surface_storage.asc` | water standing on the surface at the start, 0 in the basin (soil-surface sealing) | mm |
| `aquifer_thickness_1.asc`, `aquifer_thickness_2.asc` | thickness of the two aquifer layers of the groundwater model: 1 m (replaced by the depth of the soil profile) and 20 m; no-data outside the basin | m |
| `gw_k_x_1.asc`, `gw_k_y_1.asc`, `gw_k_x_2.asc`, `gw_k_y_2.asc` | hydraulic conductivity of the layers in x and y: 1e-5 and 1e-6 | m/s |
| `gw_storage_coeff_1.asc`, `gw_storage_coeff_2.asc` | storage coefficients 0.15 and 0.1 | - |
| `gw_boundary_fix_h_1.asc`, `gw_boundary_fix_h_2.asc` | fixed head 1 m below the surface at the outlet, no-data elsewhere | m |
| `gw_boundary_fix_q_1.asc`, `gw_boundary_fix_q_2.asc` | fixed inflow: no-data everywhere | m/s |
| `gw_kolmation_1.asc` | leakage coefficient between layers 1 and 2: 1e-6 | 1/s |
| `temperature.txt` | air temperature | °C |
| `precipitation.txt` | precipitation | mm/h |
| `air_humidity.txt` | relative air humidity | % |
| `wind_speed.txt` | wind speed | m/s |
| `global_radiation.txt` | global radiation | W/m² |
| `landuse_table.txt` | the `[landuse_table]` section (keyed blocks) | |
| `soil_table.txt` | the `[soil_table]` section (keyed blocks) | |
| `routing.txt` | the `[routing_model]` section and the reservoir's rule section `[abstraction_rule_reservoir_1]` | |
| `inflow.txt` | external inflow into subbasin 3 (a spring piped in from outside the basin), hourly | m³/s |
| `data_assimilation.txt` | a `[data_assimilation]` section with one grid rule: the precipitation grid is replaced by the grids of `assimilation_list.txt` at their dates (the section that `valley.ctl` and `valley_vcz.ctl` hold; see Discharge routing) | |
| `assimilation_list.txt`, `radar_precipitation_2020050312.asc`, `radar_precipitation_2020050323.asc` | the list of the rule (date and grid file per line) and its two "radar" precipitation grids for 3 May 12 h and 23 h, rising with height; no-data outside the basin | mm/h |
| `observed_discharge.txt` | observed discharge of subbasin 3, hourly: a synthetic hydrograph (see Discharge routing), not model output | mm/h |

## Terrain and subbasins

The elevation model is built from a channel network (main stem and two side valleys)
whose bed rises from the outlet upstream; the valley sides rise to ridges about 850 m
from the nearest channel, higher to the north, and fall away outside them. A little
smoothed noise roughens the surface; depressions are then filled (every cell at least
0.1 m above the cell it drains to), so each cell has a steepest-descent path to the
grid border. The basin is the set of cells whose path ends at the outlet; its
subbasins follow the flow paths. The flow path of zones 1 and 2 is the longest one from
a cell of the zone down to the junction, that of zone 3 the channel from the junction to
the outlet (the way the water of the side valleys goes):

| zone | part of the basin | cells | area [km²] | mean elevation [m] | flow path [m] | its mean slope |
|---|---|---|---|---|---|---|
| 1 | western side valley, down to the junction | {z1} | {a1} | {e1} | {l1:.0f} | {s1:.3f} |
| 2 | eastern side valley, down to the junction | {z2} | {a2} | {e2} | {l2:.0f} | {s2:.3f} |
| 3 | main valley from the junction to the outlet (the junction cell included) | {z3} | {a3} | {e3} | {l3:.0f} | {s3:.3f} |

The topographic index follows the same flow paths: a is the area that drains through
the cell (the basin cells on whose path it lies, itself included) per metre of contour,
and tan β the drop to the cell it drains to over the distance (at least {min_tan_beta};
the outlet, which drains off the grid, takes its central-difference slope). The travel
time of a cell is the time along its path to the last cell of its subbasin at the
velocity {velocity} · √(tan β) m/s of each cell passed (kept within {vlo} to {vhi} m/s);
the last cell itself has 0 s.

| zone | mean topographic index | longest travel time [s] |
|---|---|---|
| 1 | {lambda1} | {tmax1} |
| 2 | {lambda2} | {tmax2} |
| 3 | {lambda3} | {tmax3} |

For the routing, subbasins 1 and 2 are headwaters that both flow into subbasin 3 at its
upstream end; subbasin 3 holds the outlet. A routing network thus has three elements in
this order: 1, 2, then 3 with the two tributaries 1 and 2 (catchment area of element 3
= the whole basin, {area} km²).

## Land use and soils

| code | land use | cells | where |
|---|---|---|---|
| 1 | grassland | {lu1} | valley floor and alpine meadows above the forest |
| 2 | coniferous_forest | {lu2} | slopes between about {forest_from:.0f} and {treeline:.0f} m |
| 3 | bare_rock | {lu3} | above about {rock_line:.0f} m, and above {steep_from:.0f} m where steeper than {steep_slope:.0f}° |

Land-use entries are `VariableDayCount` blocks with fix points through the year for
albedo, surface resistance `rsc` [s/m], leaf area index, roughness length `Z0` [m],
vegetation cover and root depth [m], and the altitude shift `AltDep` of the fix-point
days. Grassland is tilled on days 120 and 270 (`SoilTillage`); `SR_ResidCovrg` is the
share of the soil covered by crop residues, for the soil-surface sealing.

| code | soil | cells | horizons (layers x thickness) | depth |
|---|---|---|---|---|
| 1 | alluvial_loam | {so1} | 3 x 0.1 m, 4 x 0.2 m, 3 x 0.4 m | 2.3 m |
| 2 | cambisol_sandy_loam | {so2} | 3 x 0.1 m, 4 x 0.15 m, 3 x 0.3 m | 1.8 m |
| 3 | lithosol_loamy_sand | {so3} | 4 x 0.05 m, 6 x 0.1 m | 0.8 m |

Soil entries are `MultipleHorizons` blocks: every soil has 10 layers (the soil table
requires the same layer count for all soils); van Genuchten parameters per horizon
(`theta_sat`, `theta_res` [m³/m³], `alpha` [1/m], `Par_n`) close to the Carsel and
Parrish class means of loam, sandy loam and loamy sand, saturated conductivity `ksat`
[m/s] decreasing with depth, macropore settings (`PMacroThresh`, `MacroCapacity` in
mm/h) and the parameters of the TOPMODEL-type soil model (`FCap`, `mSB` in %,
`ksat_topmodel` [m/s], `suction`), and the grain-size fractions `GrainSizeDist` (sand,
silt, clay, stones) with the parameters `SU_PAR01` to `SU_PAR08` of the soil-surface
sealing (its built-in values A to H). Soil 1 lies on the valley floor near the channels
below 900 m, soil 3 under rock and above the tree line (about {treeline:.0f} m), soil 2
elsewhere.

Both table files are written as control-file sections: the header line, the number of
entries and one block per entry; they are meant to be copied into the basin's control
file as they stand.

## Stations and period

Hourly values from 2020-05-01 hour 0 to 2020-05-15 hour 23 (360 records), central
European time; a value stands for the hour that ends at its time stamp (the radiation is
that of the sun in that hour). The control files read a record one hour later, as the
step that begins at its time stamp: their `[output_interval]` puts the end of a step 60
minutes after the stamp, so that the records of hours 0 to 23 make a day and a day
closes with the record of hour 23; the model's sun runs an hour behind the files'. Four
stations, coordinates in the grid system:

| column | station | x [m] | y [m] | altitude [m] | position |
|---|---|---|---|---|---|
{stations}

Every station file has the same layout: line 1 a title, lines 2 to 4 the altitude, x and
y rows (four label tokens, then one value per station), line 5 column names, then one
record per line: year, month, day, hour and one value per station, tab separated.
Station {missing_station} has a logger outage on {missing_day} May 2020 from hour {missing_first} to hour
{missing_last}: its values there are -9999 in every file. A no-data bound below 9999 in the
interpolator sections (for example 9000; global radiation reaches about 1000 W/m²)
marks them as missing.

| file | unit | minimum | maximum |
|---|---|---|---|
{ranges}

The weather: fair days at the start, an afternoon thunderstorm on 3 May and light rain
on the morning of 4 May, a cold front with a day of rain from the evening of 6 May to the
morning of 8 May (snow on the high ground), clearing and warming afterwards, showers on
12 and 13 May and light rain in the night to 14 May. Temperatures follow a diurnal cycle
(minimum near 5 h, maximum near 15 h) with a lapse rate of -0.6 K per 100 m;
precipitation grows with altitude; humidity comes from a daily dew point; wind is
stronger in the afternoon and on the heights; radiation is computed from the sun's
position at latitude {lat} N, longitude {lon} E (reference meridian {meridian}) with a
cloud cover per day, and is 0 at night.
Precipitation totals: {sums}.

## Control file

`valley.ctl` runs the basin from 1 May 2020 hour 0 to 15 May 2020 hour 23 in hourly
steps with the sub-models below switched on and the others off (method 0 in their
sections); it is not written by this script. Run it in a directory that holds a copy of these files and an
empty directory `output/` (`scripts/example` does both):

- `[zone_grid]` `zones.asc`, `[elevation_model]` `elevation.asc`, `[standard_grids]`
  `landuse.asc` (identifier `landuse`) and `soil_types.asc` (identifier `soil_types`);
  `[variable_grids]` one grid `albedo`, filled with 0.2, which the daily land-use
  parameters need.
- `[landuse_table]` and `[soil_table]`: the contents of `landuse_table.txt` and
  `soil_table.txt`.
- `[output_interval]`: ASCII grids, output directory `output/`, and a shift of 60
  minutes from the time stamp to the end of the step, so that a day closes with the
  record of hour 23; `[output_list]` subbasins 1, 2, 3; `[coordinates]` latitude {lat},
  longitude {lon}, reference meridian {meridian}, time shift 0 (central European time).
- `[meteo_data_count]` 5 and `[meteo_names]` `temperature` (first: the clock of the
  run), `precipitation`, `air_humidity`, `wind_speed`, `global_radiation`, each with its
  interpolator section and station file. Temperature: a quarter inverse squared
  distances, three quarters a regression on elevation (one line, no inversion below
  3000 m, with a plane through the residuals when all four stations report) fitted to
  the stations every step; the others: inverse squared distances within 20 km. A no-data bound of 9000 marks the outage values -9999 as missing. Every
  variable writes a table of hourly zone means (statistics code 2001); temperature also
  writes its last grid and daily mean grids (write code 83), precipitation its last grid
  and daily sum grids (write code 43).
- `[radiation_correction]` on (method 2: shadow of the terrain and correction of the
  temperature with G = 2 K), computed in every step in four sub-intervals; it writes
  the correction factor `radiation_factor_grid`, the shadow `shadow_grid` and the
  corrected temperature `corr_temperature_grid`, each its last grid and daily means
  (write code 83).
- `[routing_model]`: the discharge routing, as written by this script to `routing.txt`
  (see Discharge routing below); its statistics code 2001 writes the routed discharge of
  every subbasin in mm per hour over the subbasin (discharge unit 0 of
  `[output_interval]`).
- `[data_assimilation]`: one grid rule, the "radar" precipitation of 3 May 12 h and 23 h
  in place of the interpolated precipitation (see Discharge routing below).
- `[precipitation_correction]` on: the station precipitation is raised for the catch
  error of the gauges before it is interpolated, by 1.05 + 0.01 per m/s of wind for rain
  and 1.15 + 0.08 per m/s for snow, rain above 1 °C, with the temperature and wind
  interpolated at each station.

- `[evapotranspiration]` on (Penman-Monteith, one vegetation layer): the potential
  transpiration, interception evaporation and evaporation (`etp`, `eip`, `evap`), the
  snow evaporation (`evap_snow`) and the real evapotranspiration (`etr`, `evap_real`),
  each its last grid and daily sums (write code 43) and hourly zone means. The station
  air humidity, given in percent, is scaled to the fraction the model reads (scaling
  factor 0.01, limits 0.01 and 1).
- `[interception_model]` on with method 22: snow held in the canopy with its energy
  balance, then the leaves against the potential interception evaporation; throughfall,
  interception evaporation and storage, and the canopy's load, sublimation, unloaded
  snow and liquid outflow as grids and hourly zone means. Running before the snow
  model, it hands the snow model its throughfall.
- `[snow_model]` on with method 1 (temperature index: rain and snow by temperature
  across 0.5 ± 1 degC, melt by a degree-day factor of 3 mm/(degC day) above 0 degC, 10 %
  liquid water held in the snow): rainfall, snowfall, snow days, age, outflow, melt and
  the solid, liquid and total storage as grids and hourly zone means.
- `[SiltingUpModel]`: the soil-surface sealing with method 1 (built-in formulas), hourly;
  `surface_storage.asc` (identifier `SurfStorSiltingUp`) in `[standard_grids]` is its
  surface storage. It writes the zone statistics `sdisp.stat`, `qdsu.stat` and
  `qdsu_surface_storage.stat` (the surface storage it adds to the water input) and, at
  the end, its five grids (`sdisp`, `rainpause`, `ekin`, `tsbb`, `qdsu`); its water
  input is the outflow of the snow cover, which it hands on to the soil model with the
  surface storage, less the direct runoff.
- `[unsatzon_model]`: the Richards soil model of `torvavzo` with method 2 (fixed
  solver steps), hourly, its water input what the sealing hands on and its
  potential evapotranspiration that of `[evapotranspiration]`; the groundwater starts 2 m
  below the surface. `flow_times_seconds.asc` (identifier `flow_times` in
  `[standard_grids]`) gives the flow-time zones of its runoff concentration (the outlet
  cell of a subbasin 0 s, zone 1). It writes the zone statistics `soil_*.stat` (routed
  direct runoff, interflow, base flow and total runoff among them), the detail files
  `soil_*.txt` of the control point (row 25, column 20), daily sums of its direct runoff,
  interflow and groundwater recharge and, at the end, its soil moisture, groundwater
  depth and water contents.
- `[SurfaceRoutingModel]`: the surface routing of `torvavzo` with flow-path method 3
  (three directions on the water surface), hourly, sub-steps of 10 to 600 s: it takes
  the soil model's direct runoff over the ground to the river cells, which
  `river_depth.asc`, `river_width.asc` and `river_links.asc` (identifiers
  `river_depth`, `river_width` and `river_links` in `[standard_grids]`) mark, delays
  it and the interflow by the flow-time zones of `flow_times_seconds.asc` and adds the
  soil model's base flow (the soil model then skips its own linear storages). It writes
  the hourly zone statistics `surfrout_qd.stat`, `surfrout_qi.stat`, `surfrout_qb.stat`,
  `surfrout_qg.stat` (direct runoff, interflow, base flow and total runoff in mm) and
  `surfrout_storage.stat` (water standing on the surface) and, at the end, the
  discharges of the fluxes stack `surfrout_fluxes`.

`valley_superposition.ctl` is the same run with `regions.asc` as the grid
`regression_regions` (two regions, blended over 1000 m on each side of their border)
and the regional superposition switched on with one entity, `rain_adjusted`: the
precipitation grid weighted 0.9 in region 1 and 1.2 in region 2 (grid `rain_adjusted`
with daily sums, hourly zone means in `rain_adjusted.stat`). With the superposition on,
the precipitation correction works on the precipitation grid after the interpolation.

`valley_vcz.ctl` (not written by this script either) is the control file of
`torvavcz`: `valley.ctl` with what the TOPMODEL-type soil model needs in addition:
`[standard_grids]` also names `zones.asc` as `zonegrid_soilmodel`,
`topographic_index.asc` as `topographic_faktor` and `flow_times_seconds.asc` as
`flow_times` (travel times in seconds, which the soil model turns into time steps),
`[variable_grids]` adds `soil_storage` (filled with 0.5), and `[soil_model]` holds the
parameters of subbasins 1, 2 and 3. `scripts/example` runs `torvavcz` on it.

`winter_temperature.txt`, `winter_precipitation.txt`, `winter_air_humidity.txt`,
`winter_wind_speed.txt` and `winter_global_radiation.txt` hold daily station data (daily
mean temperature, daily precipitation, daily mean relative humidity in %, daily mean
wind speed in m/s and the daily sum of global radiation in Wh/m², the energy of a daily
step) of the same four stations from 1 November 2019 to 30 April 2020, each record
stamped with hour 24 of its day: a cold season whose mean at 500 m falls from 5 degC to
about -3 degC in January and rises to 9 degC at the end of April, precipitation on about
one day in three, on those days moist, overcast and windier. `valley_winter.ctl` (not
written by this script) runs them in daily steps with evapotranspiration, interception
with canopy snow and the snow model on; `valley_winter_vcz.ctl` is the same for
`torvavcz` with its soil model on, with which it renews the daily land-use parameters.
`scripts/example` runs `torvavzo` on the first and `torvavcz` on the second, then both
programs on `valley_winter_energy.ctl`, the variant with the energy balance of the snow
(snow method 5) and of the canopy (interception method 32).
"""


# ----------------------------------------------------------------------------
# Variants of valley.ctl for the Richards soil model with ponding and tile
# drainage (valley_soil_m2.ctl and valley_soil_m3.ctl)

# Water that may stand on the valley floor's loam before it runs off [m], the
# depth [m] and spacing [m] of the drain pipes under its grassland.
POND_CAPACITY = 0.01
DRAIN_DEPTH, DRAIN_DISTANCE = 0.2, 15.0

# The soil-model variants run from 3 May 2020 hour 8 to hour 23 (the shower
# of 14 to 18 h in the middle).
SOIL_PERIOD = ("8   start hour\n3   day\n5   month\n2020   year\n"
               "23   end hour\n3   day\n5   month\n2020   year\n")

SOIL_VARIANT_HEADER = """\
# Example basin "valley", variant for the Richards soil model ({what}): 3 May 2020 hour 8
# to hour 23 in hourly steps, valley.ctl with ponding (max_ponding_storage.asc, in m)
# and tile drainage (drainage_depth.asc and drainage_distance.asc, in m) on, the
# evapotranspiration after Hamon, and snow, interception, soil-surface sealing and
# surface routing off, so that the soil takes the corrected precipitation and a run
# can be continued exactly from the state of an earlier one. Grids are written as double-precision binary grids:
# the run sums (".sum") of the precipitation, the real transpiration of layer 1, the
# real evaporation and the direct runoff, interflow, base flow and drainage of the
# cells, and at the end the state stacks and grids of the soil model, from which a
# later run can go on with the readgrid values 1 or 3 of [unsatzon_model] (1 also
# reads the soil model's section of the storage content file, one per process).
# Written by scripts/make_example_valley.py from valley.ctl.
"""

# (text of valley.ctl, text of the variant): each occurs once in valley.ctl.
SOIL_VARIANT_EDITS = [
    ("WriteAsciiGrids = 1\n", "WriteAsciiGrids = 0\nWriteDoubleGrids = 1\n"),
    ("0   start hour\n1   day\n5   month\n2020   year\n"
     "23   end hour\n15   day\n5   month\n2020   year\n", SOIL_PERIOD),
    ("[standard_grids]\n10\n", "[standard_grids]\n13\n"),
    ("river_links.asc river_links 0\n",
     "river_links.asc river_links 0\n"
     "max_ponding_storage.asc max_ponding_storage 0\n"
     "drainage_depth.asc drainage_depth 0\n"
     "drainage_distance.asc drainage_distance 0\n"),
    ("precipitation_grid   result grid, also its file name\n43   write code: the last grid at "
     "the end, daily sums\n",
     "precipitation_grid   result grid, also its file name\n13   write code: the last grid at "
     "the end, run sum\n"),
    ("43   Writegrid ETR for: daily sums, and the grid of the last step at the end\n",
     "13   Writegrid ETR for: run sum, and the grid of the last step at the end\n"),
    ("43   Writegrid evaporation real for: daily sums, and the grid of the last step at the end\n",
     "13   Writegrid evaporation real for: run sum, and the grid of the last step at the end\n"),
    ("1   Methode fuer: Penman-Monteith, one vegetation layer\n",
     "2   Methode fuer: Hamon, one vegetation layer (keeps no state from step to step)\n"),
    ("[snow_model]\n1   on\n", "[snow_model]\n0   off\n"),
    ("[interception_model]\n1   switch: on;", "[interception_model]\n0   switch: off;"),
    ("[SiltingUpModel]\n1   on\n", "[SiltingUpModel]\n0   off\n"),
    ("[SurfaceRoutingModel]\n1   on:", "[SurfaceRoutingModel]\n0   off:"),
    # Their period holds the radar grid of 12 h: the variants leave it out.
    (ASSIMILATION_SECTION, ASSIMILATION_OFF),
    # Irrigation takes its water from the routing, which the variants leave off.
    ("[irrigation]\n1   method: on; the valley floor's grassland of irrigation_codes.asc by the "
     "entries of [irrigation_table]\n", "[irrigation]\n0   method: off: the routing is off\n"),
    ("2.0   ini_gw_level: initial groundwater depth [m below the surface]\n",
     "6.0   ini_gw_level: the upper (10 - 1) / 6 + 1 = 2 layers above the groundwater\n"),
    ("0   ponding: off\n", "1   ponding: on, up to max_ponding_storage.asc\n"),
    ("0   drainage: off\n", "1   drainage: on, drains of drainage_depth.asc and "
     "drainage_distance.asc\n"),
    ("soil_qdrain.stat 0   QDRAIN: no drainage\n", "soil_qdrain.stat 2001   QDRAIN: drainage [mm]\n"),
    ("soil_pond.stat 0   POND: no ponding\n", "soil_pond.stat 2001   POND: ponding storage [mm]\n"),
    ("hydraulic_heads\n0   write code\n", "hydraulic_heads\n3   write code\n"),
    ("geodetic_heads\n0   write code\n", "geodetic_heads\n3   write code\n"),
    ("theta_gwlevel\n0   write code\n", "theta_gwlevel\n3   write code\n"),
    ("groundwater_level\n0   write code\n", "groundwater_level\n3   write code\n"),
    ("drainage\n0   write code\n", "drainage\n13   write code\n"),
    ("directflow\n43   write code", "directflow\n13   write code"),
    ("interflow\n43   write code", "interflow\n13   write code"),
    ("baseflow\n0   write code\n", "baseflow\n13   write code\n"),
    ("ponding\n0   write code\n", "ponding\n3   write code\n"),
]

# Method 3 takes the dynamic time step and the lines of its sub-step count.
SOIL_METHOD3_EDITS = [
    ("2   method: Richards equation, fixed steps\n60   interval [min]\n2   method\n",
     "3   method: Richards equation, dynamic steps\n60   interval [min]\n3   method\n"),
    ("soil_storage.ftz   storage content file\n",
     "soil_storage.ftz   storage content file\n"
     "60   least dynamic time step [s]\n"
     "soil_substeps.stat 2001   SUBSTEPS: solver steps per sub-step\n"
     "soil_substeps\n"
     "13   write code\n"),
]


def soil_variant(valley_ctl, method):
    """valley.ctl with the edits of the soil-model variant of `method`."""
    text = without_lake(valley_ctl)
    text = without_groundwater(text[text.index("[output_interval]"):])
    # The variants leave the discharge routing (and its reservoir rule) off.
    start = text.index("[routing_model]\n")
    text = (text[:start] + "[routing_model]\n0   method: off\n60   interval [min]\n\n"
            + text[text.index("[special_output]", start):])
    edits = SOIL_VARIANT_EDITS + (SOIL_METHOD3_EDITS if method == 3 else [])
    for old, new in edits:
        if text.count(old) != 1:
            raise SystemExit("valley.ctl: %r found %d times" % (old, text.count(old)))
        text = text.replace(old, new)
    what = "method 2, fixed steps" if method == 2 else "method 3, dynamic steps"
    return SOIL_VARIANT_HEADER.format(what=what) + "\n" + text


def pond_capacity(zones, soil):
    inside = zones != NODATA
    loam = inside & (soil == 1)
    return np.where(inside, np.where(loam, POND_CAPACITY, 0.0), NODATA)


def write_soil_variants(outdir, root, zones, landuse, soil):
    inside = zones != NODATA
    loam = inside & (soil == 1)
    write_grid(os.path.join(outdir, "max_ponding_storage.asc"), pond_capacity(zones, soil), GRID)
    drained = loam & (landuse == 1)
    write_grid(os.path.join(outdir, "drainage_depth.asc"),
               np.where(inside, np.where(drained, DRAIN_DEPTH, 0.0), NODATA), GRID)
    write_grid(os.path.join(outdir, "drainage_distance.asc"),
               np.where(inside, DRAIN_DISTANCE, NODATA), GRID)
    with open(os.path.join(root, "examples", "valley", "valley.ctl")) as f:
        valley_ctl = f.read()
    for method in (2, 3):
        with open(os.path.join(outdir, "valley_soil_m%d.ctl" % method), "w") as f:
            f.write(soil_variant(valley_ctl, method))
    with open(os.path.join(outdir, "README.md"), "a") as f:
        f.write(SOIL_VARIANTS_README % (POND_CAPACITY, DRAIN_DEPTH, DRAIN_DISTANCE))


SOIL_VARIANTS_README = """
`valley_soil_m2.ctl` and `valley_soil_m3.ctl` (written by this script from `valley.ctl`, with the routing and the data assimilation off)
run the Richards soil model with methods 2 (fixed steps) and 3 (dynamic steps) from 3 May
2020 hour 8 to hour 23, through the shower of 14 to 18 h, with ponding and tile drainage
on: `max_ponding_storage.asc` lets %g m of water stand on the valley floor's loam (soil
1), `drainage_depth.asc` puts drains %g m deep under its grassland, and
`drainage_distance.asc` spaces them %g m apart everywhere. Snow, interception,
soil-surface sealing and surface routing are off and evapotranspiration follows Hamon, so
that the soil takes the corrected precipitation and a run can go on exactly from the state
of an earlier one. The grids are written as double-precision binary grids: the run sums
(`.sum`) of the precipitation, the real transpiration (`etr_Layer_1`) and evaporation
(`evap_real`), and the direct runoff, interflow, base flow and drainage of the cells, and
at the end the soil model's state stacks and grids (`theta`, `hydraulic_heads`,
`geodetic_heads`, `groundwater_distance`, `groundwater_level`, `theta_gwlevel`,
`baseflow`, `ponding`) with its section of the storage content file
(`soil_storage.ftz_<process>`).
"""


# ----------------------------------------------------------------------------
# Variant of the soil-model run with the groundwater model and re-infiltration
# along the river links (valley_river_links.ctl)

# Conductance of the river beds [1/s]: the "kolmation" grid of the river cells.
RIVER_KOLMATION = 1e-6

RIVER_LINKS_HEADER = """\
# Example basin "valley", variant with the groundwater model and re-infiltration along the
# river links: valley_soil_m2.ctl (3 May 2020 hour 8 to hour 23, the Richards soil model
# with fixed steps, routing off) with the two aquifer layers of the groundwater model
# (the aquifer grids below [standard_grids]), the river-bed conductance kolmation.asc
# and the re-infiltration switch 2 of [unsatzon_model]: the cells of each river link
# (river_links.asc, the code of their subbasin) are computed in chain order by one
# process. Written by scripts/make_example_valley.py from valley.ctl.
"""

AQUIFER_GRIDS = ["%s_%d" % (name, n) for n in (1, 2)
                 for name in ("aquifer_thickness", "gw_k_x", "gw_k_y", "gw_storage_coeff",
                              "gw_boundary_fix_h", "gw_boundary_fix_q")] + ["gw_kolmation_1"]

GROUNDWATER_SECTION = """\
[groundwater_flow]
1   method: on
60   interval [min]
1   solver
100   maxiter
1e-06   maxerror_allowed
1.0   alpha
1.0   sor-parameter
0   grid read parameter
2   number of layers
0 0   control point: none
gw_control_point.txt   control point file
"""


def groundwater_layers_text():
    text = ""
    for n in (1, 2):
        for name, code in (("gw_head_%d" % n, 3), ("gw_flow_x_%d" % n, 0),
                           ("gw_flow_y_%d" % n, 0), ("gw_balance_%d" % n, 0)):
            text += "%s\n%d   write code\n" % (name, code)
    return text


def river_links_variant(valley_ctl):
    """The soil-model variant of method 2 with groundwater and switch 2."""
    text = soil_variant(valley_ctl, 2)
    text = text[text.index("[output_interval]"):]
    grids = "".join("%s.asc %s 0\n" % (name, name) for name in AQUIFER_GRIDS)
    edits = [
        ("[standard_grids]\n13\n", "[standard_grids]\n%d\n" % (13 + len(AQUIFER_GRIDS) + 1)),
        ("drainage_distance.asc drainage_distance 0\n",
         "drainage_distance.asc drainage_distance 0\n" + grids + "kolmation.asc kolmation 0\n"),
        ("0   re-infiltration from rivers: off\n",
         "2   re-infiltration from rivers: along the river links, chain by chain\n"),
        ("[groundwater_flow]\n0   method: off\n60   interval [min]\n",
         GROUNDWATER_SECTION + groundwater_layers_text()),
        ("soil_gwin.stat 0   GWIN: without groundwater model\n",
         "soil_gwin.stat 2001   GWIN: re-infiltration from the rivers [mm]\n"),
        ("soil_gwex.stat 0   GWEX: without groundwater model\n",
         "soil_gwex.stat 2001   GWEX: exfiltration into the rivers [mm]\n"),
        ("river_infiltration\n0   write code\n", "river_infiltration\n13   write code\n"),
        ("river_exfiltration\n0   write code\n", "river_exfiltration\n13   write code\n"),
    ]
    for old, new in edits:
        if text.count(old) != 1:
            raise SystemExit("valley_soil_m2.ctl: %r found %d times" % (old, text.count(old)))
        text = text.replace(old, new)
    return RIVER_LINKS_HEADER + "\n" + text


def write_river_links_variant(outdir, root, river_depth):
    write_grid(os.path.join(outdir, "kolmation.asc"),
               np.where(river_depth != NODATA, RIVER_KOLMATION, NODATA), GRID)
    with open(os.path.join(root, "examples", "valley", "valley.ctl")) as f:
        valley_ctl = f.read()
    with open(os.path.join(outdir, "valley_river_links.ctl"), "w") as f:
        f.write(river_links_variant(valley_ctl))
    with open(os.path.join(outdir, "README.md"), "a") as f:
        f.write(RIVER_LINKS_README % RIVER_KOLMATION)


RIVER_LINKS_README = """
`valley_river_links.ctl` (written by this script from `valley.ctl`) is `valley_soil_m2.ctl`
with the groundwater model on (the two aquifer layers, heads written at the end) and
re-infiltration along the river links (switch 2 of `[unsatzon_model]`): the river cells of
`river_links.asc` (the code of their subbasin, 0 on the other cells) exchange water with
the aquifer through river beds of conductance %g 1/s (`kolmation.asc`), and the cells of
each link are computed in chain order by one process, whatever the number of processes.
Without the discharge routing the channels carry no water, so the rivers take water from
the aquifer but give none to it. GWIN and GWEX (`soil_gwin.stat`, `soil_gwex.stat`) and the
run sums of `river_infiltration` and `river_exfiltration` show the exchange.
"""


# ----------------------------------------------------------------------------
# Variant with soil heat transfer and the layered snow model (valley_frost.ctl):
# a cold afternoon brings snow, the evening melts it.

FROST_FILE = "frost_temperature.txt"
FROST_DAY = 3            # May 2020
FROST_HOURS = (13, 18)   # the hours of the afternoon's shower, made colder
FROST_DROP = 12.0        # K

FROST_HEADER = """\
# Example basin "valley", variant with soil heat transfer and the layered snow model:
# valley.ctl from 3 May 2020 hour 13 to hour 23, with the station temperatures of
# frost_temperature.txt (those of temperature.txt, the hours 13 to 18 of 3 May, the
# hours of the afternoon's shower, 12 K colder), so that the shower falls as snow on
# the higher zones and the mild evening melts it again. [heat_transfer] computes the
# soil temperatures (implicit conduction, frozen soil) and [LayeredSnowModel] treats
# the snow pack as up to three layers on top of each soil column, through which the
# melt water percolates into the soil. Written by scripts/make_example_valley.py from
# valley.ctl.
"""

FROST_SECTIONS = """
[heat_transfer]
1   switch: heat transfer on
11   method of heat transfer modelling: implicit, pure conduction
0   (not used)
0   (not used)
12.0   dTModLowBoundBase: lower boundary temperature at sea level [degC]
-0.007   dTModLapseRate: its elevation gradient [K/m]
800   dTModCDrySoil: heat capacity of dry soil [J/(kg K)]
1500   dTModRhoDrySoil: density of dry soil [kg/m3]
0.58   dTModLamDrySoil: thermal conductivity of dry soil [W/(m K)]
1e-10   dTModKmin: least hydraulic conductivity of frozen soil [m/s]
0.5562   dTModLamWat: thermal conductivity of water [W/(m K)]
2.33   dTModLamIce: thermal conductivity of ice [W/(m K)]
4187   dTModCWater: heat capacity of water [J/(kg K)]
1940   dTModCIce20: heat capacity of ice at -20 degC [J/(kg K)]
2090   dTModCIce0: heat capacity of ice at 0 degC [J/(kg K)]
334000   dTModLatHeat: latent heat of fusion [J/kg]
1000   dTModRhoWater: density of water [kg/m3]
1.22   dTModFactor: factor of the freezing-point tables
0.5   dTModSEForStat: frozen share that defines a layer's freezing temperature
60   dTModShortestStep: shortest heat step [s]
1800   dTModLongestStep: longest heat step [s]
1.0   dTModNFactorFreezing: n-factor of the surface temperature while freezing
1.0   dTModNFactorThawing: n-factor while thawing
soil_temper.txt   temperatures of the soil layers at the soil model's control point, every step
soil_temper.stat 2001   thaw depth per zone [m], every step
soil_temperature   stack "Soil_Temperature_Stack": temperature of the soil layers [degC]
2   write code: every step under a dated name, and at the end
soil_thawdepth   grid "ThawDepthTMod": thaw depth [m]
2   write code: every step under a dated name, and at the end
soil_se   stack "Soil_SE_Stack": liquid share of the soil water [-]
3   write code: at the end

[LayeredSnowModel]
1   on
0   method of layered snow model
300   dLayeredSnowMaxDensity (not used)
300   dLayeredSnowMaxDensity (not used)
-2.0   dTOffsetFreshSnow: fresh snow is 2 K colder than the air
0.0   dDrainageDensitiySnow
0.1   dWaterHoldingCapacity: liquid water a layer holds per unit of its ice
0   dSEeffectiveness: the frozen share does not slow the water of the snow layers
1   dSEeffectivenessSoil: it slows the water of the soil layers
swes   stack of the ice of the snow layers [mm]; level 0 their sum
2   write code: every step under a dated name, and at the end
swel   stack of the liquid water of the snow layers [mm]
3   write code: at the end
snow_temper   stack of the temperatures of the snow layers [degC]
3   write code
snow_theta   stack of the water contents of the snow layers [-]
3   write code
snow_hhyd   stack of the hydraulic heads of the snow layers
0   write code: not written
snow_hgeo   stack of the geodetic heights of the snow layers
0   write code
snow_qu   stack of the flows between the snow layers
0   write code
snow_thick   stack of the thicknesses of the snow layers [m]
3   write code
snow_dens   stack of the densities of the snow layers [kg/m3]
3   write code
snow_upper   grid of the index of the top snow layer (levels + 1: no snow)
3   write code

[LayeredSnowProperties]
1   snow types; their blocks are written like those of the soil table
1 fresh_snow {method = MultipleHorizons; layers = 3; ksat = 1e-04; theta_sat = 0.9; theta_res = 0.01; alpha = 5; Par_n = 2; thickness = 0.05; DryDensity = 150; DryHeatCapacity = 2100; DryThermalConduct = 0.2;}
"""

# (text of valley.ctl, text of the variant): each occurs once in valley.ctl.
FROST_EDITS = [
    ("0   start hour\n1   day\n", "%d   start hour\n%d   day\n" % (FROST_HOURS[0], FROST_DAY)),
    ("23   end hour\n15   day\n", "23   end hour\n%d   day\n" % FROST_DAY),
    ("11   method\ntemperature.txt\n", "11   method\n%s\n" % FROST_FILE),
    (ASSIMILATION_SECTION, ASSIMILATION_OFF),
]


def frost_variant(valley_ctl):
    """valley.ctl with the period, the temperatures and the sections of the variant."""
    text = valley_ctl[valley_ctl.index("[output_interval]"):]
    for old, new in FROST_EDITS:
        if text.count(old) != 1:
            raise SystemExit("valley.ctl: %r found %d times" % (old, text.count(old)))
        text = text.replace(old, new)
    return FROST_HEADER + "\n" + text + FROST_SECTIONS


def write_frost_variant(outdir, root, station_alt, dates, meteo):
    cold = meteo["temperature"].copy()
    for k, (year, month, day, hour) in enumerate(dates):
        if (month, day) == (5, FROST_DAY) and FROST_HOURS[0] <= hour <= FROST_HOURS[1]:
            cold[k] -= FROST_DROP
    file, name, unit, fmt = VARIABLES[0]
    write_station_file(os.path.join(outdir, FROST_FILE), name, unit, fmt, STATIONS, station_alt,
                       dates, cold, "valley", "hourly values of the hour")
    with open(os.path.join(root, "examples", "valley", "valley.ctl")) as f:
        valley_ctl = f.read()
    with open(os.path.join(outdir, "valley_frost.ctl"), "w") as f:
        f.write(frost_variant(valley_ctl))
    with open(os.path.join(outdir, "README.md"), "a") as f:
        f.write(FROST_README)


FROST_README = """
## Frost and layered snow

`valley_frost.ctl` (written by this script from `valley.ctl`, with the data assimilation
off) runs `torvavzo` from 3 May 2020 hour 13 to hour 23 with soil heat transfer
(`[heat_transfer]`, implicit conduction) and the layered snow model (`[LayeredSnowModel]`, its snow type in
`[LayeredSnowProperties]`) on. Its temperatures, `frost_temperature.txt`, are those of
`temperature.txt` with the hours 13 to 18 of 3 May, the hours of the afternoon's shower,
12 K colder: the shower falls as snow on the higher zones, the mild and dry evening melts
it: the snow fills the layers from the one on the soil (level 3) up and is gone by 23 h
but on a few cells. The soil temperatures start from a profile between the air
temperature of the first hour and the lower boundary (12 degC - 0.7 K per 100 m), so the
top soil of the higher cells starts a little below 0 degC, frozen, and the cold afternoon
freezes more of it; in the mild evening it thaws again from the top. What to look at in
`output/`:

- `soil_20200503.0hh` (hour hh; a dated stack keeps four letters of its name) and
  `soil_temperature`: the stack "Soil_Temperature_Stack", per cell the lower boundary
  (level 0) and the temperatures of the soil layers from the top (level 1) down [degC];
- `soil_se`: the stack "Soil_SE_Stack", the liquid share of the water of each soil layer
  at the end (below 1 where it is frozen);
- `soil_thawdepth_20200503.0hh` and `soil_thawdepth`: the grid "ThawDepthTMod", the depth
  of the thaw front above the frozen soil [m, negative downwards; 0 where the top layer is
  frozen or no layer is]; `soil_temper.stat`, the temper table, holds its zone means every
  hour, and `soil_temper.txt` the temperatures of the soil layers at the soil model's
  control point;
- `swes_20200503.0hh` and `swes`: the ice of the snow layers [mm], per cell the sum of the
  layers (level 0) and the layers from the top (level 1) down to the one on the soil
  (level 3); `swel`, `snow_temper`,
  `snow_theta`, `snow_thick`, `snow_dens` are their liquid water, temperatures, water
  contents, thicknesses and densities at the end, `snow_upper` the index of the top layer
  (4: no snow); `snow_storage.stat` and `soil_sb2.stat` show the pack shrinking in the
  evening and the soil below it taking its water.
"""


if __name__ == "__main__":
    main()
