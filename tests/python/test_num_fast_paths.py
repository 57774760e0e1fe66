"""The fast paths of veldra_num give what the literal ones give, to the byte.

- solve_ibps without progress lines computes its rows from the reduced row echelon form; with
  progress lines it runs the sweeps. Both must return the same rows on any system.
- Lists and tuples of plain dicts of ints are read straight from the objects; anything else goes
  through the general conversion. Both must give the same results, failures and bytes.
"""

import os
import sys
import types

import pytest

from conftest import same
from test_num_properties import agree, blocks, coefficient, id_pool, rows, system

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))

from ibp import family_system  # noqa: E402

P = 1000003


def dependent_system(rng):
    """A system with combinations of its own equations, so that many rows cancel."""
    ids = id_pool(rng)
    eqs = system(rng, ids, most=12)
    for _ in range(rng.randint(0, 6)):
        picked = [eq for eq in eqs if eq]
        if len(picked) < 2:
            break
        a, b = rng.sample(picked, 2)
        x, y = coefficient(rng, zeros=False, wide=False), coefficient(rng, zeros=False, wide=False)
        combined = {k: x * a.get(k, 0) + y * b.get(k, 0) for k in set(a) | set(b)}
        eqs.insert(rng.randint(0, len(eqs)), {k: v % P for k, v in combined.items()})
    rng.shuffle(eqs)
    return eqs


def solve_both_ways(call_num, eqs):
    fast, printed = call_num("solve_ibps", eqs, False)
    assert printed == b""
    swept, _ = call_num("solve_ibps", eqs, True)
    return fast, swept


def test_solve_without_progress_returns_the_rows_of_the_sweeps(call_num, rng, rounds):
    for _ in range(rounds(600)):
        eqs = dependent_system(rng) if rng.random() < 0.5 else system(rng, id_pool(rng))
        fast, swept = solve_both_ways(call_num, eqs)
        assert same(fast, swept), eqs


@pytest.mark.parametrize("name, seeds", [("bubble", (2, 2)), ("box", (2, 2)), ("sunrise", (2, 2)),
                                         ("doublebox", (1, 0))])
def test_solve_paths_agree_on_integral_families(call_num, name, seeds):
    eqs = family_system(name, *seeds).modp_equations(d=37)
    fast, swept = solve_both_ways(call_num, eqs)
    assert same(fast, swept)


def test_solve_leaves_the_callers_system_unchanged(num, rng):
    eqs = dependent_system(rng)
    before = repr(eqs)
    num.solve_ibps(eqs, False)
    assert repr(eqs) == before


# --- the straight read against the general conversion ----------------------------------


def general(equation):
    """The same equation in a form that only the general conversion reads."""
    return types.MappingProxyType(dict(equation))


def generally(name, args):
    """args with every dict, list and pair put into forms that the straight read does not take."""
    if name in ("ibps_to_blocks", "solve_ibps"):
        return ((general(eq) for eq in args[0]),) + args[1:]
    if name == "replace_sint":
        return (args[0], tuple(general(eq) for eq in args[1]))
    if name == "gauss_fwd_elim":
        return (((key, [general(eq) for eq in eqs]) for key, eqs in args[0]), args[1])
    return (((pivot, general(eq)) for pivot, eq in args[0]), args[1])


def case(rng, name):
    ids = id_pool(rng)
    verbose = rng.random() < 0.5
    if name == "ibps_to_blocks":
        return (system(rng, ids),)
    if name == "replace_sint":
        return (rng.choice(ids), system(rng, ids))
    if name == "gauss_fwd_elim":
        return (blocks(rng, ids), verbose)
    if name == "gauss_bwd_elim":
        return (rows(rng, ids), verbose)
    return (dependent_system(rng), verbose)


def same_outcome(a, b):
    """Equal results, or the same failure; a TypeError's text shows the arguments, which differ."""
    if isinstance(b, TypeError):
        return type(a) is TypeError
    if isinstance(b, BaseException):
        return type(a) is type(b) and str(a) == str(b)
    return same(a, b)


NAMES = ["ibps_to_blocks", "replace_sint", "gauss_fwd_elim", "gauss_bwd_elim", "solve_ibps"]


@pytest.mark.parametrize("name", NAMES)
def test_straight_read_agrees_with_the_general_conversion(call_num, rng, rounds, name):
    for _ in range(rounds(150)):
        args = case(rng, name)
        straight = call_num(name, *args)
        through_general = call_num(name, *generally(name, args))
        assert same_outcome(straight[0], through_general[0]), args
        assert straight[1] == through_general[1]


# Inputs that start out plain and turn into something that the straight read leaves to the
# general conversion part-way: the outcome is the literal one, accepted or not.
MIXED = [
    ("bool key in the last equation", "ibps_to_blocks", ([{2: 1}, {1: 1}, {True: 4}],)),
    ("int subclass value", "solve_ibps", ([{1: 1, 2: 5}, {2: type("I", (int,), {})(3)}], False)),
    ("coefficient out of range", "ibps_to_blocks", ([{1: 1}, {2: 2 ** 31}],)),
    ("id out of range", "solve_ibps", ([{1: 1}, {-2 ** 31 - 1: 1}], False)),
    ("float among ints", "replace_sint", (1, [{1: 1}, {1: 2.0}])),
    ("list subclass as system", "solve_ibps", (type("L", (list,), {})([{1: 2}, {1: 1, 2: 1}]), False)),
    ("dict subclass as equation", "ibps_to_blocks", ([{1: 1}, type("D", (dict,), {})({3: 4})],)),
    ("three-element block", "gauss_fwd_elim", ([(1, [{1: 1}]), (2, [{2: 1}], 0)], False)),
    ("block of a tuple of dicts", "gauss_fwd_elim", ([(1, ({1: 1}, {1: 2, 3: 1}))], True)),
    ("row pivot out of range", "gauss_bwd_elim", ([(1, {1: 1}), (2 ** 31, {1: 1})], False)),
    ("row as a list", "gauss_bwd_elim", ([[2, {2: 1, 3: 1}], (1, {1: 1, 2: 1})], True)),
]


@pytest.mark.parametrize("name, args", [c[1:] for c in MIXED], ids=[c[0] for c in MIXED])
def test_inputs_the_straight_read_passes_on(call_num, name, args):
    agree(call_num, name, args)
