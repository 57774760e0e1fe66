"""Guards against a numeric point that misleads.

A point is a value of d, and of each invariant of a family that has some, modulo p: a tuple of
residues in the order of system.variables. At a point where a coefficient of the system vanishes,
or where an exact reduction coefficient vanishes or has a pole, elimination modulo p follows
other pivots than at a generic point: fewer masters, a target "= 0", or wrong coefficients. A
random point mod p hits such a value with probability about (degrees involved) / p; two
reductions at independent random points agree in their pivots and in which entries are nonzero,
and an exact reduction evaluated at a random point equals the modular one there.
"""

from fractions import Fraction

from . import rational
from .invariants import Polynomial
from .laporta import coefficient_mod
from .masters import master_integrals
from .multivariate import Product
from .targets import Modular, reduce_target


def vanishing_coefficients(system, point, prime):
    """How many distinct coefficient polynomials of the system vanish at point modulo prime."""
    polys = system.distinct_coefficients()
    return sum(1 for poly in polys if coefficient_mod(poly, point, prime) == 0)


class VanishingModPrime(ValueError):
    """A coefficient of the system vanishes modulo the prime at every point; one-line message."""


def vanishes_identically(poly, prime):
    """True if a coefficient (c0, c1, ...) is 0 modulo prime as a polynomial."""
    return all(all(value % prime == 0 for _, value in c.terms) if isinstance(c, Polynomial)
               else c % prime == 0 for c in poly)


def family_values(family):
    """(name, value) of the kinematic values and masses of a family."""
    for (i, j), value in family.external_products.items():
        if i <= j:
            yield f"{family.externals[i]}.{family.externals[j]}", value
    for n, mass in enumerate(family.line_masses):
        if mass:
            yield f"the mass2 of line {n + 1} ({family.line_texts[n]})", mass


def meets_prime(value, prime):
    """True if a value has the prime in a numerator or a denominator of its coefficients."""
    numbers = [c for _, c in value.terms] if isinstance(value, Polynomial) else [value]
    return any(Fraction(c) and (Fraction(c).numerator % prime == 0
                                or Fraction(c).denominator % prime == 0) for c in numbers)


def refuse_prime_values(family, prime):
    """Raises VanishingModPrime if a kinematic value or mass of the family holds a multiple of
    prime or a fraction over one: modulo prime it is another value, or none."""
    named = [f"{name} = {value}" for name, value in family_values(family)
             if meets_prime(value, prime)]
    if named:
        raise VanishingModPrime(f"{'; '.join(named)} in the {family.name} family: a multiple of "
                                f"{prime} or a fraction over one, which modulo {prime}, the prime "
                                "of the numeric stages, is another value or none, so that they "
                                "would reduce another family; scale the kinematics")


def refuse_vanishing(system, prime):
    """Raises VanishingModPrime if a coefficient of the system is 0 modulo prime as a
    polynomial (values of the family that meet prime are refused before, by
    refuse_prime_values)."""
    if any(vanishes_identically(poly, prime) for poly in system.distinct_coefficients()):
        raise VanishingModPrime(f"a coefficient of the {system.family.name} family's system "
                                f"vanishes modulo {prime}, the prime of the numeric stages, at "
                                "every point: they cannot reduce it")


def draw_point(rng, system, prime, avoid=()):
    """A random point mod prime at which no coefficient of the system vanishes; raises
    VanishingModPrime if one vanishes at every point."""
    refuse_vanishing(system, prime)
    while True:
        point = tuple(rng.randrange(prime) for _ in system.variables)
        if point not in avoid and not vanishing_coefficients(system, point, prime):
            return point


def exact_value_mod(poly, point, prime):
    """An exact row coefficient at point modulo prime: a veldra.FlintPoly in d at a point of d
    alone, a veldra_multi.MultiPoly otherwise."""
    if len(point) == 1:
        return rational.evaluate_mod(poly.get_coeffs(), point[0], prime)
    return poly.evaluate_mod(list(point), prime)


def exact_coefficient_mod(coefficient, point, prime):
    """An exact reduction coefficient at point modulo prime, None at a pole: (numerator,
    denominator) as coefficient lists in d at a point of d alone, else veldra_multi.MultiPoly
    objects, the denominator also as a Product of them."""
    def value(poly):
        if isinstance(poly, tuple):
            return rational.evaluate_mod(poly, point[0], prime)
        return exact_value_mod(poly, point, prime)

    numerator, denominator = coefficient
    top = value(numerator)
    if isinstance(denominator, Product):
        bottom = denominator.constant % prime
        for factor, power in denominator.factors:
            bottom = bottom * pow(value(factor), power, prime) % prime
    else:
        bottom = value(denominator)
    if bottom == 0:
        return None
    return top * pow(bottom, -1, prime) % prime


def exact_reductions_vs_modular(system, reductions, modular_rows, point, prime):
    """The targets whose exact reductions (as MultiExact or Exact give them) evaluated at point
    differ from their reductions from veldra_num's rows there, have a pole there, or that only
    one of them reduces; empty when they agree."""
    field = Modular(prime, point)
    modular_rows = dict(modular_rows)
    differing = []
    for reduction in reductions:
        numeric = reduce_target(system, modular_rows, field, reduction.indices)
        if reduction.terms is None or numeric.terms is None:
            if (reduction.terms, reduction.missing) != (numeric.terms, numeric.missing):
                differing.append(reduction.indices)
            continue
        values = [(indices, exact_coefficient_mod(c, point, prime)) for indices, c in reduction.terms]
        if any(value is None for _, value in values) or \
                [(i, v) for i, v in values if v] != numeric.terms or \
                reduction.scaleless != numeric.scaleless:
            differing.append(reduction.indices)
    return differing


def structure_differences(system, rows, generic_rows):
    """How rows (at the d in question) differ from rows at a generic d: text lines, none if
    the pivots, the masters and the nonzero pattern of every row are the same."""
    differences = []
    pivots, generic_pivots = dict(rows), dict(generic_rows)
    masters = master_integrals(system, rows)
    generic_masters = master_integrals(system, generic_rows)
    if len(masters) != len(generic_masters):
        differences.append(f"{len(masters)} master integrals instead of {len(generic_masters)}")
    elif masters != generic_masters:
        differences.append("other master integrals")
    if len(pivots) != len(generic_pivots):
        differences.append(f"{len(pivots)} rows instead of {len(generic_pivots)}")
    if pivots.keys() != generic_pivots.keys():
        differences.append(f"{len(pivots.keys() ^ generic_pivots.keys())} pivots differ")
    changed = sum(1 for pivot in pivots.keys() & generic_pivots.keys()
                  if pivots[pivot].keys() != generic_pivots[pivot].keys())
    if changed:
        differences.append(f"{changed} rows with other nonzero entries")
    return differences


def exact_vs_modular(exact_rows, modular_rows, point, prime):
    """Pivots where the exact rows evaluated at point differ from veldra_num's rows there, with
    a count of pivots only one of them has; both empty when they agree."""
    exact, modular = dict(exact_rows), dict(modular_rows)
    unmatched = len(exact.keys() ^ modular.keys())
    differing = []
    for pivot in sorted(exact.keys() & modular.keys()):
        row, reference = exact[pivot], modular[pivot]
        values = {k: exact_value_mod(poly, point, prime) for k, poly in row.items()}
        if not values[pivot]:
            differing.append(pivot)
            continue
        scale = reference[pivot] * pow(values[pivot], -1, prime) % prime
        if {k: v * scale % prime for k, v in values.items() if v} != reference:
            differing.append(pivot)
    return differing, unmatched
