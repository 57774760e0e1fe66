"""Rational functions of d with rational coefficients, exact, as pairs of integer coefficient
lists (lowest degree first): what the coefficients of an exact reduction are.

A coefficient (numerator, denominator) is kept in lowest terms: coprime integer polynomials, no
common integer factor, the denominator's leading coefficient positive; zero is ([], [1]).
"""

import random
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


def _is_prime(n):
    """Miller-Rabin with the bases that decide it for every n below 3.3 * 10^24."""
    bases = (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41)
    if n < 2 or any(n % p == 0 for p in bases):
        return n in bases
    odd, twos = n - 1, 0
    while odd % 2 == 0:
        odd, twos = odd // 2, twos + 1
    for base in bases:
        x = pow(base, odd, n)
        if x in (1, n - 1):
            continue
        for _ in range(twos - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def _random_prime(rng):
    while True:
        candidate = rng.randrange(2**60, 2**61) | 1
        if _is_prime(candidate):
            return candidate


def _gcd_degree_mod(left, right, prime):
    """The degree of the gcd of two integer polynomials modulo prime (-1 if both vanish there)."""
    left, right = _trim(c % prime for c in left), _trim(c % prime for c in right)
    while right:
        inverse = pow(right[-1], -1, prime)
        while len(left) >= len(right):
            factor = left[-1] * inverse % prime
            shift = len(left) - len(right)
            for i, c in enumerate(right):
                left[shift + i] = (left[shift + i] - factor * c) % prime
            left = _trim(left)
        left, right = right, left
    return len(left) - 1


def coprime(left, right, rounds=2, primes=None):
    """True if two integer polynomials (coefficient lists) have no common factor of positive
    degree. Modulo a prime that divides at least one leading coefficient not, the gcd's degree is
    at least that of their gcd over the rationals: a constant gcd there proves them coprime. A
    common factor is taken to be real once `rounds` random primes of 61 bits all show one (for
    coprime polynomials of degree n with b-bit coefficients each prime does with probability
    below n (b + log2 n) / 2^54). Some n^2 operations on small numbers, where Euclid's algorithm
    over the rationals takes time like n^6. primes, a list, lends the random primes drawn before
    for other pairs and keeps those drawn here: a check of many pairs draws a few once, not some
    for each (drawing one takes longer than most checks)."""
    left, right = _trim(left), _trim(right)
    if not left or not right:
        return len(left) + len(right) == 1     # gcd(0, f) = f, a unit if a nonzero constant
    if len(left) == 1 or len(right) == 1:
        return True
    primes = [] if primes is None else primes
    rng = None
    shown = drawn = 0
    while shown < rounds:
        if drawn == len(primes):
            rng = rng or random.Random()
            primes.append(_random_prime(rng))
        prime = primes[drawn]
        drawn += 1
        if left[-1] % prime == 0 and right[-1] % prime == 0:
            continue
        if _gcd_degree_mod(left, right, prime) == 0:
            return True
        shown += 1
    return False


def is_lowest_terms(numerator, denominator, primes=None):
    """True if the integer polynomials numerator / denominator are in the form lowest_terms
    leaves them: no trailing zeros, the denominator's leading coefficient positive, no common
    integer factor, coprime (zero as ZERO); primes as for coprime."""
    if not denominator or denominator[-1] <= 0 or (numerator and numerator[-1] == 0):
        return False
    if not numerator:
        return tuple(denominator) == ZERO[1]
    if gcd(*numerator, *denominator) != 1:
        return False
    return coprime(numerator, denominator, primes=primes)


def _integral(poly):
    """A rational coefficient list times the lcm of its denominators: integers, the same roots."""
    poly = [Fraction(c) for c in poly]
    scale = 1
    for c in poly:
        scale = scale * c.denominator // gcd(scale, c.denominator)
    return [int(c * scale) for c in poly]


def lowest_terms(numerator, denominator):
    """numerator / denominator (integer or rational coefficient lists) in lowest terms."""
    numerator, denominator = _trim(numerator), _trim(denominator)
    if not denominator:
        raise ZeroDivisionError("rational function with denominator 0")
    if not numerator:
        return ZERO
    if not coprime(_integral(numerator), _integral(denominator)):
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
