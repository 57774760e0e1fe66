"""Times one function of two builds of a module side by side, and checks that they return the same.

    scripts/python bench/side_by_side.py --old /path/to/old/python --new build/python \\
        --module sym --function solve --family doublebox --sizes 1:1,2:1

Each measurement is a fresh interpreter that imports the module from the given folder, generates
the system with the example generator (veldra_ibp), and calls the function --repeats times; it
reports the least process CPU time of a call (the machine's cores are shared, so CPU time is the
steadier figure), the median wall time, the interpreter's peak resident memory and a SHA-256 of
the result's repr (coefficients of `veldra` as text). Old and new alternate size by size, so both
see the same load. Without --old only the new build is timed.

The family `cascade` is no integral family but the shape where every row reaches one group after
another without a first row together: sizes rows:chain give the system
[{k: 1, k + 1: 1} for k in 1 .. chain] + [{1: 1, 10**6 + j: 1} for j in range(rows)].
With --verbose the calls write their progress lines, to /dev/null.
"""

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# Runs in the child: argv is module folder, module kind, function, family, dots, numerators, repeats,
# verbose. The result goes to the original stdout; the module's progress lines go to /dev/null.
CHILD = r"""
import hashlib, json, os, resource, statistics, sys, time
folder, kind, function, family, dots, numerators, repeats, verbose = sys.argv[1:9]
verbose = verbose == "1"
out = os.fdopen(os.dup(1), "w")
os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
sys.path.insert(0, folder)
if kind == "sym":
    import veldra as module
    one = module.FlintPoly([1])
else:
    import veldra_num as module
    one = 1
if family == "cascade":
    equations = [{k: one, k + 1: one} for k in range(1, int(numerators) + 1)]
    equations += [{1: one, 10**6 + j: one} for j in range(int(dots))]
else:
    from veldra_ibp import family_system
    system = family_system(family, int(dots), int(numerators))
    equations = system.poly_equations(module.FlintPoly) if kind == "sym" else system.modp_equations(37)
calls = {
    "solve": lambda: module.solve_ibps(equations, verbose),
    "fwd": lambda: module.gauss_fwd_elim(module.ibps_to_blocks(equations), verbose),
    "blocks": lambda: module.ibps_to_blocks(equations),
}
call = calls[function]
cpu, wall = [], []
for _ in range(int(repeats)):
    start_cpu, start_wall = time.process_time(), time.perf_counter()
    result = call()
    cpu.append(time.process_time() - start_cpu)
    wall.append(time.perf_counter() - start_wall)
if kind == "sym":
    shown = repr(result if function == "blocks" else [(p, [(k, str(v)) for k, v in e.items()]) for p, e in result])
else:
    shown = repr(result)
print(json.dumps({"equations": len(equations), "rows": len(result), "cpu": min(cpu),
                  "wall": statistics.median(wall), "peak": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss,
                  "hash": hashlib.sha256(shown.encode()).hexdigest()[:12]}), file=out)
"""


def measure(folder, args, dots, numerators):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(folder), str(ROOT)]))
    out = subprocess.run([sys.executable, "-c", CHILD, str(folder), args.module, args.function, args.family,
                          dots, numerators, str(args.repeats), "1" if args.verbose else "0"], env=env, capture_output=True, text=True, check=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--old", type=Path, help="folder with the old build's module (omit to time the new alone)")
    parser.add_argument("--new", type=Path, default=ROOT / "build" / "python", help="folder with the new build's module")
    parser.add_argument("--module", choices=["num", "sym"], default="sym", help="veldra_num (num) or veldra (sym)")
    parser.add_argument("--function", choices=["solve", "fwd", "blocks"], default="solve",
                        help="solve_ibps quiet, gauss_fwd_elim of ibps_to_blocks, or ibps_to_blocks alone")
    parser.add_argument("--family", default="doublebox", choices=["bubble", "box", "sunrise", "doublebox", "cascade"])
    parser.add_argument("--sizes", default="1:1,2:1",
                        help="seed sizes as dots:numerators (for cascade rows:chain), comma-separated")
    parser.add_argument("--verbose", action="store_true", help="call with progress lines (to /dev/null)")
    parser.add_argument("--repeats", type=int, default=3, help="calls per interpreter (default 3)")
    args = parser.parse_args()

    print("| family | seeds | equations | rows | old CPU s | new CPU s | speed-up | old wall s | new wall s "
          "| old MiB | new MiB | same output |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    for size in args.sizes.split(","):
        dots, numerators = size.split(":")
        old = measure(args.old, args, dots, numerators) if args.old else None
        new = measure(args.new, args, dots, numerators)
        if old:
            speed_up = f"{old['cpu'] / new['cpu']:.1f}x"
            cells = [f"{old['cpu']:.3g}", f"{new['cpu']:.3g}", speed_up, f"{old['wall']:.3g}", f"{new['wall']:.3g}",
                     f"{old['peak'] // 1024}", f"{new['peak'] // 1024}", "yes" if old["hash"] == new["hash"] else f"NO ({old['hash']} / {new['hash']})"]
        else:
            cells = ["-", f"{new['cpu']:.3g}", "-", "-", f"{new['wall']:.3g}", "-", f"{new['peak'] // 1024}", new["hash"]]
        print(f"| {args.family} | {size} | {new['equations']} | {new['rows']} | " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()
