#!/usr/bin/env bash
# Sets up and builds, then reduces the default integral family (the planar double box) to its
# master integrals with both modules. Arguments go to examples/reduce.py (see --help).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$root/scripts/build.sh" >/dev/null
"$python" "$root/examples/reduce.py" "$@"
