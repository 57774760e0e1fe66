"""The compact form of exact results (JSON version 4: numerators and denominators factored, one
table of factors per result) and the factored one (version 2) against the expanded one (version
1): the same rational functions, written and read back in every format, with and without the
modules."""

import json
import random
import subprocess
import sys
from fractions import Fraction
from pathlib import Path

import pytest

from veldra_ibp import export, multivariate, output
from veldra_ibp.multivariate import Product
from veldra_ibp.reduce import main as reduce_main

veldra_multi = pytest.importorskip("veldra_multi")

BENCH = Path(__file__).resolve().parents[2] / "bench" / "families"
FORMS = ["compact", "factored", "expanded"]
VERSIONS = {"compact": 4, "factored": 2, "expanded": 1}
# family, then the rest of the command: every integral of a sector within small seeds
RUNS = {
    "boxst": ["--family", "boxst", "--sector", "1,1,1,1", "--dots", "2", "--numerators", "1"],
    "doubleboxst": ["--family", "doubleboxst", "--sector", "1,1,1,1,1,1,1", "--dots", "1",
                    "--numerators", "1"],
    "doubleboxm": ["--family", str(BENCH / "doubleboxm.toml"), "--sector", "1,1,1,1,1,1,1",
                   "--dots", "1", "--numerators", "0"],
    "diamond2": ["--family", str(BENCH / "diamond2.toml"), "--sector", "1,1,1,1,1", "--dots", "1",
                 "--numerators", "1"],
}


def run(path, family, form):
    reduce_main([*RUNS[family], "--module", "sym", "--seed", "5", "--quiet", "--form", form,
                 "--output", str(path)])
    return path


@pytest.fixture(scope="module")
def written(tmp_path_factory):
    """{(family, form): path of its JSON file}, made once."""
    folder = tmp_path_factory.mktemp("forms")
    return {(family, form): run(folder / f"{family}-{form}.json", family, form)
            for family in RUNS for form in FORMS}


def coefficients(path):
    document = output.read(path)
    result = document.results[0]
    return result, [(r.indices, i, c) for r in result.reductions for i, c in r.terms or ()]


@pytest.mark.parametrize("form", ["compact", "factored"])
@pytest.mark.parametrize("family", list(RUNS))
def test_a_factored_form_is_the_expanded_one(written, family, form):
    """Multiplied out, each coefficient is the expanded one; at random rational points, too."""
    expanded_result, expanded = coefficients(written[family, "expanded"])
    result, factored = coefficients(written[family, form])
    assert json.loads(written[family, form].read_text())["version"] == VERSIONS[form]
    assert result.form == form and expanded_result.form == "expanded"
    assert [(r, i) for r, i, _ in factored] == [(r, i) for r, i, _ in expanded]
    n = len(result.variables)
    seed = random.randrange(2**32)
    rng = random.Random(seed)
    points = [[Fraction(rng.randrange(-99, 99), rng.randrange(1, 30)) for _ in range(n)]
              for _ in range(3)]
    products = 0
    for (_, _, (top, bottom)), (_, _, value) in zip(factored, expanded):
        if isinstance(top, Product):
            products += len(top.factors) > 1
            top = multivariate.expanded(top, n)
        assert (top, multivariate.expanded(bottom, n)) == value, f"seed {seed}"
    for values in points:
        cache = {}      # shared by all coefficients, as veldra-results shares it
        for (_, _, coefficient), (_, _, value) in zip(factored, expanded):
            try:
                expected = multivariate.value_at(value, values)
            except ZeroDivisionError:
                with pytest.raises(ZeroDivisionError):
                    multivariate.value_at(coefficient, values, cache)
                continue
            assert multivariate.value_at(coefficient, values, cache) == expected, f"seed {seed}"
    assert form != "compact" or products


@pytest.mark.parametrize("family", ["doubleboxm", "diamond2"])
def test_every_form_prints_the_same_values(written, family):
    values = {"d": Fraction(37, 10), "s": Fraction(-3), "t": Fraction(5, 7),
              "m2": Fraction(7, 3), "ma2": Fraction(1, 3), "mb2": Fraction(-11, 2)}
    printed = set()
    for form in FORMS:
        document = output.read(written[family, form])
        names = document.results[0].variables
        printed.add("\n".join(export.text_lines(document, {v: values[v] for v in names})))
    assert len(printed) == 1


@pytest.mark.parametrize("fmt, suffix", [("json", ".json"), ("text", ".txt"),
                                         ("mathematica", ".m"), ("form", ".frm"),
                                         ("form-include", ".h")])
@pytest.mark.parametrize("form", FORMS)
def test_a_file_written_from_the_run_is_the_one_written_from_its_json(tmp_path, form, fmt,
                                                                      suffix):
    """The modules' writers (C++) and the plain Python ones give the same bytes, and every
    version reads back to the same file."""
    from_json = export.render(output.read(run(tmp_path / "run.json", "boxst", form)), fmt)
    assert run(tmp_path / f"run{suffix}", "boxst", form).read_text() == from_json
    if fmt == "json":
        assert json.loads(from_json)["version"] == VERSIONS[form]


@pytest.mark.parametrize("terms, variables, homogeneous, text", [
    ({(1, 0): 1, (0, 0): -6}, ("d", "s"), True, "[0,[0,-6,1]]"),
    ({(1, 0): 1, (0, 1): -6}, ("d", "s"), False, "[0,[1,-6],1]"),
    ({(2, 1): 3, (0, 0): -5}, ("d", "s"), False, "[0,-5,0,[1,3]]"),
    ({(0, 1, 0, 0): 1}, ("d", "s", "t", "m2"), True, "[1,[0,[1,1]]]"),
    ({(0, 0, 0, 1): 1}, ("d", "s", "t", "m2"), True, "[1,1]"),
    ({(0, 1, 1, 0): 1, (0, 1, 0, 1): -1, (0, 0, 1, 1): -1}, ("d", "s", "t", "m2"), True,
     "[2,[0,[0,[1,-1],[0,-1,1]]]]"),
    ({(3, 0, 2): 7, (1, 4, 0): 2 * 10**30, (0, 0, 0): 1}, ("d", "s", "t"), False,
     f"[0,1,[4,{2 * 10**30}],0,[0,[2,7]]]"),
])
def test_a_factor_is_written_as_dense_lists(terms, variables, homogeneous, text):
    """The module's table and the plain Python one, and the reader back to the terms."""
    poly = veldra_multi.MultiPoly(variables, terms)
    flag, table, texts = veldra_multi.compact_json([(poly, Product(1, ()))])
    assert (flag, table, texts) == (homogeneous, [text], ["[1,0,1],[1]"])
    n = len(variables)
    plain = tuple(sorted(terms.items(), reverse=True))
    value = [multivariate.invariant_degree(plain), output._dense(plain, n - 1)] if homogeneous \
        else output._dense(plain, n)
    assert output._compact(value) == text
    assert output._table_factor(json.loads(text), "f", n, homogeneous) == plain


@pytest.mark.parametrize("form", ["compact", "factored"])
def test_a_factored_form_needs_invariants(capsys, form):
    with pytest.raises(SystemExit) as stop:
        reduce_main(["--family", "box", "--form", form])
    assert stop.value.code == 2
    assert f"--form {form}: only coefficients in d and invariants" in capsys.readouterr().err


def test_results_read_a_compact_file_without_the_modules(written, tmp_path):
    path = written["boxst", "compact"]
    script = ("import sys\nfor name in ('veldra', 'veldra_multi', 'veldra_num'):\n"
              "    sys.modules[name] = None\n"
              "from veldra_ibp import results\n"
              f"results.main([{str(path)!r}, '--at', 'd=37/10,s=-3,t=5/7'])\n"
              f"results.main([{str(path)!r}, '--output', {str(tmp_path / 'out.json')!r}])\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "I(2,1,1,1) = " in done.stdout
    assert (tmp_path / "out.json").read_text() == path.read_text()


P1, P2 = 2305843009213693951, 1152921504606846883     # primes of 61 and 60 bits
BIG = 3**50


@pytest.mark.parametrize("left, right, primes, runs_out", [
    ([-1, 1], [-2, 1], [P1, P2], False),                                # d - 1, d - 2
    ([2, -3, 1], [-3, 2, 1], [P1, P2], False),                          # (d-1)(d-2), (d-1)(d+3)
    ([BIG, 0, -BIG * 7, 1], [-(BIG + 1), 5, 2 * BIG], [P1, P2], False), # past a word
    ([-P1, P1], [1, P1], [P1, P2], False),                              # P1 divides both leads
    ([-P1, P1], [1, P1], [P1], True),                                   # ... and no other prime
    ([3, 1], [-3 - P2, 1], [P2, P1], False),                            # coprime, not mod P2
    ([-1, 0, 1], [1, 2, 1], [P1, P2], False),                           # d^2 - 1, (d + 1)^2
])
def test_coprime_mod_gives_the_verdicts_of_rational_coprime(left, right, primes, runs_out):
    """The module's check of coefficient lists in d and the plain Python one, with the same
    primes: -1 where these run out before a verdict (the reader then asks rational.coprime,
    which draws more)."""
    from veldra_ibp import rational
    [verdict] = veldra_multi.coprime_mod([[left, right]], primes)
    expected = rational.coprime(left, right, primes=list(primes))
    assert verdict == (-1 if runs_out else int(expected))


def test_a_file_in_d_not_in_lowest_terms_is_refused_alike_without_the_module(tmp_path):
    document = {"format": "veldra-reductions", "version": 1, "family": "tri", "description": "",
                "lines": ["k^2"], "seeds": {"dots": 1, "numerators": 1}, "symmetries": True,
                "results": [{"module": "veldra", "coefficients": "exact", "masters": [[1]],
                             "reductions": [{"integral": [2], "status": "reduced", "terms": [
                                 {"integral": [1], "numerator": [-2, 1], "denominator": [-1, 1]},
                                 {"integral": [1], "numerator": [2, -3, 1],
                                  "denominator": [-3, 2, 1]}]}]}]}
    path = tmp_path / "bad.json"
    path.write_text(json.dumps(document))
    said = []
    for blocked in ("", "sys.modules['veldra_multi'] = None\n"):
        script = (f"import sys\n{blocked}from veldra_ibp import results\n"
                  f"results.main([{str(path)!r}, '--at', '7'])\n")
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
        assert done.returncode == 2
        said.append(done.stderr)
    assert said[0] == said[1]
    assert "reductions[0].terms[1]: numerator and denominator not in lowest terms" in said[0]
