#!/usr/bin/env python3
"""Draws a run of an example basin into RUN_DIRECTORY/discharge.png.

Usage: plot_example.py RUN_DIRECTORY [CONTROL_FILE]

Title: the run (the run folder and its control file). Top: the basin's
precipitation as the model took it, as bars hanging from the top: the basin
column of output/precipitation.stat, with the basin mean of the assimilated
grid in the steps where data assimilation replaced the precipitation (the
control file's [data_assimilation] section names them; without a control file
the interpolated values). Bottom: the routed discharge at the outlet in m3/s
(the column of output/discharge.stat whose catchment share is the largest)
and, where the run directory holds observed_discharge.txt, the observed (in
the example, synthetic) series in the same unit, with the fit printed on the
plot: the Nash-Sutcliffe efficiency and its logarithmic form at lag 0 (the
"LIN. R-SQUARE" and "LOG. R-SQUARE" rows of discharge.stat), the volumes and
the peaks. Needs matplotlib (Debian's python3-matplotlib); without it, or
without discharge.stat, the script says so and draws nothing (exit status 0).
"""

import datetime
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from example_summary import (Table, as_datetime, fit_figures, model_precipitation,  # noqa: E402
                             outlet_series)


def observed(path):
    """Dates and values of the observed discharge file (a title line, a line
    of column names, then year, month, day, hour and the values)."""
    dates, values = [], []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and all(p.isdigit() for p in parts[:4]):
                dates.append(as_datetime(tuple(int(p) for p in parts[:4])))
                values.append(float(parts[4]))
    return dates, values


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write("usage: plot_example.py RUN_DIRECTORY [CONTROL_FILE]\n")
        return 2
    run = argv[1]
    control = None
    if len(argv) == 3:
        control = argv[2] if os.path.isabs(argv[2]) else os.path.join(run, argv[2])
    output = os.path.join(run, "output")
    discharge_path = os.path.join(output, "discharge.stat")
    precipitation_path = os.path.join(output, "precipitation.stat")
    if not (os.path.exists(discharge_path) and os.path.exists(precipitation_path)):
        print("plot_example.py: no discharge.stat in %s, no plot" % run)
        return 0
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("plot_example.py: no plot: matplotlib is missing "
              "(apt-get install python3-matplotlib)")
        return 0

    precipitation = Table(precipitation_path)
    figure, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(10, 6),
                                         height_ratios=[1, 2])
    dates = [as_datetime(d) for d, _ in precipitation.rows]
    step = dates[1] - dates[0] if len(dates) > 1 else datetime.timedelta(hours=1)
    used, assimilated = model_precipitation(run, control, precipitation)
    top.bar(dates, used, width=step, align="edge", color="tab:blue")
    top.invert_yaxis()
    label = "precipitation\n[mm per step]"
    if assimilated:
        label += "\n(radar in %d step%s)" % (assimilated, "" if assimilated == 1 else "s")
    top.set_ylabel(label)

    series = outlet_series(run, control, output)
    name, flows, area, seconds = series
    q_dates = [as_datetime(d) for d, _ in Table(discharge_path).rows]
    bottom.plot(q_dates, flows, color="tab:red", label="subbasin %s, routed" % name)
    text = ["simulated: volume %.0f m³, peak %.3f m³/s" % (sum(flows) * seconds, max(flows))]
    observed_path = os.path.join(run, "observed_discharge.txt")
    if os.path.exists(observed_path) and area is not None:
        obs_dates, obs_values = observed(observed_path)
        start, end = q_dates[0], q_dates[-1]
        pairs = [(d, v / 1000.0 * area / seconds) for d, v in zip(obs_dates, obs_values)
                 if start <= d <= end and v > -9999.0]
        bottom.plot([d for d, _ in pairs], [q for _, q in pairs], "k--",
                    label="subbasin %s, observed (synthetic)" % name)
        text.append("observed: volume %.0f m³, peak %.3f m³/s"
                    % (sum(q for _, q in pairs) * seconds, max(q for _, q in pairs)))
        fit = fit_figures(discharge_path, name)
        if fit is not None:
            text.insert(0, "Nash-Sutcliffe efficiency %.3f, of the logarithms %.3f" % fit)
    bottom.text(0.99, 0.97, "\n".join(text), transform=bottom.transAxes, ha="right",
                va="top", fontsize=9, bbox={"facecolor": "white", "alpha": 0.8})
    bottom.set_xlim(q_dates[0], q_dates[-1] + step)
    bottom.set_ylabel("discharge at the outlet [m³/s]")
    bottom.legend(loc="upper left")
    figure.autofmt_xdate()
    # The run folders of scripts/example are named after the program.
    title = os.path.basename(os.path.normpath(run))
    if control is not None:
        title = "%s, run by %s" % (os.path.basename(control), title)
    figure.suptitle(title)
    figure.tight_layout()
    path = os.path.join(run, "discharge.png")
    figure.savefig(path, dpi=100)
    print("plot_example.py: wrote %s" % path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
