#!/usr/bin/env bash
# Sets up and builds, then reduces the default integral family (the planar double box) to its
# master integrals with both modules. Arguments go to veldra-reduce (see --help).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Each step of set-up and build says its time in one line; their output goes to the log, kept.
mkdir -p "$build"
log="$build/setup-and-build.log"
: >"$log"
VELDRA_LOG="$log" bash "$root/scripts/build.sh" >>"$log" \
  || die "set-up or build failed; the output of its steps is in $log"
"$python" -m veldra_ibp.reduce "$@"
