"""Reads a binary dump file of the soil column solver and prints its fields.

Usage: dump_reader.py FILE L S V HEAT SNOW
Prints one line per field, "name value value ...", and fails when the file
holds more or fewer bytes than the fields.
"""
import struct
import sys


def main():
    path, layers, snow_layers, veg, heat, snow = sys.argv[1:7]
    L, S, V = int(layers), int(snow_layers), int(veg)
    heat, snow = heat == "1", snow == "1"
    data = open(path, "rb").read()
    pos = 0
    n = L + 1 + S

    def take(fmt, count=1):
        nonlocal pos
        size = struct.calcsize("=" + fmt * count)
        values = struct.unpack_from("=" + fmt * count, data, pos)
        pos += size
        return list(values)

    fields = [("et_layer", take("i")), ("suction", take("d")),
              ("input_flux", take("d")), ("baseflow", take("d")),
              ("real_transpiration", take("d", V + 1))]
    names = ["river_inflow_layer", "river_outflow_layer", "suction_old", "theta_old",
             "theta_iter", "hydraulic_heads", "geodetic_heads", "q_down", "interflow_layer",
             "theta_sat", "layer_thickness", "theta_third", "theta_res", "theta"]
    for name in names:
        fields.append((name, take("d", n)))
    if heat:
        for name in ["liquid_share", "temperature", "thermal_conductivity",
                     "liquid_share_slope", "heat_capacity", "heat_flux", "temperature_new"]:
            fields.append((name, take("d", n)))
        fields.append(("heat_step", take("d")))
    if snow:
        for name in ["swe_solid", "swe_liquid", "density", "thickness"]:
            fields.append((name, take("d", S + 1)))
        fields.append(("snow_cell", take("d", 4)))
    fields.append(("soil_type", take("i")))
    fields.append(("landuse", take("d", V)))
    fields.append(("date", take("i", 4)))
    fields.append(("solver_steps", take("d")))
    fields.append(("dt", take("d")))
    fields.append(("top", take("i")))
    if heat:
        fields.append(("heat_steps", take("d")))
        fields.append(("heat_per_solver", take("i")))
        fields.append(("air", take("d")))
        fields.append(("surface", take("d")))
    if pos != len(data):
        sys.exit("%d bytes read of %d" % (pos, len(data)))
    for name, values in fields:
        print(name, " ".join(repr(v) for v in values))


main()
