"""Reductions of chosen integrals (targets) read off solve_ibps rows.

A target is first written through integrals of the system: a scaleless one is 0, one of a sector
mapped away by a symmetry is followed to its representative sector. Each of those integrals is
then its row's combination of unreduced integrals, or itself when no row solves for it.
"""

from dataclasses import dataclass
from fractions import Fraction

from . import rational


class NotSeeded(Exception):
    """The target needs an integral the system does not hold; seed more."""

    def __init__(self, indices):
        super().__init__(indices)
        self.indices = indices


def express(system, indices):
    """{id: rational number} with I(indices) = sum of number * I(id) over integrals of the system;
    empty for a scaleless integral. Raises NotSeeded."""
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
    """Coefficients as residues modulo a prime (veldra_num, the plain-Python elimination)."""

    def __init__(self, prime, d=None):
        self.prime, self.d = prime, d
        self.zero, self.one = 0, 1

    def from_row(self, row, pivot, k):
        return -row[k] * pow(row[pivot], -1, self.prime) % self.prime

    def scale(self, value, factor):
        factor = Fraction(factor)
        return (value * factor.numerator * pow(factor.denominator, -1, self.prime)) % self.prime

    def add(self, left, right):
        return (left + right) % self.prime

    def is_zero(self, value):
        return value == 0


class Exact:
    """Coefficients as rational functions of d (veldra's FlintPoly rows)."""

    zero, one = rational.ZERO, rational.ONE

    def from_row(self, row, pivot, k):
        return rational.ratio([-c for c in row[k].get_coeffs()], row[pivot].get_coeffs())

    def scale(self, value, factor):
        return rational.scale(value, factor)

    def add(self, left, right):
        return rational.add(left, right)

    def is_zero(self, value):
        return not value[0]


@dataclass
class Reduction:
    """I(indices) = sum of coefficient * I(term) over terms; terms None if not seeded enough."""
    indices: tuple
    terms: list = None          # [(indices, coefficient)] by ascending id
    missing: tuple = None       # the integral the system lacks, when terms is None
    scaleless: bool = False


def reduce_target(system, rows, field, indices):
    """The reduction of one target from solve_ibps rows, coefficients in field."""
    indices = tuple(indices)
    if system.is_zero(indices):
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
