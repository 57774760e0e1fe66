# Paths shared by the project's scripts; sourced, not run.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps="$root/.deps"
build="$root/build"

die() { echo "${0##*/}: $*" >&2; exit 1; }

find_python() {
  local found
  found=$(ls /root/.pyenv/versions/3.12.*/bin/python3.12 2>/dev/null | sort -V | tail -n 1 || true)
  [ -n "$found" ] || found=$(command -v python3.12 || true)
  echo "$found"
}

python=$(find_python)
export PYTHONPATH="$build/python:$deps/root/usr/lib/python3/dist-packages${PYTHONPATH:+:$PYTHONPATH}"
