"""CPU seconds of veldra-reduce's stages in one run (process time, so that other work on the
machine does not count; the wall time is printed as well).

    scripts/python bench/stage_times.py --family bench/families/diamond2.toml \
        --targets /tmp/d2.txt --module sym --seed 1 --quiet --output /tmp/d2.json

Arguments are veldra-reduce's. Stages: generate (generate_system), solve (every solve, numeric and
exact), targets (report: masters and the targets' reductions), check, write (export.write).
"""

import sys
import time

from veldra_ibp import export
from veldra_ibp import reduce as job

TIMES = {}


def timed(name, function):
    def run(*args, **kwargs):
        start = time.process_time()
        try:
            return function(*args, **kwargs)
        finally:
            TIMES[name] = TIMES.get(name, 0) + time.process_time() - start
    return run


def main(argv):
    job.generate_system = timed("generate", job.generate_system)
    job.solve = timed("solve", job.solve)
    job.report = timed("targets", job.report)
    job.check = timed("check", job.check)
    export.write = timed("write", export.write)
    cpu, wall = time.process_time(), time.time()
    try:
        job.main(argv)
    finally:
        stages = ", ".join(f"{name} {seconds:.2f}" for name, seconds in TIMES.items())
        print(f"cpu {time.process_time() - cpu:.2f} s ({stages}); wall {time.time() - wall:.2f} s",
              file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1:])
