"""The five functions of veldra_multi against veldra (in x alone, coefficient for coefficient,
progress lines and errors alike; in x, s, t with s and t set to numbers, up to each row's
content) and against veldra_num at random points; signatures, docstrings, variables and
rejected coefficients."""

import pytest

import veldra
import veldra_multi
import veldra_num
from veldra import FlintPoly as F
from veldra_multi import MultiPoly as M

from poly_cases import XST, proportional

X = ("x",)
P = 1000003
FUNCTIONS = ["ibps_to_blocks", "replace_sint", "gauss_fwd_elim", "gauss_bwd_elim", "solve_ibps",
             "select_equations"]
# for the targets' reductions and their files
COMPACT_FUNCTIONS = ["reduce_targets", "factor_all", "coefficients_json", "coefficients_text",
                     "polys_text", "compact_json", "coprime_mod"]


def convert(value, poly):
    """value with every coefficient list (in a dict) turned into poly(list)."""
    if isinstance(value, dict):
        return {k: poly(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return type(value)(convert(v, poly) for v in value)
    return value


def multi_x(coeffs):
    return M(X, {(i,): c for i, c in enumerate(coeffs)})


def plain(value):
    """value with every FlintPoly, and every MultiPoly in x, turned into its coefficient list."""
    if isinstance(value, F):
        return value.get_coeffs()
    if isinstance(value, M):
        assert value.variables == X
        terms = value.get_terms()
        coeffs = [0] * (max((e for (e,) in terms), default=-1) + 1)
        for (e,), c in terms.items():
            coeffs[e] = c
        return coeffs
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return type(value)(plain(v) for v in value)
    return value


def random_lists(rng, ids=range(-3, 9)):
    """Equations of coefficient lists over a few ids, zero coefficients among them."""
    system = []
    for _ in range(rng.randint(0, 9)):
        chosen = rng.sample(list(ids), rng.randint(1, 4))
        system.append({k: [rng.randint(-3, 3) for _ in range(rng.randint(0, 3))] for k in chosen})
    return system


def outcome(capfd, call):
    """(result with plain coefficients, or the type and text of the error; standard output)."""
    capfd.readouterr()
    try:
        result = plain(call())
    except (IndexError, TypeError) as error:
        result = (type(error), str(error))
    captured = capfd.readouterr()
    assert captured.err == ""
    return result, captured.out


def both(capfd, name, lists, *rest):
    """The outcomes of veldra's and veldra_multi's function on the same lists."""
    expected = outcome(capfd, lambda: getattr(veldra, name)(*convert(lists, F), *rest))
    got = outcome(capfd, lambda: getattr(veldra_multi, name)(*convert(lists, multi_x), *rest))
    return got, expected


@pytest.mark.parametrize("verbose", [False, True])
def test_same_as_veldra_in_one_variable(capfd, rng, rounds, verbose):
    for _ in range(rounds(60)):
        lists = random_lists(rng)
        got, expected = both(capfd, "ibps_to_blocks", (lists,))
        assert got == expected
        if lists:
            key = next(iter(lists[0]))
            got, expected = both(capfd, "replace_sint", (key, lists))
            assert got == expected
        blocks = plain(veldra.ibps_to_blocks(convert(lists, F)))
        got, expected = both(capfd, "gauss_fwd_elim", (blocks,), verbose)
        assert got == expected
        if isinstance(expected[0], list):
            got, expected = both(capfd, "gauss_bwd_elim", (expected[0],), verbose)
            assert got == expected
        got, expected = both(capfd, "solve_ibps", (lists,), verbose)
        assert got == expected
        targets = sorted({k for e in lists for k in e})[:3]
        seed = rng.randrange(2 ** 63)
        got, expected = both(capfd, "select_equations", (lists, targets), seed)
        assert got == expected


EXAMPLES = [
    ("replacement divides out a common factor", "replace_sint",
     (1, [{1: [1, 1], 2: [0, 1]}, {1: [-1, 0, 1], 3: [-1, 0, 1]}])),
    ("pivot without the integral", "replace_sint", (1, [{2: [1]}, {1: [1]}])),
    ("forward: emptied pivot lacks the key", "gauss_fwd_elim", ([(1, [{1: [], 2: [1]}, {1: [1], 3: [1]}])], False)),
    ("backward: an all-zero row comes back empty", "gauss_bwd_elim", ([(7, {7: []})], False)),
    ("backward: pivot missing", "gauss_bwd_elim", ([(7, {8: [1]}), (5, {5: [1], 7: [1]})], False)),
    ("solve: all-zero equations count nowhere", "solve_ibps", ([{1: []}, {2: [0, 5]}], False)),
    ("solve by default", "solve_ibps", ([{1: [1], 2: [1], 4: [1]}, {1: [1], 3: [1], 4: [2]},
                                         {2: [1], 3: [1], 4: [3]}],)),
    ("empty solve by default", "solve_ibps", ([],)),
    ("forward by default", "gauss_fwd_elim", ([(2, [{2: [1], 3: [1]}]), (1, [{1: [1], 2: [1]}, {1: [2], 3: [1]}])],)),
]


@pytest.mark.parametrize("name, args", [e[1:] for e in EXAMPLES], ids=[e[0] for e in EXAMPLES])
def test_examples_as_veldra(capfd, name, args):
    got, expected = both(capfd, name, args)
    assert got == expected


# Rows that an elimination step produces are divided by their content; an equation that no step
# touches comes back as given, content and all, in both modules.
CONTENT = [
    ("solve: untouched", "solve_ibps", ([{1: [0, 2], 2: [0, 4]}], False),
     [(1, {1: [0, 2], 2: [0, 4]})]),
    ("solve: reduced", "solve_ibps", ([{1: [0, 2], 2: [0, 4]}, {2: [1], 3: [6]}], False),
     [(2, {2: [1], 3: [6]}), (1, {1: [1], 3: [-12]})]),
    ("forward: untouched", "gauss_fwd_elim", ([(1, [{1: [0, 2], 2: [0, 4]}])], False),
     [(1, {1: [0, 2], 2: [0, 4]})]),
    ("backward: untouched", "gauss_bwd_elim",
     ([(2, {2: [3], 3: [6]}), (1, {1: [0, 2], 3: [0, 4]})], False),
     [(2, {2: [3], 3: [6]}), (1, {1: [0, 2], 3: [0, 4]})]),
    ("replacement: untouched", "replace_sint", (1, [{1: [1], 2: [1]}, {2: [2], 3: [4]}]),
     [{2: [2], 3: [4]}]),
    ("replacement: reduced", "replace_sint", (1, [{1: [1], 2: [1]}, {1: [2], 2: [4], 3: [6]}]),
     [{2: [1], 3: [3]}]),
    ("grouping: untouched", "ibps_to_blocks", ([{1: [2], 2: [4]}],), [(1, [{1: [2], 2: [4]}])]),
]


@pytest.mark.parametrize("name, args, rows", [c[1:] for c in CONTENT], ids=[c[0] for c in CONTENT])
def test_only_reduced_rows_lose_their_content(capfd, name, args, rows):
    got, expected = both(capfd, name, args)
    assert got == expected
    assert got[0] == rows


# --- several variables --------------------------------------------------------------

def random_multi(rng, variables=XST, terms=3):
    return M(variables, {tuple(rng.randint(0, 2) for _ in variables): rng.randint(-3, 3)
                         for _ in range(rng.randint(1, terms))})


def random_system(rng, variables=XST):
    system = []
    for _ in range(rng.randint(1, 7)):
        chosen = rng.sample(range(-3, 8), rng.randint(1, 4))
        system.append({k: random_multi(rng, variables) for k in chosen})
    return system


def in_x(poly, s, t):
    """The coefficient list in x of poly in x, s, t at the given s and t."""
    coeffs = {}
    for (ex, es, et), c in poly.get_terms().items():
        coeffs[ex] = coeffs.get(ex, 0) + c * s ** es * t ** et
    size = max((e + 1 for e, c in coeffs.items() if c), default=0)
    return [coeffs.get(e, 0) for e in range(size)]


def agrees_with_veldra_at(system, rows, s, t):
    specialised = [{k: F(in_x(p, s, t)) for k, p in e.items()} for e in system]
    expected = veldra.solve_ibps(specialised, False)
    got = [(pivot, {k: in_x(p, s, t) for k, p in row.items()}) for pivot, row in rows]
    got = [(pivot, {k: c for k, c in row.items() if c}) for pivot, row in got]
    return [p for p, _ in got] == [p for p, _ in expected] and all(
        proportional(row, plain(other), pivot) for (pivot, row), (_, other) in zip(got, expected))


def test_several_variables_against_veldra_with_numbers_put_in(rng, rounds):
    for _ in range(rounds(40)):
        system = random_system(rng)
        rows = veldra_multi.solve_ibps(system, False)
        assert all(p.variables == XST for _, row in rows for p in row.values())
        # A point where an elimination's polynomial vanishes gives other rows; not three in a row.
        assert any(agrees_with_veldra_at(system, rows, rng.randint(2, 10 ** 4), rng.randint(2, 10 ** 4))
                   for _ in range(3))


def monic(rows):
    """Rows of values mod P scaled to pivot coefficient 1, zeros left out; None for a row whose
    pivot coefficient vanishes."""
    scaled = []
    for pivot, row in rows:
        if not row.get(pivot):
            return None
        inverse = pow(row[pivot], -1, P)
        scaled.append((pivot, {k: v * inverse % P for k, v in row.items() if v}))
    return scaled


def agrees_with_veldra_num_at(system, rows, point):
    values = [{k: p.evaluate_mod(point, P) for k, p in e.items()} for e in system]
    expected = monic(veldra_num.solve_ibps(values, False))
    got = monic([(pivot, {k: p.evaluate_mod(point, P) for k, p in row.items()}) for pivot, row in rows])
    return got is not None and got == expected


@pytest.mark.parametrize("variables", [XST, ("d", "m2", "s", "t", "u")], ids=len)
def test_against_veldra_num_at_random_points(rng, rounds, variables):
    for _ in range(rounds(40)):
        system = random_system(rng, variables)
        rows = veldra_multi.solve_ibps(system, False)
        assert any(agrees_with_veldra_num_at(system, rows, [rng.randrange(P) for _ in variables])
                   for _ in range(3))


def test_results_are_new_objects_in_the_systems_variables():
    a, b = M(XST, {(1, 0, 0): 1}), M(XST, {(0, 1, 1): 2})
    system = [{1: a, 2: b}, {1: b, 3: a}]
    rows = veldra_multi.solve_ibps(system, False)
    returned = [p for _, row in rows for p in row.values()]
    assert returned and all(p.variables == XST for p in returned)
    assert not {id(p) for p in returned} & {id(a), id(b)}
    assert a.get_terms() == {(1, 0, 0): 1} and b.get_terms() == {(0, 1, 1): 2}


# --- variables and coefficients refused ---------------------------------------------

CALLS_WITH = [
    ("ibps_to_blocks", lambda eqs: veldra_multi.ibps_to_blocks(eqs)),
    ("replace_sint", lambda eqs: veldra_multi.replace_sint(1, eqs)),
    ("gauss_fwd_elim", lambda eqs: veldra_multi.gauss_fwd_elim([(1, eqs)], False)),
    ("gauss_bwd_elim", lambda eqs: veldra_multi.gauss_bwd_elim([(1, e) for e in eqs], False)),
    ("solve_ibps", lambda eqs: veldra_multi.solve_ibps(eqs, False)),
    ("select_equations", lambda eqs: veldra_multi.select_equations(eqs, [1])),
]

MIXED = [
    ("other names", ("x", "s", "t"), ("x", "s", "u")),
    ("other order", ("x", "s"), ("s", "x")),
    ("fewer", ("x", "s"), ("x",)),
]


@pytest.mark.parametrize("name, call", CALLS_WITH, ids=[c[0] for c in CALLS_WITH])
@pytest.mark.parametrize("first, second", [m[1:] for m in MIXED], ids=[m[0] for m in MIXED])
def test_mixed_variables_are_a_type_error(capfd, name, call, first, second):
    system = [{1: M(first, 1), 2: M(first, 2)}, {1: M(second, 3)}]
    with pytest.raises(TypeError) as error:
        call(system)
    text = str(error.value)
    assert "\n" not in text and repr(first) in text and repr(second) in text
    # A zero polynomial in other variables is refused too.
    with pytest.raises(TypeError):
        call([{1: M(first, 1)}, {1: M(second)}])
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize("name, call", CALLS_WITH, ids=[c[0] for c in CALLS_WITH])
@pytest.mark.parametrize("coefficient", [3, None, 1.0, "x", F(1), [1]], ids=repr)
def test_only_multi_polys_are_coefficients(capfd, name, call, coefficient):
    with pytest.raises(TypeError, match=name):
        call([{1: coefficient}])
    with pytest.raises(TypeError, match=name):
        call([{1: M(X, 1), 2: coefficient}])
    assert call([{1: M(X, 3)}]) is not None
    capfd.readouterr()


# --- signatures -----------------------------------------------------------------------

def test_module_doc_and_members():
    assert veldra_multi.__doc__ == "Symbolic IBP solver in several variables"
    public = sorted(name for name in vars(veldra_multi) if not name.startswith("_"))
    assert public == sorted(["MultiPoly", "solve_ibps_modular", "solve_ibps_parallel",
                             "write_system", "read_rows", "restore_scale"] + FUNCTIONS +
                            COMPACT_FUNCTIONS)


def parameters(signature):
    """The names and defaults of a signature line, without the types."""
    inside = signature[signature.index("(") + 1:signature.rindex(") ->")]
    names, depth, current = [], 0, ""
    for ch in inside + ",":
        depth += ch in "[(" and 1 or ch in "])" and -1 or 0
        if ch == "," and depth == 0:
            name, _, rest = current.strip().partition(":")
            names.append((name, rest.partition("=")[2].strip()))
            current = ""
        else:
            current += ch
    return names


@pytest.mark.parametrize("name", FUNCTIONS)
def test_signatures_and_docstrings_as_veldra(name):
    ours, theirs = getattr(veldra_multi, name).__doc__, getattr(veldra, name).__doc__
    our_signature, our_doc = ours.split("\n", 1)
    their_signature, their_doc = theirs.split("\n", 1)
    assert parameters(our_signature) == parameters(their_signature)
    if name == "select_equations":
        their_doc = their_doc.replace("a random x modulo", "a random point, one value per variable, modulo")
        their_doc = their_doc.replace("one of degree k", "one of total degree k")
    assert our_doc == their_doc
