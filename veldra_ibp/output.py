"""The reductions file that `veldra-reduce --output FILE` writes, and its reader.

The file is JSON, format "veldra-reductions", version 1:

    {"format": "veldra-reductions", "version": 1,
     "family": "box", "description": "...", "lines": ["k^2", "(k+p1)^2", ...],
     "seeds": {"dots": 1, "numerators": 1}, "symmetries": true,
     "results": [                       # one per module run
       {"module": "veldra", "coefficients": "exact",
        "masters": [[1,1,1,1], ...],
        "reductions": [
          {"integral": [2,1,1,1], "status": "reduced",
           "terms": [{"integral": [1,1,1,1], "numerator": [-6, 1], "denominator": [2]}, ...]},
          {"integral": [0,0,1,1], "status": "scaleless", "terms": []},
          {"integral": [3,3,1,1], "status": "not seeded", "missing": [3,3,1,1]}]},
       {"module": "veldra_num", "coefficients": "modular", "prime": 1000003, "d": 532877,
        "masters": [...],
        "reductions": [{"integral": [2,1,1,1], "status": "reduced",
                        "terms": [{"integral": [1,1,1,1], "residue": 61435}, ...]}]}]}

Integrals are lists of indices a1..aN of I(a1,...,aN) = int 1/(D1^a1 ... DN^aN), lines as in
"lines". A reduction reads I(integral) = sum over terms of coefficient * I(term integral). An exact
coefficient is numerator/denominator, coefficient lists in d, lowest degree first, in lowest terms
with a positive leading denominator coefficient. A modular coefficient is its residue modulo
"prime" at the dimension d = "d" (a residue too). Terms that are no master integral are integrals
at the edge of the seeds that stay unreduced. Readers should refuse other versions.

A family with invariants (s, t, ...; see family_file.py) has coefficients in several variables.
Its results name them, d first, in "variables"; an exact coefficient's numerator and denominator
are then lists of terms [exponents, coefficient], one exponent per variable, leading term first
(lexicographic order, the first variable most significant), zero being [] over [[[0, ...], 1]];
lowest terms as above. A modular result gives the point, a residue per variable, as "point"
instead of "d":

       {"module": "veldra_multi", "coefficients": "exact", "variables": ["d", "s", "t"],
        "masters": [...],
        "reductions": [{"integral": [2,1,1,1], "status": "reduced", "terms": [
          {"integral": [1,1,1,1], "numerator": [[[1,0,0], 1], [[0,0,0], -5]],
           "denominator": [[[0,0,0], 3]]}, ...]}]},
       {"module": "veldra_num", "coefficients": "modular", "variables": ["d", "s", "t"],
        "prime": 1000003, "point": [532877, 17, 99], ...}

The reader checks such a coefficient's form (order, signs, no common integer factor) but not that
numerator and denominator are coprime.

Version 2 differs in one thing: a result with variables may keep its exact denominators factored,
saying so by "form": "factored" after "variables". Such a denominator is a list

          "denominator": [[[0,5,3], 8], [[[[1,0,0], 1], [[0,0,0], -8]], 2], ...]

of a term, [exponents, constant], and then factors [terms, power]: 8 s^5 t^3 (d - 8)^2 ... The
term holds the constant (positive) and the factors that are a single variable; every other factor
is a term list as above, of two terms or more, irreducible, primitive (no common integer factor),
with a positive leading coefficient, in a fixed order (fewer terms first), its power at least 1.
The numerator is as in version 1 and has no integer factor in common with the constant. 1 is
[[[0,0,0], 1]], and a denominator of one term is written as in version 1. A file with no factored
result is written as version 1; this reader reads both.

Version 3 adds targets that are linear combinations of integrals (combinations.py): such a
reduction gives "combination", the combination's text as written, instead of "integral":

          {"combination": "2*I(1,1,1,1) - s/(d-4)*I(2,1,1,1)", "status": "reduced",
           "terms": [...]}

with coefficients in the variables of its result (d alone where it has none). A file holding a
combination is written as version 3, whether factored or not (version 4 if compact).

Version 3 also adds results made at a point (`veldra-reduce --at d=37/10,s=-3`): such a result says
so by "at", an object of the given values as rationals in text, after "coefficients", and
"variables" then names the variables left symbolic (in the family's order, none where every one
has a value), in which its exact coefficients are term lists as above (exponents [] for numbers):

       {"module": "veldra", "coefficients": "exact", "at": {"d": "37/10", "s": "-3", "t": "-5"},
        "variables": [], "masters": [...], "reductions": [{"integral": [2,1,1,1], "status":
        "reduced", "terms": [{"integral": [1,1,1,1], "numerator": [[[], -13]],
        "denominator": [[[], 30]]}, ...]}]}

A file with such a result is written as version 3 too (version 4 if compact).

Version 4 adds the compact form, "form": "compact", where numerators are factored too and every
factor is written once per result. The result's "factors" (after "form" and "homogeneous") is a
table of polynomials, irreducible, primitive, with a positive leading coefficient, none a
constant, each written as nested dense lists: a polynomial in x1, x2, ... is [low, c_low, ...,
c_high], c_e the coefficient of x1^e (c_low and c_high not zero), itself written so in x2, ...,
with 0 for zero and a bare integer for a constant in the remaining variables; d - 6 is
[0,-6,1], 3*d^2*s - 5 in d, s is [0,-5,0,[1,3]]. With "homogeneous": true every factor is
homogeneous in the variables after d (as the kinematic invariants make them) and is written as
[degree, lists in all variables but the last], the last one's exponent being the degree less
the others'; with false, as the lists in all variables:

       "homogeneous": true,
       "factors": [
        [1,[0,[1,1]]],                                  # s, in d, s, t, m2
        [0,[0,-6,1]],                                   # d - 6
        [2,[0,[0,[1,-1],[0,-1,1]]]],                    # s*t - s*m2 - t*m2
        ...],

and a term of a reduction is a list [integral, numerator, denominator], each of these two a
product [constant, factor, power, factor, power, ...] of factors of the table (numbered from 0)
to powers of at least 1:

          [[1,1,1,1,1,1,1,0,0],[-3,1,1,4,2],[2,0,2,2,1]]   # -3 (d - 6) (...)^2 / (2 s^2 (...))

The numerator's constant is an integer (0 alone for zero, over [1]), the denominator's positive
and coprime to it; numerator and denominator share no factor, so the coefficient is in lowest
terms, and a product names a factor once. Factors come in a fixed order within a product
(fewer terms first) and the table in the order they are first named, numerator before
denominator. Versions 1 to 3 read as before; a compact file is version 4 whether or not it holds
combinations or results at a point.

This reader takes degrees up to MAX_DEGREE (1000) in each variable and numbers of up to
MAX_DIGITS (4300) digits, far past what veldra writes.
"""

import gc
import json
import random
import re
from dataclasses import dataclass, field
from fractions import Fraction
from itertools import chain
from math import gcd

from . import combinations, files, multivariate, rational
from .combinations import Combination
from .multivariate import Product
from .targets import Reduction

FORMAT = "veldra-reductions"
VERSION = 1
FACTORED_VERSION = 2        # written when a result keeps its denominators factored
COMBINATION_VERSION = 3     # written when a target is a combination of integrals
AT_VERSION = 3              # written when a result was made at a point (veldra-reduce --at)
COMPACT_VERSION = 4         # written when a result is compact: numerators factored, one table
VERSIONS = (1, 2, 3, 4)

# Bounds on what is read, far past the reductions veldra writes: the degree in each variable
# (the lowest-terms check takes time like its square) and the digits of a number (Python's own
# bound for reading one from text, which json follows unless it is raised).
MAX_DEGREE = 1000
MAX_DIGITS = 4300
_NUMBER_BOUND = 10 ** MAX_DIGITS    # made once: making it per number took most of a read
_RATIONAL = re.compile(r"-?[0-9]+(/[0-9]+)?")
# The random primes of the lowest-terms checks, drawn in this process as the first checks need
# them and then shared by all: drawing them for each coefficient took most of a read.
_PRIMES = []


@dataclass
class ModuleResult:
    module: str                 # "veldra", "veldra_num" or "python"
    coefficients: str           # "exact" or "modular"
    masters: list               # [indices]
    reductions: list            # [Reduction]
    prime: int = None           # modular only
    d: int = None               # modular only, without variables
    variables: tuple = None     # names, d first, if the coefficients have more variables than d
    point: tuple = None         # modular with variables: a residue per variable
    form: str = "expanded"      # exact with variables: "expanded", "factored" denominators or
                                # "compact" (both factored, one table of factors)
    at: tuple = None            # exact at a point: ((name, Fraction), ...); variables: the others
    # threads for the writers' factorizations: not written, not compared
    threads: int = field(default=1, compare=False, repr=False)


@dataclass
class ReductionsFile:
    family: str
    description: str
    lines: list
    dots: int
    numerators: int
    symmetries: bool
    results: list = field(default_factory=list)


def _poly_to_json(poly, terms):
    return [[list(exponents), c] for exponents, c in poly] if terms is not None else list(poly)


def _denominator_to_json(denominator, terms):
    """terms: the number of variables, None for coefficients in d alone."""
    if isinstance(denominator, Product):
        (exponents, constant), others = multivariate.monomial_term(denominator, terms)
        return [[list(exponents), constant],
                *([_poly_to_json(poly, True), power] for poly, power in others)]
    return _poly_to_json(denominator, terms)


class _Raw:
    """A term's JSON text, made by veldra_multi from the MultiPoly objects it holds."""
    __slots__ = ("text",)

    def __init__(self, text=None):
        self.text = text


def _term_to_json(indices, coefficient, exact, terms, live):
    if exact:
        if live is not None and not isinstance(coefficient[0], tuple):
            raw = _Raw('{"integral": ' + json.dumps(list(indices)) + ", ")
            live.append((raw, coefficient))
            return raw
        numerator, denominator = multivariate.plain(coefficient) if terms is not None else \
            coefficient
        return {"integral": list(indices), "numerator": _poly_to_json(numerator, terms),
                "denominator": _denominator_to_json(denominator, terms)}
    return {"integral": list(indices), "residue": coefficient}


def _target_to_json(indices):
    if isinstance(indices, Combination):
        return {"combination": indices.text}
    return {"integral": list(indices)}


def _reduction_to_json(reduction, exact, terms, live, compact=False):
    entry = _target_to_json(reduction.indices)
    if reduction.terms is None:
        entry.update(status="not seeded", missing=list(reduction.missing))
    else:
        entry["status"] = "scaleless" if reduction.scaleless else "reduced"
        # A compact result's terms are filled in with its table (_compact_result).
        entry["terms"] = [] if compact else \
            [_term_to_json(i, c, exact, terms, live) for i, c in reduction.terms]
    return entry


def _fill_in(live):
    """Gives each _Raw its text, all in one call of veldra_multi (which made the polynomials)."""
    if not live:
        return
    import veldra_multi     # loaded already: its MultiPoly objects are here
    texts = veldra_multi.coefficients_json([coefficient for _, coefficient in live])
    for (raw, _), text in zip(live, texts):
        raw.text += text + "}"


def is_factored(document):
    return any(result.form == "factored" for result in document.results)


def has_combinations(document):
    return any(isinstance(reduction.indices, Combination) for result in document.results
               for reduction in result.reductions)


def _version(document):
    """The least version that holds the document."""
    forms = {result.form for result in document.results}
    if "compact" in forms:
        return COMPACT_VERSION
    if has_combinations(document) or any(r.at is not None for r in document.results):
        return COMBINATION_VERSION
    return FACTORED_VERSION if "factored" in forms else VERSION


def _compact(value):
    """JSON text without spaces, as the compact form writes its lines."""
    return json.dumps(value, separators=(",", ":"))


class _Table:
    """The factors of a compact result, numbered as they are first named."""

    def __init__(self):
        self.index = {}

    def product(self, product):
        """[constant, index, power, ...] of a Product whose factors are term tuples."""
        out = [product.constant]
        for poly, power in product.factors:
            out += [self.index.setdefault(poly, len(self.index)), power]
        return out


def _compact_result(entry, result):
    """Fills in the table and terms of a compact result: from MultiPoly objects in one call of
    veldra_multi (numerators factored there, the lines left as _Raw) where the coefficients
    hold them, else from coefficients read back (Products of term tuples)."""
    terms = [(reduction_entry, indices, c) for reduction, reduction_entry in
             zip(result.reductions, entry["reductions"]) if reduction.terms
             for indices, c in reduction.terms]
    if any(not isinstance(c[0], multivariate.Product) for _, _, c in terms):
        import veldra_multi     # loaded already: its MultiPoly objects are here
        homogeneous, table, texts = veldra_multi.compact_json([c for _, _, c in terms],
                                                              threads=result.threads)
        entry["homogeneous"] = homogeneous
        entry["factors"] = [_Raw(line) for line in table]
        for (reduction_entry, indices, _), text in zip(terms, texts):
            reduction_entry["terms"].append(_Raw(f"[{_compact(list(indices))},{text}]"))
        return
    table = _Table()
    for reduction_entry, indices, (numerator, denominator) in terms:
        reduction_entry["terms"].append([list(indices), table.product(numerator),
                                         table.product(denominator)])
    n = len(result.variables)
    degrees = [multivariate.invariant_degree(poly) for poly in table.index]
    homogeneous = n > 1 and None not in degrees
    entry["homogeneous"] = homogeneous
    entry["factors"] = [[degree, _dense(poly, n - 1)] if homogeneous else _dense(poly, n)
                        for poly, degree in zip(table.index, degrees)]


def _dense(poly, count):
    """The nested dense lists of a polynomial (term tuples, leading term first) in its first
    count variables, as the docstring above describes them."""
    def encode(terms, level):
        if len(terms) == 1 and not any(terms[0][0][level:count]):
            return terms[0][1]
        runs = {}
        for term in terms:
            runs.setdefault(term[0][level], []).append(term)
        low, high = min(runs), max(runs)
        return [low, *(encode(runs[e], level + 1) if e in runs else 0
                       for e in range(low, high + 1))]
    return encode(poly, 0)


def to_json(document, live=None):
    """The document as JSON values; live, a list, collects the terms whose coefficients hold
    MultiPoly objects, left as _Raw for _fill_in (else they are converted here)."""
    results = []
    for result in document.results:
        exact = result.coefficients == "exact"
        terms = None if result.variables is None else len(result.variables)
        entry = {"module": result.module, "coefficients": result.coefficients}
        if result.at is not None:
            entry["at"] = {name: str(value) for name, value in result.at}
        if terms is not None:
            entry["variables"] = list(result.variables)
            if result.form in ("factored", "compact"):
                entry["form"] = result.form
        if not exact:
            entry.update({"prime": result.prime, **({"point": list(result.point)} if terms
                                                    else {"d": result.d})})
        compact = exact and terms and result.form == "compact"
        if compact:
            entry.update(homogeneous=False, factors=[])     # their places, before the masters
        entry["masters"] = [list(m) for m in result.masters]
        entry["reductions"] = [_reduction_to_json(r, exact, terms, live, compact)
                               for r in result.reductions]
        if compact:
            _compact_result(entry, result)
        results.append(entry)
    return {"format": FORMAT, "version": _version(document), "family": document.family,
            "description": document.description, "lines": list(document.lines),
            "seeds": {"dots": document.dots, "numerators": document.numerators},
            "symmetries": document.symmetries, "results": results}


class _Fields:
    """A JSON object being read, with the place it has in the file for the error messages."""

    def __init__(self, value, where):
        if not isinstance(value, dict):
            what = f"{where}: an object {{...}} expected" if where else "not a JSON object"
            raise ValueError(f"{what}, found {_kind(value)}")
        self.value, self.where = value, where

    def place(self, key):
        return f"{self.where}.{key}" if self.where else key

    def get(self, key, check, *args):
        """The value of key after check(value, place, *args); ValueError if it is missing."""
        if key not in self.value:
            missing = f'no "{key}"'
            raise ValueError(f"{self.where}: {missing}" if self.where else missing)
        return check(self.value[key], self.place(key), *args)


def _kind(value):
    """The JSON name of a value's type, for messages."""
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "true" if value else "false"
    names = {int: "a number", float: "a number", str: "a string", list: "a list",
             dict: "an object"}
    return names.get(type(value), type(value).__name__)


def _integer(value, where, low=None, high=None):
    """An int (not a bool) within [low, high)."""
    if not isinstance(value, int) or isinstance(value, bool):
        raise ValueError(f"{where}: a whole number expected, found {_kind(value)}")
    if low is not None and value < low:
        raise ValueError(f"{where}: {value} is below {low}")
    if high is not None and value >= high:
        raise ValueError(f"{where}: {value} is not below {high}")
    return value


def _string(value, where):
    if not isinstance(value, str):
        raise ValueError(f"{where}: a string expected, found {_kind(value)}")
    return value


def _boolean(value, where):
    if not isinstance(value, bool):
        raise ValueError(f"{where}: true or false expected, found {_kind(value)}")
    return value


def _list(value, where, item=None, *args):
    if not isinstance(value, list):
        raise ValueError(f"{where}: a list expected, found {_kind(value)}")
    if item is None:
        return value
    return [item(v, f"{where}[{n}]", *args) for n, v in enumerate(value)]


def _one_of(value, where, choices):
    if value not in choices:
        raise ValueError(f"{where}: {value!r} is none of {', '.join(map(repr, choices))}")
    return value


def _indices(value, where, n_lines):
    """An integral: one whole number per line of the family."""
    if type(value) is list and set(map(type, value)) <= {int}:
        indices = tuple(value)
    else:   # item by item, for the message
        indices = tuple(_list(value, where, _integer))
    if len(indices) != n_lines:
        raise ValueError(f"{where}: {len(indices)} indices for a family of {n_lines} lines")
    return indices


def _coefficient(value, where):
    """A whole number of at most MAX_DIGITS digits."""
    value = _integer(value, where)
    if abs(value) >= _NUMBER_BOUND:
        raise ValueError(f"{where}: a number of over {MAX_DIGITS} digits")
    return value


def _numbers(items):
    """True if every item is a plain int (no bool) below _NUMBER_BOUND in size: the check of
    _coefficient on a whole list at once, for the common well-formed case."""
    return not items or (set(map(type, items)) == {int} and
                         max(max(items), -min(items)) < _NUMBER_BOUND)


def _coefficients(value, where):
    """A polynomial in d as its coefficient list, of degree at most MAX_DEGREE."""
    if type(value) is list and _numbers(value):
        coefficients = tuple(value)
    else:   # item by item, for the message
        coefficients = tuple(_list(value, where, _coefficient))
    if len(coefficients) > MAX_DEGREE + 1:
        raise ValueError(f"{where}: degree {len(coefficients) - 1} in d, past this reader's "
                         f"{MAX_DEGREE}")
    return coefficients


def _exact(term, where, pending=None):
    """numerator/denominator as the writer leaves them: lowest terms, no zero denominator.
    pending, a list, takes (numerator, denominator, where) of the pairs whose coprimality is
    left to _check_coprime, all at once."""
    numerator = term.get("numerator", _coefficients)
    denominator = term.get("denominator", _coefficients)
    if not any(denominator):
        raise ValueError(f"{term.place('denominator')}: the denominator is zero")
    # Also catches trailing zero coefficients and a negative leading denominator coefficient.
    if pending is None or len(numerator) < 2 or len(denominator) < 2:
        lowest = rational.is_lowest_terms(numerator, denominator, _PRIMES)
    else:
        # rational.is_lowest_terms but for its last step, coprime
        lowest = denominator[-1] > 0 and numerator[-1] != 0 and \
            gcd(*numerator, *denominator) == 1
        if lowest:
            pending.append((numerator, denominator, where))
    if not lowest:
        raise ValueError(f"{where}: numerator and denominator not in lowest terms")
    return numerator, denominator


def _check_coprime(pending):
    """The coprimality checks put off by _exact, in one call of veldra_multi where it is there
    (FLINT's gcd modulo the same primes, with the same verdicts), else one by one; ValueError
    for the first pair that is not coprime."""
    if not pending:
        return
    try:
        import veldra_multi
    except ImportError:
        veldra_multi = None
    verdicts = [-1] * len(pending)
    if veldra_multi is not None:
        rng = random.Random()
        while len(_PRIMES) < 8:
            _PRIMES.append(rational._random_prime(rng))
        verdicts = veldra_multi.coprime_mod([[list(n), list(d)] for n, d, _ in pending],
                                            _PRIMES)
    for (numerator, denominator, where), verdict in zip(pending, verdicts):
        if verdict == -1:
            verdict = rational.coprime(numerator, denominator, primes=_PRIMES)
        if not verdict:
            raise ValueError(f"{where}: numerator and denominator not in lowest terms")


def _poly_term(value, where, n_variables):
    """One [exponents, coefficient] term of a polynomial in several variables."""
    pair = _list(value, where)
    if len(pair) != 2:
        raise ValueError(f"{where}: [exponents, coefficient] expected, found a list of "
                         f"{len(pair)}")
    exponents = tuple(_list(pair[0], f"{where}[0]", _exponent))
    if len(exponents) != n_variables:
        raise ValueError(f"{where}[0]: {len(exponents)} exponents for {n_variables} variables")
    return exponents, _coefficient(pair[1], f"{where}[1]")


def _poly_terms(value, where, n_variables):
    """A polynomial's term list as a tuple of (exponents, coefficient): checked as a whole where
    it is well formed, the bulk of a file, and term by term, for the message, where it is not."""
    terms = _poly_terms_fast(value, n_variables)
    return tuple(_list(value, where, _poly_term, n_variables)) if terms is None else terms


def _poly_terms_fast(value, n_variables):
    """What _poly_terms returns if value passes every check of _poly_term, else None."""
    if type(value) is not list:
        return None
    if not value:
        return ()
    if set(map(type, value)) != {list} or set(map(len, value)) != {2}:
        return None
    exponents, coefficients = zip(*value)
    if set(map(type, exponents)) != {list} or set(map(len, exponents)) != {n_variables}:
        return None
    flat = list(chain.from_iterable(exponents))
    if flat and (set(map(type, flat)) != {int} or min(flat) < 0 or max(flat) > MAX_DEGREE):
        return None
    if not _numbers(coefficients):
        return None
    return tuple(zip(map(tuple, exponents), coefficients))


def _exponent(value, where):
    value = _integer(value, where, 0)
    if value > MAX_DEGREE:
        raise ValueError(f"{where}: an exponent past this reader's {MAX_DEGREE}")
    return value


def _factor(value, where, n_variables):
    """[terms, power] of a factored denominator."""
    pair = _list(value, where)
    if len(pair) != 2:
        raise ValueError(f"{where}: [terms, power] expected, found a list of {len(pair)}")
    poly = _poly_terms(pair[0], f"{where}[0]", n_variables)
    return poly, _exponent(pair[1], f"{where}[1]")


def _product(value, where, n_variables):
    """[[exponents, constant], [terms, power], ...] as a Product."""
    items = _list(value, where)
    if not items:
        raise ValueError(f"{where}: [[exponents, constant], [terms, power], ...] expected, "
                         "found []")
    term = _poly_term(items[0], f"{where}[0]", n_variables)
    others = tuple(_factor(v, f"{where}[{n}]", n_variables) for n, v in enumerate(items[1:], 1))
    for n, (poly, _) in enumerate(others, 1):
        if len(poly) < 2:
            raise ValueError(f"{where}[{n}]: a factor of one term belongs in the first, "
                             "[exponents, constant]")
    return multivariate.from_monomial_term(term, others)


def _table(value, where, n_variables, homogeneous):
    """A compact result's factors as term tuples."""
    return tuple(_table_factor(v, f"{where}[{n}]", n_variables, homogeneous)
                 for n, v in enumerate(_list(value, where)))


def _table_factor(value, where, n_variables, homogeneous):
    """One factor of the table, in the form the writer leaves it."""
    if homogeneous:
        if type(value) is not list or len(value) != 2:
            raise ValueError(f"{where}: [degree, lists] expected")
        degree = _exponent(value[0], f"{where}[0]")
        terms = _dense_terms(value[1], f"{where}[1]", n_variables - 1)
        poly = []
        for exponents, c in terms:
            last = degree - sum(exponents[1:])
            if last < 0:
                raise ValueError(f"{where}: a term of degree past {degree}")
            poly.append(((*exponents, last), c))
        poly = tuple(poly)
    else:
        poly = tuple(_dense_terms(value, where, n_variables))
    problem = multivariate.terms_problem(poly, "factor") or (
        "a constant" if multivariate.is_constant(poly) else
        "its leading coefficient is negative" if poly[0][1] < 0 else
        "its coefficients have a common factor" if gcd(*(c for _, c in poly)) != 1 else None)
    if problem:
        raise ValueError(f"{where}: {problem}")
    return poly


def _dense_terms(value, where, count):
    """The terms of nested dense lists in count variables, leading term first: read at once
    where they are well formed, the bulk of a file, and checked item by item for the message
    where they are not."""
    terms = []
    if not _undense_fast(value, (), count, terms):
        terms = []
        _undense(value, where, (), count, terms)
    return terms


def _undense_fast(value, exponents, count, terms):
    """_undense without messages: False where it would raise."""
    if type(value) is int:
        if abs(value) >= _NUMBER_BOUND:
            return False
        if value:
            terms.append(((*exponents, *(0,) * (count - len(exponents))), value))
        return True
    depth = len(exponents) + 1
    if depth > count or type(value) is not list or len(value) < 2:
        return False
    low = value[0]
    if type(low) is not int or low < 0 or low + len(value) - 2 > MAX_DEGREE or \
            value[1] == 0 or value[-1] == 0:
        return False
    zeros = (0,) * (count - depth)
    for k in range(len(value) - 1, 0, -1):
        item = value[k]
        if type(item) is int:   # a constant in the remaining variables, inline
            if item:
                if abs(item) >= _NUMBER_BOUND:
                    return False
                terms.append(((*exponents, low + k - 1, *zeros), item))
        elif not _undense_fast(item, (*exponents, low + k - 1), count, terms):
            return False
    return True


def _undense(value, where, exponents, count, terms):
    """Appends the terms of nested dense lists in count variables, the exponents before them
    given, leading term first."""
    if type(value) is int:
        if abs(value) >= _NUMBER_BOUND:
            raise ValueError(f"{where}: a number of over {MAX_DIGITS} digits")
        if value:
            terms.append(((*exponents, *(0,) * (count - len(exponents))), value))
        return
    if len(exponents) == count or type(value) is not list or len(value) < 2:
        raise ValueError(f"{where}: [low, coefficient, ...] in {count - len(exponents)} more "
                         "variables, or a whole number, expected")
    low = _exponent(value[0], f"{where}[0]")
    if low + len(value) - 2 > MAX_DEGREE:
        raise ValueError(f"{where}: an exponent past this reader's {MAX_DEGREE}")
    if value[1] == 0 or value[-1] == 0:
        raise ValueError(f"{where}: a zero coefficient at an end")
    for k in range(len(value) - 1, 0, -1):
        _undense(value[k], f"{where}[{k}]", (*exponents, low + k - 1), count, terms)


def _compact_product(value, where, table, numerator):
    """A product [constant, factor, power, ...] of the table's factors as a Product."""
    if type(value) is not list or not value or len(value) % 2 != 1 or \
            set(map(type, value)) != {int} or abs(value[0]) >= _NUMBER_BOUND:
        raise ValueError(f"{where}: [constant, factor, power, ...] of whole numbers expected")
    constant, indices, powers = value[0], value[1::2], value[2::2]
    if (constant == 0) if numerator else (constant <= 0):
        raise ValueError(f"{where}: the constant is {'zero' if numerator else 'not positive'}")
    if indices and (min(indices) < 0 or max(indices) >= len(table)):
        raise ValueError(f"{where}: a factor past the table's {len(table)}")
    if powers and (min(powers) < 1 or max(powers) > MAX_DEGREE):
        raise ValueError(f"{where}: a power below 1 or past {MAX_DEGREE}")
    if len(set(indices)) != len(indices):
        raise ValueError(f"{where}: a factor named twice")
    return Product(constant, tuple((table[i], p) for i, p in zip(indices, powers)))


def _compact_term(value, where, n_lines, table):
    """[integral, numerator, denominator] of a compact result."""
    if type(value) is not list or len(value) != 3:
        raise ValueError(f"{where}: [integral, numerator, denominator] expected")
    indices = _indices(value[0], f"{where}[0]", n_lines)
    if value[1] == [0]:
        if value[2] != [1]:
            raise ValueError(f"{where}: zero is written [0] over [1]")
        return indices, (Product(0, ()), Product(1, ()))
    numerator = _compact_product(value[1], f"{where}[1]", table, True)
    denominator = _compact_product(value[2], f"{where}[2]", table, False)
    if set(value[1][1::2]) & set(value[2][1::2]):
        raise ValueError(f"{where}: numerator and denominator share a factor")
    if gcd(numerator.constant, denominator.constant) != 1:
        raise ValueError(f"{where}: numerator and denominator have a common integer factor")
    return indices, (numerator, denominator)


def _exact_terms(term, where, n_variables, factored=False):
    """numerator/denominator as term lists, in the form the writer leaves them; the denominator
    a Product when factored."""
    numerator = term.get("numerator", _poly_terms, n_variables)
    if factored:
        denominator = term.get("denominator", _product, n_variables)
    else:
        denominator = term.get("denominator", _poly_terms, n_variables)
    value = numerator, denominator
    problem = multivariate.form_problem(value, n_variables)
    if problem:
        raise ValueError(f"{where}: {problem}")
    return value


def _term(value, where, n_lines, modulus, n_variables, factored=False, pending=None):
    """(indices, coefficient) of one term; modulus None for exact coefficients, n_variables None
    for coefficients in d alone; factored for factored denominators."""
    term = _Fields(value, where)
    indices = term.get("integral", _indices, n_lines)
    if modulus is not None:
        return indices, term.get("residue", _integer, 0, modulus)
    if n_variables is None:
        return indices, _exact(term, where, pending)
    return indices, _exact_terms(term, where, n_variables, factored)


def _combination(value, where, n_lines, names):
    """A combination's text, read as combinations.parse reads it."""
    try:
        return combinations.parse(_string(value, where), names, n_lines)
    except combinations.CombinationError as error:
        raise ValueError(f"{where}: {error}") from None


def _target(entry, n_lines, names, version):
    """The indices of an entry's integral, or its Combination."""
    if "combination" not in entry.value or "integral" in entry.value:
        return entry.get("integral", _indices, n_lines)
    if version < COMBINATION_VERSION:
        raise ValueError(f"{entry.place('combination')}: a key of version "
                         f"{COMBINATION_VERSION}")
    return entry.get("combination", _combination, n_lines, names)


def _reduction(value, where, n_lines, modulus, n_variables, factored=False, table=None,
               pending=None, names=("d",), version=VERSION):
    """table: a compact result's factors, None for other forms; pending as for _exact."""
    entry = _Fields(value, where)
    indices = _target(entry, n_lines, names, version)
    status = entry.get("status", _one_of, ("reduced", "scaleless", "not seeded"))
    if status == "not seeded":
        return Reduction(indices, missing=entry.get("missing", _indices, n_lines))
    if table is not None:
        terms = entry.get("terms", _list, _compact_term, n_lines, table)
    else:
        terms = entry.get("terms", _list, _term, n_lines, modulus, n_variables, factored,
                          pending)
    if status == "scaleless" and terms:
        raise ValueError(f"{entry.place('terms')}: a scaleless integral has no terms")
    return Reduction(indices, terms=terms, scaleless=status == "scaleless")


def _variables(value, where):
    """Distinct names, d first."""
    names = tuple(_list(value, where, _string))
    if not names or names[0] != "d":
        raise ValueError(f"{where}: the first variable is d")
    if len(set(names)) != len(names):
        raise ValueError(f"{where}: a variable is named twice")
    return names


def _point(value, where, prime, n_variables):
    point = tuple(_list(value, where, _integer, 0, prime))
    if len(point) != n_variables:
        raise ValueError(f"{where}: {len(point)} values for {n_variables} variables")
    return point


def _rational(value, where):
    """A rational number written as text, "-37/10" or "5", in lowest terms."""
    text = _string(value, where)
    if not _RATIONAL.fullmatch(text) or len(text) > MAX_DIGITS:
        raise ValueError(f"{where}: {text!r} is no rational number like \"-37/10\"")
    if "/" in text and not text.split("/")[1].strip("0"):
        raise ValueError(f"{where}: {text!r} has a zero denominator")
    number = Fraction(text)
    if str(number) != text:
        raise ValueError(f"{where}: {text!r} is not in lowest terms")
    return number


def _at(value, where):
    """The values of a result made at a point, as ((name, Fraction), ...)."""
    values = _Fields(value, where).value
    if not values:
        raise ValueError(f"{where}: no value")
    return tuple((name, _rational(number, f"{where}.{name}")) for name, number in values.items())


def _remaining(value, where, at):
    """The variables of a result made at a point: distinct names, none with a value."""
    names = tuple(_list(value, where, _string))
    if len(set(names)) != len(names):
        raise ValueError(f"{where}: a variable is named twice")
    fixed = [name for name in names if name in dict(at)]
    if fixed:
        raise ValueError(f"{where}: {fixed[0]} has a value in \"at\"")
    return names


def _result(value, where, n_lines, version):
    entry = _Fields(value, where)
    module = entry.get("module", _string)
    coefficients = entry.get("coefficients", _one_of, ("exact", "modular"))
    at = None
    if "at" in entry.value:
        if version < AT_VERSION:
            raise ValueError(f"{entry.place('at')}: a key of version {AT_VERSION}")
        if coefficients != "exact":
            raise ValueError(f"{entry.place('at')}: goes with exact coefficients")
        at = entry.get("at", _at)
        variables = entry.get("variables", _remaining, at)
    else:
        variables = entry.get("variables", _variables) if "variables" in entry.value else None
    n_variables = None if variables is None else len(variables)
    prime = d = point = None
    if coefficients == "modular":
        prime = entry.get("prime", _integer, 2)
        if variables is None:
            d = entry.get("d", _integer, 0, prime)
        else:
            point = entry.get("point", _point, prime, n_variables)
    form = "expanded"
    if "form" in entry.value:
        if version < FACTORED_VERSION:
            raise ValueError(f"{entry.place('form')}: a key of version {FACTORED_VERSION}")
        form = entry.get("form", _one_of, ("expanded", "factored", "compact"))
        if form == "compact" and version < COMPACT_VERSION:
            raise ValueError(f"{entry.place('form')}: compact is a form of version "
                             f"{COMPACT_VERSION}")
        if form != "expanded" and (variables is None or coefficients != "exact"):
            raise ValueError(f"{entry.place('form')}: {form} goes with exact coefficients "
                             "in variables")
    table = None
    if form == "compact":
        homogeneous = entry.get("homogeneous", _boolean)
        table = entry.get("factors", _table, n_variables, homogeneous)
    masters = entry.get("masters", _list, _indices, n_lines)
    # a combination's text names every variable, those given values at a point too
    names = tuple(dict.fromkeys(("d", *(name for name, _ in at or ()), *(variables or ()))))
    pending = []
    try:
        reductions = entry.get("reductions", _list, _reduction, n_lines, prime, n_variables,
                               form == "factored", table, pending, names, version)
    except ValueError:
        _check_coprime(pending)     # a pair met before is the first fault
        raise
    _check_coprime(pending)
    return ModuleResult(module, coefficients, masters, reductions, prime, d, variables, point,
                        form, at)


def from_json(data):
    """The ReductionsFile in parsed JSON; ValueError naming the first place that is wrong."""
    top = _Fields(data, "")
    if data.get("format") != FORMAT:
        raise ValueError(f"not a {FORMAT} file (its \"format\" is {data.get('format')!r})")
    version = data.get("version")
    if version not in VERSIONS or isinstance(version, bool):
        raise ValueError(f"{FORMAT} version {version}; this reader knows "
                         f"{', '.join(map(str, VERSIONS))}")
    lines = top.get("lines", _list, _string)
    seeds = _Fields(top.get("seeds", lambda value, where: value), "seeds")
    results = top.get("results", _list, _result, len(lines), version)
    return ReductionsFile(top.get("family", _string), top.get("description", _string), lines,
                          seeds.get("dots", _integer, 0), seeds.get("numerators", _integer, 0),
                          top.get("symmetries", _boolean), results)


def _flat(value):
    """True for a value printed on one line: a scalar, a list of scalars, a polynomial's term
    list, or a dict of those."""
    if isinstance(value, dict):
        # A term, its denominator factored or not, is one line.
        return "residue" in value or "numerator" in value or all(
            _flat(v) and not isinstance(v, dict) for v in value.values())
    if isinstance(value, list):
        return not any(isinstance(v, (dict, list, _Raw)) for v in value) or \
            _is_term_list(value)
    return True


def _is_term_list(value):
    """A list of [exponents, coefficient] pairs (no list of integrals, whose items are numbers)."""
    return all(isinstance(v, list) and len(v) == 2 and isinstance(v[0], list) for v in value)


def _text(value, indent=0):
    """JSON with one term, one master or one key per line: readable and diffable."""
    return "".join(_pieces(value, indent))


def _pieces(value, indent):
    """_text in pieces, joined once: a large file is not copied at every level of nesting."""
    if isinstance(value, _Raw):
        yield value.text
        return
    if isinstance(value, dict) and value.get("terms") and "status" in value:
        yield from _reduction_pieces(value, indent)
        return
    if _flat(value):
        yield json.dumps(value)
        return
    inner = " " * (indent + 1)
    if isinstance(value, dict):
        yield "{\n"
        for n, (k, v) in enumerate(value.items()):
            yield f"{',' if n else ''}{chr(10) if n else ''}{inner}{json.dumps(k)}: "
            if k == "factors" and v:
                yield from _factor_pieces(v, indent + 1)
            else:
                yield from _pieces(v, indent + 1)
        yield "\n" + " " * indent + "}"
        return
    yield "[\n"
    for n, v in enumerate(value):
        yield (",\n" + inner) if n else inner
        yield from _pieces(v, indent + 1)
    yield "\n" + " " * indent + "]"


def _reduction_pieces(value, indent):
    """A reduction with terms, which are one line each, written straight out: the bulk of a large
    file."""
    inner = " " * (indent + 1)
    key = "integral" if "integral" in value else "combination"
    yield (f'{{\n{inner}"{key}": {json.dumps(value[key])},\n'
           f'{inner}"status": {json.dumps(value["status"])},\n{inner}"terms": [\n')
    for n, term in enumerate(value["terms"]):
        yield (",\n" + inner + " ") if n else inner + " "
        yield term.text if isinstance(term, _Raw) else \
            _compact(term) if isinstance(term, list) else json.dumps(term)
    yield f"\n{inner}]\n{' ' * indent}}}"


def _factor_pieces(value, indent):
    """A compact result's table, one factor a line, without spaces."""
    inner = " " * (indent + 1)
    yield "[\n"
    for n, poly in enumerate(value):
        yield (",\n" + inner) if n else inner
        yield poly.text if isinstance(poly, _Raw) else _compact(poly)
    yield "\n" + " " * indent + "]"


def text(document):
    """The file's text."""
    live = []
    data = to_json(document, live)
    _fill_in(live)
    return _text(data) + "\n"


def write(path, document):
    """Writes document to path, in one piece: an old file there stays whole if this fails."""
    files.write_text(path, text(document))


def read(path):
    """The ReductionsFile in path. ValueError, with one line saying what is wrong, for a file that
    is no reductions file of a version it knows; OSError if it cannot be read."""
    with open(path, "rb") as source:
        raw = source.read()
    # The millions of lists and tuples made here hold no cycle: the collector, which would walk
    # them again and again as they pile up, is kept out until they are made (a third of the time).
    collecting = gc.isenabled()
    gc.disable()
    try:
        return _read(raw)
    finally:
        if collecting:
            gc.enable()


def _read(raw):
    try:
        data = json.loads(raw.decode("utf-8"))
    except UnicodeDecodeError:
        raise ValueError("not UTF-8 text, so no JSON") from None
    except json.JSONDecodeError as error:
        raise ValueError(f"not JSON: {error}") from None
    except ValueError as error:  # e.g. a number of more digits than int() takes
        raise ValueError(f"not JSON this reader takes: {error}") from None
    except RecursionError:
        raise ValueError("not JSON this reader takes: nested too deeply") from None
    return from_json(data)
