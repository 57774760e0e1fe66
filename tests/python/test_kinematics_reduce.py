"""The main job on families with invariants (veldra_ibp/reduce.py): the box and the double box in
s and t reduce to the masters of the numeric families, their exact reductions with s = -3 and
t = -5 substituted are those of the shipped numeric families term by term, the files round-trip
and the numeric stages and checks work at points of every variable."""

import json
import subprocess
import sys
from fractions import Fraction

import pytest

from families_with_invariants import bubble_with_two_masses
from veldra_ibp import PRIME, multivariate, output, rational
from veldra_ibp import reduce as reduce_module

BOX_TARGETS = ["--target", "2,1,1,1", "--target", "0,1,1,1", "--target", "0,0,1,1",
               "--target", "3,3,3,1", "--target", "1,1,1,-2", "--sector", "1,0,1,0",
               "--dots", "1", "--numerators", "1"]


@pytest.fixture(scope="module")
def reduce_job():
    pytest.importorskip("veldra_num")
    pytest.importorskip("veldra_multi")
    return reduce_module


def run(reduce_job, capsys, *args):
    """(stdout, exit code) of one run, seed 7."""
    code = 0
    try:
        reduce_job.main(["--seed", "7", *args])
    except SystemExit as stop:
        code = stop.code
    return capsys.readouterr().out, code


def expected_status(args):
    """BOX_TARGETS's 3,3,3,1 and 1,1,1,-2 are beyond its seeds: a run of them ends so, once its
    output is written."""
    if "3,3,3,1" in args:
        return "veldra-reduce: 2 targets are not reduced: the seeds do not reach them (see above)"
    return 0


def read_run(reduce_job, capsys, path, *args):
    out, code = run(reduce_job, capsys, "--output", str(path), *args)
    assert code == expected_status(args) and "FAILED" not in out and "WARNING" not in out, out
    return out, output.read(path)


def substituted(coefficient, values):
    """A rational function of (d, *invariants) with numbers for the invariants: of d alone, in
    the lowest terms of the rational module."""
    def in_d(poly):
        coefficients = {}
        for (power, *exponents), c in poly:
            term = Fraction(c)
            for value, exponent in zip(values, exponents):
                term *= value ** exponent
            coefficients[power] = coefficients.get(power, 0) + term
        return [coefficients.get(k, 0) for k in range(max(coefficients, default=-1) + 1)]

    numerator, denominator = coefficient
    # factored (compact and factored forms): multiplied out
    numerator = multivariate.expanded(numerator, 1 + len(values))
    denominator = multivariate.expanded(denominator, 1 + len(values))
    return rational.lowest_terms(in_d(numerator), in_d(denominator))


def test_the_box_in_s_and_t(reduce_job, capsys, tmp_path):
    out, document = read_run(reduce_job, capsys, tmp_path / "boxst.json", "--family", "boxst",
                             "--module", "sym", "--target", "2,1,1,1", "--form", "expanded")
    assert "masters    3 master integrals:" in out
    assert "reducing with veldra_multi, exact in d, s, t, " in out
    assert "veldra_multi's reductions of 1 target evaluated at the second point equal" in out
    (result,) = document.results
    assert (result.module, result.variables) == ("veldra_multi", ("d", "s", "t"))
    assert result.masters == [(1, 1, 1, 1), (0, 1, 0, 1), (1, 0, 1, 0)]
    (reduction,) = result.reductions
    # I(2,1,1,1) = -(d - 5)/s I(1,1,1,1) + 4 (d - 3)(d - 5)/((d - 6) s t^2) I(0,1,0,1)
    assert reduction.terms == [
        ((1, 1, 1, 1), ((((1, 0, 0), -1), ((0, 0, 0), 5)), (((0, 1, 0), 1),))),
        ((0, 1, 0, 1), ((((2, 0, 0), 4), ((1, 0, 0), -32), ((0, 0, 0), 60)),
                        (((1, 1, 2), 1), ((0, 1, 2), -6))))]


def test_files_round_trip_and_convert(reduce_job, capsys, tmp_path):
    path = tmp_path / "boxst.json"
    _, document = read_run(reduce_job, capsys, path, "--family", "boxst", *BOX_TARGETS,
                           "--form", "expanded")
    again = tmp_path / "again.json"
    output.write(again, document)
    assert again.read_bytes() == path.read_bytes()
    assert output.to_json(document) == json.loads(path.read_text())
    modular, exact = document.results
    assert modular.variables == exact.variables == ("d", "s", "t")
    assert modular.d is None and len(modular.point) == 3
    # The exact coefficients at the numeric run's point are its residues.
    for numeric, symbolic in zip(modular.reductions, exact.reductions):
        assert numeric.indices == symbolic.indices and numeric.scaleless == symbolic.scaleless
        if numeric.terms is None:
            assert symbolic.terms is None and numeric.missing == symbolic.missing
            continue
        assert [i for i, _ in numeric.terms] == [i for i, _ in symbolic.terms]
        for (_, residue), (_, value) in zip(numeric.terms, symbolic.terms):
            assert multivariate.value_mod(value, modular.point, PRIME) == residue

    done = subprocess.run([sys.executable, "-m", "veldra_ibp.results", str(path),
                           "--at", "d=37/10,s=-3,t=-5"], capture_output=True, text=True, check=True)
    assert "  I(2,1,1,1) = -13/30 * I(1,1,1,1) - 182/8625 * I(0,1,0,1)" in done.stdout.splitlines()
    for suffix, line in [
        ("m", "  I[boxst, 0, 0, 1, 1] -> 0,"),
        ("m", "  (* I[boxst, 3, 3, 3, 1] not reduced: the seeds do not reach it *)"),
        ("frm", "Symbols d, s, t, boxst;"),
        ("frm", "   + rat(-2*d + 6, d*t - 4*t)*I(boxst, 0, 1, 0, 1);"),
    ]:
        converted = tmp_path / f"boxst.{suffix}"
        subprocess.run([sys.executable, "-m", "veldra_ibp.results", str(path), "--output",
                        str(converted)], capture_output=True, check=True)
        assert line in converted.read_text().splitlines()


@pytest.mark.parametrize("suffix, line", [
    ("m", "  I[boxst, 2, 1, 1, 1] -> -(d - 5)/(s)*I[boxst, 1, 1, 1, 1] + (4*d^2 - 32*d + 60)/"
          "(d*s*t^2 - 6*s*t^2)*I[boxst, 0, 1, 0, 1],"),
    ("frm", "#procedure reduceboxst"),
])
def test_the_main_job_writes_mathematica_and_form(reduce_job, capsys, tmp_path, suffix, line):
    path = tmp_path / f"boxst.{suffix}"
    out, code = run(reduce_job, capsys, "--family", "boxst", *BOX_TARGETS, "--output", str(path),
                    "--form", "expanded")
    assert code == expected_status(BOX_TARGETS) and f"output     {path}" in out
    assert line in path.read_text().splitlines()


# family in s and t, its numeric family at s = -3, t = -5, arguments of both runs
SAME_AS_NUMERIC = [
    ("boxst", "box", BOX_TARGETS),
    ("boxst", "box", [*BOX_TARGETS, "--no-select", "--no-symmetries"]),
    ("doubleboxst", "doublebox", ["--target", "2,1,1,1,1,1,1,-1,0", "--target",
                                  "1,1,1,1,1,1,1,-1,-1", "--target", "0,1,1,1,1,1,1,0,0"]),
    # Sectors mapped onto others by a symmetry whose images carry a factor -s.
    ("doubleboxst", "doublebox", ["--target", "0,-1,1,1,1,0,1,0,0", "--target",
                                  "1,-1,1,1,1,1,0,0,0", "--dots", "0"]),
]


@pytest.mark.parametrize("symbolic, numeric, args", SAME_AS_NUMERIC)
def test_at_numbers_the_reductions_are_the_numeric_familys(reduce_job, capsys, tmp_path, symbolic,
                                                           numeric, args):
    _, ours = read_run(reduce_job, capsys, tmp_path / "ours.json", "--family", symbolic,
                       "--module", "sym", *args)
    _, theirs = read_run(reduce_job, capsys, tmp_path / "theirs.json", "--family", numeric,
                         "--module", "sym", *args)
    (ours,), (theirs,) = ours.results, theirs.results
    assert ours.masters == theirs.masters
    assert [r.indices for r in ours.reductions] == [r.indices for r in theirs.reductions]
    values = (Fraction(-3), Fraction(-5))
    for mine, reference in zip(ours.reductions, theirs.reductions):
        assert (mine.scaleless, mine.missing) == (reference.scaleless, reference.missing)
        if mine.terms is None:
            continue
        assert [(i, substituted(c, values)) for i, c in mine.terms] == reference.terms


@pytest.mark.parametrize("module", ["num", "python"])
def test_the_numeric_modules_work_at_a_point(reduce_job, capsys, tmp_path, module):
    out, document = read_run(reduce_job, capsys, tmp_path / "out.json", "--family", "boxst",
                             "--module", module, "--target", "2,1,1,1")
    assert "point      d = " in out and "drawn at random with --seed 7" in out
    assert "same rows, masters and nonzero entries as at the second point" in out
    (result,) = document.results
    assert result.variables == ("d", "s", "t") and len(result.point) == 3
    assert f"at point d = {result.point[0]}, s = {result.point[1]}, t = {result.point[2]}" in out


def test_a_given_d_comes_with_random_invariants(reduce_job, capsys):
    out, code = run(reduce_job, capsys, "--family", "boxst", "--module", "num", "--d", "37/10")
    assert code == 0 and "WARNING" not in out
    assert "point      d = 37/10 = 100004 (mod 1000003) as given, s = " in out


@pytest.mark.parametrize("d", ["4", "1000003"])
def test_a_special_d_is_reported(reduce_job, capsys, d):
    out, code = run(reduce_job, capsys, "--family", "boxst", "--module", "num", "--d", d)
    assert code == 0
    assert f"WARNING    point d = {int(d) % PRIME}, s = " in out
    assert "is special for this system: against a generic point, " in out


def test_a_wrong_selection_fails_the_check(reduce_job, capsys, monkeypatch):
    monkeypatch.setattr(reduce_job, "target_ids", lambda system, targets: [])
    out, code = run(reduce_job, capsys, "--family", "boxst", "--module", "sym")
    assert "FAILED     veldra_multi's reductions of 1 of 1 target at point d = " in out
    assert code == "veldra-reduce: the check failed (see above)"


@pytest.mark.parametrize("select", [[], ["--no-select"]], ids=["select", "no-select"])
def test_both_modules_pass_the_check(reduce_job, capsys, select):
    out, code = run(reduce_job, capsys, "--family", "boxst", *select)
    assert code == 0 and "FAILED" not in out and "WARNING" not in out
    assert "veldra_num at point d = " in out
    assert "evaluated at the second point equal" in out


@pytest.mark.parametrize("module", ["num", "both", "python"])
def test_a_symmetry_image_with_a_kinematic_factor(reduce_job, capsys, tmp_path, module):
    """I(0,-1,1,1,1,0,1,0,0) of the double box is -s I(0,0,1,1,1,0,1,0,0) plus integrals of its
    representative sector: the factor is evaluated at the point, or kept exact, and checked."""
    out, document = read_run(reduce_job, capsys, tmp_path / "out.json", "--family", "doubleboxst",
                             "--module", module, "--target", "0,-1,1,1,1,0,1,0,0", "--dots", "0")
    assert "(its sector is mapped onto another by a symmetry)" in out
    assert "evaluated at the second point equal" in out or module != "both"
    for result in document.results:
        (reduction,) = result.reductions
        assert reduction.terms


def test_an_invariant_that_is_no_symbol_stops_the_run_before_generation(reduce_job, monkeypatch,
                                                                       capsys, tmp_path):
    monkeypatch.setattr(reduce_job, "generate", None)
    family = tmp_path / "bubble.toml"
    family.write_text('name = "bubble"\nloops = ["k"]\nexternals = ["p"]\ninvariants = ["p_2"]\n'
                      'propagators = ["k", "k+p"]\n[kinematics]\n"p.p" = "p_2"\n')
    with pytest.raises(SystemExit) as stop:
        reduce_job.main(["--family", str(family), "--output", str(tmp_path / "bubble.m")])
    assert stop.value.code == 2
    assert "--output: invariant 'p_2' cannot be a symbol in Mathematica and FORM" in \
        capsys.readouterr().err


def test_masses_are_invariants_too(reduce_job, capsys, tmp_path):
    """The bubble with two masses: three masters, and the tadpole with a dot is known,
    int 1/(k^2 - m1)^2 = (d - 2)/(2 m1) int 1/(k^2 - m1)."""
    family = tmp_path / "bubblem.toml"
    family.write_text(bubble_with_two_masses())
    out, document = read_run(reduce_job, capsys, tmp_path / "bubblem.json", "--family",
                             str(family), "--target", "2,0", "--target", "2,1", "--form",
                             "expanded")
    assert "           D2 = (k+p)^2 - (-1/3*m1 + 2*m2)" in out.splitlines()
    modular, exact = document.results
    assert exact.variables == ("d", "m1", "m2", "pp")
    assert exact.masters == modular.masters == [(1, 1), (0, 1), (1, 0)]
    tadpole = exact.reductions[0]
    assert tadpole.terms == [((1, 0), ((((1, 0, 0, 0), 1), ((0, 0, 0, 0), -2)),
                                       (((0, 1, 0, 0), 2),)))]
