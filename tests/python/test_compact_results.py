"""The targets' exact reductions in one call of veldra_multi (reduce_targets) against the Python
path (MultiExact, term by term), factored denominators against expanded ones, and the factored
files (version 2) written, read and evaluated, with and without the C++ modules."""

import json
import random
import subprocess
import sys
from fractions import Fraction

import pytest

from veldra_ibp import export, family_system, multivariate, output
from veldra_ibp.reduce import main as reduce_main
from veldra_ibp.targets import Exact, MultiExact, express, reduce_target

veldra_multi = pytest.importorskip("veldra_multi")

# family, seeds, targets: every integral of these sectors within the seeds
CASES = {
    "boxst": (2, 1, [(1, 1, 1, 1), (1, 0, 1, 0), (1, 1, 1, 0)]),
    "doubleboxst": (1, 1, [(1, 1, 1, 1, 1, 1, 1, 0, 0), (0, 1, 1, 1, 1, 1, 1, 0, 0)]),
}


@pytest.fixture(scope="module", params=list(CASES))
def reduced(request):
    dots, numerators, sectors = CASES[request.param]
    system = family_system(request.param, dots, numerators)
    width = len(system.indices(1))
    sectors = [tuple(s) + (0,) * (width - len(s)) for s in sectors]
    targets = [system.indices(k) for k in range(1, system.n_integrals + 1)
               if tuple(int(a > 0) for a in system.indices(k)) in sectors][:60]
    ids = sorted({k for t in targets if not system.is_zero(t) for k in express(system, t)})
    equations = system.multi_equations(veldra_multi.MultiPoly)
    selected = veldra_multi.select_equations(equations, ids, seed=3)
    rows = veldra_multi.solve_ibps([equations[i] for i in selected], False)
    return system, rows, targets


def test_reduce_targets_gives_the_python_path_term_by_term(reduced):
    system, rows, targets = reduced
    field = MultiExact(veldra_multi.MultiPoly, system.variables)
    fast = field.reduce_all(system, rows, targets)
    by_pivot = dict(rows)
    assert len(fast) == len(targets) > 10
    for reduction in fast:
        slow = reduce_target(system, by_pivot, field, reduction.indices)
        assert (slow.scaleless, slow.missing) == (reduction.scaleless, reduction.missing)
        assert slow.terms == [(i, multivariate.plain(c)) for i, c in reduction.terms]


def test_factored_denominators_are_the_expanded_ones(reduced, rng):
    system, rows, targets = reduced
    n = len(system.variables)
    expanded = MultiExact(veldra_multi.MultiPoly, system.variables).reduce_all(system, rows,
                                                                                targets)
    factored = MultiExact(veldra_multi.MultiPoly, system.variables, factored=True).reduce_all(
        system, rows, targets)
    points = [[Fraction(rng.randrange(-50, 50), rng.randrange(1, 20)) for _ in range(n)]
              for _ in range(3)]
    several = 0
    for left, right in zip(expanded, factored):
        for (i, a), (j, b) in zip(left.terms or (), right.terms or ()):
            a, b = multivariate.plain(a), multivariate.plain(b)
            assert i == j and a[0] == b[0]
            assert multivariate.expanded(b[1], n) == a[1]
            assert multivariate.form_problem(b, n) is None
            several += len(b[1].factors) > 1
            for values in points:
                try:
                    value = multivariate.value_at(a, values)
                except ZeroDivisionError:
                    continue
                assert multivariate.value_at(b, values) == value
    assert several


@pytest.mark.parametrize("poly, text", [
    ({(1, 0, 0): 1, (0, 0, 0): -8}, "[[[1, 0, 0], 1], [[0, 0, 0], -8]]"),
    ({(0, 2, 1): -3 * 10**30}, f"[[[0, 2, 1], {-3 * 10**30}]]"),
    ({}, "[]"),
])
def test_the_json_of_a_polynomial_is_that_of_its_terms(poly, text):
    one = veldra_multi.MultiPoly(["d", "s", "t"], {(0, 0, 0): 1})
    written = veldra_multi.coefficients_json([(veldra_multi.MultiPoly(["d", "s", "t"], poly), one)])
    assert written == [f'"numerator": {text}, "denominator": [[[0, 0, 0], 1]]']
    assert json.loads("{" + written[0] + "}")["numerator"] == json.loads(text)
    polys = [veldra_multi.MultiPoly(["d", "s", "t"], poly)]
    terms = tuple(sorted(poly.items(), reverse=True))
    assert veldra_multi.polys_text(polys) == [multivariate.poly_text(terms, ["d", "s", "t"])]


def run_file(tmp_path, form, suffix=".json"):
    path = tmp_path / f"{form}{suffix}"
    reduce_main(["--family", "boxst", "--module", "sym", "--sector", "1,1,1,1", "--dots", "2",
                 "--numerators", "1", "--seed", "4", "--quiet", "--form", form,
                 "--output", str(path)])
    return path


@pytest.mark.parametrize("fmt", ["json", "text", "mathematica", "form"])
def test_a_factored_file_is_the_expanded_one_at_any_point(tmp_path, capsys, fmt):
    """Written, read back and converted: the values are those of the expanded file."""
    files = {form: run_file(tmp_path, form) for form in ("factored", "expanded")}
    documents = {form: output.read(path) for form, path in files.items()}
    assert json.loads(files["factored"].read_text())["version"] == 2
    assert json.loads(files["expanded"].read_text())["version"] == 1
    assert documents["factored"].results[0].form == "factored"
    # written again from what was read: the same bytes
    assert output.text(documents["factored"]) == files["factored"].read_text()
    values = {"d": Fraction(37, 10), "s": Fraction(-3), "t": Fraction(5, 7)}
    printed = {form: "\n".join(export.text_lines(document, values))
               for form, document in documents.items()}
    assert printed["factored"] == printed["expanded"]
    rendered = export.render(documents["factored"], fmt)
    assert rendered == export.render(output.read(files["factored"]), fmt)
    if fmt != "json":
        assert "^" in rendered and len(rendered) < len(export.render(documents["expanded"], fmt))


def test_results_read_a_factored_file_without_the_modules(tmp_path):
    path = run_file(tmp_path, "factored")
    script = ("import sys\nfor name in ('veldra', 'veldra_multi', 'veldra_num'):\n"
              "    sys.modules[name] = None\n"
              "from veldra_ibp import results\n"
              f"results.main([{str(path)!r}, '--at', 'd=37/10,s=-3,t=5/7'])\n"
              f"results.main([{str(path)!r}, '--output', {str(tmp_path / 'out.m')!r}])\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "I(2,1,1,1) = " in done.stdout and (tmp_path / "out.m").exists()


def test_form_factored_needs_invariants(capsys):
    with pytest.raises(SystemExit) as stop:
        reduce_main(["--family", "box", "--form", "factored"])
    assert stop.value.code == 2
    assert "--form factored: only coefficients in d and invariants" in capsys.readouterr().err


@pytest.mark.parametrize("family, dots, numerators, sector", [
    ("box", 2, 1, (1, 1, 1, 1)),
    ("doublebox", 1, 1, (1, 1, 1, 1, 1, 1, 1)),
    ("sunrise", 2, 1, (1, 1, 1)),
])
def test_exact_in_d_alone_gives_the_python_path_term_by_term(family, dots, numerators, sector):
    """targets.Exact reduces through veldra_multi in d: the same terms as rational.py's."""
    import veldra
    system = family_system(family, dots, numerators)
    targets = [system.indices(k) for k in range(1, system.n_integrals + 1)
               if tuple(int(a > 0) for a in system.indices(k))[:len(sector)] == sector]
    width = len(system.indices(1))
    targets += [tuple(4 if i < len(sector) else 0 for i in range(width))]   # not seeded
    rows = veldra.solve_ibps(system.poly_equations(veldra.FlintPoly), verbose=False)
    field = Exact()
    fast = field.reduce_all(system, rows, targets)
    by_pivot = dict(rows)
    assert len(fast) == len(targets) > 5 and fast[-1].missing is not None
    assert fast == [reduce_target(system, by_pivot, field, indices) for indices in targets]


D_MINUS_4 = (((1, 0), 1), ((0, 0), -4))     # d - 4, in d and s
S = (((0, 1), 1),)                          # s


@pytest.mark.parametrize("constant, factors, text, value", [
    (1, ((D_MINUS_4, 1),), "d - 4", "s / (d - 4)"),
    (6, ((D_MINUS_4, 1),), "6*(d - 4)", "s / (6*(d - 4))"),
    (1, ((D_MINUS_4, 2),), "(d - 4)^2", "s / ((d - 4)^2)"),
    (1, ((S, 3), (D_MINUS_4, 1)), "s^3*(d - 4)", "s / (s^3*(d - 4))"),
    (1, (), "1", "s"),
    (6, (), "6", "s/6"),
])
def test_a_factored_denominator_reads_as_written(constant, factors, text, value):
    """One factor alone is written as when expanded; the whole as a product otherwise."""
    product = multivariate.Product(constant, factors)
    assert multivariate.product_text(product, ("d", "s")) == text
    assert multivariate.text((S, product), ("d", "s")) == value


@pytest.mark.parametrize("factored", [False, True], ids=["expanded", "factored"])
def test_the_modules_text_is_pythons(reduced, factored):
    """Mathematica, FORM, text and JSON of MultiPoly coefficients (written from veldra_multi's
    text) are those of the same coefficients as tuples (written by multivariate.py)."""
    system, rows, targets = reduced
    live = MultiExact(veldra_multi.MultiPoly, system.variables, factored).reduce_all(
        system, rows, targets)
    plain = [output.Reduction(r.indices, None if r.terms is None else
                              [(i, multivariate.plain(c)) for i, c in r.terms], r.missing,
                              r.scaleless) for r in live]
    documents = [output.ReductionsFile(
        system.family.name, "", ["k^2"] * len(targets[0]), 1, 1, True,
        [output.ModuleResult("veldra_multi", "exact", [], reductions,
                             variables=tuple(system.variables),
                             form="factored" if factored else "expanded")])
        for reductions in (live, plain)]
    for fmt in ("json", "text", "mathematica", "form", "form-include"):
        assert export.render(documents[0], fmt) == export.render(documents[1], fmt), fmt
