"""Random systems with polynomial coefficients, checked against veldra_num and for content 1.

veldra.solve_ibps evaluated at a point t modulo p must agree with veldra_num.solve_ibps on the
system evaluated at t, row by row once both are scaled to pivot coefficient 1. The two share the
elimination steps but not the zero tests: veldra drops an entry when a polynomial vanishes, the
field module when its value at t does. So they may legitimately part where some polynomial of the
computation is non-zero but vanishes at t. Such points are detected exactly, by replaying the
elimination step by step with veldra.replace_sint and evaluating every polynomial it produces,
and the point is then replaced by another; a run where such points are not rare fails.
"""

from fractions import Fraction
from functools import reduce
from math import gcd

import pytest

import veldra
import veldra_num
from veldra import FlintPoly

P = 1000003
IDS = list(range(-3, 9))


def random_poly(rng):
    if rng.random() < 0.1:
        return FlintPoly()
    return FlintPoly([rng.randint(-3, 3) for _ in range(rng.randint(1, 3))])


def random_system(rng):
    system = []
    for _ in range(rng.randint(1, 8)):
        ids = rng.sample(IDS, rng.randint(1, 4))
        system.append({k: random_poly(rng) for k in ids})
    return system


def evaluate(poly, t):
    value = 0
    for c in reversed(poly.get_coeffs()):
        value = (value * t + c) % P
    return value


def evaluated(equation, t):
    return {k: evaluate(c, t) for k, c in equation.items()}


def coeffs(equation):
    return {k: c.get_coeffs() for k, c in equation.items()}


# --- replaying the elimination ---------------------------------------------------


class Replay:
    """Runs grouping, forward elimination and back substitution as the core describes them,
    with one veldra.replace_sint call per eliminated equation, and keeps every step."""

    def __init__(self):
        self.steps = []  # (v, pivot, row, result)

    def replace(self, v, pivot, row):
        result = veldra.replace_sint(v, [pivot, row])
        self.steps.append((v, pivot, row, result))
        return result

    def forward(self, blocks):
        while True:
            pool, done = [], True
            for key, equations in blocks:
                pool.append(equations[0])
                for row in equations[1:]:
                    done = False
                    pool += self.replace(key, equations[0], row)
            blocks = veldra.ibps_to_blocks(pool)
            if done:
                return [(key, equations[0]) for key, equations in blocks]

    def backward(self, rows):
        final = []
        for pivot, equation in rows:
            for earlier_pivot, earlier in final:
                equation = (self.replace(earlier_pivot, earlier, equation) or [equation])[0]
            final.append((pivot, equation))
        return final

    def solve(self, system):
        return self.backward(self.forward(veldra.ibps_to_blocks(system)))


def degenerate_at(t, system, steps):
    """True when some polynomial of the computation is non-zero but vanishes at t, the only way
    in which the two modules can part: every given coefficient, every produced coefficient, and
    the content that each reduced row was divided by (zero at t exactly when c0*row - ci*pivot
    vanishes at t everywhere)."""
    produced = [eq for _, _, _, result in steps for eq in result]
    for equation in system + produced:
        if any(evaluate(c, t) == 0 for c in equation.values() if c.get_coeffs()):
            return True
    for v, pivot, row, result in steps:
        if v not in row or not result:
            continue
        p, r = evaluated(pivot, t), evaluated(row, t)
        c0, ci = p[v], r[v]
        combined = [(c0 * r.get(k, 0) - ci * p.get(k, 0)) % P for k in set(p) | set(r)]
        if not any(combined):
            return True
    return False


# --- comparison ---------------------------------------------------------------------


def scaled_to_pivot(pivot, equation):
    inverse = pow(equation[pivot], P - 2, P)
    return {k: c * inverse % P for k, c in equation.items()}


def agree_at(t, system, sym_rows):
    num_rows = veldra_num.solve_ibps([evaluated(eq, t) for eq in system], False)
    sym_at_t = [(pivot, scaled_to_pivot(pivot, evaluated(eq, t))) for pivot, eq in sym_rows]
    num_scaled = [(pivot, scaled_to_pivot(pivot, eq)) for pivot, eq in num_rows]
    assert num_scaled == sym_at_t, "t = %d" % t


def test_solve_agrees_with_the_field_module_at_random_points(rng, rounds):
    total = rounds(150)
    replaced = 0
    for _ in range(total):
        system = random_system(rng)
        sym_rows = veldra.solve_ibps(system, False)
        replay = Replay()
        assert [(k, coeffs(eq)) for k, eq in replay.solve(system)] == \
            [(k, coeffs(eq)) for k, eq in sym_rows], "replay differs for %r" % system
        t = rng.randrange(2, P)
        while degenerate_at(t, system, replay.steps):
            replaced += 1
            t = rng.randrange(2, P)
        agree_at(t, system, sym_rows)
    assert replaced <= max(3, total // 20), "%d of %d points degenerate" % (replaced, total)


DEGENERATE = [
    ("a given coefficient x - 1", [{1: [-1, 1], 2: [1]}, {1: [1], 3: [1]}], 1),
    ("a produced coefficient x - 1", [{1: [1], 2: [1]}, {1: [1], 2: [0, 1], 3: [1]}], 1),
    ("a produced coefficient x + 2", [{1: [1], 2: [1]}, {1: [1], 2: [3, 1], 3: [1]}], P - 2),
]


@pytest.mark.parametrize("system, root", [d[1:] for d in DEGENERATE],
                         ids=[d[0] for d in DEGENERATE])
def test_degenerate_points_are_detected(system, root):
    system = [{k: FlintPoly(c) for k, c in eq.items()} for eq in system]
    replay = Replay()
    replay.solve(system)
    assert degenerate_at(root, system, replay.steps)
    assert not degenerate_at(root + 1, system, replay.steps)


# --- content ------------------------------------------------------------------------


def rem(a, b):
    """Remainder of a by b over the rationals; lists lowest degree first, b normalised."""
    a = list(a)
    while len(a) >= len(b):
        factor = a[-1] / b[-1]
        shift = len(a) - len(b)
        for i, c in enumerate(b):
            a[shift + i] -= factor * c
        while a and a[-1] == 0:
            a.pop()
    return a


def rational_gcd_degree(polys):
    def step(a, b):
        while b:
            a, b = b, rem(a, b)
        return a
    return len(reduce(step, [[Fraction(c) for c in p] for p in polys])) - 1


def has_content_one(equation):
    polys = [c for c in coeffs(equation).values() if c]
    integer_content = reduce(gcd, (c for p in polys for c in p), 0)
    return integer_content == 1 and rational_gcd_degree(polys) == 0


def test_content_check_itself():
    def eq(*ps):
        return {k: FlintPoly(p) for k, p in enumerate(ps)}
    assert has_content_one(eq([1, 1], [0, 1]))
    assert has_content_one(eq([2], [0, 3]))
    assert not has_content_one(eq([2], [0, 4]))
    assert not has_content_one(eq([-1, 0, 1], [1, 1]))
    assert not has_content_one(eq([0, 2], [0, 0, 6]))


def test_reduced_rows_have_content_one(rng, rounds):
    """Rows that went through no replacement come back as given and are exempt."""
    for _ in range(rounds(150)):
        system = random_system(rng)
        given = [{k: c for k, c in coeffs(eq).items() if c} for eq in system]
        for pivot, equation in veldra.solve_ibps(system, False):
            if len(equation) >= 2 and coeffs(equation) not in given:
                assert has_content_one(equation), (pivot, coeffs(equation))
