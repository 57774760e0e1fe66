"""Rational functions of several variables with integer coefficients, as the reductions files and
their readers hold them (standard library only), and their text.

A polynomial is a tuple of terms (exponents, coefficient), one exponent per variable, nonzero
integer coefficients, leading term first (lexicographic, the first variable most significant);
zero is (). A coefficient is (numerator, denominator); veldra-reduce writes it in lowest terms:
numerator and denominator coprime, no common integer factor, the denominator's leading
coefficient positive, zero as ((), one). A rational function of d alone as the rational module
keeps it converts with of_univariate.

A denominator may also be kept factored, as a Product: constant * factor1^power1 * ..., the
factors irreducible, primitive, with positive leading coefficients, the constant positive; in the
compact form the numerator is a Product too, its constant of either sign (0 for zero). And
veldra-reduce keeps its results' polynomials as veldra_multi.MultiPoly objects until they are
written; plain() turns such a coefficient into the tuples above.
"""

import re
from collections import namedtuple
from fractions import Fraction
from functools import lru_cache
from itertools import chain
from math import gcd

Product = namedtuple("Product", "constant factors")   # factors: ((poly, power), ...)
# What the text of a coefficient is made of (features(), or veldra_multi.coefficients_text from
# MultiPoly objects): whether the numerator's leading coefficient is negative, its text and its
# negation's, its number of terms, whether it is a constant, the denominator's text (a Product's
# as product_text writes it), whether that is 1 and whether a constant.
Features = namedtuple("Features", "negative top top_negated top_terms top_is_constant bottom "
                                  "bottom_is_one bottom_is_constant")


def poly_terms(poly):
    """A polynomial as its tuple of terms, from a MultiPoly too."""
    return poly if isinstance(poly, tuple) else tuple(poly.get_terms().items())


def plain(value):
    """A coefficient with MultiPoly polynomials as tuples of terms (the same tuple if it has none)."""
    numerator, denominator = value
    if all(isinstance(f, tuple) for f, _ in _polys(value)):
        return value
    return _plain_part(numerator), _plain_part(denominator)


def _plain_part(part):
    if isinstance(part, Product):
        return Product(part.constant, tuple((poly_terms(f), power) for f, power in part.factors))
    return poly_terms(part)


def _polys(value):
    """(polynomial, power) of a coefficient's numerator and denominator, a Product's factors."""
    for part in value:
        if isinstance(part, Product):
            yield from part.factors
        else:
            yield part, 1


def monomial_term(product, n_variables):
    """(term, others) of a Product: its constant and the factors of one term (single variables) as
    one term (exponents, constant), and the other factors, in order."""
    exponents, others = [0] * n_variables, []
    for poly, power in product.factors:
        if len(poly) == 1:
            exponents = [e + f * power for e, f in zip(exponents, poly[0][0])]
        else:
            others.append((poly, power))
    return (tuple(exponents), product.constant), tuple(others)


def from_monomial_term(term, others):
    """The Product of monomial_term's (term, others): a factor for each variable of the term."""
    exponents, constant = term
    n = len(exponents)
    variables = tuple(((((tuple(int(i == v) for i in range(n))), 1),), e)
                      for v, e in enumerate(exponents) if e)
    return Product(constant, variables + tuple(others))


def multiply(left, right):
    """The product of two polynomials as tuples of terms."""
    total = {}
    for a, c in left:
        for b, e in right:
            key = tuple(x + y for x, y in zip(a, b))
            total[key] = total.get(key, 0) + c * e
    return tuple(sorted(((k, c) for k, c in total.items() if c), reverse=True))


def expanded(denominator, n_variables):
    """A denominator as one polynomial, a Product multiplied out."""
    if not isinstance(denominator, Product):
        return denominator
    total = (((0,) * n_variables, denominator.constant),)
    for poly, power in denominator.factors:
        for _ in range(power):
            total = multiply(total, poly)
    return total


def unit(n_variables):
    """The polynomial 1."""
    return (((0,) * n_variables, 1),)


def zero(n_variables):
    return (), unit(n_variables)


def one(n_variables):
    return unit(n_variables), unit(n_variables)


def invariant_degree(poly):
    """The degree of a polynomial in the variables after d if it is homogeneous in them, else
    None."""
    degrees = {sum(exponents[1:]) for exponents, _ in poly}
    return degrees.pop() if len(degrees) == 1 else None


def of_univariate(value):
    """A rational function of d as coefficient lists (lowest degree first) in this form."""
    return tuple(tuple([((power,), c) for power, c in
                        zip(range(len(poly) - 1, -1, -1), reversed(poly)) if c])
                 for poly in value)


def is_constant(poly):
    return all(not any(exponents) for exponents, _ in poly)


def form_problem(value, n_variables):
    """What keeps (numerator, denominator), with n_variables natural exponents in every term,
    from the form veldra-reduce writes, or None. That the two are coprime is not checked here."""
    numerator, denominator = value
    if isinstance(denominator, Product):
        return product_problem(numerator, denominator, n_variables)
    for name, poly in (("numerator", numerator), ("denominator", denominator)):
        problem = terms_problem(poly, name)
        if problem:
            return problem
    if not denominator:
        return "the denominator is zero"
    if not numerator and denominator != unit(n_variables):
        return "zero is written 0/1"
    if denominator[0][1] < 0:
        return "the leading coefficient of the denominator is negative"
    if gcd(*(c for _, c in numerator + denominator)) != 1:
        return "numerator and denominator have a common integer factor"
    return None


def terms_problem(poly, name):
    if any(c == 0 for _, c in poly):
        return f"a zero coefficient in the {name}"
    if any(a <= b for (a, _), (b, _) in zip(poly, poly[1:])):
        return f"the terms of the {name} are not in decreasing order, leading term first"
    return None


def product_problem(numerator, denominator, n_variables):
    """form_problem for a factored denominator."""
    problem = terms_problem(numerator, "numerator")
    if problem:
        return problem
    if denominator.constant <= 0:
        return "the constant of the denominator is not positive"
    for n, (poly, power) in enumerate(denominator.factors, 1):
        name = f"denominator's factor {n}"
        problem = terms_problem(poly, name)
        if problem:
            return problem
        if power < 1:
            return f"the power of the {name} is below 1"
        if is_constant(poly):
            return f"the {name} is a constant"
        if poly[0][1] < 0:
            return f"the leading coefficient of the {name} is negative"
        if gcd(*(c for _, c in poly)) != 1:
            return f"the {name} has a common integer factor"
    if not numerator and denominator != Product(1, ()):
        return "zero is written 0/1"
    if gcd(denominator.constant, *(c for _, c in numerator)) != 1:
        return "numerator and denominator have a common integer factor"
    return None


# ---- values -------------------------------------------------------------------------------------

def evaluate(poly, values):
    """The polynomial at values, one rational per variable."""
    total = Fraction(0)
    for exponents, c in poly:
        term = Fraction(c)
        for value, power in zip(values, exponents):
            term *= Fraction(value) ** power
        total += term
    return total


def _top_powers(value, n_variables):
    """The highest power of each variable in numerator or denominator."""
    numerator, denominator = value
    columns = list(zip(*(exponents for exponents, _ in chain(numerator, denominator))))
    return [max(column) for column in columns] if columns else [0] * n_variables


def _bits(n):
    """Bits that powers of n grow by per factor: none for 0 and +-1."""
    return 0 if -1 <= n <= 1 else abs(n).bit_length()


def _is_univariate(value):
    """True for a rational function of d as the rational module keeps it (coefficient lists)."""
    return type(value[1]) is tuple and bool(value[1]) and type(value[1][0]) is int


def value_bits(value, values, cache=None):
    """A bound on the bits of the integers value_at computes (so of the numerator and
    denominator of its result): a check before an evaluation that large values or powers would
    make too long. cache as for value_at. value may be a rational function of d as coefficient
    lists too, bounded as its of_univariate form is."""
    values = _fractions(values)
    numerator, denominator = value
    if _is_univariate(value):
        growth = (max(len(numerator), len(denominator)) - 1) * max(
            _bits(values[0].numerator), _bits(values[0].denominator))
        sizes = [_bits(max(max(poly), -min(poly))) + (len(poly) - poly.count(0)).bit_length()
                 for poly in value if poly]
        return max(sizes) + growth
    if isinstance(numerator, Product):
        return max(_product_bits(numerator, values, cache),
                   _product_bits(denominator, values, cache))
    if isinstance(denominator, Product):
        return max(value_bits((numerator, ()), values),
                   _product_bits(denominator, values, cache))
    growth = sum(top * max(_bits(v.numerator), _bits(v.denominator))
                 for top, v in zip(_top_powers(value, len(values)), values))
    # _bits grows with |c|: the largest coefficient of each polynomial decides.
    sizes = []
    for poly in value:
        if poly:
            coefficients = [c for _, c in poly]
            sizes.append(_bits(max(max(coefficients), -min(coefficients))) +
                         len(poly).bit_length())
    return max(sizes) + growth if sizes else 0


def _key(poly):
    """A factor's key in a cache of values: a small one by its terms (the factored denominators of
    version 2 repeat them in separate objects), a large one by its identity (a compact table's
    are shared objects; hashing them again would cost what evaluating them does)."""
    return poly if len(poly) <= 8 else id(poly)


def _fractions(values):
    """The values as Fractions (the same list if they are)."""
    return values if all(type(v) is Fraction for v in values) else [Fraction(v) for v in values]


def _product_bits(product, values, cache=None):
    """value_bits of a Product's value; cache, a dict, keeps each factor's (_key)."""
    total = _bits(product.constant)
    for poly, power in product.factors:
        key = _key(poly)
        if cache is None or key not in cache:
            bits = value_bits(((), poly), values)
            if cache is None:
                total += power * bits
                continue
            cache[key] = bits
        total += power * cache[key]
    return total


def _product_at(product, values, cache=None):
    """A Product's value as (numerator, denominator) whole numbers, not in lowest terms; cache,
    a dict, keeps each factor's (_key)."""
    top, bottom = product.constant, 1
    for poly, power in product.factors:
        key = _key(poly)
        if cache is None or key not in cache:
            factor = value_at((poly, unit(len(values))), values)
            factor = factor.numerator, factor.denominator
            if cache is not None:
                cache[key] = factor
        else:
            factor = cache[key]
        top *= factor[0] ** power
        bottom *= factor[1] ** power
    return top, bottom


def _univariate_at(value, x):
    """A rational function of d as coefficient lists at x, by Horner's rule on whole numbers:
    each list's value times the denominator of x to its degree."""
    p, q = x.numerator, x.denominator

    def cleared(poly):
        total, scale = 0, 1
        for c in reversed(poly):
            total = total * p + c * scale
            scale *= q
        return total, len(poly) - 1

    (top, m), (bottom, n) = cleared(value[0]), cleared(value[1])
    if bottom == 0:
        raise ZeroDivisionError("a pole")
    # top / q^m over bottom / q^n
    return Fraction(top * q ** max(n - m, 0), bottom * q ** max(m - n, 0))


def value_at(value, values, cache=None):
    """The rational function at values; ZeroDivisionError at a pole. Numerator and denominator
    are both multiplied by the product of the values' denominators to their highest powers, so
    that all but the last step is integer arithmetic. cache, a dict for one set of values,
    keeps the values of a compact coefficient's factors for the others that share them."""
    if _is_univariate(value):
        x = values[0]
        return _univariate_at(value, x if type(x) is Fraction else Fraction(x))
    values = _fractions(values)
    numerator, denominator = value
    if isinstance(numerator, Product):
        (a, b), (c, e) = _product_at(numerator, values, cache), \
            _product_at(denominator, values, cache)
        if c == 0:
            raise ZeroDivisionError("a pole")
        return Fraction(a * e, b * c)
    if isinstance(denominator, Product):
        top, bottom = _product_at(denominator, values, cache)
        if top == 0:
            raise ZeroDivisionError("a pole")
        value = value_at((numerator, unit(len(values))), values)
        return Fraction(value.numerator * bottom, value.denominator * top)
    tops = _top_powers(value, len(values))
    # factors[i][e] = numerator^e denominator^(top - e) of variable i: a term's factors are
    # looked up, not made, and made only for the powers that occur.
    factors = [{} for _ in values]

    def factor(i, e):
        table = factors[i]
        if e not in table:
            v = values[i]
            table[e] = v.numerator ** e * v.denominator ** (tops[i] - e)
        return table[e]

    def cleared(poly):
        total = 0
        for exponents, c in poly:
            for i, e in enumerate(exponents):
                c *= factors[i].get(e) or factor(i, e)
            total += c
        return total

    numerator, denominator = value
    bottom = cleared(denominator)
    if bottom == 0:
        raise ZeroDivisionError("a pole")
    return Fraction(cleared(numerator), bottom)


def evaluate_mod(poly, point, prime):
    """The polynomial at point (one residue per variable) modulo prime."""
    total = 0
    for exponents, c in poly:
        term = c
        for value, power in zip(point, exponents):
            term = term * pow(value, power, prime) % prime
        total += term
    return total % prime


def value_mod(value, point, prime):
    """The rational function at point modulo prime; None where its denominator vanishes."""
    numerator, denominator = (_part_mod(part, point, prime) for part in value)
    if denominator == 0:
        return None
    return numerator * pow(denominator, -1, prime) % prime


def _part_mod(part, point, prime):
    if not isinstance(part, Product):
        return evaluate_mod(part, point, prime)
    total = part.constant % prime
    for poly, power in part.factors:
        total = total * pow(evaluate_mod(poly, point, prime), power, prime) % prime
    return total


# ---- text ---------------------------------------------------------------------------------------

def monomial_text(exponents, variables):
    return "*".join(name if power == 1 else f"{name}^{power}"
                    for name, power in zip(variables, exponents) if power)


@lru_cache(maxsize=1 << 16)
def _monomial(exponents, variables):
    """monomial_text, once for each monomial met: large polynomials repeat theirs."""
    return monomial_text(exponents, variables)


def poly_text(poly, variables):
    """A polynomial as text, leading term first: 3*d^2*s - t + 5."""
    if not poly:
        return "0"
    variables = tuple(variables)
    pieces = []
    for exponents, c in poly:
        monomial, size = _monomial(exponents, variables), abs(c)
        body = str(size) if not monomial else monomial if size == 1 else f"{size}*{monomial}"
        if pieces:
            pieces.append((" - " if c < 0 else " + ") + body)
        else:
            pieces.append(("-" if c < 0 else "") + body)
    return "".join(pieces)


def features(value, variables):
    """The Features of a coefficient's text."""
    numerator, denominator = value
    if isinstance(numerator, Product):
        negative = numerator.constant < 0
        top = product_text(numerator, variables)
        negated = product_text(numerator._replace(constant=-numerator.constant), variables) \
            if negative else top
        alone = numerator.constant in (1, -1) and [p for _, p in numerator.factors] == [1]
        # A product needs no brackets as a factor; one factor alone is written expanded.
        terms = len(numerator.factors[0][0]) if alone else 1
        return Features(negative, top, negated, terms, not numerator.factors,
                        denominator_text(denominator, variables),
                        is_unit_denominator(denominator, len(variables)),
                        is_constant_denominator(denominator))
    negative = bool(numerator) and numerator[0][1] < 0
    top = poly_text(numerator, variables)
    negated = poly_text(tuple((e, -c) for e, c in numerator), variables) if negative else top
    return Features(negative, top, negated, len(numerator), is_constant(numerator),
                    denominator_text(denominator, variables),
                    is_unit_denominator(denominator, len(variables)),
                    is_constant_denominator(denominator))


def text(value, variables):
    """A rational function (or its Features) as (numerator) / (denominator), without brackets
    where none are needed: around a numerator of one term (s/2, -13/17600), a constant
    denominator or one that is a power of a variable (t^2); "/" is spaced where a side has them."""
    f = value if isinstance(value, Features) else features(value, variables)
    top = f"({f.top})" if f.top_terms > 1 else f.top
    if f.bottom_is_one:
        return top
    bare = f.bottom_is_constant or _POWER.fullmatch(f.bottom)
    bottom = f.bottom if bare else f"({f.bottom})"
    return f"{top}/{bottom}" if bare and f.top_terms <= 1 else f"{top} / {bottom}"


# A denominator written without brackets after "/": a variable or a power of one.
_POWER = re.compile(r"[A-Za-z_]\w*(\^\d+)?")


def signed(value, variables):
    """(negative, text) of a rational function (or its Features), its sign taken out of a
    numerator of one term, for a sum written "a - 13/17600 * I(...)"."""
    f = value if isinstance(value, Features) else features(value, variables)
    if f.negative and f.top_terms == 1:
        return True, text(f._replace(negative=False, top=f.top_negated), variables)
    return False, text(f, variables)


def product_text(product, variables):
    """A factored polynomial as text: 8*m2*s^5*(d - 8)^2*(s*t - m2*s - m2*t)^4; one factor alone
    as the expanded polynomial is written (its negation, too, for a constant -1)."""
    if product.constant in (1, -1) and [power for _, power in product.factors] == [1]:
        poly = product.factors[0][0]
        if product.constant == -1:
            poly = tuple((e, -c) for e, c in poly)
        return poly_text(poly, variables)
    parts = [] if product.constant == 1 and product.factors else \
        ["-"] if product.constant == -1 and product.factors else [str(product.constant)]
    for poly, power in product.factors:
        body = poly_text(poly, variables)
        if len(poly) > 1 or poly[0][1] != 1:
            body = f"({body})"
        parts.append(body if power == 1 else f"{body}^{power}")
    if parts[0] == "-":
        return "-" + "*".join(parts[1:])
    return "*".join(parts)


def denominator_text(denominator, variables):
    """A denominator, expanded or factored, as text."""
    if isinstance(denominator, Product):
        return product_text(denominator, variables)
    return poly_text(denominator, variables)


def is_constant_denominator(denominator):
    if isinstance(denominator, Product):
        return not denominator.factors
    return is_constant(denominator)


def is_unit_denominator(denominator, n_variables):
    if isinstance(denominator, Product):
        return denominator == Product(1, ())
    return denominator == unit(n_variables)
