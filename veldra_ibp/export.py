"""Reductions written for the tool that uses them next: JSON, plain text, Mathematica rules or
FORM id statements, chosen by the file's suffix or by name.

    name          suffixes    what the file holds
    json          .json       the veldra-reductions file of output.py, every module's results
    text          .txt        what veldra-results prints, every module's results
    mathematica   .m .wl      {I[box, 2, 1, 1, 1] -> (d - 5)/3*I[box, 1, 1, 1, 1] + ..., ...}
    form          .frm        declarations and a procedure reduce<family> of id statements
    form-include  .h          the id statements alone

A path without a suffix is JSON, as --output always wrote. Mathematica and FORM take exact
coefficients only, those of veldra: rational functions of the symbol d in lowest terms, the
integral I(a1,...,aN) of family box being I[box, a1, ..., aN] (Mathematica) or I(box, a1, ..., aN)
(FORM). In FORM a coefficient is rat(numerator, denominator) with rat the PolyRatFun, since FORM
cannot divide by a polynomial otherwise. A scaleless integral is set to 0. An unreduced integral
(the seeds do not reach it) and a master integral (its own reduction) get a comment line instead
of a rule.

The .frm file is included before the expressions are defined, and its procedure called after:

    #include box.frm
    Local F = I(box, 2, 1, 1, 1) + d*I(box, 1, 1, 1, 1);
    #call reducebox
    Print;
    .end

The .h file fits a module that declares `Symbols d, box; CFunctions I, rat; PolyRatFun rat;`
itself: `#include box.h` where the id statements are to act.
"""

import os
import re
import tempfile
from dataclasses import dataclass
from fractions import Fraction

from . import output, rational


@dataclass(frozen=True)
class Format:
    name: str
    suffixes: tuple
    exact_only: bool    # True: modular (veldra_num) results cannot be written this way
    title: str


FORMATS = {f.name: f for f in [
    Format("json", (".json",), False, "JSON (veldra-reductions)"),
    Format("text", (".txt",), False, "plain text"),
    Format("mathematica", (".m", ".wl"), True, "Mathematica rules"),
    Format("form", (".frm",), True, "FORM declarations and procedure"),
    Format("form-include", (".h",), True, "FORM id statements"),
]}
BY_SUFFIX = {suffix: f.name for f in FORMATS.values() for suffix in f.suffixes}

# A family name is written as a symbol; Mathematica reads "_" as a pattern, FORM keeps it for
# its own names, and the names below already stand for something in the files.
SYMBOL = re.compile(r"[A-Za-z][A-Za-z0-9]*")
TAKEN = {"d", "I", "rat"}


def format_of(path, explicit=None):
    """The format name for writing path: explicit if given, else from the suffix. ValueError for an
    unknown name or suffix."""
    if explicit is not None:
        if explicit not in FORMATS:
            raise ValueError(f"unknown format {explicit!r}; formats: {', '.join(FORMATS)}")
        return explicit
    suffix = os.path.splitext(os.fspath(path))[1].lower()
    if not suffix:
        return "json"
    if suffix not in BY_SUFFIX:
        known = ", ".join(BY_SUFFIX)
        raise ValueError(f"{path}: unknown suffix {suffix}; use one of {known} or name a format")
    return BY_SUFFIX[suffix]


def needs_exact(fmt):
    """True if fmt can only hold exact results (a run of veldra)."""
    return FORMATS[fmt].exact_only


def check_output_path(path, fmt):
    """ValueError (one line) unless path can be written as fmt: not a folder, its folder there
    and writable. Leaves no file behind."""
    if fmt not in FORMATS:
        raise ValueError(f"unknown format {fmt!r}; formats: {', '.join(FORMATS)}")
    path = os.fspath(path)
    if os.path.isdir(path):
        raise ValueError(f"{path} is a folder; give a file name")
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise ValueError(f"{path}: no folder {folder}")
    try:
        if os.path.exists(path):
            open(path, "r+b").close()    # opened for writing, not changed
        else:
            tempfile.TemporaryFile(dir=folder).close()
    except OSError as error:
        raise ValueError(f"{path}: cannot write there ({error.strerror})") from None


def write(path, document, fmt):
    """Writes document (output.ReductionsFile) to path as fmt. ValueError, before the file is
    touched, if the document cannot be written so (no exact results for Mathematica or FORM)."""
    text = render(document, fmt, name=os.path.basename(os.fspath(path)))
    with open(path, "w") as out:
        out.write(text)


def render(document, fmt, name="the file"):
    """The text of document as fmt; name (the file's) goes into messages and the FORM header."""
    if fmt == "json":
        return output.text(document)
    if fmt == "text":
        return "\n".join(text_lines(document)) + "\n"
    result = exact_result(document, FORMATS[fmt].title)
    family = family_symbol(document.family)
    if fmt == "mathematica":
        return mathematica(document, result, family)
    return form(document, result, family, declarations=fmt == "form")


def exact_result(document, title):
    """The first exact result of document; ValueError if it holds none."""
    for result in document.results:
        if result.coefficients == "exact":
            return result
    modules = ", ".join(r.module for r in document.results) or "no module"
    raise ValueError(f"{title} need exact coefficients, but the results are modular ({modules}, "
                     f"residues mod a prime at one d); run veldra (--module sym or both)")


def family_symbol(family):
    if not SYMBOL.fullmatch(family) or family in TAKEN:
        raise ValueError(f"family name {family!r} cannot be a symbol in Mathematica and FORM "
                         f"(letters and digits, not {', '.join(sorted(TAKEN))})")
    return family


# ---- text (what veldra-results prints) --------------------------------------------------------

def integral_text(indices):
    return "I(" + ",".join(map(str, indices)) + ")"


def value_at(coefficient, d):
    """An exact coefficient (numerator, denominator) at a rational d; ZeroDivisionError at a
    pole."""
    numerator, denominator = coefficient
    bottom = sum(Fraction(c) * d**n for n, c in enumerate(denominator))
    if bottom == 0:
        raise ZeroDivisionError(f"d = {d} is a pole")
    return sum(Fraction(c) * d**n for n, c in enumerate(numerator)) / bottom


def describe(document):
    return (f"{document.family}: {document.description}; seeds {document.dots}:"
            f"{document.numerators} (dots:numerators), symmetries "
            f"{'on' if document.symmetries else 'off'}")


def text_lines(document, at=None):
    """The document as veldra-results prints it; exact coefficients evaluated at d = at if given
    (a reduction with a pole there says so instead)."""
    yield describe(document)
    for result in document.results:
        yield from result_lines(result, at)


def result_lines(result, at):
    exact = result.coefficients == "exact"
    where = "exact in d" if exact else f"mod {result.prime} at d = {result.d}"
    yield (f"{result.module}, {where}: {len(result.masters)} masters "
           f"{' '.join(integral_text(m) for m in result.masters)}")
    for reduction in result.reductions:
        yield "  " + reduction_line(reduction, exact, at)


def reduction_line(reduction, exact, at):
    name = integral_text(reduction.indices)
    if reduction.terms is None:
        return f"{name}: not reduced, needs {integral_text(reduction.missing)}"
    terms = []
    for indices, coefficient in reduction.terms:
        if not exact:
            text = str(coefficient)
        elif at is None:
            text = rational.text(coefficient)
        else:
            try:
                text = str(value_at(coefficient, at))
            except ZeroDivisionError:
                return (f"{name}: d = {at} is a pole of the coefficient of "
                        f"{integral_text(indices)}")
        terms.append(f"{text} * {integral_text(indices)}")
    return f"{name} = {' + '.join(terms) or '0'}"


# ---- Mathematica and FORM ---------------------------------------------------------------------

def is_master_itself(reduction):
    return reduction.terms == [(reduction.indices, rational.ONE)]


def rules(result):
    """(reduction, None) for each reduction to write, (None, comment) for one left out."""
    for reduction in result.reductions:
        if reduction.terms is None:
            yield None, (reduction.indices, "not reduced: the seeds do not reach", reduction.missing)
        elif is_master_itself(reduction):
            yield None, (reduction.indices, "is a master integral", None)
        else:
            yield reduction, None


def header(document, result, family, integral):
    """Comment lines saying what the file holds (without comment markers)."""
    lines = ", ".join(f"D{n} = {line}" for n, line in enumerate(document.lines, 1))
    masters = ", ".join(integral(family, m) for m in result.masters) or "none"
    return [describe(document),
            f"{result.module}, exact in d; integrals int 1/(D1^a1 ...), {lines}",
            f"{len(result.masters)} masters: {masters}"]


def poly(coefficients):
    return rational.poly_text(coefficients)


def is_sum(coefficients):
    return sum(1 for c in coefficients if c) > 1


def mathematica_coefficient(value):
    """(sign, text) of an exact coefficient: text is positive, empty for 1."""
    numerator, denominator = value
    sign = "-" if numerator[-1] < 0 else "+"
    numerator = [-c for c in numerator] if sign == "-" else list(numerator)
    top = poly(numerator)
    if list(denominator) == [1]:
        if numerator == [1]:
            return sign, ""
        return sign, (f"({top})*" if is_sum(numerator) else f"{top}*")
    top = f"({top})" if is_sum(numerator) else top
    bottom = poly(denominator)
    bottom = f"({bottom})" if len(denominator) > 1 else bottom
    return sign, f"{top}/{bottom}*"


def mathematica_integral(family, indices):
    return f"I[{family}, {', '.join(map(str, indices))}]"


def mathematica_sum(family, terms):
    if not terms:
        return "0"
    parts = []
    for indices, value in terms:
        sign, coefficient = mathematica_coefficient(value)
        term = coefficient + mathematica_integral(family, indices)
        if not parts:
            parts.append(term if sign == "+" else f"-{term}")
        else:
            parts.append(f" {sign} {term}")
    return "".join(parts)


def mathematica(document, result, family):
    lines = [f"(* {line} *)" for line in header(document, result, family, mathematica_integral)]
    lines.append("{")
    entries = list(rules(result))
    last_rule = max((n for n, (reduction, _) in enumerate(entries) if reduction), default=-1)
    for n, (reduction, comment) in enumerate(entries):
        if reduction is None:
            lines.append(f"  (* {comment_text(comment, mathematica_integral, family)} *)")
            continue
        rule = (f"  {mathematica_integral(family, reduction.indices)} -> "
                f"{mathematica_sum(family, reduction.terms)}")
        lines.append(rule + ("," if n < last_rule else ""))
    lines.append("}")
    return "\n".join(lines) + "\n"


def comment_text(comment, integral, family):
    indices, what, other = comment
    text = f"{integral(family, indices)} {what}"
    if other is None:
        return text
    return f"{text} {'it' if other == indices else integral(family, other)}"


def form_integral(family, indices):
    return f"I({family}, {', '.join(map(str, indices))})"


def form_term(family, indices, value):
    if value == rational.ONE:
        return form_integral(family, indices)
    numerator, denominator = value
    return f"rat({poly(numerator)}, {poly(denominator)})*{form_integral(family, indices)}"


def form_statement(family, reduction):
    left = f"id {form_integral(family, reduction.indices)} ="
    if not reduction.terms:
        return f"{left} 0;"
    terms = [form_term(family, i, v) for i, v in reduction.terms]
    # One term a line: FORM reads long statements over many lines.
    return left + "".join(f"\n   + {term}" for term in terms) + ";"


def form(document, result, family, declarations):
    lines = [f"* {line}" for line in header(document, result, family, form_integral)]
    if declarations:
        lines += [f"Symbols d, {family};", "CFunctions I, rat;", "PolyRatFun rat;", "",
                  f"#procedure reduce{family}"]
    for reduction, comment in rules(result):
        if reduction is None:
            lines.append(f"* {comment_text(comment, form_integral, family)}")
        else:
            lines.append(form_statement(family, reduction))
    if declarations:
        lines.append("#endprocedure")
    return "\n".join(lines) + "\n"
