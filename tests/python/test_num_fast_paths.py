"""The fast paths of veldra_num give what the literal ones give, to the byte.

- solve_ibps without progress lines computes its rows from the reduced row echelon form; with
  progress lines it runs the sweeps. Both must return the same rows on any system.
- gauss_fwd_elim without progress lines reduces row by row after its first sweep; with them it
  runs every sweep. Both must return the same rows, or the same failure, on any blocks.
- Lists and tuples of plain dicts of ints are read straight from the objects; anything else goes
  through the general conversion. Both must give the same results, failures and bytes.
"""

import random
import types

import pytest

from conftest import cascade_system, same
from test_num_properties import agree, blocks, coefficient, id_pool, rows, system

from veldra_ibp import family_system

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


def both_ways(call_num, name, given):
    """The results of name(given, False), which prints nothing, and of name(given, True)."""
    fast, printed = call_num(name, given, False)
    assert printed == b""
    swept, _ = call_num(name, given, True)
    return fast, swept


def test_solve_without_progress_returns_the_rows_of_the_sweeps(call_num, rng, rounds):
    for _ in range(rounds(600)):
        eqs = dependent_system(rng) if rng.random() < 0.5 else system(rng, id_pool(rng))
        fast, swept = both_ways(call_num, "solve_ibps", eqs)
        assert same(fast, swept), eqs


@pytest.mark.parametrize("name, seeds", [("bubble", (2, 2)), ("box", (2, 2)), ("sunrise", (2, 2)),
                                         ("doublebox", (1, 0))])
def test_solve_paths_agree_on_integral_families(call_num, name, seeds):
    eqs = family_system(name, *seeds).modp_equations(d=37)
    fast, swept = both_ways(call_num, "solve_ibps", eqs)
    assert same(fast, swept)


def test_forward_without_progress_returns_the_rows_of_the_sweeps(call_num, rng, rounds):
    for _ in range(rounds(600)):
        if rng.random() < 0.5:
            given = blocks(rng, id_pool(rng))
        else:
            given, _ = call_num("ibps_to_blocks", dependent_system(rng))
        fast, swept = both_ways(call_num, "gauss_fwd_elim", given)
        if isinstance(swept, BaseException):  # a TypeError's text shows the verbose given
            assert type(fast) is type(swept), given
            assert isinstance(swept, TypeError) or str(fast) == str(swept), given
        else:
            assert same(fast, swept), given


@pytest.mark.parametrize("name, seeds", [("box", (2, 2)), ("sunrise", (2, 2)), ("doublebox", (1, 1))])
def test_forward_paths_agree_on_integral_families(call_num, name, seeds):
    grouped, _ = call_num("ibps_to_blocks", family_system(name, *seeds).modp_equations(d=37))
    fast, swept = both_ways(call_num, "gauss_fwd_elim", grouped)
    assert same(fast, swept)


# (rows, chain, branches): alone, behind one chain, behind chains that meet.
CASCADES = [(300, 0, 1), (300, 40, 1), (200, 10, 2), (150, 4, 3)]


@pytest.mark.parametrize("name", ["gauss_fwd_elim", "solve_ibps"])
@pytest.mark.parametrize("rows, chain, branches", CASCADES)
def test_paths_agree_on_cascades(call_num, rng, name, rows, chain, branches):
    eqs = cascade_system(rng, rows, chain, branches, lambda r: r.randint(1, P - 1))
    given = call_num("ibps_to_blocks", eqs)[0] if name == "gauss_fwd_elim" else eqs
    fast, swept = both_ways(call_num, name, given)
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
    ("ascending dict subclass", "ibps_to_blocks", ([{1: 1, 2: 2}, type("D", (dict,), {})({1: 3, 2: 4})],)),
    ("three-element block", "gauss_fwd_elim", ([(1, [{1: 1}]), (2, [{2: 1}], 0)], False)),
    ("block of a tuple of dicts", "gauss_fwd_elim", ([(1, ({1: 1}, {1: 2, 3: 1}))], True)),
    ("row pivot out of range", "gauss_bwd_elim", ([(1, {1: 1}), (2 ** 31, {1: 1})], False)),
    ("row as a list", "gauss_bwd_elim", ([[2, {2: 1, 3: 1}], (1, {1: 1, 2: 1})], True)),
]


@pytest.mark.parametrize("name, args", [c[1:] for c in MIXED], ids=[c[0] for c in MIXED])
def test_inputs_the_straight_read_passes_on(call_num, name, args):
    agree(call_num, name, args)


# --- sorting, grouping and writing out the equations of a system --------------------------

LO, HI = -2 ** 31, 2 ** 31 - 1


def shuffled(pairs, seed):
    """A dict of the pairs in an order fixed by the seed."""
    pairs = list(pairs)
    random.Random(seed).shuffle(pairs)
    return dict(pairs)


# Systems whose reading, grouping and writing take each of their paths: keys that differ in each
# byte of the 32-bit range, or share some bytes, equal keys whose equations keep their input order,
# equations as long as the runs sorted by rank and longer, ids whose hashes meet (-1 and -2), and
# dicts already in ascending order with values in the field or not.
SYSTEMS = [
    ("keys keep input order", [{5: 1, 9: 2}, {3: 1}, {5: 2}, {5: 3, 6: 1}, {3: 4, 4: 1}, {5: 1}]),
    ("many equations share few keys", [{k * 97 % 5 - 2: 1, 10 + k: k + 1} for k in range(80)]),
    ("keys in every byte", [{k: 1} for k in (1, 255, 256, 65535, 65536, 2 ** 24 - 1, 2 ** 24, HI, -1,
                                             -256, -257, -65537, -2 ** 24 - 1, LO, 0)]),
    ("keys sharing low bytes", [{k: 2} for k in (0x10203, 0x20203, 0x10303, 0x30203, 0x1010203,
                                                 0x10203, -0x10203)]),
    ("sixteen entries", [shuffled(((k, k + 1) for k in range(16)), 1), {3: 1}]),
    ("seventeen entries", [shuffled(((k, k + 1) for k in range(17)), 2), {-3: 1}]),
    ("long equations", [shuffled(((k * 7919 % 1009 - 500, k + 2) for k in range(300)), 3),
                        shuffled(((k * 2 ** 22, k + 2) for k in range(-512, 511)), 4)]),
    ("descending entries", [dict((k, k) for k in range(20, 0, -1)), {2: 1, 1: 1}]),
    ("ids whose hashes meet", [{-1: 3, -2: 4}, {-2: 1}, {-1: 1, -2: 5, 1: 1}]),
    ("ascending, values in the field", [{1: 1, 2: 2, 3: P - 1}, {1: 5}]),
    ("ascending, values to reduce", [{1: P, 2: -1, 3: P + 1, 4: HI}, {2: LO, 3: 2 * P}]),
    ("ascending, zero values", [{1: 0, 2: 5}, {3: 0}, {4: -P, 5: 7}]),
    ("empty equations", [{}, {2: 1}, {}, {1: 1}, {}]),
    ("no equations", []),
]


@pytest.mark.parametrize("name", ["ibps_to_blocks", "solve_ibps", "replace_sint"])
@pytest.mark.parametrize("eqs", [c[1] for c in SYSTEMS], ids=[c[0] for c in SYSTEMS])
def test_systems_read_grouped_and_written_as_the_literal_module(call_num, name, eqs):
    args = {"ibps_to_blocks": (eqs,), "solve_ibps": (eqs, False), "replace_sint": (1, eqs)}[name]
    agree(call_num, name, args)


def wide_system(rng):
    """Equations of up to forty entries, ids anywhere in the 32-bit range or crowded together."""
    pool = [rng.randint(LO, HI) for _ in range(30)] + list(range(rng.randint(-40, 40), 40))
    pool += [LO, HI, -1, -2, 0, 255, 256, 65536]
    eqs = []
    for _ in range(rng.randint(0, 30)):
        size = rng.choice([0, 1, 2, 5, 8, 15, 16, 17, 30, 40])
        eqs.append({k: coefficient(rng) for k in rng.sample(pool, min(size, len(pool)))})
        if rng.random() < 0.2:  # now and then ascending already
            eqs[-1] = dict(sorted(eqs[-1].items()))
    if eqs and rng.random() < 0.5:  # equations that share their smallest id
        for _ in range(rng.randint(1, 5)):
            eqs.insert(rng.randint(0, len(eqs)), dict(rng.choice(eqs)))
    return eqs


@pytest.mark.parametrize("name", ["ibps_to_blocks", "solve_ibps"])
def test_wide_systems_agree_with_the_literal_module(call_num, rng, rounds, name):
    for _ in range(rounds(100)):
        eqs = wide_system(rng)
        agree(call_num, name, (eqs,) if name == "ibps_to_blocks" else (eqs, False))


def test_groups_hold_new_dicts_even_where_they_equal_the_given_ones(num):
    eqs = [{1: 1, 2: 2}, {1: 3, 5: P - 1}, {2: 7}]
    before = [list(eq.items()) for eq in eqs]
    got = num.ibps_to_blocks(eqs)
    assert got == [(2, [{2: 7}]), (1, [{1: 1, 2: 2}, {1: 3, 5: P - 1}])]
    given = {id(eq) for eq in eqs}
    returned = [eq for _, block in got for eq in block]
    assert all(type(eq) is dict and id(eq) not in given for eq in returned)
    for eq in returned:
        eq.clear()
    assert [list(eq.items()) for eq in eqs] == before
