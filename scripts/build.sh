#!/usr/bin/env bash
# Sets up and builds the modules, the C++ tests and the benchmarks into build/ (modules in build/python).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$root/scripts/setup.sh"
configure() {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPYBIND11_FINDPYTHON=ON \
    -DPython_EXECUTABLE="$python" -Dpybind11_DIR="$deps/root/usr/lib/cmake/pybind11" >/dev/null
}
step "configuring the build (CMake)" configure
step "building the modules, the C++ tests and the benchmarks" cmake --build "$build" -j"$(nproc)"
