#!/usr/bin/env python3
"""The summary that scripts/example prints after a run, checked against the
tables the run wrote, and the basin column of every table the runs write.

Usage: example_summary_check.py TORVAVZO TORVAVCZ SOURCE_DIRECTORY [MPIRUN]

Runs torvavzo on examples/valley/valley.ctl and torvavcz on valley_vcz.ctl,
both ending on 4 May 2020 23 h, each in a temporary copy of the basin; prints
the summary of each run with scripts/example_summary.py; and recomputes every
figure of its balance and discharge lines from the statistics tables here,
with a reader of its own: the sums and differences of the basin column
(the balance must close to 0.1 mm at the end of the run), the zone grid's
area, the m3/s of the outlet, and the precipitation the
model took (the radar grids of the assimilation list in their steps). A
printed figure must equal the recomputed one to its last printed digit.

Then the other runs of scripts/example (the winter runs and torvavzo's
alpine run ending on 31 December 2019, torvavcz's alpine run over its year,
with the glaciers' yearly update, and the river links' run with the
aquifers): the printed residual (two decimals) is below 0.1 mm in every
run. And a day of torvavzo's valley
with a tracer, for the basin column of the tracer tables; with MPIRUN,
torvavzo's alpine run again on 3 processes, whose residual and glacier
tables must be those of one, and its valley run on 3 processes, whose
residual and every table must be those of one.

In every table of every run the basin column ("tot_average") must be the
mean of the subbasin columns weighted by the subbasins' shares of the
basin's cells, counted here in the zone grid, to the printed digits; but
for the tables whose zone means are means over a part of each zone only
(PART_MEANS), whose basin column is the mean over those parts.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

FAILURES = []


def check(condition, text):
    if not condition:
        FAILURES.append(text)


# Tables whose zone values are means over a part of each zone: the cells
# that hold snow (the snow temperatures) or the glacier part.
PART_MEANS = {"snow_temperature.stat", "snow_surface_temperature.stat",
              "glacier_balance_glacier_part.stat"}


def zone_cells(run):
    """The header of zones.asc and the zone codes of the basin's cells."""
    values, header = [], {}
    with open(os.path.join(run, "zones.asc")) as f:
        for number, line in enumerate(f):
            parts = line.split()
            if number < 6:
                header[parts[0].lower()] = float(parts[1])
            else:
                values += [float(v) for v in parts]
    return header, [v for v in values if v != header["nodata_value"]]


def zone_shares(run):
    """The share of the basin's cells of every zone code of zones.asc."""
    cells = zone_cells(run)[1]
    return {"%.0f" % code: cells.count(code) / len(cells) for code in set(cells)}


def check_basin_columns(run, label):
    """Every row of every table with a basin column: the column against the
    share-weighted mean of the zone columns, to the printed digits."""
    shares = zone_shares(run)
    output = os.path.join(run, "output")
    tables = 0
    for name in sorted(os.listdir(output)):
        if not name.endswith((".stat", ".sta")) or name in PART_MEANS:
            continue
        with open(os.path.join(output, name)) as f:
            lines = f.read().splitlines()
        names = lines[0].split()[4:] if lines else []
        if names[-1:] != ["tot_average"] or len(names) < 2:
            continue
        weights = [shares[n.strip('"')] for n in names[:-1]]
        tables += 1
        for line in lines[3:]:
            parts = line.split()
            if len(parts) != 4 + len(names):
                continue
            digits = max(len(v.partition(".")[2]) for v in parts[4:])
            values = [float(v) for v in parts[4:]]
            mean = sum(w * v for w, v in zip(weights, values[:-1]))
            # Each printed value is off by up to half its last digit (the
            # tracer tables print six significant digits).
            rounding = sum(w * 0.5 * 10 ** -len(v.partition(".")[2])
                           for w, v in zip(weights + [1.0], parts[4:]))
            if abs(mean - values[-1]) > max(10 ** -digits, rounding) + 1e-6 * abs(mean):
                FAILURES.append("%s %s: basin column %s, weighted mean of the zones %.6g: %s"
                                % (label, name, parts[-1], mean, line))
                break
    check(tables > 5, "%s: %d tables with a basin column" % (label, tables))


def rows(path):
    """The dated rows of a statistics table and its shares (third line)."""
    shares, out = None, []
    with open(path) as f:
        for number, line in enumerate(f):
            parts = line.split()
            if number == 2:
                shares = [float(v) for v in parts[4:]]
            elif len(parts) > 4 and re.fullmatch(r"\d{4}", parts[0]):
                out.append([float(v) for v in parts[4:]])
    return shares, out


def basin(output, name):
    path = os.path.join(output, name)
    if not os.path.exists(path):
        return None
    return [row[-1] for row in rows(path)[1]]


def dates(path):
    with open(path) as f:
        return [tuple(int(v) for v in line.split()[:4]) for line in f
                if re.fullmatch(r"\d{4}", line.split()[0] if line.split() else "")]


def radar(run):
    """{date: basin mean} of the grids of assimilation_list.txt."""
    cells = [k for k, v in enumerate(grid_values(os.path.join(run, "zones.asc"))) if v != -9999]
    means = {}
    with open(os.path.join(run, "assimilation_list.txt")) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 5 and all(p.isdigit() for p in parts[:4]):
                grid = grid_values(os.path.join(run, parts[4]))
                means[tuple(int(p) for p in parts[:4])] = sum(grid[k] for k in cells) / len(cells)
    return means


def grid_values(path):
    with open(path) as f:
        return [float(v) for line in f.read().splitlines()[6:] for v in line.split()]


def lakes_on(run, control):
    """Whether the control file's [lake_model] makes the routing's storage
    elements lakes."""
    with open(os.path.join(run, control)) as f:
        lines = [line.split() for line in f.read().splitlines()]
    for i, line in enumerate(lines):
        if line[:1] == ["[lake_model]"]:
            following = next((l for l in lines[i + 1:] if l), ["0"])
            return following[0] != "0"
    return False


def lake_series(output, area, steps):
    """The lakes of reservoir_*.txt in mm over the basin, row by row: their
    water in the ponds of their cells when the soil wrote its pond table
    (the volume before the row's routing, V - dV, plus what the lake took
    from the land), and what they took from the land: their rain and
    exchange with the soil less their evaporation (zeros without them)."""
    ponds, taken = [0.0] * steps, [0.0] * steps
    for name in os.listdir(output):
        if not re.fullmatch(r"reservoir_\d+\.txt", name):
            continue
        with open(os.path.join(output, name)) as f:
            lines = [line.split() for line in f]
        header = lines[0]
        table = [[float(v) for v in line[4:]] for line in lines
                 if len(line) == len(header) and re.fullmatch(r"\d{4}", line[0])]
        check(len(table) == steps, "%s: %d rows, not %d" % (name, len(table), steps))
        at = {label: header.index(label) - 4
              for label in ("V[m3]", "dV[m3]", "PREC[m3]", "QGW[m3]", "ETR[m3]")}
        for k, row in enumerate(table[:steps]):
            land = row[at["PREC[m3]"]] + row[at["QGW[m3]"]] - row[at["ETR[m3]"]]
            ponds[k] += (row[at["V[m3]"]] - row[at["dV[m3]"]] + land) / area * 1000.0
            taken[k] += land / area * 1000.0
    return ponds, taken


def basin_area(run):
    header, cells = zone_cells(run)
    return len(cells) * header["cellsize"] ** 2


def number(text, label):
    match = re.search(re.escape(label) + r" ([-+]?\d+(?:\.\d+)?)", text)
    check(match is not None, "no '%s' in the summary:\n%s" % (label, text))
    return float(match.group(1)) if match else float("nan")


def near(printed, expected, digits, label):
    check(abs(printed - expected) <= 0.5 * 10 ** -digits + 1e-9 * abs(expected),
          "%s: printed %s, from the tables %.6f" % (label, printed, expected))


def run_summary(program, control, run, source, label, period, launcher=()):
    """Runs `program` (after `launcher`, e.g. mpirun and its options) on
    `control` in `run` with the end of its period replaced (a pair of texts,
    or None) and returns the summary it prints, or None when the run
    failed."""
    if period is not None:
        path = os.path.join(run, control)
        with open(path) as f:
            text = f.read()
        check(period[0] in text, "%s: no end of period to shorten" % label)
        with open(path, "w") as f:
            f.write(text.replace(period[0], period[1]))
    result = subprocess.run(list(launcher) + [program, control, "-diagfile:run.xml"], cwd=run,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        FAILURES.append("%s ended with %d:\n%s" % (label, result.returncode,
                                                   result.stdout[-3000:]))
        return None
    summary = subprocess.run(
        [sys.executable, os.path.join(source, "scripts", "example_summary.py"), run, control],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
    print(summary)
    return summary


def run_and_check(program, control, source, workdir):
    run = os.path.join(workdir, os.path.splitext(control)[0])
    shutil.copytree(os.path.join(source, "examples", "valley"), run)
    os.mkdir(os.path.join(run, "output"))
    summary = run_summary(program, control, run, source, control,
                          ("23   end hour\n15   day", "23   end hour\n4   day"))
    if summary is None:
        return

    output = os.path.join(run, "output")
    steps = len(rows(os.path.join(output, "precipitation.stat"))[1])
    check(steps == 96, "%s: %d steps, not 96" % (control, steps))
    check("96 steps of 1 h" in summary, "%s: steps:\n%s" % (control, summary))
    check("1 May 2020 0 h to 4 May 2020 23 h" in summary, "%s: period:\n%s" % (control, summary))

    # The radar grids replace the interpolated precipitation in their steps.
    replaced = radar(run)
    stamps = dates(os.path.join(output, "precipitation.stat"))
    check(sum(1 for d in stamps if d in replaced) == 2, "%s: no radar steps" % control)
    # Every figure row by row: the fluxes of the rows, the stores' contents.
    zeros = [0.0] * steps
    series = lambda name: basin(output, name) or zeros  # noqa: E731
    rain = [replaced.get(d, v) for d, v in zip(stamps, series("precipitation.stat"))]
    irrigations = series("irrigation_sw.stat")
    evaporated = [a + b for a, b in zip(series("etr.stat"), series("scn_sublimation.stat"))]
    # What leaves the soil for the network: its runoff less the water that
    # stood on the surface and went back to it, and the lakes' rain and
    # exchange with the soil less their evaporation; and what it gave the
    # aquifers.
    runoffs = [a - b for a, b in zip(series("soil_qg.stat"), series("qdsu_surface_storage.stat"))]
    area = basin_area(run)
    lake_ponds, lake_land = (lake_series(output, area, steps) if lakes_on(run, control)
                             else (zeros, zeros))
    to_aquifers = series("soil_qb_groundwater.stat")
    stores = [sum(parts) for parts in zip(
        series("snow_storage.stat"), series("interception_storage.stat"),
        series("scn_load.stat"), series("soil_sb2.stat"), series("soil_suz.stat"),
        series("soil_sif.stat"), [-v for v in series("soil_sd.stat")],
        [-v for v in series("soil_sb_deficit.stat")], series("soil_pond.stat"),
        # The water left standing goes back to the soil with the run-on.
        zeros if os.path.exists(os.path.join(output, "qdsu_surface_storage.stat"))
        else series("surfrout_storage.stat"))]
    # The lakes' water stands in the ponds of their cells.
    if os.path.exists(os.path.join(output, "soil_pond.stat")):
        stores = [v - p for v, p in zip(stores, lake_ponds)]
    # The fluxes of the steps after the first row (the state the run starts
    # from) and the change of the stores.
    precipitation, irrigation = sum(rain[1:]), sum(irrigations[1:])
    evapotranspiration, runoff = sum(evaporated[1:]), sum(runoffs[1:])
    to_lakes, aquifers = sum(lake_land[1:]), sum(to_aquifers[1:])
    lake_volume = lake_ponds[-1] - lake_ponds[0]
    storage = stores[-1] - stores[0]
    # The balance is checked at the end of the run only, where both runs
    # end a day after the storm of 3 May with slowly changing stores
    # (residual -0.03 mm for torvavzo, -0.003 for torvavcz). Not at the end
    # of every step: with its two sub-steps per hour torvavzo's soil tables
    # of stores and levels hold the mean over a step's sub-steps, its flux
    # tables the step's amounts, so in the storm the residual swings by up
    # to 2 mm within a few steps and back; torvavcz's soil model writes no
    # table of the water on its way through the flow-time zones to the
    # subbasin's outlet, which the storm fills for a few steps (up to
    # 0.8 mm).
    residual = (precipitation + irrigation - evapotranspiration - runoff - to_lakes - aquifers
                - storage)
    check(abs(residual) < 0.1, "%s: residual %g at the end of the run" % (control, residual))
    check(precipitation > 1.0 and runoff > 0.1 and evapotranspiration > 0.1,
          "%s: the short run moved little water" % control)
    near(number(summary, "precipitation"), precipitation, 1, control + " precipitation")
    check("the assimilated grids in 2 steps" in summary, "%s: radar:\n%s" % (control, summary))
    if os.path.exists(os.path.join(output, "irrigation_sw.stat")):
        near(number(summary, "irrigation from rivers"), irrigation, 1, control + " irrigation")
    near(number(summary, "real evapotranspiration"), evapotranspiration, 1,
         control + " evapotranspiration")
    near(number(summary, "runoff"), runoff, 1, control + " runoff")
    if os.path.exists(os.path.join(output, "soil_qb_groundwater.stat")):
        near(number(summary, "to the aquifers"), aquifers, 1, control + " aquifers")
    if lake_volume or to_lakes:
        near(number(summary, "to the lakes"), to_lakes, 1, control + " lakes")
    near(number(summary, "storage change"), storage, 1, control + " storage change")
    near(number(summary, "residual"), residual, 2, control + " residual")

    # The outlet: subbasin 3, whose catchment is the whole basin.
    shares, discharge = rows(os.path.join(output, "discharge.stat"))
    check(shares[2] == 1.0, "%s: share of subbasin 3 %g" % (control, shares[2]))
    flows = [row[2] / 1000.0 * area / 3600.0 for row in discharge]
    check("outlet (subbasin 3)" in summary, "%s: outlet:\n%s" % (control, summary))
    near(number(summary, "peak"), max(flows), 3, control + " peak")
    near(number(summary, "volume"), sum(flows) * 3600.0, 0, control + " volume")
    match = re.search(r"m3 \(([-+]?\d+\.\d) mm\)", summary)
    check(match is not None, "%s: no volume in mm:\n%s" % (control, summary))
    if match:
        near(float(match.group(1)), sum(row[2] for row in discharge), 1, control + " volume in mm")
    check("Nash-Sutcliffe efficiency" in summary, "%s: no fit:\n%s" % (control, summary))
    # The routing network: its balance table's rows after the first.
    with open(os.path.join(output, "routing_balance.txt")) as f:
        network = [[float(v) for v in line.split()[4:]] for line in f if line[:1].isdigit()]
    match = re.search(r"in (\d+) m3 .*, out (\d+) m3 .*\n +stored (\d+) m3 after step 1,"
                      r" (\d+) m3 at the end", summary)
    check(match is not None, "%s: no network lines:\n%s" % (control, summary))
    if match:
        for printed, expected, label in zip(
                match.groups(), (sum(r[0] for r in network[1:]), sum(r[1] for r in network[1:]),
                                 network[0][2], network[-1][2]), ("in", "out", "start", "end")):
            near(float(printed), expected, 0, "%s network %s" % (control, label))
    check_basin_columns(run, control)


# (basin, control file, program, period replaced, store named, or None where
# the residual closes below 0.1 mm).
WINTER_END = ("24   end hour\n30   day\n4   month\n2020   year",
              "24   end hour\n31   day\n12   month\n2019   year")
# torvavzo's alpine run to the end of the year (torvavcz's, quicker, runs the
# whole of it, with the glacier runoff of the summer).
ALPINE_END = ("24   end hour\n30   day\n9   month\n2020   year",
              "24   end hour\n31   day\n12   month\n2019   year")
OTHER_RUNS = [
    ("valley", "valley_superposition.ctl", 0, None, None),
    ("valley", "valley_superposition.ctl", 1, None, None),
    ("valley", "valley_winter.ctl", 0, WINTER_END, None),
    ("valley", "valley_winter_vcz.ctl", 1, WINTER_END, None),
    ("valley", "valley_winter_energy.ctl", 0, WINTER_END, None),
    ("valley", "valley_winter_energy.ctl", 1, WINTER_END, None),
    ("valley", "valley_river_links.ctl", 0, None, None),
    # Under layered snow the soil takes back the water standing on the
    # surface besides the snow layers' water. The run ends five hours after
    # its storm of 32 mm, while the soil still takes up 0.2 mm an hour and
    # its tables hold the mean over the two sub-steps: residual +0.085 mm,
    # printed +0.09, the closest to the 0.1 mm of all runs.
    ("valley", "valley_frost.ctl", 0, None, None),
    ("alpine", "alpine.ctl", 0, ALPINE_END, None),
    ("alpine", "alpine_vcz.ctl", 1, None, None),
]

# A day of the valley with one tracer, whose concentration tables (soil
# runoff, surface routing, aquifer layers, the routed discharge) end in a
# basin column too: the water reaching the ground carries 3 units per litre,
# the spring piped into the river 1.
TRACER = [("[substance_transport]\n0   no tracers",
           "[substance_transport]\n1\nCl non_radioactive non_evaporating min_conc = 0 "
           "max_conc = 1000 mg/l soilini = 2 gwini = 5 statcode = 2001 gridcode = 0 "
           "path = tr_ statext = stat gridext = asc"),
          ("[variable_grids]\n2\n",
           "[variable_grids]\n3\nconcflux_tracer_1_input concflux_tracer_1_input 0 3.0\n"
           "0   write code\n2   read code: filled\n")]


def run_tracer(programs, source, workdir):
    run = os.path.join(workdir, "tracer")
    shutil.copytree(os.path.join(source, "examples", "valley"), run)
    os.mkdir(os.path.join(run, "output"))
    path = os.path.join(run, "valley.ctl")
    with open(path) as f:
        text = f.read()
    for old, new in TRACER:
        check(old in text, "valley.ctl: no %r to change" % old)
        text = text.replace(old, new)
    with open(path, "w") as f:
        f.write(text)
    inflow = os.path.join(run, "inflow.txt")
    with open(inflow) as f:
        lines = f.read().splitlines()
    with open(inflow, "w") as f:
        f.write("\n".join(lines[:1] + [lines[1] + " C"] + [l + " 1.0" for l in lines[2:] if l])
                + "\n")
    if run_summary(programs[0], "valley.ctl", run, source, "valley.ctl with a tracer",
                   ("23   end hour\n15   day", "23   end hour\n1   day")) is None:
        return
    tables = [n for n in os.listdir(os.path.join(run, "output")) if n.startswith("tr_")]
    check(len(tables) >= 6, "valley.ctl with a tracer: tracer tables %s" % tables)
    check_basin_columns(run, "valley.ctl with a tracer")


def check_residual_closes(summary, label):
    """The residual the summary prints (mm, two decimals) is below 0.1 mm."""
    match = re.search(r"residual ([-+]\d+\.\d+)", summary)
    check(match is not None and abs(float(match.group(1))) < 0.1,
          "%s: the residual is not below 0.1 mm:\n%s" % (label, summary))


def run_other(programs, basin_name, control, program, period, store, source, workdir):
    label = "%s with %s" % (control, os.path.basename(programs[program]))
    run = os.path.join(workdir, "%s_%d" % (os.path.splitext(control)[0], program))
    shutil.copytree(os.path.join(source, "examples", basin_name), run)
    os.mkdir(os.path.join(run, "output"))
    summary = run_summary(programs[program], control, run, source, label, period)
    if summary is None:
        return
    check_basin_columns(run, label)
    if "residual" not in summary:
        check(control == "valley_superposition.ctl", "%s: no balance:\n%s" % (label, summary))
    elif store is None:
        check_residual_closes(summary, label)
    else:
        line = summary[summary.find("residual"):].splitlines()[0]
        check(store in line, "%s: the residual does not name %s:\n%s" % (label, store, summary))


# The tables of the glaciers' water, written by the processes together.
GLACIER_TABLES = ("qglac_stores.stat", "qglac_ice.stat", "qglac.stat", "soil_sb2_immo.stat")


def run_alpine_on_three(vzo, mpirun, source, workdir):
    """torvavzo's alpine run on 3 processes: the same residual below 0.1 mm
    and the same glacier tables as on one."""
    label = "alpine.ctl with torvavzo on 3 processes"
    run = os.path.join(workdir, "alpine_3")
    shutil.copytree(os.path.join(source, "examples", "alpine"), run)
    os.mkdir(os.path.join(run, "output"))
    summary = run_summary(vzo, "alpine.ctl", run, source, label, ALPINE_END,
                          (mpirun, "--allow-run-as-root", "--oversubscribe", "--bind-to", "none",
                           "--mca", "mpi_yield_when_idle", "1", "-np", "3"))
    if summary is None:
        return
    check_residual_closes(summary, label)
    for name in GLACIER_TABLES:
        with open(os.path.join(run, "output", name)) as f, \
                open(os.path.join(workdir, "alpine_0", "output", name)) as g:
            check(f.read() == g.read(), "%s: %s differs from one process's" % (label, name))


def run_valley_on_three(vzo, mpirun, source, workdir):
    """torvavzo's valley run (groundwater, lakes, surface routing) on 3
    processes: its residual closes and every statistics table is byte for
    byte that of one process."""
    label = "valley.ctl with torvavzo on 3 processes"
    run = os.path.join(workdir, "valley_3")
    shutil.copytree(os.path.join(source, "examples", "valley"), run)
    os.mkdir(os.path.join(run, "output"))
    summary = run_summary(vzo, "valley.ctl", run, source, label,
                          ("23   end hour\n15   day", "23   end hour\n4   day"),
                          (mpirun, "--allow-run-as-root", "--oversubscribe", "--bind-to", "none",
                           "--mca", "mpi_yield_when_idle", "1", "-np", "3"))
    if summary is None:
        return
    check_residual_closes(summary, label)
    one = os.path.join(workdir, "valley", "output")
    tables = sorted(n for n in os.listdir(one) if n.endswith(".stat"))
    check("soil_qb_groundwater.stat" in tables, "%s: no aquifer table" % label)
    for name in tables + ["routing_balance.txt"]:
        with open(os.path.join(run, "output", name), "rb") as f, \
                open(os.path.join(one, name), "rb") as g:
            check(f.read() == g.read(), "%s: %s differs from one process's" % (label, name))


def main(argv):
    vzo, vcz, source = (os.path.abspath(a) for a in argv[1:4])
    mpirun = argv[4] if len(argv) > 4 and argv[4] else None
    with tempfile.TemporaryDirectory() as workdir:
        run_and_check(vzo, "valley.ctl", source, workdir)
        run_and_check(vcz, "valley_vcz.ctl", source, workdir)
        for basin_name, control, program, period, store in OTHER_RUNS:
            run_other((vzo, vcz), basin_name, control, program, period, store, source, workdir)
        run_tracer((vzo, vcz), source, workdir)
        if mpirun:
            run_alpine_on_three(vzo, mpirun, source, workdir)
            run_valley_on_three(vzo, mpirun, source, workdir)
    for failure in FAILURES:
        print("FAILED: " + failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
