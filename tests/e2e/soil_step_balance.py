#!/usr/bin/python3
"""Water balance of the Richards soil model coupled with the groundwater
model, step by step, from the double-precision grids and stacks a run wrote
every hour under dated names.

Usage: soil_step_balance.py <run dir> <first hour> <last hour>

<run dir> holds zones.asc, soil_types.asc, soil_table.txt and output/ with,
for every hour of 3 May 2020 from <first hour> to <last hour>, the soil
water ("thet"), the ponds, the water input of the ground ("snow_outflow"),
the real transpiration of layer 1 and evaporation, the direct runoff,
interflow, the exchange with the rivers ("river_infiltration" taken from the
channels, "river_exfiltration" given to them) and "baseflow", which the
groundwater model leaves as the flux [m/s] it asks the soil to drain in the
next step; and of the snow cover the precipitation it receives, its
evaporation and its storage ("snow_total"). The steps after the first hour
balance per cell:

  precipitation = input + snow evaporation + change of the snow storage;
  input + taken from the rivers = evapotranspiration + direct runoff
      + interflow + drained (the flux asked x 3600 s) + given to the rivers
      + change of the soil water and the ponds.

Prints one line per step and one for the run; exits with 1 when a residual
exceeds 1e-9 of the step's (or the run's) turnover.
"""

import os
import sys

import numpy as np

from soil_balance import NODATA, ascii_grid, binary_grid, binary_stack, layer_thicknesses, soil_water

STEP_SECONDS = 3600.0


def main():
    run, first, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    out = os.path.join(run, "output")
    zones = ascii_grid(os.path.join(run, "zones.asc"))
    soil = ascii_grid(os.path.join(run, "soil_types.asc"))
    thickness = layer_thicknesses(os.path.join(run, "soil_table.txt"))
    cells = zones != NODATA

    def grid(stem, hour):
        return binary_grid(os.path.join(out, "%s_20200503.%03d" % (stem, hour)))[cells]

    def stored(hour):
        theta = binary_stack(os.path.join(out, "thet_20200503.%03d" % hour))
        return soil_water(theta, soil, thickness, cells)[cells] + grid("ponding", hour)

    failed = False
    run_residual = run_turnover = river = 0.0
    before = stored(first)
    for hour in range(first + 1, last + 1):
        after = stored(hour)
        terms = {
            "input": grid("snow_outflow", hour),
            "from rivers": grid("river_infiltration", hour),
            "et": -grid("etr_Layer_1", hour) - grid("evap_real", hour),
            "direct": -grid("directflow", hour),
            "interflow": -grid("interflow", hour),
            "drained": -grid("baseflow", hour - 1) * STEP_SECONDS * 1000.0,
            "to rivers": -grid("river_exfiltration", hour),
            "storage change": before - after,
        }
        residual = sum(terms.values())
        turnover = sum(np.abs(t) for t in terms.values())
        excess = np.abs(residual) - (1e-9 * turnover + 1e-12)
        worst = int(np.argmax(excess))
        step_residual = float(residual.sum())
        step_turnover = float(turnover.sum())
        print("step %02d h: %s residual %.3e of turnover %.6f" % (
            hour, " ".join("%s %.6f" % (k, float(v.sum())) for k, v in terms.items()),
            step_residual, step_turnover))
        if not excess[worst] <= 0.0:
            print("  cell %d: residual %.3e of turnover %.3e" % (worst, residual[worst],
                                                               turnover[worst]))
            failed = True
        failed = failed or not abs(step_residual) <= 1e-9 * step_turnover
        precipitation = grid("precipitation_grid", hour)
        snow = (precipitation - terms["input"] - grid("evap_snow", hour) -
                grid("snow_total", hour) + grid("snow_total", hour - 1))
        if not np.all(np.abs(snow) <= 1e-10 * (1.0 + precipitation + grid("snow_total", hour))):
            print("  the snow cover kept or made water: %.3e" % float(np.abs(snow).max()))
            failed = True
        run_residual += step_residual
        run_turnover += step_turnover
        river += float(terms["from rivers"].sum())
        before = after
    print("run: residual %.3e of turnover %.6f, taken from the rivers %.6f mm" % (
        run_residual, run_turnover, river))
    failed = failed or not abs(run_residual) <= 1e-9 * run_turnover
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
