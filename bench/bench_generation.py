"""Times the generation of a family's IBP system in Python (laporta.py) and in C++ (veldra_gen).

    scripts/python bench/bench_generation.py --family doublebox --sizes 1:1,2:2,1:5

Per family, the sectors, representatives and symmetry maps are derived once in Python (the
"family" column: laporta._Builder, the same for both generators). For each size the table
gives the least of several times of (CPU seconds of the process by default: the machines this
runs on are shared, and both generators run on one thread; --clock wall for wall-clock time):
- python: laporta.py's seeding, equations, ordering and content removal (_Builder.build);
- cxx: the same system from veldra_gen (_Builder.build_cxx: packing the family's data,
  generating, and the integrals table as tuples);
- modp python / modp cxx: the equations mod 1000003 at a point, as veldra_num.solve_ibps takes
  them (IbpSystem.modp_equations of each system).
Each run of the Python generator gets the family's derived data afresh, so no run reuses
another's equations.
"""

import argparse
import copy
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT))

from veldra_ibp import PRIME, laporta, load_family  # noqa: E402
from veldra_ibp.laporta import IbpSystem  # noqa: E402


CLOCKS = {"cpu": time.process_time, "wall": time.perf_counter}
clock = CLOCKS["cpu"]


def least(runs, call):
    best, result = None, None
    for _ in range(runs):
        start = clock()
        result = call()
        elapsed = clock() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def fresh(builder):
    """The builder's once-per-family data with no equations yet."""
    copied = copy.copy(builder)
    copied.equations, copied.counts, copied._sectors = [], dict.fromkeys(builder.counts, 0), {}
    return copied


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--family", action="append", help="shipped name or .toml (repeatable)")
    parser.add_argument("--sizes", default="1:1,2:1,1:2,2:2,1:5", help="dots:numerators list")
    parser.add_argument("--python-runs", type=int, default=2)
    parser.add_argument("--cxx-runs", type=int, default=5)
    parser.add_argument("--python-limit", type=int, default=300000,
                        help="skip the Python generator above this many equations")
    parser.add_argument("--clock", choices=sorted(CLOCKS), default="cpu")
    args = parser.parse_args()
    global clock
    clock = CLOCKS[args.clock]
    gen = laporta.laporta_cxx.module()
    if gen is None:
        sys.exit("bench_generation: veldra_gen is not built (bash scripts/build.sh)")

    print("| family | seeds | equations | entries | family s | python s | cxx s | python / cxx "
          "| modp python s | modp cxx s |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name in args.family or ["doublebox", "doubleboxst"]:
        family = load_family(name)
        setup, builder = least(2, lambda: laporta._Builder(family, True))
        for size in args.sizes.split(","):
            dots, numerators = map(int, size.split(":"))
            cxx, system = least(args.cxx_runs,
                                lambda: fresh(builder).build_cxx(gen, dots, numerators, ()))
            point = (37, *(11 + 2 * k for k in range(len(family.invariants))))
            modp_cxx, _ = least(args.cxx_runs,
                                lambda: system.modp_equations(point[0], PRIME, point[1:]))
            python = modp_python = None
            if system.n_equations <= args.python_limit:
                python, reference = least(args.python_runs,
                                          lambda: fresh(builder).build(dots, numerators, set()))
                plain = IbpSystem(family, dots, numerators, reference.integrals,
                                  reference.equations, reference.seeds, reference.notes)
                modp_python, _ = least(args.python_runs,
                                       lambda: plain.modp_equations(point[0], PRIME, point[1:]))
            text = (lambda x: "-" if x is None else f"{x:.3g}")
            ratio = "-" if python is None else f"{python / cxx:.0f}"
            print(f"| {name} | {size} | {system.n_equations} | {system.n_entries} | {setup:.2f} "
                  f"| {text(python)} | {cxx:.3g} | {ratio} | {text(modp_python)} "
                  f"| {modp_cxx:.3g} |", flush=True)


if __name__ == "__main__":
    main()
