"""veldra.select_equations: the selected equations give every target, exactly, the row that
solving the whole system gives it (up to a factor: compared cross-multiplied), on random
systems and on the example families; errors and hostile arguments as in the other functions."""


import pytest

import veldra
from veldra import FlintPoly

from veldra_ibp import family_system
from veldra_ibp.laporta import sector_seeds


def times(a, b):
    """The product of two coefficient lists."""
    product = [0] * (len(a) + len(b) - 1) if a and b else []
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            product[i + j] += x * y
    while product and not product[-1]:
        product.pop()
    return product


def same_row(target, row, other):
    """Whether two rows of the target are proportional over Q(x)."""
    if row.keys() != other.keys():
        return False
    a, b = row[target].get_coeffs(), other[target].get_coeffs()
    return all(times(row[k].get_coeffs(), b) == times(other[k].get_coeffs(), a) for k in row)


def check_targets(system, targets, selected):
    whole = dict(veldra.solve_ibps(system, False))
    subset = dict(veldra.solve_ibps([system[k] for k in selected], False))
    for target in targets:
        assert (target in whole) == (target in subset), target
        if target in whole:
            assert same_row(target, whole[target], subset[target]), target


def random_system(rng):
    """Polynomial equations over a few ids, negative ones too, with repeats, zero coefficients
    and equations that are combinations of others."""
    ids = range(-3, rng.randint(0, 9))
    poly = lambda: FlintPoly([rng.randint(-4, 4) for _ in range(rng.randint(0, 3))])  # noqa: E731
    system = []
    for _ in range(rng.randint(0, 10)):
        system.append({k: poly() for k in rng.sample(ids, rng.randint(0, min(4, len(ids))))})
        if rng.random() < 0.2:
            system.append(rng.choice(system))
    for _ in range(rng.randint(0, 2)):
        if len(system) >= 2:
            # x * a + 2 * b
            a, b = rng.sample(system, 2)
            combined = {}
            for k in a.keys() | b.keys():
                ca = [0] + a[k].get_coeffs() if k in a else []
                cb = [2 * c for c in b[k].get_coeffs()] if k in b else []
                width = max(len(ca), len(cb))
                combined[k] = FlintPoly([x + y for x, y in zip(ca + [0] * width, cb + [0] * width)])
            system.insert(rng.randrange(len(system) + 1), combined)
    return system, list(ids) + [99]


def test_targets_keep_their_rows(rng, rounds):
    for _ in range(rounds(150)):
        system, ids = random_system(rng)
        targets = [rng.choice(ids) for _ in range(rng.randint(0, 4))]
        selected = veldra.select_equations(system, targets, seed=rng.randrange(2 ** 63))
        assert selected == sorted(set(selected))
        check_targets(system, targets, selected)


def test_without_targets_a_basis(rng, rounds):
    for _ in range(rounds(150)):
        system, ids = random_system(rng)
        selected = veldra.select_equations(system)
        assert len(selected) == len(veldra.solve_ibps(system, False))
        check_targets(system, ids, selected)


def test_a_seed_repeats_the_selection(rng):
    system, ids = random_system(rng)
    seed = rng.randrange(-2 ** 63, 2 ** 63)
    assert veldra.select_equations(system, ids, seed) == veldra.select_equations(system, ids, seed=seed)


FAMILIES = [
    ("box", (1, 1), [(2, 1, 1, 1)], 0b1111),
    ("sunrise", (2, 1), [(1, 1, 3, 0, 0)], 0b111),
    ("doublebox", (1, 1), [(2, 1, 1, 1, 1, 1, 1, -1, 0)], 0b1111111),
]


@pytest.mark.parametrize("name, seeds, targets, sector", FAMILIES, ids=[f[0] for f in FAMILIES])
def test_families(name, seeds, targets, sector):
    system = family_system(name, *seeds)
    equations = system.poly_equations(FlintPoly)
    sector_ids = [system.id_of(i) for i in sector_seeds(system.family, sector, *seeds)]
    for ids in ([system.id_of(t) for t in targets], [k for k in sector_ids if k is not None]):
        selected = veldra.select_equations(equations, ids)
        assert len(selected) < len(equations)
        check_targets(equations, ids, selected)


class Sub(FlintPoly):
    pass


class ClearsWhenRead:
    """A target id whose conversion empties the system's dicts."""

    def __init__(self, system, value):
        self.system, self.value = system, value

    def __index__(self):
        for equation in self.system:
            equation.clear()
        return self.value


def test_hostile_arguments():
    system = [{1: FlintPoly([1, 1]), 2: FlintPoly(3)}, {2: FlintPoly([0, 2]), 3: FlintPoly(1)}]
    expected = veldra.select_equations(system, [1])
    assert expected == [0, 1]
    assert veldra.select_equations([{k: Sub(p.get_coeffs()) for k, p in e.items()} for e in system], [1]) == expected
    assert veldra.select_equations(system, [ClearsWhenRead(system, 1)]) == expected


@pytest.mark.parametrize("args", [
    (5,),
    ([{1: 3}],),
    ([{1: FlintPoly.__new__(FlintPoly)}],),
    ([{2 ** 40: FlintPoly(1)}],),
    ([{1: FlintPoly(1)}], "1"),
    ([{1: FlintPoly(1)}], [1.5]),
    ([{1: FlintPoly(1)}], None, 1.5),
    ([{1: FlintPoly(1)}], None, 2 ** 70),
])
def test_arguments_that_do_not_convert(args):
    with pytest.raises(TypeError, match=r"^select_equations\(\): incompatible function arguments"):
        veldra.select_equations(*args)


def test_leaves_the_arguments_alone():
    system = [{1: FlintPoly([1, 2]), 2: FlintPoly(1)}, {2: FlintPoly(-1), 3: FlintPoly([0, 4])}]
    before = [{k: p.get_coeffs() for k, p in e.items()} for e in system]
    veldra.select_equations(system, [1, 2], seed=3)
    assert [{k: p.get_coeffs() for k, p in e.items()} for e in system] == before
