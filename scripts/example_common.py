"""Functions shared by the generators of the example basins.

scripts/make_example_valley.py and scripts/make_example_alpine.py import this
module: the terrain and flow-path functions, the ASCII grid writer, the solar
geometry and the station files. Nothing here reads the constants of a basin:
its grid geometry (a Grid), geographic position, stations and flow velocities
are passed as arguments.
"""

import collections
import heapq
import math
import os

import numpy as np

# Geometry of an ASCII grid: row 1 is the northern row, column 1 the western
# column; (xll, yll) is the lower-left corner of the grid in the grid system.
Grid = collections.namedtuple("Grid", "ncols nrows cellsize xll yll nodata")


# ----------------------------------------------------------------------------
# Terrain

def smooth_noise(rng, shape, passes):
    field = rng.standard_normal(shape)
    for _ in range(passes):
        padded = np.pad(field, 1, mode="edge")
        field = sum(padded[1 + dr:1 + dr + shape[0], 1 + dc:1 + dc + shape[1]]
                    for dr in (-1, 0, 1) for dc in (-1, 0, 1)) / 9.0
    return field / field.std()


def fill_depressions(z_dm):
    """Priority flood from the grid border: every inner cell ends up at least
    one decimetre above the cell it was reached from, so each cell has a
    strictly lower neighbour and no pits remain."""
    nrows, ncols = z_dm.shape
    filled = z_dm.copy()
    done = np.zeros(z_dm.shape, dtype=bool)
    heap = []
    for r in range(nrows):
        for c in range(ncols):
            if r in (0, nrows - 1) or c in (0, ncols - 1):
                heapq.heappush(heap, (int(filled[r, c]), r, c))
                done[r, c] = True
    while heap:
        h, r, c = heapq.heappop(heap)
        for dr in (-1, 0, 1):
            for dc in (-1, 0, 1):
                rr, cc = r + dr, c + dc
                if 0 <= rr < nrows and 0 <= cc < ncols and not done[rr, cc]:
                    done[rr, cc] = True
                    filled[rr, cc] = max(int(filled[rr, cc]), h + 1)
                    heapq.heappush(heap, (int(filled[rr, cc]), rr, cc))
    return filled


def flow_directions(z_dm):
    """Steepest-descent neighbour of every cell, or None where no neighbour is
    lower (such a cell drains off the grid)."""
    nrows, ncols = z_dm.shape
    target = {}
    for r in range(nrows):
        for c in range(ncols):
            best, best_drop = None, 0.0
            for dr in (-1, 0, 1):
                for dc in (-1, 0, 1):
                    rr, cc = r + dr, c + dc
                    if (dr or dc) and 0 <= rr < nrows and 0 <= cc < ncols:
                        drop = (z_dm[r, c] - z_dm[rr, cc]) / math.hypot(dr, dc)
                        if drop > best_drop:
                            best, best_drop = (rr, cc), drop
            target[(r, c)] = best
    return target


def downstream_path(target, cell):
    path = [cell]
    while target[path[-1]] is not None:
        path.append(target[path[-1]])
    return path


def accumulation(target, cells):
    acc = {cell: 0 for cell in target}
    for cell in cells:
        for step in downstream_path(target, cell):
            acc[step] += 1
    return acc


def drop_gradient(dem, target, cell, cellsize, min_tan_beta):
    """tan beta of a cell: its drop to the cell it drains to over the distance;
    a cell that drains off the grid takes its central-difference slope. At
    least `min_tan_beta`."""
    nxt = target[cell]
    if nxt is None:
        gy, gx = np.gradient(dem, cellsize)
        tan_beta = math.hypot(gx[cell], gy[cell])
    else:
        distance = cellsize * math.hypot(nxt[0] - cell[0], nxt[1] - cell[1])
        tan_beta = (dem[cell] - dem[nxt]) / distance
    return max(tan_beta, min_tan_beta)


def topographic_index(dem, zones, target, grid, min_tan_beta, digits=None):
    """ln(a / tan beta) of every basin cell: a [m] is the area that drains
    through the cell (basin cells on whose path it lies, itself included) per
    metre of contour, tan beta its drop gradient. No-data outside the basin;
    rounded to `digits` decimals where they are given."""
    basin = [cell for cell in target if zones[cell] != grid.nodata]
    acc = accumulation(target, basin)
    index = np.full(dem.shape, float(grid.nodata))
    for cell in basin:
        a = acc[cell] * grid.cellsize * grid.cellsize / grid.cellsize
        value = math.log(a / drop_gradient(dem, target, cell, grid.cellsize, min_tan_beta))
        index[cell] = value if digits is None else round(value, digits)
    return index


def flow_times_seconds(dem, zones, target, grid, velocity, velocity_range, min_tan_beta):
    """Travel time [s] of every basin cell along its path to the last cell of
    its own subbasin (that cell: 0 s), at the velocity of each cell passed:
    `velocity` * sqrt(tan beta) m/s, kept within `velocity_range`. No-data
    outside the basin."""
    times = np.full(dem.shape, float(grid.nodata))
    lo, hi = velocity_range
    for cell in target:
        if zones[cell] == grid.nodata:
            continue
        path = downstream_path(target, cell)
        t = 0.0
        for p, q in zip(path[:-1], path[1:]):
            if zones[q] != zones[cell]:
                break
            tan_beta = drop_gradient(dem, target, p, grid.cellsize, min_tan_beta)
            v = min(hi, max(lo, velocity * math.sqrt(tan_beta)))
            t += grid.cellsize * math.hypot(q[0] - p[0], q[1] - p[1]) / v
        times[cell] = round(t)
    return times


# ----------------------------------------------------------------------------
# Output of grids

def write_grid(path, values, grid):
    """ASCII grid with the six-line header, tab separated, values as %g."""
    with open(path, "w") as f:
        f.write("ncols\t%d\nnrows\t%d\nxllcorner\t%f\nyllcorner\t%f\ncellsize\t%f\n"
                "nodata_value\t%f\n" % (grid.ncols, grid.nrows, grid.xll, grid.yll,
                                        grid.cellsize, grid.nodata))
        for row in values:
            f.write("\t".join("%g" % v for v in row) + "\n")


def cell_of(x, y, grid):
    c = int((x - grid.xll) // grid.cellsize)
    r = grid.nrows - 1 - int((y - grid.yll) // grid.cellsize)
    return r, c


# ----------------------------------------------------------------------------
# Meteorology

def solar_cos_zenith(day_of_year, cet_hour, latitude, longitude, reference_meridian):
    """Cosine of the solar zenith angle at the middle of the hour that ends at
    `cet_hour` (central European time) at `latitude` and `longitude` [degrees],
    the data time being the mean solar time of `reference_meridian`."""
    gamma = 2.0 * math.pi * (day_of_year - 1) / 365.0
    decl = (0.006918 - 0.399912 * math.cos(gamma) + 0.070257 * math.sin(gamma)
            - 0.006758 * math.cos(2 * gamma) + 0.000907 * math.sin(2 * gamma))
    eot = 229.18 * (0.000075 + 0.001868 * math.cos(gamma) - 0.032077 * math.sin(gamma)
                    - 0.014615 * math.cos(2 * gamma) - 0.040849 * math.sin(2 * gamma))
    solar_time = cet_hour - 0.5 + (longitude - reference_meridian) / 15.0 + eot / 60.0
    hour_angle = math.radians(15.0 * (solar_time - 12.0))
    lat = math.radians(latitude)
    return (math.sin(lat) * math.sin(decl)
            + math.cos(lat) * math.cos(decl) * math.cos(hour_angle))


def daily_clear_sky_radiation(day_of_year, alt, latitude, longitude, reference_meridian):
    """Clear-sky global radiation of a day [Wh/m2]: the hourly values of the
    formula of the valley's hourly summer files summed over the 24 hours of
    the day."""
    total = 0.0
    for hour in range(1, 25):
        cosz = solar_cos_zenith(day_of_year, hour, latitude, longitude, reference_meridian)
        if cosz <= 0.0:
            continue
        clear = 1361.0 * (1.0 + 0.033 * math.cos(2.0 * math.pi * day_of_year / 365.0))
        total += clear * cosz * (0.72 + 0.00004 * alt) ** (1.0 / max(cosz, 0.05))
    return total


def station_altitudes(stations, dem, grid):
    """Altitude of each station (name, x, y, altitude): the given one, or that
    of its cell of the elevation grid where it is None."""
    station_alt = []
    for name, x, y, alt in stations:
        if alt is None:
            alt = round(float(dem[cell_of(x, y, grid)]))
        station_alt.append(alt)
    return station_alt


def format_value(fmt, v):
    text = fmt.format(v)
    return fmt.format(0.0) if float(text) == 0.0 else text  # no "-0.0"


def write_station_file(path, title, unit, fmt, stations, station_alt, dates, values,
                       basin, period):
    """Station file of one variable: a title line that names the `period` of
    each value and the `basin`, the altitude, x and y of the stations, then a
    line per time stamp; a missing value (NaN) is written as -9999."""
    names = [s[0] for s in stations]
    with open(path, "w") as f:
        f.write("%s [%s], %s ending at the time stamp (CET), "
                "example basin %s\n" % (title, unit, period, basin))
        f.write("altitude\tm\tabove\tsealevel\t"
                + "\t".join("%.0f" % a for a in station_alt) + "\n")
        f.write("x\tm\tgrid\tsystem\t" + "\t".join("%.0f" % s[1] for s in stations) + "\n")
        f.write("y\tm\tgrid\tsystem\t" + "\t".join("%.0f" % s[2] for s in stations) + "\n")
        f.write("YY\tMM\tDD\tHH\t" + "\t".join(names) + "\n")
        for (year, month, day, hour), row in zip(dates, values):
            cells = ["-9999" if np.isnan(v) else format_value(fmt, v) for v in row]
            f.write("%d\t%d\t%d\t%d\t%s\n" % (year, month, day, hour, "\t".join(cells)))


def write_station_files(outdir, variables, stations, station_alt, dates, meteo, basin,
                        period):
    """The station files of `variables` (file, name, unit, number format) in
    `outdir`, their values those of `meteo` by name."""
    for filename, name, unit, fmt in variables:
        write_station_file(os.path.join(outdir, filename), name, unit, fmt, stations,
                           station_alt, dates, meteo[name], basin, period)
