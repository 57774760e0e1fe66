"""Times equation selection and the exact stage with and without it, on Laporta systems.

    scripts/python bench/bench_select.py --family doublebox --sizes 2:1,3:1,4:1

For each size, in one interpreter: the quiet veldra_num.solve_ibps of the system (at a random d
mod 1000003), veldra.select_equations and veldra_num.select_equations for three target sets (the
main job's default target, every integral of the top sector within the seeds, and none: the
independent equations), veldra.solve_ibps on each selection, and veldra.solve_ibps on the whole
system up to --whole-seconds (predicted from the sizes before). CPU seconds, least of --repeat
calls (one call for a solve longer than a second). Every target's row from a selection is checked
against the whole system's: exactly (cross-multiplied) where veldra solved the whole system, else
against veldra_num's rows of the whole system at a random d.
"""

import argparse
import os
import random
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT))

import veldra  # noqa: E402
import veldra_num  # noqa: E402
from veldra_ibp import PRIME, family_system  # noqa: E402
from veldra_ibp import reduce as reduce_job  # noqa: E402
from veldra_ibp.laporta import sector_seeds  # noqa: E402

DEFAULT_SIZES = {"box": "2:2,4:4", "sunrise": "2:2,4:4", "doublebox": "1:1,2:1,3:1,4:1"}


def cpu(call, repeat):
    """(least CPU seconds, result); a call longer than a second is not repeated."""
    best, result = None, None
    for _ in range(repeat):
        start = time.process_time()
        result = call()
        elapsed = time.process_time() - start
        best = elapsed if best is None else min(best, elapsed)
        if elapsed > 1.0:
            break
    return best, result


def times(a, b):
    product = [0] * (len(a) + len(b) - 1) if a and b else []
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            product[i + j] += x * y
    return product


def exact_mismatches(ids, whole, subset):
    bad = 0
    for k in ids:
        if (k in whole) != (k in subset):
            bad += 1
        elif k in whole:
            a, b = whole[k], subset[k]
            if a.keys() != b.keys() or any(
                    times(a[m].get_coeffs(), b[k].get_coeffs()) != times(b[m].get_coeffs(), a[k].get_coeffs())
                    for m in a):
                bad += 1
    return bad


def modular_mismatches(ids, reference, subset, d):
    def normal(row, pivot, values):
        inverse = pow(values[pivot], -1, PRIME)
        return {m: v * inverse % PRIME for m, v in values.items() if v}

    bad = 0
    for k in ids:
        if (k in reference) != (k in subset):
            bad += 1
        elif k in reference:
            values = {m: sum(c * pow(d, e, PRIME) for e, c in enumerate(p.get_coeffs())) % PRIME
                      for m, p in subset[k].items()}
            bad += normal(None, k, values) != normal(None, k, reference[k])
    return bad


def measure(family, seeds, args, reduce_job, predicted_whole):
    system = family_system(family, *seeds)
    equations = system.poly_equations(veldra.FlintPoly)
    d = random.Random(7).randrange(1, PRIME)
    modular = system.modp_equations(d)
    top = (1 << system.family.n_propagators) - 1
    target_sets = {
        "default": reduce_job.target_ids(system, [reduce_job.default_target(system)]),
        "top sector": reduce_job.target_ids(system, sector_seeds(system.family, top, *seeds)),
        "independent": None,
    }
    num_solve, reference = cpu(lambda: veldra_num.solve_ibps(modular, False), args.repeat)
    reference = dict(reference)
    whole_seconds, whole = None, None
    if predicted_whole is None or predicted_whole < args.whole_seconds:
        whole_seconds, whole = cpu(lambda: veldra.solve_ibps(equations, False), 1)
        whole = dict(whole)
    rows = []
    for name, ids in target_sets.items():
        select_seconds, selected = cpu(lambda: veldra.select_equations(equations, ids, 1), args.repeat)
        num_select_seconds, _ = cpu(lambda: veldra_num.select_equations(modular, ids), args.repeat)
        subset = [equations[k] for k in selected]
        subset_seconds, solved = cpu(lambda: veldra.solve_ibps(subset, False), args.repeat)
        solved = dict(solved)
        checked = ids if ids is not None else list(whole or reference)
        if whole is not None:
            bad, how = exact_mismatches(checked, whole, solved), "exact"
        else:
            bad, how = modular_mismatches(checked, reference, solved, d), "mod p"
        rows.append((name, len(checked), len(selected), select_seconds, num_select_seconds,
                     subset_seconds, f"{bad} ({how})"))
    return system.n_equations, num_solve, whole_seconds, rows


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--family", default="doublebox", choices=sorted(DEFAULT_SIZES))
    parser.add_argument("--sizes", help="dots:numerators pairs, comma-separated")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--whole-seconds", type=float, default=120.0,
                        help="skip veldra on the whole system when predicted longer than this")
    args = parser.parse_args(argv)
    sizes = [tuple(map(int, s.split(":"))) for s in (args.sizes or DEFAULT_SIZES[args.family]).split(",")]
    print(f"{args.family}, CPU seconds, least of {args.repeat}")
    print("| seeds | equations | num solve | veldra whole | targets | ids | selected | "
          "select (veldra) | select (num) | veldra on selection | whole / selection | mismatches |")
    print("|---|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|---|")
    last = None
    for seeds in sizes:
        predicted = None
        if last is not None and last[1] is not None:
            predicted = last[1] * 4  # the whole solve grows faster than the system
        n, num_solve, whole_seconds, rows = measure(args.family, seeds, args, reduce_job, predicted)
        last = (n, whole_seconds)
        whole_text = "-" if whole_seconds is None else f"{whole_seconds:.3g}"
        for name, n_ids, n_selected, select_s, num_select_s, subset_s, bad in rows:
            ratio = "-" if whole_seconds is None else f"{whole_seconds / max(subset_s, 1e-6):.0f}x"
            print(f"| {seeds[0]}:{seeds[1]} | {n} | {num_solve:.3f} | {whole_text} | {name} | {n_ids} | "
                  f"{n_selected} | {select_s:.3f} | {num_select_s:.3f} | {subset_s:.3f} | {ratio} | {bad} |",
                  flush=True)


if __name__ == "__main__":
    main()
