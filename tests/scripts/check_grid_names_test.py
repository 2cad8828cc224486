#!/usr/bin/env python3
"""scripts/check-grid-names on small source trees made here, and on the
repository's own src/.

Usage: check_grid_names_test.py SOURCE_DIRECTORY

Each case writes a few files into a fresh tree and expects the check to fail
(exit 1, naming the literal and every file that writes it) or to pass (exit
0, nothing printed). The repository's src/ must pass.
"""

import os
import subprocess
import sys
import tempfile

# (what the case shows, {file: text}, the literal reported or None to pass)
CASES = [
    ("a looked-up name written in a second folder fails",
     {"snow/a.cpp": 'int i = FindGrid("layer_depth", false);\n',
      "soil/b.cpp": 'const char* k = "layer_depth";\n'},
     "layer_depth"),
    ("a GridSpec identifier listed in a second folder fails",
     {"lateral/a.cpp": 'RegisterOwnGrid(GridSpec{.data = &g, .identifier = "Fluxes",\n'
                       '                         .write_code = 0});\n',
      "app/b.cpp": 'constexpr std::string_view kList[] = {"Fluxes"};\n'},
     "Fluxes"),
    ("a wrapper's name argument beyond the first counts",
     {"soil/a.cpp": 'Register(&g, nullptr, 1, "water_table", names[3], own);\n',
      "lateral/b.cpp": 'm = required("water_table");\n'},
     "water_table"),
    ("a sub-folder is a folder of its own",
     {"app/a.cpp": 'GridIndex("q_out");\n', "app/vcz/b.cpp": 'GridIndex("q_out");\n'},
     "q_out"),
    ("the same literal in two files of one folder passes",
     {"snow/a.cpp": 'GridIndex("depth");\n', "snow/b.cpp": 'GridIndex("depth");\n'},
     None),
    ("a second folder that only mentions the name in comments passes",
     {"snow/a.cpp": 'GridIndex("depth");\n',
      "soil/b.cpp": '// reads "depth"\n/* and "depth" */\nint x = 1;\n'},
     None),
    ("the names file does not count",
     {"grids/grid_names.h": 'inline constexpr std::string_view kDepthId = "depth";\n',
      "snow/a.cpp": 'GridIndex("depth");\n'},
     None),
    ("a name taken from the names file passes",
     {"grids/grid_names.h": 'inline constexpr std::string_view kDepthId = "depth";\n',
      "snow/a.cpp": 'GridIndex(kDepthId);\n', "soil/b.cpp": 'FindGrid(kDepthId, false);\n'},
     None),
    ("a literal never passed to a look-up passes",
     {"snow/a.cpp": 'Print("depth");\n', "soil/b.cpp": 'Print("depth");\n'},
     None),
    ("texts that are no names pass",
     {"snow/a.cpp": 'Required(id + ")");\n', "soil/b.cpp": 'Fatal(x + ")");\n'},
     None),
]


def run(script, tree):
    return subprocess.run([sys.executable, script, tree], capture_output=True, text=True)


def main():
    source = sys.argv[1]
    script = os.path.join(source, "scripts", "check-grid-names")
    failures = []
    for what, files, literal in CASES:
        with tempfile.TemporaryDirectory() as tree:
            for name, text in files.items():
                path = os.path.join(tree, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            result = run(script, tree)
            if literal is None:
                if result.returncode != 0 or result.stderr:
                    failures.append(f"{what}: exit {result.returncode}, {result.stderr!r}")
                continue
            expected = [f'"{literal}"'] + [os.path.join(tree, name) for name in files
                                           if literal in files[name]]
            missing = [e for e in expected if e not in result.stderr]
            if result.returncode != 1 or missing:
                failures.append(f"{what}: exit {result.returncode}, missing {missing} in "
                                f"{result.stderr!r}")
    result = run(script, os.path.join(source, "src"))
    if result.returncode != 0:
        failures.append(f"the repository's src/: exit {result.returncode}, {result.stderr}")
    for failure in failures:
        print("FAILED:", failure)
    print(f"{len(CASES) + 1 - len(failures)} of {len(CASES) + 1} cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
