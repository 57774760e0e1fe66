"""Times veldra_multi.solve_ibps against veldra_multi.solve_ibps_modular on selected equations.

    scripts/python bench/bench_modular.py --family doubleboxst --sizes 2:1,3:1 --repeat 5

For each size, in a fresh interpreter: the family's system with invariants, the equations that
veldra-reduce would select (seed 1) for two target sets (the main job's default target, and
every integral of the top sector within the seeds), and both solves of the selection, CPU
seconds, least of --repeat calls each. Every row of the modular solve is checked against
solve_ibps's (equal up to the row's sign). Also: the number of primes the modular solve used, the
polynomial terms of the target rows and the bits of their largest integer coefficient.
"""

import argparse
import json
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT))


def least_cpu(call, repeat):
    best, result = None, None
    for _ in range(repeat):
        start = time.process_time()
        result = call()
        elapsed = time.process_time() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def up_to_sign(modular, exact):
    if [(p, sorted(r)) for p, r in modular] != [(p, sorted(r)) for p, r in exact]:
        return False
    for (pivot, row), (_, expected) in zip(modular, exact):
        sign = 1 if next(iter(expected[pivot].get_terms().values())) > 0 else -1
        if row != {k: c * sign for k, c in expected.items()}:
            return False
    return True


def primes_used(equations):
    """The number of primes the modular solve takes, from its verbose lines on the C stdout."""
    import os
    import tempfile
    import veldra_multi
    with tempfile.TemporaryFile() as capture:
        sys.stdout.flush()
        saved = os.dup(1)
        os.dup2(capture.fileno(), 1)
        try:
            veldra_multi.solve_ibps_modular(equations, True)
        finally:
            os.dup2(saved, 1)
            os.close(saved)
        capture.seek(0)
        lines = capture.read().decode().splitlines()
    return len(lines), sum(1 for line in lines if line.endswith("dropped"))


def measure(family_name, dots, numerators, repeat):
    import veldra_multi
    from veldra_ibp import family_system
    from veldra_ibp import reduce as job
    from veldra_ibp.laporta import sector_seeds

    system = family_system(family_name, dots, numerators)
    equations = system.multi_equations(veldra_multi.MultiPoly)
    top = (1 << system.family.n_propagators) - 1
    target_sets = {
        "default": job.target_ids(system, [job.default_target(system)]),
        "top sector": job.target_ids(system, sector_seeds(system.family, top, dots, numerators)),
    }
    figures = {"equations": system.n_equations, "targets": {}}
    for name, ids in target_sets.items():
        selected = [equations[k] for k in veldra_multi.select_equations(equations, ids, 1)]
        exact_s, exact = least_cpu(lambda: veldra_multi.solve_ibps(selected, False), repeat)
        modular_s, modular = least_cpu(lambda: veldra_multi.solve_ibps_modular(selected, False), repeat)
        primes, dropped = primes_used(selected)
        rows = dict(exact)
        coefficients = [c for k in ids if k in rows for c in rows[k].values()]
        terms = sum(len(c.get_terms()) for c in coefficients)
        bits = max((abs(v).bit_length() for c in coefficients for v in c.get_terms().values()), default=0)
        figures["targets"][name] = {
            "ids": len(ids), "selected": len(selected), "exact": exact_s, "modular": modular_s,
            "primes": primes, "dropped": dropped, "terms": terms, "bits": bits,
            "agree": up_to_sign(modular, exact)}
    return figures


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--family", default="doubleboxst")
    parser.add_argument("--sizes", default="2:1,3:1", help="dots:numerators pairs, comma-separated")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--child", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.child:
        dots, numerators = map(int, args.child[1].split(":"))
        print(json.dumps(measure(args.child[0], dots, numerators, args.repeat)))
        return
    print(f"{args.family}: veldra_multi.solve_ibps against solve_ibps_modular; CPU seconds, "
          f"least of {args.repeat}")
    print("| seeds | equations | targets | ids | selected | solve_ibps | modular | ratio | primes "
          "(dropped) | target terms | max bits | rows agree |")
    print("|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    for size in args.sizes.split(","):
        done = subprocess.run([sys.executable, __file__, "--child", args.family, size,
                               "--repeat", str(args.repeat)], capture_output=True, text=True, check=True)
        f = json.loads(done.stdout.splitlines()[-1])
        for name, t in f["targets"].items():
            print(f"| {size} | {f['equations']} | {name} | {t['ids']} | {t['selected']} | "
                  f"{t['exact']:.3f} | {t['modular']:.3f} | {t['exact'] / t['modular']:.2f} | "
                  f"{t['primes']} ({t['dropped']}) | {t['terms']} | {t['bits']} | "
                  f"{'yes' if t['agree'] else 'NO'} |", flush=True)


if __name__ == "__main__":
    main()
