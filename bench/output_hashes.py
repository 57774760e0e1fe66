"""SHA-256 hashes of what the five functions of both modules return, progress lines included.

    scripts/python bench/output_hashes.py                       # hashes of build/python
    scripts/python bench/output_hashes.py --modules /other/build/python
    scripts/python bench/output_hashes.py --old /old/build/python --new build/python

For every case (an integral family at given seeds, or a random system with zero coefficients) and
module, it hashes ibps_to_blocks of the equations, replace_sint of every block of two or more
equations by its key, gauss_fwd_elim of the blocks, gauss_bwd_elim of the quiet forward rows and
solve_ibps of the equations, each quiet and with progress lines; the progress bytes written to
fd 1 go into the hash. A result that raises hashes its exception's type and text instead.

Each case runs in a fresh interpreter per build. With --old and --new the two builds take turns,
--rounds interpreters each per case, and a table gives the least CPU time of a call of each
function (--repeats calls per interpreter) and whether the hashes are equal; the last line says
whether all of them are.
"""

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

DEFAULT_CASES = ("box:2:2,box:3:3,box:4:4,sunrise:2:2,sunrise:3:3,doublebox:0:1,doublebox:1:1,"
                 "random:1,random:2,random:3,random:5")

# Runs in the child: argv is module folder, module kind, case, repeats. Prints one JSON object
# {label: [hash, least CPU seconds]} to the original stdout.
CHILD = r"""
import hashlib, json, os, random, sys, tempfile, time
folder, kind, case, repeats = sys.argv[1:5]
sys.path.insert(0, folder)
if kind == "sym":
    import veldra as module
    make = lambda values: module.FlintPoly(values)
    shown = str
else:
    import veldra_num as module
    make = lambda values: values[0]
    shown = repr
out = os.fdopen(os.dup(1), "w")

def random_equations(seed):
    # 30 * seed equations over 60 ids, small values and zeros given as entries: many cancellations,
    # rows whose first coefficient becomes zero, and from seed 2 on more equations than ids.
    rng = random.Random(seed)
    equations = []
    for _ in range(30 * seed):
        equation = {}
        for _ in range(rng.randint(1, 5)):
            values = [0] if rng.random() < 0.25 else [rng.randint(-3, 3) for _ in range(rng.randint(1, 3))]
            equation[rng.randint(1, 60)] = make(values)
        equations.append(equation)
    return equations

name, *sizes = case.split(":")
if name == "random":
    equations = random_equations(int(sizes[0]))
else:
    from veldra_ibp import family_system
    system = family_system(name, int(sizes[0]), int(sizes[1]))
    equations = system.poly_equations(module.FlintPoly) if kind == "sym" else system.modp_equations(37)

def canonical(value):
    if isinstance(value, dict):
        return [(k, canonical(v)) for k, v in value.items()]
    if isinstance(value, (list, tuple)):
        return [canonical(v) for v in value]
    return value if isinstance(value, int) else shown(value)

def captured(call):
    # The result (or the exception) and the bytes the call wrote to fd 1.
    with tempfile.TemporaryFile() as sink:
        saved = os.dup(1)
        sys.stdout.flush()
        os.dup2(sink.fileno(), 1)
        try:
            result = call()
        except Exception as error:
            result = (type(error).__name__, str(error))
        finally:
            sys.stdout.flush()
            os.dup2(saved, 1)
            os.close(saved)
        sink.seek(0)
        return result, sink.read()

def measured(call):
    best, outcome = None, None
    for _ in range(int(repeats)):
        start = time.process_time()
        outcome = captured(call)
        spent = time.process_time() - start
        best = spent if best is None else min(best, spent)
    result, progress = outcome
    digest = hashlib.sha256(repr(canonical(result)).encode() + b"\0" + progress).hexdigest()
    return result, [digest, best]

# veldra_num takes verbose positionally.
report = {}
blocks, report["ibps_to_blocks"] = measured(lambda: module.ibps_to_blocks(equations))
multi = [(key, eqs) for key, eqs in blocks if len(eqs) >= 2]
_, report["replace_sint"] = measured(lambda: [module.replace_sint(key, eqs) for key, eqs in multi])
forward, report["gauss_fwd_elim"] = measured(lambda: module.gauss_fwd_elim(blocks, False))
_, report["gauss_fwd_elim verbose"] = measured(lambda: module.gauss_fwd_elim(blocks, True))
for verbose in (False, True):
    tag = " verbose" if verbose else ""
    _, report["gauss_bwd_elim" + tag] = measured(lambda: module.gauss_bwd_elim(forward, verbose))
    _, report["solve_ibps" + tag] = measured(lambda: module.solve_ibps(equations, verbose))
print(json.dumps(report), file=out)
"""


def run_case(folder, kind, case, repeats):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(folder), str(ROOT)]))
    out = subprocess.run([sys.executable, "-c", CHILD, str(folder), kind, case, str(repeats)], env=env,
                         capture_output=True, text=True, check=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def print_hashes(args):
    for kind in args.kinds:
        for case in args.cases:
            for label, (digest, _) in run_case(args.modules, kind, case, 1).items():
                print(f"{kind} {case} {label} {digest}", flush=True)


def least_times(args, kind, case):
    """The old and the new build's reports of the case, each time the least over --rounds
    interpreters, old and new taking turns so that both see the same load."""
    old, new = {}, {}
    for _ in range(args.rounds):
        for folder, best in ((args.old, old), (args.new, new)):
            for label, (digest, cpu) in run_case(folder, kind, case, args.repeats).items():
                previous = best.get(label)
                best[label] = [digest, cpu if previous is None else min(cpu, previous[1])]
    return old, new


def print_side_by_side(args):
    print("| module | function | family | before CPU s | after CPU s | hash equal |")
    print("|---|---|---|---:|---:|---|")
    all_equal = True
    for kind in args.kinds:
        for case in args.cases:
            old, new = least_times(args, kind, case)
            for label, (digest, cpu) in new.items():
                equal = old[label][0] == digest
                all_equal &= equal
                print(f"| {kind} | {label} | {case} | {old[label][1]:.3g} | {cpu:.3g} | "
                      f"{'yes' if equal else 'NO'} |", flush=True)
    print("all hashes equal" if all_equal else "HASHES DIFFER")
    return 0 if all_equal else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--modules", type=Path, default=ROOT / "build" / "python",
                        help="folder with the modules to hash (default build/python)")
    parser.add_argument("--old", type=Path, help="folder with the old build's modules, to compare with --new")
    parser.add_argument("--new", type=Path, default=ROOT / "build" / "python")
    parser.add_argument("--kinds", type=lambda text: text.split(","), default=["num", "sym"],
                        help="modules, comma-separated: num (veldra_num), sym (veldra)")
    parser.add_argument("--cases", type=lambda text: text.split(","), default=DEFAULT_CASES.split(","),
                        help="family:dots:numerators or random:seed, comma-separated")
    parser.add_argument("--repeats", type=int, default=2,
                        help="calls per function and interpreter with --old (default 2)")
    parser.add_argument("--rounds", type=int, default=3,
                        help="interpreters per build and case with --old (default 3)")
    args = parser.parse_args()
    if args.old:
        return print_side_by_side(args)
    print_hashes(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
