"""Sizes of a run, estimated by counting before anything is built, and the bounds on what the
main job reads, so that a mistyped seed or index, or a device given as a file, is refused in one
line instead of filling the memory.

The estimate counts seeds: every integral of every nonzero sector with up to `dots` extra powers
of its lines and up to `numerators` powers of the lines outside it, times the IBP identities of a
seed. Symmetries leave fewer sectors to seed, so the estimate is an upper bound: on the double box
it is 1.8 times the equations generated (12,640 for 7,035 at seeds 1:1, 130,960 for 71,211 at 2:2).
"""

from math import comb, log10

# About 2 kB an equation while the system is generated, and as much again while it is solved:
# two million estimated (about a million generated) equations take a few GB.
DEFAULT_MAX_EQUATIONS = 2_000_000

# Every sector of a family is examined (is it zero, which others map onto it), some ms each:
# 2^16 sectors take minutes, 2^20 hours.
MAX_PROPAGATORS = 16

# Files the main job reads whole: a targets file of a hundred thousand integrals fits with room.
MAX_TARGETS_BYTES = 16 << 20
MAX_LINE_LENGTH = 10_000


class SizeError(ValueError):
    """A run larger than the limit; the message is one line with the estimate."""


def seed_count(family, dots, numerators):
    """The number of seed integrals of the family's nonzero sectors at seeds dots:numerators."""
    total = 0
    for mask in family.nonzero_sectors():
        inside = bin(mask).count("1")
        outside = family.n_lines - inside
        # multisets of at most `dots` lines inside, and of at most `numerators` lines outside
        total += comb(inside + dots, min(inside, dots)) * \
            comb(outside + numerators, min(outside, numerators))
    return total


def estimated_equations(family, dots, numerators):
    """An upper bound, up to the symmetry and mapping equations, on the equations generated."""
    return seed_count(family, dots, numerators) * len(family.ibp_templates)


def check_size(family, dots, numerators, limit):
    """Raises SizeError if the system at these seeds would exceed limit equations, or the
    family has too many sectors to examine."""
    if family.n_propagators > MAX_PROPAGATORS:
        raise SizeError(f"the {family.name} family has {family.n_propagators} propagators, so "
                        f"2^{family.n_propagators} sectors to examine; veldra-reduce examines "
                        f"families of up to {MAX_PROPAGATORS} propagators")
    if not family.has_nonzero_sector():
        return  # nothing to seed: the family's reader says so
    estimate = estimated_equations(family, dots, numerators)
    if estimate > limit:
        raise SizeError(f"the system at seeds {_count(dots)}:{_count(numerators)} would have up "
                        f"to about {_count(estimate)} equations, more than --max-equations "
                        f"{limit:,}; choose smaller seeds or targets, or raise --max-equations")


def _count(number):
    """1,234,567, or 10^40 for a number too long to read."""
    if number < 10**15:
        return f"{number:,}"
    if number.bit_length() < 13_000:  # well within Python's limit on converting digits
        return f"10^{len(str(number)) - 1}"
    return f"about 10^{int((number.bit_length() - 1) * log10(2))}"


class CoefficientError(ValueError):
    """A coefficient of the system too large for veldra's polynomials; one line."""


# FlintPoly is built from 64-bit integers: larger coefficients cannot reach it.
FLINT_POLY_LIMIT = 2**63


def fitting(poly_type):
    """poly_type (veldra.FlintPoly) built from a coefficient list, or CoefficientError for a
    coefficient it cannot take, instead of the binding's TypeError."""
    def build(coefficients):
        for c in coefficients:
            if not -FLINT_POLY_LIMIT <= c < FLINT_POLY_LIMIT:
                raise CoefficientError(
                    f"the system has a coefficient of {len(str(abs(c)))} digits, and veldra "
                    "takes integer coefficients below 2^63: run veldra_num alone (--module num) "
                    "or choose smaller seeds")
        return poly_type(coefficients)
    return build
