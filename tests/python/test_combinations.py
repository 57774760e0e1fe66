"""Targets that are linear combinations of integrals (veldra_ibp/combinations.py): a combination's
reduction is the sum of its coefficients times its integrals' reductions, mod the prime and
exactly, with invariants and without; it is written in every format and read back; a malformed
line is one line with its number and exit status 2; and the printed coefficients' forms."""

import json
import random
from fractions import Fraction

import pytest

from veldra_ibp import PRIME, combinations, export, family_system, multivariate, output
from veldra_ibp import reduce as reduce_module
from veldra_ibp import results as results_module
from veldra_ibp.combinations import Combination, CombinationError
from veldra_ibp.targets import Exact, Modular, MultiExact, reduce_target, reduce_targets


@pytest.fixture(scope="module")
def reduce_job():
    pytest.importorskip("veldra_num")
    pytest.importorskip("veldra")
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


def targets_file(tmp_path, *lines):
    path = tmp_path / "targets.txt"
    path.write_text("".join(f"{line}\n" for line in lines))
    return str(path)


def value_at(coefficient, values):
    """A Coefficient at rational values of its variables."""
    return (multivariate.evaluate(coefficient.numerator, values) /
            multivariate.evaluate(coefficient.denominator, values))


def residue(coefficient, point):
    return coefficient.value_mod(point, PRIME)


def exact_at(result, value, values):
    variables = export.exact_variables(result)
    plain = multivariate.plain(value) if result.variables else multivariate.of_univariate(value)
    return multivariate.value_at(plain, [values[name] for name in variables])


# (family, the combination, the seeds): with invariants in its coefficients, in d alone, one
# whose integrals include a scaleless one and one of a sector mapped away by a symmetry, and one
# whose coefficients cancel against the reduction's denominators.
SUMS = [
    ("boxst", "2*I(1,1,1,1) - s/(d-4)*I(2,1,1,1)"),
    ("boxst", "(s+t)/(d-4)^2*I(1,1,1,2) + I(0,1,1,1) - t*I(0,0,1,1)"),
    ("boxst", "s*t^2*(d-6)*I(2,1,1,1)/(d-4) + (s + t)*I(1,1,2,1)"),
    ("box", "2*I(1,1,1,1) - 3/(d-4)*I(2,1,1,1)"),
    ("box", "(d-4)^2*I(1,1,1,2)/5 + I(0,1,1,1) + I(0,0,1,1) - d*I(1,0,1,0)"),
    ("box", "I(2,1,1,1)*(d - 6)*(3*d - 15)/(d - 5) - I(1,1,1,1)"),
]


@pytest.mark.parametrize("family, text", SUMS)
def test_a_combination_is_the_sum_of_its_parts(reduce_job, capsys, tmp_path, family, text):
    """Mod the prime at the run's point and exactly (at random rational values), the
    combination's terms are those of its integrals' reductions times its coefficients, in the
    numeric and the exact result; exact ones in lowest terms."""
    names = ("d", "s", "t") if family == "boxst" else ("d",)
    combination = combinations.parse(text, names, 4)
    parts = [",".join(map(str, indices)) for indices in combination.integrals]
    path = tmp_path / "out.json"
    out, err, code = run(reduce_job, capsys, "--family", family, "--output", str(path),
                         "--targets", targets_file(tmp_path, text, *parts))
    assert code == 0 and "FAILED" not in out, out + err
    assert f"target     {text} =" in out
    document = output.read(path)
    rng = random.Random(5)
    for result in document.results:
        by_target = {r.indices: r for r in result.reductions}
        combined = by_target[Combination(text)]
        assert combined.indices.text == text and combined.terms is not None
        if result.coefficients == "modular":
            point = result.point or (result.d,)
            expected = {}
            for indices, coefficient in combination.parts:
                for master, value in by_target[indices].terms:
                    expected[master] = (expected.get(master, 0) +
                                        residue(coefficient, point) * value) % PRIME
            assert dict(combined.terms) == {m: v for m, v in expected.items() if v}
            continue
        for _ in range(2):
            values = {name: Fraction(rng.randrange(-50, 50), rng.randrange(1, 9))
                      for name in names}
            expected = {}
            for indices, coefficient in combination.parts:
                for master, value in by_target[indices].terms:
                    expected[master] = expected.get(master, 0) + value_at(
                        coefficient, [values[n] for n in names]) * exact_at(result, value, values)
            assert {m: exact_at(result, v, values) for m, v in combined.terms} == \
                {m: v for m, v in expected.items() if v}
        if result.variables:
            assert_lowest_terms(result, combined)


def assert_lowest_terms(result, reduction):
    import veldra_multi
    variables = list(result.variables)
    for _, value in reduction.terms:
        numerator, denominator = (multivariate.expanded(p, len(variables))
                                  for p in multivariate.plain(value))
        top, bottom = (veldra_multi.MultiPoly(variables, dict(p)) for p in (numerator, denominator))
        assert top.gcd(bottom) == veldra_multi.MultiPoly(variables, 1)


BOXST_LINE = ("2*I(1,1,1,1) - s/(d-4)*I(2,1,1,1) = (3*d - 13) / (d - 4) * I(1,1,1,1) + "
              "(-4*d^2 + 32*d - 60) / (t^2*(d - 6)*(d - 4)) * I(0,1,0,1)")
WRITTEN = [
    ("json", '"combination": "2*I(1,1,1,1) - s/(d-4)*I(2,1,1,1)",'),
    ("json", '"version": 3,'),
    ("text", "  " + BOXST_LINE),
    ("mathematica", "  2*I[boxst, 1, 1, 1, 1] - s/(d-4)*I[boxst, 2, 1, 1, 1] -> "
                    "(3*d - 13)/(d - 4)*I[boxst, 1, 1, 1, 1] - "
                    "(4*d^2 - 32*d + 60)/(t^2*(d - 6)*(d - 4))*I[boxst, 0, 1, 0, 1],"),
    ("form", "CFunctions I, rat, comb;"),
    ("form", "* comb(1) = 2*I(boxst, 1, 1, 1, 1) - s/(d-4)*I(boxst, 2, 1, 1, 1)\n"
             "id comb(1) =\n   + rat(3*d - 13, d - 4)*I(boxst, 1, 1, 1, 1)\n"
             "   + rat(-4*d^2 + 32*d - 60, t^2*(d - 6)*(d - 4))*I(boxst, 0, 1, 0, 1);"),
    ("form-include", "id comb(2) =\n   + rat(-d*s - d*t + 5*s + 5*t, t*(d - 4)^2)*"),
    ("form-include", "* I(boxst, 3, 3, 3, 1) + I(boxst, 1, 1, 1, 1) not reduced: the seeds do "
                     "not reach I(boxst, 3, 3, 3, 1)"),
]
SUFFIXES = {"json": ".json", "text": ".txt", "mathematica": ".m", "form": ".frm",
            "form-include": ".h"}


@pytest.fixture(scope="module", params=["factored", "compact"])
def written(reduce_job, tmp_path_factory, request):
    """The boxst run of three combinations (the last beyond the seeds) in every format, in each
    form of a family with invariants: (folder, exit codes, form)."""
    folder = tmp_path_factory.mktemp(f"written-{request.param}")
    lines = ["# combinations", "", "2*I(1,1,1,1) - s/(d-4)*I(2,1,1,1)", "2,1,1,1",
             "(s+t)/(d-4)^2*I(1,1,1,2) + I(0,1,1,1)", "I(3,3,3,1) + I(1,1,1,1)"]
    targets = targets_file(folder, *lines)
    codes = {}
    for fmt, suffix in SUFFIXES.items():
        try:
            reduce_job.main(["--seed", "7", "--family", "boxst", "--quiet", "--dots", "1",
                             "--numerators", "1", "--targets", targets, "--form", request.param,
                             "--output", str(folder / f"out{suffix}")])
        except SystemExit as stop:
            codes[fmt] = stop.code
    return folder, codes, request.param


@pytest.mark.parametrize("fmt, expected", WRITTEN)
def test_a_combination_is_written_in_every_format(written, fmt, expected):
    folder, codes, form = written
    assert codes[fmt] == ("veldra-reduce: 1 target is not reduced: the seeds do not reach it "
                          "(see above)")
    if form == "compact":   # numerators factored: the name and the version are the same
        expected = expected.replace('"version": 3,', '"version": 4,')
        if fmt != "json":
            expected = expected.split("=")[0].split("->")[0]
    assert expected in (folder / f"out{SUFFIXES[fmt]}").read_text()


@pytest.mark.parametrize("fmt", list(SUFFIXES))
def test_a_file_of_combinations_is_read_back_as_written(written, capsys, fmt):
    """veldra-results converts the JSON file into each format byte for byte as veldra-reduce
    wrote it."""
    folder, _, _ = written
    target = folder / f"again{SUFFIXES[fmt]}"
    results_module.main([str(folder / "out.json"), "--output", str(target)])
    capsys.readouterr()
    assert target.read_text() == (folder / f"out{SUFFIXES[fmt]}").read_text()


@pytest.mark.parametrize("at, line", [
    (None, "  " + BOXST_LINE),
    ("d=37/10,s=-3,t=-5",
     "  2*I(1,1,1,1) - s/(d-4)*I(2,1,1,1) = 19/3 * I(1,1,1,1) + 364/1725 * I(0,1,0,1)"),
    ("d=4,s=1,t=1", "  2*I(1,1,1,1) - s/(d-4)*I(2,1,1,1): d = 4, s = 1, t = 1 is a pole of the "
                    "coefficient of I(1,1,1,1)"),
    (None, "  I(3,3,3,1) + I(1,1,1,1): not reduced, needs I(3,3,3,1)"),
])
def test_veldra_results_prints_a_combination(written, capsys, at, line):
    folder, _, form = written
    if form == "compact" and line.endswith(BOXST_LINE):
        line = line.replace("+ (-4*d^2 + 32*d - 60)", "- 4*(d - 5)*(d - 3)")
    results_module.main([str(folder / "out.json"), *([] if at is None else ["--at", at])])
    assert line in capsys.readouterr().out.splitlines()


def test_a_run_without_combinations_writes_no_new_field(reduce_job, capsys, tmp_path):
    path = tmp_path / "plain.json"
    _, _, code = run(reduce_job, capsys, "--family", "box", "--target", "2,1,1,1",
                     "--output", str(path))
    assert code == 0
    text = path.read_text()
    assert '"version": 1,' in text and "combination" not in text


@pytest.mark.parametrize("family, text", SUMS)
def test_one_call_and_term_by_term_reduce_a_combination_alike(reduce_job, family, text):
    """veldra_multi's reduce_targets, given a combination's coefficients with polynomial
    denominators, against the plain-Python path of the same field (used without that module),
    and the modular field against the exact one at a point."""
    import veldra
    import veldra_multi
    import veldra_num
    system = family_system(family, 2, 1)
    combination = combinations.parse(text, system.variables, 4)
    if family == "boxst":
        rows = veldra_multi.solve_ibps(system.multi_equations(veldra_multi.MultiPoly), False)
        field = MultiExact(veldra_multi.MultiPoly, system.variables)
        plain = lambda value: multivariate.plain(value)                 # noqa: E731
    else:
        rows = veldra.solve_ibps(system.poly_equations(veldra.FlintPoly), verbose=False)
        field = Exact()
        plain = lambda value: multivariate.of_univariate(value)         # noqa: E731
    [fast] = reduce_targets(system, rows, field, [combination])
    slow = reduce_target(system, dict(rows), field, combination)
    assert fast.indices == slow.indices == combination and fast.terms
    assert [(i, plain(v)) for i, v in fast.terms] == [(i, plain(v)) for i, v in slow.terms]
    point = (11, 13, 17)[:len(system.variables)]
    modular_rows = veldra_num.solve_ibps(system.modp_equations(point[0], PRIME, point[1:]), False)
    modular = reduce_target(system, dict(modular_rows), Modular(PRIME, point), combination)
    assert modular.terms == [(i, multivariate.value_mod(plain(v), point, PRIME))
                             for i, v in fast.terms]


# (lines of the targets file, what the one line on stderr says); the family is the box, d alone.
MALFORMED = [
    (["2*I(1,1,1,1) +* I(2,1,1,1)"], "line 1: '*' out of place"),
    (["# a comment", "", "I(1,1,1,1) + s*I(2,1,1,1)"],
     "line 3: unknown name 's' (the variables are d; an integral is I(a1,...,aN))"),
    (["I(1,1,1,1)*I(2,1,1,1)"], "line 1: a product of integrals"),
    (["(d+I(1,1,1,1))*I(2,1,1,1)"], "line 1: a product of integrals"),
    (["1/I(1,1,1,1)"], "line 1: a division by an integral"),
    (["I(1,1,1,1)^2"], "line 1: a power of an integral"),
    (["I(1,1,1,1) + 3"], "line 1: a term without an integral"),
    (["d*(d-4)"], "line 1: 'd*(d-4)' is not a comma-separated list of integers"),
    (["I(1,1,1,1)/(d-d)"], "line 1: a division by zero"),
    (["1,1,1,1", "I(1,1,1) + I(1,1,1,1)"], "line 2: I(1,1,1): 3 indices, but the family has 4"),
    (["(d+1)^5000*I(1,1,1,1)"], "line 1: a coefficient of degree past 1000"),
    (["((2^1000)^1000)*I(1,1,1,1)"], "line 1: a coefficient with a number of more than"),
    (["((I(1,1,1,1))"], "line 1: a ')' is missing"),
    (["I(1,1,1,1))"], "line 1: ')' without its '('"),
    (["I(1,1,x,1) + I(1,1,1,1)"], "line 1: 'I(1,1,x,1)': the indices of an integral are whole"),
    (["2 I(1,1,1,1)"], "line 1: '*' or '/' expected before I(1,1,1,1)"),
    (["I(1,1,1,1) + d^s*I(2,1,1,1)"], "line 1: '^' takes a whole number"),
    (["I(1,1,1,1) + 2,5"], "line 1: ',' is not read"),
]


MALFORMED_ST = [
    (["(d+s+t+1)^35*(d+s+t+1)^35*I(1,1,1,1)"], "line 1: a coefficient of more than 10,000 terms"),
    (["I(1,1,1,1)/(s-s) + I(2,1,1,1)"], "line 1: a division by zero"),
    (["I(1,1,1,1) + u*I(2,1,1,1)"],
     "line 1: unknown name 'u' (the variables are d, s, t; an integral is I(a1,...,aN))"),
]


@pytest.mark.parametrize("family, lines, message", [("box", *row) for row in MALFORMED] +
                         [("boxst", *row) for row in MALFORMED_ST])
def test_a_malformed_combination_is_one_line_before_any_work(reduce_job, capsys, tmp_path,
                                                             family, lines, message):
    out, err, code = run(reduce_job, capsys, "--family", family,
                         "--targets", targets_file(tmp_path, *lines))
    assert code == 2 and "stage" not in out
    assert err.startswith("veldra-reduce: error: --targets ") and message in err
    assert len(err.splitlines()) == 1


def test_a_combination_of_a_line_that_is_numerator_only_names_it(reduce_job, capsys, tmp_path):
    lines = ["I(1,1,1,1,1,1,1,0,0) + I(1,1,1,1,1,1,1,0,1)"]
    out, err, code = run(reduce_job, capsys, "--family", "doublebox",
                         "--targets", targets_file(tmp_path, *lines))
    assert code == 2 and "stage" not in out
    assert "line 1: I(1,1,1,1,1,1,1,0,1): lines 8..9 are numerators only" in err


def test_masters_take_no_combination(reduce_job, capsys, tmp_path):
    out, err, code = run(reduce_job, capsys, "--family", "box",
                         "--masters", targets_file(tmp_path, "I(1,1,1,1) + I(0,1,0,1)"))
    assert code == 2 and "is not a comma-separated list of integers" in err


def test_a_given_d_at_a_pole_of_a_coefficient_is_refused(reduce_job, capsys, tmp_path):
    out, err, code = run(reduce_job, capsys, "--family", "box", "--module", "num", "--d", "4",
                         "--targets", targets_file(tmp_path, "2*I(1,1,1,1) - 3/(d-4)*I(2,1,1,1)"))
    assert code == 2 and "reducing" not in out
    assert ("--d 4: at d = 4 (mod 1000003) the coefficient of I(2,1,1,1) in "
            "2*I(1,1,1,1) - 3/(d-4)*I(2,1,1,1) has a pole; give another --d") in err


READ_ERRORS = [
    (1, "I(1,0,0) + 2*I(0,1,0)", "results[0].reductions[0].combination: a key of version 3"),
    (3, "I(1,0,0) + x*I(0,1,0)", "results[0].reductions[0].combination: unknown name 'x' (the "
                                 "variables are d; an integral is I(a1,...,aN))"),
    (3, "I(1,0) + I(0,1,0)", "results[0].reductions[0].combination: I(1,0): 2 indices, but "
                             "the family has 3 lines"),
    (3, 7, "results[0].reductions[0].combination: a string expected, found a number"),
]


@pytest.mark.parametrize("version, text, message", READ_ERRORS)
def test_a_bad_combination_in_a_file_is_one_line(tmp_path, capsys, version, text, message):
    document = {"format": "veldra-reductions", "version": version, "family": "tri",
                "description": "", "lines": ["k^2"] * 3, "seeds": {"dots": 1, "numerators": 1},
                "symmetries": True, "results": [{
                    "module": "veldra_num", "coefficients": "modular", "prime": PRIME, "d": 5,
                    "masters": [[1, 0, 0]], "reductions": [{
                        "combination": text, "status": "reduced",
                        "terms": [{"integral": [1, 0, 0], "residue": 3}]}]}]}
    path = tmp_path / "bad.json"
    path.write_text(json.dumps(document))
    with pytest.raises(SystemExit) as stop:
        results_module.main([str(path)])
    assert stop.value.code == 2
    assert capsys.readouterr().err == f"veldra-results: {path}: {message}\n"


# (numerator, denominator in d and s, as written alone, its sign taken out)
S, D_MINUS_4 = (((0, 1), 1),), (((1, 0), 1), ((0, 0), -4))
ONE = (((0, 0), 1),)
PRINTED = [
    (((((0, 1), -1),), (((0, 0), 2),)), "-s/2", (True, "s/2")),
    (((((0, 0), -13),), (((0, 0), 17600),)), "-13/17600", (True, "13/17600")),
    ((S, ONE), "s", (False, "s")),
    (((((0, 1), 3),), (((1, 0), 2),)), "3*s / (2*d)", (False, "3*s / (2*d)")),
    ((S, D_MINUS_4), "s / (d - 4)", (False, "s / (d - 4)")),
    ((D_MINUS_4, (((0, 0), 3),)), "(d - 4) / 3", (False, "(d - 4) / 3")),
    (((((1, 0), -1), ((0, 0), 5)), S), "(-d + 5) / s", (False, "(-d + 5) / s")),
    (((((0, 0), -1),), (((0, 2), 1),)), "-1/s^2", (True, "1/s^2")),
    (((), ONE), "0", (False, "0")),
]


@pytest.mark.parametrize("value, text, signed", PRINTED)
def test_printed_coefficients_have_no_brackets_they_do_not_need(value, text, signed):
    assert multivariate.text(value, ("d", "s")) == text
    assert multivariate.signed(value, ("d", "s")) == signed


@pytest.mark.parametrize("terms, line", [
    ([(Fraction(-13, 30), (1, 1, 1, 1)), (Fraction(-182, 8625), (0, 1, 0, 1))],
     "I(2,1,1,1) = -13/30 * I(1,1,1,1) - 182/8625 * I(0,1,0,1)"),
    ([(Fraction(3, 2), (1, 1, 1, 1)), (Fraction(-1), (0, 1, 0, 1))],
     "I(2,1,1,1) = 3/2 * I(1,1,1,1) - 1 * I(0,1,0,1)"),
])
def test_a_sum_takes_the_sign_of_a_term(terms, line):
    """Terms of one rational number each, as in veldra-results and its text files."""
    reduction = output.Reduction((2, 1, 1, 1), terms=[
        (indices, ((((0,), value.numerator),), (((0,), value.denominator),)))
        for value, indices in terms])
    assert export.reduction_line(reduction, True, ("d",), None) == line


def test_the_terminal_prints_a_term_with_its_sign(reduce_job, capsys, tmp_path):
    out, _, code = run(reduce_job, capsys, "--family", "boxst", "--module", "sym", "--targets",
                       targets_file(tmp_path, "-s*I(1,1,1,1) + I(0,1,0,1)/2"))
    assert code == 0
    assert ("target     -s*I(1,1,1,1) + I(0,1,0,1)/2 =\n             - s * I(1,1,1,1)\n"
            "             + 1/2 * I(0,1,0,1)\n") in out


def test_reading_a_combination_checks_each_integral():
    with pytest.raises(CombinationError, match="3 indices"):
        combinations.parse("I(1,1,1) + I(1,1,1,1)", ("d",), 4)
    parsed = combinations.parse(" I(1,1,1,1) - I(1,1,1,1) ", ("d",), 4)
    assert parsed.text == "I(1,1,1,1) - I(1,1,1,1)" and parsed.parts == ()
