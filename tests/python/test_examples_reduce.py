"""The main job, veldra-reduce (veldra_ibp/reduce.py): its checks catch a special d, targets are followed through
symmetries, bad arguments stop it before any generation, and its --output files round-trip."""

import glob
import json
import os
import signal
import subprocess
import sys

import pytest

from veldra_ibp import PRIME, output, rational
from veldra_ibp import reduce as reduce_module

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


@pytest.fixture(scope="module")
def reduce_job():
    pytest.importorskip("veldra_num")
    return reduce_module


def run(reduce_job, capsys, *args):
    """(stdout, exit code) of one run on the box family."""
    code = 0
    try:
        reduce_job.main(["--family", "box", "--seed", "7", *args])
    except SystemExit as stop:
        code = stop.code
    return capsys.readouterr().out, code


# The exact box reduction has poles at d = 4 and 6 and zeros at d = 3 and 5 (e.g. I(2,1,1,1)
# = (d - 5)/3 I(1,1,1,1) + ...); 1000003 is 0 mod p, where a coefficient of the system vanishes.
@pytest.mark.parametrize("module", ["num", "python"])
@pytest.mark.parametrize("d", ["3", "4", "5", "6", "1000003"])
def test_a_forced_special_d_is_reported(reduce_job, capsys, module, d):
    out, code = run(reduce_job, capsys, "--module", module, "--d", d)
    assert code == 0
    # The comparison with a generic d finds it, whatever a look at the system's coefficients says.
    warning = f"WARNING    d = {int(d) % PRIME} is special for this system: against a generic d, "
    assert warning in out


SYMBOLIC_CHECKS = {
    (): "veldra's reductions of 1 target evaluated at the second d equal those of veldra_num's "
        "rows of the whole system there",
    ("--no-select",): "veldra's 130 rows evaluated at the second d equal veldra_num's there",
}


@pytest.mark.parametrize("select", SYMBOLIC_CHECKS, ids=["select", "no-select"])
@pytest.mark.parametrize("d", [None, "37/10", "123457"])
def test_a_generic_d_passes_the_check(reduce_job, capsys, d, select):
    out, code = run(reduce_job, capsys, *select, *([] if d is None else ["--d", d]))
    assert code == 0 and "WARNING" not in out and "FAILED" not in out
    assert "same rows, masters and nonzero entries as at the second d" in out
    assert SYMBOLIC_CHECKS[select] in out
    if d is None:
        assert "drawn at random with --seed 7" in out


@pytest.mark.parametrize("family, args", [
    ("box", ["--sector", "1,1,1,1", "--target", "0,1,1,1", "--target", "3,3,3,1"]),
    ("sunrise", ["--dots", "2", "--sector", "1,1,1"]),
    ("doublebox", ["--numerators", "0", "--target", "1,1,1,1,1,1,1,0,0"]),
])
@pytest.mark.parametrize("module", ["sym", "both"])
def test_selection_gives_the_whole_systems_results(reduce_job, capsys, tmp_path, family, module,
                                                   args):
    """The exact reductions and the masters from the selected equations are those of the whole
    system, whether veldra_num ran before (masters from its rows) or not (from the check's)."""
    common = ["--family", family, "--module", module, *args]
    _, selected = read_run(reduce_job, capsys, tmp_path, *common)
    _, whole = read_run(reduce_job, capsys, tmp_path, *common, "--no-select")
    assert selected == whole
    assert isinstance(whole.dots, int) and isinstance(whole.numerators, int)


def test_a_wrong_selection_fails_the_check(reduce_job, capsys, monkeypatch):
    """Reductions from too few equations are caught by the check at the second d."""
    monkeypatch.setattr(reduce_job, "target_ids", lambda system, targets: [])
    out, code = run(reduce_job, capsys, "--module", "sym")
    assert "FAILED     veldra's reductions of 1 of 1 target at d = " in out
    assert code == "veldra-reduce: the check failed (see above)"


def untimed(out):
    """The lines of a run's output but those that say how long a stage took."""
    return [line for line in out.splitlines() if " in " not in line]


def test_the_seed_repeats_the_run(reduce_job, capsys):
    first, _ = run(reduce_job, capsys, "--module", "num")
    second, _ = run(reduce_job, capsys, "--module", "num")
    assert untimed(first) == untimed(second)


UNREACHED_ONE = "veldra-reduce: 1 target is not reduced: the seeds do not reach it (see above)"


def read_run(reduce_job, capsys, tmp_path, *args, status=0):
    path = tmp_path / "out.json"
    out, code = run(reduce_job, capsys, "--output", str(path), *args)
    assert code == status, out
    return path, output.read(path)


def test_output_round_trips_through_the_reader(reduce_job, capsys, tmp_path):
    path, document = read_run(reduce_job, capsys, tmp_path, "--target", "2,1,1,1",
                              "--target", "0,1,1,1", "--target", "0,0,1,1",
                              "--target", "3,3,3,1", "--sector", "1,0,1,0",
                              "--dots", "1", "--numerators", "1", status=UNREACHED_ONE)
    again = tmp_path / "again.json"
    output.write(again, document)
    assert again.read_bytes() == path.read_bytes()
    assert output.to_json(document) == json.loads(path.read_text())
    assert [r.module for r in document.results] == ["veldra_num", "veldra"]
    modular, exact = document.results
    # The exact coefficients at the numeric run's d are its residues.
    for numeric, symbolic in zip(modular.reductions, exact.reductions):
        assert numeric.indices == symbolic.indices
        if numeric.terms is None:
            assert symbolic.terms is None and numeric.missing == (3, 3, 3, 1)
            continue
        assert [i for i, _ in numeric.terms] == [i for i, _ in symbolic.terms]
        for (_, residue), (_, value) in zip(numeric.terms, symbolic.terms):
            assert rational.value_mod(value, modular.d, PRIME) == residue
    statuses = {r.indices: (r.scaleless, r.terms is None) for r in exact.reductions}
    assert statuses[(0, 0, 1, 1)] == (True, False)
    # --sector 1,0,1,0 at seeds 1:1: (no dot, a dot on D1 or D3) x (no numerator, D2 or D4)
    assert len(exact.reductions) == 4 + 3 * 3


def test_reader_refuses_another_version(tmp_path):
    path = tmp_path / "future.json"
    path.write_text(json.dumps({"format": output.FORMAT, "version": 5}))
    with pytest.raises(ValueError, match="version 5"):
        output.read(path)


def test_reader_program_prints_the_file(reduce_job, capsys, tmp_path):
    path, _ = read_run(reduce_job, capsys, tmp_path, "--module", "sym", "--target", "2,1,1,1")
    done = subprocess.run([sys.executable, "-m", "veldra_ibp.results", str(path), "--at", "37/10"],
                          capture_output=True, text=True, check=True)
    assert "I(2,1,1,1) = -13/30 * I(1,1,1,1) - 182/8625 * I(0,1,0,1)" in done.stdout


def test_target_of_a_mapped_away_sector_follows_the_symmetry(reduce_job, capsys, tmp_path):
    """With symmetries the triangle I(0,1,1,1) is not in the system; its reduction through the
    sector map equals the one the system without symmetries gives directly."""
    args = ["--module", "sym", "--target", "0,1,1,1"]
    _, mapped = read_run(reduce_job, capsys, tmp_path, *args)
    _, direct = read_run(reduce_job, capsys, tmp_path, *args, "--no-symmetries")
    expected = [((0, 1, 0, 1), ((-6, 2), (-20, 5)))]
    assert mapped.results[0].reductions[0].terms == expected
    assert direct.results[0].reductions[0].terms == expected


@pytest.mark.parametrize("args, message", [
    (["--target", "a,b"], "'a,b' is not a comma-separated list of integers"),
    (["--target", "1,1,1"], "the box family has 4 lines, so an integral has 4 indices"),
    (["--d", "abc"], "'abc' is not a rational number"),
    (["--d", "1/1000003"], "has no value modulo 1000003"),
    (["--dots", "-1"], "-1 is negative"),
    (["--numerators", "x"], "'x' is not a whole number"),
    (["--sector", "1,1"], "give 0 or 1 for each of the 4 propagators"),
    (["--sector", "2,1,1,1"], "give 0 or 1 for each of the 4 propagators"),
    (["--output", "/"], "--output: / is a folder"),
    (["--output", "/no/such/folder/box.json"], "--output: /no/such/folder/box.json: no folder"),
    (["--output", "box.xyz"], "--output: box.xyz: unknown suffix .xyz"),
    (["--output", "box.m", "--module", "num"], "--output: Mathematica rules need exact coefficients"),
    (["--format", "form"], "--format goes with --output"),
    (["--family", "nowhere"], "unknown family 'nowhere'"),
    (["--masters", "/no/such/masters.txt"], "--masters /no/such/masters.txt: cannot read it"),
    (["--prefer", "lines"], "argument --prefer: invalid choice: 'lines'"),
    (["--family", "example:box"], "unknown example 'box': the examples are bubblecut, "),
    (["--target", "200,1,1,1"], "the system at seeds 199:1 would have up to about 318,531,400 "
                                "equations, more than --max-equations 2,000,000; choose smaller "
                                "seeds or targets, or raise --max-equations"),
    (["--dots", "100"], "seeds 100:1 would have up to about 24,175,360 equations"),
    (["--family", "doublebox", "--numerators", "30"], "seeds 1:30 would have up to about "
                                                      "527,225,680 equations"),
    (["--target", "12345678901234567890,1,1,1"], "seeds 10^19:1 would have up to about 10^75"),
    (["--dots", "3", "--max-equations", "500"], "more than --max-equations 500"),
    (["--d", "1e999999999"], "'1e999999999': an exponent past 1000 is no value of d"),
    (["--d", "1e-999999999"], "an exponent past 1000 is no value of d"),
    (["--at", "s=-3"], "--at s=-3: s is no variable of the box family (d)"),
    (["--at", "d=1,d=2"], "--at d=1,d=2: d is given twice"),
    (["--at", "1e999999999"], "'1e999999999' is a number of over 4300 digits"),
])
def test_bad_arguments_stop_before_generation(monkeypatch, capsys, args, message):
    reduce_job = reduce_module

    def no_generation(*_):
        raise AssertionError("generated a system")

    monkeypatch.setattr(reduce_job, "generate", no_generation)
    with pytest.raises(SystemExit) as stop:
        reduce_job.main(["--family", "box", *args])
    assert stop.value.code == 2
    assert message in capsys.readouterr().err


def other_pythons():
    found = glob.glob("/root/.pyenv/versions/3.1[01].*/bin/python3.1[01]")
    return sorted(found)[:1]


@pytest.mark.parametrize("python", other_pythons())
def test_another_python_is_named_as_the_problem(python):
    done = subprocess.run([python, "-m", "veldra_ibp.reduce", "--family", "box"], cwd=ROOT,
                          capture_output=True, text=True)
    assert done.returncode == 1
    version = subprocess.run([python, "-c", "import platform; print(platform.python_version())"],
                             capture_output=True, text=True).stdout.strip()
    assert f"the modules are built for CPython 3.12, but this is Python {version}" in done.stderr


@pytest.mark.parametrize("preferred, master", [
    ("2,1,1,1", "I(2,1,1,1)"),
    ("1,1,1,1", "I(1,1,1,1)"),
])
def test_a_preferred_master_stays_a_master(reduce_job, capsys, preferred, master):
    out, code = run(reduce_job, capsys, "--module", "num", "--preferred-master", preferred)
    assert code == 0
    assert f"preferred  {master} is a master integral" in out
    masters = out.split("masters    3 master integrals:\n")[1].splitlines()[:3]
    assert [line.split()[0] for line in masters] == ["I(0,1,0,1)", "I(1,0,1,0)", master]


DOUBLEBOX_LOWER_MASTERS = ["I(0,1,1,1,0,1,1,0,0)", "I(1,1,1,0,0,1,1,0,0)", "I(0,1,0,1,1,0,1,0,0)",
                           "I(1,0,1,1,1,0,0,0,0)", "I(0,1,0,0,0,1,1,0,0)", "I(0,0,1,1,0,0,1,0,0)"]


def master_names(out):
    count = int(out.split("masters    ")[1].split()[0])
    lines = out.split("master integrals:\n")[1].splitlines()[:count]
    return [line.split()[0] for line in lines]


@pytest.mark.parametrize("args, top", [
    ([], ["I(1,1,1,1,1,1,1,-1,0)", "I(1,1,1,1,1,1,1,0,0)"]),
    (["--prefer", "numerators"], ["I(1,1,1,1,1,1,1,-1,0)", "I(1,1,1,1,1,1,1,0,0)"]),
    (["--prefer", "dots"], ["I(1,1,1,1,1,1,2,0,0)", "I(1,1,1,1,1,1,1,0,0)"]),
])
def test_prefer_chooses_a_dotted_or_a_numerator_master(reduce_job, capsys, args, top):
    out, code = run(reduce_job, capsys, "--family", "doublebox", "--module", "num", *args)
    assert code == 0 and "FAILED" not in out
    assert master_names(out) == top + DOUBLEBOX_LOWER_MASTERS


# integrals of --masters; masters of the top sector that come out; the report's lines
WANTED_MASTERS = [
    (["1,1,1,1,1,1,2,0,0", "1,1,1,1,1,1,1,-2,0"], ["I(1,1,1,1,1,1,2,0,0)", "I(1,1,1,1,1,1,1,-2,0)"],
     "masters    2 of 2 integrals of --masters are master integrals\n\n"),
    (["1,1,1,1,1,1,1,0,-1", "1,1,1,1,1,1,1,-1,0"], ["I(1,1,1,1,1,1,1,0,0)", "I(1,1,1,1,1,1,1,-1,0)"],
     "masters    1 of 2 integrals of --masters are master integrals\n           not kept: "
     "I(1,1,1,1,1,1,1,0,-1); came out instead: I(1,1,1,1,1,1,1,0,0)\n"),
    (["1,1,1,1,1,1,1,0,-1", "1,1,1,1,1,1,2,0,0", "1,1,1,1,1,1,1,-1,0"],
     ["I(1,1,1,1,1,1,2,0,0)", "I(1,1,1,1,1,1,1,-1,0)"],
     "masters    2 of 3 integrals of --masters are master integrals\n           not kept: "
     "I(1,1,1,1,1,1,1,0,-1), whose sectors the kept ones span\n"),
]


@pytest.mark.parametrize("wanted, top, lines", WANTED_MASTERS)
def test_wanted_masters_are_kept_where_the_system_allows(reduce_job, capsys, tmp_path, wanted,
                                                         top, lines):
    path = tmp_path / "masters.txt"
    path.write_text("# wanted\n" + "\n".join(wanted) + "\n")
    out, code = run(reduce_job, capsys, "--family", "doublebox", "--module", "num", "--masters",
                    str(path))
    assert code == 0 and "FAILED" not in out
    assert sorted(master_names(out)) == sorted(DOUBLEBOX_LOWER_MASTERS + top)
    assert lines in out


@pytest.mark.parametrize("args, seeds", [
    ([], "1:1"),
    (["--target", "3,1,1,1"], "2:1"),
    (["--target", "1,1,1,-3", "--target", "2,2,1,1"], "2:3"),
    (["--target", "3,1,1,1", "--dots", "1"], "1:1"),
    (["--target", "3,1,1,1", "--numerators", "2"], "2:2"),
])
def test_seeds_default_to_what_the_targets_need(reduce_job, capsys, args, seeds):
    out, code = run(reduce_job, capsys, "--module", "num", *args)
    assert code == 0
    assert f"generating the system, seeds {seeds} (dots:numerators)" in out


@pytest.mark.parametrize("module, check", [
    ("num", "veldra_num at d = "),
    ("both", "veldra's reductions of 1 target evaluated at the second d equal"),
])
def test_an_unreached_target_says_which_seeds_reach_it(reduce_job, capsys, module, check):
    out, code = run(reduce_job, capsys, "--module", module, "--dots", "1", "--target", "4,2,1,1",
                    "--target", "2,1,1,1")
    assert ("target     I(4,2,1,1) needs I(4,2,1,1), which the system does not hold; --dots 4 "
            "--numerators 1 reach it") in out
    # the check counts the reduced target alone, and the run ends in failure after the check
    assert check in out and "FAILED" not in out
    assert code == UNREACHED_ONE


def test_help_names_each_default_once(reduce_job, capsys):
    with pytest.raises(SystemExit):
        reduce_job.main(["--help"])
    out = capsys.readouterr().out
    text = " ".join(out.split())
    assert str(reduce_job.family_file.README) in out  # on one line, whatever its hyphens
    assert "(default: None)" not in text and "(default: [])" not in text
    assert "(default: 1, or what the targets need) (default" not in text
    assert "(default: doublebox)" in text


def test_list_families_names_the_examples_and_their_masters(reduce_job, capsys):
    with pytest.raises(SystemExit) as stop:
        reduce_job.main(["--list-families"])
    out = capsys.readouterr().out
    assert stop.value.code == 0
    assert "  box                    3 masters   one-loop massless box" in out
    assert "  example:triangle       4 masters   one-loop massless triangle" in out
    assert "  example:bubblecut      1 master    two-particle phase space" in out


def test_an_example_by_name(reduce_job, capsys):
    out, code = run(reduce_job, capsys, "--family", "example:bubblecut", "--module", "num",
                    "--target", "0,1")
    assert code == 0
    assert "masters    1 master integrals:" in out
    assert "target     I(0,1) = 0   (cut: a cut line has index at most 0)" in out


def test_targets_from_a_file(reduce_job, capsys, tmp_path):
    listed = tmp_path / "targets.txt"
    listed.write_text("# the box\n2,1,1,1\n\n  I(1,1,1,-1)\n")
    from_file, _ = run(reduce_job, capsys, "--module", "num", "--targets", str(listed))
    given, _ = run(reduce_job, capsys, "--module", "num", "--target", "2,1,1,1", "--target",
                   "1,1,1,-1")
    assert untimed(from_file) == untimed(given)
    assert "target     I(1,1,1,-1) =" in given


@pytest.mark.parametrize("text, message", [
    ("2,1,1,1\nx\n", "--targets {}: line 2: 'x' is not a comma-separated list of integers"),
    ("1,1,1\n", "--target 1,1,1: the box family has 4 lines"),
    ("2,1,1,1\n" + "1," * 6000 + "1\n", "--targets {}: line 2: longer than 10,000 characters"),
    ("9" * 5000 + ",1,1,1\n", "line 1: '" + "9" * 5000 + ",1,1,1' is not a comma-separated list"),
    (None, "--targets {}: cannot read it"),
])
def test_bad_target_files_stop_before_generation(monkeypatch, capsys, tmp_path, text, message):
    monkeypatch.setattr(reduce_module, "generate", None)
    path = tmp_path / "targets.txt"
    if text is not None:
        path.write_text(text)
    with pytest.raises(SystemExit) as stop:
        reduce_module.main(["--family", "box", "--targets", str(path)])
    assert stop.value.code == 2
    assert message.format(path) in capsys.readouterr().err


@pytest.mark.parametrize("args, carriage_returns", [([], False), (["--progress"], True)])
def test_progress_lines_only_when_asked(reduce_job, capfd, args, carriage_returns):
    reduce_job.main(["--family", "box", "--seed", "7", "--no-select", *args])
    out = capfd.readouterr().out
    assert ("\r" in out) == carriage_returns
    assert "\rBlocks left: " not in out.split("reducing with veldra,")[0]


def test_a_family_file(reduce_job, capsys):
    triangle = os.path.join(ROOT, "examples", "triangle.toml")
    out, code = run(reduce_job, capsys, "--family", triangle, "--module", "sym")
    assert code == 0 and "FAILED" not in out
    assert "masters    4 master integrals:" in out


@pytest.mark.parametrize("invariants, warning", [
    ('["pp"]', None),
    ('["pp", "u"]', "veldra-reduce: warning: bub: the invariant 'u' is used by no kinematic "
                    "value or mass\n"),
    ('["u", "pp", "v"]', "veldra-reduce: warning: bub: the invariants 'u', 'v' are used by no "
                         "kinematic value or mass\n"),
])
def test_an_unused_invariant_is_warned_of(reduce_job, capsys, tmp_path, invariants, warning):
    path = tmp_path / "bub.toml"
    path.write_text(f'name = "bub"\nloops = ["k"]\nexternals = ["p"]\ninvariants = {invariants}\n'
                    'propagators = [{ momentum = "k", mass2 = "1" }, "k+p"]\n'
                    '[kinematics]\n"p.p" = "(pp - 1)/2"\n')
    reduce_job.main(["--family", str(path), "--module", "num", "--seed", "7"])
    err = capsys.readouterr().err
    assert err == (warning or "")


def test_a_bad_family_file_stops_before_generation(monkeypatch, capsys, tmp_path):
    monkeypatch.setattr(reduce_module, "generate", None)
    path = tmp_path / "broken.toml"
    path.write_text('name = "broken"\nloops = ["k"]\nexternals = []\npropagators = ["k+q"]\n')
    with pytest.raises(SystemExit) as stop:
        reduce_module.main(["--family", str(path)])
    assert stop.value.code == 2
    error = capsys.readouterr().err.strip().splitlines()[-1]
    assert error.startswith("veldra-reduce: error: ") and "broken.toml: propagators[0]" in error


def run_command(*args, timeout=120):
    """(exit status, stdout, stderr) of veldra-reduce run as its own process."""
    done = subprocess.run([sys.executable, "-m", "veldra_ibp.reduce", *args], cwd=ROOT,
                          capture_output=True, text=True, timeout=timeout)
    return done.returncode, done.stdout, done.stderr


SCALELESS_TRIANGLE = ('name = "zero"\nloops = ["k"]\nexternals = ["p1", "p2"]\n'
                      'propagators = ["k", "k+p1", "k+p1+p2"]\n'
                      '[kinematics]\n"p1.p1" = 0\n"p2.p2" = 0\n"p1.p2" = 0\n')


@pytest.mark.parametrize("content, message", [
    (SCALELESS_TRIANGLE, "every sector of the family is scaleless"),
    ('name = "tadpole"\nloops = ["k"]\nexternals = []\npropagators = ["k"]\n',
     "every sector of the family is scaleless"),
    (SCALELESS_TRIANGLE.replace('"p1.p1" = 0', '"p1.p1" = 9223372036854775808'),
     "numbers too large"),
    (SCALELESS_TRIANGLE.replace('"p1.p1" = 0', '"p1.p1" = ' + "9" * 5000),
     "a number has more than 4300 digits"),
    (SCALELESS_TRIANGLE.replace('"k+p1"', '"k+1/0p1"'), "divides by zero"),
    (SCALELESS_TRIANGLE.replace('"p1.p2" = 0', "p1.p2" + ".p1" * 1000 + " = 1"),
     "expected two external momenta"),
    (SCALELESS_TRIANGLE.replace("[kinematics]", "kinematics = " + "[" * 1000 + "]" * 1000),
     "nested too deeply"),
    (SCALELESS_TRIANGLE.replace('externals = ["p1", "p2"]', 'externals = ["p1", "p2"]\n'
                                'invariants = ["sé"]'), "only ASCII letters"),
    (SCALELESS_TRIANGLE.replace("[kinematics]", "cut = [2, 4]\n[kinematics]"),
     "cut[1]: 4 is no propagator: they are numbered 1 to 3"),
])
def test_a_bad_family_file_is_one_line_and_status_2(tmp_path, content, message):
    path = tmp_path / "family.toml"
    path.write_text(content, encoding="utf-8")
    code, out, err = run_command("--family", str(path), "--module", "num")
    assert (code, out) == (2, "")
    assert err.startswith(f"veldra-reduce: error: {path}: ") and message in err
    assert err.count("\n") == 1


@pytest.mark.parametrize("family, message", [
    ("x" * 5000, "cannot read the file: File name too long"),
    ("/dev/zero", "/dev/zero: not read: larger than 1 MB"),
])
def test_a_family_that_is_no_file_is_one_line_and_status_2(family, message):
    code, out, err = run_command("--family", family)
    assert (code, out) == (2, "")
    assert err.startswith("veldra-reduce: error: ") and message in err
    assert err.count("\n") == 1


def test_a_device_as_targets_file_is_refused(monkeypatch, capsys):
    monkeypatch.setattr(reduce_module, "generate", None)
    with pytest.raises(SystemExit) as stop:
        reduce_module.main(["--family", "box", "--targets", "/dev/zero"])
    assert stop.value.code == 2
    assert capsys.readouterr().err == ("veldra-reduce: error: --targets /dev/zero: larger than "
                                       "16 MB; give fewer targets\n")


@pytest.mark.parametrize("args, line", [
    (["--target", "-1,1,1,1"], "target     I(-1,1,1,1) ="),
    (["--target", "1,1,1,-2", "--preferred-master", "-1,1,1,1"], "preferred  I(-1,1,1,1)"),
    (["--d", "-37/10"], "d          -37/10 = 899999 (mod 1000003), as given"),
])
def test_values_may_start_with_a_minus_sign(reduce_job, capsys, args, line):
    out, code = run(reduce_job, capsys, "--module", "num", *args)
    assert code == 0 and line in out


def raising(kind, name):
    """A function of the given name that raises kind."""
    def raise_it(*_, **__):
        raise kind()
    raise_it.__code__ = raise_it.__code__.replace(co_name=name)
    return raise_it


# (module, attribute replaced by one that raises, arguments, stage named)
STOPPED_STAGES = [
    (None, "load_family", [], "reading the arguments"),
    (None, "describe_family", [], "describing the family"),
    (None, "generate", [], "generating the system"),
    ("checks", "draw_point", [], "choosing the numeric point"),
    ("elimination", "solve_ibps", ["--module", "python"],
     "reducing with plain-Python elimination"),
    (None, "target_ids", ["--module", "sym"], "selecting the equations that the targets need"),
    (None, "reduce_targets", ["--module", "num"], "reducing the targets"),
    ("checks", "structure_differences", ["--module", "num"], "checking the reduction"),
    (None, "structure_at", ["--at", "37/10"], "reducing with veldra_num at the point of --at"),
    (None, "solve_at", ["--at", "37/10"], "reducing at the point of --at"),
    ("points", "differing_targets", ["--at", "37/10"], "checking the reduction"),
]


@pytest.mark.parametrize("kind, what, code", [(KeyboardInterrupt, "interrupted", 130),
                                              (MemoryError, "out of memory", 1)])
@pytest.mark.parametrize("module, name, args, stage", STOPPED_STAGES)
def test_an_interrupt_or_lack_of_memory_is_one_line_naming_the_stage(
        reduce_job, capsys, monkeypatch, tmp_path, kind, what, code, module, name, args, stage):
    owner = reduce_job if module is None else getattr(reduce_job, module)
    monkeypatch.setattr(owner, name, raising(kind, name))
    with pytest.raises(SystemExit) as stop:
        reduce_job.main(["--family", "box", "--seed", "7",
                         *(arg.format(tmp=tmp_path) for arg in args)])
    assert stop.value.code == code
    assert capsys.readouterr().err == (f"veldra-reduce: {what} while {stage}; nothing was "
                                       "written\n")
    assert not list(tmp_path.iterdir())


def test_ctrl_c_stops_the_command_in_one_line():
    """SIGINT while the system is generated: one line on stderr and exit status 130."""
    job = subprocess.Popen([sys.executable, "-m", "veldra_ibp.reduce", "--family", "doublebox",
                            "--dots", "3", "--numerators", "3", "--module", "num"], cwd=ROOT,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        for line in job.stdout:
            if line.startswith("stage      generating the system"):
                break
        job.send_signal(signal.SIGINT)
        out, err = job.communicate(timeout=60)
    finally:
        job.kill()
    assert job.returncode == 130
    assert err == ("veldra-reduce: interrupted while generating the system; nothing was "
                   "written\n")


def test_a_coefficient_past_veldras_limit_is_one_line(reduce_job, capsys):
    """The bubble's mass enters the sector maps as a power per numerator: at 40 numerators a
    coefficient passes 2^63, which veldra's FlintPoly cannot take."""
    with pytest.raises(SystemExit) as stop:
        reduce_job.main(["--family", "bubble", "--numerators", "40", "--module", "sym",
                         "--seed", "7"])
    assert stop.value.code == 2
    assert capsys.readouterr().err == (
        "veldra-reduce: error: the system has a coefficient of 20 digits, and veldra takes "
        "integer coefficients below 2^63: run veldra_num alone (--module num) or choose smaller "
        "seeds\n")


def test_a_family_of_too_many_propagators_is_refused(tmp_path, capsys):
    """A one-loop family of 18 lines (17 externals): 2^18 sectors would take hours to examine."""
    externals = [f"p{i}" for i in range(1, 18)]
    lines = ['"k"'] + ['"k+' + "+".join(externals[:i]) + '"' for i in range(1, 18)]
    kinematics = [f'"{a}.{b}" = {1 + i + 2 * j}' for i, a in enumerate(externals)
                  for j, b in enumerate(externals) if i <= j]
    path = tmp_path / "many.toml"
    path.write_text("\n".join(['name = "many"', 'loops = ["k"]',
                               "externals = [" + ", ".join(f'"{e}"' for e in externals) + "]",
                               "propagators = [" + ", ".join(lines) + "]", "[kinematics]",
                               *kinematics]) + "\n")
    code, out, err = run_command("--family", str(path), "--module", "num")
    assert (code, out) == (2, "")
    assert err == ("veldra-reduce: error: the many family has 18 propagators, so 2^18 sectors to "
                   "examine; veldra-reduce examines families of up to 16 propagators\n")
