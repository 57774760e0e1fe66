"""Kinematic values in a family's invariants: rational linear combinations like "s/2 - t/2 + 1"
read from a family file, and the polynomials in the invariants that the generator computes from
them.

A value is a number (int or Fraction) when it holds no invariant and a Polynomial otherwise, so
that a family without invariants, or the number parts of one with invariants, computes exactly as
with numbers alone. Polynomial arithmetic mixes with ints and Fractions.
"""

import re
from fractions import Fraction
from math import gcd, lcm

from .multivariate import monomial_text

_TOKEN = re.compile(r"\s*(?:(?P<number>\d+)|(?P<name>[A-Za-z_]\w*)|(?P<op>[-+*/^()])|(?P<bad>\S))",
                    re.ASCII)
# The most digits a number in a family file may have: far more than kinematics need, and below
# Python's limit on converting integers (4300 digits).
MAX_DIGITS = 1000
# Parentheses within parentheses at most, far more than a kinematic value needs: the reader
# descends once per level.
MAX_NESTING = 100


class Polynomial:
    """A polynomial of degree 1 or more in named variables, rational coefficients, immutable.

    terms: ((exponents, coefficient), ...) with one exponent per name, leading term first
    (lexicographic, the first name most significant); coefficients are ints where integral.
    Build it with polynomial(names, {exponents: coefficient}), which gives a number for a
    constant.
    """

    __slots__ = ("names", "terms")

    def __init__(self, names, terms):
        self.names, self.terms = names, terms

    # ---- arithmetic ---------------------------------------------------------------------------
    def _combine(self, other, sign):
        total = dict(self.terms)
        for exponents, coefficient in _terms_of(other, self.names):
            total[exponents] = total.get(exponents, 0) + sign * coefficient
        return polynomial(self.names, total)

    def __add__(self, other):
        return self._combine(other, 1) if _is_value(other) else NotImplemented

    __radd__ = __add__

    def __sub__(self, other):
        return self._combine(other, -1) if _is_value(other) else NotImplemented

    def __rsub__(self, other):
        return (-self)._combine(other, 1) if _is_value(other) else NotImplemented

    def __neg__(self):
        return Polynomial(self.names, tuple((e, -c) for e, c in self.terms))

    def __mul__(self, other):
        if not _is_value(other):
            return NotImplemented
        product = {}
        for e1, c1 in self.terms:
            for e2, c2 in _terms_of(other, self.names):
                exponents = tuple(map(sum, zip(e1, e2)))
                product[exponents] = product.get(exponents, 0) + c1 * c2
        return polynomial(self.names, product)

    __rmul__ = __mul__

    def __eq__(self, other):
        return isinstance(other, Polynomial) and (self.names, self.terms) == (other.names,
                                                                              other.terms)

    def __hash__(self):
        return hash((self.names, self.terms))

    # ---- integers and values ------------------------------------------------------------------
    @property
    def denominator(self):
        """The least common denominator of the coefficients (as for ints and Fractions)."""
        return lcm(*(Fraction(c).denominator for _, c in self.terms))

    def content(self):
        """The gcd of the coefficients of a polynomial with integer coefficients."""
        return gcd(*(c for _, c in self.terms))

    def evaluate_mod(self, values, prime):
        """The value modulo prime at values (one residue per name); integer coefficients."""
        total = 0
        for exponents, coefficient in self.terms:
            term = coefficient
            for value, power in zip(values, exponents):
                term = term * pow(value, power, prime) % prime
            total += term
        return total % prime

    def evaluate(self, values):
        """The exact value at values (one rational per name)."""
        total = Fraction(0)
        for exponents, coefficient in self.terms:
            term = Fraction(coefficient)
            for value, power in zip(values, exponents):
                term *= Fraction(value) ** power
            total += term
        return total

    def __repr__(self):
        return f"Polynomial({self.names!r}, {self.terms!r})"

    def __str__(self):
        parts = []
        for exponents, coefficient in self.terms:
            monomial, size = monomial_text(exponents, self.names), abs(Fraction(coefficient))
            body = str(size) if not monomial else monomial if size == 1 else f"{size}*{monomial}"
            parts.append(("-" if coefficient < 0 else "+", body))
        text = ("-" if parts[0][0] == "-" else "") + parts[0][1]
        return text + "".join(f" {sign} {body}" for sign, body in parts[1:])


def polynomial(names, terms):
    """The value of {exponents: coefficient}: a number if it is constant, else a Polynomial."""
    kept = {e: _plain(c) for e, c in terms.items() if c}
    if all(not any(e) for e in kept):
        return kept.get((0,) * len(names), 0)
    return Polynomial(tuple(names), tuple(sorted(kept.items(), reverse=True)))


def variable(names, name):
    """The invariant `name` as a Polynomial."""
    return polynomial(names, {tuple(int(n == name) for n in names): 1})


def as_integer(value):
    """An integral number as an int, a polynomial (with integer coefficients) as it is."""
    return value if isinstance(value, Polynomial) else int(value)


def number_or_polynomial(value):
    """A number as a Fraction, a Polynomial as it is."""
    return value if isinstance(value, Polynomial) else Fraction(value)


def _plain(c):
    return int(c) if isinstance(c, Fraction) and c.denominator == 1 else c


def _is_value(other):
    return isinstance(other, (int, Fraction, Polynomial))


def _terms_of(value, names):
    if isinstance(value, Polynomial):
        if value.names != names:
            raise ValueError(f"polynomials in {value.names} and {names} do not mix")
        return value.terms
    return (((0,) * len(names), value),) if value else ()


# ---- reading a linear combination ---------------------------------------------------------------

def parse_linear(text, names):
    """The rational linear combination of the invariants `names` and 1 written in text, like
    's/2 - t/2', '3/2*s + 1', 'm2' or '(s - t)/2': a number or a Polynomial. ValueError (one
    line) for an unknown name, a term of higher degree or text that is no such combination."""
    tokens = _tokens(text)
    if not tokens:
        raise ValueError(f"{text!r} is empty")
    if ("op", "^") in tokens:
        raise ValueError(f"{text!r} is not linear in the invariants: '^' raises to a power")
    depth = 0
    for _, item in tokens:
        depth += (item == "(") - (item == ")")
        if depth > MAX_NESTING:
            raise ValueError(f"{text[:40]!r}...: parentheses nested more than {MAX_NESTING} deep")
    reader = _Reader(tokens, text, names)
    total = reader.sum()
    if reader.position < len(tokens):  # only a ')' stops a sum early
        raise ValueError(_syntax(text, "')' without its '('"))
    return total


class _Reader:
    """Reads tokens by descent: a sum of terms, a term a product of factors, a factor a number,
    an invariant or a sum in parentheses; the products and quotients keep the value linear."""

    def __init__(self, tokens, text, names):
        self.tokens, self.text, self.names = tokens, text, names
        self.position = 0

    def _peek(self):
        return self.tokens[self.position] if self.position < len(self.tokens) else (None, None)

    def sum(self):
        total = 0
        first = True
        while True:
            sign = 1
            if self._peek() in (("op", "+"), ("op", "-")):
                sign = -1 if self._peek()[1] == "-" else 1
                self.position += 1
            elif not first:
                return total
            total += sign * self.term()
            first = False
            if self._peek() not in (("op", "+"), ("op", "-")):
                kind, item = self._peek()
                if kind is None or item == ")":
                    return total
                raise ValueError(_syntax(self.text, f"'+' or '-' expected before {item!r}"))

    def _term_text(self, start):
        """The text of the term that starts at token `start`, up to a '+' or '-' outside
        parentheses."""
        depth, end = 0, start
        while end < len(self.tokens):
            item = self.tokens[end][1]
            depth += (item == "(") - (item == ")")
            if depth < 0 or (depth == 0 and end > start and item in "+-"):
                break
            end += 1
        return "".join(item for _, item in self.tokens[start:end])

    def term(self):
        start = self.position
        value = self.factor(start)
        while self._peek() in (("op", "*"), ("op", "/")):
            divide = self._peek()[1] == "/"
            self.position += 1
            if self._peek()[0] is None:
                raise ValueError(_syntax(self.text, f"'*' or '/' and a factor expected in "
                                                    f"{self._term_text(start)!r}"))
            factor_start = self.position
            factor = self.factor(start)
            if divide and isinstance(factor, Polynomial):
                divisor = "".join(item for _, item in self.tokens[factor_start:self.position])
                raise ValueError(f"{self.text!r} divides by the invariant {divisor!r}; only "
                                 "numbers divide")
            if divide and factor == 0:
                raise ValueError(f"{self.text!r} divides by zero")
            if not divide and isinstance(value, Polynomial) and isinstance(factor, Polynomial):
                raise ValueError(f"{self.text!r} is not linear in the invariants: "
                                 f"{self._term_text(start)!r} is a product of invariants")
            value = value * (Fraction(1) / factor) if divide else value * factor
        kind, item = self._peek()
        if kind is not None and item not in "+-)":
            raise ValueError(_syntax(self.text, f"'*' or '/' and a factor expected in "
                                                f"{self._term_text(start)!r}"))
        return value

    def factor(self, term_start):
        kind, item = self._peek()
        if kind is None or item in ("+", "-", ")") and term_start == self.position:
            raise ValueError(_syntax(self.text, "a term is missing"))
        self.position += 1
        if kind == "number":
            if len(item) > MAX_DIGITS:
                raise ValueError(f"a number of more than {MAX_DIGITS} digits in "
                                 f"{self.text[:40]!r}...")
            return int(item)
        if kind == "name":
            if item not in self.names:
                known = ", ".join(self.names)
                raise ValueError(f"unknown invariant {item!r} in {self.text!r} (invariants: "
                                 f"{known})")
            return variable(self.names, item)
        if item == "(":
            value = self.sum()
            if self._peek() != ("op", ")"):
                raise ValueError(_syntax(self.text, "a ')' is missing"))
            self.position += 1
            return value
        raise ValueError(_syntax(self.text, f"{item!r} out of place in "
                                            f"{self._term_text(term_start)!r}"))


def _tokens(text):
    found = []
    for match in _TOKEN.finditer(text.rstrip()):
        kind = match.lastgroup
        if kind == "bad":
            raise ValueError(_syntax(text, f"{match.group(kind)!r} is not read"))
        found.append((kind, match.group(kind)))
    return found


def _syntax(text, what):
    return f"{text!r} is not a linear combination of the invariants like 's/2 - t + 1': {what}"
