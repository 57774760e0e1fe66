"""Family files with invariants (veldra_ibp/family_file.py, veldra_ibp/invariants.py): kinematic
values and masses as rational linear combinations of the invariants are read exactly, every
mistake is one line naming the file and the key, and polynomials in the invariants compute as
their values do."""

from fractions import Fraction

import pytest

from veldra_ibp import FamilyFileError, load_family
from veldra_ibp.invariants import Polynomial, parse_linear, polynomial

NAMES = ("s", "t", "m2")


def linear(constant=0, s=0, t=0, m2=0):
    """The linear combination as the parser must give it: a number when it is constant."""
    return polynomial(NAMES, {(0, 0, 0): Fraction(constant), (1, 0, 0): Fraction(s),
                              (0, 1, 0): Fraction(t), (0, 0, 1): Fraction(m2)})


GOOD_VALUES = [
    ("s/2", linear(s=Fraction(1, 2))),
    ("-s/2 - t/2", linear(s=Fraction(-1, 2), t=Fraction(-1, 2))),
    ("m2", linear(m2=1)),
    ("3/2*s + 1", linear(1, s=Fraction(3, 2))),
    ("s/2 + t/2", linear(s=Fraction(1, 2), t=Fraction(1, 2))),
    ("  + t ", linear(t=1)),
    ("2*s*3 - s/3/2", linear(s=Fraction(35, 6))),
    ("1 - m2 + 4*m2", linear(1, m2=3)),
    ("-7/2", Fraction(-7, 2)),
    ("s - s + 3", 3),
    ("0*t", 0),
    ("(s-t)/2", linear(s=Fraction(1, 2), t=Fraction(-1, 2))),
    ("2*(s+1)", linear(2, s=2)),
    ("-(s)", linear(s=-1)),
    ("(s + (t - 1)*3)/4 - 1/2*(m2)", linear(Fraction(-3, 4), s=Fraction(1, 4), t=Fraction(3, 4),
                                          m2=Fraction(-1, 2))),
    ("(2/3)*s/(1/3)", linear(s=2)),
    ("-(s - t) + (t)", linear(s=-1, t=2)),
    ("(" * 100 + "s" + ")" * 100, linear(s=1)),
]


@pytest.mark.parametrize("text, expected", GOOD_VALUES)
def test_a_linear_combination_is_read_exactly(text, expected):
    value = parse_linear(text, NAMES)
    assert value == expected
    assert isinstance(value, Polynomial) == isinstance(expected, Polynomial)


BAD_VALUES = [
    ("x", "unknown invariant 'x' in 'x' (invariants: s, t, m2)"),
    ("s + d", "unknown invariant 'd' in 's + d'"),
    ("s*t", "'s*t' is not linear in the invariants: 's*t' is a product of invariants"),
    ("2*m2*m2", "is not linear in the invariants: '2*m2*m2' is a product of invariants"),
    ("s^2", "'s^2' is not linear in the invariants: '^' raises to a power"),
    ("(s+t)*(s-t)", "is not linear in the invariants: '(s+t)*(s-t)' is a product of invariants"),
    ("s*(t+1)", "'s*(t+1)' is a product of invariants"),
    ("2/(s+t)", "'2/(s+t)' divides by the invariant '(s+t)'; only numbers divide"),
    ("s/(1-1)", "'s/(1-1)' divides by zero"),
    ("(s+t", "a ')' is missing"),
    ("s+t)", "')' without its '('"),
    ("()", "a term is missing"),
    ("2(s)", "'*' or '/' and a factor expected in '2(s)'"),
    ("(s)t", "'*' or '/' and a factor expected in '(s)t'"),
    ("(" * 101 + "s" + ")" * 101, "parentheses nested more than 100 deep"),
    ("2/s", "'2/s' divides by the invariant 's'; only numbers divide"),
    ("s/0", "'s/0' divides by zero"),
    ("s +", "'s +' is not a linear combination of the invariants like 's/2 - t + 1': a term is "
            "missing"),
    ("s - - t", "a term is missing"),
    ("3 s", "'*' or '/' and a factor expected in '3s'"),
    ("s*", "'*' or '/' and a factor expected in 's*'"),
    ("1.5*s", "'.' is not read"),
    ("", "'' is empty"),
]


@pytest.mark.parametrize("text, message", BAD_VALUES)
def test_a_bad_value_says_what_is_wrong(text, message):
    with pytest.raises(ValueError) as error:
        parse_linear(text, NAMES)
    assert message in str(error.value) and "\n" not in str(error.value)


# ---- in a family file --------------------------------------------------------------------------

BUBBLE = """\
name = "bubble"
loops = ["k"]
externals = ["p"]
invariants = ["pp", "m2"]
propagators = [{ momentum = "k", mass2 = "m2" }, { momentum = "k+p", mass2 = "m2/2 + 1" }]

[kinematics]
"p.p" = "pp"
"""


def test_a_family_holds_its_invariants(tmp_path):
    path = tmp_path / "bubble.toml"
    path.write_text(BUBBLE)
    family = load_family(path)
    names = ("pp", "m2")
    assert family.invariants == names
    assert family.external_products[(0, 0)] == polynomial(names, {(1, 0): 1})
    assert family.line_masses == [polynomial(names, {(0, 1): 1}),
                                  polynomial(names, {(0, 1): Fraction(1, 2), (0, 0): 1})]


def test_numbers_stay_numbers_in_a_family_with_invariants(tmp_path):
    path = tmp_path / "bubble.toml"
    path.write_text(BUBBLE.replace('"p.p" = "pp"', '"p.p" = "5/2"').replace('"m2/2 + 1"', "3"))
    family = load_family(path)
    assert family.external_products[(0, 0)] == Fraction(5, 2)
    assert family.line_masses[1] == 3 and not isinstance(family.line_masses[1], Polynomial)


# a mistake in the bubble's file: (text replaced, replacement, message after "file: ")
FILE_ERRORS = [
    ('invariants = ["pp", "m2"]', 'invariants = "pp"',
     "invariants: expected an array, got a string ('pp')"),
    ('invariants = ["pp", "m2"]', 'invariants = ["pp", 2]',
     "invariants[1]: expected a name, got an integer (2)"),
    ('invariants = ["pp", "m2"]', 'invariants = ["pp", "m-2"]',
     "invariants[1]: 'm-2' is not a name (a letter or _, then letters, digits or _)"),
    ('invariants = ["pp", "m2"]', 'invariants = ["pp", "pp"]',
     "invariants[1]: 'pp' is named twice"),
    ('invariants = ["pp", "m2"]', 'invariants = ["pp", "d"]',
     "invariants[1]: 'd' is the dimension; name the invariant otherwise"),
    ('invariants = ["pp", "m2"]', 'invariants = ["pp", "k"]', "invariants[1]: 'k' is named twice"),
    ('"p.p" = "pp"', '"p.p" = "q"',
     "kinematics.\"p.p\": unknown invariant 'q' in 'q' (invariants: pp, m2)"),
    ('"p.p" = "pp"', '"p.p" = "pp*m2"', "kinematics.\"p.p\": 'pp*m2' is not linear in the "
                                        "invariants: 'pp*m2' is a product of invariants"),
    ('"m2/2 + 1"', '"m2/2 +"', "propagators[1].mass2: 'm2/2 +' is not a linear combination of "
                               "the invariants like 's/2 - t + 1': a term is missing"),
    ('"m2/2 + 1"', '"m2^2"', "propagators[1].mass2: 'm2^2' is not linear in the invariants: "
                             "'^' raises to a power"),
    ('"m2/2 + 1"', "1.5", "propagators[1].mass2: expected an integer or a string like '5/2', got "
                          "a float (1.5)"),
    ('invariants = ["pp", "m2"]\n', "", "propagators[0].mass2: 'm2' is not a number"),
]


@pytest.mark.parametrize("old, new, message", FILE_ERRORS)
def test_a_mistake_is_named_in_one_line(tmp_path, old, new, message):
    path = tmp_path / "bubble.toml"
    assert old in BUBBLE
    path.write_text(BUBBLE.replace(old, new, 1))
    with pytest.raises(FamilyFileError) as error:
        load_family(path)
    assert str(error.value) == f"{path}: {message}"


# ---- polynomial arithmetic against the values --------------------------------------------------

def random_value(rng, names):
    """A random polynomial of degree up to 2, or a number, and its terms for the oracle."""
    terms = {}
    for _ in range(rng.randrange(4)):
        exponents = [0] * len(names)
        for _ in range(rng.randrange(3)):
            exponents[rng.randrange(len(names))] += 1
        terms[tuple(exponents)] = Fraction(rng.randrange(-9, 10), rng.randrange(1, 5))
    return polynomial(names, terms), terms


def oracle(terms, values):
    total = Fraction(0)
    for exponents, c in terms.items():
        for value, power in zip(values, exponents):
            c *= value ** power
        total += c
    return total


def value_of(value, values):
    return value.evaluate(values) if isinstance(value, Polynomial) else Fraction(value)


def test_arithmetic_agrees_with_the_values(rng, rounds):
    names = ("s", "t")
    for _ in range(rounds(300)):
        (a, a_terms), (b, b_terms) = random_value(rng, names), random_value(rng, names)
        values = [Fraction(rng.randrange(-20, 21), rng.randrange(1, 7)) for _ in names]
        x, y = oracle(a_terms, values), oracle(b_terms, values)
        factor = Fraction(rng.randrange(-5, 6), rng.randrange(1, 4))
        cases = [(a + b, x + y), (a - b, x - y), (a * b, x * y), (-a, -x),
                 (factor * a + 1, factor * x + 1), (2 - a * factor, 2 - x * factor)]
        for result, expected in cases:
            assert value_of(result, values) == expected
            # a value without invariants is a number, never a constant Polynomial
            assert not isinstance(result, Polynomial) or any(any(e) for e, _ in result.terms)
