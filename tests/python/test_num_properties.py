"""Randomised checks against the two oracles.

- oracle_gauss: a textbook reduced row echelon form modulo p.  solve_ibps
  must find the same pivots and, up to one scale factor per row, the same rows.
- oracle_literal: a step-by-step rendering of the five operations.  On any
  input, well-formed or not, the module must return the same values, fail the
  same way and print the same bytes.

Seeds come from the ``rng`` fixture (printed on failure); VELDRA_TEST_MULTIPLIER
scales the number of rounds.
"""

import copy

import pytest

import oracle_gauss
import oracle_literal
from conftest import same

P = 1000003
LO, HI = -2 ** 31, 2 ** 31 - 1


# --- generators -----------------------------------------------------------------

def coefficient(rng, zeros=True, wide=True):
    roll = rng.random()
    if zeros and roll < 0.06:
        return P * rng.randint(-2, 2)
    if roll < 0.45:
        return rng.choice([1, 1, 2, 3, -1, -2, P - 1, P + 1])
    if wide and roll < 0.6:
        return rng.choice([LO, HI, rng.randint(LO, HI)])
    return rng.randint(-P, P)


def id_pool(rng):
    """A few ids, now and then negative or at the ends of the 32-bit range."""
    base = rng.randint(-6, 6)
    pool = list(range(base, base + rng.randint(1, rng.choice([4, 10, 20]))))
    if rng.random() < 0.2:
        pool.append(rng.choice([LO, HI, LO + 1, HI - 1]))
    return pool


def equation(rng, ids, size=None, zeros=True):
    if size is None:
        size = rng.choice([0, 1, 1, 2, 2, 3, 3, 4, 5])
    size = min(size, len(ids))
    return {k: coefficient(rng, zeros) for k in rng.sample(ids, size)}


def system(rng, ids, zeros=True, most=8):
    if rng.random() < 0.15:  # now and then a larger one
        most *= 3
    eqs = [equation(rng, ids, zeros=zeros) for _ in range(rng.randint(0, most))]
    if eqs and rng.random() < 0.3:  # repeated equations
        for _ in range(rng.randint(1, 3)):
            eqs.insert(rng.randint(0, len(eqs)), dict(rng.choice(eqs)))
    return eqs


def smallest(eq, default):
    return min(eq) if eq else default


def blocks(rng, ids):
    """Blocks made in many odd ways: grouped properly, keyed wrongly,
    empty, with repeated keys, shuffled, or with a first equation that lacks
    the key."""
    eqs = system(rng, ids)
    style = rng.randrange(6)
    if style == 0:  # as grouping makes them, from the raw coefficients
        groups = {}
        for eq in eqs:
            if eq:
                groups.setdefault(min(eq), []).append(eq)
        out = [(k, groups[k]) for k in sorted(groups, reverse=True)]
    elif style == 1:  # one equation per block, keys taken at random
        out = [(rng.choice(ids), [eq]) for eq in eqs]
    elif style == 2:  # random chunks under random keys, often absent ones
        out = []
        while eqs:
            n = rng.randint(1, 3)
            out.append((rng.choice(ids + [max(ids) + 1]), eqs[:n]))
            eqs = eqs[n:]
    elif style == 3:  # chunks keyed by an id of the first equation, not the smallest
        out = []
        while eqs:
            n = rng.randint(1, 4)
            chunk = eqs[:n]
            eqs = eqs[n:]
            out.append((rng.choice(sorted(chunk[0])) if chunk[0] else rng.choice(ids), chunk))
    elif style == 4:  # everything in one block under one key
        out = [(rng.choice(ids), eqs)]
    else:  # chunks keyed by a shared id so that every equation holds the key
        key = rng.choice(ids)
        for eq in eqs:
            eq.setdefault(key, coefficient(rng, zeros=False))
        out = []
        while eqs:
            n = rng.randint(1, 4)
            out.append((key, eqs[:n]))
            eqs = eqs[n:]
    if rng.random() < 0.3:
        for _ in range(rng.randint(1, 3)):
            out.insert(rng.randint(0, len(out)), (rng.choice(ids), []))
    if rng.random() < 0.2 and out:
        out.append(rng.choice(out))  # a repeated block
    if rng.random() < 0.4:
        rng.shuffle(out)
    if rng.random() < 0.2:  # a list in place of a tuple
        out = [list(b) for b in out]
    return out


def forward_rows(rng, ids):
    """Rows as forward elimination returns them, from the literal oracle."""
    grouped = oracle_literal.ibps_to_blocks(system(rng, ids, most=10))
    return oracle_literal.gauss_fwd_elim(grouped, False)


def rows(rng, ids):
    """Rows made in many odd ways: as forward elimination returns them, or
    with pivots missing from their equations, repeated pivots, empty
    equations, ascending or shuffled order."""
    style = rng.randrange(5)
    if style == 0:  # forward elimination's own rows
        out = forward_rows(rng, ids)
    elif style == 1:  # pivots that are the smallest id, in any order
        out = [(smallest(eq, rng.choice(ids)), eq) for eq in system(rng, ids)]
    elif style == 2:  # random pivot ids
        out = [(rng.choice(ids), eq) for eq in system(rng, ids)]
    elif style == 3:  # shared pivots: every equation holds the pivot it names
        out = []
        for eq in system(rng, ids):
            if eq:
                out.append((rng.choice(sorted(eq)), eq))
    else:  # proper rows then damaged: pivot entries dropped or zeroed
        out = forward_rows(rng, ids)
        out = [(p, dict(eq)) for p, eq in out]
        for p, eq in out:
            roll = rng.random()
            if roll < 0.2:
                eq.pop(p, None)
            elif roll < 0.3 and p in eq:
                eq[p] = 0
    if rng.random() < 0.3 and out:
        for _ in range(rng.randint(1, 2)):
            out.insert(rng.randint(0, len(out)), rng.choice(out))
    if rng.random() < 0.2:
        out.insert(rng.randint(0, len(out)), (rng.choice(ids), {}))
    roll = rng.random()
    if roll < 0.3:
        rng.shuffle(out)
    elif roll < 0.45:
        out.reverse()
    return out


def replacement_case(rng, ids):
    eqs = system(rng, ids)
    v = rng.choice(ids)
    roll = rng.random()
    if roll < 0.5 and eqs:  # a pivot that holds v, later rows that often do
        eqs[0][v] = coefficient(rng, zeros=False)
        for eq in eqs[1:]:
            if rng.random() < 0.6:
                eq[v] = coefficient(rng)
    elif roll < 0.7 and eqs:  # a pivot without v
        eqs[0].pop(v, None)
    return v, eqs


def out_of_range(rng, args):
    """Put one value out of the 32-bit range somewhere in the arguments."""
    bad = rng.choice([HI + 1, LO - 1, 2 ** 40])
    dicts = []

    def walk(x):
        if isinstance(x, dict):
            dicts.append(x)
        elif isinstance(x, (list, tuple)):
            for y in x:
                walk(y)
    walk(args)
    if not dicts:
        return None
    d = rng.choice(dicts)
    if rng.random() < 0.5 or not d:
        d[bad] = 1
    else:
        d[rng.choice(list(d))] = bad
    return args


# --- the literal oracle ---------------------------------------------------------

def agree(call_num, name, args):
    before = copy.deepcopy(args)
    want, want_printed = oracle_literal.run(name, *copy.deepcopy(args))
    got, printed = call_num(name, *args)
    where = "%s%r" % (name, args)
    if isinstance(want, TypeError):
        assert isinstance(got, TypeError), where + " gave %r" % (got,)
    elif isinstance(want, IndexError):
        assert type(got) is IndexError and str(got) == str(want), where + " gave %r" % (got,)
    else:
        assert same(got, want), where + "\n gave     %r\n expected %r" % (got, want)
    assert printed == want_printed, where
    assert args == before, where


def literal_case(rng, name):
    ids = id_pool(rng)
    verbose = rng.random() < 0.5
    if name == "ibps_to_blocks":
        args = (system(rng, ids),)
    elif name == "replace_sint":
        args = replacement_case(rng, ids)
    elif name == "gauss_fwd_elim":
        args = (blocks(rng, ids), verbose)
    elif name == "gauss_bwd_elim":
        args = (rows(rng, ids), verbose)
    else:
        args = (system(rng, ids, most=12), verbose)
    if rng.random() < 0.03:
        args = out_of_range(rng, args) or args
    return args


@pytest.mark.parametrize("name, base_rounds", [
    ("ibps_to_blocks", 400),
    ("replace_sint", 600),
    ("gauss_fwd_elim", 400),
    ("gauss_bwd_elim", 400),
    ("solve_ibps", 300),
])
def test_literal_rendering_agrees(call_num, rng, rounds, name, base_rounds):
    for _ in range(rounds(base_rounds)):
        agree(call_num, name, literal_case(rng, name))


def test_literal_chained_stages(call_num, rng, rounds):
    """Each stage fed with the module's own previous output, as a caller
    driving the stages by hand would."""
    for _ in range(rounds(150)):
        ids = id_pool(rng)
        data = system(rng, ids, most=12)
        agree(call_num, "ibps_to_blocks", (data,))
        grouped, _ = call_num("ibps_to_blocks", data)
        agree(call_num, "gauss_fwd_elim", (grouped, True))
        fwd, _ = call_num("gauss_fwd_elim", grouped, False)
        agree(call_num, "gauss_bwd_elim", (fwd, True))


# --- the Gaussian oracle --------------------------------------------------------

def dependent_system(rng):
    """A sparse system with some equations that combine others, so that rows
    cancel during the elimination."""
    ids = rng.sample(range(-8, 30), rng.randint(1, 14))
    eqs = [equation(rng, ids, size=rng.randint(1, 4), zeros=False)
           for _ in range(rng.randint(0, 10))]
    for _ in range(rng.randint(0, 4)):
        if not eqs:
            break
        combo = {}
        for eq in rng.sample(eqs, rng.randint(1, min(3, len(eqs)))):
            factor = rng.randint(1, P - 1)
            for k, c in eq.items():
                combo[k] = (combo.get(k, 0) + factor * c) % P
        eqs.insert(rng.randint(0, len(eqs)), combo)
    return eqs


def test_solve_gives_the_reduced_row_echelon_form(call_num, rng, rounds):
    for _ in range(rounds(300)):
        data = dependent_system(rng)
        got, _ = call_num("solve_ibps", data, False)
        reference = oracle_gauss.rref(data)
        pivots = [p for p, _ in got]
        assert pivots == sorted(reference, reverse=True), data
        for pivot, eq in got:
            assert min(eq) == pivot, data
            assert oracle_gauss.scale_to_pivot(pivot, eq) == reference[pivot], (data, pivot)


def test_solve_rows_are_normalised_except_the_first(call_num, rng, rounds):
    """Every row that back substitution reduced has coefficient 1 at its
    pivot; the first row is forward elimination's row as it stands."""
    for _ in range(rounds(200)):
        data = dependent_system(rng)
        got, _ = call_num("solve_ibps", data, False)
        fwd, _ = call_num("gauss_fwd_elim", call_num("ibps_to_blocks", data)[0], False)
        if got:
            assert got[0] == fwd[0], data
        for (pivot, eq), (_, before) in zip(got[1:], fwd[1:]):
            assert eq == before or eq[pivot] == 1, data
