#!/usr/bin/env bash
# Sets up, builds and runs every test: the C++ tests (also under AddressSanitizer and UBSan), the
# Python tests under CPython 3.12 and the leak check of the symbolic module.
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

if [ -f "$root/scripts/leak_check.sh" ]; then
  echo "== Leak check"
  bash "$root/scripts/leak_check.sh"
fi
