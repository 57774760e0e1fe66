"""Times the exact reduction with s and t symbolic (veldra_multi) against s = -3, t = -5 (veldra).

    scripts/python bench/bench_kinematics.py --family doublebox --sizes 1:1,2:1,3:1

For each size and each family of the pair (boxst / box, doubleboxst / doublebox), a fresh
interpreter generates the system, converts it to the exact module's polynomials, selects the
equations of two target sets (the main job's default target, and every integral of the top sector
within the seeds) with seed 1, and solves the selection. Every target row is checked against
veldra_num's rows of the whole system at a random point of every variable. CPU seconds (one call
each), the interpreter's peak resident memory, and the size of the target rows: their polynomial
terms in all and the largest total degree.
"""

import argparse
import json
import random
import resource
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT))

PAIRS = {"box": ("boxst", "box"), "doublebox": ("doubleboxst", "doublebox")}
DEFAULT_SIZES = {"box": "1:1,2:2,4:4", "doublebox": "1:1,2:1,3:1"}
PRIME = 1000003


def seconds(call):
    start = time.process_time()
    result = call()
    return time.process_time() - start, result


def value_mod(poly, point):
    """A veldra_multi or veldra coefficient at the point (residues, d first) modulo PRIME."""
    if hasattr(poly, "evaluate_mod"):
        return poly.evaluate_mod(point, PRIME)
    d = point[0]
    return sum(c * pow(d, e, PRIME) for e, c in enumerate(poly.get_coeffs())) % PRIME


def normalised(row, pivot, value):
    inverse = pow(value(row[pivot]), -1, PRIME)
    return {m: value(c) * inverse % PRIME for m, c in row.items() if value(c)}


def row_size(row):
    """(terms, largest total degree) of a row's coefficients."""
    terms, degree = 0, 0
    for poly in row.values():
        if hasattr(poly, "get_terms"):
            exponents = poly.get_terms()
            terms += len(exponents)
            degree = max([degree, *(sum(e) for e in exponents)])
        else:
            coeffs = poly.get_coeffs()
            terms += sum(1 for c in coeffs if c)
            degree = max(degree, len(coeffs) - 1)
    return terms, degree


def measure(family_name, dots, numerators):
    """One family and size, in this interpreter: a dict of figures per target set."""
    import veldra_num
    from veldra_ibp import family_system
    from veldra_ibp import reduce as job
    from veldra_ibp.laporta import sector_seeds

    generate_s, system = seconds(lambda: family_system(family_name, dots, numerators))
    module = job.exact_module(system)
    convert_s, equations = seconds(lambda: job.exact_equations(system))
    rng = random.Random(7)
    point = tuple(rng.randrange(1, PRIME) for _ in system.variables)
    reference = dict(veldra_num.solve_ibps(system.modp_equations(point[0], PRIME, point[1:]), False))
    value = (lambda poly: value_mod(poly, point))
    top = (1 << system.family.n_propagators) - 1
    target_sets = {
        "default": job.target_ids(system, [job.default_target(system)]),
        "top sector": job.target_ids(system, sector_seeds(system.family, top, dots, numerators)),
    }
    figures = {"equations": system.n_equations, "generate": generate_s, "convert": convert_s,
               "targets": {}}
    for name, ids in target_sets.items():
        select_s, selected = seconds(lambda: module.select_equations(equations, ids, 1))
        solve_s, rows = seconds(lambda: module.solve_ibps([equations[k] for k in selected], False))
        rows = dict(rows)
        bad = sum(1 for k in ids if (k in rows) != (k in reference) or
                  (k in rows and normalised(rows[k], k, value) != normalised(reference[k], k, int)))
        sizes = [row_size(rows[k]) for k in ids if k in rows]
        figures["targets"][name] = {
            "ids": len(ids), "selected": len(selected), "select": select_s, "solve": solve_s,
            "terms": sum(t for t, _ in sizes), "degree": max((d for _, d in sizes), default=0),
            "mismatches": bad}
    figures["peak_mib"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    return figures


def run_child(family_name, dots, numerators):
    done = subprocess.run([sys.executable, __file__, "--child", family_name, f"{dots}:{numerators}"],
                          capture_output=True, text=True, check=True)
    return json.loads(done.stdout.splitlines()[-1])


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--family", default="doublebox", choices=sorted(PAIRS))
    parser.add_argument("--sizes", help="dots:numerators pairs, comma-separated")
    parser.add_argument("--child", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args(argv)
    if args.child:
        dots, numerators = map(int, args.child[1].split(":"))
        print(json.dumps(measure(args.child[0], dots, numerators)))
        return
    sizes = [tuple(map(int, s.split(":"))) for s in (args.sizes or DEFAULT_SIZES[args.family]).split(",")]
    print(f"{args.family}: s, t symbolic (veldra_multi) and s = -3, t = -5 (veldra); CPU seconds")
    print("| seeds | equations | kinematics | generate | convert | targets | ids | selected | "
          "select | solve | target terms | max degree | peak MiB | mismatches |")
    print("|---|---:|---|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---|")
    for dots, numerators in sizes:
        for family_name in PAIRS[args.family]:
            kind = "s, t" if family_name.endswith("st") else "numbers"
            f = run_child(family_name, dots, numerators)
            for name, t in f["targets"].items():
                print(f"| {dots}:{numerators} | {f['equations']} | {kind} | {f['generate']:.2f} | "
                      f"{f['convert']:.2f} | {name} | {t['ids']} | {t['selected']} | "
                      f"{t['select']:.3f} | {t['solve']:.3f} | {t['terms']} | {t['degree']} | "
                      f"{f['peak_mib']:.0f} | {t['mismatches']} |", flush=True)


if __name__ == "__main__":
    main()
