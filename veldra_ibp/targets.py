"""Reductions of chosen integrals (targets) read off solve_ibps rows.

A target is first written through integrals of the system: a scaleless one is 0, one of a sector
mapped away by a symmetry is followed to its representative sector. Each of those integrals is
then its row's combination of unreduced integrals, or itself when no row solves for it.
"""

import sys
from dataclasses import dataclass
from fractions import Fraction

from . import multivariate, rational
from .combinations import Coefficient, Combination
from .invariants import Polynomial
from .multivariate import Product


class NotSeeded(Exception):
    """The target needs an integral the system does not hold; seed more."""

    def __init__(self, indices):
        super().__init__(indices)
        self.indices = indices


def express(system, indices):
    """{id: factor} with I(indices) = sum of factor * I(id) over integrals of the system, a factor
    a rational number or, where a symmetry maps the integral's sector onto another, possibly an
    invariants.Polynomial in the family's invariants; empty for a scaleless integral. Raises
    NotSeeded. For a Combination, the sum of its parts, each factor a combinations.Coefficient."""
    if isinstance(indices, Combination):
        total = {}
        for part, coefficient in indices.parts:
            for k, factor in express(system, part).items():
                value = coefficient.times(factor)
                total[k] = total[k] + value if k in total else value
        return {k: value for k, value in total.items() if value}
    indices = tuple(indices)
    if system.is_zero(indices):
        return {}
    integral_id = system.id_of(indices)
    if integral_id is not None:
        return {integral_id: Fraction(1)}
    images = system.map_to_representative(indices)
    if images is None:
        raise NotSeeded(indices)
    total = {}
    for image, coefficient in images.items():
        for k, value in express(system, image).items():
            total[k] = total.get(k, 0) + coefficient * value
    return {k: value for k, value in total.items() if value}


class Modular:
    """Coefficients as residues modulo a prime (veldra_num, the plain-Python elimination) at a
    point (the residues of d and of the family's invariants)."""

    def __init__(self, prime, point=None):
        self.prime, self.point = prime, point
        self.zero, self.one = 0, 1

    def from_row(self, row, pivot, k):
        return -row[k] * pow(row[pivot], -1, self.prime) % self.prime

    def scale(self, value, factor):
        return value * factor_mod(factor, self.point[1:], self.prime, self.point) % self.prime

    def add(self, left, right):
        return (left + right) % self.prime

    def is_zero(self, value):
        return value == 0

    def is_one(self, value):
        return value == 1

    def text(self, value):
        return str(value)

    def signed(self, value):
        return False, str(value)


class PoleError(ValueError):
    """A combination's coefficient has a pole at the numeric point; one-line message."""


def is_scaleless(system, target):
    """True for an integral that is scaleless; a combination is reduced whatever its parts."""
    return not isinstance(target, Combination) and system.is_zero(target)


def target_indices(target):
    """A target as Reduction.indices holds it: an integral's indices as a tuple."""
    return target if isinstance(target, Combination) else tuple(target)


def factor_mod(factor, invariants, prime, point=None):
    """A factor of express (a rational number, or a Polynomial in the invariants with rational
    coefficients) modulo prime at the residues of the invariants; a combination's Coefficient at
    point, the residues of d and the invariants. PoleError where it has a pole."""
    if isinstance(factor, Coefficient):
        value = factor.value_mod(point, prime)
        if value is None:
            raise PoleError(f"a coefficient of a combination has a pole at the point "
                            f"{', '.join(map(str, point))} (mod {prime})")
        return value
    if isinstance(factor, Polynomial):
        scale = factor.denominator
        value = (factor * scale).evaluate_mod(invariants, prime)
    else:
        factor = Fraction(factor)
        value, scale = factor.numerator, factor.denominator
    return value * pow(scale, -1, prime) % prime


class Exact:
    """Coefficients as rational functions of d (veldra's FlintPoly rows)."""

    zero, one = rational.ZERO, rational.ONE

    def reduce_all(self, system, rows, targets):
        """The reductions of targets, as reduce_target gives them: by veldra_multi's
        reduce_targets in the one variable d where that module is there (the rows the targets
        read converted to it), else one by one."""
        by_pivot = rows if isinstance(rows, dict) else dict(rows)
        try:
            import veldra_multi
        except ImportError:
            return [reduce_target(system, by_pivot, self, indices) for indices in targets]
        multi = MultiExact(veldra_multi.MultiPoly, ("d",))
        needed = rows_in_d(system, by_pivot, targets, veldra_multi.MultiPoly)
        reductions = multi.reduce_all(system, needed, targets)
        for reduction in reductions:
            if reduction.terms:
                reduction.terms = [(i, (_coefficient_list(n), _coefficient_list(d)))
                                   for i, (n, d) in reduction.terms]
        return reductions

    def from_row(self, row, pivot, k):
        return rational.ratio([-c for c in row[k].get_coeffs()], row[pivot].get_coeffs())

    def scale(self, value, factor):
        if isinstance(factor, Coefficient):
            (a, b), (c, e) = value, factor.univariate()
            return rational.lowest_terms(rational._mul(a, c), rational._mul(b, e))
        return rational.scale(value, factor)

    def add(self, left, right):
        return rational.add(left, right)

    def is_zero(self, value):
        return not value[0]

    def is_one(self, value):
        return value == self.one

    def text(self, value):
        return multivariate.text(multivariate.of_univariate(value), ("d",))

    def signed(self, value):
        return multivariate.signed(multivariate.of_univariate(value), ("d",))


def rows_in_d(system, by_pivot, targets, poly_type):
    """The rows of veldra (FlintPoly in d) that the targets' reductions read, their polynomials
    as poly_type (veldra_multi.MultiPoly) in d."""
    needed = {}
    for indices in targets:
        try:
            ids = () if is_scaleless(system, indices) else express(system, indices)
        except NotSeeded:
            continue
        for k in ids:
            if k in by_pivot and k not in needed:
                needed[k] = {m: _in_d(poly_type, poly) for m, poly in by_pivot[k].items()}
    return needed


class MultiExact:
    """Coefficients as rational functions of several variables (veldra_multi's MultiPoly rows),
    held as multivariate.py holds them; poly_type is veldra_multi.MultiPoly. reduce_all gives
    them as MultiPoly objects instead, with denominators factored (a Product) if factored."""

    def __init__(self, poly_type, variables, factored=False, form=None, threads=1,
                 release_rows=False):
        self.poly_type, self.variables = poly_type, list(variables)
        self.threads = threads      # of veldra_multi's reduce_targets
        # whether reduce_all may empty the rows' dicts as it goes (their caller needs them no more)
        self.release_rows = release_rows
        self.zero = multivariate.zero(len(variables))
        self.one = multivariate.one(len(variables))
        self.factored = factored
        # the form --output writes
        self.form = form or ("factored" if factored else "expanded")

    def is_one(self, value):
        numerator, denominator = multivariate.plain(value)
        return numerator == self.one[0] and multivariate.is_unit_denominator(
            denominator, len(self.variables))

    def factor_pair(self, factor):
        """A factor of express as (numerator, denominator): an int or a MultiPoly over a
        positive int; a combination's Coefficient over a MultiPoly."""
        if isinstance(factor, Coefficient):
            return factor.polys(self.poly_type, self.variables)
        if isinstance(factor, Polynomial):
            scale = factor.denominator
            return self.poly_type(self.variables, {
                (0, *exponents): int(c * scale) for exponents, c in factor.terms}), scale
        factor = Fraction(factor)
        return factor.numerator, factor.denominator

    def combination(self, combination):
        """A combination of express as veldra_multi.reduce_targets takes it."""
        return {k: self.factor_pair(factor) for k, factor in combination.items()}

    def reduce_all(self, system, rows, targets):
        """The reductions of targets, as reduce_target gives them, in one call of
        veldra_multi."""
        module = sys.modules[self.poly_type.__module__]
        reductions, combinations, places = [], [], []
        for indices in targets:
            indices = target_indices(indices)
            if is_scaleless(system, indices):
                reductions.append(Reduction(indices, terms=[], scaleless=True))
                continue
            try:
                combination = express(system, indices)
            except NotSeeded as error:
                reductions.append(Reduction(indices, missing=error.indices))
                continue
            places.append(len(reductions))
            reductions.append(None)
            combinations.append(self.combination(combination))
        rows = list(rows.items()) if isinstance(rows, dict) else list(rows)
        terms = module.reduce_targets(self.variables, rows, combinations, self.factored,
                                      threads=self.threads, release=self.release_rows)
        if self.factored:
            terms = [[(m, n, _product(f)) for m, n, _, f in found] for found in terms]
        for place, found in zip(places, terms):
            reductions[place] = Reduction(
                target_indices(targets[place]),
                terms=[(system.indices(m), (n, d)) for m, n, d in found])
        return reductions

    def from_row(self, row, pivot, k):
        return self.lowest_terms(-row[k], row[pivot])

    def scale(self, value, factor):
        numerator, denominator = self.polys(value)
        top, bottom = self.factor_pair(factor)
        return self.lowest_terms(numerator * top, denominator * bottom)

    def add(self, left, right):
        (a, b), (c, e) = self.polys(left), self.polys(right)
        return self.lowest_terms(a * e + c * b, b * e)

    def is_zero(self, value):
        return not value[0]

    def text(self, value):
        return multivariate.text(multivariate.plain(value), self.variables)

    def signed(self, value):
        return multivariate.signed(multivariate.plain(value), self.variables)

    def polys(self, value):
        return tuple(self.poly_type(self.variables, dict(poly)) for poly in value)

    def lowest_terms(self, numerator, denominator):
        """numerator / denominator (MultiPoly) in lowest terms: coprime, the gcd taking the
        common integer factor too, the denominator's leading coefficient positive."""
        if numerator.is_zero():
            return self.zero
        common = numerator.gcd(denominator)
        numerator, denominator = numerator.divexact(common), denominator.divexact(common)
        if next(iter(denominator.get_terms().values())) < 0:
            numerator, denominator = -numerator, -denominator
        return tuple(numerator.get_terms().items()), tuple(denominator.get_terms().items())


def _in_d(poly_type, poly):
    """A FlintPoly as a MultiPoly in d."""
    return poly_type(["d"], {(power,): c for power, c in enumerate(poly.get_coeffs()) if c})


def _coefficient_list(poly):
    """A MultiPoly in d as its coefficient tuple, lowest degree first."""
    terms = poly.get_terms()
    coefficients = [0] * (max((e for (e,) in terms), default=-1) + 1)
    for (power,), c in terms.items():
        coefficients[power] = c
    return tuple(coefficients)


def _product(factored):
    constant, factors = factored
    return Product(constant, tuple(factors))


@dataclass
class Reduction:
    """I(indices) = sum of coefficient * I(term) over terms; terms None if not seeded enough.
    indices is a combinations.Combination for a combination of integrals."""
    indices: tuple
    terms: list = None          # [(indices, coefficient)] by ascending id
    missing: tuple = None       # the integral the system lacks, when terms is None
    scaleless: bool = False


def reduce_target(system, rows, field, indices):
    """The reduction of one target from solve_ibps rows, coefficients in field."""
    indices = target_indices(indices)
    if is_scaleless(system, indices):
        return Reduction(indices, terms=[], scaleless=True)
    try:
        combination = express(system, indices)
    except NotSeeded as error:
        return Reduction(indices, missing=error.indices)
    by_pivot = rows if isinstance(rows, dict) else dict(rows)
    total = {}
    for k, factor in combination.items():
        row = by_pivot.get(k)
        parts = {k: field.one} if row is None else {
            m: field.from_row(row, k, m) for m in row if m != k}
        for m, value in parts.items():
            total[m] = field.add(total.get(m, field.zero), field.scale(value, factor))
    terms = [(system.indices(m), total[m]) for m in sorted(total) if not field.is_zero(total[m])]
    return Reduction(indices, terms=terms)


def reduce_targets(system, rows, field, targets):
    """The reductions of targets from solve_ibps rows: in one call where field can (reduce_all),
    else one by one."""
    if hasattr(field, "reduce_all"):
        return field.reduce_all(system, rows, list(targets))
    by_pivot = rows if isinstance(rows, dict) else dict(rows)
    return [reduce_target(system, by_pivot, field, indices) for indices in targets]
