"""Times the exact stage on one selection: veldra_multi.solve_ibps (fraction-free, on one thread
and with its back substitution on two, solve_ibps_parallel), the stage as veldra-reduce runs it
(targetsN: the scale set to 1 where the family has one, only the targets' rows and those they
need reduced, on N threads; its rows checked to be solve_ibps's for the targets) against the
modular solve, in this process (solve_ibps_modular) and through veldra-exact in 1 and 2
processes and as 2 MPI ranks, and veldra-reduce's modular stage on N cores (modularN: the
scale and the targets' rows as in targetsN, the cores split into processes and threads as
veldra-reduce --jobs N splits them).

    scripts/python bench/bench_exact_jobs.py --family doubleboxst --seeds 4:1 --sector top
    scripts/python bench/bench_exact_jobs.py --family bench/families/diamond2.toml --seeds 3:3 \\
        --targets diamond2.txt

The family's system at the seeds, the equations that veldra-reduce selects for the targets
(selection seed 1), then each way of solving them once, wall and CPU seconds of this process
and its children. For veldra-exact also what its summary says: primes, CPU seconds of the images
(all processes), of the combination, and the seconds of the files (written and read on both
sides), peak RSS per process. Every modular result is checked to be solve_ibps_modular's rows.
"""

import argparse
import os
import resource
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT))


def cpu_with_children():
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def timed(call):
    wall, cpu = time.perf_counter(), cpu_with_children()
    result = call()
    return time.perf_counter() - wall, cpu_with_children() - cpu, result


def same_up_to_sign(rows, others):
    if len(rows) != len(others):
        return False
    for (pivot, row), (other_pivot, other) in zip(rows, others):
        if pivot != other_pivot or row.keys() != other.keys():
            return False
        if row and row != other and row != {k: -c for k, c in other.items()}:
            return False
    return True


def main(argv=None):
    import veldra_multi
    from veldra_ibp import exact_worker, family_system
    from veldra_ibp import reduce as job
    from veldra_ibp.laporta import sector_seeds

    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--family", default="doubleboxst")
    parser.add_argument("--seeds", default="2:1")
    parser.add_argument("--sector", choices=["top"], help="every integral of the top sector")
    parser.add_argument("--targets", help="a file of targets, one a line")
    parser.add_argument("--ways", default="fraction-free,threads2,targets1,targets2,in-process,"
                                          "jobs1,jobs2,mpi2")
    args = parser.parse_args(argv)

    dots, numerators = map(int, args.seeds.split(":"))
    system = family_system(args.family, dots, numerators)
    if args.targets:
        targets = job.read_targets(parser, args.targets)
    else:
        top = (1 << system.family.n_propagators) - 1
        targets = sector_seeds(system.family, top, dots, numerators)
    equations = system.multi_equations(veldra_multi.MultiPoly)
    ids = job.target_ids(system, targets)
    selected = [equations[k] for k in veldra_multi.select_equations(equations, ids, 1)]
    print(f"{args.family} {args.seeds}: {system.n_equations} equations, {len(targets)} targets, "
          f"{len(selected)} selected; wall and CPU seconds (CPU of all processes)", flush=True)
    reference = fraction_free = targets_rows = None

    def chosen():
        # The selection of the equations as veldra-reduce solves them (job.exact_equations).
        at_one = job.exact_equations(system)
        return [at_one[k] for k in veldra_multi.select_equations(at_one, ids, 1)]

    for way in args.ways.split(","):
        if way == "fraction-free":
            wall, cpu, rows = timed(lambda: veldra_multi.solve_ibps(selected, False))
            fraction_free = rows
            print(f"  solve_ibps                 {wall:7.2f} wall {cpu:7.2f} CPU", flush=True)
            continue
        if way.startswith("threads"):
            threads = int(way[7:])
            wall, cpu, rows = timed(lambda: veldra_multi.solve_ibps_parallel(selected, threads))
            same = " same rows" if rows == fraction_free else " ROWS DIFFER"
            print(f"  solve_ibps_parallel, {threads} threads {wall:7.2f} wall {cpu:7.2f} CPU{same}",
                  flush=True)
            continue
        if way.startswith("modular"):
            # veldra-reduce's modular exact stage: the same, its images on N cores.
            spread = exact_worker.Spread.on_cores(int(way[7:]))
            wall, cpu, solved = timed(lambda: job.solve("sym", system, None, False, chosen(),
                                                        spread=spread, keep=ids))
            same = "" if targets_rows is None else \
                (" same rows up to sign" if same_up_to_sign(solved.rows, targets_rows)
                 else " ROWS DIFFER")
            s = solved.summary
            print(f"  veldra-reduce's modular, {spread.text():<11} {wall:7.2f} wall "
                  f"{cpu:7.2f} CPU; "
                  f"{s['primes']} primes, images {s['image_cpu_seconds']:.2f} CPU, peak RSS MiB "
                  f"{s['peak_rss_kib']['combining'] >> 10} combining, "
                  f"{max(s['peak_rss_kib']['workers']) >> 10} per worker{same}", flush=True)
            continue
        if way.startswith("targets"):
            # veldra-reduce's exact stage (reduce.solve): the scale set to 1 where the family has
            # one, the targets' rows and those they need alone reduced, on N threads.
            threads = int(way[7:])
            wall, cpu, rows = timed(lambda: job.solve("sym", system, None, False, chosen(),
                                                      threads=threads, keep=ids))
            targets_rows = rows
            kept = set(ids)
            same = "" if fraction_free is None else \
                (" same rows" if [r for r in rows if r[1]] == [r for r in fraction_free
                                                                if r[0] in kept] else " ROWS DIFFER")
            print(f"  veldra-reduce's, {threads} thread{'s' * (threads > 1)} "
                  f"{wall:7.2f} wall {cpu:7.2f} CPU{same}", flush=True)
            continue
        if way == "in-process":
            wall, cpu, rows = timed(lambda: veldra_multi.solve_ibps_modular(selected, False))
            reference = rows
            print(f"  solve_ibps_modular         {wall:7.2f} wall {cpu:7.2f} CPU", flush=True)
            continue
        spread = exact_worker.Spread(mpi=int(way[3:])) if way.startswith("mpi") else \
            exact_worker.Spread(jobs=int(way[4:]))
        try:
            wall, cpu, solved = timed(lambda: exact_worker.solve(veldra_multi, selected, spread))
        except exact_worker.WorkerError as error:
            print(f"  veldra-exact, {spread.text():<12} {error}", flush=True)
            continue
        s = solved.summary
        same = "" if reference is None else (" same rows" if solved.rows == reference else " ROWS DIFFER")
        files = solved.io_seconds + s["read_seconds"] + s["write_seconds"]
        rss = [s["peak_rss_kib"]["combining"] >> 10, *(k >> 10 for k in s["peak_rss_kib"]["workers"])]
        print(f"  veldra-exact, {spread.text():<12} {wall:7.2f} wall {cpu:7.2f} CPU; "
              f"{s['primes']} primes ({s['dropped']} dropped, {s['computed']} computed), images "
              f"{s['image_cpu_seconds']:.2f} CPU, combination {s['combine_cpu_seconds']:.2f} CPU, "
              f"files {files:.2f}, worker wall {s['wall_seconds']:.2f}; peak RSS MiB {rss}{same}",
              flush=True)


if __name__ == "__main__":
    main()
