"""Rational functions of several variables with integer coefficients, as the reductions files and
their readers hold them (standard library only), and their text.

A polynomial is a tuple of terms (exponents, coefficient), one exponent per variable, nonzero
integer coefficients, leading term first (lexicographic, the first variable most significant);
zero is (). A coefficient is (numerator, denominator); veldra-reduce writes it in lowest terms:
numerator and denominator coprime, no common integer factor, the denominator's leading
coefficient positive, zero as ((), one). A rational function of d alone as the rational module
keeps it converts with of_univariate.
"""

from fractions import Fraction
from math import gcd


def unit(n_variables):
    """The polynomial 1."""
    return (((0,) * n_variables, 1),)


def zero(n_variables):
    return (), unit(n_variables)


def one(n_variables):
    return unit(n_variables), unit(n_variables)


def of_univariate(value):
    """A rational function of d as coefficient lists (lowest degree first) in this form."""
    return tuple(tuple(((power,), c) for power, c in reversed(list(enumerate(poly))) if c)
                 for poly in value)


def is_constant(poly):
    return all(not any(exponents) for exponents, _ in poly)


def form_problem(value, n_variables):
    """What keeps (numerator, denominator), with n_variables natural exponents in every term,
    from the form veldra-reduce writes, or None. That the two are coprime is not checked here."""
    numerator, denominator = value
    for name, poly in (("numerator", numerator), ("denominator", denominator)):
        if any(c == 0 for _, c in poly):
            return f"a zero coefficient in the {name}"
        if any(a <= b for (a, _), (b, _) in zip(poly, poly[1:])):
            return f"the terms of the {name} are not in decreasing order, leading term first"
    if not denominator:
        return "the denominator is zero"
    if not numerator and denominator != unit(n_variables):
        return "zero is written 0/1"
    if denominator[0][1] < 0:
        return "the leading coefficient of the denominator is negative"
    if gcd(*(c for _, c in numerator + denominator)) != 1:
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
    return [max((exponents[i] for exponents, _ in numerator + denominator), default=0)
            for i in range(n_variables)]


def _bits(n):
    """Bits that powers of n grow by per factor: none for 0 and +-1."""
    return 0 if -1 <= n <= 1 else abs(n).bit_length()


def value_bits(value, values):
    """A bound on the bits of the integers value_at computes (so of the numerator and
    denominator of its result): a check before an evaluation that large values or powers would
    make too long."""
    values = [Fraction(v) for v in values]
    growth = sum(top * max(_bits(v.numerator), _bits(v.denominator))
                 for top, v in zip(_top_powers(value, len(values)), values))
    return max((_bits(c) + len(poly).bit_length() + growth
                for poly in value for _, c in poly), default=0)


def value_at(value, values):
    """The rational function at values; ZeroDivisionError at a pole. Numerator and denominator
    are both multiplied by the product of the values' denominators to their highest powers, so
    that all but the last step is integer arithmetic."""
    values = [Fraction(v) for v in values]
    tops = _top_powers(value, len(values))
    powers = {}

    def power(base, exponent):
        if (base, exponent) not in powers:
            powers[base, exponent] = base ** exponent
        return powers[base, exponent]

    def cleared(poly):
        total = 0
        for exponents, c in poly:
            for v, e, top in zip(values, exponents, tops):
                c *= power(v.numerator, e) * power(v.denominator, top - e)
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
    numerator, denominator = value
    bottom = evaluate_mod(denominator, point, prime)
    if bottom == 0:
        return None
    return evaluate_mod(numerator, point, prime) * pow(bottom, -1, prime) % prime


# ---- text ---------------------------------------------------------------------------------------

def monomial_text(exponents, variables):
    return "*".join(name if power == 1 else f"{name}^{power}"
                    for name, power in zip(variables, exponents) if power)


def poly_text(poly, variables):
    """A polynomial as text, leading term first: 3*d^2*s - t + 5."""
    if not poly:
        return "0"
    parts = []
    for exponents, c in poly:
        monomial, size = monomial_text(exponents, variables), abs(c)
        body = str(size) if not monomial else monomial if size == 1 else f"{size}*{monomial}"
        parts.append(("-" if c < 0 else "+", body))
    text = ("-" if parts[0][0] == "-" else "") + parts[0][1]
    return text + "".join(f" {sign} {body}" for sign, body in parts[1:])


def text(value, variables):
    """A rational function as (numerator) / (denominator), without brackets where none are
    needed."""
    numerator, denominator = value
    top = poly_text(numerator, variables)
    if denominator == unit(len(variables)):
        return top if is_constant(numerator) else f"({top})"
    bottom = poly_text(denominator, variables)
    if is_constant(denominator):
        return f"{top}/{bottom}" if is_constant(numerator) else f"({top}) / {bottom}"
    return f"({top}) / ({bottom})"
