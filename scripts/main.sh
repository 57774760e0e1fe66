#!/usr/bin/env bash
# Sets up and builds, then reduces the default integral family (the planar double box) to its
# master integrals with both modules. Arguments go to veldra-reduce (see --help).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
bash "$root/scripts/build.sh" >"$log" 2>&1 || { cat "$log" >&2; die "set-up or build failed (output above)"; }
"$python" -m veldra_ibp.reduce "$@"
