#!/usr/bin/env python3
"""Independent evaluation of the water-level/volume tables of the two lakes
of tests/routing/lake_test.cpp, printed as the texts of their files
"W_V_Table_03.dat" and "W_V_Table_07.dat":
python3 lake_table.py > lake_table_expected.inc

A lake's levels run from its rim (terrain + maximal ponding, the same on all
its cells) down: 0.01 m steps over the first 4 m, 0.02 m over the next 10 m,
0.05 m below, then the bottom (its lowest cell). The volume at a level is the
water column above every cell lower than it, times the cell area.
"""

CELL_AREA = 100.0 * 100.0  # [m2]

# (terrain [m a.s.l.], maximal ponding [mm]) of each lake's cells, row by row.
LAKES = {
    3: [(100.0, 2000.0), (100.5, 1500.0), (101.0, 1000.0)],
    7: [(90.0, 6000.0), (90.2, 5800.0), (91.0, 5000.0), (95.0, 1000.0)],
}


def levels(top, bottom):
    depth = top - bottom
    out = []
    # Whole numbers of steps: count by rounding the quotient near an integer.
    def steps(length, width):
        q = length / width
        return int(round(q)) if abs(q - round(q)) < 1e-4 else int(q)
    fine = min(400, steps(depth, 0.01)) if depth >= 4 - 1e-9 else max(1, steps(depth, 0.01))
    if depth >= 4 - 1e-9:
        fine = 400
        rest = depth - 4
        medium = 500 if rest >= 10 - 1e-9 else steps(rest, 0.02)
    else:
        medium = 0
    out = [top - j * 0.01 for j in range(fine)]
    out += [top - 4 - j * 0.02 for j in range(medium)]
    out.append(bottom)
    return out


def table(cells):
    top = max(dem + pond / 1000.0 for dem, pond in cells)
    bottom = min(dem for dem, _ in cells)
    lv = levels(top, bottom)
    vol = []
    for h in lv[:-1]:
        vol.append(sum(CELL_AREA * (h - dem) for dem, _ in cells if dem < h))
    vol.append(0.0)
    return lv, vol


def cformat(x):
    return "%g" % x


for number, cells in LAKES.items():
    lv, vol = table(cells)
    print("// W_V_Table_%02d.dat: %d levels" % (number, len(lv)))
    print('constexpr const char* kLake%d = R"(waterlevel-volume-table lake %d' % (number, number))
    print("Level[m a.s.l.]\tVolume[m^3]")
    for h, v in zip(lv, vol):
        print("%s\t%s" % (cformat(h), cformat(v)))
    print(')";')
