#!/usr/bin/env python3
"""Times a run of a program on the large basin from its console lines.

    python3 bench/time_run.py [--shares] <run directory> <command...>

Runs the command in the run directory and stamps every console line on
arrival. The set-up is the time from the start to the first progress line of
the first interpolator (the first step's start); a step is the time between
two progress lines of the first interpolator. Prints the set-up, the median,
mean and best step and the whole run in seconds; the stamped console goes to
run.timed.log in the run directory.

With --shares also the share of the steps that each sub-model took (and
its mean time per step in milliseconds): every
sub-model writes its progress line when it starts its step, so the time from
one progress line to the next is the time of the sub-model that wrote the
first. Some lines start more than their name says (torvavzo's order of a
step); those intervals are named after what they hold (SPAN_NAMES).
"""
import os
import statistics
import subprocess
import sys
import time


def progress_name(body):
    """Name of a sub-model's progress line ("<name> d.m.yyyy h. h"), or None."""
    words = body.split()
    for k in range(1, len(words) - 2):
        if words[k].count(".") == 2 and words[k + 1].endswith(".") and words[k + 2] == "h":
            return " ".join(words[:k])
    return None


# torvavzo: the real evapotranspiration's line comes after the soil model's
# and before the soil sub-steps, the snow model's second line (its end of
# step) before the end of step of the soil model and the others, and the
# routing's line before the step's grid and statistics output.
SPAN_NAMES = {
    "unsatzon_model": "soil model: start of step",
    "real evapotranspir.": "soil sub-steps (with real evapotranspiration)",
    "snow_model (again)": "end of step (snow, soil, evapotranspiration)",
    "routing_model": "routing and output",
}


def shares(lines, first, last):
    """Seconds per sub-model between the progress lines of the steps from
    `first` to `last` (times in seconds, as stamped)."""
    marks = [(t, name) for t, name in lines if name is not None]
    total = {}
    step = []
    for (t, name), (following, _) in zip(marks, marks[1:]):
        if t < first or t >= last:
            continue
        if name == "temperature":
            step = []
        label = name + (" (again)" if name in step else "")
        step.append(name)
        label = SPAN_NAMES.get(label, label)
        total[label] = total.get(label, 0.0) + following - t
    return total


def main():
    with_shares = len(sys.argv) > 1 and sys.argv[1] == "--shares"
    args = sys.argv[2:] if with_shares else sys.argv[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    run_dir, command = args[0], args[1:]
    start = time.monotonic()
    proc = subprocess.Popen(command, cwd=run_dir, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, bufsize=1)
    stamps = []
    lines = []
    with open(os.path.join(run_dir, "run.timed.log"), "w") as log:
        for line in proc.stdout:
            t = time.monotonic() - start
            log.write("%9.3f %s" % (t, line))
            # Progress line of the first interpolator: its name right-aligned
            # in 20 characters, then the date.
            body = line.split(") ", 1)[-1]
            lines.append((t, progress_name(body)))
            if body.startswith(" " * 9 + "temperature ") and ". h" in body:
                stamps.append(t)
    status = proc.wait()
    total = time.monotonic() - start
    if status != 0 or not stamps:
        sys.exit("run failed (status %d), see %s/run.timed.log" % (status, run_dir))
    steps = [b - a for a, b in zip(stamps, stamps[1:])]
    print("setup %.3f s  step median %.4f s  mean %.4f s  best %.4f s  (%d steps)  run %.3f s" %
          (stamps[0], statistics.median(steps) if steps else 0.0,
           statistics.mean(steps) if steps else 0.0, min(steps) if steps else 0.0, len(stamps),
           total))
    if with_shares and steps:
        part = shares(lines, stamps[0], stamps[-1])
        whole = stamps[-1] - stamps[0]
        print("shares of the steps: " + ", ".join(
            "%s %.1f %% (%.1f ms)" % (k, 100.0 * v / whole, 1000.0 * v / len(steps))
            for k, v in sorted(part.items(), key=lambda kv: -kv[1])))


if __name__ == "__main__":
    main()
