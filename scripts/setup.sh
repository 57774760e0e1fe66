#!/usr/bin/env bash
# Installs what the build and the tests need, idempotently: Debian 12 packages into the system,
# pybind11 3, pytest, scikit-build-core and pybind11-stubgen (not in Debian 12, or too old there) as
# Debian testing packages unpacked into .deps/.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
[ -n "$python" ] || die "no CPython 3.12 found (looked in /root/.pyenv/versions/3.12.*/bin and on PATH)"

system_packages=(g++ cmake make patch libflint-dev libgmp-dev libgtest-dev libbenchmark-dev valgrind
                 openmpi-bin libopenmpi-dev)
missing=()
for pkg in "${system_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ -n "${VELDRA_LOG:-}" ] || echo "setup: installing ${missing[*]}"
  command -v apt-get >/dev/null || die "apt-get not found; install ${missing[*]} by hand"
  step "reading the Debian package lists" apt-get update -qq || die "apt-get update failed"
  install() { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null; }
  step "installing the Debian packages ${missing[*]}" install || die "could not install ${missing[*]}"
fi

local_packages=(pybind11-dev python3-pytest python3-pluggy python3-iniconfig python3-packaging
                python3-pygments python3-scikit-build-core python3-pathspec
                python3-pyproject-metadata python3-pybind11-stubgen)
# .complete holds the list it was made from, so that a longer list fetches again.
if [ "$(cat "$deps/.complete" 2>/dev/null)" != "${local_packages[*]}" ]; then
  [ -n "${VELDRA_LOG:-}" ] || echo "setup: fetching ${local_packages[*]} from Debian testing into .deps/"
  rm -rf "$deps"
  mkdir -p "$deps/apt/lists/partial" "$deps/apt/cache/archives/partial" "$deps/debs" "$deps/root"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian testing main" \
    > "$deps/apt/sources.list"
  apt_opts=(-o "Dir::Etc::sourcelist=$deps/apt/sources.list" -o Dir::Etc::sourceparts=/dev/null
            -o "Dir::State::Lists=$deps/apt/lists" -o "Dir::Cache=$deps/apt/cache"
            -o APT::Get::List-Cleanup=0 -o APT::Sandbox::User=root)
  step "reading the Debian testing package lists" apt-get "${apt_opts[@]}" update -qq \
    || die "could not read the Debian testing package lists"
  download() { (cd "$deps/debs" && apt-get "${apt_opts[@]}" download "${local_packages[@]}" >/dev/null); }
  step "fetching pybind11 3, pytest, scikit-build-core and pybind11-stubgen" download \
    || die "could not download ${local_packages[*]} from Debian testing"
  unpack() { for deb in "$deps"/debs/*.deb; do dpkg-deb -x "$deb" "$deps/root"; done; }
  step "unpacking them into .deps/" unpack || die "could not unpack them into .deps/"
  rm -rf "$deps/apt"
  echo "${local_packages[*]}" > "$deps/.complete"
fi

# Fixes to the unpacked pybind11, each applied once: a patch that reverses cleanly is in place
# already (.deps may be shared by several checkouts, so .complete does not record them).
for fix in "$root"/scripts/patches/pybind11-*.patch; do
  patch_args=(-d "$deps/root/usr/include" -p1 --no-backup-if-mismatch -f -s)
  patch "${patch_args[@]}" -R --dry-run < "$fix" >/dev/null 2>&1 && continue
  [ -n "${VELDRA_LOG:-}" ] || echo "setup: applying ${fix#"$root"/} to .deps/"
  patch "${patch_args[@]}" --dry-run < "$fix" >/dev/null 2>&1 \
    || die "${fix#"$root"/} does not apply to the pybind11 in .deps/"
  patch "${patch_args[@]}" < "$fix" >/dev/null
done

pybind11_dir="$deps/root/usr/lib/cmake/pybind11"
[ -f "$pybind11_dir/pybind11Config.cmake" ] || die "pybind11 CMake config missing under .deps/ (remove .deps and retry)"
pybind11_version=$(sed -n 's/.*PACKAGE_VERSION "\([0-9.]*\)".*/\1/p' "$pybind11_dir/pybind11ConfigVersion.cmake")
case "$pybind11_version" in
  3.*) ;;
  *) die "pybind11 3.x needed, Debian testing gave ${pybind11_version:-an unknown version}" ;;
esac
"$python" -c 'import pytest' 2>/dev/null \
  || die "pytest under .deps/ does not import into $python"
"$python" -c 'import scikit_build_core, pybind11_stubgen' 2>/dev/null \
  || die "scikit-build-core or pybind11-stubgen under .deps/ does not import into $python"
