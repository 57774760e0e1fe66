"""veldra-results (veldra_ibp/results.py) on files that are no valid reductions file: one line on
stderr naming the file and what is wrong, exit status 2; a pole met with --at is said for its
reduction only; --output converts. Files of coefficients in d alone and in d and invariants."""

import copy
import gc
import json
import re

import pytest

from veldra_ibp import output, results

VALID = {
    "format": "veldra-reductions", "version": 1, "family": "tri", "description": "made by hand",
    "lines": ["k^2", "(k+p)^2", "(k-p)^2"], "seeds": {"dots": 1, "numerators": 1},
    "symmetries": True,
    "results": [
        {"module": "veldra", "coefficients": "exact", "masters": [[1, 0, 0]],
         "reductions": [
             {"integral": [2, 1, 0], "status": "reduced",
              "terms": [{"integral": [1, 0, 0], "numerator": [-5, 1], "denominator": [-4, 1]}]},
             {"integral": [0, 0, 1], "status": "scaleless", "terms": []},
             {"integral": [1, 1, 0], "status": "reduced",
              "terms": [{"integral": [1, 0, 0], "numerator": [3], "denominator": [2]}]},
             {"integral": [3, 3, 3], "status": "not seeded", "missing": [3, 3, 3]}]},
        {"module": "veldra_num", "coefficients": "modular", "prime": 1000003, "d": 17,
         "masters": [[1, 0, 0]],
         "reductions": [{"integral": [2, 1, 0], "status": "reduced",
                         "terms": [{"integral": [1, 0, 0], "residue": 12}]}]}]}

EXACT, MODULAR = "results[0]", "results[1]"
TERM = f"{EXACT}.reductions[0].terms[0]"


def changed(where, value, valid=VALID):
    """valid with the item at where (keys and list positions) set to value, or deleted for
    DELETE."""
    data = copy.deepcopy(valid)
    *path, last = where
    container = data
    for key in path:
        container = container[key]
    if value is DELETE:
        del container[last]
    else:
        container[last] = value
    return json.dumps(data)


DELETE = object()
R0, R1 = ("results", 0), ("results", 1)
T0 = (*R0, "reductions", 0, "terms", 0)

BAD_FILES = {
    "empty": ("", "not JSON: Expecting value: line 1 column 1"),
    "cut short": (json.dumps(VALID)[:50], "not JSON"),
    "not utf-8": (b"\xff\xfe{", "not UTF-8 text"),
    "a list": ("[1, 2]", "not a JSON object, found a list"),
    "another format": (changed(("format",), "csv"), "not a veldra-reductions file"),
    "another version": (changed(("version",), 5), "veldra-reductions version 5; this reader "
                                                  "knows 1, 2, 3, 4"),
    "a form in version 1": (changed((*R0, "form"), "factored"), "results[0].form: a key of "
                                                                 "version 2"),
    "version true": (changed(("version",), True), "version True"),
    "no lines": (changed(("lines",), DELETE), 'no "lines"'),
    "lines a string": (changed(("lines",), "k^2"), "lines: a list expected, found a string"),
    "no seeds": (changed(("seeds",), DELETE), 'no "seeds"'),
    "negative dots": (changed(("seeds", "dots"), -1), "seeds.dots: -1 is below 0"),
    "symmetries a string": (changed(("symmetries",), "yes"),
                            "symmetries: true or false expected, found a string"),
    "results an object": (changed(("results",), {}), "results: a list expected"),
    "no module": (changed((*R0, "module"), DELETE), f'{EXACT}: no "module"'),
    "unknown coefficients": (changed((*R0, "coefficients"), "float"),
                             f"{EXACT}.coefficients: 'float' is none of 'exact', 'modular'"),
    "no prime": (changed((*R1, "prime"), DELETE), f'{MODULAR}: no "prime"'),
    "d past the prime": (changed((*R1, "d"), 1000003), f"{MODULAR}.d: 1000003 is not below "
                                                       "1000003"),
    "short master": (changed((*R0, "masters", 0), [1, 0]),
                     f"{EXACT}.masters[0]: 2 indices for a family of 3 lines"),
    "index a fraction": (changed((*R0, "masters", 0, 1), 0.5),
                         f"{EXACT}.masters[0][1]: a whole number expected, found a number"),
    "index a bool": (changed((*R0, "masters", 0, 1), False), "found false"),
    "reduction a list": (changed((*R0, "reductions", 0), []),
                         f"{EXACT}.reductions[0]: an object {{...}} expected, found a list"),
    "unknown status": (changed((*R0, "reductions", 0, "status"), "done"),
                       f"{EXACT}.reductions[0].status: 'done' is none of"),
    "long target": (changed((*R0, "reductions", 0, "integral"), [2, 1, 0, 0]),
                    f"{EXACT}.reductions[0].integral: 4 indices for a family of 3 lines"),
    "scaleless with terms": (changed((*R0, "reductions", 1, "terms"), VALID["results"][0][
        "reductions"][2]["terms"]),
                             f"{EXACT}.reductions[1].terms: a scaleless integral has no terms"),
    "no missing": (changed((*R0, "reductions", 3, "missing"), DELETE),
                   f'{EXACT}.reductions[3]: no "missing"'),
    "no terms": (changed((*R0, "reductions", 0, "terms"), DELETE),
                 f'{EXACT}.reductions[0]: no "terms"'),
    "short term integral": (changed((*T0, "integral"), [1]),
                            f"{TERM}.integral: 1 indices for a family of 3 lines"),
    "zero denominator": (changed((*T0, "denominator"), [0, 0]),
                         f"{TERM}.denominator: the denominator is zero"),
    "empty denominator": (changed((*T0, "denominator"), []), "the denominator is zero"),
    "no numerator": (changed((*T0, "numerator"), DELETE), f'{TERM}: no "numerator"'),
    "coefficient a string": (changed((*T0, "numerator", 0), "-5"),
                             f"{TERM}.numerator[0]: a whole number expected, found a string"),
    "common factor": (changed((*T0, "numerator"), [-4, 1]),
                      f"{TERM}: numerator and denominator not in lowest terms"),
    "negative denominator": (changed((*T0, "denominator"), [4, -1]), "not in lowest terms"),
    "residue out of range": (changed((*R1, "reductions", 0, "terms", 0, "residue"), -1),
                             f"{MODULAR}.reductions[0].terms[0].residue: -1 is below 0"),
    "huge number": ('{"format": "veldra-reductions", "version": 1' + "0" * 5000 + "}",
                    "not JSON this reader takes"),
    "nested too deep": ("[" * 100000, "not JSON this reader takes: nested too deeply"),
    "degree past the bound": (changed((*T0, "numerator"), [1] * 1002),
                              f"{TERM}.numerator: degree 1001 in d, past this reader's 1000"),
    # (d^300 - 1) / (d^150 + 1)^2: the factor d^150 + 1 in common, found at once
    "common factor of degree 150": (changed((*T0, "denominator"), [1] + [0] * 149 + [2]
                                            + [0] * 149 + [1], json.loads(changed(
                                                (*T0, "numerator"), [-1] + [0] * 299 + [1]))),
                                    f"{TERM}: numerator and denominator not in lowest terms"),
}


# The same in d and s: I(2,1,0) = (d - 5 s)/(d - 4) I(1,0,0), I(1,1,0) = 3 s/(2 t) I(1,0,0).
D, S, T, ONE = [[1, 0, 0], 1], [[0, 1, 0], 1], [[0, 0, 1], 1], [[0, 0, 0], 1]
VALID_ST = {
    **VALID, "family": "trist",
    "results": [
        {"module": "veldra_multi", "coefficients": "exact", "variables": ["d", "s", "t"],
         "masters": [[1, 0, 0]],
         "reductions": [
             {"integral": [2, 1, 0], "status": "reduced",
              "terms": [{"integral": [1, 0, 0], "numerator": [D, [[0, 1, 0], -5]],
                         "denominator": [D, [[0, 0, 0], -4]]}]},
             {"integral": [0, 0, 1], "status": "scaleless", "terms": []},
             {"integral": [1, 1, 0], "status": "reduced",
              "terms": [{"integral": [1, 0, 0], "numerator": [[[0, 1, 0], 3]],
                         "denominator": [[[0, 0, 1], 2]]}]},
             {"integral": [3, 3, 3], "status": "not seeded", "missing": [3, 3, 3]}]},
        {"module": "veldra_num", "coefficients": "modular", "variables": ["d", "s", "t"],
         "prime": 1000003, "point": [17, 5, 9], "masters": [[1, 0, 0]],
         "reductions": [{"integral": [2, 1, 0], "status": "reduced",
                         "terms": [{"integral": [1, 0, 0], "residue": 12}]}]}]}


def changed_st(where, value):
    return changed(where, value, VALID_ST)


BAD_ST_FILES = {
    "variables a string": (changed_st((*R0, "variables"), "d"),
                           f"{EXACT}.variables: a list expected, found a string"),
    "variables without d": (changed_st((*R0, "variables"), ["s", "t", "d"]),
                            f"{EXACT}.variables: the first variable is d"),
    "variable twice": (changed_st((*R0, "variables"), ["d", "s", "s"]),
                       f"{EXACT}.variables: a variable is named twice"),
    "a d, no point": (changed_st((*R1, "point"), DELETE), f'{MODULAR}: no "point"'),
    "short point": (changed_st((*R1, "point"), [17, 5]), f"{MODULAR}.point: 2 values for 3 "
                                                         "variables"),
    "point past the prime": (changed_st((*R1, "point", 2), 1000003),
                             f"{MODULAR}.point[2]: 1000003 is not below 1000003"),
    "a coefficient list": (changed_st((*T0, "numerator"), [-5, 1]),
                           f"{TERM}.numerator[0]: a list expected, found a number"),
    "three in a term": (changed_st((*T0, "numerator", 0), [[1, 0, 0], 1, 2]),
                        f"{TERM}.numerator[0]: [exponents, coefficient] expected, found a list "
                        "of 3"),
    "two exponents": (changed_st((*T0, "numerator", 0, 0), [1, 0]),
                      f"{TERM}.numerator[0][0]: 2 exponents for 3 variables"),
    "negative exponent": (changed_st((*T0, "numerator", 0, 0), [-1, 0, 0]),
                          f"{TERM}.numerator[0][0][0]: -1 is below 0"),
    "zero coefficient": (changed_st((*T0, "numerator", 0, 1), 0),
                         f"{TERM}: a zero coefficient in the numerator"),
    "terms out of order": (changed_st((*T0, "denominator"), [[[0, 0, 0], -4], D]),
                           f"{TERM}: the terms of the denominator are not in decreasing order"),
    "a term twice": (changed_st((*T0, "denominator"), [D, D]),
                     f"{TERM}: the terms of the denominator are not in decreasing order"),
    "zero denominator": (changed_st((*T0, "denominator"), []),
                         f"{TERM}: the denominator is zero"),
    "zero not over one": (changed_st((*T0, "numerator"), []), f"{TERM}: zero is written 0/1"),
    "negative leading": (changed_st((*T0, "denominator"), [[[1, 0, 0], -1], [[0, 0, 0], 4]]),
                         f"{TERM}: the leading coefficient of the denominator is negative"),
    "common integer factor": (changed_st((*R0, "reductions", 2, "terms", 0, "numerator", 0, 1), 4),
                              f"{EXACT}.reductions[2].terms[0]: numerator and denominator have "
                              "a common integer factor"),
    "exponent 10^12": (changed_st((*T0, "numerator", 0, 0), [10**12, 0, 0]),
                       f"{TERM}.numerator[0][0][0]: an exponent past this reader's 1000"),
}


# The same with factored denominators (version 2): d - 4 and 2 * t.
VALID_FACTORED = copy.deepcopy(VALID_ST)
VALID_FACTORED["version"] = 2
VALID_FACTORED["results"][0]["form"] = "factored"
VALID_FACTORED["results"][0]["reductions"][0]["terms"][0]["denominator"] = [
    ONE, [[D, [[0, 0, 0], -4]], 1]]
VALID_FACTORED["results"][0]["reductions"][2]["terms"][0]["denominator"] = [[[0, 0, 1], 2]]
DEN0 = (*T0, "denominator")


def changed_factored(where, value):
    return changed(where, value, VALID_FACTORED)


BAD_FACTORED_FILES = {
    "form unknown": (changed_factored((*R0, "form"), "horner"),
                     f"{EXACT}.form: 'horner' is none of 'expanded', 'factored', 'compact'"),
    "compact in version 2": (changed_factored((*R0, "form"), "compact"),
                             f"{EXACT}.form: compact is a form of version 4"),
    "factored modular": (changed_factored((*R1, "form"), "factored"),
                         f"{MODULAR}.form: factored goes with exact coefficients in variables"),
    "an object": (changed_factored(DEN0, {"constant": 1}),
                  f"{TERM}.denominator: a list expected, found an object"),
    "empty": (changed_factored(DEN0, []), f"{TERM}.denominator: [[exponents, constant], "
                                          "[terms, power], ...] expected, found []"),
    "negative constant": (changed_factored((*DEN0, 0, 1), -1),
                          f"{TERM}: the constant of the denominator is not positive"),
    "power 0": (changed_factored((*DEN0, 1, 1), 0),
                f"{TERM}: the power of the denominator's factor 1 is below 1"),
    "factor of one": (changed_factored((*DEN0, 1), [[D, ONE]]),
                      f"{TERM}.denominator[1]: [terms, power] expected"),
    "a factor of one term": (changed_factored((*DEN0, 1, 0), [D]),
                             f"{TERM}.denominator[1]: a factor of one term belongs in the first"),
    "negative factor": (changed_factored((*DEN0, 1, 0), [[[1, 0, 0], -1], [[0, 0, 0], 4]]),
                        f"{TERM}: the leading coefficient of the denominator's factor 1 is "
                        "negative"),
    "factor with content": (changed_factored((*DEN0, 1, 0), [[[1, 0, 0], 2], [[0, 0, 0], 4]]),
                            f"{TERM}: the denominator's factor 1 has a common integer factor"),
    "content with the constant": (changed_factored((*R0, "reductions", 2, "terms", 0,
                                                    "numerator", 0, 1), 4),
                                  f"{EXACT}.reductions[2].terms[0]: numerator and denominator "
                                  "have a common integer factor"),
    "factor out of order": (changed_factored((*DEN0, 1, 0), [[[0, 0, 0], -4], D]),
                            f"{TERM}: the terms of the denominator's factor 1 are not in "
                            "decreasing order"),
}

# Made at d = 37/10, s = -3 (veldra-reduce --at), exact in t; the second result at every value.
VALID_AT = {
    **VALID, "version": 3, "family": "trist",
    "results": [
        {"module": "veldra_multi", "coefficients": "exact", "at": {"d": "37/10", "s": "-3"},
         "variables": ["t"], "masters": [[1, 0, 0]],
         "reductions": [{"integral": [2, 1, 0], "status": "reduced",
                         "terms": [{"integral": [1, 0, 0], "numerator": [[[1], 3], [[0], -5]],
                                    "denominator": [[[0], 4]]}]}]},
        {"module": "veldra", "coefficients": "exact", "at": {"d": "37/10", "s": "-3", "t": "2"},
         "variables": [], "masters": [[1, 0, 0]],
         "reductions": [{"integral": [2, 1, 0], "status": "reduced",
                         "terms": [{"integral": [1, 0, 0], "numerator": [[[], 1]],
                                    "denominator": [[[], 4]]}]}]}]}


def changed_at(where, value):
    return changed(where, value, VALID_AT)


BAD_AT_FILES = {
    "at in version 2": (changed_at(("version",), 2), f"{EXACT}.at: a key of version 3"),
    "at a list": (changed_at((*R0, "at"), ["37/10"]), f"{EXACT}.at: an object {{...}} expected"),
    "at empty": (changed_at((*R0, "at"), {}), f"{EXACT}.at: no value"),
    "a value a number": (changed_at((*R0, "at", "d"), 3.7), f"{EXACT}.at.d: a string expected"),
    "a value no rational": (changed_at((*R0, "at", "d"), "3.7"),
                            f"{EXACT}.at.d: '3.7' is no rational number like \"-37/10\""),
    "a value over zero": (changed_at((*R0, "at", "d"), "37/0"),
                          f"{EXACT}.at.d: '37/0' has a zero denominator"),
    "a value not in lowest terms": (changed_at((*R0, "at", "d"), "74/20"),
                                    f"{EXACT}.at.d: '74/20' is not in lowest terms"),
    "a value and a variable": (changed_at((*R0, "variables"), ["s", "t"]),
                               f"{EXACT}.variables: s has a value in \"at\""),
    "no variables": (changed_at((*R0, "variables"), DELETE), f'{EXACT}: no "variables"'),
    "at modular": (changed_at((*R0, "coefficients"), "modular"),
                   f"{EXACT}.at: goes with exact coefficients"),
    "exponents for no variable": (changed_at(("results", 1, "reductions", 0, "terms", 0,
                                              "numerator", 0, 0), [0]),
                                  "results[1].reductions[0].terms[0].numerator[0][0]: 1 "
                                  "exponents for 0 variables"),
}

# The same in the compact form (version 4): the factors d - 5 s, d - 4, s and t in one table, each
# coefficient a product of them over another.
VALID_COMPACT = copy.deepcopy(VALID_ST)
VALID_COMPACT["version"] = 4
VALID_COMPACT["results"][0] = {
    **{k: v for k, v in VALID_ST["results"][0].items() if k not in ("masters", "reductions")},
    "form": "compact", "homogeneous": False,
    "factors": [[0, [1, -5], 1], [0, -4, 1], [0, [1, 1]], [0, [0, [1, 1]]]],
    "masters": [[1, 0, 0]],
    "reductions": [
        {"integral": [2, 1, 0], "status": "reduced", "terms": [[[1, 0, 0], [1, 0, 1], [1, 1, 1]]]},
        {"integral": [0, 0, 1], "status": "scaleless", "terms": []},
        {"integral": [1, 1, 0], "status": "reduced", "terms": [[[1, 0, 0], [3, 2, 1], [2, 3, 1]]]},
        {"integral": [3, 3, 3], "status": "not seeded", "missing": [3, 3, 3]}]}
FACTORS = (*R0, "factors")


def changed_compact(where, value):
    return changed(where, value, VALID_COMPACT)


BAD_COMPACT_FILES = {
    "no table": (changed_compact(FACTORS, DELETE), f'{EXACT}: no "factors"'),
    "no homogeneous": (changed_compact((*R0, "homogeneous"), DELETE),
                       f'{EXACT}: no "homogeneous"'),
    "homogeneous, no degrees": (changed_compact((*R0, "homogeneous"), True),
                                f"{EXACT}.factors[0]: [degree, lists] expected"),
    "nested too deep": (changed_compact((*FACTORS, 3), [0, [0, [0, [1, 1]]]]),
                        f"{EXACT}.factors[3][1][1][1]: [low, coefficient, ...] in 0 more variables"),
    "a factor as terms": (changed_compact((*FACTORS, 0), [D, [[0, 1, 0], -5]]),
                          f"{EXACT}.factors[0][0]: a whole number expected, found a list"),
    "a factor cut short": (changed_compact((*FACTORS, 0), [1]),
                           f"{EXACT}.factors[0]: [low, coefficient, ...] in 3 more variables, or "
                           "a whole number, expected"),
    "a constant factor": (changed_compact((*FACTORS, 2), 5), f"{EXACT}.factors[2]: a constant"),
    "negative factor": (changed_compact((*FACTORS, 1), [0, 4, -1]),
                        f"{EXACT}.factors[1]: its leading coefficient is negative"),
    "factor with content": (changed_compact((*FACTORS, 1), [0, 4, 2]),
                            f"{EXACT}.factors[1]: its coefficients have a common factor"),
    "a zero at an end": (changed_compact((*FACTORS, 1), [0, -4, 1, 0]),
                         f"{EXACT}.factors[1]: a zero coefficient at an end"),
    "exponent past 1000": (changed_compact((*FACTORS, 2), [0, [1001, 1]]),
                           f"{EXACT}.factors[2][1][0]: an exponent past this reader's 1000"),
    "a term as an object": (changed_compact(T0, {"integral": [1, 0, 0]}),
                            f"{TERM}: [integral, numerator, denominator] expected"),
    "a factor past the table": (changed_compact((*T0, 1), [1, 9, 1]),
                                f"{TERM}[1]: a factor past the table's 4"),
    "power 0": (changed_compact((*T0, 1), [1, 0, 0]), f"{TERM}[1]: a power below 1 or past"),
    "a factor named twice": (changed_compact((*T0, 1), [1, 0, 1, 0, 1]),
                             f"{TERM}[1]: a factor named twice"),
    "an even product": (changed_compact((*T0, 1), [1, 0]),
                        f"{TERM}[1]: [constant, factor, power, ...] of whole numbers expected"),
    "zero constant": (changed_compact((*T0, 1), [0, 0, 1]), f"{TERM}[1]: the constant is zero"),
    "zero not over one": (changed_compact((*T0, 1), [0]), f"{TERM}: zero is written [0] over [1]"),
    "negative denominator": (changed_compact((*T0, 2), [-1, 1, 1]),
                             f"{TERM}[2]: the constant is not positive"),
    "a shared factor": (changed_compact((*T0, 2), [1, 0, 1]),
                        f"{TERM}: numerator and denominator share a factor"),
    "common integer factor": (changed_compact((*R0, "reductions", 2, "terms", 0, 1), [4, 2, 1]),
                              f"{EXACT}.reductions[2].terms[0]: numerator and denominator have "
                              "a common integer factor"),
}


def run(capsys, *args):
    """(exit code, stdout, stderr) of veldra-results."""
    code = 0
    try:
        results.main([str(a) for a in args])
    except SystemExit as stop:
        code = stop.code
    captured = capsys.readouterr()
    return code, captured.out, captured.err


@pytest.mark.parametrize("case", [*BAD_FILES, *BAD_ST_FILES, *BAD_FACTORED_FILES,
                                  *BAD_AT_FILES, *BAD_COMPACT_FILES])
def test_a_bad_file_is_one_line_and_status_2(tmp_path, capsys, case):
    content, message = {**BAD_FILES, **BAD_ST_FILES, **BAD_FACTORED_FILES, **BAD_AT_FILES,
                        **BAD_COMPACT_FILES}[case]
    path = tmp_path / "bad.json"
    if isinstance(content, bytes):
        path.write_bytes(content)
    else:
        path.write_text(content)
    code, out, err = run(capsys, path)
    assert code == 2 and out == ""
    assert err.count("\n") == 1 and err.startswith(f"veldra-results: {path}: ")
    assert message in err


@pytest.mark.parametrize("where, message", [
    ("missing.json", "No such file or directory"),
    ("", "Is a directory"),
])
def test_an_unreadable_file_is_one_line_and_status_2(tmp_path, capsys, where, message):
    code, _, err = run(capsys, tmp_path / where)
    assert code == 2 and err.count("\n") == 1 and message in err


@pytest.mark.parametrize("valid", [VALID, VALID_ST, VALID_AT, VALID_FACTORED, VALID_COMPACT],
                         ids=["d", "d, s, t", "at", "factored", "compact"])
def test_the_valid_file_is_read(tmp_path, valid):
    path = tmp_path / "good.json"
    path.write_text(json.dumps(valid))
    document = output.read(path)
    assert output.to_json(document) == valid
    again = tmp_path / "again.json"
    output.write(again, document)
    assert output.read(again) == document


@pytest.mark.parametrize("valid, where", [
    (VALID, ("numerator", 0)), (VALID, ("denominator", 1)), (VALID_ST, ("numerator", 0, 1)),
], ids=["d numerator", "d denominator", "d, s, t"])
def test_numbers_of_over_4300_digits_are_refused_where_json_reads_them(valid, where):
    data = copy.deepcopy(valid)
    container = data["results"][0]["reductions"][0]["terms"][0]
    for key in where[:-1]:
        container = container[key]
    container[where[-1]] = 10**4300   # json.loads makes such numbers with int_max_str_digits 0
    with pytest.raises(ValueError, match=re.escape(f"{TERM}.{where[0]}[") + ".*: a number of "
                       "over 4300 digits"):
        output.from_json(data)


def with_a_master_reduced(valid):
    """valid with the master I(1,0,0) among the reductions of both results, as its own term."""
    data = copy.deepcopy(valid)
    exact, modular = data["results"]
    exact["reductions"].append({"integral": [1, 0, 0], "status": "reduced", "terms": [
        {"integral": [1, 0, 0], "numerator": [1], "denominator": [1]}]})
    modular["reductions"].append({"integral": [1, 0, 0], "status": "reduced",
                                  "terms": [{"integral": [1, 0, 0], "residue": 1}]})
    return data


# A file, a value of --at (None: none) and lines of the printout: a pole is said for the reduction
# whose coefficient has it, the others are evaluated; a master is said to be one, as veldra-reduce
# says it.
EVALUATIONS = [
    ("a master, no --at", with_a_master_reduced(VALID), None,
     ["  I(1,0,0) is a master integral itself", "  I(2,1,0) = 12 * I(1,0,0)"]),
    ("a master at 9/2", with_a_master_reduced(VALID), "9/2",
     ["  I(1,0,0) is a master integral itself", "  I(2,1,0) = -1 * I(1,0,0)"]),
    ("d at 4", VALID, "4", ["  I(2,1,0): d = 4 is a pole of the coefficient of I(1,0,0)",
                            "  I(0,0,1) = 0", "  I(1,1,0) = 3/2 * I(1,0,0)"]),
    ("d at 5", VALID, "5", ["  I(2,1,0) = 0 * I(1,0,0)"]),
    ("d at 9/2", VALID, "9/2", ["  I(2,1,0) = -1 * I(1,0,0)"]),
    ("d, no --at", VALID, None, ["  I(2,1,0) = (d - 5) / (d - 4) * I(1,0,0)",
                                 "  I(3,3,3): not reduced, needs I(3,3,3)",
                                 "  I(2,1,0) = 12 * I(1,0,0)"]),
    ("d, s, t at a pole", VALID_ST, "d=4,s=1,t=2",
     ["  I(2,1,0): d = 4, s = 1, t = 2 is a pole of the coefficient of I(1,0,0)",
      "  I(0,0,1) = 0", "  I(1,1,0) = 3/4 * I(1,0,0)"]),
    ("d, s, t in another order", VALID_ST, "t=0, s=1, d=5",
     ["  I(2,1,0) = 0 * I(1,0,0)",
      "  I(1,1,0): d = 5, s = 1, t = 0 is a pole of the coefficient of I(1,0,0)"]),
    ("d, s, t at fractions", VALID_ST, "d=9/2,s=1/10,t=-3",
     ["  I(2,1,0) = 8 * I(1,0,0)", "  I(1,1,0) = -1/20 * I(1,0,0)"]),
    ("d to the 1000th", json.loads(changed_st((*T0, "numerator"), [[[1000, 0, 0], 1]])),
     "d=2,s=1,t=1", [f"  I(2,1,0) = {-2**999} * I(1,0,0)"]),
    ("d, s, t, no --at", VALID_ST, None,
     ["  I(2,1,0) = (d - 5*s) / (d - 4) * I(1,0,0)", "  I(1,1,0) = 3*s / (2*t) * I(1,0,0)",
      "  I(2,1,0) = 12 * I(1,0,0)",
      "veldra_num, mod 1000003 at d = 17, s = 5, t = 9: 1 masters I(1,0,0)"]),
]


@pytest.mark.parametrize("valid, at, lines", [e[1:] for e in EVALUATIONS],
                         ids=[e[0] for e in EVALUATIONS])
def test_values_evaluate_and_a_pole_is_said_for_its_reduction_only(tmp_path, capsys, valid, at,
                                                                   lines):
    path = tmp_path / "good.json"
    path.write_text(json.dumps(valid))
    code, out, _ = run(capsys, path, *([] if at is None else ["--at", at]))
    assert code == 0
    for line in lines:
        assert line in out.splitlines()


def modular_only(valid):
    return {**valid, "results": [r for r in valid["results"] if r["coefficients"] == "modular"]}


NOTHING_TO_EVALUATE = "--at: there are no exact coefficients to evaluate: the results are modular"


@pytest.mark.parametrize("valid, at, message", [
    (VALID_ST, "4", "--at: no value of s, t"),
    (VALID_ST, "d=4,s=1", "--at: no value of t"),
    (VALID_ST, "d=4,s=1,t=2,u=3", "--at: u is no variable of the exact coefficients (d, s, t)"),
    (VALID_ST, "d=4,s=1,s=2", "s is given twice"),
    (VALID_ST, "d=4,s", "'s' is not NAME=VALUE"),
    (VALID_ST, "d=4,s=x", "'x' is not a rational number"),
    (modular_only(VALID_ST), "37/10", NOTHING_TO_EVALUATE),
    (modular_only(VALID_ST), "d=4,s=1,t=2", NOTHING_TO_EVALUATE),
    (modular_only(VALID), "37/10", NOTHING_TO_EVALUATE),
    (VALID, "1e999999999", "'1e999999999' is a number of over 4300 digits written out exactly"),
    (VALID, "d=-1E-999999999", "'-1E-999999999' is a number of over 4300 digits"),
    (VALID, "1" * 4301, "is a number of over 4300 digits"),
    (VALID, "1/" + "1" * 4300, "is a number of over 4300 digits"),
    (json.loads(changed_st((*T0, "numerator"), [[[1000, 0, 0], 1]])), "d=100000,s=1,t=1",
     "--at: at these values the coefficient of I(1,0,0) in I(2,1,0) may have over 4300 digits"),
    (json.loads(changed_st((*T0, "numerator"), [[[1000, 0, 0], 1]])), "d=1/100000,s=1,t=1",
     "may have over 4300 digits"),
], ids=["d alone", "no t", "u", "s twice", "s alone", "s not a number", "modular in d, s, t at d",
        "modular in d, s, t at a point", "modular in d", "1e999999999", "1e-999999999",
        "4301 digits", "a denominator of 4300 digits", "d^1000 at 10^5", "d^1000 at 10^-5"])
def test_values_that_do_not_fit_are_refused(tmp_path, capsys, valid, at, message):
    path = tmp_path / "good.json"
    path.write_text(json.dumps(valid))
    code, out, err = run(capsys, path, "--at", at)
    assert code == 2 and out == "" and message in err
    if message.startswith("--at:"):     # after reading the file: one line, no usage
        assert err.count("\n") == 1


@pytest.mark.parametrize("name, fmt, expected", [
    ("tri.m", None, "  I[tri, 2, 1, 0] -> (d - 5)/(d - 4)*I[tri, 1, 0, 0],"),
    ("tri.h", None, "   + rat(d - 5, d - 4)*I(tri, 1, 0, 0);"),
    ("tri.out", "form", "#procedure reducetri"),
    ("tri.txt", None, "  I(2,1,0) = 12 * I(1,0,0)"),
])
def test_results_converts(tmp_path, capsys, name, fmt, expected):
    path = tmp_path / "good.json"
    path.write_text(json.dumps(VALID))
    code, out, _ = run(capsys, path, "--output", tmp_path / name,
                       *([] if fmt is None else ["--format", fmt]))
    assert code == 0 and out.startswith(f"{tmp_path / name}: ")
    assert expected in (tmp_path / name).read_text().splitlines()


@pytest.mark.parametrize("args, message", [
    (["--output", "{tmp}/tri.xyz"], "unknown suffix .xyz"),
    (["--output", "{tmp}/none/tri.m"], "no folder {tmp}/none"),
    (["--output", "{tmp}"], "is a folder"),
    (["--format", "form"], "--format needs --output"),
    (["--output", "{tmp}/tri.m", "--at", "3"], "--at prints values"),
    (["--at", "1/0"], "'1/0' is not a rational number"),
    (["--output", ""], "--output the path is empty; give a file name"),
    (["--output", "{tmp}/" + "b" * 256 + ".m"], "cannot write there (File name too long)"),
])
def test_bad_arguments(tmp_path, capsys, args, message):
    path = tmp_path / "good.json"
    path.write_text(json.dumps(VALID))
    code, _, err = run(capsys, path, *[a.format(tmp=tmp_path) for a in args])
    assert code == 2 and message.format(tmp=tmp_path) in err


def test_modular_results_do_not_convert_to_mathematica(tmp_path, capsys):
    data = copy.deepcopy(VALID)
    data["results"].pop(0)
    path = tmp_path / "num.json"
    path.write_text(json.dumps(data))
    code, _, err = run(capsys, path, "--output", tmp_path / "num.m")
    assert code == 2 and err.count("\n") == 1
    assert "need exact coefficients, but the results are modular (veldra_num" in err
    assert not (tmp_path / "num.m").exists()


@pytest.mark.parametrize("at", ["d=37/10,s=-3,t=-5", "d=1/3,s=2,t=7/2"])
def test_factored_and_expanded_files_print_the_same_values(tmp_path, capsys, at):
    printed = []
    for name, data in (("expanded", VALID_ST), ("factored", VALID_FACTORED),
                       ("compact", VALID_COMPACT)):
        path = tmp_path / f"{name}.json"
        path.write_text(json.dumps(data))
        code, out, err = run(capsys, path, "--at", at)
        assert code == 0 and err == ""
        printed.append(out)
    assert printed[0] == printed[1] == printed[2]
    assert "(d - 5*s) / (d - 4)" in run(capsys, tmp_path / "factored.json")[1]
    assert "(d - 5*s) / (d - 4)" in run(capsys, tmp_path / "compact.json")[1]


def one_by_one(check, value, where, *args):
    """check's value or message, for comparing the whole-list check with the item-by-item one."""
    try:
        return check(value, where, *args)
    except ValueError as error:
        return str(error)


BIG = 10**4300
TERM_LISTS = [
    [], [[[2, 0, 1], -7], [[0, 0, 0], 1]], [[[1000, 0, 0], BIG - 1], [[0, 0, 0], 1 - BIG]],
    [[[1001, 0, 0], 1]], [[[-1, 0, 0], 1]], [[[True, 0, 0], 1]], [[[1, 0, 0], False]],
    [[[1, 0, 0], 1.0]], [[[1, 0, 0], BIG]], [[[1, 0, 0], -BIG]], [[[1, 0, 0], 2, 3]],
    [[[1, 0], 2]], [[[1, 0, 0, 0], 2]], [[(1, 0, 0), 2]], [{"a": 1, "b": 2}], ["ab"],
    [[[1, 0, 0], 2], [1, 2]], [[[1, 0, 0], "2"]], [[[0.5, 0, 0], 1]], "[[[1, 0, 0], 2]]", None,
]


@pytest.mark.parametrize("value", TERM_LISTS, ids=range(len(TERM_LISTS)))
def test_a_term_list_checked_whole_reads_and_fails_as_term_by_term(value):
    whole = one_by_one(output._poly_terms, value, "x.numerator", 3)
    by_term = one_by_one(lambda v, w, n: tuple(output._list(v, w, output._poly_term, n)), value,
                         "x.numerator", 3)
    assert whole == by_term and type(whole) is type(by_term)


COEFFICIENT_LISTS = [[], [-5, 1], [BIG - 1, 1 - BIG], [BIG], [-BIG, 1], [1, True], [1.0],
                     [1, "2"], [None], "12", {"0": 1}]


@pytest.mark.parametrize("value", COEFFICIENT_LISTS, ids=range(len(COEFFICIENT_LISTS)))
def test_a_coefficient_list_checked_whole_reads_and_fails_as_number_by_number(value):
    whole = one_by_one(output._coefficients, value, "x.numerator")
    by_number = one_by_one(lambda v, w: tuple(output._list(v, w, output._coefficient)), value,
                           "x.numerator")
    assert whole == by_number and type(whole) is type(by_number)


@pytest.mark.parametrize("text", [json.dumps(VALID_ST), "[1, 2]", "{"],
                         ids=["good", "bad", "no JSON"])
def test_the_collector_is_on_again_after_a_read(tmp_path, text):
    path = tmp_path / "r.json"
    path.write_text(text)
    try:
        output.read(path)
    except ValueError:
        pass
    assert gc.isenabled()


@pytest.mark.parametrize("value", [[1, -2, 0], [], [1, True, 0], [1, 0.0, 0], [1, 2], "1,2,3",
                                   [1, None, 0]], ids=range(7))
def test_indices_checked_whole_read_and_fail_as_one_by_one(value):
    def by_index(value, where, n_lines):
        indices = tuple(output._list(value, where, output._integer))
        if len(indices) != n_lines:
            raise ValueError(f"{where}: {len(indices)} indices for a family of {n_lines} lines")
        return indices

    whole = one_by_one(output._indices, value, "x.integral", 3)
    assert whole == one_by_one(by_index, value, "x.integral", 3)
    assert type(whole) is type(one_by_one(by_index, value, "x.integral", 3))
