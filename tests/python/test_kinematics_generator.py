"""The generator on families with invariants (veldra_ibp/laporta.py): the system of a family with
symbolic kinematics, evaluated at a point, is equation for equation (up to a factor each) the
system of the same family with those numbers written into its file; its conversions for the
numeric and the exact modules agree with it."""

import re
from fractions import Fraction
from math import gcd
from pathlib import Path

import pytest

from families_with_invariants import bubble_with_two_masses
from veldra_ibp import PRIME, family_system, load_family
from veldra_ibp.family_file import SHIPPED_FOLDER
from veldra_ibp.invariants import Polynomial, parse_linear
from veldra_ibp.symmetry import external_maps

SUNRISE = """\
name = "sunrisem"
loops = ["k1", "k2"]
externals = ["p"]
invariants = ["m2", "pp"]
propagators = [
    { momentum = "k1", mass2 = "m2" },
    { momentum = "k2", mass2 = "m2" },
    { momentum = "k1+k2+p", mass2 = "m2" },
]
numerators = ["k1+p", "k2+p"]
legs = ["p", "-p"]

[kinematics]
"p.p" = "pp"
"""

# family file text (or a shipped name), seeds
FAMILIES = {
    "boxst": ("boxst", (1, 1)),
    "boxst 2:2": ("boxst", (2, 2)),
    "doubleboxst": ("doubleboxst", (1, 1)),
    "sunrise in m2, pp": (SUNRISE, (1, 1)),
    "bubble in m1, m2, pp": (bubble_with_two_masses("pp/2 + 1"), (2, 1)),
}


def family_text(source):
    shipped = SHIPPED_FOLDER / f"{source}.toml"
    return shipped.read_text() if "\n" not in source else source


def specialised(text, names, values):
    """The family file's text with its invariants replaced by the numbers values."""
    def number(match):
        value = parse_linear(match.group(2), names)
        value = value.evaluate(values) if isinstance(value, Polynomial) else value
        return f'{match.group(1)}"{value}"'

    text = re.sub(r"^invariants = .*\n", "", text, flags=re.M)
    text = re.sub(r'^("[^"]+" = )"([^"]*)"$', number, text, flags=re.M)
    return re.sub(r'(mass2 = )"([^"]*)"', number, text)


def write(tmp_path, name, text):
    path = Path(tmp_path) / f"{name}.toml"
    path.write_text(text)
    return path


@pytest.fixture(scope="module")
def symbolic(tmp_path_factory):
    folder = tmp_path_factory.mktemp("families")
    cache = {}

    def get(case):
        if case not in cache:
            source, seeds = FAMILIES[case]
            path = write(folder, f"symbolic{len(cache)}", family_text(source))
            cache[case] = family_system(path, *seeds)
        return cache[case]

    return get


def random_values(rng, count):
    """Rationals away from the special values (zero, equal or opposite invariants) in all but a
    vanishing fraction of draws."""
    return [Fraction(rng.randrange(-10**4, 10**4) or 1, rng.randrange(1, 50))
            for _ in range(count)]


def exact_value(poly, d, values):
    return sum((c.evaluate(values) if isinstance(c, Polynomial) else c) * d**k
               for k, c in enumerate(poly))


def proportional(left, right):
    """True if the dicts hold the same keys and left = factor * right for one nonzero factor."""
    if left.keys() != right.keys() or not left:
        return left == right
    key = next(iter(left))
    factor = left[key] / right[key]
    return factor != 0 and all(left[k] == factor * right[k] for k in left)


def nonzero(values):
    return {k: v for k, v in values.items() if v}


@pytest.mark.parametrize("case", FAMILIES)
def test_the_system_at_a_point_is_the_numeric_familys(symbolic, tmp_path, rng, case):
    system = symbolic(case)
    names = system.family.invariants
    values = random_values(rng, len(names))
    source, seeds = FAMILIES[case]
    numeric = family_system(write(tmp_path, "numeric", specialised(family_text(source), names,
                                                                   values)), *seeds)
    assert not numeric.family.invariants
    assert system.integrals == numeric.integrals and system.notes == numeric.notes
    assert system.n_equations == numeric.n_equations
    d = Fraction(rng.randrange(-10**4, 10**4), rng.randrange(1, 50))
    d_mod = rng.randrange(PRIME)
    modular = system.modp_equations(d_mod, PRIME, values)
    numeric_modular = numeric.modp_equations(d_mod)
    assert len(modular) == len(numeric_modular)
    for number, (ours, theirs) in enumerate(zip(system.equations, numeric.equations)):
        exact = nonzero({k: exact_value(poly, d, values) for k, poly in ours.items()})
        expected = nonzero({k: exact_value(poly, d, []) for k, poly in theirs.items()})
        assert proportional(exact, expected), number
    for ours, theirs in zip(modular, numeric_modular):
        factor = theirs[min(theirs)] * pow(ours[min(ours)], -1, PRIME) % PRIME
        assert {k: v * factor % PRIME for k, v in ours.items()} == theirs


def test_coefficients_are_integer_polynomials_without_content(symbolic):
    system = symbolic("doubleboxst")
    for equation in system.equations:
        content = 0
        for poly in equation.values():
            for c in poly:
                if isinstance(c, Polynomial):
                    assert all(type(value) is int for _, value in c.terms)
                    content = gcd(content, c.content())
                else:
                    assert type(c) is int
                    content = gcd(content, c)
        assert content == 1


@pytest.mark.parametrize("case", ["boxst", "sunrise in m2, pp", "bubble in m1, m2, pp"])
def test_the_exact_modules_equations_are_the_systems(symbolic, rng, case):
    """multi_equations gives MultiPoly coefficients over (d, *invariants) whose values at a point
    are those of modp_equations there."""
    veldra_multi = pytest.importorskip("veldra_multi")
    system = symbolic(case)
    equations = system.multi_equations(veldra_multi.MultiPoly)
    point = [rng.randrange(PRIME) for _ in system.variables]
    modular = system.modp_equations(point[0], PRIME, point[1:])
    evaluated = [nonzero({k: poly.evaluate_mod(point, PRIME) for k, poly in equation.items()})
                 for equation in equations]
    assert [row for row in evaluated if row] == modular
    assert all(poly.variables == system.variables for equation in equations
               for poly in equation.values())


def test_the_variables_are_d_and_the_invariants(symbolic):
    assert symbolic("boxst").variables == ("d", "s", "t")
    assert symbolic("bubble in m1, m2, pp").variables == ("d", "m1", "m2", "pp")
    assert family_system("box").variables == ("d",)


def test_what_a_family_with_invariants_refuses(symbolic):
    system = symbolic("boxst")
    with pytest.raises(ValueError, match="values of d, s, t needed, 1 given"):
        system.modp_equations(37)
    with pytest.raises(ValueError, match="polynomials in d, s, t, not in d alone: use "
                                         "multi_equations"):
        system.poly_equations(list)


@pytest.mark.parametrize("s, t, count", [
    (Fraction(-3), Fraction(-5), 4),    # the shipped box: s, t and u all differ
    (Fraction(2), Fraction(2), 8),      # s = t: the legs may also be reflected
])
def test_the_leg_maps_are_those_that_keep_s_and_t_whatever_they_are(tmp_path, s, t, count):
    """In s and t the box has the leg maps of a box at generic s and t, no more."""
    text = family_text("boxst")
    numeric = load_family(write(tmp_path, "box", specialised(text, ("s", "t"), [s, t])))
    assert len(external_maps(numeric)) == count
    assert len(external_maps(load_family("boxst"))) == 4
