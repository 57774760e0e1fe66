"""The exact stage through the program veldra-exact: the system goes to a file
(veldra_multi.write_system), veldra-exact solves it from its images modulo primes in --jobs
processes or as MPI ranks under mpiexec, and its rows come back (veldra_multi.read_rows), the
rows of veldra_multi.solve_ibps_modular whatever the number of processes."""

import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

PROGRAM = "veldra-exact"
# veldra-exact hands out two images at first, so cores are split into two processes.
FIRST_IMAGES = 2


class WorkerError(Exception):
    """veldra-exact is missing, cannot run as asked, or failed: a one-line message."""


@dataclass
class Spread:
    """How the images are computed: jobs processes on this machine, or mpi ranks (rank 0
    combines) started by the launcher mpiexec (a command line, e.g. "srun" or "mpiexec
    --hostfile hosts"); each image's back substitution on threads threads."""
    jobs: int = 1
    mpi: int | None = None
    mpiexec: str = "mpiexec"
    threads: int = 1

    @classmethod
    def on_cores(cls, cores):
        """cores of this machine as processes and threads: each of the images in hand at first
        gets an equal share of them, the rest of a share idle (5 cores: 2 processes of 2
        threads); with fewer cores than two a process, one thread a process."""
        threads = max(1, cores // FIRST_IMAGES)
        return cls(jobs=cores // threads, threads=threads)

    def text(self):
        each = "" if self.threads == 1 else f" of {self.threads} threads each"
        if self.mpi is not None:
            return f"{self.mpi} MPI ranks{each}"
        return ("1 process" if self.jobs == 1 else f"{self.jobs} processes") + each


@dataclass
class Solved:
    rows: list
    summary: dict = field(default_factory=dict)
    io_seconds: float = 0.0  # writing the system and reading the rows, in this process


def default_jobs():
    """The cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not on Linux
        return os.cpu_count() or 1


def program_path(module):
    """veldra-exact beside the module's file (build/python, or site-packages once installed),
    else on PATH; None if neither."""
    beside = os.path.join(os.path.dirname(os.path.abspath(module.__file__)), PROGRAM)
    if os.path.isfile(beside) and os.access(beside, os.X_OK):
        return beside
    return shutil.which(PROGRAM)


def check_spread(module, spread):
    """The program's path, once it is found and can run as spread asks; WorkerError otherwise,
    before any work."""
    path = program_path(module)
    if path is None:
        raise WorkerError(f"{PROGRAM} not found beside {module.__name__} or on PATH; build it "
                          "with bash scripts/build.sh")
    if spread.mpi is None:
        return path
    features = subprocess.run([path, "--features"], capture_output=True, text=True).stdout.split()
    if "mpi" not in features:
        raise WorkerError(f"--mpi: MPI is not available: this {PROGRAM} was built without it "
                          "(install Open MPI, e.g. Debian's openmpi-bin and libopenmpi-dev, and "
                          "build again)")
    launcher = launcher_words(spread)[0]
    if shutil.which(launcher) is None:
        raise WorkerError(f"--mpiexec: {launcher} not found")
    return path


def launcher_words(spread):
    try:
        words = shlex.split(spread.mpiexec)
    except ValueError as error:
        raise WorkerError(f"--mpiexec {spread.mpiexec!r}: {error}")
    if not words:
        raise WorkerError("--mpiexec: give a command")
    return words


def mpi_environment():
    """The environment for mpiexec: Open MPI refuses to run as root unless told twice."""
    environment = dict(os.environ)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        environment.setdefault("OMPI_ALLOW_RUN_AS_ROOT", "1")
        environment.setdefault("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1")
    return environment


def command_line(path, spread, verbose, system_path, rows_path, report=False):
    files = [*(["--threads", str(spread.threads)] if spread.threads > 1 else []),
             *(["--verbose"] if verbose else []), *(["--report"] if report else []), system_path,
             rows_path]
    if spread.mpi is None:
        return [path, "--jobs", str(spread.jobs), *files], None
    words = launcher_words(spread)
    if os.path.basename(words[0]) in ("mpiexec", "mpirun", "orterun") and len(words) == 1:
        # Open MPI counts cores, not hyperthreads, and refuses more ranks than it finds.
        words += ["--oversubscribe"]
    return [*words, "-n", str(spread.mpi), path, "--mpi", *files], mpi_environment()


def failure(returncode, stderr_text, command):
    """The WorkerError of a run that failed: its first line of its own on standard error, else
    the launcher's first line, else how it ended."""
    lines = [line.strip() for line in stderr_text.splitlines() if line.strip()]
    ours = [line for line in lines if line.startswith(PROGRAM + ":")]
    if returncode is not None and returncode < 0:
        ended = f"killed by signal {-returncode}"
    else:
        ended = f"exit status {returncode}"
    said = (ours or lines or ["no message"])[0]
    return WorkerError(f"the exact stage failed ({os.path.basename(command[0])}, {ended}): {said}")


def solve(module, equations, spread, verbose=False, keep=None, progress=None):
    """The rows of module.solve_ibps_modular(equations, keep=keep) computed by veldra-exact as
    spread says, with its summary (primes, seconds, peak RSS per process). With verbose,
    veldra-exact's line per prime goes to standard output as it comes; progress, when given, is
    called (phase, done, total) as the image combined next gets on ("image 1: back
    substitution", rows done, rows), as the modules call a progress hook."""
    path = check_spread(module, spread)
    with tempfile.TemporaryDirectory(prefix="veldra-exact-") as folder:
        system_path, rows_path = os.path.join(folder, "system"), os.path.join(folder, "rows")
        start = time.perf_counter()
        try:
            module.write_system(equations, system_path, keep)
        except ValueError:  # no polynomial but zeros, so no variables: no rows
            return Solved([])
        io_seconds = time.perf_counter() - start
        command, environment = command_line(path, spread, verbose, system_path, rows_path,
                                            progress is not None)
        summary = None
        with open(os.path.join(folder, "stderr"), "w+") as errors:
            with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=errors, text=True,
                                  env=environment) as process:
                try:
                    for line in process.stdout:
                        if line.startswith("summary "):
                            summary = json.loads(line[len("summary "):])
                        elif line.startswith("progress ") and progress is not None:
                            done, total, phase = line[len("progress "):].rstrip("\n").split(" ", 2)
                            progress(phase, int(done), int(total))
                        elif verbose:
                            sys.stdout.write(line)
                            sys.stdout.flush()
                    process.wait()
                except BaseException:
                    process.kill()
                    raise
            errors.seek(0)
            if process.returncode != 0 or summary is None:
                raise failure(process.returncode, errors.read(), command)
        start = time.perf_counter()
        rows = module.read_rows(rows_path)
        io_seconds += time.perf_counter() - start
    return Solved(rows, summary, io_seconds)


def summary_text(solved, spread):
    """'2 primes: 2 combined, 0 dropped, confirmed at a random point; peak RSS 150 MiB
    combining, 120 MiB per worker at most; images 1.20 s CPU, combination 0.10 s, files
    0.20 s'."""
    s = solved.summary
    if not s:
        return ""  # no equations: veldra-exact did not run
    workers = s["peak_rss_kib"]["workers"]
    rss = f"peak RSS {s['peak_rss_kib']['combining'] >> 10} MiB"
    if spread.mpi is not None or spread.jobs > 1:
        rss += f" combining, {max(workers, default=0) >> 10} MiB per worker at most"
    files = solved.io_seconds + s["read_seconds"] + s["write_seconds"]
    primes = "1 prime" if s["primes"] == 1 else f"{s['primes']} primes"
    return (f"{primes}: {s['combined']} combined, {s['dropped']} dropped, confirmed at a "
            f"random point; {rss}; images {s['image_cpu_seconds']:.2f} s CPU, combination "
            f"{s['combine_cpu_seconds']:.2f} s, files {files:.2f} s")
