"""veldra_num.select_equations against the textbook RREF of oracle_gauss: the selected equations
give every target the row that the whole system gives it, and without targets they are
independent and span the system."""

import pytest

from oracle_gauss import P, rref


def random_system(rng):
    """Equations over a few ids, negative ones too, with repeated, dependent, empty and
    zero-coefficient equations."""
    low = rng.randint(-6, 3)
    ids = range(low, low + rng.randint(1, 14))
    system = []
    for _ in range(rng.randint(0, 16)):
        equation = {k: rng.choice([rng.randrange(1, P), rng.randint(-3, 3), P]) for k in
                    rng.sample(ids, rng.randint(0, min(5, len(ids))))}
        system.append(equation)
        if system and rng.random() < 0.2:
            system.append(dict(rng.choice(system)))
        if len(system) >= 2 and rng.random() < 0.3:
            a, b = rng.sample(system, 2)
            x, y = rng.randrange(1, P), rng.randrange(1, P)
            combined = {k: (x * a.get(k, 0) + y * b.get(k, 0)) % P for k in a.keys() | b.keys()}
            system.insert(rng.randrange(len(system) + 1), combined)
    return system, list(ids) + [low - 1, low + 20]


def test_targets_keep_their_rows(num, rng, rounds):
    for _ in range(rounds(400)):
        system, ids = random_system(rng)
        whole = rref(system)
        targets = [rng.choice(ids) for _ in range(rng.randint(0, 4))]
        selected = num.select_equations(system, targets)
        assert selected == sorted(set(selected))
        assert all(0 <= k < len(system) for k in selected)
        subset = rref([system[k] for k in selected])
        for target in targets:
            assert subset.get(target) == whole.get(target), (system, targets, selected)


def test_without_targets_a_basis(num, rng, rounds):
    for _ in range(rounds(400)):
        system, _ = random_system(rng)
        whole = rref(system)
        for selected in (num.select_equations(system), num.select_equations(system, None)):
            assert len(selected) == len(whole)
            assert rref([system[k] for k in selected]) == whole


@pytest.mark.parametrize("system, targets, expected", [
    ([], [1], []),
    ([{}], None, []),
    ([{1: 1, 2: 1}, {1: 2, 2: 2}, {2: 1, 3: 1}], None, [0, 2]),
    # 3 is a master: it has no row and needs no equation; 9 is no integral of the system.
    ([{1: 1, 2: 1}, {2: 1, 3: 1}], [3, 9], []),
    # The row of 1 needs the row of 2 that removes 2 from it.
    ([{1: 1, 2: 1}, {2: 1, 3: 1}, {4: 1, 5: 1}], [1, 1], [0, 1]),
    # 1 has a zero coefficient: no term; either equation gives the row of 2.
    ([{1: P, 2: 1}, {2: 5}], [1, 2], [0]),
    ((({-5: 3, 7: 1}), {7: 1}), (-5,), [0, 1]),
])
def test_small_systems(num, system, targets, expected):
    assert num.select_equations(system, targets) == expected


@pytest.mark.parametrize("args", [
    (5,),
    ([{1: "x"}],),
    ([{1: 1}], "1"),
    ([{1: 1}], [1.5]),
    ([{1: 1}], [2 ** 40]),
    ([{1: 1}], 1),
    ([{1: 1}], None, 1),
])
def test_arguments_that_do_not_convert(num, args):
    with pytest.raises(TypeError, match=r"^select_equations\(\): incompatible function arguments"):
        num.select_equations(*args)


def test_leaves_the_arguments_alone(num):
    system = [{1: 3, 2: 1}, {2: -1, 3: 4}, {1: 3, 2: 1}]
    targets = [2, 1]
    copies = [dict(e) for e in system], list(targets)
    num.select_equations(system, targets)
    assert (system, targets) == copies
