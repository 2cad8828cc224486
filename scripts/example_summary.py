#!/usr/bin/env python3
"""What happened to the water in one run of an example basin.

Usage: example_summary.py RUN_DIRECTORY CONTROL_FILE [NAME]

Reads the zone statistics the run wrote into RUN_DIRECTORY/output/ and prints
a few lines: the period and steps; the basin's water balance in mm
(precipitation, real evapotranspiration, runoff, storage change and the
residual); the routed discharge at the outlet (peak, when, volume); and the
files to open first. Plain python3, no packages.

Every figure is a sum or a difference of the basin column ("tot_average",
the area-weighted mean of the subbasins) of a table:

- the tables hold the storages at the end of each step, so the balance runs
  from the end of the first step to the end of the last: the fluxes are
  summed over the steps after the first, the storage change is the last row
  minus the first;
- precipitation: precipitation.stat (the station values interpolated,
  corrected first where [precipitation_correction] is on; grids that data
  assimilation puts in its place are not in it), plus irrigation_sw.stat,
  the water irrigation takes from the rivers (irrigation from groundwater
  moves water within the soil);
- real evapotranspiration: etr.stat (transpiration, interception, soil and
  snow evaporation) plus scn_sublimation.stat (the snow sublimated from the
  canopy, which etr.stat does not hold);
- runoff: soil_qg.stat, the runoff the soil model forms (direct runoff,
  interflow and base flow); without a soil model the water that leaves the
  snow cover for the ground, snow_outflow.stat;
- storage change: the snow (snow_storage.stat), the canopy
  (interception_storage.stat, and scn_load.stat, its snow), the Richards
  soil columns (soil_sb2.stat) or the storages of the TOPMODEL-type soil
  model in mm (soil_suz.stat, soil_sif.stat, and soil_sd.stat, a deficit,
  with the opposite sign);
- residual = precipitation - evapotranspiration - runoff - storage change:
  the stores no table holds in mm (named on the line) and rounding;
- routed discharge at the outlet: the column of discharge.stat whose
  catchment share (third header line) is the largest, converted to m3/s with
  the catchment's area (that share of the zone grid's cells times their
  size) and the step length.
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
]

# (table that shows the store is there, what the balance does not count).
UNCOUNTED = [
    ("gw_head_1", "the aquifers"),
    ("soil_sb.stat", "the root zone, whose soil_sb.stat is relative"),
    ("surfrout_storage.stat", "the surface routing"),
    ("qglac.stat", "the glaciers' ice and firn"),
]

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


def signed(value):
    """A change in mm with its sign, one decimal; no "-0.0"."""
    text = "%+.1f" % value
    return "+0.0" if text == "-0.0" else text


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


def balance(output):
    """The balance figures in mm (a dict), or None without the tables."""
    precipitation = read_table(output, "precipitation.stat")
    if precipitation is None or len(precipitation.rows) < 2:
        return None
    figures = {"precipitation": sum(precipitation.basin()[1:]), "irrigation": None,
               "evapotranspiration": 0.0, "runoff": 0.0, "storages": []}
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
    for name, sign, label in STORAGES:
        table = read_table(output, name)
        if table is not None and table.rows:
            series = table.basin()
            figures["storages"].append((label, sign * (series[-1] - series[0])))
    figures["storage"] = sum(change for _, change in figures["storages"])
    figures["residual"] = (figures["precipitation"] + (figures["irrigation"] or 0.0)
                           - figures["evapotranspiration"] - figures["runoff"]
                           - figures["storage"])
    return figures


def outlet(run, control, output):
    """Routed discharge at the outlet: (name, peak m3/s, peak date, volume m3,
    mm over its catchment), or None without discharge.stat."""
    table = read_table(output, "discharge.stat")
    if table is None or len(table.rows) < 2 or not table.shares:
        return None
    column = max(range(len(table.shares)), key=lambda k: table.shares[k])
    step = (as_datetime(table.rows[1][0]) - as_datetime(table.rows[0][0])).total_seconds()
    series = [values[column] for _, values in table.rows]
    peak = max(range(len(series)), key=lambda k: series[k])
    if "[mm" in table.header:
        area = zone_area(run, control) * table.shares[column]
        flows = [q / 1000.0 * area / step for q in series]
        depth = sum(series)
    else:  # m3/s
        area = None
        flows = series
        depth = None
    volume = sum(flows) * step
    return table.names[column], flows[peak], table.rows[peak][0], volume, depth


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

    figures = balance(output)
    if figures is not None:
        lines.append("  water balance of the basin in mm, end of step 1 to end of step %d:" % len(rows))
        inputs = "    precipitation %.1f" % figures["precipitation"]
        if figures["irrigation"] is not None:
            inputs += ", irrigation from rivers %.1f" % figures["irrigation"]
        lines.append(inputs)
        lines.append("    real evapotranspiration %.1f, %s %.1f"
                     % (figures["evapotranspiration"], figures["outflow"], figures["runoff"]))
        stores = ", ".join("%s %s" % (label, signed(change)) for label, change in figures["storages"])
        lines.append("    storage change %s%s" % (signed(figures["storage"]),
                                                 " (%s)" % stores if stores else ""))
        missing = [text for table, text in UNCOUNTED if os.path.exists(os.path.join(output, table))]
        lines.append("    residual %s%s" % (
            signed(figures["residual"]),
            " (what no table gives in mm: %s)" % "; ".join(missing) if missing else ""))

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
