#!/usr/bin/env bash
# Sets up and builds, then reduces the default integral family with both modules.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$root/scripts/build.sh" >/dev/null
for module in num sym; do
  "$python" "$root/examples/reduce.py" --module "$module" "$@"
done
