"""select_equations of veldra and veldra_multi: the selected equations give every target the row
that solving the whole system gives it (up to a factor: compared cross-multiplied) on random
systems, without targets a basis, a seed repeats a selection; hostile arguments, arguments that
do not convert and arguments left alone. The example families are in test_sym_select.py and
test_multi_select.py."""

import pytest

from veldra import FlintPoly as F
from veldra_multi import MultiPoly as M

from poly_cases import KINDS, XST, check_targets, random_system

x, s = M(XST, {(1, 0, 0): 1}), M(XST, {(0, 1, 0): 1})


@pytest.fixture(params=KINDS.values(), ids=KINDS.keys())
def kind(request):
    return request.param


def test_targets_keep_their_rows(kind, rng, rounds):
    for _ in range(rounds(150)):
        system, ids = random_system(kind, rng)
        targets = [rng.choice(ids) for _ in range(rng.randint(0, 4))]
        selected = kind.module.select_equations(system, targets, seed=rng.randrange(2 ** 63))
        assert selected == sorted(set(selected))
        check_targets(kind, system, targets, selected)


def test_without_targets_a_basis(kind, rng, rounds):
    for _ in range(rounds(150)):
        system, ids = random_system(kind, rng)
        selected = kind.module.select_equations(system)
        assert len(selected) == len(kind.module.solve_ibps(system, False))
        check_targets(kind, system, ids, selected)


def test_a_seed_repeats_the_selection(kind, rng):
    system, ids = random_system(kind, rng)
    seed = rng.randrange(-2 ** 63, 2 ** 63)
    select = kind.module.select_equations
    assert select(system, ids, seed) == select(system, ids, seed=seed)


class ClearsWhenRead:
    """A target id whose conversion empties the system's dicts."""

    def __init__(self, system, value):
        self.system, self.value = system, value

    def __index__(self):
        for equation in self.system:
            equation.clear()
        return self.value


# Per module, a system whose two equations the target 1 needs.
NEEDS_BOTH = {
    "veldra": lambda: [{1: F([1, 1]), 2: F(3)}, {2: F([0, 2]), 3: F(1)}],
    "veldra_multi": lambda: [{1: x + s, 2: M(XST, 3)}, {2: x * 2, 3: M(XST, 1)}],
}


def test_hostile_arguments(kind):
    system = NEEDS_BOTH[kind.module.__name__]()
    expected = kind.module.select_equations(system, [1])
    assert expected == [0, 1]
    subclassed = [{k: kind.subclassed(p) for k, p in e.items()} for e in system]
    assert kind.module.select_equations(subclassed, [1]) == expected
    assert kind.module.select_equations(system, [ClearsWhenRead(system, 1)]) == expected


def not_converting(one, blank, foreign):
    """Arguments of select_equations that do not convert, given a coefficient one, a polynomial
    never initialised and one of the other module."""
    return [
        (5,),
        ([{1: 3}],),
        ([{1: foreign}],),
        ([{1: blank}],),
        ([{2 ** 40: one}],),
        ([{1: one}], "1"),
        ([{1: one}], [1.5]),
        ([{1: one}], None, 1.5),
        ([{1: one}], None, 2 ** 70),
    ]


NOT_CONVERTING = {
    "veldra": not_converting(F(1), F.__new__(F), M(XST, 1)),
    "veldra_multi": not_converting(M(XST, 1), M.__new__(M), F(1)),
}


@pytest.mark.parametrize("name, args", [(name, args) for name, cases in NOT_CONVERTING.items()
                                        for args in cases])
def test_arguments_that_do_not_convert(name, args):
    with pytest.raises(TypeError, match=r"^select_equations\(\): incompatible function arguments"):
        KINDS[name].module.select_equations(*args)


LEFT_ALONE = {
    "veldra": lambda: [{1: F([1, 2]), 2: F(1)}, {2: F(-1), 3: F([0, 4])}],
    "veldra_multi": lambda: [{1: M(XST, {(1, 1, 0): 2}), 2: M(XST, 1)},
                             {2: M(XST, -1), 3: M(XST, {(0, 0, 4): 4})}],
}


def test_leaves_the_arguments_alone(kind):
    system = LEFT_ALONE[kind.module.__name__]()
    before = [{k: kind.held(p) for k, p in e.items()} for e in system]
    kind.module.select_equations(system, [1, 2], seed=3)
    assert [{k: kind.held(p) for k, p in e.items()} for e in system] == before



# Systems of coefficient lists in x whose integers vanish modulo one fixed prime (2^61 - 1, which
# the selection once worked modulo, or the two primes of P62), a target list and the selection:
# modulo a prime drawn at random from the seed, it holds for every seed. (A FlintPoly takes
# 64-bit coefficients only.)
M61 = 2 ** 61 - 1
P62 = 2305843009213693967 * 4611686018427387847  # the smallest and largest primes in (2^61, 2^62)
FIXED_PRIME_SYSTEMS = [
    ("coefficient 2^61 - 1", [{1: [M61], 2: [1]}, {2: [1]}], [1], [0, 1]),
    ("coefficient 2^61 - 1, without targets", [{1: [M61], 2: [1]}, {2: [1]}], None, [0, 1]),
    ("2^61, which is 1 modulo 2^61 - 1", [{1: [1], 2: [1]}, {1: [1], 2: [2 ** 61]}], [1], [0, 1]),
    ("polynomial (2^61 - 1) x", [{1: [0, M61], 2: [1]}, {2: [1]}], [1], [0, 1]),
    ("rows equal modulo 2^61 - 1",
     [{1: [1], 2: [2], 3: [3]}, {1: [1], 2: [2 + M61], 3: [3]}, {3: [1]}], [1], [0, 1, 2]),
    ("a product of two primes above 2^61", [{1: [P62], 2: [1]}, {2: [1]}], [1], [0, 1]),
]

IN_X = {
    "veldra": F,
    "veldra_multi": lambda coeffs: M(XST, {(i, 0, 0): c for i, c in enumerate(coeffs)}),
}


@pytest.mark.parametrize("name, system, targets, expected",
                         [pytest.param(*case, id=case[0]) for case in FIXED_PRIME_SYSTEMS])
def test_integers_that_vanish_modulo_a_fixed_prime(kind, name, system, targets, expected):
    if kind.module.__name__ == "veldra" and any(abs(c) >= 2 ** 63 for e in system
                                                for coeffs in e.values() for c in coeffs):
        pytest.skip("beyond the coefficients of a FlintPoly")
    equations = [{k: IN_X[kind.module.__name__](c) for k, c in e.items()} for e in system]
    for seed in [*range(-3, 20), 2 ** 63 - 1, -2 ** 63, None]:
        assert kind.module.select_equations(equations, targets, seed=seed) == expected, seed
    check_targets(kind, equations, targets or [], expected)
