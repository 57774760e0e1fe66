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

# step TEXT COMMAND...: runs one step of the set-up or the build. With VELDRA_LOG set (main.sh
# sets it), the step's output goes to that file and stderr gets one line naming the step and its
# time, or where the output is when it fails; without, the output is shown as it comes.
step() {
  local text=$1 start=$SECONDS status=0
  shift
  if [ -z "${VELDRA_LOG:-}" ]; then
    "$@"
    return
  fi
  printf '%s: %s ... ' "${0##*/}" "$text" >&2
  "$@" >>"$VELDRA_LOG" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    echo "$((SECONDS - start)) s" >&2
  else
    echo "failed after $((SECONDS - start)) s; its output is in $VELDRA_LOG" >&2
  fi
  return "$status"
}
