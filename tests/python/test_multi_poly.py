"""veldra_multi.MultiPoly: construction, terms and text, evaluation, arithmetic against plain
dicts of terms and against values modulo a prime, equality, hashing and pickling."""

import copy
import pickle

import pytest

import veldra_multi
from veldra_multi import MultiPoly as M

V = ("d", "s", "t")
P = 1000003


def random_terms(rng, variables=V, count=4, size=9):
    return {tuple(rng.randint(0, 3) for _ in variables): rng.randint(-size, size)
            for _ in range(rng.randint(0, count))}


def clean(terms):
    return {e: c for e, c in terms.items() if c}


def add(a, b, sign=1):
    total = dict(a)
    for e, c in b.items():
        total[e] = total.get(e, 0) + sign * c
    return clean(total)


def mul(a, b):
    product = {}
    for ea, ca in a.items():
        for eb, cb in b.items():
            e = tuple(x + y for x, y in zip(ea, eb))
            product[e] = product.get(e, 0) + ca * cb
    return clean(product)


def value(terms, point, modulus=None):
    total = 0
    for e, c in terms.items():
        term = c
        for x, k in zip(point, e):
            term *= pow(x, k, modulus) if modulus else x ** k
        total += term
    return total % modulus if modulus else total


# --- construction -------------------------------------------------------------------

CONSTRUCTED = [
    ("zero", lambda: M(V), {}),
    ("zero constant", lambda: M(V, 0), {}),
    ("constant", lambda: M(V, -5), {(0, 0, 0): -5}),
    ("huge constant", lambda: M(V, 3 ** 200), {(0, 0, 0): 3 ** 200}),
    ("terms", lambda: M(V, {(0, 0, 1): -1, (2, 1, 0): 2, (0, 0, 0): 1}),
     {(2, 1, 0): 2, (0, 0, 1): -1, (0, 0, 0): 1}),
    ("zero values dropped", lambda: M(V, {(1, 0, 0): 0, (0, 1, 0): 4}), {(0, 1, 0): 4}),
    ("huge coefficients and exponents", lambda: M(("x",), {(2 ** 70,): -(2 ** 100), (0,): 1}),
     {(2 ** 70,): -(2 ** 100), (0,): 1}),
    ("list of variables", lambda: M(["x", "y_2"], {(1, 1): 3}), {(1, 1): 3}),
    ("keywords", lambda: M(variables=V, terms={(0, 0, 2): 1}), {(0, 0, 2): 1}),
    ("a mapping that is no dict", lambda: M(("x",), __import__("types").MappingProxyType({(1,): 2})),
     {(1,): 2}),
    ("index objects", lambda: M(("x",), {(True,): __import__("operator").index(7)}), {(1,): 7}),
]


@pytest.mark.parametrize("make, terms", [c[1:] for c in CONSTRUCTED], ids=[c[0] for c in CONSTRUCTED])
def test_construction_gives_its_terms(make, terms):
    poly = make()
    assert poly.get_terms() == terms
    assert list(poly.get_terms()) == sorted(terms, reverse=True)  # leading term first
    assert poly.is_zero() == (not terms)


def test_variables_and_text():
    poly = M(["d", "s", "t"], {(2, 1, 0): 2, (0, 0, 1): -1, (0, 0, 0): 1})
    assert poly.variables == V
    assert str(poly).replace(" ", "") == "2*d^2*s-t+1"
    assert repr(poly) == str(poly)
    assert str(M(V)) == "0"
    assert str(M(("x",), 2 ** 70)) == str(2 ** 70)


REFUSED = [
    ("no variables", lambda: M([]), ValueError),
    ("repeated variable", lambda: M(["x", "x"]), ValueError),
    ("not an identifier", lambda: M(["x y"]), ValueError),
    ("leading digit", lambda: M(["2x"]), ValueError),
    ("empty name", lambda: M([""]), ValueError),
    ("operator in name", lambda: M(["x", "s+t"], 1), ValueError),
    ("exponent tuple too short", lambda: M(V, {(1, 2): 1}), ValueError),
    ("exponent tuple too long", lambda: M(("x",), {(1, 2): 1}), ValueError),
    ("negative exponent", lambda: M(V, {(0, -1, 0): 1}), ValueError),
    ("key that is no tuple", lambda: M(("x",), {1: 1}), TypeError),
    ("float coefficient", lambda: M(("x",), {(1,): 1.5}), TypeError),
    ("float exponent", lambda: M(("x",), {(1.0,): 1}), TypeError),
    ("float value", lambda: M(V, 1.5), TypeError),
    ("str as the variables", lambda: M("x"), TypeError),
    ("names that are no str", lambda: M([1, 2]), TypeError),
    ("bytes names", lambda: M([b"x", b"y"], 1), TypeError),
    ("set of names", lambda: M({"x", "y"}, 1), TypeError),
    ("name with a lone surrogate", lambda: M(["x\ud800"]), ValueError),
]

# Names in an order of their own are refused, in one line: a set iterates in an order that
# PYTHONHASHSEED changes from run to run, and a dict view is refused with them. Non-str names
# are refused as well (bytes were once taken for their text).
REFUSED_NAMES = [
    ("set", lambda: {"x", "y"}, r"^the variables must come in order, not as a set$"),
    ("frozenset", lambda: frozenset(["x"]), r"^the variables must come in order, not as a frozenset$"),
    ("dict keys", lambda: {"x": 1}.keys(), r"^the variables must come in order, not as a dict_keys$"),
    ("dict values", lambda: {1: "x"}.values(), r"^the variables must come in order, not as a dict_values$"),
    ("dict items", lambda: {"x": 1}.items(), r"^the variables must come in order, not as a dict_items$"),
    ("a Set of its own", lambda: __import__("collections").abc.Set.register(type("S", (tuple,), {}))(("x",)),
     r"^the variables must come in order, not as a S$"),
    ("bytes", lambda: [b"x"], r"^a variable name must be a str, not bytes$"),
    ("bytes after a str", lambda: ("x", b"y"), r"^a variable name must be a str, not bytes$"),
    ("int", lambda: ["x", 1], r"^a variable name must be a str, not int$"),
]


@pytest.mark.parametrize("names, message", [c[1:] for c in REFUSED_NAMES], ids=[c[0] for c in REFUSED_NAMES])
@pytest.mark.parametrize("make", [lambda v: M(v), lambda v: M(v, 3), lambda v: M(v, {}),
                                  lambda v: M.__new__(M).__setstate__((v, {}))],
                         ids=["zero", "constant", "terms", "state"])
def test_names_without_order_or_not_str_are_refused(names, message, make):
    with pytest.raises(TypeError, match=message):
        make(names())


def test_ordered_names_keep_their_order():
    for names in (["t", "s", "d"], ("t", "s", "d"), (n for n in "tsd"), map(str, "tsd")):
        assert M(names, 1).variables == ("t", "s", "d")


@pytest.mark.parametrize("make, error", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_refused_construction(make, error):
    with pytest.raises(error):
        make()


# --- evaluation ---------------------------------------------------------------------

def test_evaluation_against_the_terms(rng, rounds):
    for _ in range(rounds(100)):
        terms = random_terms(rng, size=2 ** 80)
        poly = M(V, terms)
        point = [rng.randint(-2 ** 70, 2 ** 70) for _ in V]
        modulus = rng.choice([1, 2, P, 2 ** 61 - 1, 3 ** 90])
        assert poly.evaluate(point) == value(terms, point)
        assert poly.evaluate_mod(point, modulus) == value(terms, point) % modulus


@pytest.mark.parametrize("call, error", [
    (lambda p: p.evaluate([1, 2]), ValueError),
    (lambda p: p.evaluate_mod([1, 2, 3, 4], 7), ValueError),
    (lambda p: p.evaluate_mod([1, 2, 3], 0), ValueError),
    (lambda p: p.evaluate_mod([1, 2, 3], -7), ValueError),
    (lambda p: p.evaluate([1, 2, 3.5]), TypeError),
])
def test_refused_evaluation(call, error):
    with pytest.raises(error):
        call(M(V, {(1, 1, 1): 1}))


# --- arithmetic ---------------------------------------------------------------------

def test_arithmetic_against_dicts_of_terms(rng, rounds):
    for _ in range(rounds(200)):
        a, b = random_terms(rng), random_terms(rng)
        k = rng.randint(-2 ** 70, 2 ** 70)
        pa, pb = M(V, a), M(V, b)
        assert (pa + pb).get_terms() == add(a, b)
        assert (pa - pb).get_terms() == add(a, b, -1)
        assert (pa * pb).get_terms() == mul(a, b)
        assert (-pa).get_terms() == add({}, a, -1)
        assert (pa + k).get_terms() == (k + pa).get_terms() == add(a, {(0, 0, 0): k})
        assert (pa - k).get_terms() == add(a, {(0, 0, 0): k}, -1)
        assert (k - pa).get_terms() == add({(0, 0, 0): k}, a, -1)
        assert (pa * k).get_terms() == (k * pa).get_terms() == mul(a, {(0, 0, 0): k})


def test_arithmetic_against_values_modulo_a_prime(rng, rounds):
    for _ in range(rounds(100)):
        a, b, c = (M(V, random_terms(rng, count=6)) for _ in range(3))
        point = [rng.randrange(P) for _ in V]
        at = lambda poly: poly.evaluate_mod(point, P)  # noqa: E731
        assert at(a * b - c) == (at(a) * at(b) - at(c)) % P
        assert at(-(a + b) * c) == -(at(a) + at(b)) * at(c) % P


def test_gcd_and_exact_division(rng, rounds):
    for _ in range(rounds(100)):
        a, b, c = (M(V, random_terms(rng)) for _ in range(3))
        g = (a * c).gcd(b * c)
        if c.is_zero():
            continue
        assert (g.divexact(c) * c) == g  # c divides the gcd
        if not g.is_zero():
            assert list(g.get_terms().values())[0] > 0
            assert (a * c).divexact(g) * g == a * c
        assert (a * c).divexact(c) == a


def test_gcd_and_division_tables():
    x = M(("x", "y"), {(1, 0): 1})
    y = M(("x", "y"), {(0, 1): 1})
    assert (x * x - y * y).gcd(-(x + y) * 6) == x + y
    assert (x * 4).gcd(M(("x", "y"), -6)) == M(("x", "y"), 2)
    assert M(("x", "y")).gcd(M(("x", "y"))).is_zero()
    assert (x * y).divexact(-y) == -x
    with pytest.raises(ValueError):
        (x + 1).divexact(y)
    with pytest.raises(ValueError):
        (x + 1).divexact(M(("x", "y"), 2))
    with pytest.raises(ZeroDivisionError):
        x.divexact(M(("x", "y")))


OTHER_VARIABLES = [
    ("+", lambda a, b: a + b), ("-", lambda a, b: a - b), ("*", lambda a, b: a * b),
    ("gcd", lambda a, b: a.gcd(b)), ("divexact", lambda a, b: a.divexact(b)),
]


@pytest.mark.parametrize("operation", [o[1] for o in OTHER_VARIABLES], ids=[o[0] for o in OTHER_VARIABLES])
@pytest.mark.parametrize("other", [("s", "d", "t"), ("d", "s"), ("d", "s", "u")], ids=str)
def test_different_variables_are_a_type_error(operation, other):
    with pytest.raises(TypeError, match=r"\('d', 's', 't'\)"):
        operation(M(V, 2), M(other, 1))


@pytest.mark.parametrize("other", [1.5, "x", None, [1]], ids=repr)
def test_other_operands_are_a_type_error(other):
    for operation in (lambda a, b: a + b, lambda a, b: b - a, lambda a, b: a * b):
        with pytest.raises(TypeError):
            operation(M(V, 2), other)


def test_operands_are_left_unchanged():
    a, b = M(V, {(1, 0, 0): 1}), M(V, {(0, 1, 0): 2})
    a + b, a - b, a * b, -a, a.gcd(b), (a * b).divexact(b), a * 3
    assert a.get_terms() == {(1, 0, 0): 1} and b.get_terms() == {(0, 1, 0): 2}


# --- equality, hashing, pickling ----------------------------------------------------

def test_equality_and_hash_by_value():
    a = M(V, {(1, 2, 3): 4, (0, 0, 0): -1})
    same = M(list(V), {(0, 0, 0): -1, (1, 2, 3): 4})
    assert a == same and not a != same and hash(a) == hash(same)
    assert a != M(V, {(1, 2, 3): 4})
    assert M(("x",)) != M(("y",))
    assert M(("x",), 1) != M(("x", "y"), 1)
    assert a != 3 and a != "a"
    assert len({a, same, a * 1, M(V, 0), M(V)}) == 2
    assert (a - a) == M(V) and hash(a - a) == hash(M(V))


@pytest.mark.parametrize("how", [*("protocol %d" % p for p in range(6)), "copy", "deepcopy"])
def test_pickling_and_copying_keep_the_value(how):
    a = M(V, {(1, 2, 3): 2 ** 90, (0, 0, 0): -1})
    if how == "copy":
        b = copy.copy(a)
    elif how == "deepcopy":
        b = copy.deepcopy(a)
    else:
        b = pickle.loads(pickle.dumps(a, protocol=int(how.split()[1])))
    assert b == a and b is not a and b.variables == V and type(b) is M


class Sub(M):
    pass


def test_subclass_pickles_as_itself():
    b = pickle.loads(pickle.dumps(Sub(V, 7)))
    assert type(b) is Sub and b == M(V, 7)


@pytest.mark.parametrize("state, error", [
    ((V,), TypeError), ((V, [1]), TypeError), (((1, 2), {}), TypeError), ((V, {}, 3), TypeError),
    ((V, {(1,): 1}), ValueError), (((), {}), ValueError),
], ids=repr)
def test_refused_state(state, error):
    with pytest.raises(error):
        M.__new__(M).__setstate__(state)
