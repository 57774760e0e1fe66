"""The exact stage from modular images in several processes: veldra-exact (written systems,
read rows, --jobs, MPI ranks) gives the rows of veldra_multi.solve_ibps_modular whatever the
number of processes, drops an unlucky prime there too, and veldra-reduce's outputs are the same
bytes with --exact modular in any number of processes as with fraction-free elimination."""

import os
import random
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

veldra_multi = pytest.importorskip("veldra_multi")
from veldra_multi import MultiPoly as M  # noqa: E402

from veldra_ibp import exact_worker  # noqa: E402
from veldra_ibp.exact_worker import Spread  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
V = ("d", "s", "t")
# The first prime the modular solve takes, the largest below 2^63.
FIRST_PRIME = 2 ** 63 - 25


def random_system(rng, bits, count=7):
    system = []
    for _ in range(count):
        equation = {}
        for k in rng.sample(range(-2, 9), rng.randint(1, 4)):
            terms = {tuple(rng.randint(0, 2) for _ in V): rng.randint(-2 ** bits, 2 ** bits)
                     for _ in range(rng.randint(1, 3))}
            equation[k] = M(V, terms)
        system.append(equation)
    return system


def unlucky_system():
    """The first prime divides the leading coefficient of a pivot's coefficient: its image has
    a term fewer, a less generic structure, and is dropped."""
    d, s, t = (M(V, {e: 1}) for e in [(1, 0, 0), (0, 1, 0), (0, 0, 1)])
    return [{1: d * s * FIRST_PRIME + t + 3, 2: s - 2, 3: d}, {1: s, 3: t - 1}]


def boxst_selection():
    from veldra_ibp import family_system
    system = family_system("boxst", 1, 1)
    return system.multi_equations(M)


@pytest.fixture(scope="module")
def program():
    path = exact_worker.program_path(veldra_multi)
    if path is None:
        pytest.skip("veldra-exact is not built")
    return path


@pytest.mark.parametrize("case", ["random 3 bits", "random 200 bits", "unlucky first prime",
                                  "boxst 1:1"])
def test_worker_rows_equal_solve_ibps_modular_in_any_number_of_processes(program, case):
    seed = random.randrange(2 ** 32)
    rng = random.Random(seed)
    system = {"random 3 bits": lambda: random_system(rng, 3),
              "random 200 bits": lambda: random_system(rng, 200),
              "unlucky first prime": unlucky_system,
              "boxst 1:1": boxst_selection}[case]()
    expected = veldra_multi.solve_ibps_modular(system)
    summaries = []
    for jobs in (1, 2, 3):
        solved = exact_worker.solve(veldra_multi, system, Spread(jobs=jobs))
        assert solved.rows == expected, f"seed {seed}, {jobs} processes"
        summaries.append({k: solved.summary[k] for k in ("primes", "combined", "dropped")})
        assert len(solved.summary["peak_rss_kib"]["workers"]) == jobs
    assert summaries[0] == summaries[1] == summaries[2], f"seed {seed}"
    if case == "unlucky first prime":
        assert summaries[0]["dropped"] == 1


@pytest.mark.parametrize("case", ["random 200 bits", "unlucky first prime", "boxst 1:1"])
def test_worker_gives_the_wanted_rows_alone(program, case):
    """With keep, the rows of the wanted pivots are those of the whole solve and the others
    empty, in processes and MPI ranks as in solve_ibps_modular. An unlucky prime whose lost
    term is in a wanted row is still dropped."""
    seed = random.randrange(2 ** 32)
    rng = random.Random(seed)
    system = {"random 200 bits": lambda: random_system(rng, 200),
              "unlucky first prime": unlucky_system,
              "boxst 1:1": boxst_selection}[case]()
    whole = veldra_multi.solve_ibps_modular(system)
    pivots = [pivot for pivot, _ in whole]
    if case == "unlucky first prime":
        keep = [2]  # the row that holds the unlucky prime's lost term
    else:
        keep = rng.sample(pivots, len(pivots) // 3) + [10 ** 6]  # and an id that is no pivot
    expected = [(pivot, row if pivot in keep else {}) for pivot, row in whole]
    assert veldra_multi.solve_ibps_modular(system, keep=keep) == expected, f"seed {seed}"
    spreads = [Spread(jobs=1), Spread(jobs=2), Spread(jobs=1, threads=3), Spread(jobs=2, threads=2)]
    if not mpi_available(program):
        spreads += [Spread(mpi=2), Spread(mpi=3, threads=2)]
    for spread in spreads:
        solved = exact_worker.solve(veldra_multi, system, spread, keep=keep)
        assert solved.rows == expected, f"seed {seed}, {spread.text()}"
        if case == "unlucky first prime":
            assert solved.summary["dropped"] == 1


def test_the_worker_tells_how_far_the_image_combined_next_is(program):
    """With a progress callable, veldra-exact reports each pass of the image combined next, in
    order, from start to end, as the modules report theirs; the rows stay the same."""
    system = boxst_selection()
    expected = veldra_multi.solve_ibps_modular(system)
    spreads = [Spread(jobs=1), Spread(jobs=2), Spread(jobs=2, threads=2)]
    if not mpi_available(program):
        spreads += [Spread(mpi=2), Spread(mpi=2, threads=2)]
    for spread in spreads:
        calls = []
        solved = exact_worker.solve(veldra_multi, system, spread,
                                    progress=lambda *call: calls.append(call))
        assert solved.rows == expected, spread.text()
        phases = list(dict.fromkeys(phase for phase, _, _ in calls))
        assert phases[:2] == ["image 1: forward elimination", "image 1: back substitution"], \
            spread.text()
        for phase in phases:
            counts = [(done, total) for p, done, total in calls if p == phase]
            assert counts[0][0] == 0 and all(done <= total for done, total in counts), phase
            assert [done for done, _ in counts] == sorted(done for done, _ in counts), phase
        # The first image is combined, so its passes were reported to the end.
        assert [c for c in calls if c[0] == phases[1]][-1][1:] == (len(expected),) * 2


def test_progress_lines_are_those_of_solve_ibps_modular(program, capfd):
    system = unlucky_system()
    veldra_multi.solve_ibps_modular(system, True)
    expected = capfd.readouterr().out
    assert expected.startswith(f"Prime 1: {FIRST_PRIME} combined\n")
    for jobs in (1, 2):
        exact_worker.solve(veldra_multi, system, Spread(jobs=jobs), verbose=True)
        assert capfd.readouterr().out == expected


def test_written_systems_read_back_by_the_worker_unchanged(program, tmp_path):
    """Coefficients of 300 bits, negative ones too, go through write_system, veldra-exact and
    read_rows unchanged: the rows are solve_ibps_modular's. A system without polynomials has
    no rows."""
    rng = random.Random(5)
    system = random_system(rng, 300, 5)
    solved = exact_worker.solve(veldra_multi, system, Spread(jobs=1))
    assert solved.rows == veldra_multi.solve_ibps_modular(system)
    for nothing in ([], [{}], [{1: M(V)}]):
        assert exact_worker.solve(veldra_multi, nothing, Spread(jobs=2)).rows == []


@pytest.mark.parametrize("content, message", [
    (b"", "truncated"),
    (b"veldra-exact 2\nR", "truncated"),
    (b"veldra-exact 9\nR\x01\x01d\x00", "a veldra-exact file of another version"),
    (b"\x89PNG\r\n\x1a\n......", "not a veldra-exact file"),
    (b"veldra-exact 2\nS\x01\x01d\x00", "a file of a system, not of rows"),
    (b"veldra-exact 2\nR\x01\x01d\x01\x02\x01\x02\x01\x00", "truncated"),
    (b"veldra-exact 2\nR\x01\x01d\x01\x02\x01\x02\x02\x00\x04\x01\x04",
     "a polynomial whose terms are out of order"),
    (b"veldra-exact 2\nR\x01\x01d\x00x", "bytes after the last row"),
])
def test_read_rows_refuses_a_file_it_did_not_write_in_one_line(tmp_path, content, message):
    path = tmp_path / "rows"
    path.write_bytes(content)
    with pytest.raises(ValueError) as error:
        veldra_multi.read_rows(str(path))
    assert str(error.value) == f"{path}: {message}"


def test_write_system_and_read_rows_say_what_is_wrong(tmp_path):
    with pytest.raises(OSError, match="cannot open it"):
        veldra_multi.read_rows(str(tmp_path / "missing"))
    with pytest.raises(OSError, match="cannot create it"):
        veldra_multi.write_system(unlucky_system(), str(tmp_path / "no" / "such"))
    with pytest.raises(ValueError, match="no polynomial"):
        veldra_multi.write_system([], str(tmp_path / "system"))
    with pytest.raises(OverflowError):
        veldra_multi.write_system([{1: M(V, {(2 ** 70, 0, 0): 1})}], str(tmp_path / "system"))


def test_the_worker_refuses_a_bad_system_in_one_line(program, tmp_path):
    path = tmp_path / "system"
    path.write_bytes(b"not a system")
    result = subprocess.run([program, "--jobs", "2", str(path), str(tmp_path / "rows")],
                            capture_output=True, text=True)
    assert result.returncode == 1
    assert result.stderr == f"veldra-exact: {path}: not a veldra-exact file\n"
    assert not (tmp_path / "rows").exists()


# ---- veldra-reduce ----------------------------------------------------------------------------

def reduce_run(tmp_path, name, *args):
    """The bytes of the JSON and Mathematica outputs of one run, and its standard output."""
    outputs = []
    for suffix in ("json", "m"):
        path = tmp_path / f"{name}.{suffix}"
        result = subprocess.run([sys.executable, "-m", "veldra_ibp.reduce", "--seed", "3",
                                 "--module", "sym", "--output", str(path), *args],
                                capture_output=True, text=True, cwd=ROOT)
        assert result.returncode == 0, result.stdout + result.stderr
        outputs.append(path.read_bytes())
    return outputs, result.stdout


@pytest.mark.parametrize("family", [
    ["--family", "boxst", "--sector", "1,1,1,1"],
    ["--family", "doubleboxst", "--dots", "1", "--numerators", "1"],
    ["--family", "boxst", "--sector", "1,1,1,1", "--no-select"],
])
def test_reduce_writes_the_same_bytes_in_any_number_of_processes(program, tmp_path, family):
    reference, _ = reduce_run(tmp_path, "fraction-free", *family, "--exact", "fraction-free",
                              "--jobs", "1")
    for jobs, spread in [("1", "1 process"), ("2", "2 processes"),
                         ("5", "2 processes of 2 threads each")]:
        outputs, out = reduce_run(tmp_path, f"jobs{jobs}", *family, "--exact", "modular",
                                  "--jobs", jobs)
        assert outputs == reference, f"--jobs {jobs}"
        assert f"from images modulo primes in {spread}," in out
        assert "confirmed" in out and "peak RSS" in out
    for jobs in ("2", "3"):
        outputs, out = reduce_run(tmp_path, f"threads{jobs}", *family, "--jobs", jobs)
        assert outputs == reference, f"fraction-free, --jobs {jobs}"
        assert "from images modulo primes" not in out


def mpi_available(program):
    if shutil.which("mpiexec") is None:
        return "mpiexec is not installed (Debian: openmpi-bin, libopenmpi-dev)"
    features = subprocess.run([program, "--features"], capture_output=True, text=True).stdout
    if features.split() != ["mpi"]:
        return "veldra-exact was built without MPI"
    return None


def test_mpi_ranks_write_the_same_bytes_as_one_process(program, tmp_path):
    reason = mpi_available(program)
    if reason:
        pytest.skip(reason)
    family = ["--family", "doubleboxst", "--dots", "1", "--numerators", "1"]
    reference, _ = reduce_run(tmp_path, "one", *family, "--exact", "modular", "--jobs", "1")
    outputs, out = reduce_run(tmp_path, "mpi", *family, "--mpi", "2")
    assert outputs == reference
    assert "from images modulo primes in 2 MPI ranks," in out
    outputs, out = reduce_run(tmp_path, "mpi-threads", *family, "--mpi", "2", "--jobs", "2")
    assert outputs == reference
    assert "from images modulo primes in 2 MPI ranks of 2 threads each," in out


def test_mpi_ranks_give_the_rows_and_drop_the_unlucky_prime(program, capfd):
    reason = mpi_available(program)
    if reason:
        pytest.skip(reason)
    system = unlucky_system()
    expected = veldra_multi.solve_ibps_modular(system, True)
    lines = capfd.readouterr().out
    for ranks in (1, 3):
        solved = exact_worker.solve(veldra_multi, system, Spread(mpi=ranks), verbose=True)
        assert solved.rows == expected
        assert solved.summary["dropped"] == 1
        assert len(solved.summary["peak_rss_kib"]["workers"]) == max(ranks - 1, 1)
        assert capfd.readouterr().out == lines


@pytest.mark.parametrize("args, message", [
    (["--family", "boxst", "--mpiexec", "srun"], "--mpiexec goes with --mpi"),
    (["--family", "boxst", "--mpi", "2", "--exact", "fraction-free"],
     "--mpi goes with --exact modular"),
    (["--family", "box", "--exact", "modular"],
     "--exact modular: only a family with invariants is solved from modular images"),
    (["--family", "boxst", "--module", "num", "--jobs", "2"],
     "--jobs: the exact stage runs with --module sym or both"),
    (["--family", "boxst", "--jobs", "0"], "argument --jobs: 0 is not a positive number"),
    (["--family", "boxst", "--mpi", "2", "--mpiexec", "no-such-launcher"],
     "--mpiexec: no-such-launcher not found"),
])
def test_reduce_refuses_a_bad_spread_in_one_line_before_any_work(program, args, message):
    result = subprocess.run([sys.executable, "-m", "veldra_ibp.reduce", *args],
                            capture_output=True, text=True, cwd=ROOT)
    if "--mpiexec" in args and "--mpi" in args and mpi_available(program):
        message = "MPI is not available"
    assert result.returncode == 2
    assert message in result.stderr.splitlines()[-1]
    assert result.stdout == ""


@pytest.mark.parametrize("launcher, ended", [
    ("false", "exit status 1"),
    ("sh -c 'kill -9 $$'", "killed by signal 9"),
])
def test_a_failing_launcher_ends_the_run_in_one_line(program, launcher, ended):
    reason = mpi_available(program)
    if reason:
        pytest.skip(reason)
    result = subprocess.run([sys.executable, "-m", "veldra_ibp.reduce", "--family", "boxst",
                             "--module", "sym", "--mpi", "2", "--mpiexec", launcher],
                            capture_output=True, text=True, cwd=ROOT)
    assert result.returncode == 1
    name = launcher.split()[0]
    assert result.stderr == f"veldra-reduce: the exact stage failed ({name}, {ended}): no message\n"
