#!/usr/bin/env bash
# Installs the project into a fresh virtual environment, as the README tells a user to, and runs
# its commands from another folder with nothing of the checkout on the path.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
[ -n "$python" ] || die "no CPython 3.12 found"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" -m venv "$work/env"
# The build backend comes from .deps/ (scripts/python puts it on PYTHONPATH), as pip --no-build-isolation expects.
(cd "$root" && VELDRA_PYTHON="$work/env/bin/python" "$root/scripts/python" -m pip install -q --no-build-isolation .)

cd "$work"
unset PYTHONPATH
env/bin/veldra-reduce --help >/dev/null
env/bin/python -c 'import veldra_multi as m; x = m.MultiPoly(["x"], {(1,): 1}); print(m.solve_ibps([{1: x, 2: x * x}, {2: x}], False))' \
  | grep -qx "\[(2, {2: x}), (1, {1: 1})\]"
for module in veldra_num veldra veldra_multi; do
  compgen -G "env/lib/python3.12/site-packages/$module-stubs/__init__.pyi" >/dev/null || die "no stubs of $module installed"
done
env/bin/veldra-reduce --family box --module sym --seed 1 --target 2,1,1,1 --output box.json | tee reduce.log
grep -q "veldra's reductions of 1 target evaluated at the second d equal" reduce.log
env/bin/veldra-results box.json --at 37/10 | tee results.log
grep -q "I(2,1,1,1) = -13/30 \* I(1,1,1,1)" results.log
# The examples and the package's README come with the install.
env/bin/veldra-reduce --list-families | tee families.log
grep -q "^  example:triangle       4 masters   " families.log
env/bin/veldra-reduce --help | grep -q "site-packages/veldra_ibp/README.md"
compgen -G "env/lib/python3.12/site-packages/veldra_ibp/README.md" >/dev/null || die "no veldra_ibp/README.md installed"
env/bin/veldra-reduce --family example:triangle --module sym --output triangle.m | tee triangle.log
grep -q "masters    4 master integrals:" triangle.log
grep -q "^  I\[triangle, 2, 1, 1\] -> " triangle.m
# veldra-exact comes beside the modules: the modular exact stage in two processes.
env/bin/veldra-reduce --family boxst --module sym --seed 1 --exact modular --jobs 2 | tee boxst.log
grep -q "from images modulo primes in 2 processes" boxst.log
echo "install check: ok"
