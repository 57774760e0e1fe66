"""veldra-reduce --at (veldra_ibp/point.py and its run in reduce.py): reductions at a rational
point, exact in the variables left symbolic, are the family's exact reductions evaluated there;
every format says where it was made and veldra-results reads it back; bad values stop the run in
one line before any work, and a point where the reduction is not the family's stops it with a
WARNING and exit status 1."""

import json
import subprocess
import sys
from fractions import Fraction

import pytest

from veldra_ibp import export, output
from veldra_ibp import reduce as reduce_module

BOX_TARGETS = ["--target", "2,1,1,1", "--target", "1,1,1,-1", "--target", "0,0,1,1",
               "--target", "3,3,3,1", "--sector", "1,0,1,0", "--dots", "1", "--numerators",
               "1"]
# Sectors mapped onto others by a symmetry whose images carry a factor -s.
MAPPED_TARGETS = ["--target", "0,-1,1,1,1,0,1,0,0", "--target", "1,-1,1,1,1,1,0,0,0",
                  "--target", "2,1,1,1,1,1,1,-1,0", "--dots", "0"]
ARGUMENTS = {"box": BOX_TARGETS, "boxst": BOX_TARGETS, "doubleboxst": MAPPED_TARGETS}
# Values for the variables a run leaves symbolic, where the two files are compared.
LATER = {"d": Fraction(29, 7), "s": Fraction(-11, 13), "t": Fraction(5, 3)}


@pytest.fixture(scope="module")
def reduce_job():
    pytest.importorskip("veldra_num")
    pytest.importorskip("veldra_multi")
    return reduce_module


def run(reduce_job, capsys, *args):
    """(stdout, stderr, exit code) of one run, seed 7."""
    code = 0
    try:
        reduce_job.main(["--seed", "7", *args])
    except SystemExit as stop:
        code = stop.code
    out, err = capsys.readouterr()
    return out, err, code


EXACT = {}


def exact_document(reduce_job, capsys, tmp_path_factory, family):
    """The family's exact reductions of its targets, from a run without --at (once a family)."""
    if family not in EXACT:
        path = tmp_path_factory.mktemp("exact") / f"{family}.json"
        out, _, code = run(reduce_job, capsys, "--family", family, "--module", "sym",
                           "--output", str(path), *ARGUMENTS[family])
        assert code in (0, "veldra-reduce: 1 target is not reduced: the seeds do not reach it "
                           "(see above)") and "FAILED" not in out, out
        EXACT[family] = output.read(path)
    return EXACT[family]


def at_run(reduce_job, capsys, path, family, at, *more):
    out, err, code = run(reduce_job, capsys, "--family", family, "--at", at, "--output",
                         str(path), *ARGUMENTS[family], *more)
    reached = 0 if family == "doubleboxst" else \
        "veldra-reduce: 1 target is not reduced: the seeds do not reach it (see above)"
    assert code == reached and "FAILED" not in out and "WARNING" not in out, out + err
    return out


CASES = [
    ("boxst", "d=37/10,s=-3,t=-5", (), []),
    ("boxst", "37/10", ("s", "t"), []),
    ("boxst", "s=-3,t=-5", ("d",), []),
    ("boxst", "d=37/10,t=-5/7", ("s",), []),
    ("boxst", "d=37/10,t=-5/7", ("s",), ["--no-select", "--form", "expanded"]),
    ("box", "d=37/10", (), []),
    # coefficients of the reduction vanish at d = 8, and it keeps a generic d's pivots
    ("box", "d=8", (), []),
    # the system made in Python (the C++ generator numbers by the default rule)
    ("box", "d=37/10", (), ["--prefer", "dots"]),
    ("doubleboxst", "s=-3,t=-5", ("d",), []),
    ("doubleboxst", "d=37/10,t=-5", ("s",), []),
    ("doubleboxst", "d=-7/2,s=3,t=-1/2", (), []),
]


@pytest.mark.parametrize("family, at, remaining, more", CASES)
def test_the_reductions_at_a_point_are_the_exact_ones_there(reduce_job, capsys, tmp_path,
                                                            tmp_path_factory, family, at,
                                                            remaining, more):
    exact = exact_document(reduce_job, capsys, tmp_path_factory, family)
    path = tmp_path / "at.json"
    out = at_run(reduce_job, capsys, path, family, at, *more)
    assert "'s reductions of " in out and "equal veldra_num's there" in out
    (result,) = output.read(path).results
    given = reduce_module.given_values(at)
    assert dict(result.at) == given and result.variables == remaining
    assert result.module == ("veldra" if set(remaining) <= {"d"} else "veldra_multi")
    (reference,) = exact.results
    assert result.masters == reference.masters
    # veldra-results --at: the exact file at every value, the file of --at at the others
    everything = {**given, **{name: LATER[name] for name in remaining}}
    later = {name: LATER[name] for name in remaining}
    ours = list(export.result_lines(result, later if remaining else None))
    theirs = list(export.result_lines(reference, everything))
    assert ours[1:] == theirs[1:] and len(ours) == len(reference.reductions) + 1


COMBINATIONS = ["2*I(1,1,1,1) - s/(d-4)*I(2,1,1,1)", "(d-3)/(s+t)*I(1,1,1,-1) + I(0,0,1,1)",
                "I(2,1,1,1)"]


@pytest.mark.parametrize("at, remaining", [("d=37/10,s=-3,t=-5", ()), ("d=37/10,s=-3", ("t",)),
                                           ("s=-3", ("d", "t"))])
def test_combinations_at_a_point_are_the_exact_ones_there(reduce_job, capsys, tmp_path, at,
                                                          remaining):
    targets = tmp_path / "targets.txt"
    targets.write_text("\n".join(COMBINATIONS) + "\n")
    exact_path, at_path = tmp_path / "exact.json", tmp_path / "at.json"
    common = ["--family", "boxst", "--targets", str(targets)]
    out, err, code = run(reduce_job, capsys, *common, "--module", "sym", "--output",
                         str(exact_path))
    assert code == 0 and "FAILED" not in out, out + err
    out, err, code = run(reduce_job, capsys, *common, "--at", at, "--output", str(at_path))
    assert code == 0 and "FAILED" not in out and "WARNING" not in out, out + err
    (result,), (reference,) = output.read(at_path).results, output.read(exact_path).results
    given = reduce_module.given_values(at)
    later = {name: LATER[name] for name in remaining}
    ours = list(export.result_lines(result, later if remaining else None))
    theirs = list(export.result_lines(reference, {**given, **later}))
    assert ours[1:] == theirs[1:] and len(ours) == len(COMBINATIONS) + 1


def test_a_combination_with_a_pole_at_the_point_is_one_line(reduce_job, capsys, tmp_path):
    targets = tmp_path / "targets.txt"
    targets.write_text("1/(d-5)*I(1,1,1,1)\n")
    out, err, code = run(reduce_job, capsys, "--family", "boxst", "--targets", str(targets),
                         "--at", "d=5")
    assert code != 0 and "Traceback" not in out + err
    assert "pole" in (code if isinstance(code, str) else out + err)


FORMAT_CASES = [(family, at, suffix) for family, at in [("boxst", "d=37/10,s=-3,t=-5"),
                                                        ("boxst", "d=37/10,s=-3")]
                for suffix in ["txt", "m", "frm", "h"]]


@pytest.mark.parametrize("family, at, suffix", FORMAT_CASES)
def test_every_format_says_the_point_and_is_that_of_the_json_file(reduce_job, capsys,
                                                                   tmp_path, family, at,
                                                                   suffix):
    saved, written = tmp_path / "at.json", tmp_path / f"at.{suffix}"
    at_run(reduce_job, capsys, saved, family, at)
    at_run(reduce_job, capsys, written, family, at)
    data = json.loads(saved.read_text())
    # compact where a variable stays symbolic (the default form of a family with invariants)
    compact = data["results"][0].get("form") == "compact"
    assert compact == (at == "d=37/10,s=-3")
    assert data["version"] == (output.COMPACT_VERSION if compact else output.AT_VERSION)
    assert data["results"][0]["at"] == {name: str(value) for name, value in
                                        reduce_module.given_values(at).items()}
    point = export.point_text(*zip(*reduce_module.given_values(at).items()))
    assert f"exact at {point}" in written.read_text()
    converted = tmp_path / f"converted.{suffix}"
    done = subprocess.run([sys.executable, "-m", "veldra_ibp.results", str(saved), "--output",
                           str(converted)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert converted.read_bytes() == written.read_bytes()
    again = tmp_path / "again.json"
    output.write(again, output.read(saved))
    assert again.read_bytes() == saved.read_bytes()


def test_the_forms_of_a_point(reduce_job, capsys, tmp_path):
    numbers, in_t = tmp_path / "numbers.m", tmp_path / "in_t.frm"
    at_run(reduce_job, capsys, numbers, "boxst", "d=37/10,s=-3,t=-5")
    at_run(reduce_job, capsys, in_t, "boxst", "d=37/10,s=-3")
    assert ("  I[boxst, 2, 1, 1, 1] -> -13/30*I[boxst, 1, 1, 1, 1] - "
            "182/8625*I[boxst, 0, 1, 0, 1],") in numbers.read_text().splitlines()
    lines = in_t.read_text().splitlines()
    assert "Symbols t, boxst;" in lines and "   + rat(-13, 30)*I(boxst, 1, 1, 1, 1)" in lines


@pytest.mark.parametrize("at, values, code, line", [
    ("d=37/10,s=-3", "t=-5", 0, "  I(2,1,1,1) = -13/30 * I(1,1,1,1) - 182/8625 * I(0,1,0,1)"),
    ("d=37/10,s=-3", "t=1/2,s=1", 2, "--at: s has a value already: the results were made at "
                                     "d = 37/10, s = -3"),
    ("d=37/10,s=-3", "d=1", 2, "--at: d has a value already: the results were made at "
                               "d = 37/10, s = -3"),
    ("d=37/10,s=-3", "x=1", 2, "--at: no value of t"),
    ("d=37/10,s=-3,t=-5", "x=1", 2, "--at: the coefficients are numbers already: the results "
                                    "were made at d = 37/10, s = -3, t = -5"),
    ("d=37/10,s=-3,t=-5", "t=2", 2, "--at: t has a value already"),
])
def test_veldra_results_at_on_a_file_made_at_a_point(reduce_job, capsys, tmp_path, at, values,
                                                     code, line):
    path = tmp_path / "at.json"
    at_run(reduce_job, capsys, path, "boxst", at)
    done = subprocess.run([sys.executable, "-m", "veldra_ibp.results", str(path), "--at",
                           values], capture_output=True, text=True)
    assert done.returncode == code
    if code:
        assert done.stdout == "" and len(done.stderr.splitlines()) == 1
        assert done.stderr.startswith(f"veldra-results: {path}: {line}")
    else:
        assert line in done.stdout.splitlines()


@pytest.mark.parametrize("family, args, message", [
    ("boxst", ["--at", "x=1"], "--at x=1: x is no variable of the boxst family (d, s, t)"),
    ("box", ["--at", "s=-3"], "--at s=-3: s is no variable of the box family (d)"),
    ("boxst", ["--at", "d=1,u=2,v=3"], "--at d=1,u=2,v=3: u, v are no variables of the boxst "
                                       "family (d, s, t)"),
    ("boxst", ["--at", "s=1,s=2"], "--at s=1,s=2: s is given twice"),
    ("boxst", ["--at", "s=abc"], "--at s=abc: 'abc' is not a rational number like 37/10"),
    ("boxst", ["--at", "s=1/0"], "--at s=1/0: '1/0' is not a rational number like 37/10"),
    ("boxst", ["--at", "s=,t=1"], "--at s=,t=1: 's=' is not NAME=VALUE"),
    ("boxst", ["--at", "1e99999"], "--at 1e99999: '1e99999' is a number of over 4300 digits"),
    ("boxst", ["--at", "t=1000003"], "--at t=1000003: t = 1000003: a multiple of 1000003 or a "
                                     "fraction over one"),
    ("box", ["--at", "-1/2000006"], "--at -1/2000006: d = -1/2000006: a multiple of 1000003"),
    ("boxst", ["--at", "d=3", "--d", "5"], "--at and --d: give the value of d in --at"),
    ("box", ["--at", "3", "--module", "num"], "--at reduces exactly and checks with veldra_num: "
                                              "it does not go with --module num"),
    ("boxst", ["--at", "3", "--exact", "modular"], "--at solves at the point fraction-free: it "
                                                   "does not go with --exact modular or --mpi"),
])
def test_bad_values_stop_the_run_in_one_line(reduce_job, capsys, family, args, message):
    out, err, code = run(reduce_job, capsys, "--family", family, *args)
    assert code == 2 and out == ""
    assert len(err.splitlines()) == 1 and err.startswith(f"veldra-reduce: error: {message}")


@pytest.mark.parametrize("family, at, difference", [
    ("box", "6", "d = 6 is special for this system: against a generic d, other master integrals"),
    ("box", "d=4", "d = 4 is special for this system: against a generic d, "),
    ("boxst", "d=4,s=-3,t=-5", "d = 4, s = -3, t = -5 is special for this system"),
    ("boxst", "s=0", "s = 0 is special for this system: against a generic point, 1 master "
                     "integrals instead of 3"),
    ("boxst", "d=37/10,t=0", "d = 37/10, t = 0 is special for this system"),
])
def test_a_point_where_the_reduction_is_not_the_familys_stops_the_run(reduce_job, capsys,
                                                                     tmp_path, family, at,
                                                                     difference):
    path = tmp_path / "at.json"
    out, _, code = run(reduce_job, capsys, "--family", family, "--at", at, "--output", str(path))
    assert code == ("veldra-reduce: the point of --at is special for this system (see above); "
                    "nothing was reduced at it")
    warning = [line for line in out.splitlines() if line.startswith("WARNING")]
    assert len(warning) == 1 and warning[0].startswith(f"WARNING    {difference}")
    assert "the reduction there is not the family's reduction at it" in warning[0]
    assert "target " not in out and not path.exists()


def test_a_point_with_a_generic_points_pivots_is_the_familys(reduce_job, capsys, tmp_path):
    out = at_run(reduce_job, capsys, tmp_path / "at.json", "box", "8")
    assert ("note       at d = 8, 6 rows with other nonzero entries, with the pivots of a "
            "generic d: coefficients of the family's reduction vanish there") in out


def test_a_wrong_selection_fails_the_check(reduce_job, capsys, monkeypatch):
    monkeypatch.setattr(reduce_job, "target_ids", lambda system, targets: [])
    out, _, code = run(reduce_job, capsys, "--family", "boxst", "--at", "d=37/10,s=-3,t=-5")
    assert "FAILED     veldra's reductions of 1 of 1 target at d = 37/10, s = -3, t = -5, " \
        "modulo 1000003, differ from veldra_num's there" in out
    assert code == "veldra-reduce: the check failed (see above)"


@pytest.mark.parametrize("digits, code", [(400, 0), (4000, 2)])
def test_values_of_many_digits(reduce_job, tmp_path, digits, code):
    """Integers past 64 bits go to veldra_multi; results past what Python writes as text stop
    the run in one line."""
    path = tmp_path / "at.json"
    done = subprocess.run([sys.executable, "-m", "veldra_ibp.reduce", "--family", "box", "--at",
                           f"d={10 ** digits}/7", "--seed", "3", "--output", str(path)],
                          capture_output=True, text=True)
    assert done.returncode == code, done.stderr
    if code:
        assert done.stderr == ("veldra-reduce: error: at these values the coefficient of "
                               "I(0,1,0,1) in I(2,1,1,1) has a number of over 4300 digits, which "
                               "cannot be written out; give values of fewer digits\n")
        assert not path.exists()
    else:
        assert "veldra_multi's reductions of 1 target at d = " in done.stdout
        (result,) = output.read(path).results
        assert dict(result.at) == {"d": Fraction(10 ** digits, 7)}


def test_a_point_in_the_command_line(reduce_job):
    """A negative d right after --at, as for --d; the run prints the values as given."""
    done = subprocess.run([sys.executable, "-m", "veldra_ibp.reduce", "--family", "box",
                           "--at", "-37/10", "--seed", "3", "--quiet"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "at         d = -37/10: the reductions there, numbers" in done.stdout.splitlines()
