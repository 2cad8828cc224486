#!/usr/bin/env python3
"""Draws a run of the example basin "valley" into RUN_DIRECTORY/discharge.png.

Usage: plot_example.py RUN_DIRECTORY

Top: the basin's precipitation (output/precipitation.stat, the basin column),
as bars hanging from the top. Bottom: the routed discharge of every subbasin
(output/discharge.stat) and, where the run directory holds
observed_discharge.txt, its observed (in the example, synthetic) series.
Needs matplotlib (Debian's python3-matplotlib); without it, or without
discharge.stat, the script says so and draws nothing (exit status 0).
"""

import datetime
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from example_summary import Table, as_datetime  # noqa: E402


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
    if len(argv) != 2:
        sys.stderr.write("usage: plot_example.py RUN_DIRECTORY\n")
        return 2
    run = argv[1]
    discharge_path = os.path.join(run, "output", "discharge.stat")
    precipitation_path = os.path.join(run, "output", "precipitation.stat")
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

    discharge = Table(discharge_path)
    precipitation = Table(precipitation_path)
    unit = "mm per step" if "[mm" in discharge.header else "m³/s"
    figure, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(10, 6),
                                         height_ratios=[1, 2])
    dates = [as_datetime(d) for d, _ in precipitation.rows]
    step = dates[1] - dates[0] if len(dates) > 1 else datetime.timedelta(hours=1)
    top.bar(dates, precipitation.basin(), width=step, align="edge", color="tab:blue")
    top.invert_yaxis()
    top.set_ylabel("precipitation\n[mm per step]")
    dates = [as_datetime(d) for d, _ in discharge.rows]
    for k, name in enumerate(discharge.names):
        bottom.plot(dates, [values[k] for _, values in discharge.rows],
                    label="subbasin %s, routed" % name)
    observed_path = os.path.join(run, "observed_discharge.txt")
    if os.path.exists(observed_path):
        obs_dates, obs_values = observed(observed_path)
        bottom.plot(obs_dates, obs_values, "k--", label="subbasin 3, observed (synthetic)")
    bottom.set_xlim(dates[0], dates[-1])
    bottom.set_ylabel("discharge [%s]" % unit)
    bottom.legend()
    figure.autofmt_xdate()
    figure.suptitle(os.path.basename(os.path.normpath(run)))
    figure.tight_layout()
    path = os.path.join(run, "discharge.png")
    figure.savefig(path, dpi=100)
    print("plot_example.py: wrote %s" % path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
