"""Linear combinations of integrals as targets: `2*I(1,1,1,1) - s/(d-4)*I(2,1,1,1)`.

A line of a targets file that is no plain list of indices is read as a combination: a sum of
integrals I(a1,...,aN) with coefficients rational in d and the family's invariants, written with
numbers, names, + - * / ^ (a whole power) and parentheses. Its reduction is the sum of each
coefficient times the reduction of its integral, collected per master; its name in every output
is its text as written.

The reading is a descent like that of invariants.parse_linear, which takes linear kinematic values
only; here products and quotients of d and the invariants are what a coefficient is made of, and
an integral must appear linearly. Standard library only: veldra-results reads the names back.
"""

import re
from dataclasses import dataclass, field
from fractions import Fraction
from math import lcm

from .invariants import MAX_DIGITS, MAX_NESTING, Polynomial

_TOKEN = re.compile(r"\s*(?:(?P<integral>I\s*\((?P<indices>[^()]*)\))|(?P<number>\d+)|"
                    r"(?P<name>[A-Za-z_]\w*)|(?P<op>[-+*/^()])|(?P<bad>\S))", re.ASCII)
# Bounds on a coefficient as it is read, far past what a reduction needs: the degree in each
# variable (that of the reductions files' reader) and the terms of a polynomial.
MAX_DEGREE = 1000
MAX_TERMS = 10_000
MAX_BITS = int(MAX_DIGITS * 3.3219280948873626)     # log2(10)


class CombinationError(ValueError):
    """A line that is no combination of integrals; the message is one line."""


# ---- coefficients ------------------------------------------------------------------------------

@dataclass(frozen=True)
class Coefficient:
    """numerator / denominator, polynomials in the variables (d first) as {exponents: int}
    items, not necessarily in lowest terms; the denominator is not zero."""
    numerator: tuple
    denominator: tuple

    def times(self, factor):
        """self times a factor of targets.express: a rational number or a Polynomial in the
        invariants."""
        if isinstance(factor, Polynomial):
            scale = factor.denominator
            poly = tuple(((0, *e), int(c * scale)) for e, c in factor.terms)
            return Coefficient(_mul(self.numerator, poly), _scaled(self.denominator, scale))
        factor = Fraction(factor)
        return Coefficient(_scaled(self.numerator, factor.numerator),
                           _scaled(self.denominator, factor.denominator))

    def __add__(self, other):
        if self.denominator == other.denominator:
            return Coefficient(_add(self.numerator, other.numerator), self.denominator)
        return Coefficient(_add(_mul(self.numerator, other.denominator),
                                _mul(other.numerator, self.denominator)),
                           _mul(self.denominator, other.denominator))

    def __bool__(self):
        return bool(self.numerator)

    def value_mod(self, point, prime):
        """The value at point (a residue per variable) modulo prime; None at a pole."""
        bottom = _evaluate_mod(self.denominator, point, prime)
        if bottom == 0:
            return None
        return _evaluate_mod(self.numerator, point, prime) * pow(bottom, -1, prime) % prime

    def polys(self, poly_type, variables):
        """(numerator, denominator) as poly_type (veldra_multi.MultiPoly) in variables."""
        return tuple(poly_type(list(variables), dict(poly)) for poly in
                     (self.numerator, self.denominator))

    def univariate(self):
        """(numerator, denominator) as coefficient lists in d, lowest degree first."""
        return tuple(_coefficient_list(poly) for poly in (self.numerator, self.denominator))


def _scaled(poly, factor):
    return tuple((e, c * factor) for e, c in poly) if factor else ()


def _add(left, right):
    total = dict(left)
    for e, c in right:
        total[e] = total.get(e, 0) + c
    return tuple(sorted(((e, c) for e, c in total.items() if c), reverse=True))


def _mul(left, right):
    total = {}
    for a, c in left:
        for b, e in right:
            key = tuple(x + y for x, y in zip(a, b))
            total[key] = total.get(key, 0) + c * e
    return tuple(sorted(((k, c) for k, c in total.items() if c), reverse=True))


def _evaluate_mod(poly, point, prime):
    total = 0
    for exponents, c in poly:
        term = c % prime
        for value, power in zip(point, exponents):
            term = term * pow(value, power, prime) % prime
        total += term
    return total % prime


def _coefficient_list(poly):
    coefficients = [0] * (max((e for (e,), _ in poly), default=-1) + 1)
    for (power,), c in poly:
        coefficients[power] = c
    return tuple(coefficients)


# ---- combinations ------------------------------------------------------------------------------

@dataclass(frozen=True)
class Combination:
    """A target that is a sum of coefficient * I(indices): text as written (its name), parts
    ((indices, Coefficient), ...) in the order written, an integral named twice once."""
    text: str
    parts: tuple = field(default=(), compare=False)

    @property
    def integrals(self):
        return [indices for indices, _ in self.parts]


def is_combination(target):
    return isinstance(target, Combination)


def target_text(target, integral=None):
    """A target's name: a combination's text, an integral's I(a1,...,aN) (or integral(indices)
    where given)."""
    if isinstance(target, Combination):
        return target.text
    return integral(target) if integral else "I(" + ",".join(map(str, target)) + ")"


def written_with(text, integral):
    """A combination's text with each I(a1,...,aN) written as integral(indices) gives it."""
    return re.sub(r"I\s*\(([^()]*)\)",
                  lambda match: integral(_indices(match.group(1), match.group(0))), text)


def parse(text, names, n_lines=None):
    """The Combination written in text, coefficients in the variables names (d first), each
    integral of n_lines indices if given. CombinationError (one line) for anything else."""
    text = text.strip()
    tokens = _tokens(text)
    if not tokens:
        raise CombinationError("the combination is empty")
    depth = 0
    for _, item in tokens:
        depth += (item == "(") - (item == ")")
        if depth > MAX_NESTING:
            raise CombinationError(f"parentheses nested more than {MAX_NESTING} deep")
    reader = _Reader(tokens, tuple(names), n_lines)
    total = reader.sum()
    if reader.position < len(tokens):
        raise CombinationError("')' without its '('")
    scalar = total.pop(None, None)
    if scalar:
        raise CombinationError("a term without an integral")
    if not total:
        raise CombinationError("no integral I(a1,...,aN) in it")
    parts = tuple((indices, _integral_coefficient(value)) for indices, value in total.items())
    return Combination(text, tuple((i, c) for i, c in parts if c))


def _integral_coefficient(value):
    """A quotient with rational coefficients as one with integers."""
    numerator, denominator = value
    scale = lcm(*(Fraction(c).denominator for _, c in numerator + denominator))
    return Coefficient(tuple((e, int(c * scale)) for e, c in numerator),
                       tuple((e, int(c * scale)) for e, c in denominator))


def _tokens(text):
    found = []
    for match in _TOKEN.finditer(text):
        kind = match.lastgroup
        if kind == "bad":
            raise CombinationError(f"{match.group(kind)!r} is not read (a combination is like "
                                   "'2*I(1,1,1,1) - s/(d-4)*I(2,1,1,1)')")
        if kind == "integral":
            found.append((kind, _indices(match.group("indices"), match.group(kind))))
        else:
            found.append((kind, match.group(kind)))
    return found


def _indices(body, written):
    try:
        return tuple(int(a) for a in body.split(","))
    except ValueError:
        raise CombinationError(f"{written!r}: the indices of an integral are whole numbers, "
                               "comma-separated") from None


# A value being read: {indices or None: (numerator, denominator)}, None for the part without
# an integral; numerator and denominator polynomials as in Coefficient, rational coefficients.

def _constant(n_variables, c):
    return (((0,) * n_variables, c),) if c else ()


class _Reader:
    """Reads tokens by descent: a sum of terms, a term a product of factors, a factor a power
    of a number, a name, an integral or a sum in parentheses."""

    def __init__(self, tokens, names, n_lines):
        self.tokens, self.names, self.n_lines = tokens, names, n_lines
        self.position = 0
        self.one = _constant(len(names), 1)

    def _peek(self):
        return self.tokens[self.position] if self.position < len(self.tokens) else (None, None)

    def _scalar(self, value):
        return {None: value}

    def sum(self):
        total, first = {}, True
        while True:
            kind, item = self._peek()
            sign = 1
            if (kind, item) in (("op", "+"), ("op", "-")):
                sign = -1 if item == "-" else 1
                self.position += 1
            elif not first:
                if kind is None or item == ")":
                    return total
                raise CombinationError(f"'+' or '-' expected before {_shown(item)}")
            term = self.term()
            for key, (top, bottom) in term.items():
                value = (_scaled(top, sign), bottom)
                total[key] = _sum(total[key], value) if key in total else value
            first = False
            kind, item = self._peek()
            if kind is None or item == ")":
                return total

    def term(self):
        value = self.power()
        while self._peek() in (("op", "*"), ("op", "/")):
            divide = self._peek()[1] == "/"
            self.position += 1
            factor = self.power()
            if divide:
                if set(factor) != {None}:
                    raise CombinationError("a division by an integral")
                top, bottom = factor[None]
                if not top:
                    raise CombinationError("a division by zero")
                factor = {None: (bottom, top)}
            if set(value) != {None} and set(factor) != {None}:
                raise CombinationError("a product of integrals")
            if set(factor) == {None}:
                scale = factor[None]
                value = {k: _product(v, scale) for k, v in value.items()}
            else:
                scale = value[None]
                value = {k: _product(scale, v) for k, v in factor.items()}
        kind, item = self._peek()
        if kind is not None and item not in ("+", "-", ")"):
            raise CombinationError(f"'*' or '/' expected before {_shown(item)}")
        return value

    def power(self):
        value = self.factor()
        if self._peek() != ("op", "^"):
            return value
        self.position += 1
        kind, item = self._peek()
        if kind != "number":
            raise CombinationError("'^' takes a whole number")
        self.position += 1
        exponent = int(item) if len(item) <= 4 else MAX_DEGREE + 1
        if set(value) != {None}:
            raise CombinationError("a power of an integral")
        top, bottom = value[None]
        result = (self.one, self.one)
        for _ in range(min(exponent, MAX_DEGREE + 1)):
            result = _product(result, (top, bottom))
        return {None: result}

    def factor(self):
        kind, item = self._peek()
        if kind is None:
            raise CombinationError("a term is missing at the end")
        self.position += 1
        if kind == "integral":
            if self.n_lines is not None and len(item) != self.n_lines:
                raise CombinationError(f"{target_text(item)}: {len(item)} indices, but the family "
                                       f"has {self.n_lines} lines")
            return {item: (self.one, self.one)}
        if kind == "number":
            if len(item) > MAX_DIGITS:
                raise CombinationError(f"a number of more than {MAX_DIGITS} digits")
            return self._scalar((_constant(len(self.names), int(item)), self.one))
        if kind == "name":
            if item not in self.names:
                raise CombinationError(f"unknown name {item!r} (the variables are "
                                       f"{', '.join(self.names)}; an integral is I(a1,...,aN))")
            exponents = tuple(int(n == item) for n in self.names)
            return self._scalar((((exponents, 1),), self.one))
        if item == "(":
            value = self.sum()
            if self._peek() != ("op", ")"):
                raise CombinationError("a ')' is missing")
            self.position += 1
            return value
        raise CombinationError(f"{_shown(item)} out of place")


def _shown(item):
    return target_text(item) if isinstance(item, tuple) else repr(item)


def _sum(left, right):
    (a, b), (c, e) = left, right
    if b == e:
        return _add(a, c), b
    return _checked(_add(_multiplied(a, e), _multiplied(c, b))), _multiplied(b, e)


def _product(left, right):
    (a, b), (c, e) = left, right
    return _multiplied(a, c), _multiplied(b, e)


def _multiplied(left, right):
    """The product, refused before it is made where it could pass MAX_TERMS by far (its
    making takes time like len(left) * len(right))."""
    if len(left) * len(right) > MAX_TERMS * 100:
        raise CombinationError(f"a coefficient of more than {MAX_TERMS:,} terms")
    return _checked(_mul(left, right))


def _checked(poly):
    if len(poly) > MAX_TERMS:
        raise CombinationError(f"a coefficient of more than {MAX_TERMS:,} terms")
    if any(power > MAX_DEGREE for exponents, _ in poly for power in exponents):
        raise CombinationError(f"a coefficient of degree past {MAX_DEGREE}")
    if any(abs(c).bit_length() > MAX_BITS for _, c in poly):
        raise CombinationError(f"a coefficient with a number of more than {MAX_DIGITS} digits")
    return poly
