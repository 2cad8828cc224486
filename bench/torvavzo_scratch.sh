# Sourced by the bench scripts that time the Release-built torvavzo, which
# they do not build, on basins they write: with `build` (the build directory)
# set, it sets `vzo` (the program, which must be there), `python` and
# `scratch` (a fresh directory removed at the exit), and lets waiting threads
# sleep unless OMP_WAIT_POLICY says otherwise.
vzo="$build/src/torvavzo"
[ -x "$vzo" ] || { echo "no $vzo: build it first" >&2; exit 2; }
python=/usr/bin/python3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
