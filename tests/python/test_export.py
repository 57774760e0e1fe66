"""veldra_ibp/export.py: the Mathematica rules and FORM id statements, read back by a small reader
here, give the reductions of the JSON file at several points (values of d and of the invariants);
formats by suffix or name; the checks of an output path."""

import os
import re
import shutil
import subprocess
from fractions import Fraction

import pytest

from veldra_ibp import export, multivariate, output, rational
from veldra_ibp.targets import Reduction

# values of d and of the invariants of the families below
POINTS = [{"d": Fraction(37, 10), "s": Fraction(-3), "t": Fraction(5, 7)},
          {"d": Fraction(-7, 3), "s": Fraction(2, 9), "t": Fraction(-11)},
          {"d": Fraction(11), "s": Fraction(13, 2), "t": Fraction(1, 3)}]


# ---- a reader of both syntaxes ----------------------------------------------------------------
# An expression is evaluated at a point ({symbol: Fraction}) into a linear combination
# {key: Fraction}; key None is the number part, otherwise the indices of an integral.

TOKEN = re.compile(r"\s*(?:(?P<integral>I[\[(][^\])]*[\])])|(?P<number>\d+)|(?P<name>[a-z]\w*)"
                   r"|(?P<op>[-+*/^(),]))")


def tokens(text):
    found, position, text = [], 0, text.strip()
    while position < len(text):
        match = TOKEN.match(text, position)
        assert match, f"cannot read {text[position:]!r}"
        kind = match.lastgroup
        found.append((kind, match.group(kind)))
        position = match.end()
    return found


def integral_key(text, family):
    parts = [p.strip() for p in text[2:-1].split(",")]
    assert parts[0] == family, text
    return tuple(int(p) for p in parts[1:])


class Evaluator:
    def __init__(self, text, point, family):
        self.items, self.point, self.family = tokens(text), point, family

    def peek(self):
        return self.items[0][1] if self.items else None

    def take(self, expected=None):
        kind, value = self.items.pop(0)
        assert expected is None or value == expected, (value, expected)
        return kind, value

    def expression(self):
        sign = -1 if self.peek() == "-" else 1
        if self.peek() in "+-":
            self.take()
        total = scaled(self.term(), sign)
        while self.peek() in ("+", "-"):
            sign = -1 if self.take()[1] == "-" else 1
            total = added(total, scaled(self.term(), sign))
        return total

    def term(self):
        value = self.factor()
        while self.peek() in ("*", "/"):
            if self.take()[1] == "*":
                value = multiplied(value, self.factor())
            else:
                value = scaled(value, 1 / number(self.factor()))
        return value

    def factor(self):
        value = self.atom()
        if self.peek() == "^":
            self.take()
            value = {None: number(value) ** int(self.take()[1])}
        return value

    def atom(self):
        kind, value = self.take()
        if kind == "integral":
            return {integral_key(value, self.family): Fraction(1)}
        if kind == "number":
            return {None: Fraction(int(value))}
        if kind == "name" and value != "rat":
            return {None: self.point[value]}
        if value == "rat":
            self.take("(")
            top = number(self.expression())
            self.take(",")
            bottom = number(self.expression())
            self.take(")")
            return {None: top / bottom}
        assert value == "(", value
        inner = self.expression()
        self.take(")")
        return inner


def number(value):
    assert set(value) <= {None}, f"{value} is no number"
    return value.get(None, Fraction(0))


def scaled(value, factor):
    return {k: v * factor for k, v in value.items()}


def added(left, right):
    total = dict(left)
    for k, v in right.items():
        total[k] = total.get(k, 0) + v
    return total


def multiplied(left, right):
    if set(left) <= {None}:
        return scaled(right, number(left))
    return scaled(left, number(right))


def evaluate(text, point, family):
    evaluator = Evaluator(text, point, family)
    value = evaluator.expression()
    assert not evaluator.items, f"left over: {evaluator.items}"
    return {k: v for k, v in value.items() if v}


def read_mathematica(text, family):
    """{left indices: right-hand text} of a list of rules; comments collected apart."""
    comments = re.findall(r"\(\*(.*?)\*\)", text)
    body = re.sub(r"\(\*.*?\*\)", "", text).strip()
    assert body.startswith("{") and body.endswith("}"), body
    body = body[1:-1]
    rules = {}
    for rule in split_top_level(body) if body.strip() else []:
        left, right = rule.split("->")
        rules[integral_key(left.strip(), family)] = right
    return rules, comments


def split_top_level(text):
    """text split at the commas outside brackets and parentheses."""
    parts, depth, start = [], 0, 0
    for n, char in enumerate(text):
        depth += char in "[(" and 1 or char in "])" and -1 or 0
        if char == "," and depth == 0:
            parts.append(text[start:n])
            start = n + 1
    parts.append(text[start:])
    assert all(p.strip() for p in parts), f"an empty rule in {text!r}"
    return parts


def read_form(text, family):
    """{left indices: right-hand text} of the id statements; comment lines collected apart."""
    lines = text.splitlines()
    comments = [line[1:] for line in lines if line.startswith("*")]
    statements = " ".join(line for line in lines if not line.startswith(("*", "#")))
    rules = {}
    for statement in statements.split(";"):
        statement = statement.strip()
        if not statement.startswith("id "):
            continue
        left, right = statement[3:].split("=")
        rules[integral_key(left.strip(), family)] = right
    return rules, comments


READERS = {"mathematica": read_mathematica, "form": read_form, "form-include": read_form}


def value_at(result, coefficient, point):
    """An exact coefficient of the result at point, evaluated here from its own form."""
    numerator, denominator = coefficient
    if result.variables is None:
        d = point["d"]
        return (sum(c * d**n for n, c in enumerate(numerator))
                / sum(c * d**n for n, c in enumerate(denominator)))
    values = [point[name] for name in result.variables]
    # factored ones multiplied out
    numerator = multivariate.expanded(numerator, len(values))
    denominator = multivariate.expanded(denominator, len(values))
    return multivariate.evaluate(numerator, values) / multivariate.evaluate(denominator, values)


def expected_rules(result, point):
    """What the rules must say at point: every reduction but the unreduced and the masters."""
    expected = {}
    for reduction in result.reductions:
        if reduction.terms is None or export.is_master_itself(reduction):
            continue
        expected[reduction.indices] = {i: value_at(result, c, point) for i, c in reduction.terms}
    return expected


def check_against_the_json(document, fmt):
    result = next(r for r in document.results if r.coefficients == "exact")
    rules, comments = READERS[fmt](export.render(document, fmt), document.family)
    for point in POINTS:
        read = {k: evaluate(text, point, document.family) for k, text in rules.items()}
        assert read == expected_rules(result, point)
    left_out = [r for r in result.reductions
                if r.terms is None or export.is_master_itself(r)]
    for reduction in left_out:
        name = ", ".join(map(str, reduction.indices))
        assert any(name in line for line in comments), (name, comments)
    return rules


# ---- real runs of the main job ----------------------------------------------------------------

RUNS = {
    "box-sym": ["--family", "box", "--module", "sym", "--target", "2,1,1,1", "--target", "0,0,1,1",
                "--target", "3,3,3,1", "--target", "0,1,1,1", "--sector", "1,0,1,0",
                "--dots", "1", "--numerators", "1"],
    "box-both": ["--family", "box", "--module", "both", "--target", "2,1,1,1"],
    "sunrise": ["--family", "sunrise", "--module", "sym", "--sector", "1,1,1",
                "--target", "2,2,1,0,0", "--target", "1,1,1,-1,-1"],
    "boxst-both": ["--family", "boxst", "--module", "both", "--target", "2,1,1,1",
                   "--target", "0,0,1,1", "--target", "3,3,3,1", "--target", "0,1,1,1",
                   "--sector", "1,0,1,0", "--dots", "1", "--numerators", "1", "--form", "expanded"],
    "boxst-factored": ["--family", "boxst", "--module", "sym", "--target", "2,1,1,1",
                       "--target", "0,0,1,1", "--target", "3,3,3,1", "--target", "0,1,1,1",
                       "--sector", "1,0,1,0", "--sector", "1,1,1,1", "--dots", "2",
                       "--numerators", "1", "--form", "factored"],
    "boxst-compact": ["--family", "boxst", "--module", "sym", "--target", "2,1,1,1",
                      "--target", "0,0,1,1", "--target", "3,3,3,1", "--target", "0,1,1,1",
                      "--sector", "1,0,1,0", "--sector", "1,1,1,1", "--dots", "2",
                      "--numerators", "1"],
}


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    """runs[name]: the JSON document of that run, made on first use."""
    from veldra_ibp import reduce as reduce_job
    folder = tmp_path_factory.mktemp("runs")
    documents = {}

    class Runs:
        def __getitem__(self, name):
            pytest.importorskip("veldra_multi" if "boxst" in name else "veldra")
            if name not in documents:
                path = folder / f"{name}.json"
                try:
                    reduce_job.main([*RUNS[name], "--quiet", "--seed", "5", "--output", str(path)])
                except SystemExit as stop:  # after writing: the seeds do not reach 3,3,3,1
                    assert "1 target is not reduced" in str(stop.code)
                documents[name] = output.read(path)
            return documents[name]

    return Runs()


@pytest.mark.parametrize("fmt", READERS)
@pytest.mark.parametrize("run", RUNS)
def test_rules_of_a_run_are_its_exact_reductions(runs, capsys, run, fmt):
    rules = check_against_the_json(runs[run], fmt)
    capsys.readouterr()
    assert rules


def test_the_box_rules_read_as_written(runs):
    text = export.render(runs["box-sym"], "mathematica")
    assert ("  I[box, 2, 1, 1, 1] -> (d - 5)/3*I[box, 1, 1, 1, 1] - (4*d^2 - 32*d + 60)/"
            "(75*d - 450)*I[box, 0, 1, 0, 1],") in text
    assert "  I[box, 0, 0, 1, 1] -> 0," in text
    assert "(* I[box, 3, 3, 3, 1] not reduced: the seeds do not reach it *)" in text
    statements = export.render(runs["box-sym"], "form")
    assert ("id I(box, 2, 1, 1, 1) =\n   + rat(d - 5, 3)*I(box, 1, 1, 1, 1)\n"
            "   + rat(-4*d^2 + 32*d - 60, 75*d - 450)*I(box, 0, 1, 0, 1);") in statements
    assert "Symbols d, box;\nCFunctions I, rat;\nPolyRatFun rat;\n" in statements


def test_the_box_rules_in_s_and_t_read_as_written(runs):
    """The box's rules with s and t by their names: at s = -3, t = -5 those of the box."""
    text = export.render(runs["boxst-both"], "mathematica")
    assert ("  I[boxst, 2, 1, 1, 1] -> -(d - 5)/(s)*I[boxst, 1, 1, 1, 1] + (4*d^2 - 32*d + 60)/"
            "(d*s*t^2 - 6*s*t^2)*I[boxst, 0, 1, 0, 1],") in text
    assert "(* veldra_multi, exact in d, s, t; integrals int 1/(D1^a1 ...)" in text
    statements = export.render(runs["boxst-both"], "form")
    assert ("id I(boxst, 2, 1, 1, 1) =\n   + rat(-d + 5, s)*I(boxst, 1, 1, 1, 1)\n"
            "   + rat(4*d^2 - 32*d + 60, d*s*t^2 - 6*s*t^2)*I(boxst, 0, 1, 0, 1);") in statements
    assert "Symbols d, s, t, boxst;\nCFunctions I, rat;\nPolyRatFun rat;\n" in statements
    factored = export.render(runs["boxst-factored"], "mathematica")
    assert ("  I[boxst, 2, 1, 1, 1] -> -(d - 5)/(s)*I[boxst, 1, 1, 1, 1] + (4*d^2 - 32*d + 60)/"
            "(s*t^2*(d - 6))*I[boxst, 0, 1, 0, 1],") in factored
    compact = export.render(runs["boxst-compact"], "mathematica")
    assert ("  I[boxst, 2, 1, 1, 1] -> -(d - 5)/(s)*I[boxst, 1, 1, 1, 1] + 4*(d - 5)*(d - 3)/"
            "(s*t^2*(d - 6))*I[boxst, 0, 1, 0, 1],") in compact


@pytest.mark.skipif(shutil.which("form") is None, reason="FORM is not installed")
def test_form_runs_the_procedure(runs, tmp_path):
    """Where FORM is installed: its own result of the procedure is the JSON's reduction."""
    document = runs["box-sym"]
    export.write(tmp_path / "box.frm", document, "form")
    (tmp_path / "run.frm").write_text("#include box.frm\nLocal F = I(box, 2, 1, 1, 1);\n"
                                      "#call reducebox\nPrint;\n.end\n")
    done = subprocess.run(["form", "-q", "run.frm"], cwd=tmp_path, capture_output=True,
                          text=True, check=True)
    printed = done.stdout.split("F =", 1)[1].split(";", 1)[0]
    reduction = next(r for r in document.results[0].reductions if r.indices == (2, 1, 1, 1))
    for point in POINTS:
        assert evaluate(printed, point, "box") == {
            i: value_at(document.results[0], c, point) for i, c in reduction.terms}


# ---- hand-made documents ----------------------------------------------------------------------

def value(numerator, denominator=(1,)):
    return rational.lowest_terms(numerator, denominator)


EDGE_TERMS = {
    "one": [((1, 0, 0), value([1]))],
    "minus one": [((1, 0, 0), value([-1]))],
    "negative constant": [((1, 0, 0), value([-3], [2]))],
    "constant": [((1, 0, 0), value([5]))],
    "polynomial": [((1, 0, 0), value([-1, 0, 1]))],
    "d alone": [((1, 0, 0), value([0, 1]))],
    "minus d over 2": [((1, 0, 0), value([0, -1], [2]))],
    "negative leading": [((1, 0, 0), value([5, -1], [-4, 1]))],
    "big integers": [((1, 0, 0), value([10**40 + 1, -(10**30)], [3, 7 * 10**25]))],
    "two terms": [((1, 0, 0), value([1])), ((0, 1, 0), value([-2, 1], [3]))],
}


def hand_made(terms_list, module="veldra", coefficients="exact", family="tri", variables=None):
    """A document of one result of the given reductions of I(2,1,0), and some others; variables
    (d first) for coefficients in several of them."""
    exact = coefficients == "exact"
    if variables is None:
        one = rational.ONE if exact else 1
        where = () if exact else (7, 3)
    else:
        one = multivariate.one(len(variables)) if exact else 1
        point = (3, 4, 5)[:len(variables)]
        where = (None, None, variables) if exact else (7, None, variables, point)
    reductions = [Reduction((2, 1, 0), terms=terms) for terms in terms_list]
    reductions += [Reduction((0, 0, 1), terms=[], scaleless=True),
                   Reduction((1, 0, 0), terms=[((1, 0, 0), one)]),
                   Reduction((3, 3, 3), missing=(3, 3, 3))]
    result = output.ModuleResult(module, coefficients, [(1, 0, 0), (0, 1, 0)], reductions,
                                 *where)
    return output.ReductionsFile(family, "made by hand", ["k^2", "(k+p)^2", "(k-p)^2"], 1, 1,
                                 True, [result])


@pytest.mark.parametrize("fmt", READERS)
@pytest.mark.parametrize("case", EDGE_TERMS)
def test_edge_coefficients_read_back(case, fmt):
    check_against_the_json(hand_made([EDGE_TERMS[case]]), fmt)


UNIT = (((0, 0, 0), 1),)
# coefficients in d, s, t: (numerator terms, denominator terms), leading term first
EDGE_TERMS_ST = {
    "one": [((1, 0, 0), (UNIT, UNIT))],
    "minus s": [((1, 0, 0), ((((0, 1, 0), -1),), UNIT))],
    "s over t": [((1, 0, 0), ((((0, 1, 0), 1),), (((0, 0, 1), 1),)))],
    "minus d s over 3": [((1, 0, 0), ((((1, 1, 0), -1),), (((0, 0, 0), 3),)))],
    "negative leading": [((1, 0, 0), ((((1, 0, 0), -1), ((0, 1, 0), 1)),
                                      (((1, 0, 1), 1), ((0, 0, 0), -4))))],
    "powers": [((1, 0, 0), ((((2, 0, 3), 7), ((0, 2, 0), -1), ((0, 0, 0), 2)),
                            (((0, 1, 1), 2), ((0, 0, 0), 1))))],
    "two terms": [((1, 0, 0), (UNIT, UNIT)),
                  ((0, 1, 0), ((((0, 1, 0), 1), ((0, 0, 0), -2)), (((0, 0, 0), 3),)))],
}


@pytest.mark.parametrize("fmt", READERS)
@pytest.mark.parametrize("case", EDGE_TERMS_ST)
def test_edge_coefficients_in_several_variables_read_back(case, fmt):
    check_against_the_json(hand_made([EDGE_TERMS_ST[case]], "veldra_multi",
                                     variables=("d", "s", "t")), fmt)


@pytest.mark.parametrize("fmt, line", [
    ("mathematica", "  I[tri, 2, 1, 0] -> -s*I[tri, 1, 0, 0],"),
    ("mathematica", "  I[tri, 2, 1, 0] -> s/(t)*I[tri, 1, 0, 0],"),
    ("mathematica", "  I[tri, 2, 1, 0] -> -d*s/3*I[tri, 1, 0, 0],"),
    ("mathematica", "  I[tri, 2, 1, 0] -> -(d - s)/(d*t - 4)*I[tri, 1, 0, 0],"),
    ("form", "   + rat(7*d^2*t^3 - s^2 + 2, 2*s*t + 1)*I(tri, 1, 0, 0);"),
    ("form", "Symbols d, s, t, tri;"),
    ("text", "  I(2,1,0) = (-d + s) / (d*t - 4) * I(1,0,0)"),
    ("text", "veldra_multi, exact in d, s, t: 2 masters I(1,0,0) I(0,1,0)"),
])
def test_special_reductions_in_several_variables_are_written_so(fmt, line):
    document = hand_made(list(EDGE_TERMS_ST.values()), "veldra_multi", variables=("d", "s", "t"))
    assert line in export.render(document, fmt).splitlines()


def test_modular_results_in_several_variables_say_their_point():
    document = hand_made([[((1, 0, 0), 4)]], "veldra_num", "modular", variables=("d", "s", "t"))
    assert "veldra_num, mod 7 at d = 3, s = 4, t = 5: 2 masters I(1,0,0) I(0,1,0)" in \
        export.render(document, "text").splitlines()


@pytest.mark.parametrize("fmt, line", [
    ("mathematica", "  I[tri, 0, 0, 1] -> 0"),   # the last rule: no comma
    ("form", "id I(tri, 0, 0, 1) = 0;"),
    ("mathematica", "  (* I[tri, 1, 0, 0] is a master integral *)"),
    ("form-include", "* I(tri, 3, 3, 3) not reduced: the seeds do not reach it"),
    ("mathematica", "  I[tri, 2, 1, 0] -> -I[tri, 1, 0, 0],"),
    ("mathematica", "  I[tri, 2, 1, 0] -> -(d - 5)/(d - 4)*I[tri, 1, 0, 0],"),
    ("form", "   + rat(-d + 5, d - 4)*I(tri, 1, 0, 0);"),
    ("mathematica", "  I[tri, 2, 1, 0] -> d*I[tri, 1, 0, 0],"),
])
def test_special_reductions_are_written_so(fmt, line):
    terms = [terms for terms in EDGE_TERMS.values()]
    assert line in export.render(hand_made(terms), fmt).splitlines()


def test_only_scaleless_and_left_out_reductions_make_an_empty_list():
    document = hand_made([])
    document.results[0].reductions.pop(0)   # the scaleless one: no rule remains
    rules, _ = read_mathematica(export.render(document, "mathematica"), "tri")
    assert rules == {}
    assert "{\n  (* I[tri, 1, 0, 0] is a master integral *)" in export.render(document, "mathematica")


def test_of_both_modules_the_exact_results_are_written():
    exact = hand_made([EDGE_TERMS["two terms"]])
    modular = hand_made([[((1, 0, 0), 4)]], "veldra_num", "modular")
    both = output.ReductionsFile(**{**vars(exact), "results": modular.results + exact.results})
    assert export.render(both, "mathematica") == export.render(exact, "mathematica")
    assert "veldra_num, mod 7 at d = 3" in export.render(both, "text")


@pytest.mark.parametrize("fmt", READERS)
@pytest.mark.parametrize("document, message", [
    (hand_made([], "veldra_num", "modular"), "need exact coefficients, but the results are "
                                             "modular (veldra_num,"),
    (hand_made([], family="two_loop"), "family name 'two_loop' cannot be a symbol"),
    (hand_made([], family="d"), "family name 'd' cannot be a symbol"),
    (hand_made([], variables=("d", "s_1")), "invariant 's_1' cannot be a symbol"),
    (hand_made([], variables=("d", "I")), "invariant 'I' cannot be a symbol"),
    (hand_made([], variables=("d", "s", "N")), "invariant 'N' cannot be a symbol"),
    (hand_made([], variables=("d", "tri")), "invariant 'tri' cannot be a symbol"),
], ids=["modular", "underscore", "d", "invariant underscore", "invariant I", "invariant N",
        "invariant family"])
def test_what_mathematica_and_form_cannot_hold(tmp_path, fmt, document, message):
    path = tmp_path / "out"
    with pytest.raises(ValueError, match=re.escape(message)):
        export.write(path, document, fmt)
    assert not path.exists()


@pytest.mark.parametrize("fmt", ["json", "text"])
def test_modular_results_go_to_json_and_text(tmp_path, fmt):
    document = hand_made([[((1, 0, 0), 4)]], "veldra_num", "modular")
    export.write(tmp_path / "out", document, fmt)
    if fmt == "json":
        assert output.read(tmp_path / "out") == document
    else:
        assert "  I(2,1,0) = 4 * I(1,0,0)" in (tmp_path / "out").read_text()


# ---- formats and paths ------------------------------------------------------------------------

@pytest.mark.parametrize("path, explicit, fmt", [
    ("box.json", None, "json"),
    ("box", None, "json"),
    ("box.txt", None, "text"),
    ("box.m", None, "mathematica"),
    ("box.wl", None, "mathematica"),
    ("dir/box.FRM", None, "form"),
    ("box.h", None, "form-include"),
    ("box.out", "form", "form"),
    ("box.m", "json", "json"),
])
def test_format_of(path, explicit, fmt):
    assert export.format_of(path, explicit) == fmt


@pytest.mark.parametrize("path, explicit, message", [
    ("box.xyz", None, "box.xyz: unknown suffix .xyz; use one of .json, .txt, .m"),
    ("box.m", "maple", "unknown format 'maple'; formats: json, text, mathematica, form"),
])
def test_format_of_refuses(path, explicit, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        export.format_of(path, explicit)


def test_a_writable_path_passes_and_leaves_nothing(tmp_path):
    export.check_output_path(tmp_path / "box.m", "mathematica")
    (tmp_path / "old.json").write_text("kept")
    export.check_output_path(tmp_path / "old.json", "json")
    assert os.listdir(tmp_path) == ["old.json"]
    assert (tmp_path / "old.json").read_text() == "kept"


@pytest.mark.parametrize("where, message", [
    ("{tmp}", "is a folder; give a file name"),
    ("{tmp}/none/box.m", "no folder {tmp}/none"),
    ("/proc/box.m", "/proc/box.m: cannot write there"),   # no file can be made in /proc, by root either
    ("", "the path is empty; give a file name"),
    ("{tmp}/" + "b" * 256 + ".m", "cannot write there (File name too long)"),
])
def test_check_output_path_refuses(tmp_path, where, message):
    with pytest.raises(ValueError, match=re.escape(message.format(tmp=tmp_path))):
        export.check_output_path(where.format(tmp=tmp_path), "mathematica")
