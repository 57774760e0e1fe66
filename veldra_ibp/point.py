"""Reduction at a chosen point: `veldra-reduce --at d=37/10,s=-3` gives d and any of the family's
invariants rational values and keeps the others symbolic.

The values go into the system's coefficients before anything is solved. A coefficient of degree
k_v in a variable v = a/b becomes a polynomial in the remaining variables with denominator b^k_v;
every coefficient of the system is multiplied by the same b^K_v (K_v the highest degree of v in
the system), which keeps the equations, each homogeneous, as they were and their coefficients
integer polynomials. The exact module that fits what remains (exact_module_name) then solves
that system, and the results are rational functions of the remaining variables, numbers where
none remains.

They are the family's reductions at the point where the system there has the pivots of a
generic point: its reduced rows are then the generic ones evaluated there, with no pole. The run
asks that of veldra_num's rows modulo a prime, which suffices (a pivot minor that is nonzero
modulo the prime is nonzero); the prime may make a point look special that is not, never the
other way round.
"""

from dataclasses import dataclass
from fractions import Fraction
from math import lcm

from . import multivariate
from .combinations import Coefficient
from .export import BITS, DIGITS, integral_text
from .invariants import Polynomial
from .limits import FLINT_POLY_LIMIT, CoefficientError
from .laporta import coefficient_terms, residues
from .targets import Modular, MultiExact, PoleError, reduce_target, rows_in_d


@dataclass(frozen=True)
class Point:
    """Values of some of a system's variables (names in the system's order, Fractions) and the
    variables left symbolic."""
    names: tuple
    values: tuple
    remaining: tuple

    def value(self, name):
        return dict(zip(self.names, self.values)).get(name)

    def text(self):
        """d = 37/10, s = -3."""
        return ", ".join(f"{name} = {value}" for name, value in zip(self.names, self.values))


def make_point(at, variables):
    """The Point of at ({name: Fraction}) among variables (d first)."""
    names = tuple(name for name in variables if name in at)
    return Point(names, tuple(at[name] for name in names),
                 tuple(name for name in variables if name not in at))


def values_problem(at, family, prime):
    """What keeps at ({name: Fraction}) from being values of the family's variables that the check
    modulo prime can take, or None: a name that is no variable, a value that meets the prime."""
    variables = ("d", *family.invariants)
    unknown = [name for name in at if name not in variables]
    if unknown:
        are = "is no variable" if len(unknown) == 1 else "are no variables"
        return f"{', '.join(unknown)} {are} of the {family.name} family ({', '.join(variables)})"
    met = [f"{name} = {value}" for name, value in at.items()
           if value and (value.numerator % prime == 0 or value.denominator % prime == 0)]
    if met:
        return (f"{'; '.join(met)}: a multiple of {prime} or a fraction over one, which modulo "
                f"{prime}, the prime of the check, is another value or none; give another value")
    return None


def coefficient_dicts(system):
    """The system's distinct coefficients as {(power of d, *powers of the invariants): c}."""
    if system.generated is not None and system.family.invariants:
        return system.generated.coefficient_terms()
    n_invariants = len(system.family.invariants)
    return [coefficient_terms(poly, n_invariants) for poly in system.distinct_coefficients()]


def substituted_coefficients(system, point):
    """The distinct coefficients with the point's values put in, each as {exponents of the
    remaining variables: int} (empty where it vanishes there), all scaled by one positive integer
    that clears every denominator."""
    variables = system.variables
    fixed = [variables.index(name) for name in point.names]
    kept = [variables.index(name) for name in point.remaining]
    dicts = coefficient_dicts(system)
    top = [0] * len(variables)
    for terms in dicts:
        for exponents in terms:
            for v in fixed:
                if exponents[v] > top[v]:
                    top[v] = exponents[v]
    # powers[v][e] = a^e b^(top - e) for the value a/b of variable v
    powers = {}
    for v, value in zip(fixed, point.values):
        a, b = value.numerator, value.denominator
        powers[v] = [a ** e * b ** (top[v] - e) for e in range(top[v] + 1)]
    substituted = []
    for terms in dicts:
        total = {}
        for exponents, c in terms.items():
            for v in fixed:
                c *= powers[v][exponents[v]]
            if c:
                key = tuple(exponents[v] for v in kept)
                total[key] = total.get(key, 0) + c
        substituted.append({k: c for k, c in total.items() if c})
    return substituted


def substituted_equations(system, coefficients, make):
    """The system at a point, a coefficient being make(terms) of its substituted_coefficients;
    entries that vanish there are left out, and equations left empty."""
    values = [make(terms) if terms else None for terms in coefficients]
    if system.generated is not None:
        return system.generated.equations_with(values)
    index = {poly: n for n, poly in enumerate(system.distinct_coefficients())}
    equations = []
    for equation in system.equations:
        row = {k: values[index[poly]] for k, poly in equation.items()
               if values[index[poly]] is not None}
        if row:
            equations.append(row)
    return equations


def factor_at(factor, point, invariants):
    """A factor of targets.express (a rational, or a Polynomial in the invariants) at the point:
    a Fraction, or {exponents of the invariants that stay symbolic: Fraction} if it holds
    some."""
    if not isinstance(factor, Polynomial):
        return Fraction(factor)
    values = {name: point.value(name) for name in invariants}
    total = {}
    kept = [n for n, name in enumerate(invariants) if values[name] is None]
    for exponents, c in factor.terms:
        c = Fraction(c)
        for name, e in zip(invariants, exponents):
            if values[name] is not None:
                c *= values[name] ** e
        key = tuple(exponents[n] for n in kept)
        total[key] = total.get(key, 0) + c
    total = {k: c for k, c in total.items() if c}
    if not kept or not total:
        return Fraction(total.get((), 0))
    return total


def terms_at(terms, point, variables):
    """A polynomial {exponents over variables: int} at the point: {exponents of the variables
    that stay symbolic: Fraction}, without zero terms."""
    total = {}
    for exponents, c in terms.items():
        c = Fraction(c)
        kept = []
        for name, e in zip(variables, exponents):
            value = point.value(name)
            if value is None:
                kept.append(e)
            else:
                c *= value ** e
        key = tuple(kept)
        total[key] = total.get(key, 0) + c
    return {k: c for k, c in total.items() if c}


# ---- the exact stage ----------------------------------------------------------------------------

def exact_module_name(point, coefficients):
    """The module that solves the system at the point, of substituted_coefficients: veldra where
    d at most stays symbolic (its polynomials in one variable; integers where none stays) and
    every integer fits its 64 bits, veldra_multi otherwise. On whole systems veldra took half the
    time of veldra_multi for numbers and for d (bench/RESULTS.md)."""
    if set(point.remaining) <= {"d"} and all(-FLINT_POLY_LIMIT <= c < FLINT_POLY_LIMIT
                                               for terms in coefficients for c in terms.values()):
        return "veldra"
    return "veldra_multi"


def exact_equations(system, point, module, coefficients):
    """The system at the point with coefficients as module (exact_module_name's) takes them,
    from substituted_coefficients."""
    if module.__name__ == "veldra":
        def make(terms):
            coefficients = [0] * (max((e[0] if e else 0 for e in terms), default=0) + 1)
            for exponents, c in terms.items():
                coefficients[exponents[0] if exponents else 0] = c
            return module.FlintPoly(coefficients)
    elif point.remaining:
        remaining = list(point.remaining)

        def make(terms):
            return module.MultiPoly(remaining, terms)
    else:
        def make(terms):    # numbers too large for veldra, as constants in d (AtExact)
            return module.MultiPoly(["d"], {(0,): terms[()]})
    return substituted_equations(system, coefficients, make)


class AtExact(MultiExact):
    """Coefficients of reductions at a point: rational functions of the variables that stay
    symbolic (veldra_multi.MultiPoly pairs, as MultiExact gives them), or numbers where none
    stays (plain pairs of term tuples without exponents). Rows may be veldra's (FlintPoly in d or
    constants) or veldra_multi's over the remaining variables."""

    def __init__(self, poly_type, point, invariants, factored=False, form=None, threads=1):
        # veldra_multi needs a variable: where none stays, numbers are constants in d
        factored = factored and bool(point.remaining)
        super().__init__(poly_type, point.remaining or ("d",), factored,
                         form if factored else None, threads)
        self.point, self.invariants, self.names = point, tuple(invariants), tuple(point.remaining)
        self.zero = multivariate.zero(len(self.names))
        self.one = multivariate.one(len(self.names))

    def factor_pair(self, factor):
        if isinstance(factor, Coefficient):
            return self.coefficient_pair(factor)
        value = factor_at(factor, self.point, self.invariants)
        if not isinstance(value, dict):
            return value.numerator, value.denominator
        scale = lcm(*(c.denominator for c in value.values()))
        places = [self.variables.index(name) for name in self.invariants
                  if self.point.value(name) is None]
        terms = {}
        for exponents, c in value.items():
            full = [0] * len(self.variables)
            for place, e in zip(places, exponents):
                full[place] = e
            terms[tuple(full)] = int(c * scale)
        return self.poly_type(self.variables, terms), scale

    def coefficient_pair(self, coefficient):
        """A combination's coefficient at the point, as factor_pair gives factors; raises
        PoleError where its denominator vanishes there."""
        top, bottom = (terms_at(dict(poly), self.point, ("d", *self.invariants))
                       for poly in (coefficient.numerator, coefficient.denominator))
        if not bottom:
            raise PoleError(f"a combination's coefficient has a pole at {self.point.text()}")
        if not self.names:
            value = top.get((), 0) / bottom[()]
            return value.numerator, value.denominator
        scale = lcm(*(c.denominator for c in (*top.values(), *bottom.values())))
        return tuple(self.poly_type(self.variables, {e: int(c * scale) for e, c in terms.items()})
                     for terms in (top, bottom))

    def combination(self, combination):
        # a symmetry's factor may vanish at the point
        pairs = {k: self.factor_pair(factor) for k, factor in combination.items()}
        return {k: pair for k, pair in pairs.items() if not (isinstance(pair[0], int) and
                                                              pair[0] == 0)}

    def reduce_all(self, system, rows, targets):
        by_pivot = rows if isinstance(rows, dict) else dict(rows)
        sample = next((c for row in by_pivot.values() for c in row.values()), None)
        if sample is not None and type(sample).__module__ == "veldra":
            by_pivot = rows_in_d(system, by_pivot, targets, self.poly_type)
        reductions = super().reduce_all(system, by_pivot, targets)
        if not self.names:
            for reduction in reductions:
                if reduction.terms:
                    reduction.terms = [(i, self.number(c)) for i, c in reduction.terms]
        refuse_long_numbers(reductions)
        return reductions

    def number(self, value):
        """A coefficient, constant in the placeholder variable, as a pair of term tuples without
        exponents."""
        numerator, denominator = (dict(poly) for poly in multivariate.plain(value))
        return (((), numerator[(0,)]),), (((), denominator[(0,)]),)

    def is_one(self, value):
        numerator, denominator = multivariate.plain(value)
        return numerator == self.one[0] and multivariate.is_unit_denominator(denominator,
                                                                              len(self.names))

    def text(self, value):
        return multivariate.text(multivariate.plain(value), self.names)


def refuse_long_numbers(reductions):
    """CoefficientError if a coefficient holds an integer of more digits than Python writes as
    text (export.DIGITS): large values make such results, which could be neither printed nor
    read back."""
    for reduction in reductions:
        for indices, value in reduction.terms or ():
            numerator, denominator = multivariate.plain(value)
            if isinstance(denominator, multivariate.Product):
                polys = [numerator, (((), denominator.constant),),
                         *(f for f, _ in denominator.factors)]
            else:
                polys = [numerator, denominator]
            if any(abs(c).bit_length() > BITS for poly in polys for _, c in poly):
                raise CoefficientError(
                    f"at these values the coefficient of {integral_text(indices)} in "
                    f"{integral_text(reduction.indices)} has a number of over {DIGITS} digits, "
                    "which cannot be written out; give values of fewer digits")


# ---- the check ----------------------------------------------------------------------------------

def numeric_point(point, variables, rng, prime):
    """Residues modulo prime of every variable: the point's values, and random ones for the
    variables that stay symbolic."""
    return tuple(residues([point.value(name)], prime)[0] if name in point.names
                 else rng.randrange(prime) for name in variables)


def same_pivots(rows, generic_rows):
    return {pivot for pivot, _ in rows} == {pivot for pivot, _ in generic_rows}


def differing_targets(system, reductions, numeric_rows, numeric, point, prime):
    """The targets whose exact reductions at the point, evaluated modulo prime at the residues
    numeric (of every variable), differ from their reductions from veldra_num's rows there."""
    kept = [system.variables.index(name) for name in point.remaining]
    values = [numeric[v] for v in kept]
    field = Modular(prime, numeric)
    by_pivot = dict(numeric_rows)
    differing = []
    for reduction in reductions:
        if reduction.terms is None:
            continue
        expected = reduce_target(system, by_pivot, field, reduction.indices)
        found = {}
        for indices, coefficient in reduction.terms:
            value = multivariate.value_mod(multivariate.plain(coefficient), values, prime)
            if value is None:
                found = None    # a pole modulo prime: no value to compare
                break
            if value:
                found[indices] = value
        if found != dict(expected.terms or ()):
            differing.append(reduction.indices)
    return differing
