"""Times the conversion of a system between Python and veldra_num against copying it in Python.

    PYTHONPATH=build/python python3.12 bench/bench_convert.py --dots 2 --numerators 2

ibps_to_blocks converts a whole system in, groups it (little work) and converts every equation
out again, so its time is mostly conversion; `[dict(e) for e in eqs]`, the cheapest way to copy
the same list of dicts in Python, is the yardstick. gauss_bwd_elim on solve_ibps's own rows
(which it returns unchanged) does the same for rows, against `[(p, dict(e)) for p, e in rows]`.
All are timed in one interpreter, interleaved, and the minimum of --repeats runs is reported.
"""

import argparse
import gc
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def best_of(repeats, calls):
    """The least time of each call over repeats rounds, the calls interleaved within a round."""
    best = [float("inf")] * len(calls)
    for _ in range(repeats):
        for k, call in enumerate(calls):
            gc.collect()
            start = time.perf_counter()
            result = call()
            best[k] = min(best[k], time.perf_counter() - start)
            del result
    return best


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--family", default="doublebox")
    parser.add_argument("--dots", type=int, default=2)
    parser.add_argument("--numerators", type=int, default=2)
    parser.add_argument("--repeats", type=int, default=9)
    args = parser.parse_args(argv)

    sys.path.insert(0, str(ROOT))
    from veldra_ibp import family_system
    import veldra_num

    equations = family_system(args.family, args.dots, args.numerators).modp_equations(37)
    rows = veldra_num.solve_ibps(equations, False)
    copy_system, blocks, copy_rows, back = best_of(args.repeats, [
        lambda: [dict(e) for e in equations],
        lambda: veldra_num.ibps_to_blocks(equations),
        lambda: [(p, dict(e)) for p, e in rows],
        lambda: veldra_num.gauss_bwd_elim(rows, False),
    ])
    entries = sum(len(e) for e in equations)
    print(f"{args.family} {args.dots}:{args.numerators}: {len(equations)} equations, "
          f"{entries} entries; {len(rows)} rows, {sum(len(e) for _, e in rows)} entries")
    print("| operation | seconds | against the Python copy |")
    print("|---|---:|---:|")
    print(f"| `[dict(e) for e in eqs]` | {copy_system:.4f} | 1 |")
    print(f"| `ibps_to_blocks(eqs)` | {blocks:.4f} | {blocks / copy_system:.2f} |")
    print(f"| `[(p, dict(e)) for p, e in rows]` | {copy_rows:.4f} | 1 |")
    print(f"| `gauss_bwd_elim(rows, False)` | {back:.4f} | {back / copy_rows:.2f} |")


if __name__ == "__main__":
    main(sys.argv[1:])
