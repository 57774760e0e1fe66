#!/usr/bin/env bash
# Sets up, builds and runs every test: the C++ tests and the Python tests (both also under
# AddressSanitizer and UBSan), under CPython 3.12, the leak check of the symbolic module, and an
# install into a fresh virtual environment.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$root/scripts/build.sh"

echo "== C++ tests"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

echo "== C++ tests under AddressSanitizer and UBSan"
sanitized="$root/build-sanitize"
(cd "$root" && VELDRA_PYTHON="$python" cmake --preset sanitize >/dev/null)
cmake --build "$sanitized" -j"$(nproc)"
ctest --test-dir "$sanitized" --output-on-failure -j"$(nproc)"

echo "== Python tests"
(cd "$root" && "$python" -m pytest tests/python -q -p no:cacheprovider)

echo "== Python tests against the modules under AddressSanitizer and UBSan"
# CPython is not instrumented, so the sanitizer runtime is preloaded, with libstdc++, whose
# __cxa_throw it must find at start-up; CPython's own leaks at exit are not reported. The version
# test starts other interpreters with a clean environment, which cannot load these modules.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$sanitized/CMakeCache.txt")
(cd "$root" && LD_PRELOAD="$("$cxx" -print-file-name=libasan.so) $("$cxx" -print-file-name=libstdc++.so)" \
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 PYTHONPATH="$sanitized/python:$PYTHONPATH" \
  "$python" -m pytest tests/python -q -p no:cacheprovider --ignore tests/python/test_num_import_version.py)

if [ -f "$root/scripts/leak_check.sh" ]; then
  echo "== Leak check"
  bash "$root/scripts/leak_check.sh"
fi

echo "== Install into a fresh virtual environment"
bash "$root/scripts/install_check.sh"
