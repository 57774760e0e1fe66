"""The Laporta system made by the C++ module veldra_gen from what laporta.py derives once per
family: the IBP templates, which sectors are zero, the representatives and the symmetry maps.

Everything per seed, equation or coefficient runs in C++; the system stays there (a
veldra_gen.System) and gives the stages whole lists. Where veldra_gen cannot be imported, or a
number of the family outgrows its 64-bit arithmetic, `arguments` or `module` say so and
laporta.py generates the system in Python.
"""

import os
import sys
from fractions import Fraction

from .invariants import Polynomial

CHECKOUT_BUILD = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build", "python")
_LIMIT = 2**62


class Unsupported(Exception):
    """The family holds numbers the C++ generator does not take."""


def module():
    """veldra_gen, looked for where Python finds it and then in the checkout's build/python;
    None if it is nowhere."""
    try:
        import veldra_gen
    except ImportError:
        if not os.path.isdir(CHECKOUT_BUILD) or CHECKOUT_BUILD in sys.path:
            return None
        sys.path.append(CHECKOUT_BUILD)
        try:
            import veldra_gen
        except ImportError:
            return None
    return veldra_gen


def _int(value):
    if abs(value) >= _LIMIT:
        raise Unsupported(f"{value} outgrows 64 bits")
    return value


def _fraction(value):
    value = Fraction(value)
    return _int(value.numerator), _int(value.denominator)


def _terms(value, n_invariants):
    """An int, Fraction or Polynomial as [(exponents, numerator, denominator)]."""
    if isinstance(value, Polynomial):
        return [(list(exponents), *_fraction(c)) for exponents, c in value.terms]
    return [([0] * n_invariants, *_fraction(value))] if value else []


def _int_terms(value, n_invariants):
    return [(exponents, num) for exponents, num, _ in _terms(value, n_invariants)]


def _line_images(transformation, n_invariants):
    images = []
    for alpha, beta in transformation.line_images:
        target = next((m for m, c in enumerate(alpha) if c), -1)
        images.append((target, [(m, *_fraction(c)) for m, c in enumerate(alpha) if c],
                       _terms(beta, n_invariants)))
    return images


def arguments(builder):
    """What veldra_gen.generate needs of a family, besides the seeds: a dict of its arguments.
    Raises Unsupported for numbers beyond 64 bits."""
    family = builder.family
    n_invariants = len(family.invariants)
    n_sectors = family.top_mask + 1
    transformations, numbers = [], {}

    def number(transformation):
        if id(transformation) not in numbers:
            numbers[id(transformation)] = len(transformations)
            transformations.append(_line_images(transformation, n_invariants))
        return numbers[id(transformation)]

    sector_maps = builder.symmetries.map_to_representative if builder.symmetries else {}
    templates = [[(list(shift), _int(d_part), [(m, _int_terms(c, n_invariants)) for m, c in a_parts])
                  for shift, d_part, a_parts in template]
                 for template in family.ibp_templates]
    return dict(
        n_lines=family.n_lines,
        n_invariants=n_invariants,
        templates=templates,
        zero=[builder.zero[mask] for mask in range(n_sectors)],
        representative=[builder.representative.get(mask, -1) for mask in range(n_sectors)],
        seeded_sectors=sorted(set(builder.representative.values()), reverse=True),
        generators=[[number(t) for t in builder.generators.get(mask, ())] for mask in range(n_sectors)],
        sector_map=[number(sector_maps[mask]) if mask in sector_maps else -1 for mask in range(n_sectors)],
        transformations=transformations,
    )


def coefficient_values(generated, names):
    """The distinct coefficients of a veldra_gen.System as laporta.py holds coefficients: tuples
    (c0, c1, ...) over the powers of d, each c_i an int or a Polynomial in names."""
    def entry(c):
        return c if type(c) is int else Polynomial(names, tuple((tuple(e), v) for e, v in c))

    return [tuple(entry(c) for c in poly) for poly in generated.coefficients()]
