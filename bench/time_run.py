#!/usr/bin/env python3
"""Times a run of a program on the large basin from its console lines.

    python3 bench/time_run.py <run directory> <command...>

Runs the command in the run directory and stamps every console line on
arrival. The set-up is the time from the start to the first progress line of
the first interpolator (the first step's start); a step is the time between
two progress lines of the first interpolator. Prints the set-up, the median
and the best step and the whole run in seconds; the stamped console goes to
run.timed.log in the run directory.
"""
import os
import statistics
import subprocess
import sys
import time


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    run_dir, command = sys.argv[1], sys.argv[2:]
    start = time.monotonic()
    proc = subprocess.Popen(command, cwd=run_dir, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, bufsize=1)
    stamps = []
    with open(os.path.join(run_dir, "run.timed.log"), "w") as log:
        for line in proc.stdout:
            t = time.monotonic() - start
            log.write("%9.3f %s" % (t, line))
            # Progress line of the first interpolator: its name right-aligned
            # in 20 characters, then the date.
            body = line.split(") ", 1)[-1]
            if body.startswith(" " * 9 + "temperature ") and ". h" in body:
                stamps.append(t)
    status = proc.wait()
    total = time.monotonic() - start
    if status != 0 or not stamps:
        sys.exit("run failed (status %d), see %s/run.timed.log" % (status, run_dir))
    steps = [b - a for a, b in zip(stamps, stamps[1:])]
    print("setup %.3f s  step median %.4f s  best %.4f s  (%d steps)  run %.3f s" %
          (stamps[0], statistics.median(steps) if steps else 0.0, min(steps) if steps else 0.0,
           len(stamps), total))


if __name__ == "__main__":
    main()
