"""Laporta seeding: IBP, symmetry and sector-mapping equations over a range of seed integrals,
with integrals numbered so that more complex ones get smaller ids.

Coefficients are integer polynomials in the dimension d, stored as tuples (c0, c1, ...) for
c0 + c1 d + ...; in a family with invariants each c_i is an int or an invariants.Polynomial with
integer coefficients. Every equation has its rational factors cleared and its integer content
divided out.
"""

from fractions import Fraction
from itertools import combinations_with_replacement
from math import gcd, lcm
from operator import add

from . import laporta_cxx
from .invariants import Polynomial, as_integer
from .symmetry import SectorSymmetries, group_generators

PRIME = 1000003
MAX_ID = 2**31 - 1


class IbpSystem:
    """A generated system: equations over integral ids, and the table id -> indices.

    Ids run from 1 (the most complex integral) upward; equations are lists of
    {id: integer polynomial in d as a tuple}, whose entries are polynomials in the family's
    invariants where it has some. A system from the C++ generator (`generated`, a
    veldra_gen.System) keeps its equations there and makes each list the stages ask for in one
    call; `equations` then builds the tuples on first use.
    """

    def __init__(self, family, dots, numerators, integrals, equations, seeds, notes,
                 representative=None, sector_maps=None, generated=None):
        self.family = family
        self.dots = dots
        self.numerators = numerators
        self.integrals = integrals          # integrals[id - 1] = indices
        self.seeds = seeds                  # seed id -> (extra dots, numerator power)
        self.notes = notes                  # counts of equations by kind, sectors, ...
        self.representative = representative or {}  # nonzero sector -> its class's representative
        self.sector_maps = sector_maps or {}        # mapped-away sector -> Transformation onto it
        self.generated = generated
        self._equations = equations
        self._coefficients = None
        self._ids = None

    @property
    def equations(self):
        if self._equations is None:
            self._equations = self.generated.equations_with(self.distinct_coefficients())
        return self._equations

    def distinct_coefficients(self):
        """The distinct coefficients of the equations, tuples as in `equations`."""
        if self._coefficients is None:
            if self.generated is not None:
                self._coefficients = laporta_cxx.coefficient_values(self.generated,
                                                                    self.family.invariants)
            else:
                self._coefficients = list({poly: None for equation in self.equations
                                           for poly in equation.values()})
        return self._coefficients

    @property
    def n_equations(self):
        return self.generated.n_equations if self.generated is not None else len(self.equations)

    @property
    def n_integrals(self):
        return len(self.integrals)

    @property
    def n_entries(self):
        if self.generated is not None:
            return self.generated.n_entries
        return sum(len(equation) for equation in self.equations)

    def indices(self, integral_id):
        return self.integrals[integral_id - 1]

    def id_of(self, indices):
        if self._ids is None:
            self._ids = {indices: n + 1 for n, indices in enumerate(self.integrals)}
        return self._ids.get(tuple(indices))

    def name(self, integral_id):
        """The integral as I(1,1,1,0)."""
        return self.family.format_integral(self.indices(integral_id))

    @property
    def variables(self):
        """The names of the variables of the coefficients: d, then the family's invariants."""
        return ("d", *self.family.invariants)

    def modp_equations(self, d, prime=PRIME, invariants=()):
        """Equations with every coefficient evaluated mod prime at the dimension d and the values
        of the family's invariants, in its order (rationals)."""
        point = residues((d, *invariants), prime)
        if len(point) != len(self.variables):
            raise ValueError(f"values of {', '.join(self.variables)} needed, {len(point)} given")
        if self.generated is not None:
            return self.generated.modp_equations(list(point), prime)
        values = {}

        def value(poly):
            result = values.get(poly)
            if result is None:
                result = values[poly] = coefficient_mod(poly, point, prime)
            return result

        converted = []
        for equation in self.equations:
            row = {}
            for integral_id, poly in equation.items():
                v = value(poly)
                if v:
                    row[integral_id] = v
            if row:
                converted.append(row)
        return converted

    def poly_equations(self, poly_type):
        """Equations with coefficients built as poly_type([c0, c1, ...]) (e.g. veldra.FlintPoly);
        a family with invariants needs multi_equations instead."""
        if self.family.invariants:
            raise ValueError(f"the coefficients are polynomials in {', '.join(self.variables)}, "
                             "not in d alone: use multi_equations")
        if self.generated is not None:
            return self.generated.equations_with([poly_type(list(poly))
                                                  for poly in self.distinct_coefficients()])
        cache = {}

        def convert(poly):
            result = cache.get(poly)
            if result is None:
                result = cache[poly] = poly_type(list(poly))
            return result

        return [{integral_id: convert(poly) for integral_id, poly in equation.items()}
                for equation in self.equations]

    def multi_equations(self, poly_type):
        """Equations with coefficients built as poly_type(variables, {exponents: coefficient})
        (e.g. veldra_multi.MultiPoly), over the variables d and the family's invariants."""
        variables, n_invariants = list(self.variables), len(self.family.invariants)
        if self.generated is not None:
            return self.generated.equations_with([poly_type(variables, terms)
                                                  for terms in self.generated.coefficient_terms()])
        cache = {}

        def convert(poly):
            result = cache.get(poly)
            if result is None:
                result = cache[poly] = poly_type(variables, coefficient_terms(poly, n_invariants))
            return result

        return [{integral_id: convert(poly) for integral_id, poly in equation.items()}
                for equation in self.equations]

    def is_zero(self, indices):
        """True if the integral is scaleless (its sector is zero), so equal to 0."""
        return self.family.sector_of(indices) not in self.representative

    def map_to_representative(self, indices):
        """The integral of a mapped-away sector as {indices: rational coefficient} of integrals
        of its representative sector (and lower ones where numerators cancel lines); None if its
        sector is no mapped-away one."""
        transformation = self.sector_maps.get(self.family.sector_of(indices))
        return None if transformation is None else transformation.map_integral(indices)

    def summary(self):
        return (f"{self.n_equations} equations, {self.n_integrals} integrals, "
                f"{self.n_entries} nonzero entries")


def generate(family, dots=1, numerators=1, symmetries=True, preferred=(), prefer="numerators"):
    """The Laporta system of a family.

    Seeds are the integrals of every nonzero sector that is the representative of its symmetry
    class, with up to `dots` extra powers on its lines and up to `numerators` powers of lines
    outside it in the numerator. Integrals of zero sectors are dropped; those of other members
    of a symmetry class are related to their representative by one equation each. Integrals in
    `preferred` (index tuples) get the largest ids, so that they are eliminated last and stay
    master integrals where the system allows it. Of two integrals of a sector, the one with
    fewer dots is the simpler (the one kept as a master), at equal dots the one with fewer
    numerators; prefer="dots" turns that round (made in Python, as the C++ generator numbers by
    the first rule).

    The C++ generator (veldra_gen) makes the system where it can be imported and the family's
    numbers fit its 64 bits; generate_python makes the same in Python (but for the order of the
    sector-mapping equations, which come last either way).
    """
    builder = _Builder(family, symmetries)
    if prefer != "numerators":
        return builder.build(dots, numerators, {tuple(p) for p in preferred}, prefer)
    gen = laporta_cxx.module()
    if gen is not None:
        try:
            return builder.build_cxx(gen, dots, numerators, preferred)
        except (laporta_cxx.Unsupported, gen.OutOfRange):
            pass
    return builder.build(dots, numerators, {tuple(p) for p in preferred})


def generate_python(family, dots=1, numerators=1, symmetries=True, preferred=(),
                    prefer="numerators"):
    """generate's system, made in Python: the reference for the C++ generator."""
    return _Builder(family, symmetries).build(dots, numerators, {tuple(p) for p in preferred},
                                              prefer)


def generate_cxx(family, dots=1, numerators=1, symmetries=True, preferred=()):
    """generate's system, made by veldra_gen (ImportError without it)."""
    gen = laporta_cxx.module()
    if gen is None:
        raise ImportError("veldra_gen is not built: bash scripts/build.sh")
    return _Builder(family, symmetries).build_cxx(gen, dots, numerators, preferred)


class _Builder:
    def __init__(self, family, symmetries):
        self.family = family
        self.zero = {mask: family.is_zero_sector(mask) for mask in range(family.top_mask + 1)}
        nonzero = [mask for mask, is_zero in self.zero.items() if not is_zero]
        if symmetries:
            self.symmetries = SectorSymmetries(family, nonzero)
            self.representative = self.symmetries.representative
            self.generators = {mask: group_generators(autos)
                               for mask, autos in self.symmetries.automorphisms.items()}
        else:
            self.symmetries = None
            self.representative = {mask: mask for mask in nonzero}
            self.generators = {}
        self.equations = []
        self.counts = {"ibp": 0, "symmetry": 0, "mapping": 0}
        self._sectors = {}

    def _sector(self, indices):
        sector = self._sectors.get(indices)
        if sector is None:
            sector = self._sectors[indices] = self.family.sector_of(indices)
        return sector

    def build(self, dots, numerators, preferred, prefer="numerators"):
        family = self.family
        seeds = []
        for sector in sorted(set(self.representative.values()), reverse=True):
            seeds.extend(self._seeds(sector, dots, numerators))
        to_map = set()
        for seed in seeds:
            for template in family.ibp_templates:
                self._add(self._ibp_equation(template, seed), "ibp", to_map)
        for seed in seeds:
            for transformation in self.generators.get(self._sector(seed), ()):
                self._add(self._symmetry_equation(seed, transformation), "symmetry", to_map)
        mapped = set()
        while to_map:
            integral = to_map.pop()
            mapped.add(integral)
            transformation = self.symmetries.map_to_representative[self._sector(integral)]
            new = set()
            self._add(self._symmetry_equation(integral, transformation), "mapping", new)
            to_map |= new - mapped

        integrals = self._ordered_integrals(preferred, prefer)
        if len(integrals) > MAX_ID:
            raise OverflowError("more integrals than signed 32-bit ids")
        ids = {indices: n + 1 for n, indices in enumerate(integrals)}
        equations = [{ids[indices]: poly for indices, poly in equation.items()}
                     for equation in self.equations]
        seed_levels = {ids[seed]: levels(seed) for seed in seeds if seed in ids}
        notes = self._notes(dict(self.counts), len(seeds))
        return IbpSystem(family, dots, numerators, integrals, equations, seed_levels, notes,
                         self.representative, self._sector_maps())

    def build_cxx(self, gen, dots, numerators, preferred):
        """build's system made by the module veldra_gen; raises laporta_cxx.Unsupported or
        gen.OutOfRange where the family's numbers outgrow its 64 bits."""
        generated = gen.generate(**laporta_cxx.arguments(self), dots=dots, numerators=numerators,
                                 preferred=[list(p) for p in preferred])
        counts = generated.counts()
        notes = self._notes({kind: counts[kind] for kind in self.counts}, counts["seeds"])
        return IbpSystem(self.family, dots, numerators, generated.integrals(), None,
                         generated.seeds(), notes, self.representative, self._sector_maps(),
                         generated)

    def _notes(self, counts, n_seeds):
        notes = dict(counts)
        notes["seeds"] = n_seeds
        notes["zero sectors"] = sum(1 for mask, z in self.zero.items() if z and mask)
        notes["nonzero sectors"] = len(self.representative)
        notes["representative sectors"] = len(set(self.representative.values()))
        return notes

    def _sector_maps(self):
        return self.symmetries.map_to_representative if self.symmetries else {}

    # ---- seeds --------------------------------------------------------------------------
    def _seeds(self, sector, dots, numerators):
        return sector_seeds(self.family, sector, dots, numerators)

    # ---- equations ----------------------------------------------------------------------
    def _ibp_equation(self, template, seed):
        equation = {}
        for shift, d_part, a_parts in template:
            constant = 0
            for m, c in a_parts:
                constant += c * seed[m]
            if not constant and not d_part:
                continue  # the line this term differentiates is absent
            integral = tuple(map(add, seed, shift))
            equation[integral] = (constant, d_part) if d_part else (constant,)
        return equation

    def _symmetry_equation(self, integral, transformation):
        """I(integral) - I(image) with rational coefficients, as constant polynomials."""
        equation = {integral: 1}
        for image, coefficient in transformation.map_integral(integral).items():
            equation[image] = equation.get(image, 0) - coefficient
        return {indices: (c,) for indices, c in equation.items() if c}

    def _add(self, equation, kind, to_map):
        """Keeps the equation after dropping zero-sector integrals and clearing denominators."""
        kept = {}
        for indices, poly in equation.items():
            sector = self._sector(indices)
            if self.zero[sector]:
                continue
            kept[indices] = poly
            if self.representative[sector] != sector:
                to_map.add(indices)
        if not kept:
            return
        self.equations.append(_integer_equation(kept))
        self.counts[kind] += 1

    # ---- ordering -----------------------------------------------------------------------
    def _ordered_integrals(self, preferred, prefer="numerators"):
        family = self.family
        seen = set()
        for equation in self.equations:
            seen.update(equation)

        def complexity(indices):
            sector = self._sector(indices)
            lines = bin(sector).count("1")
            mapped_away = self.representative[sector] != sector
            dots = sum(a for a in indices if a > 0)
            numerator = -sum(a for a in indices if a < 0)
            powers = (numerator, dots) if prefer == "dots" else (dots, numerator)
            return (indices not in preferred, lines, mapped_away, *powers, sector, indices)

        return sorted(seen, key=complexity, reverse=True)


def sector_seeds(family, sector, dots, numerators):
    """The integrals of a sector (a bit mask of its lines) with up to `dots` extra powers on its
    lines and up to `numerators` powers of lines outside it in the numerator."""
    inside = family.sector_lines(sector)
    outside = [n for n in range(family.n_lines) if n not in inside]
    seeds = []
    for extra in range(dots + 1):
        for dotted in combinations_with_replacement(inside, extra):
            for power in range(numerators + 1):
                for lowered in combinations_with_replacement(outside, power):
                    indices = [0] * family.n_lines
                    for n in inside:
                        indices[n] = 1
                    for n in dotted:
                        indices[n] += 1
                    for n in lowered:
                        indices[n] -= 1
                    seeds.append(tuple(indices))
    return seeds


def levels(indices):
    """(extra dots, numerator power) of an integral: the least seeds (dots, numerators) of its
    sector that hold it."""
    lines = sum(1 for a in indices if a > 0)
    return sum(a for a in indices if a > 0) - lines, -sum(a for a in indices if a < 0)


def residues(values, prime):
    """Rationals as residues modulo prime."""
    return tuple(Fraction(v).numerator * pow(Fraction(v).denominator, -1, prime) % prime
                 for v in values)


def coefficient_mod(poly, point, prime):
    """A coefficient (c0, c1, ...) at point = (d, *invariants), residues, modulo prime."""
    d, invariants = point[0], point[1:]
    result = 0
    for c in reversed(poly):
        if type(c) is not int:
            c = c.evaluate_mod(invariants, prime)
        result = (result * d + c) % prime
    return result


def coefficient_terms(poly, n_invariants):
    """A coefficient (c0, c1, ...) as {(power of d, *powers of the invariants): integer}."""
    terms = {}
    for power, c in enumerate(poly):
        if isinstance(c, Polynomial):
            terms.update(((power, *exponents), value) for exponents, value in c.terms)
        elif c:
            terms[(power,) + (0,) * n_invariants] = c
    return terms


def _integer_equation(equation):
    """Scales an equation of rational polynomials to coprime integer polynomials."""
    denominator, exact = 1, True
    for poly in equation.values():
        for c in poly:
            if type(c) is not int:
                denominator, exact = lcm(denominator, c.denominator), False
    content = 0
    integer = {}
    for indices, poly in equation.items():
        scaled = poly if exact else tuple(as_integer(c * denominator) for c in poly)
        while len(scaled) > 1 and scaled[-1] == 0:
            scaled = scaled[:-1]
        integer[indices] = scaled
        for c in scaled:
            content = gcd(content, c.content() if isinstance(c, Polynomial) else c)
    if content > 1:
        integer = {indices: tuple(_divide(c, content) for c in poly)
                   for indices, poly in integer.items()}
    return integer


def _divide(c, content):
    return c * Fraction(1, content) if isinstance(c, Polynomial) else c // content
