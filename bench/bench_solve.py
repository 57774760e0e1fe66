"""Times solve_ibps of veldra_num and veldra on Laporta systems of growing seed size.

    scripts/python bench/bench_solve.py --family doublebox --module num

Each measurement runs in a fresh interpreter that generates the system with the example
generator (examples/ibp), solves it once as a warm-up, while its peak resident memory is
recorded, and then times more runs as the time budget allows; the table gives the median. The
plain Python Gaussian elimination of the examples (examples/ibp/elimination.py) is timed on the
numeric form of the same systems in the same way, up to the first size where one run takes
longer than --oracle-seconds, and the ratio column says how many times faster the module is. At
the end, the exponent b of time ~ equations^b is fitted by least squares on log-log scale.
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
MODULES = {"num": "veldra_num", "sym": "veldra", "oracle": "ibp.elimination"}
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
    from ibp import elimination
    return elimination.solve_ibps, system.modp_equations(d)


def _out_of_time(signum, frame):
    raise TimeoutError


def measure(job):
    """Prints one JSON line: the system's counts, the run times, the rows and memory in KiB."""
    from ibp import family_system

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
    # A PYTHONPATH of the caller's comes first, so that another build can be measured.
    env["PYTHONPATH"] = os.pathsep.join(
        [p for p in [env.get("PYTHONPATH")] if p] + [str(ROOT / "build" / "python")])
    command = [sys.executable, __file__, "--measure", json.dumps(job)]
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
    from ibp import family_system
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
          "| peak MiB | solve MiB | runs | oracle s | oracle / module |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")


def print_row(size, result, local, oracle, oracle_note):
    seconds = statistics.median(result["times"])
    per_equation = seconds / result["equations"] * 1e6
    solve_mib = mib(result["peak_kib"] - result["rss_before_kib"])
    if not result["exact_peak"]:
        solve_mib = float("nan")
    oracle_seconds = oracle and statistics.median(oracle["times"])
    ratio = f"{oracle_seconds / seconds:.1f}" if oracle_seconds else "-"
    oracle_text = format_seconds(oracle_seconds) if oracle else oracle_note
    if oracle and oracle["rows"] != result["rows"]:
        ratio += f" (oracle has {oracle['rows']} rows!)"
    print(f"| {size[0]}:{size[1]} | {result['equations']} | {result['integrals']} "
          f"| {result['entries']} | {result['rows']} | {format_seconds(seconds)} "
          f"| {per_equation:.1f} | {'-' if local is None else f'{local:.2f}'} "
          f"| {mib(result['peak_kib']):.0f} | {solve_mib:.0f} | {len(result['times'])} "
          f"| {oracle_text} | {ratio} |", flush=True)


def bench_module(module, args, sizes, oracle_cache):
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
        oracle = oracle_for(size, args, oracle_cache)
        # A size stored as None is the one where the oracle ran out of time.
        gave_up = size in oracle_cache and oracle_cache[size] is None
        print_row(size, result, local, oracle, f"> {args.oracle_seconds:g}" if gave_up else "-")
    return points


def oracle_for(size, args, cache):
    """The oracle's measurement of a size, run once per size and not again after a timeout."""
    if args.oracle_seconds <= 0:
        return None
    if size not in cache and not cache.get("timed_out"):
        result = run_measurement("oracle", args.family, size, args,
                                 timeout=args.oracle_seconds + 2 * args.budget + 120,
                                 limit=args.oracle_seconds)
        if result is None:
            cache["timed_out"] = True
        cache[size] = result
    return cache.get(size)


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
    oracle_cache = {}
    fits = {}
    for module in modules:
        fits[MODULES[module]] = fit_exponent(bench_module(module, args, sizes, oracle_cache))
    oracle_points = [(v["equations"], statistics.median(v["times"]))
                     for k, v in oracle_cache.items() if k != "timed_out" and v]
    if oracle_points:
        fits["ibp.elimination (Python)"] = fit_exponent(sorted(oracle_points))
    print("\nGrowth, time ~ equations^b fitted on log-log scale (runs of at least "
          f"{FIT_FLOOR_SECONDS} s):")
    for name, exponent in fits.items():
        print(f"  {name}: b = {'-' if exponent is None else f'{exponent:.2f}'}")


if __name__ == "__main__":
    main(sys.argv[1:])
