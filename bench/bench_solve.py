"""Times solve_ibps of veldra_num and veldra on Laporta systems of growing seed size.

    scripts/python bench/bench_solve.py --family doublebox --module num

Each measurement runs in a fresh interpreter that generates the system with the example
generator (veldra_ibp), solves it once as a warm-up, while its peak resident memory is
recorded, and then times more runs as the time budget allows; the table gives the median. The
plain Python Gaussian elimination of the examples (veldra_ibp/elimination.py) is timed on the
numeric form of the same systems in the same way, up to the first size where one run takes
longer than --oracle-seconds, and the ratio column says how many times faster the module is.
sympy's sparse reduced row echelon form over GF(1000003) (`SDM.rref()` of
sympy.polys.matrices, the sparse solver a physicist has at hand) is timed the same way under
--sympy-python (the machine's python3, which has sympy), without the time to build its matrix,
up to the first size where one run takes longer than --sympy-seconds. At the end, the exponent b
of time ~ equations^b is fitted by least squares on log-log scale.
"""

import argparse
import gc
import json
import math
import os
import platform
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DEFAULT_SIZES = {
    "bubble": "1:1,2:2,4:4,8:8",
    "box": "1:1,2:2,3:3,4:4,5:5",
    "sunrise": "1:1,2:2,3:3,4:4",
    "doublebox": "0:0,1:0,1:1,2:1,3:1,4:1",
}
MODULES = {"num": "veldra_num", "sym": "veldra", "oracle": "ibp.elimination", "sympy": "sympy"}
# Times below this are too short for a meaningful fit.
FIT_FLOOR_SECONDS = 0.001


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--module", choices=["num", "sym", "both"], default="both",
                        help="veldra_num (num), veldra (sym) or both (default)")
    parser.add_argument("--family", default="doublebox", choices=sorted(DEFAULT_SIZES),
                        help="integral family (default doublebox)")
    parser.add_argument("--sizes", help="seed sizes as dots:numerators pairs, comma-separated "
                        "(default per family, for doublebox %s)" % DEFAULT_SIZES["doublebox"])
    parser.add_argument("--max-seconds", type=float, default=300.0,
                        help="skip a size whose solve is predicted, from the sizes before it, to "
                        "take longer than this (default 300)")
    parser.add_argument("--oracle-seconds", type=float, default=60.0,
                        help="give up the Python elimination at the first size where one run "
                        "takes longer than this; 0 skips it (default 60)")
    parser.add_argument("--sympy-seconds", type=float, default=60.0,
                        help="give up sympy's rref at the first size where one run takes longer "
                        "than this; 0 skips it (default 60)")
    parser.add_argument("--sympy-python", default="python3",
                        help="the interpreter that has sympy (default python3)")
    parser.add_argument("--repeats", type=int, default=5, help="timed runs after the warm-up (default 5)")
    parser.add_argument("--budget", type=float, default=60.0,
                        help="seconds of timed runs per measurement; a slower warm-up is the only "
                        "run (default 60)")
    parser.add_argument("--d", default="37", help="value of the dimension for veldra_num (default 37)")
    parser.add_argument("--measure", help=argparse.SUPPRESS)
    return parser.parse_args(argv)


def parse_sizes(text):
    sizes = []
    for item in text.split(","):
        dots, numerators = item.split(":")
        sizes.append((int(dots), int(numerators)))
    return sizes


# ---- one measurement, in its own interpreter ------------------------------------------------

def _status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def _reset_peak():
    """Makes VmHWM restart from the current size; False where the kernel does not allow it."""
    try:
        with open("/proc/self/clear_refs", "w") as clear:
            clear.write("5")
        return True
    except OSError:
        return False


def _solver(module, system, d):
    if module == "num":
        import veldra_num
        return veldra_num.solve_ibps, system.modp_equations(d)
    if module == "sym":
        import veldra
        return veldra.solve_ibps, system.poly_equations(veldra.FlintPoly)
    if module == "sympy":
        return _sympy_solver(system.modp_equations(d))
    from veldra_ibp import elimination
    return elimination.solve_ibps, system.modp_equations(d)


def _sympy_solver(equations):
    """sympy's sparse matrix of the system, columns in ascending id order, and its rref; the
    returned rows are the pivots, whose number is the rank."""
    from sympy.polys.domains import GF
    from sympy.polys.matrices.sdm import SDM

    field = GF(1000003)
    columns = {k: i for i, k in enumerate(sorted({k for equation in equations for k in equation}))}
    rows = {}
    for i, equation in enumerate(equations):
        row = {columns[k]: field(v) for k, v in equation.items() if v % 1000003}
        if row:
            rows[i] = row
    matrix = SDM(rows, (len(equations), len(columns)), field)
    return (lambda _, verbose: matrix.rref()[1]), None


def _out_of_time(signum, frame):
    raise TimeoutError


def measure(job):
    """Prints one JSON line: the system's counts, the run times, the rows and memory in KiB."""
    from veldra_ibp import family_system

    system = family_system(job["family"], job["dots"], job["numerators"])
    counts = {"equations": system.n_equations, "integrals": system.n_integrals,
              "entries": system.n_entries}
    solve, equations = _solver(job["module"], system, job["d"])
    del system
    gc.collect()

    exact_peak = _reset_peak()
    rss_before = _status_kib("VmRSS")
    if job["limit"]:
        # Interrupts only Python code, which is what the limit is for: the oracle.
        signal.signal(signal.SIGALRM, _out_of_time)
        signal.setitimer(signal.ITIMER_REAL, job["limit"])
    start = time.perf_counter()
    try:
        rows = solve(equations, False)
    except TimeoutError:
        print(json.dumps({"timed_out": True}))
        return
    warm_up = time.perf_counter() - start
    signal.setitimer(signal.ITIMER_REAL, 0)
    peak = _status_kib("VmHWM")
    n_rows = len(rows)
    del rows

    times = []
    runs = min(job["repeats"], int(job["budget"] // max(warm_up, 1e-9)))
    for _ in range(runs):
        gc.collect()
        start = time.perf_counter()
        solve(equations, False)
        times.append(time.perf_counter() - start)
    print(json.dumps({**counts, "times": times or [warm_up], "rows": n_rows, "peak_kib": peak,
                      "rss_before_kib": rss_before, "exact_peak": exact_peak}))


def run_measurement(module, family, size, args, timeout, limit=None):
    """The parsed result of a child measurement, or None when it ran past timeout seconds or its
    warm-up run past limit seconds."""
    job = {"module": module, "family": family, "dots": size[0], "numerators": size[1],
            "repeats": args.repeats, "budget": args.budget, "d": args.d, "limit": limit}
    env = dict(os.environ)
    interpreter = sys.executable
    if module == "sympy":
        # Another interpreter, which needs only the generator.
        env["PYTHONPATH"] = str(ROOT)
        interpreter = args.sympy_python
    else:
        # A PYTHONPATH of the caller's comes first, so that another build can be measured.
        env["PYTHONPATH"] = os.pathsep.join(
            [p for p in [env.get("PYTHONPATH")] if p] + [str(ROOT / "build" / "python")])
    command = [interpreter, __file__, "--measure", json.dumps(job)]
    try:
        done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout,
                              check=True)
    except subprocess.TimeoutExpired:
        return None
    except subprocess.CalledProcessError as error:
        sys.exit(f"measurement {job} failed:\n{error.stderr}")
    result = json.loads(done.stdout.strip().splitlines()[-1])
    return None if result.get("timed_out") else result


# ---- the table ------------------------------------------------------------------------------

def fit_exponent(points):
    """Least-squares slope of log(seconds) against log(equations), or None below two points."""
    points = [(n, t) for n, t in points if t >= FIT_FLOOR_SECONDS]
    if len(points) < 2:
        return None
    xs = [math.log(n) for n, _ in points]
    ys = [math.log(t) for _, t in points]
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    if sxx == 0:
        return None
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx


def predicted_seconds(points, equations):
    """Extrapolates the last measured time with the largest of 2, the exponent fitted so far and
    the one between the last two sizes: growth steepens with size."""
    if not points:
        return 0.0
    exponents = [2.0, fit_exponent(points) or 0.0, fit_exponent(points[-2:]) or 0.0]
    last_n, last_t = points[-1]
    return last_t * (equations / last_n) ** max(exponents)


def count_equations(family, size):
    from veldra_ibp import family_system
    return family_system(family, *size).n_equations


def mib(kib):
    return kib / 1024


def format_seconds(seconds):
    if seconds is None:
        return "-"
    return f"{seconds:.3g}" if seconds < 100 else f"{seconds:.0f}"


def print_header(module):
    print(f"\n{MODULES[module]} (solve_ibps, verbose False)\n")
    print("| seeds | equations | integrals | entries | rows | seconds | µs/eq | local exp. "
          "| peak MiB | solve MiB | runs | oracle s | oracle / module | sympy s | sympy / module "
          "| sympy solve MiB |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")


def solve_mib(result):
    if not result["exact_peak"]:
        return float("nan")
    return mib(result["peak_kib"] - result["rss_before_kib"])


def peer_columns(peer, note, seconds, rows):
    """The peer's seconds and how many times faster the module is, or its note."""
    if not peer:
        return [note, "-"]
    peer_seconds = statistics.median(peer["times"])
    ratio = f"{peer_seconds / seconds:.1f}"
    if peer["rows"] != rows:
        ratio += f" (the peer has {peer['rows']} rows!)"
    return [format_seconds(peer_seconds), ratio]


def print_row(size, result, local, peers):
    seconds = statistics.median(result["times"])
    per_equation = seconds / result["equations"] * 1e6
    cells = [f"{size[0]}:{size[1]}", result["equations"], result["integrals"], result["entries"],
             result["rows"], format_seconds(seconds), f"{per_equation:.1f}",
             "-" if local is None else f"{local:.2f}", f"{mib(result['peak_kib']):.0f}",
             f"{solve_mib(result):.0f}", len(result["times"])]
    for peer, note in peers:
        cells += peer_columns(peer, note, seconds, result["rows"])
    sympy, _ = peers[-1]
    cells.append(f"{solve_mib(sympy):.0f}" if sympy else "-")
    print("| " + " | ".join(str(cell) for cell in cells) + " |", flush=True)


def bench_module(module, args, sizes, peer_cache):
    print_header(module)
    points = []
    for size in sizes:
        equations = count_equations(args.family, size)
        guess = predicted_seconds(points, equations)
        if guess > args.max_seconds:
            print(f"| {size[0]}:{size[1]} | {equations} | | | | skipped: about "
                  f"{format_seconds(guess)} s predicted | | | | | | | |", flush=True)
            break
        result = run_measurement(module, args.family, size, args,
                                 timeout=max(4 * args.max_seconds, 60))
        if result is None:
            print(f"| {size[0]}:{size[1]} | {equations} | | | | timed out | | | | | | | |")
            break
        seconds = statistics.median(result["times"])
        local = None
        if points and points[-1][1] >= FIT_FLOOR_SECONDS and seconds >= FIT_FLOOR_SECONDS:
            local = math.log(seconds / points[-1][1]) / math.log(equations / points[-1][0])
        points.append((equations, seconds))
        peers = [peer_for(name, limit, size, args, peer_cache.setdefault(name, {}))
                 for name, limit in (("oracle", args.oracle_seconds), ("sympy", args.sympy_seconds))]
        print_row(size, result, local, peers)
    return points


def peer_for(name, limit, size, args, cache):
    """(measurement, note) of a peer at a size, run once per size and not again after a timeout;
    the note says "> limit" at the size where it ran out of time."""
    if limit <= 0:
        return None, "-"
    if size not in cache and not cache.get("timed_out"):
        result = run_measurement(name, args.family, size, args,
                                 timeout=limit + 2 * args.budget + 120, limit=limit)
        if result is None:
            cache["timed_out"] = True
        cache[size] = result
    gave_up = size in cache and cache[size] is None
    return cache.get(size), f"> {limit:g}" if gave_up else "-"


def machine_facts():
    model = platform.processor()
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            model = next(line.split(":", 1)[1].strip() for line in cpuinfo
                         if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    return f"{model}, {os.cpu_count()} cores, Python {platform.python_version()}"


def main(argv):
    args = parse_args(argv)
    if args.measure:
        measure(json.loads(args.measure))
        return
    sizes = parse_sizes(args.sizes or DEFAULT_SIZES[args.family])
    modules = ["num", "sym"] if args.module == "both" else [args.module]
    print(f"family {args.family}, seeds dots:numerators {args.sizes or DEFAULT_SIZES[args.family]}")
    print(f"machine: {machine_facts()}; {time.strftime('%Y-%m-%d %H:%M')}")
    peer_cache = {}
    fits = {}
    for module in modules:
        fits[MODULES[module]] = fit_exponent(bench_module(module, args, sizes, peer_cache))
    for name, label in (("oracle", "ibp.elimination (Python)"), ("sympy", "sympy SDM rref")):
        points = [(v["equations"], statistics.median(v["times"]))
                  for k, v in peer_cache.get(name, {}).items() if k != "timed_out" and v]
        if points:
            fits[label] = fit_exponent(sorted(points))
    print("\nGrowth, time ~ equations^b fitted on log-log scale (runs of at least "
          f"{FIT_FLOOR_SECONDS} s):")
    for name, exponent in fits.items():
        print(f"  {name}: b = {'-' if exponent is None else f'{exponent:.2f}'}")


if __name__ == "__main__":
    main(sys.argv[1:])
