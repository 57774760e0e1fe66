"""Shared by the tests of the polynomial modules veldra and veldra_multi: rows of coefficient lists
compared up to a factor, and what the select_equations tests need of each module."""

from dataclasses import dataclass
from types import ModuleType
from typing import Any, Callable

import veldra
import veldra_multi
from veldra import FlintPoly
from veldra_multi import MultiPoly

XST = ("x", "s", "t")


def times(a, b):
    """The product of two coefficient lists."""
    product = [0] * (len(a) + len(b) - 1) if a and b else []
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            product[i + j] += x * y
    while product and not product[-1]:
        product.pop()
    return product


def proportional(row, other, pivot):
    """Whether two rows of coefficient lists are proportional over Q(x)."""
    if row.keys() != other.keys():
        return False
    a, b = row[pivot], other[pivot]
    return all(times(row[k], b) == times(other[k], a) for k in row)


@dataclass(frozen=True)
class Kind:
    """A polynomial module as the select_equations tests use it."""
    module: ModuleType
    poly: Callable[[Any], Any]  # a random polynomial, given an rng
    combine: Callable[[dict, dict], dict]  # a combination of two equations with polynomials
    same_row: Callable[[int, dict, dict], bool]  # whether two rows of the target are proportional
    held: Callable[[Any], Any]  # what a polynomial holds, as plain values
    subclassed: Callable[[Any], Any]  # the polynomial as an instance of a subclass of its class


class FlintSub(FlintPoly):
    pass


class MultiSub(MultiPoly):
    pass


def flint_combination(a, b):
    """x * a + 2 * b."""
    combined = {}
    for k in a.keys() | b.keys():
        ca = [0] + a[k].get_coeffs() if k in a else []
        cb = [2 * c for c in b[k].get_coeffs()] if k in b else []
        width = max(len(ca), len(cb))
        combined[k] = FlintPoly([x + y for x, y in zip(ca + [0] * width, cb + [0] * width)])
    return combined


def multi_combination(a, b):
    """s * a + t * b."""
    s, t = MultiPoly(XST, {(0, 1, 0): 1}), MultiPoly(XST, {(0, 0, 1): 1})
    return {k: s * a.get(k, MultiPoly(XST)) + t * b.get(k, MultiPoly(XST))
            for k in a.keys() | b.keys()}


def flint_rows_proportional(target, row, other):
    return proportional({k: p.get_coeffs() for k, p in row.items()},
                        {k: p.get_coeffs() for k, p in other.items()}, target)


def multi_rows_proportional(target, row, other):
    """Cross-multiplied, over Q(x, s, t)."""
    return row.keys() == other.keys() and all(row[k] * other[target] == other[k] * row[target]
                                              for k in row)


KINDS = {
    "veldra": Kind(
        module=veldra,
        poly=lambda rng: FlintPoly([rng.randint(-4, 4) for _ in range(rng.randint(0, 3))]),
        combine=flint_combination,
        same_row=flint_rows_proportional,
        held=FlintPoly.get_coeffs,
        subclassed=lambda p: FlintSub(p.get_coeffs())),
    "veldra_multi": Kind(
        module=veldra_multi,
        poly=lambda rng: MultiPoly(XST, {tuple(rng.randint(0, 2) for _ in XST): rng.randint(-4, 4)
                                         for _ in range(rng.randint(0, 3))}),
        combine=multi_combination,
        same_row=multi_rows_proportional,
        held=MultiPoly.get_terms,
        subclassed=lambda p: MultiSub(p.variables, p.get_terms())),
}


def random_system(kind, rng):
    """Equations over a few ids, negative ones too, with repeats, zero coefficients and
    equations that are combinations of others; and the ids with one that is in no equation."""
    ids = range(-3, rng.randint(0, 9))
    system = []
    for _ in range(rng.randint(0, 10)):
        system.append({k: kind.poly(rng) for k in rng.sample(ids, rng.randint(0, min(4, len(ids))))})
        if rng.random() < 0.2:
            system.append(rng.choice(system))
    for _ in range(rng.randint(0, 2)):
        if len(system) >= 2:
            a, b = rng.sample(system, 2)
            system.insert(rng.randrange(len(system) + 1), kind.combine(a, b))
    return system, list(ids) + [99]


def check_targets(kind, system, targets, selected):
    """The selected equations give every target the row, up to a factor, that the whole system
    gives it, or none when it has none."""
    whole = dict(kind.module.solve_ibps(system, False))
    subset = dict(kind.module.solve_ibps([system[k] for k in selected], False))
    for target in targets:
        assert (target in whole) == (target in subset), target
        if target in whole:
            assert kind.same_row(target, whole[target], subset[target]), target
