"""veldra_multi.select_equations: the selected equations give every target the row that solving
the whole system gives it (up to a factor: compared cross-multiplied), on random systems in
several variables and on an example family; in one variable it selects what veldra selects."""

import pytest

import veldra
import veldra_multi
from veldra import FlintPoly
from veldra_multi import MultiPoly as M

from veldra_ibp import family_system

XST = ("x", "s", "t")


def same_row(target, row, other):
    """Whether two rows of the target are proportional over Q(x, s, t)."""
    return row.keys() == other.keys() and all(row[k] * other[target] == other[k] * row[target] for k in row)


def check_targets(system, targets, selected):
    whole = dict(veldra_multi.solve_ibps(system, False))
    subset = dict(veldra_multi.solve_ibps([system[k] for k in selected], False))
    for target in targets:
        assert (target in whole) == (target in subset), target
        if target in whole:
            assert same_row(target, whole[target], subset[target]), target


def random_poly(rng):
    return M(XST, {tuple(rng.randint(0, 2) for _ in XST): rng.randint(-4, 4) for _ in range(rng.randint(0, 3))})


def random_system(rng):
    """Equations over a few ids, negative ones too, with repeats, zero coefficients and
    equations that are combinations of others."""
    ids = range(-3, rng.randint(0, 8))
    system = []
    for _ in range(rng.randint(0, 9)):
        system.append({k: random_poly(rng) for k in rng.sample(ids, rng.randint(0, min(4, len(ids))))})
        if rng.random() < 0.2:
            system.append(rng.choice(system))
    for _ in range(rng.randint(0, 2)):
        if len(system) >= 2:
            # s * a + t * b
            a, b = rng.sample(system, 2)
            s, t = M(XST, {(0, 1, 0): 1}), M(XST, {(0, 0, 1): 1})
            combined = {k: s * a.get(k, M(XST)) + t * b.get(k, M(XST)) for k in a.keys() | b.keys()}
            system.insert(rng.randrange(len(system) + 1), combined)
    return system, list(ids) + [99]


def test_targets_keep_their_rows(rng, rounds):
    for _ in range(rounds(100)):
        system, ids = random_system(rng)
        targets = [rng.choice(ids) for _ in range(rng.randint(0, 4))]
        selected = veldra_multi.select_equations(system, targets, seed=rng.randrange(2 ** 63))
        assert selected == sorted(set(selected))
        check_targets(system, targets, selected)


def test_without_targets_a_basis(rng, rounds):
    for _ in range(rounds(100)):
        system, ids = random_system(rng)
        selected = veldra_multi.select_equations(system)
        assert len(selected) == len(veldra_multi.solve_ibps(system, False))
        check_targets(system, ids, selected)


def test_a_seed_repeats_the_selection(rng):
    system, ids = random_system(rng)
    seed = rng.randrange(-2 ** 63, 2 ** 63)
    assert veldra_multi.select_equations(system, ids, seed) == veldra_multi.select_equations(system, ids, seed=seed)


def in_variables(variables):
    """A maker of MultiPoly in variables from coefficient lists in the first one."""
    rest = (0,) * (len(variables) - 1)
    return lambda coeffs: M(variables, {(i,) + rest: c for i, c in enumerate(coeffs)})


@pytest.mark.parametrize("variables", [("d",), ("d", "s", "t")], ids=len)
def test_family_as_veldra_selects_it(variables):
    # The point's first value is veldra's x: a system in d alone has the image that veldra's has.
    system = family_system("box", 1, 1)
    flint = system.poly_equations(FlintPoly)
    multi = system.poly_equations(in_variables(variables))
    targets = [system.id_of((2, 1, 1, 1))]
    for seed in (1, 12345):
        selected = veldra_multi.select_equations(multi, targets, seed)
        assert selected == veldra.select_equations(flint, targets, seed)
        assert len(selected) < len(multi)
        check_targets(multi, targets, selected)


class ClearsWhenRead:
    """A target id whose conversion empties the system's dicts."""

    def __init__(self, system, value):
        self.system, self.value = system, value

    def __index__(self):
        for equation in self.system:
            equation.clear()
        return self.value


class Sub(M):
    pass


def test_hostile_arguments():
    x, s = M(XST, {(1, 0, 0): 1}), M(XST, {(0, 1, 0): 1})
    system = [{1: x + s, 2: M(XST, 3)}, {2: x * 2, 3: M(XST, 1)}]
    expected = veldra_multi.select_equations(system, [1])
    assert expected == [0, 1]
    subclassed = [{k: Sub(XST, p.get_terms()) for k, p in e.items()} for e in system]
    assert veldra_multi.select_equations(subclassed, [1]) == expected
    assert veldra_multi.select_equations(system, [ClearsWhenRead(system, 1)]) == expected


@pytest.mark.parametrize("args", [
    (5,),
    ([{1: 3}],),
    ([{1: FlintPoly(1)}],),
    ([{1: M.__new__(M)}],),
    ([{2 ** 40: M(XST, 1)}],),
    ([{1: M(XST, 1)}], "1"),
    ([{1: M(XST, 1)}], [1.5]),
    ([{1: M(XST, 1)}], None, 1.5),
    ([{1: M(XST, 1)}], None, 2 ** 70),
])
def test_arguments_that_do_not_convert(args):
    with pytest.raises(TypeError, match=r"^select_equations\(\): incompatible function arguments"):
        veldra_multi.select_equations(*args)


def test_leaves_the_arguments_alone():
    system = [{1: M(XST, {(1, 1, 0): 2}), 2: M(XST, 1)}, {2: M(XST, -1), 3: M(XST, {(0, 0, 4): 4})}]
    before = [{k: p.get_terms() for k, p in e.items()} for e in system]
    veldra_multi.select_equations(system, [1, 2], seed=3)
    assert [{k: p.get_terms() for k, p in e.items()} for e in system] == before
