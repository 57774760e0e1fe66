"""The check of veldra-reduce (veldra_ibp/reduce.py) when points disagree: a third point decides
which of two was special, and a family whose values meet the prime of the numeric stages is
refused before any work."""

import pytest

from veldra_ibp import reduce as reduce_module

GENERIC = 123457


@pytest.fixture(scope="module")
def reduce_job():
    pytest.importorskip("veldra_num")
    pytest.importorskip("veldra")
    return reduce_module


def run(reduce_job, capsys, *args):
    code = 0
    try:
        reduce_job.main(["--family", "box", "--seed", "7", *args])
    except SystemExit as stop:
        code = stop.code
    captured = capsys.readouterr()
    return captured.out, captured.err, code


# The box's reduction has a pole at d = 4: its rows there are not the family's.
# (module, first d, second d, what the output holds, exit status)
DISAGREEMENTS = [
    ("num", 4, GENERIC,
     ["WARNING    d = 4 is special for this system: against a generic d, ",
      "run again with another --seed"],
     "veldra-reduce: the random d of the numeric stage is special for this system (see above); "
     "run again with another --seed"),
    ("num", GENERIC, 4,
     ["the second d is special for this system; veldra_num at d = 123457: same rows, masters "
      "and nonzero entries as at d = "], 0),
    ("both", GENERIC, 4,
     ["the second d is special for this system; veldra_num at d = 123457: same rows",
      "veldra's reductions of 1 target evaluated at d = "], 0),
    ("sym", GENERIC, 4,
     ["FAILED     the master integrals above were read off at d = 4, which is special for this "
      "system: run again with another --seed"],
     "veldra-reduce: the check failed (see above)"),
]


@pytest.mark.parametrize("module, first, second, lines, code", DISAGREEMENTS)
def test_a_third_point_decides_which_point_was_special(reduce_job, capsys, monkeypatch, module,
                                                       first, second, lines, code):
    monkeypatch.setattr(reduce_job, "choose_point",
                        lambda args, system, rng, seed: ((first,), (second,)))
    out, _, got = run(reduce_job, capsys, "--module", module)
    assert got == code
    assert "asking a further random d = " in out
    for line in lines:
        assert line in out
    if code == 0:
        assert "FAILED" not in out and "WARNING" not in out


def test_no_two_points_agreeing_fails(reduce_job, capsys, monkeypatch):
    """A reduction that differs at every point is a failure, after the further points."""
    solve = reduce_job.solve
    calls = []

    def unstable(key, system, point, verbose, equations=None, **options):
        rows = solve(key, system, point, verbose, equations, **options)
        calls.append(point)
        return rows[:len(calls)] + rows[len(calls) + 1:]  # each point loses another row

    monkeypatch.setattr(reduce_job, "solve", unstable)
    out, _, code = run(reduce_job, capsys, "--module", "num")
    assert code == "veldra-reduce: the check failed (see above)"
    assert out.count("asking a further random d = ") == reduce_job.FURTHER_POINTS
    assert "FAILED     veldra_num at 5 random ds: no two agree" in out


@pytest.mark.parametrize("family, exact", [("box", "veldra"), ("boxst", "veldra_multi")])
def test_a_wrong_exact_reduction_fails_the_check(reduce_job, capsys, monkeypatch, family, exact):
    """The check evaluates the exact reductions themselves at the second point: one coefficient
    doubled is a failure at every further point too."""
    report = reduce_job.report

    def doubled(key, system, rows, targets, field, *args, **options):
        result = report(key, system, rows, targets, field, *args, **options)
        if key == "sym":
            reduction = next(r for r in result.reductions if r.terms)
            indices, (numerator, denominator) = reduction.terms[0]
            numerator = tuple(2 * c for c in numerator) if isinstance(numerator, tuple) \
                else numerator + numerator
            reduction.terms[0] = (indices, (numerator, denominator))
        return result

    monkeypatch.setattr(reduce_job, "report", doubled)
    out, _, code = run(reduce_job, capsys, "--family", family, "--module", "sym")
    assert code == "veldra-reduce: the check failed (see above)"
    assert f"FAILED     {exact}'s reductions of 1 of 1 target at " in out
    assert "differ from those of veldra_num's rows of the whole system" in out


BUBBLE = ('name = "bub"\nloops = ["k"]\nexternals = ["p"]\n{invariants}'
          'propagators = [{{ momentum = "k", mass2 = {mass} }}, "k+p"]\n'
          '[kinematics]\n"p.p" = {value}\n')


@pytest.mark.parametrize("invariants, mass, value, named", [
    ("", 1, "1000003", "p.p = 1000003"),
    ("", 1, '"1/1000003"', "p.p = 1/1000003"),
    ("", 1, '"2000006/7"', "p.p = 2000006/7"),
    ("", '"3000009"', '"1/2"', "the mass2 of line 1 (k) = 3000009"),
    ('invariants = ["s"]\n', 1, '"1000003*s + 1"', "p.p = 1000003*s + 1"),
])
def test_values_that_meet_the_prime_are_refused(reduce_job, capsys, tmp_path, monkeypatch,
                                                invariants, mass, value, named):
    """Modulo 1000003 such a value is another or none: the numeric stages would reduce another
    family, or never find a point where no coefficient vanishes."""
    monkeypatch.setattr(reduce_job, "generate", None)
    family = tmp_path / "bub.toml"
    family.write_text(BUBBLE.format(invariants=invariants, mass=mass, value=value))
    out, err, code = run(reduce_job, capsys, "--family", str(family), "--module", "num")
    assert code == 2 and out == ""
    assert err.startswith(f"veldra-reduce: error: {named} in the bub family: a multiple of 1000003")
    assert len(err.splitlines()) == 1


def test_a_coefficient_vanishing_everywhere_is_refused(reduce_job, capsys, monkeypatch):
    checks = reduce_job.checks
    monkeypatch.setattr(checks, "vanishes_identically", lambda poly, prime: True)
    out, err, code = run(reduce_job, capsys, "--module", "num")
    assert code == 2 and "FAILED" not in out
    assert err == ("veldra-reduce: error: a coefficient of the box family's system vanishes "
                   "modulo 1000003, the prime of the numeric stages, at every point: they cannot "
                   "reduce it\n")
