"""Times the exact solves that `veldra-reduce --at` could use on a system with values put in.

    scripts/python bench/bench_at.py --family doubleboxst --seeds 2:1 --at d=37/10,s=-3,t=-5
    scripts/python bench/bench_at.py --family bench/families/diamond2.toml --seeds 1:2 \
        --at ma2=3/7,mb2=5 --targets diamond2.txt

The system at the point (veldra_ibp/point.py), the equations the targets need (selected as
veldra-reduce selects them, seed 1; every equation with --no-select), then each solve, CPU seconds,
least of --repeat calls: veldra_multi.solve_ibps and solve_ibps_modular over the remaining
variables (a placeholder variable where none remains), and veldra.solve_ibps where at most d
remains. Each solve's rows are checked against solve_ibps's, up to the sign of a row.
"""

import argparse
import sys
import time
from math import gcd
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from veldra_ibp import family_system, point as at_point  # noqa: E402
from veldra_ibp.reduce import load_module, read_targets, target_ids  # noqa: E402
from veldra_ibp.results import point as parse_point  # noqa: E402


def least_cpu(call, repeat):
    best, result = None, None
    for _ in range(repeat):
        start = time.process_time()
        result = call()
        elapsed = time.process_time() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def canonical(rows, terms):
    """Rows as {pivot: {id: terms}}, each divided by the gcd of its coefficients and signed so
    that its pivot's leading coefficient is positive (solve_ibps leaves a row that nothing
    reduces as given)."""
    result = {}
    for pivot, row in rows:
        values = {k: terms(c) for k, c in row.items()}
        common = gcd(*(c for v in values.values() for _, c in v))
        if values[pivot][-1 if terms is flint_terms else 0][1] < 0:
            common = -common
        result[pivot] = {k: [(e, c // common) for e, c in v] for k, v in values.items()}
    return result


def multi_terms(c):
    return list(c.get_terms().items())      # leading term first


def flint_terms(c):
    return [((n,), v) for n, v in enumerate(c.get_coeffs()) if v]   # leading term last


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--family", default="doubleboxst")
    parser.add_argument("--seeds", default="1:1")
    parser.add_argument("--at", type=parse_point, required=True)
    parser.add_argument("--targets", help="a file of targets (default: every integral of the "
                                          "top sector within the seeds)")
    parser.add_argument("--no-select", action="store_true")
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()
    multi, veldra = load_module("veldra_multi"), load_module("veldra")
    dots, numerators = map(int, args.seeds.split(":"))
    start = time.process_time()
    system = family_system(args.family, dots=dots, numerators=numerators)
    point = at_point.make_point(args.at, system.variables)
    print(f"{system.family.name} {args.seeds}: {system.n_equations} equations, generated in "
          f"{time.process_time() - start:.2f} s; at {point.text()}, remaining "
          f"{', '.join(point.remaining) or 'none'}")
    variables = list(point.remaining) or ["d"]
    start = time.process_time()
    equations = at_point.substituted_equations(
        system, at_point.substituted_coefficients(system, point),
        lambda terms: multi.MultiPoly(variables, terms if point.remaining else {(0,): terms[()]}))
    print(f"  substituted: {len(equations)} equations in {time.process_time() - start:.2f} s")
    if not args.no_select:
        if args.targets:
            targets = read_targets(None, args.targets)
        else:
            from veldra_ibp.laporta import sector_seeds
            family = system.family
            targets = sector_seeds(family, (1 << family.n_propagators) - 1, dots, numerators)
        start = time.process_time()
        chosen = multi.select_equations(equations, target_ids(system, targets), 1)
        equations = [equations[k] for k in chosen]
        print(f"  selected {len(equations)} equations for {len(targets)} targets in "
              f"{time.process_time() - start:.2f} s")
    seconds, rows = least_cpu(lambda: multi.solve_ibps(equations, False), args.repeat)
    print(f"  veldra_multi.solve_ibps          {seconds:8.2f} s  {len(rows)} rows")
    reference = canonical(rows, multi_terms)
    seconds, modular = least_cpu(lambda: multi.solve_ibps_modular(equations, False), args.repeat)
    same = canonical(modular, multi_terms) == reference
    print(f"  veldra_multi.solve_ibps_modular  {seconds:8.2f} s  "
          f"{'same rows' if same else 'DIFFER'}")
    if set(point.remaining) <= {"d"}:
        def in_d(c):
            found = c.get_terms()
            return veldra.FlintPoly([found.get((n,), 0) for n in
                                     range(max((e for (e,) in found), default=0) + 1)])
        flint_equations = [{k: in_d(c) for k, c in equation.items()} for equation in equations]
        seconds, flint = least_cpu(lambda: veldra.solve_ibps(flint_equations, False),
                                   args.repeat)
        flint_rows = canonical(flint, flint_terms)
        same = {p: {k: sorted(v) for k, v in row.items()} for p, row in flint_rows.items()} == \
            {p: {k: sorted(v) for k, v in row.items()} for p, row in reference.items()}
        print(f"  veldra.solve_ibps                {seconds:8.2f} s  "
              f"{'same rows' if same else 'DIFFER'}")


if __name__ == "__main__":
    main()
