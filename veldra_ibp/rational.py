"""Rational functions of d with rational coefficients, exact, as pairs of integer coefficient
lists (lowest degree first): what the coefficients of an exact reduction are.

A coefficient (numerator, denominator) is kept in lowest terms: coprime integer polynomials, no
common integer factor, the denominator's leading coefficient positive; zero is ([], [1]).
"""

from fractions import Fraction
from math import gcd

ZERO = ((), (1,))
ONE = ((1,), (1,))


def _trim(poly):
    poly = list(poly)
    while poly and poly[-1] == 0:
        poly.pop()
    return poly


def _add(left, right):
    size = max(len(left), len(right))
    return _trim([(left[i] if i < len(left) else 0) + (right[i] if i < len(right) else 0)
                  for i in range(size)])


def _mul(left, right):
    if not left or not right:
        return []
    product = [0] * (len(left) + len(right) - 1)
    for i, a in enumerate(left):
        if a:
            for j, b in enumerate(right):
                product[i + j] += a * b
    return _trim(product)


def _divmod(numerator, denominator):
    """Quotient and remainder over the rationals."""
    remainder = [Fraction(c) for c in _trim(numerator)]
    quotient = [Fraction(0)] * max(len(remainder) - len(denominator) + 1, 1)
    while len(remainder) >= len(denominator):
        shift = len(remainder) - len(denominator)
        factor = remainder[-1] / denominator[-1]
        quotient[shift] = factor
        for i, c in enumerate(denominator):
            remainder[shift + i] -= factor * c
        remainder = _trim(remainder)
    return _trim(quotient), remainder


def _gcd(left, right):
    left, right = _trim(left), _trim(right)
    while right:
        left, right = right, _divmod(left, right)[1]
    return left


def lowest_terms(numerator, denominator):
    """numerator / denominator (integer or rational coefficient lists) in lowest terms."""
    numerator, denominator = _trim(numerator), _trim(denominator)
    if not denominator:
        raise ZeroDivisionError("rational function with denominator 0")
    if not numerator:
        return ZERO
    common = _gcd(numerator, denominator)
    numerator = _divmod(numerator, common)[0]
    denominator = _divmod(denominator, common)[0]
    scale = 1
    for c in numerator + denominator:
        c = Fraction(c)
        scale = scale * c.denominator // gcd(scale, c.denominator)
    numerator = [int(c * scale) for c in numerator]
    denominator = [int(c * scale) for c in denominator]
    content = 0
    for c in numerator + denominator:
        content = gcd(content, c)
    sign = -1 if denominator[-1] < 0 else 1
    return (tuple(sign * c // content for c in numerator),
            tuple(sign * c // content for c in denominator))


def add(left, right):
    (a, b), (c, e) = left, right
    return lowest_terms(_add(_mul(a, e), _mul(c, b)), _mul(b, e))


def scale(value, factor):
    """value times a rational number."""
    factor = Fraction(factor)
    numerator, denominator = value
    return lowest_terms([c * factor.numerator for c in numerator],
                        [c * factor.denominator for c in denominator])


def ratio(numerator, denominator):
    """numerator / denominator for two integer polynomials, in lowest terms."""
    return lowest_terms(numerator, denominator)


def evaluate_mod(poly, d, prime):
    """The integer polynomial at d modulo prime."""
    value = 0
    for c in reversed(poly):
        value = (value * d + c) % prime
    return value


def value_mod(value, d, prime):
    """A rational function at d modulo prime; None where its denominator vanishes there."""
    numerator, denominator = value
    bottom = evaluate_mod(denominator, d, prime)
    if bottom == 0:
        return None
    return evaluate_mod(numerator, d, prime) * pow(bottom, -1, prime) % prime
