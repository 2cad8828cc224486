#!/usr/bin/env python3
"""What happened to the water in one run of an example basin.

Usage: example_summary.py RUN_DIRECTORY CONTROL_FILE [NAME]

Reads what the run wrote into RUN_DIRECTORY/output/ and prints a few lines:
the period and steps; the basin's water balance in mm (precipitation, real
evapotranspiration, runoff, storage change and the residual); the routed
discharge at the outlet (peak, when, volume, the fit against the observed
discharge); the routing network's in, out and stored volume; and the files
to open first. Plain python3, no packages.

The balance figures are sums or differences of the basin column
("tot_average", the area-weighted mean of the subbasins) of a table:

- the tables hold the storages at the end of each step, so the balance runs
  from the end of the first step to the end of the last: the fluxes are
  summed over the steps after the first, the storage change is the last row
  minus the first. With sub-steps ([soil_surface_groundwater_substeps]) the
  Richards soil model's tables of stores and levels hold the mean over the
  step's sub-steps and its flux tables the step's amounts: a step's balance
  from them is exact only at the end of a step without sub-steps, and over
  a run it closes once the soil's water changes slowly at both ends;
- precipitation: precipitation.stat (the station values interpolated,
  corrected first where [precipitation_correction] is on), but in the steps
  where data assimilation put grids in its place (the grid rules of
  [data_assimilation] for "precipitation", their list files) the basin mean
  of those grids; plus irrigation_sw.stat, the water irrigation takes from
  the rivers (irrigation from groundwater moves water within the soil);
- real evapotranspiration: etr.stat (transpiration, interception, soil and
  snow evaporation) plus scn_sublimation.stat (the snow sublimated from the
  canopy, which etr.stat does not hold);
- runoff: soil_qg.stat, the runoff the soil model forms (direct runoff,
  interflow and base flow); without a soil model the water that leaves the
  snow cover for the ground, snow_outflow.stat;
- storage change: the snow (snow_storage.stat, or with glaciers
  snow_without_glaciers.stat), the canopy (interception_storage.stat, and
  scn_load.stat, its snow), the Richards soil columns (soil_sb2.stat), the
  ponding (soil_pond.stat), the runoff concentration of direct runoff and
  interflow (soil_qd_stores.stat) and the surface routing
  (surfrout_storage.stat, not where the run-on below is taken off the
  runoff: that water then stands in the soil's input), the glaciers (qglac_stores.stat: the snow of
  their glacier part, the firn and the three runoff storages; the ice from
  qglac_ice.stat, the water it gives in each step, its melt less the firn
  that turned into ice, whose sum is the ice's loss; the Richards soil
  under them from soil_sb2_immo.stat, the soil water a change of the
  glaciers laid open or covered),
  or the storages of the TOPMODEL-type soil model in mm (soil_suz.stat,
  soil_sif.stat; soil_sd.stat and the root zone's soil_sb_deficit.stat,
  deficits, with the opposite sign; without the soil model the root zone's
  deficit of etr_root_zone_deficit.stat);
- runoff less what the surface routing left on the ground: the sealing
  hands it back to the soil with the water input (qdsu_surface_storage.stat)
  after the soil's direct runoff counted it (under layered snow the soil
  takes it besides the snow layers' water);
- to the aquifers: soil_qb_groundwater.stat, the water the soil gave the
  groundwater model (negative: took from it);
- to the lakes (with [lake_model] on): their rain and exchange with the soil
  less their evaporation (reservoir_N.txt, PREC + QGW - ETR); their water
  stands in the ponds of their cells, so its change comes off the ponding.
  The soil writes the ponds before the routing moves the lake's inflow,
  outflow and abstraction of the step: the lake's water in the ponds of a
  row is its volume before the step (V - dV) plus PREC + QGW - ETR;
- residual = precipitation + irrigation - evapotranspiration - runoff - to
  the aquifers - to the lakes - storage change, in mm to two decimals: a
  few hundredths where every store is written and the run ends and starts
  with slowly changing stores. Not at the end of every step: in a storm
  torvavzo's soil tables with sub-steps lag the water by part of a step
  (up to 2 mm in the valley's storm of 3 May), and torvavcz's flow-time
  zones hold its runoff for a few steps, which no table gives; both are
  back once the storm has passed. valley_frost.ctl ends five hours after
  its storm with the soil still taking up its water: +0.09 mm. Where a
  store is not written, the residual names the stores that no table gives
  in mm;
- routed discharge at the outlet: the column of discharge.stat whose
  catchment share (third header line) is the largest, converted to m3/s with
  the catchment's area (that share of the zone grid's cells times their
  size) and the step length; the Nash-Sutcliffe efficiency is the "LIN.
  R-SQUARE" of its column at lag 0;
- routing network: routing_balance.txt (water in, water out, stored), with
  the abstractions of abstraction_*.txt. Runoff that entered the network
  and is still in its channels, lakes and reservoirs at the end is the gap
  between the runoff and the outlet's volume.
"""

import datetime
import os
import sys

# (table, sign, label) of the storages counted, in mm.
STORAGES = [
    ("snow_storage.stat", 1, "snow"),
    ("interception_storage.stat", 1, "canopy"),
    ("scn_load.stat", 1, "snow in the canopy"),
    ("soil_sb2.stat", 1, "soil"),
    ("soil_suz.stat", 1, "drainage store"),
    ("soil_sif.stat", 1, "interflow store"),
    ("soil_sd.stat", -1, "saturated zone"),
    ("soil_sb_deficit.stat", -1, "root zone"),
    ("etr_root_zone_deficit.stat", -1, "root zone"),
    ("soil_pond.stat", 1, "ponding"),
    ("soil_qd_stores.stat", 1, "runoff concentration"),
    ("surfrout_storage.stat", 1, "surface routing"),
    ("qglac_stores.stat", 1, "glaciers"),
]

# (table, label) of stores whose table gives the water they hand on in each
# step instead of their content: their change is minus the sum of the rows
# after the first. The glaciers' ice gives its melt and takes the firn that
# turns into ice.
GIVING_STORES = [
    ("qglac_ice.stat", "glacier ice"),
    # The Richards soil under the glaciers, which the soil table does not
    # count: the water of the soil a glacier laid open (or covered) in its
    # yearly change.
    ("soil_sb2_immo.stat", "soil under the glaciers"),
]

SNOW_WITH_GLACIERS = "snow_without_glaciers.stat"

# The water standing on the surface that goes back to the soil with its
# water input (the sealing's table; the surface routing leaves it there).
RUN_ON = "qdsu_surface_storage.stat"

# The water standing on the surface after the surface routing.
SURFACE_STANDING = "surfrout_storage.stat"

# The water the Richards soil gave the groundwater model's aquifers
# (negative: took from them), which moves it sideways, into the layers below
# and over its fixed boundaries.
AQUIFERS = "soil_qb_groundwater.stat"

# (table that shows the store is there, what the balance does not count,
# the table that counts it, when there is one).
UNCOUNTED = [
    ("gw_head_1", "the aquifers (heads written at the end only)", AQUIFERS),
    ("qglac.stat", "the glaciers' ice and firn and their runoff stores", "qglac_stores.stat"),
    # torvavcz: the root zone that evapotranspiration draws from (the
    # relative grid soil_storage over the capacity the set-up writes).
    ("soil_types.intern.fk", "the root zone that evapotranspiration draws from", None),
]
# The root zone's deficit of torvavcz (the soil model's table, or without it
# the evapotranspiration's), counted in STORAGES: the root zone of UNCOUNTED
# is then not named.
COUNTED_ROOT_ZONE = ("soil_sb_deficit.stat", "etr_root_zone_deficit.stat")

MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August",
          "September", "October", "November", "December"]


class Table:
    """A statistics table: its column names, the shares of its third header
    line, and its dated rows (date tuple, values) in order."""

    def __init__(self, path):
        self.names, self.shares, self.header, self.rows = [], [], "", []
        with open(path) as f:
            lines = f.read().splitlines()
        if lines:
            self.names = [n.strip('"') for n in lines[0].split()[4:]]
        if len(lines) > 1:
            self.header = lines[1]
        for line in lines[2:]:
            parts = line.split()
            if parts[:1] == ["--"]:
                self.shares = [float(v) for v in parts[4:]]
                continue
            if len(parts) < 5 or not all(p.lstrip("-").isdigit() for p in parts[:4]):
                continue
            try:
                values = [float(v) for v in parts[4:]]
            except ValueError:
                continue
            self.rows.append((tuple(int(p) for p in parts[:4]), values))

    def basin(self):
        """The basin column (the last, "tot_average") of every row."""
        return [values[-1] for _, values in self.rows]


def signed(value, decimals=1):
    """A change in mm with its sign, one decimal (or `decimals`); no "-0.0"."""
    text = "%+.*f" % (decimals, value)
    return "+" + text[1:] if text.startswith("-") and float(text) == 0.0 else text


def read_table(output, name):
    path = os.path.join(output, name)
    return Table(path) if os.path.exists(path) else None


def as_datetime(date):
    year, month, day, hour = date
    return datetime.datetime(year, month, day) + datetime.timedelta(hours=hour)


def show_date(date):
    year, month, day, hour = date
    return "%d %s %d %d h" % (day, MONTHS[month - 1], year, hour)


def control_value(control, section):
    """The first word of the first line after `section` in the control file."""
    with open(control) as f:
        lines = f.read().splitlines()
    for i, line in enumerate(lines):
        if line.split("#")[0].strip() == section:
            for following in lines[i + 1:]:
                if following.strip():
                    return following.split()[0]
    return None


def zone_area(run, control):
    """Area [m2] of the cells of the zone grid that hold data."""
    name = control_value(control, "[zone_grid]")
    if name is None:
        return None
    header, cells = {}, 0
    with open(os.path.join(run, name)) as f:
        for line in f:
            parts = line.split()
            if len(header) < 6 and parts and parts[0][0].isalpha():
                header[parts[0].lower()] = float(parts[1])
                continue
            cells += sum(1 for v in parts if float(v) != header.get("nodata_value", -9999.0))
    return cells * header["cellsize"] ** 2


def balance(run, control, output):
    """The balance figures in mm (a dict), or None without the tables."""
    precipitation = read_table(output, "precipitation.stat")
    if precipitation is None or len(precipitation.rows) < 2:
        return None
    used, assimilated = model_precipitation(run, control, precipitation)
    figures = {"precipitation": sum(used[1:]),
               "interpolated": sum(precipitation.basin()[1:]), "assimilated": assimilated,
               "irrigation": None, "evapotranspiration": 0.0, "runoff": 0.0, "storages": []}
    irrigation = read_table(output, "irrigation_sw.stat")
    if irrigation is not None:
        figures["irrigation"] = sum(irrigation.basin()[1:])
    for name in ("etr.stat", "scn_sublimation.stat"):
        table = read_table(output, name)
        if table is not None:
            figures["evapotranspiration"] += sum(table.basin()[1:])
    figures["outflow"] = "runoff"
    runoff = read_table(output, "soil_qg.stat")
    if runoff is None:  # no soil model: the water that reaches the ground
        runoff = read_table(output, "snow_outflow.stat")
        figures["outflow"] = "to the ground (no soil model)"
    if runoff is None:
        return None
    figures["runoff"] = sum(runoff.basin()[1:])
    # Surface routing takes the soil's direct runoff over the ground; what
    # stands on the surface at the end of a sub-step goes back to the soil
    # with the next water input, so it left the soil but not the basin.
    figures["run-on"] = None
    returned = read_table(output, RUN_ON)
    if returned is not None and returned.rows:
        figures["run-on"] = sum(returned.basin()[1:])
        figures["runoff"] -= figures["run-on"]
    # The groundwater model's aquifers: what the soil gave them.
    figures["aquifers"] = None
    aquifers = read_table(output, AQUIFERS)
    if aquifers is not None and aquifers.rows:
        figures["aquifers"] = sum(aquifers.basin()[1:])
    for name, sign, label in STORAGES:
        # With glaciers snow_storage.stat weighs the snow of a cell's open
        # part as if it covered the cell; snow_without_glaciers.stat weighs it
        # by the open part.
        if name == "snow_storage.stat" and read_table(output, SNOW_WITH_GLACIERS):
            name = SNOW_WITH_GLACIERS
        # The water the surface routing leaves standing goes back to the
        # soil with the next water input: with the run-on taken off the
        # runoff, the soil counts it.
        if name == SURFACE_STANDING and figures["run-on"] is not None:
            continue
        table = read_table(output, name)
        if table is not None and table.rows:
            series = table.basin()
            figures["storages"].append((label, sign * (series[-1] - series[0])))
    for name, label in GIVING_STORES:
        table = read_table(output, name)
        if table is not None and table.rows:
            figures["storages"].append((label, -sum(table.basin()[1:])))
    # The lakes are stores of the routing network whose water stands in the
    # ponds of their cells: the ponding table counts it too, and the water
    # the lakes take from the land (the rain on them, the exchange with the
    # soil below) less their evaporation, which etr.stat holds, leaves the
    # land for the network.
    figures["lakes"] = None
    exchange = lakes(run, control, output)
    if exchange is not None:
        volume, figures["lakes"] = exchange
        if any(label == "ponding" for label, _ in figures["storages"]):
            figures["storages"].append(("lakes in the ponding", -volume))
    figures["storage"] = sum(change for _, change in figures["storages"])
    figures["residual"] = (figures["precipitation"] + (figures["irrigation"] or 0.0)
                           - figures["evapotranspiration"] - figures["runoff"]
                           - (figures["aquifers"] or 0.0) - (figures["lakes"] or 0.0)
                           - figures["storage"])
    return figures


def lakes(run, control, output):
    """With the lake model on: (the change of the lakes' water in the ponds
    of their cells as the soil's pond table holds it, the water they took
    from the land less their evaporation) in mm over the basin, from
    reservoir_*.txt (V, dV, PREC, QGW and ETR in m3), or None."""
    method = control_value(control, "[lake_model]") if control else None
    if method in (None, "0"):
        return None
    area = zone_area(run, control)
    volume = taken = 0.0
    found = False
    for name in sorted(os.listdir(output)):
        if not (name.startswith("reservoir_") and name.endswith(".txt")):
            continue
        with open(os.path.join(output, name)) as f:
            lines = [line.split() for line in f.read().splitlines()]
        header = next((line for line in lines if line[:1] == ["YY"]), None)
        rows = [line for line in lines if line and line[0].isdigit() and len(line) == len(header)]
        if header is None or len(rows) < 2:
            continue
        at = dict((label, i) for i, label in enumerate(header))
        series = lambda label: [float(row[at[label]]) for row in rows]  # noqa: E731
        # What the lake took from the land in each row, and its water in
        # the ponds when the soil wrote them: before the routing's inflow,
        # outflow and abstraction of the row.
        land = [p + g - e for p, g, e in zip(series("PREC[m3]"), series("QGW[m3]"),
                                             series("ETR[m3]"))]
        ponds = [v - d + t for v, d, t in zip(series("V[m3]"), series("dV[m3]"), land)]
        volume += ponds[-1] - ponds[0]
        taken += sum(land[1:])
        found = True
    if not found:
        return None
    return volume / area * 1000.0, taken / area * 1000.0


def control_lines(control, section):
    """The lines of a section of the control file (up to the next section),
    or None without it."""
    if control is None or not os.path.exists(control):
        return None
    with open(control) as f:
        lines = f.read().splitlines()
    for i, line in enumerate(lines):
        if line.split("#")[0].strip() == section:
            out = []
            for following in lines[i + 1:]:
                if following.startswith("["):
                    break
                out.append(following)
            return out
    return None


def read_grid(path):
    """An ASCII grid: (header dict, flat list of values)."""
    header, values = {}, []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if len(header) < 6 and parts[0][0].isalpha():
                header[parts[0].lower()] = float(parts[1])
            else:
                values += [float(v) for v in parts]
    return header, values


def basin_cells(run, control):
    """The positions of the cells of the zone grid that hold data."""
    name = control_value(control, "[zone_grid]")
    header, values = read_grid(os.path.join(run, name))
    nodata = header.get("nodata_value", -9999.0)
    return [k for k, v in enumerate(values) if v != nodata]


def assimilated_precipitation(run, control):
    """{date: basin mean} of the precipitation grids that data assimilation
    puts in place of the interpolated one: the grid rules of
    [data_assimilation] whose grid-ID is "precipitation", their list files
    (a date and a grid file per line)."""
    lines = control_lines(control, "[data_assimilation]")
    if not lines or not lines[0].split() or lines[0].split()[0] == "0":
        return {}
    text = "\n".join(line.split("#")[0] for line in lines)
    grids = {}
    for block in text.split("}"):
        keys = dict((k.strip(), v.strip()) for k, _, v in
                    (item.partition("=") for item in block.split("{")[-1].split(";")) if k.strip())
        if keys.get("grid-ID") != "precipitation" or "listfilename" not in keys:
            continue
        with open(os.path.join(run, keys["listfilename"])) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 5 and all(p.isdigit() for p in parts[:4]):
                    grids[tuple(int(p) for p in parts[:4])] = parts[4]
    if not grids:
        return {}
    cells = basin_cells(run, control)
    means = {}
    for date, name in grids.items():
        _, values = read_grid(os.path.join(run, name))
        means[date] = sum(values[k] for k in cells) / len(cells)
    return means


def model_precipitation(run, control, table):
    """The basin's precipitation of every row of precipitation.stat as the
    model took it (the assimilated grid's mean where it replaced the
    interpolation), and the number of rows replaced."""
    replaced = assimilated_precipitation(run, control) if control else {}
    values = [replaced.get(date, values[-1]) for date, values in table.rows]
    return values, sum(1 for date, _ in table.rows if date in replaced)


def fit_figures(path, name):
    """(Nash-Sutcliffe efficiency, the same of the logarithms) at lag 0 of
    the column of subbasin `name` of discharge.stat ("LIN. R-SQUARE" and
    "LOG. R-SQUARE"), or None without them."""
    with open(path) as f:
        lines = f.read().splitlines()
    names = [n.strip('"') for n in lines[0].split()[4:]]
    if name not in names:
        return None
    found = {}
    for line in lines:
        for label in ("LIN. R-SQUARE", "LOG. R-SQUARE"):
            if line.startswith(label):
                found[label] = float(line[len(label):].split()[1 + names.index(name)])
    if len(found) < 2:
        return None
    return found["LIN. R-SQUARE"], found["LOG. R-SQUARE"]


def outlet_series(run, control, output):
    """Routed discharge at the outlet: (name, m3/s of every row, catchment
    area m2 or None, step s), or None without discharge.stat. The outlet is
    the column whose catchment share (third header line) is the largest."""
    table = read_table(output, "discharge.stat")
    if table is None or len(table.rows) < 2 or not table.shares:
        return None
    column = max(range(len(table.shares)), key=lambda k: table.shares[k])
    step = (as_datetime(table.rows[1][0]) - as_datetime(table.rows[0][0])).total_seconds()
    series = [values[column] for _, values in table.rows]
    if "[mm" in table.header:
        area = zone_area(run, control) * table.shares[column]
        return table.names[column], [q / 1000.0 * area / step for q in series], area, step
    return table.names[column], series, None, step


def outlet(run, control, output):
    """Routed discharge at the outlet: (name, peak m3/s, peak date, volume m3,
    mm over its catchment), or None without discharge.stat."""
    series = outlet_series(run, control, output)
    if series is None:
        return None
    name, flows, area, step = series
    dates = [date for date, _ in read_table(output, "discharge.stat").rows]
    peak = max(range(len(flows)), key=lambda k: flows[k])
    volume = sum(flows) * step
    depth = volume / area * 1000.0 if area else None
    return name, flows[peak], dates[peak], volume, depth


def network(output):
    """The routing network's balance from routing_balance.txt: (water in,
    water out, stored at the start, stored at the end) in m3 over the rows
    after the first, with the abstractions that left it (abstraction_*.txt,
    m3/s per step) in m3; or None without the table."""
    path = os.path.join(output, "routing_balance.txt")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        rows = [line.split() for line in f if line[:1].isdigit()]
    if len(rows) < 2:
        return None
    step = (as_datetime(tuple(int(v) for v in rows[1][:4]))
            - as_datetime(tuple(int(v) for v in rows[0][:4]))).total_seconds()
    abstracted = 0.0
    for name in sorted(os.listdir(output)):
        if name.startswith("abstraction_") and name.endswith(".txt"):
            with open(os.path.join(output, name)) as f:
                values = [line.split() for line in f if line[:1].isdigit()]
            abstracted += sum(float(v[4]) for v in values[1:]) * step
    return (sum(float(r[4]) for r in rows[1:]), sum(float(r[5]) for r in rows[1:]),
            float(rows[0][6]), float(rows[-1][6]), abstracted)


def summary(run, control, name):
    output = os.path.join(run, "output")
    lines = ["%s: %s in %s" % (name, os.path.basename(control), run)]
    clock = read_table(output, "precipitation.stat") or read_table(output, "temperature.stat")
    if clock is None or not clock.rows:
        return lines + ["  no statistics tables in %s" % output]
    rows = clock.rows
    period = "  period %s to %s, %d steps" % (show_date(rows[0][0]), show_date(rows[-1][0]),
                                                   len(rows))
    if len(rows) > 1:
        minutes = (as_datetime(rows[1][0]) - as_datetime(rows[0][0])).total_seconds() / 60
        period += " of %s" % ("%g h" % (minutes / 60) if minutes >= 60 else "%g min" % minutes)
    lines.append(period)

    figures = balance(run, control, output)
    if figures is not None:
        lines.append("  water balance of the basin in mm, end of step 1 to end of step %d:" % len(rows))
        inputs = "    precipitation %.1f" % figures["precipitation"]
        if figures["assimilated"]:
            inputs += " (the assimilated grids in %d steps; interpolated %.1f)" % (
                figures["assimilated"], figures["interpolated"])
        if figures["irrigation"] is not None:
            inputs += ", irrigation from rivers %.1f" % figures["irrigation"]
        lines.append(inputs)
        outflow = "    real evapotranspiration %.1f, %s %.1f" % (
            figures["evapotranspiration"], figures["outflow"], figures["runoff"])
        if figures["run-on"]:
            outflow += " (the soil's %.1f less %.1f the surface routing left on the ground)" % (
                figures["runoff"] + figures["run-on"], figures["run-on"])
        if figures["aquifers"] is not None:
            outflow += ", to the aquifers %.1f" % figures["aquifers"]
        if figures["lakes"] is not None:
            outflow += ", to the lakes %.1f" % figures["lakes"]
        lines.append(outflow)
        stores = ", ".join("%s %s" % (label, signed(change)) for label, change in figures["storages"])
        lines.append("    storage change %s%s" % (signed(figures["storage"]),
                                                 " (%s)" % stores if stores else ""))
        counted = any(os.path.exists(os.path.join(output, t)) for t in COUNTED_ROOT_ZONE)
        missing = [text for table, text, counting in UNCOUNTED
                   if os.path.exists(os.path.join(output, table))
                   and not (counting and os.path.exists(os.path.join(output, counting)))
                   and abs(figures["residual"]) >= 0.1
                   and not (counted and text.startswith("the root zone"))]
        # One entry for the root zone.
        root = [m for m in missing if m.startswith("the root zone")][:1]
        missing = [m for m in missing if not m.startswith("the root zone")] + root
        lines.append("    residual %s%s" % (
            signed(figures["residual"], 2),
            " (stores that no table gives in mm: %s)" % "; ".join(missing) if missing else ""))
        glaciers = read_table(output, "glacier_balance.stat")
        if missing and glaciers is not None and len(glaciers.rows) > 1:
            series = glaciers.basin()
            lines.append("    (the glaciers' mass balance, glacier_balance.stat: %s mm)"
                         % signed(series[-1] - series[0]))

    else:
        precipitation = read_table(output, "precipitation.stat")
        if precipitation is not None and len(precipitation.rows) > 1:
            lines.append("  precipitation of the basin %.1f mm after step 1; no water balance:"
                         " the hydrological sub-models are off" % sum(precipitation.basin()[1:]))
    discharge = outlet(run, control, output)
    if discharge is None:
        lines.append("  routed discharge: none (discharge routing off)")
    else:
        column, peak, when, volume, depth = discharge
        text = "  routed discharge at the outlet (subbasin %s): peak %.3f m3/s at %s, volume %.0f m3" % (
            column, peak, show_date(when), volume)
        if depth is not None:
            text += " (%.1f mm)" % depth
        lines.append(text)
        fit = fit_figures(os.path.join(output, "discharge.stat"), column)
        if fit is not None and os.path.exists(os.path.join(run, "observed_discharge.txt")):
            lines.append("  against the observed discharge: Nash-Sutcliffe efficiency %.3f, "
                         "of the logarithms %.3f (discharge.stat, \"LIN. R-SQUARE\" and "
                         "\"LOG. R-SQUARE\" at lag 0)" % fit)
    flows = network(output)
    if flows is not None:
        water_in, water_out, start, end, abstracted = flows
        area = zone_area(run, control)
        mm = lambda v: v / area * 1000.0  # noqa: E731
        lines.append("  routing network (routing_balance.txt), end of step 1 to the end:")
        lines.append("    in %.0f m3 (%.1f mm: runoff, inflows from outside, lake input),"
                     " out %.0f m3 (%.1f mm: outlet, abstractions %.0f m3, withdrawals,"
                     " lake evaporation)" % (water_in, mm(water_in), water_out,
                                             mm(water_out), abstracted))
        lines.append("    stored %.0f m3 after step 1, %.0f m3 at the end (%s mm)"
                     % (start, end, signed(mm(end - start))))

    first = ["run.log"]
    if os.path.exists(os.path.join(run, "discharge.png")):
        first.append("discharge.png")
    for table in ("discharge.stat", "soil_qg.stat", "snow_storage.stat", "precipitation.stat"):
        if os.path.exists(os.path.join(output, table)):
            first.append("output/" + table)
    lines.append("  open first: %s" % ", ".join(first[:4]))
    return lines


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write("usage: example_summary.py RUN_DIRECTORY CONTROL_FILE [NAME]\n")
        return 2
    run, control = argv[1], argv[2]
    if not os.path.isabs(control):
        control = os.path.join(run, control)
    name = argv[3] if len(argv) > 3 else os.path.basename(run)
    print("\n".join(summary(run, control, name)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
