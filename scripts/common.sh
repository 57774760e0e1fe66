# Paths shared by the project's scripts; sourced, not run.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps="$root/.deps"
build="$root/build"

die() { echo "${0##*/}: $*" >&2; exit 1; }

# VELDRA_PYTHON, when set, names the interpreter (e.g. a virtual environment's python3.12).
find_python() {
  local found=${VELDRA_PYTHON:-}
  [ -n "$found" ] || found=$(ls /root/.pyenv/versions/3.12.*/bin/python3.12 2>/dev/null | sort -V | tail -n 1 || true)
  [ -n "$found" ] || found=$(command -v python3.12 || true)
  echo "$found"
}

python=$(find_python)
# The modules, the IBP generator and main job (package veldra_ibp) and the tools unpacked in .deps/.
export PYTHONPATH="$build/python:$root:$deps/root/usr/lib/python3/dist-packages${PYTHONPATH:+:$PYTHONPATH}"
