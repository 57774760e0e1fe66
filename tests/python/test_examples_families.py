"""The example integral families reduce to their published numbers of master integrals, those in
s and t (at a point, or exactly) to the masters of their numeric counterparts.

Each small family is generated Laporta-style by examples/ibp and reduced by veldra_num, by
veldra (skipped while it is not built) and by the plain-Python elimination of the examples.
"""

from fractions import Fraction

import pytest

from veldra_ibp import PRIME, family_system, master_integrals
from veldra_ibp import elimination

D = Fraction(37, 10)

# family, seeds (dots, numerators), masters expected, masters as printed
FAMILY_CASES = [
    ("bubble", (1, 1), 2, ["I(1,1)", "I(1,0)"]),
    ("box", (1, 1), 3, ["I(1,1,1,1)", "I(0,1,0,1)", "I(1,0,1,0)"]),
    ("sunrise", (1, 1), 3, ["I(1,1,2,0,0)", "I(1,1,1,0,0)", "I(1,1,0,0,0)"]),
]


def solve_num(system):
    veldra_num = pytest.importorskip("veldra_num")
    return veldra_num.solve_ibps(system.modp_equations(D), False)


def solve_sym(system):
    veldra = pytest.importorskip("veldra")
    return veldra.solve_ibps(system.poly_equations(veldra.FlintPoly), False)


def solve_python(system):
    return elimination.solve_ibps(system.modp_equations(D))


SOLVERS = {"veldra_num": solve_num, "veldra": solve_sym, "python": solve_python}


@pytest.fixture(scope="module")
def systems():
    cache = {}

    def get(name, dots, numerators, symmetries=True):
        key = (name, dots, numerators, symmetries)
        if key not in cache:
            cache[key] = family_system(name, dots, numerators, symmetries)
        return cache[key]

    return get


@pytest.mark.parametrize("solver", sorted(SOLVERS))
@pytest.mark.parametrize("name, seeds, count, names", FAMILY_CASES)
def test_family_reduces_to_published_master_count(systems, solver, name, seeds, count, names):
    system = systems(name, *seeds)
    masters = master_integrals(system, SOLVERS[solver](system))
    assert [system.name(k) for k in masters] == names
    assert len(masters) == count


def test_sunrise_without_its_symmetries_keeps_the_copies_apart(systems):
    # 4 top-sector masters with dots or numerators, 3 copies of the product of tadpoles
    system = systems("sunrise", 1, 1, symmetries=False)
    assert len(master_integrals(system, solve_python(system))) == 7


def test_zero_sector_integrals_are_left_out(systems):
    system = systems("bubble", 1, 1)
    assert system.family.is_zero_sector(0b10)  # the massless line alone is scaleless
    assert system.id_of((0, 1)) is None and system.id_of((-1, 2)) is None
    assert all(system.family.sector_of(system.indices(k)) & 1
               for equation in system.equations for k in equation)


def test_more_complex_integrals_get_smaller_ids(systems):
    system = systems("box", 1, 1)
    corner = system.id_of((1, 1, 1, 1))
    assert system.id_of((2, 1, 1, 1)) < corner < system.id_of((1, 1, 1, 0)) \
        < system.id_of((1, 0, 1, 0))
    assert 1 <= min(system.seeds) and system.n_integrals < 2**31


@pytest.mark.parametrize("solver", ["veldra_num", "python"])
def test_tadpole_with_a_dot_reduces_as_known(systems, solver):
    # int 1/(k^2 - m^2)^2 = (d - 2)/(2 m^2) int 1/(k^2 - m^2), here m^2 = 1
    system = systems("bubble", 1, 1)
    row = dict(SOLVERS[solver](system))[system.id_of((2, 0))]
    ratio = -row[system.id_of((1, 0))] * pow(row[system.id_of((2, 0))], -1, PRIME) % PRIME
    expected = (D - 2) / 2
    assert ratio == expected.numerator * pow(expected.denominator, -1, PRIME) % PRIME


def test_polynomial_and_numeric_reductions_agree(systems):
    veldra_num = pytest.importorskip("veldra_num")
    veldra = pytest.importorskip("veldra")
    system = systems("box", 1, 1)
    numeric = dict(veldra_num.solve_ibps(system.modp_equations(D), False))
    symbolic = dict(veldra.solve_ibps(system.poly_equations(veldra.FlintPoly), False))
    assert numeric.keys() == symbolic.keys()
    d_mod = D.numerator * pow(D.denominator, -1, PRIME) % PRIME
    for pivot, row in symbolic.items():
        values = {k: sum(c * d_mod**n for n, c in enumerate(p.get_coeffs())) % PRIME
                  for k, p in row.items()}
        scale = numeric[pivot][pivot] * pow(values[pivot], -1, PRIME) % PRIME
        assert {k: v * scale % PRIME for k, v in values.items() if v} == numeric[pivot]


def test_double_box_reduces_to_eight_masters(systems):
    system = systems("doublebox", 1, 1)
    assert len(master_integrals(system, solve_num(system))) == 8


@pytest.mark.parametrize("name, numeric", [("boxst", "box"), ("doubleboxst", "doublebox")])
def test_families_in_s_and_t_have_the_masters_of_the_numeric_ones(systems, name, numeric):
    """At a point of d, s and t (veldra_num) and exactly (veldra_multi, the box only)."""
    veldra_num = pytest.importorskip("veldra_num")
    system = systems(name, 1, 1)
    reference = systems(numeric, 1, 1)
    expected = [reference.name(k) for k in master_integrals(reference, solve_num(reference))]
    rows = veldra_num.solve_ibps(system.modp_equations(D, PRIME, (Fraction(-7, 3), 11)), False)
    assert [system.name(k) for k in master_integrals(system, rows)] == expected
    if name == "boxst":
        veldra_multi = pytest.importorskip("veldra_multi")
        rows = veldra_multi.solve_ibps(system.multi_equations(veldra_multi.MultiPoly), False)
        assert [system.name(k) for k in master_integrals(system, rows)] == expected
