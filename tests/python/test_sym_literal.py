"""veldra against a literal Python rendering of its elimination over exact integer polynomials.

The rendering follows the documented steps one by one: the replacement step combines
c0*row - ci*pivot entry by entry and divides the row by the gcd of its coefficients, taken in
ascending id order with a positive leading coefficient; forward elimination sweeps and regroups;
back substitution applies every earlier row. The module computes the same rows by cheaper means
(common factors of the multipliers taken out first, gcds in another order), so any difference in
a returned coefficient, sign included, fails here. The systems are built from a few shared
factors, so that rows have contents other than 1 and multipliers have common factors.
"""

import random
from functools import reduce
from math import gcd

import pytest

import veldra
from veldra import FlintPoly

from conftest import cascade_system

# --- integer polynomials as tuples of coefficients, lowest power first; () is zero ----------


def trim(a):
    a = list(a)
    while a and a[-1] == 0:
        a.pop()
    return tuple(a)


def add(a, b):
    n = max(len(a), len(b))
    return trim((a[i] if i < len(a) else 0) + (b[i] if i < len(b) else 0) for i in range(n))


def neg(a):
    return tuple(-c for c in a)


def sub(a, b):
    return add(a, neg(b))


def mul(a, b):
    if not a or not b:
        return ()
    out = [0] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            out[i + j] += x * y
    return trim(out)


def divide_exactly(a, b):
    """a / b for a divisor b of a."""
    a, quotient = list(a), [0] * max(len(a) - len(b) + 1, 0)
    for shift in range(len(a) - len(b), -1, -1):
        q, r = divmod(a[shift + len(b) - 1], b[-1])
        assert r == 0
        quotient[shift] = q
        for j, y in enumerate(b):
            a[shift + j] -= q * y
    assert not trim(a)
    return trim(quotient)


def content(a):
    return reduce(gcd, a, 0)


def primitive(a):
    c = content(a)
    return tuple(x // c for x in a) if c else ()


def pseudo_remainder(a, b):
    a = list(a)
    while len(a) >= len(b) and a:
        lead, shift = a[-1], len(a) - len(b)
        a = [x * b[-1] for x in a]
        for j, y in enumerate(b):
            a[shift + j] -= lead * y
        a = list(trim(a))
    return tuple(a)


def poly_gcd(a, b):
    """The gcd in Z[x] with a positive leading coefficient; zero only for two zeros."""
    if not a or not b:
        g = a or b
    else:
        x, y = primitive(a), primitive(b)
        if len(x) < len(y):
            x, y = y, x
        while y:
            x, y = y, primitive(pseudo_remainder(x, y))
        g = tuple(c * gcd(content(a), content(b)) for c in primitive(x))
    return neg(g) if g and g[-1] < 0 else g


# --- the literal elimination ------------------------------------------------------------------


def normalize_row(row):
    ids = sorted(row)
    if len(ids) == 1:
        row[ids[0]] = (1,)
        return
    g = row[ids[0]]
    for k in ids[1:]:
        g = poly_gcd(g, row[k])
    if g:
        for k in ids:
            row[k] = divide_exactly(row[k], g)


def replace_sint(v, system):
    result = []
    if len(system) < 2:
        return result
    pivot = dict(system[0])
    for equation in system[1:]:
        row = dict(equation)
        if v not in row:
            result.append(row)
            continue
        ci = row.pop(v)
        c0 = pivot[v]
        for x in sorted(pivot):
            if x == v:
                continue
            if x in row:
                row[x] = sub(mul(c0, row[x]), mul(ci, pivot[x]))
                if not row[x]:
                    del row[x]
            else:
                row[x] = neg(mul(ci, pivot[x]))
        for x in row:
            if x not in pivot:
                row[x] = mul(row[x], c0)
        if row:
            normalize_row(row)
            result.append({k: row[k] for k in sorted(row)})
    return result


def ibps_to_blocks(system):
    groups = {}
    for equation in system:
        if equation:
            groups.setdefault(min(equation), []).append(equation)
    return [(key, groups[key]) for key in sorted(groups, reverse=True)]


def gauss_fwd_elim(blocks):
    while True:
        pool, done = [], True
        for key, equations in blocks:
            pool.append(equations[0])
            if len(equations) >= 2:
                done = False
                pool += replace_sint(key, equations)
        blocks = ibps_to_blocks(pool)
        if done:
            return [(key, equations[0]) for key, equations in blocks]


def gauss_bwd_elim(rows):
    out = list(rows)
    for k in range(len(out)):
        current = out[k][1]
        for i in range(k):
            reduced = replace_sint(out[i][0], [out[i][1], current])
            if reduced:
                current = reduced[0]
        out[k] = (out[k][0], current)
    return out


# --- conversion and random systems ------------------------------------------------------------

FACTORS = [(1, 1), (-2, 1), (0, 1), (1, 2), (3,), (2,), (-1,), (5, 0, 1), (-1, 3)]


def random_coefficient(rng):
    c = (rng.choice([1, 1, -1, 2, -3]),)
    for _ in range(rng.choice([0, 1, 1, 2, 3])):
        c = mul(c, rng.choice(FACTORS))
    return c


def random_system(rng):
    ids = list(range(-2, 9))
    # Shared factors across a whole equation give rows a content other than 1.
    system = []
    for _ in range(rng.randint(2, 9)):
        shared = rng.choice([(1,), (1,), (1, 1), (2,), (-2, 1)])
        system.append({k: mul(shared, random_coefficient(rng)) for k in rng.sample(ids, rng.randint(1, 5))})
    return system


def to_module(equation):
    return {k: FlintPoly(list(c)) for k, c in equation.items()}


def from_module(equation):
    return [(k, tuple(c.get_coeffs())) for k, c in equation.items()]


def rows_from_module(rows):
    return [(p, from_module(e)) for p, e in rows]


def rows_literal(rows):
    return [(p, sorted(e.items())) for p, e in rows]


SEEDS = range(150)


@pytest.mark.parametrize("seed", SEEDS)
def test_solve_and_passes_match_the_literal_elimination(seed):
    rng = random.Random(seed)
    system = random_system(rng)
    module_system = [to_module(e) for e in system]

    blocks = ibps_to_blocks(system)
    module_blocks = veldra.ibps_to_blocks(module_system)
    forward = gauss_fwd_elim(blocks)
    module_forward = veldra.gauss_fwd_elim(module_blocks, False)
    assert rows_from_module(module_forward) == rows_literal(forward)
    assert rows_from_module(veldra.gauss_bwd_elim(module_forward, False)) == rows_literal(gauss_bwd_elim(forward))
    assert rows_from_module(veldra.solve_ibps(module_system, False)) == rows_literal(gauss_bwd_elim(forward))


# (rows, chain, branches): alone, behind one chain, behind chains that meet.
CASCADES = [(40, 0, 1), (30, 12, 1), (24, 4, 2), (18, 2, 3)]


@pytest.mark.parametrize("rows, chain, branches", CASCADES)
def test_cascades_match_the_literal_elimination_with_progress_or_without(capfd, rows, chain, branches):
    rng = random.Random(rows * 1000 + chain * 10 + branches)
    system = cascade_system(rng, rows, chain, branches, random_coefficient)
    module_system = [to_module(e) for e in system]
    module_blocks = veldra.ibps_to_blocks(module_system)
    want = rows_literal(gauss_fwd_elim(ibps_to_blocks(system)))
    assert rows_from_module(veldra.gauss_fwd_elim(module_blocks, False)) == want
    assert rows_from_module(veldra.gauss_fwd_elim(module_blocks, True)) == want
    assert rows_from_module(veldra.solve_ibps(module_system, False)) == rows_from_module(
        veldra.solve_ibps(module_system, True))


@pytest.mark.parametrize("seed", SEEDS)
def test_replacement_matches_the_literal_step(seed):
    rng = random.Random(seed)
    system = random_system(rng)
    v = rng.choice(sorted(system[0]))
    for equation in system[1:]:
        if rng.random() < 0.7:
            equation[v] = random_coefficient(rng)
    got = veldra.replace_sint(v, [to_module(e) for e in system])
    assert [from_module(e) for e in got] == [sorted(e.items()) for e in replace_sint(v, system)]


@pytest.mark.parametrize("row, normalised", [
    # Content x + 1 over many entries, reached only after every entry.
    ({1: (1, 1), 2: (2, 2), 3: (-1, 0, 1), 4: (1, 2, 1), 5: (3, 3), 6: (-2, -2), 7: (1, 1),
      8: (5, 5), 9: (0, 1, 1), 10: (7, 7)},
     {1: (1,), 2: (2,), 3: (-1, 1), 4: (1, 1), 5: (3,), 6: (-2,), 7: (1,), 8: (5,), 9: (0, 1), 10: (7,)}),
    # Integer content 6 with polynomials first and a constant last; signs stay.
    ({1: (6, 12), 2: (-18, 0, 6), 3: (-6,)}, {1: (1, 2), 2: (-3, 0, 1), 3: (-1,)}),
    # A polynomial content, x - 2; the signs stay.
    ({1: (-2, 1), 2: (4, -2)}, {1: (1,), 2: (-2,)}),
])
def test_contents_come_out_as_in_the_literal_step(row, normalised):
    # The pivot {0: 1, k: ...} with an entry for every id brings each row entry in as it is.
    pivot = {0: (1,), **{k: neg(c) for k, c in row.items()}}
    got = veldra.replace_sint(0, [to_module(pivot), to_module({0: (1,)})])
    assert [from_module(e) for e in got] == [sorted(normalised.items())]
