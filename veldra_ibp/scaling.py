"""One scale set to 1 in the exact stage, and given back by dimension.

Where every kinematic value and every mass of a family is a homogeneous linear form in its
invariants (no number sets a scale, as q.q = 1 or a mass of 1 would), each invariant carries one
unit of mass dimension and the coefficient of an integral whose indices sum to w in any equation
has dimension kappa + w for the equation's kappa. The exact stage then solves the system with
the last invariant set to 1, in one variable fewer, and veldra_multi.restore_scale gives every
row's coefficients back their powers of it: the rows are those of the symbolic solve, byte for
byte (symbolic/multi_scale.hpp says why), and a homogeneous polynomial that vanishes at 1
vanishes everywhere, so that point is never special.
"""

from fractions import Fraction

from .invariants import Polynomial


def is_homogeneous_linear(value):
    """Whether a kinematic value or mass is zero or a sum of invariants times numbers."""
    if isinstance(value, Polynomial):
        return all(sum(exponents) == 1 for exponents, _ in value.terms)
    return Fraction(value) == 0


def scale_of(family):
    """The invariant that the exact stage sets to 1, the last of the family's, or None where
    a family's kinematics set a scale of their own or it has no invariants."""
    if not family.invariants:
        return None
    values = [*family.external_products.values(), *family.line_masses]
    if not all(is_homogeneous_linear(value) for value in values):
        return None
    return family.invariants[-1]


def weights(system):
    """weights[id - 1]: the sum of the indices of integral id, its dimension up to a constant."""
    return [sum(indices) for indices in system.integrals]


def restore(module, rows, system, scale, threads=1):
    """Gives the rows of the solve at scale = 1 the powers of it that the symbolic rows hold,
    in place; the rows that came back empty stay so."""
    module.restore_scale(rows, list(system.variables), scale, weights(system), ["d"], threads)
