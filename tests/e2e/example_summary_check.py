#!/usr/bin/env python3
"""The summary that scripts/example prints after a run, checked against the
tables the run wrote.

Usage: example_summary_check.py TORVAVZO TORVAVCZ SOURCE_DIRECTORY

Runs torvavzo on examples/valley/valley.ctl and torvavcz on valley_vcz.ctl,
both ending on 4 May 2020 23 h, each in a temporary copy of the basin; prints
the summary of each run with scripts/example_summary.py; and recomputes every
figure of its balance and discharge lines from the statistics tables here,
with a reader of its own: the sums and differences of the basin column,
the zone grid's area, the m3/s of the outlet. A printed figure must equal the
recomputed one to its last printed digit. The basin column of the
precipitation must be the share-weighted mean of its subbasin columns.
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
    shares, table = rows(path)
    # The interpolated precipitation's "tot_average" is the mean of the
    # subbasins weighted by their shares: the column the summary reads is the
    # basin's.
    for row in table if name == "precipitation.stat" else []:
        mean = sum(s * v for s, v in zip(shares[:-1], row[:-1]))
        check(abs(mean - row[-1]) <= 2e-3 * max(1.0, abs(row[-1])),
              "%s: basin column %g, weighted mean %g" % (name, row[-1], mean))
    return [row[-1] for row in table]


def flux(output, name):
    series = basin(output, name)
    return 0.0 if series is None else sum(series[1:])


def change(output, name):
    series = basin(output, name)
    return 0.0 if series is None else series[-1] - series[0]


def basin_area(run):
    values, header = [], {}
    with open(os.path.join(run, "zones.asc")) as f:
        for number, line in enumerate(f):
            parts = line.split()
            if number < 6:
                header[parts[0].lower()] = float(parts[1])
            else:
                values += [float(v) for v in parts]
    cells = sum(1 for v in values if v != header["nodata_value"])
    return cells * header["cellsize"] ** 2


def number(text, label):
    match = re.search(re.escape(label) + r" ([-+]?\d+(?:\.\d+)?)", text)
    check(match is not None, "no '%s' in the summary:\n%s" % (label, text))
    return float(match.group(1)) if match else float("nan")


def near(printed, expected, digits, label):
    check(abs(printed - expected) <= 0.5 * 10 ** -digits + 1e-9 * abs(expected),
          "%s: printed %s, from the tables %.6f" % (label, printed, expected))


def run_and_check(program, control, source, workdir):
    run = os.path.join(workdir, os.path.splitext(control)[0])
    shutil.copytree(os.path.join(source, "examples", "valley"), run)
    os.mkdir(os.path.join(run, "output"))
    path = os.path.join(run, control)
    with open(path) as f:
        text = f.read()
    shortened = text.replace("23   end hour\n15   day", "23   end hour\n4   day")
    check(shortened != text, "%s: no end of period to shorten" % control)
    with open(path, "w") as f:
        f.write(shortened)
    result = subprocess.run([program, control, "-diagfile:run.xml"], cwd=run,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        FAILURES.append("%s ended with %d:\n%s" % (control, result.returncode,
                                                   result.stdout[-3000:]))
        return
    summary = subprocess.run(
        [sys.executable, os.path.join(source, "scripts", "example_summary.py"), run, control],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
    print(summary)

    output = os.path.join(run, "output")
    steps = len(rows(os.path.join(output, "precipitation.stat"))[1])
    check(steps == 96, "%s: %d steps, not 96" % (control, steps))
    check("96 steps of 1 h" in summary, "%s: steps:\n%s" % (control, summary))
    check("1 May 2020 0 h to 4 May 2020 23 h" in summary, "%s: period:\n%s" % (control, summary))

    precipitation = flux(output, "precipitation.stat")
    irrigation = flux(output, "irrigation_sw.stat")
    evapotranspiration = flux(output, "etr.stat") + flux(output, "scn_sublimation.stat")
    runoff = flux(output, "soil_qg.stat")
    storage = (change(output, "snow_storage.stat") + change(output, "interception_storage.stat")
               + change(output, "scn_load.stat") + change(output, "soil_sb2.stat")
               + change(output, "soil_suz.stat") + change(output, "soil_sif.stat")
               - change(output, "soil_sd.stat"))
    residual = precipitation + irrigation - evapotranspiration - runoff - storage
    check(precipitation > 1.0 and runoff > 0.1 and evapotranspiration > 0.1,
          "%s: the short run moved little water" % control)
    near(number(summary, "precipitation"), precipitation, 1, control + " precipitation")
    if os.path.exists(os.path.join(output, "irrigation_sw.stat")):
        near(number(summary, "irrigation from rivers"), irrigation, 1, control + " irrigation")
    near(number(summary, "real evapotranspiration"), evapotranspiration, 1,
         control + " evapotranspiration")
    near(number(summary, "runoff"), runoff, 1, control + " runoff")
    near(number(summary, "storage change"), storage, 1, control + " storage change")
    near(number(summary, "residual"), residual, 1, control + " residual")

    # The outlet: subbasin 3, whose catchment is the whole basin.
    shares, discharge = rows(os.path.join(output, "discharge.stat"))
    check(shares[2] == 1.0, "%s: share of subbasin 3 %g" % (control, shares[2]))
    area = basin_area(run)
    flows = [row[2] / 1000.0 * area / 3600.0 for row in discharge]
    check("outlet (subbasin 3)" in summary, "%s: outlet:\n%s" % (control, summary))
    near(number(summary, "peak"), max(flows), 3, control + " peak")
    near(number(summary, "volume"), sum(flows) * 3600.0, 0, control + " volume")
    match = re.search(r"m3 \(([-+]?\d+\.\d) mm\)", summary)
    check(match is not None, "%s: no volume in mm:\n%s" % (control, summary))
    if match:
        near(float(match.group(1)), sum(row[2] for row in discharge), 1, control + " volume in mm")


def main(argv):
    vzo, vcz, source = (os.path.abspath(a) for a in argv[1:4])
    with tempfile.TemporaryDirectory() as workdir:
        run_and_check(vzo, "valley.ctl", source, workdir)
        run_and_check(vcz, "valley_vcz.ctl", source, workdir)
    for failure in FAILURES:
        print("FAILED: " + failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
