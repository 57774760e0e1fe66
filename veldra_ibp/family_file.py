"""Integral families written as TOML files, and the families shipped that way in families/.

    name = "triangle"
    description = "one-loop triangle, all legs off shell"   # optional
    loops = ["k"]
    externals = ["p1", "p2"]                                 # [] for vacuum integrals
    propagators = ["k", "k+p1", { momentum = "k+p1+p2", mass2 = "1" }]
    numerators = []                                          # optional
    legs = ["p1", "p2", "-p1-p2"]                            # optional
    cut = [1, 3]                                             # optional: cut propagators, from 1
    [kinematics]                                             # every pair of externals
    "p1.p1" = "1"
    "p2.p2" = 3
    "p1.p2" = "5/2"

Numbers are TOML integers or strings holding an integer or a fraction a/b. A family whose
kinematics are symbols names them, and its kinematic values and masses may then be rational linear
combinations of them and 1:

    invariants = ["s", "t"]                                  # optional: distinct names, not d
    [kinematics]
    "p1.p2" = "s/2"
    "p1.p3" = "-s/2 - t/2"                                   # also "3/2*s + 1", "t", 4

The reductions of such a family are rational functions of d and the invariants. Every mistake in
a file raises FamilyFileError, whose message is one line: the file, the key and what is wrong.
"""

import re
import sys
from fractions import Fraction
from functools import partial
from pathlib import Path

from . import invariants as invariant_values
from . import linalg
from .family import Family, LinesError, parse_momentum

SHIPPED_FOLDER = Path(__file__).with_name("families")
# Example files, installed with the package; `example:triangle` names one.
EXAMPLES_FOLDER = Path(__file__).with_name("examples")
EXAMPLE_PREFIX = "example:"
README = Path(__file__).with_name("README.md")

_NAME = re.compile(r"[A-Za-z_]\w*\Z", re.ASCII)
_NUMBER = re.compile(r"\s*[+-]?\d+(/\d+)?\s*\Z", re.ASCII)
# A family file is a few lines: a larger one (or a device like /dev/zero) is refused unread.
MAX_FILE_BYTES = 1 << 20
# Digits of one number: far more than kinematics need, and below Python's limit on converting
# integers (4300 digits), which would otherwise end the reading with a traceback.
MAX_DIGITS = invariant_values.MAX_DIGITS
# veldra's polynomials take coefficients below 2^63 (FlintPoly is built from 64-bit integers): an
# identity with a larger one cannot be solved by it. Smaller ones may still grow past it with the
# seeds' indices; generation says so when they do.
MAX_IDENTITY_COEFFICIENT = 2**63
# Lines (and legs) of a family at most: four loops and five legs take 26; the lines' scalar
# products are solved for by exact elimination, cubic in their number.
MAX_LINES = 40
_KEYS = ("name", "description", "loops", "externals", "invariants", "propagators", "numerators",
         "legs", "cut", "kinematics")
_LINE_KEYS = ("momentum", "mass2")


class FamilyFileError(ValueError):
    """A family file that cannot be used; the message is one line naming file, key and fault."""


class _Problem(Exception):
    """A fault at a key of the file, before the file's name is known to the message."""

    def __init__(self, key, what):
        super().__init__(key, what)
        self.key, self.what = key, what


def shipped_names():
    """Names of the families shipped with the package, sorted."""
    return sorted(path.stem for path in SHIPPED_FOLDER.glob("*.toml"))


def example_names():
    """Names of the example families installed with the package, sorted."""
    return sorted(path.stem for path in EXAMPLES_FOLDER.glob("*.toml"))


def listed_master_counts():
    """{family or example name: its number of master integrals} as the tables of the package's
    README state them (empty where the README is not installed)."""
    try:
        text = README.read_text()
    except OSError:
        return {}
    return {name: int(count) for name, count in
            re.findall(r"^\| `(\w+)(?:\.toml)?` +\|[^\n|]*\| +(\d+) +\|$", text, re.MULTILINE)}


def load_family(name_or_path):
    """The Family of a shipped family's name, of an example's (`example:triangle`) or of a .toml
    file; raises FamilyFileError."""
    text = str(name_or_path)
    if text in shipped_names():
        return read_family_file(SHIPPED_FOLDER / f"{text}.toml")
    if text.startswith(EXAMPLE_PREFIX):
        name = text[len(EXAMPLE_PREFIX):]
        if name not in example_names():
            raise FamilyFileError(f"unknown example {_shortened(name)}: the examples are "
                                  f"{', '.join(example_names())}")
        return read_family_file(EXAMPLES_FOLDER / f"{name}.toml")
    try:
        exists = Path(text).exists()
    except (OSError, ValueError) as error:  # a name too long, a NUL byte
        raise FamilyFileError(_one_line(f"{_shortened(text)}: cannot read the file: "
                                        f"{getattr(error, 'strerror', None) or error}")) from None
    if exists:
        return read_family_file(text)
    raise FamilyFileError(f"unknown family {_shortened(text)}: no such file, and not one of the "
                          f"shipped families ({', '.join(shipped_names())})")


def _shortened(text, size=80):
    """The repr of a name or path, cut short so that the message stays a line."""
    return repr(text) if len(text) <= size else f"{text[:size]!r}... ({len(text)} characters)"


def read_family_file(path):
    """The Family described by a TOML file; raises FamilyFileError."""
    label = str(path)
    data = _read_toml(path, label)
    try:
        family = _build_family(data)
    except _Problem as problem:
        raise FamilyFileError(_one_line(f"{label}: {problem.key}: {problem.what}")) from None
    if not family.has_nonzero_sector():
        raise FamilyFileError(f"{label}: every sector of the family is scaleless (no integral of "
                              "it has a scale): nothing to reduce")
    return family


def _read_toml(path, label):
    # imported here, so that the package still imports on Pythons before 3.11 and the main job
    # can say which Python it needs
    try:
        import tomllib
    except ImportError:
        raise FamilyFileError(f"{label}: reading a family file needs Python 3.11 or later "
                              f"(tomllib); this is Python {sys.version.split()[0]}") from None

    try:
        with open(path, "rb") as file:
            content = file.read(MAX_FILE_BYTES + 1)
    except OSError as error:
        raise FamilyFileError(_one_line(f"{label}: cannot read the file: "
                                        f"{error.strerror or error}")) from None
    if len(content) > MAX_FILE_BYTES:
        raise FamilyFileError(f"{label}: not read: larger than {MAX_FILE_BYTES >> 20} MB, and a "
                              "family file is a few lines")
    try:
        return tomllib.loads(content.decode())
    except UnicodeDecodeError:
        raise FamilyFileError(f"{label}: not valid TOML: the file is not UTF-8 text") from None
    except tomllib.TOMLDecodeError as error:
        raise FamilyFileError(_one_line(f"{label}: not valid TOML: {error}")) from None
    except RecursionError:
        raise FamilyFileError(f"{label}: not read: arrays or tables nested too deeply") from None
    except ValueError as error:  # an integer beyond Python's limit on converting digits
        raise FamilyFileError(_one_line(f"{label}: not read: {_digits_error(error)}")) from None


def _digits_error(error):
    if "integer string conversion" in str(error):
        return f"a number has more than {sys.get_int_max_str_digits()} digits"
    return str(error)


def _one_line(text):
    return " ".join(text.split())


# ---- the family's parts ----------------------------------------------------------------------
def _build_family(data):
    for key in data:
        if key not in _KEYS:
            raise _Problem(key, f"unknown key; a family has {', '.join(_KEYS)}")
    name = _string(data, "name")
    description = _string(data, "description", default="")
    loops = _names(data, "loops", taken=())
    if not loops:
        raise _Problem("loops", "needs at least one loop momentum")
    externals = _names(data, "externals", taken=loops)
    momenta = loops + externals
    n_lines = len(loops) * (len(loops) + 1) // 2 + len(loops) * len(externals)
    if n_lines > MAX_LINES:
        raise _Problem("loops", f"{len(loops)} loops and {len(externals)} externals take "
                                f"{n_lines} lines; a family may have at most {MAX_LINES}")
    invariants = _names(data, "invariants", taken=["d", *momenta], default=[])
    value = partial(_value, invariants=invariants)
    propagators = [_propagator(entry, f"propagators[{n}]", momenta, len(loops), value)
                   for n, entry in enumerate(_array(data, "propagators"))]
    numerators = [_loop_momentum(entry, f"numerators[{n}]", momenta, len(loops))
                  for n, entry in enumerate(_array(data, "numerators", default=[]))]
    legs = _legs(data, momenta, len(loops))
    cut = _cut(data, len(propagators), len(numerators))
    kinematics = _kinematics(data.get("kinematics"), externals, value)
    try:
        family = Family(name, loops, externals, kinematics, propagators, numerators, legs,
                        description, invariants, cut)
    except LinesError as error:
        raise _Problem("propagators + numerators" if numerators else "propagators",
                       error.reason) from None
    if not invariants:
        _check_coefficient_sizes(family)
    return family


def _check_coefficient_sizes(family):
    """Refuses numbers so large that the identities' coefficients would not fit veldra's
    polynomials (a family with invariants goes to veldra_multi, which takes any size)."""
    largest = max((abs(c) for template in family.ibp_templates
                   for _, d_part, a_parts in template
                   for c in (d_part, *(c for _, c in a_parts))), default=0)
    if largest >= MAX_IDENTITY_COEFFICIENT:
        raise _Problem("kinematics" if family.externals else "propagators",
                       f"numbers too large: an IBP identity gets a coefficient of "
                       f"{len(str(largest))} digits, and veldra takes integer coefficients "
                       f"below 2^63; keep the values, and their common denominator, below "
                       f"about 10^12")


def _kind(value):
    """The TOML type of a value, for messages."""
    kinds = [(bool, "a boolean"), (int, "an integer"), (float, "a float"), (str, "a string"),
             (list, "an array"), (dict, "a table")]
    name = next((text for kind, text in kinds if isinstance(value, kind)), "a date or time")
    return f"{name} ({value!r})" if isinstance(value, (bool, int, float, str)) else name


def _typed(data, key, kind, expected, default):
    value = data.get(key, default)
    if value is None:
        raise _Problem(key, "missing")
    if not isinstance(value, kind):
        raise _Problem(key, f"expected {expected}, got {_kind(value)}")
    return value


def _string(data, key, default=None):
    return _typed(data, key, str, "a string", default)


def _array(data, key, default=None):
    return _typed(data, key, list, "an array", default)


def _names(data, key, taken, default=None):
    """Names of momenta or invariants: distinct identifiers, none of them among `taken`."""
    names = []
    for n, value in enumerate(_array(data, key, default)):
        where = f"{key}[{n}]"
        if not isinstance(value, str):
            raise _Problem(where, f"expected a name, got {_kind(value)}")
        if not value.isascii():
            raise _Problem(where, f"{value!r} is not a name: only ASCII letters, digits and _ "
                                  "are read")
        if not _NAME.match(value):
            raise _Problem(where, f"{value!r} is not a name (a letter or _, then letters, "
                                  "digits or _)")
        if value == "d" and value in taken:
            raise _Problem(where, "'d' is the dimension; name the invariant otherwise")
        if value in names or value in taken:
            raise _Problem(where, f"{value!r} is named twice")
        names.append(value)
    return names


def _number(value, key):
    """A TOML integer, or a string holding an integer or a fraction a/b, as a Fraction."""
    if isinstance(value, int) and not isinstance(value, bool):
        if abs(value) >= 10**MAX_DIGITS:
            raise _Problem(key, f"an integer of more than {MAX_DIGITS} digits")
        return Fraction(value)
    if not isinstance(value, str):
        raise _Problem(key, f"expected an integer or a string like '5/2', got {_kind(value)}")
    if not _NUMBER.match(value):
        raise _Problem(key, f"{_shortened(value)} is not a number")
    if max(map(len, re.findall(r"\d+", value, re.ASCII))) > MAX_DIGITS:
        raise _Problem(key, f"a number of more than {MAX_DIGITS} digits")
    try:
        return Fraction(value)
    except ZeroDivisionError:
        raise _Problem(key, f"{value!r} is not a number: its denominator is zero") from None


def _value(value, key, invariants):
    """A number, or with invariants also a string holding a rational linear combination of them
    and 1 (a number or an invariants.Polynomial)."""
    if not invariants or not isinstance(value, str):
        return _number(value, key)
    try:
        return invariant_values.parse_linear(value, invariants)
    except ValueError as error:
        raise _Problem(key, str(error)) from None


def _momentum(value, key, momenta):
    """The coefficient vector of a momentum string over loops + externals."""
    if not isinstance(value, str):
        raise _Problem(key, f"expected a momentum like 'k+p1', got {_kind(value)}")
    try:
        vector = parse_momentum(value, momenta)
    except ValueError as error:
        raise _Problem(key, str(error)) from None
    if not any(vector):
        raise _Problem(key, f"{value!r} is no momentum (it is zero)")
    return vector


def _loop_momentum(value, key, momenta, n_loops):
    """A line's momentum string, checked to hold a loop momentum."""
    if not any(_momentum(value, key, momenta)[:n_loops]):
        raise _Problem(key, f"{value!r} holds no loop momentum")
    return value


def _propagator(entry, key, momenta, n_loops, value):
    """A massless line as its momentum string, a massive one as (momentum, mass squared)."""
    if isinstance(entry, str):
        return _loop_momentum(entry, key, momenta, n_loops)
    if not isinstance(entry, dict):
        raise _Problem(key, "expected a momentum string or a table { momentum = ..., "
                            f"mass2 = ... }}, got {_kind(entry)}")
    for name in entry:
        if name not in _LINE_KEYS:
            raise _Problem(f"{key}.{name}", "unknown key; a line has momentum and mass2")
    if "momentum" not in entry:
        raise _Problem(f"{key}.momentum", "missing")
    momentum = _loop_momentum(entry["momentum"], f"{key}.momentum", momenta, n_loops)
    return momentum, value(entry.get("mass2", 0), f"{key}.mass2")


def _legs(data, momenta, n_loops):
    """The legs' momentum strings (None: the family's default), external and spanning."""
    if "legs" not in data:
        return None
    legs = _array(data, "legs")
    if len(legs) > MAX_LINES:
        raise _Problem("legs", f"{len(legs)} legs; a family may have at most {MAX_LINES}")
    vectors = []
    for n, leg in enumerate(legs):
        vector = _momentum(leg, f"legs[{n}]", momenta)
        if any(vector[:n_loops]):
            raise _Problem(f"legs[{n}]", f"{leg!r} holds a loop momentum; legs are external")
        vectors.append(vector[n_loops:])
    n_externals = len(momenta) - n_loops
    if n_externals and linalg.rank(vectors) < n_externals:
        raise _Problem("legs", "the legs do not span the external momenta")
    return legs


def _cut(data, n_propagators, n_numerators):
    """The cut propagators' positions from 0, given in the file from 1."""
    positions = []
    for n, entry in enumerate(_array(data, "cut", default=[])):
        where = f"cut[{n}]"
        if not isinstance(entry, int) or isinstance(entry, bool):
            raise _Problem(where, f"expected the number of a propagator, got {_kind(entry)}")
        if n_propagators < entry <= n_propagators + n_numerators:
            raise _Problem(where, f"line {entry} is a numerator; only propagators can be cut")
        if not 1 <= entry <= n_propagators:
            number = entry if abs(entry) < 10**20 else f"a number of {len(str(abs(entry)))} digits"
            raise _Problem(where, f"{number} is no propagator: they are numbered 1 to "
                                  f"{n_propagators}")
        if entry - 1 in positions:
            raise _Problem(where, f"propagator {entry} is cut twice")
        positions.append(entry - 1)
    return positions


def _kinematics(table, externals, value):
    """{"p1.p2": value} with every pair of externals exactly once."""
    if table is None:
        if not externals:
            return {}
        raise _Problem("kinematics", "missing")
    if not isinstance(table, dict):
        raise _Problem("kinematics", f"expected a table, got {_kind(table)}")
    given = {}
    for key, entry in _flatten(table):
        where = f'kinematics."{key}"'
        pair = _pair(key, where, externals)
        if pair in given:
            raise _Problem(where, f"{pair[0]}.{pair[1]} is given twice")
        given[pair] = value(entry, where)
    for i, left in enumerate(externals):
        for right in externals[i:]:
            if (left, right) not in given:
                raise _Problem("kinematics", f'missing "{left}.{right}"')
    return {f"{left}.{right}": value for (left, right), value in given.items()}


def _flatten(table, prefix=""):
    """(key, value) pairs, with the tables TOML makes of unquoted dotted keys joined again; a
    key of two parts is whole, so a table under it is its value (and deeper ones are not
    walked)."""
    for key, value in table.items():
        if isinstance(value, dict) and not prefix:
            yield from _flatten(value, f"{key}.")
        elif isinstance(value, dict):
            yield f"{prefix}{key}" + "".join(f".{part}" for part in list(value)[:1]), value
        else:
            yield f"{prefix}{key}", value


def _pair(key, where, externals):
    """The two externals of a key 'p1.p2', in the order the externals are listed."""
    parts = [part.strip() for part in key.split(".")]
    if len(parts) != 2:
        raise _Problem(where, "expected two external momenta joined by '.', like \"p1.p2\"")
    for part in parts:
        if part not in externals:
            raise _Problem(where, f"unknown external momentum {part!r}")
    return tuple(sorted(parts, key=externals.index))


# Each shipped family by name; FAMILIES[name]() reads its file.
FAMILIES = {name: partial(load_family, name) for name in shipped_names()}
