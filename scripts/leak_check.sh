#!/usr/bin/env bash
# Runs a workout of the modules veldra and veldra_multi (build/python) under valgrind and fails when
# - memory that the modules, FlintPoly, MultiPoly or FLINT allocated is definitely or indirectly lost,
# - valgrind reports a memory error in their code, or
# - the number of lost blocks grows with the number of rounds: a Python object that the module
#   fails to release was allocated by CPython, so its stack need not name the module.
# CPython does not free everything at exit; those losses, which involve none of the above and do
# not depend on the number of rounds (valgrind's conservative scan lets them vary by a block or
# two), are counted but not failed on, and so are the objects that the modules' import hands to
# the interpreter to keep and the strings that they intern (pybind11 interns the names of keyword
# arguments on their first use; interned strings live as long as the interpreter).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
module_dir="$build/python"
[ -n "$python" ] || die "no CPython 3.12 found"
command -v valgrind >/dev/null || die "valgrind not found (scripts/setup.sh installs it)"
for module in veldra veldra_multi; do
  compgen -G "$module_dir/$module.cpython-312*.so" >/dev/null \
    || die "no $module module in $module_dir; build first"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/workout.py" <<'EOF'
import sys

import copy
import pickle

import veldra
import veldra_multi
from veldra import FlintPoly as F
from veldra_multi import MultiPoly as M


def expect(error, call):
    try:
        call()
    except error:
        return
    raise SystemExit("expected %s" % error.__name__)


class Sub(F):
    pass


def chain(n):
    """Back substitution over this chain grows coefficients far beyond 64 bits."""
    return [(k, {k: F([2 ** 63 - 25]), k + 1: F([2 ** 61 - 1])}) for k in range(n, 0, -1)]


for _ in range(int(sys.argv[1])):
    a, b, c, d = F(), F(-7), F([1, -2, 0, 3]), F([2 ** 63 - 1, -2 ** 63])
    str(c), repr(d), c.get_coeffs(), d.get_coeffs()
    system = [{1: c, 2: b, 4: F(1)}, {1: F([1, 1]), 3: d, 4: F(2)}, {2: F(1), 3: F([0, 1]), 4: a}]
    blocks = veldra.ibps_to_blocks(system)
    veldra.replace_sint(1, system)
    rows = veldra.gauss_fwd_elim(blocks, False)
    veldra.gauss_bwd_elim(rows, False)
    veldra.solve_ibps(system)
    veldra.solve_ibps([{1: Sub([1, 1]), 2: Sub(3)}, {1: F(2), 2: F(0)}], False)
    for _, equation in veldra.gauss_bwd_elim(chain(30), False):
        for poly in equation.values():
            poly.get_coeffs(), str(poly)
    expect(IndexError, lambda: veldra.replace_sint(1, [{2: F(1)}, {1: F(1), 3: F([5, 5])}]))
    expect(IndexError, lambda: veldra.gauss_bwd_elim([(7, {8: F(1)}), (5, {5: F(1), 7: F(2)})]))
    expect(TypeError, lambda: veldra.solve_ibps([{1: c}, {1: 3}], False))
    expect(TypeError, lambda: F(2 ** 31))
    expect(TypeError, lambda: F([1, 2 ** 64]))

    V = ("d", "s", "t")
    p = M(V, {(2, 1, 0): 2 ** 70, (0, 0, 1): -1, (0, 0, 0): 1})
    q = M(V, {(1, 0, 0): 1, (0, 1, 0): -(2 ** 65)})
    str(p), p.get_terms(), p.variables, hash(p), p == q, p.evaluate([2, 3, 2 ** 80])
    p.evaluate_mod([5, 6, 7], 2 ** 100), p + q, 3 - p, p * q * 2 ** 64, -p, (p * q).gcd(q)
    (p * q).divexact(p), pickle.loads(pickle.dumps(p)), copy.deepcopy(q)
    multi = [{1: p, 2: q, 4: M(V, 1)}, {1: q, 3: p * q, 4: M(V, 2)}, {2: M(V, 1), 3: q, 4: M(V)}]
    blocks = veldra_multi.ibps_to_blocks(multi)
    veldra_multi.replace_sint(1, multi)
    veldra_multi.gauss_bwd_elim(veldra_multi.gauss_fwd_elim(blocks, False), False)
    veldra_multi.solve_ibps(multi)
    veldra_multi.select_equations(multi, [1], seed=3)
    expect(TypeError, lambda: veldra_multi.solve_ibps([{1: p}, {1: M(("d",), 1)}], False))
    expect(TypeError, lambda: p + M(("x",), 1))
    expect(ValueError, lambda: M(V, {(1, 2): 3}))
    expect(ValueError, lambda: q.divexact(p))
    expect(ZeroDivisionError, lambda: q.divexact(M(V)))
    expect(TypeError, lambda: M.__new__(M).get_terms())
EOF

cat > "$work/judge.py" <<'EOF'
import re
import sys

OURS = re.compile(r"veldra|flintpoly|multipoly|flint|fmpz", re.IGNORECASE)
LOST = re.compile(r"bytes in [\d,]+ blocks are (definitely|indirectly) lost")
ERROR = re.compile(r"Invalid (read|write|free)|Mismatched free|Conditional jump|"
                   r"uninitialised|Source and destination overlap")
SUMMARY = re.compile(r"(definitely|indirectly) lost: [\d,]+ bytes in ([\d,]+) blocks")
# The modules' initialisation, run once by the import system, and strings interned for good.
KEPT = re.compile(r"PyModule_ExecDef|PyUnicode_InternFromString")


def read_log(path):
    """The reports (a header line and its stack, ended by a line holding only the "==pid== "
    prefix) and the definitely plus indirectly lost blocks of the summary."""
    reports, current, lost_blocks = [], None, 0
    with open(path) as log:
        for line in log:
            text = re.sub(r"^==\d+==\s?", "", line.rstrip("\n"))
            summary = SUMMARY.search(text)
            if summary:
                lost_blocks += int(summary.group(2).replace(",", ""))
            if current is None:
                if LOST.search(text) or ERROR.search(text):
                    current = [text]
            elif text.strip():
                current.append(text)
            else:
                reports.append(current)
                current = None
    return reports, lost_blocks


once_reports, once_lost = read_log(sys.argv[1])
many_reports, many_lost = read_log(sys.argv[2])
failing, elsewhere, kept = [], 0, 0
for report in once_reports + many_reports:
    stack = "\n".join(report[1:])
    if not OURS.search(stack):
        elsewhere += 1
    elif LOST.search(report[0]) and KEPT.search(stack):
        kept += 1
    else:
        failing.append(report)

for report in failing:
    print("\n".join(report), end="\n\n")
# A leak in every round loses at least one block per extra round; noise stays far below half.
rounds = int(sys.argv[3])
growth = many_lost - once_lost
ok = not failing and growth < (rounds - 1) / 2
print("leak check: %s: %d report(s) from veldra/MultiPoly/FLINT, %d block(s) more lost after %d "
      "rounds than after 1; ignored %d report(s) in CPython alone and %d of objects kept from "
      "the import or interned" % ("ok" if ok else "FAIL", len(failing), growth, rounds, elsewhere,
                                  kept))
sys.exit(0 if ok else 1)
EOF

# The runs differ only in their number of rounds; a fixed hash seed makes CPython's own losses at
# exit the same in both.
many=21
for rounds in 1 "$many"; do
  PYTHONMALLOC=malloc PYTHONHASHSEED=0 PYTHONPATH="$module_dir" valgrind --leak-check=full \
    --show-leak-kinds=definite,indirect --num-callers=40 --log-file="$work/valgrind-$rounds.log" \
    "$python" "$work/workout.py" "$rounds" >/dev/null || die "the workout failed under valgrind"
done
"$python" "$work/judge.py" "$work/valgrind-1.log" "$work/valgrind-$many.log" "$many"
