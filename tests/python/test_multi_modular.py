"""veldra_multi.solve_ibps_modular, the solve from images modulo primes, against
veldra_multi.solve_ibps: the same rows up to the sign of each row, on random systems and on
systems of the shipped families with invariants."""

import random

import pytest

import veldra_multi
from veldra_multi import MultiPoly as M

V = ("d", "s", "t")


def random_poly(rng, bits):
    terms = {}
    for _ in range(rng.randint(1, 3)):
        exponents = tuple(rng.randint(0, 2) for _ in V)
        terms[exponents] = rng.randint(-2 ** bits, 2 ** bits)
    return M(V, terms)


def primitive(equation):
    """The equation divided by the gcd of its coefficients, as solve_ibps leaves a row that
    nothing reduces as it is given."""
    g = M(V)
    for c in equation.values():
        g = g.gcd(c)
    return {k: c.divexact(g) for k, c in equation.items()}


def random_system(rng, bits):
    system = []
    for _ in range(rng.randint(0, 7)):
        equation = {k: random_poly(rng, bits) for k in rng.sample(range(-2, 8), rng.randint(1, 4))}
        equation = {k: c for k, c in equation.items() if not c.is_zero()}
        if equation:
            system.append(primitive(equation))
    return system


def leading_coefficient(poly):
    return next(iter(poly.get_terms().values()))


def assert_rows_up_to_sign(modular, exact):
    """The same pivots and ids, each row equal to solve_ibps's or its negative, and the leading
    coefficient of every pivot's coefficient positive."""
    assert [(pivot, sorted(row)) for pivot, row in modular] == [(pivot, sorted(row)) for pivot, row in exact]
    for (pivot, row), (_, expected) in zip(modular, exact):
        assert leading_coefficient(row[pivot]) > 0
        sign = 1 if leading_coefficient(expected[pivot]) > 0 else -1
        assert row == {k: c * sign for k, c in expected.items()}


@pytest.mark.parametrize("bits", [3, 40, 200])
def test_random_systems_give_the_rows_of_solve_ibps_up_to_sign(bits):
    seed = random.randrange(2 ** 32)
    rng = random.Random(seed)
    for _ in range(30):
        system = random_system(rng, bits)
        exact = veldra_multi.solve_ibps(system, False)
        modular = veldra_multi.solve_ibps_modular(system)
        try:
            assert_rows_up_to_sign(modular, exact)
        except AssertionError:
            print("seed", seed, system)
            raise


@pytest.mark.parametrize("family, dots, numerators", [("boxst", 2, 2), ("doubleboxst", 1, 1)])
def test_selected_equations_of_a_shipped_family(family, dots, numerators):
    from veldra_ibp import family_system
    from veldra_ibp import reduce as job
    from veldra_ibp.laporta import sector_seeds

    system = family_system(family, dots, numerators)
    equations = system.multi_equations(M)
    top = (1 << system.family.n_propagators) - 1
    targets = job.target_ids(system, sector_seeds(system.family, top, dots, numerators))
    selected = [equations[k] for k in veldra_multi.select_equations(equations, targets, 1)]
    exact = veldra_multi.solve_ibps(selected, False)
    modular = veldra_multi.solve_ibps_modular(selected, False)
    assert_rows_up_to_sign(modular, exact)


def test_a_row_that_nothing_reduces_loses_its_common_factor():
    d, s, t = (M(V, {e: 1}) for e in [(1, 0, 0), (0, 1, 0), (0, 0, 1)])
    system = [{1: -2 * s * d, 2: 4 * s * t}]
    assert veldra_multi.solve_ibps(system, False) == [(1, {1: -2 * s * d, 2: 4 * s * t})]
    assert veldra_multi.solve_ibps_modular(system) == [(1, {1: d, 2: -2 * t})]


def test_verbose_writes_a_line_per_prime(capfd):
    d, s = M(V, {(1, 0, 0): 1}), M(V, {(0, 1, 0): 1})
    capfd.readouterr()
    rows = veldra_multi.solve_ibps_modular([{1: s, 2: d - 4}, {2: 3 * s, 3: M(V, 7)}], verbose=True)
    assert rows == [(2, {2: 3 * s, 3: M(V, 7)}), (1, {1: 3 * s * s, 3: -7 * d + 28})]
    # One prime reconstructs these small integers, and the check at a random point confirms it.
    lines = capfd.readouterr().out.splitlines()
    assert [line.split()[-1] for line in lines] == ["confirmed"]
    assert lines[0].startswith("Prime 1: ")
    # 7 / (2^40 + 1) needs two primes: the first's rows do not reconstruct.
    big = M(V, 2 ** 40 + 1)
    veldra_multi.solve_ibps_modular([{1: s, 2: d - 4}, {2: big * s, 3: M(V, 7)}], verbose=True)
    lines = capfd.readouterr().out.splitlines()
    assert [line.split()[-1] for line in lines] == ["combined", "confirmed"]
    assert lines[1].startswith("Prime 2: ")
    veldra_multi.solve_ibps_modular([{1: s, 2: d - 4}])
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize("system, error, text", [
    ([{1: M(V, 1), 2: M(("x",), 1)}], TypeError, "the system holds polynomials in different variables"),
    ([{1: 1}], TypeError, "incompatible function arguments"),
])
def test_bad_systems_are_rejected(system, error, text):
    with pytest.raises(error, match=text):
        veldra_multi.solve_ibps_modular(system)


def test_empty_and_zero_systems():
    assert veldra_multi.solve_ibps_modular([]) == []
    assert veldra_multi.solve_ibps_modular([{1: M(V)}, {}]) == []
