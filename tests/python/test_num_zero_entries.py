"""A coefficient that reduces to 0 modulo 1000003 is no term of its equation.

Every function drops such entries when it reduces its input; an equation left
without entries is an empty equation (grouping leaves it out, replacement
passes it through unchanged).
"""

import pytest

from conftest import Raises, same

MAP_AT = Raises(IndexError, "map::at")
M1 = 1000002
ZEROS = [0, 1000003, -1000003, 2000006, -2000006, 2147000000 - 2147000000 % 1000003]


@pytest.mark.parametrize("zero", ZEROS)
def test_every_multiple_of_p_is_dropped(call_num, zero):
    got, _ = call_num("ibps_to_blocks", [{3: zero, 5: 1}])
    assert same(got, [(5, [{5: 1}])])


CASES = [
    ("grouping skips a zero smallest id", "ibps_to_blocks", ([{3: 1000003, 5: 1}],),
     [(5, [{5: 1}])]),
    ("grouping leaves out an all-zero equation", "ibps_to_blocks",
     ([{1: 0, 2: 1000003}, {4: -1000003}],), []),
    ("grouping drops inner zeros", "ibps_to_blocks", ([{1: 4, 2: 0, 3: 5}],),
     [(1, [{1: 4, 3: 5}])]),
    ("replacement: zero in the pivot", "replace_sint", (1, [{1: 1, 2: 0}, {1: 1, 3: 1}]),
     [{3: 1}]),
    ("replacement: zero at v in the row", "replace_sint",
     (1, [{1: 1, 2: 1}, {1: 0, 3: 1}]), [{3: 1}]),
    ("replacement: zero first coefficient no longer zeroes the row", "replace_sint",
     (1, [{1: 1}, {1: 1, 3: 0, 7: 5}]), [{7: 1}]),
    ("replacement: emptied row passes through", "replace_sint", (1, [{1: 1}, {2: 0}]), [{}]),
    ("replacement: pivot whose v is zero lacks v", "replace_sint",
     (1, [{1: 0, 2: 1}, {1: 1, 3: 1}]), MAP_AT),
    ("replacement: pivot whose v is zero, no row with v", "replace_sint",
     (1, [{1: 0, 2: 1}, {3: 1}]), [{3: 1}]),
    ("forward: zero smallest id regroups by the next id", "gauss_fwd_elim",
     ([(2, [{1: 0, 2: 1}])], False), [(2, {2: 1})]),
    ("forward: emptied single equation gives no row", "gauss_fwd_elim",
     ([(3, [{3: 1000003}])], False), []),
    ("forward: emptied pivot lacks the key", "gauss_fwd_elim",
     ([(1, [{1: 0, 2: 1}, {1: 1, 3: 1}])], False), MAP_AT),
    ("forward: emptied later equation is left out", "gauss_fwd_elim",
     ([(1, [{1: 1, 2: 1}, {1: 0}])], False), [(1, {1: 1, 2: 1})]),
    ("backward: zero pivot coefficient dropped", "gauss_bwd_elim",
     ([(5, {5: 0, 7: 1})], False), [(5, {7: 1})]),
    ("backward: zero entry is not substituted", "gauss_bwd_elim",
     ([(7, {7: 1, 9: 1}), (5, {5: 1, 7: 0, 9: 2})], False),
     [(7, {7: 1, 9: 1}), (5, {5: 1, 9: 2})]),
    ("backward: an earlier row whose pivot is zero lacks it", "gauss_bwd_elim",
     ([(7, {7: 0, 9: 1}), (5, {5: 1, 7: 1})], False), MAP_AT),
    ("backward: an all-zero row comes back empty", "gauss_bwd_elim",
     ([(7, {7: 0})], False), [(7, {})]),
    ("solve: the information of I1 + I3 is kept", "solve_ibps",
     ([{1: 0, 2: 1}, {1: 1, 3: 1}], False), [(2, {2: 1}), (1, {1: 1, 3: 1})]),
    ("solve: all-zero equations count nowhere", "solve_ibps",
     ([{1: 1000003}, {2: 5}], False), [(2, {2: 5})]),
]


@pytest.mark.parametrize("name, args, expected", [c[1:] for c in CASES],
                         ids=[c[0] for c in CASES])
def test_zero_entries(call_num, name, args, expected):
    got, _ = call_num(name, *args)
    assert same(got, expected), "%s%r gave %r" % (name, args, got)


def test_solve_progress_counts_without_zero_equations(call_num):
    _, printed = call_num("solve_ibps", [{1: 1000003}, {}, {2: 5, 3: 0}], True)
    assert printed == (b"Performing forward elimination on 1 blocks...\n"
                       b"\rBlocks left: 0 / 1    \n"
                       b"\nPerforming back substitution on 1 rows...\n"
                       b"\rRows solved: 1 / 1    ")


def _strip(eq):
    return {k: c for k, c in eq.items() if c % 1000003 != 0}


def _random_equation(rng, ids):
    eq = {}
    for k in rng.sample(ids, rng.randint(0, 4)):
        eq[k] = rng.choice([rng.randint(1, 9), rng.choice(ZEROS), -rng.randint(1, 9)])
    return eq


def test_zero_entries_change_nothing_else(call_num, rng, rounds):
    """Any input gives exactly the result of the same input with its zero
    entries removed beforehand, failures and progress included."""
    ids = list(range(-3, 7))
    for _ in range(rounds(150)):
        system = [_random_equation(rng, ids) for _ in range(rng.randint(0, 6))]
        stripped = [_strip(eq) for eq in system]
        keys = [rng.choice(ids) for _ in system]
        calls = [
            ("ibps_to_blocks", (system,), (stripped,)),
            ("replace_sint", (keys[0] if keys else 1, system),
             (keys[0] if keys else 1, stripped)),
            ("gauss_fwd_elim", ([(k, [eq]) for k, eq in zip(keys, system)], True),
             ([(k, [eq]) for k, eq in zip(keys, stripped)], True)),
            ("gauss_bwd_elim", (list(zip(keys, system)), True), (list(zip(keys, stripped)), True)),
            ("solve_ibps", (system, True), (stripped, True)),
        ]
        for name, args, plain_args in calls:
            got, printed = call_num(name, *args)
            want, want_printed = call_num(name, *plain_args)
            if isinstance(want, BaseException):
                assert type(got) is type(want) and str(got) == str(want), (name, args)
            else:
                assert same(got, want), (name, args)
            assert printed == want_printed, (name, args)
