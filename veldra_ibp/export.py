"""Reductions written for the tool that uses them next: JSON, plain text, Mathematica rules or
FORM id statements, chosen by the file's suffix or by name.

    name          suffixes    what the file holds
    json          .json       the veldra-reductions file of output.py, every module's results
    text          .txt        what veldra-results prints, every module's results
    mathematica   .m .wl      {I[box, 2, 1, 1, 1] -> (d - 5)/3*I[box, 1, 1, 1, 1] + ..., ...}
    form          .frm        declarations and a procedure reduce<family> of id statements
    form-include  .h          the id statements alone

A path without a suffix is JSON, as --output always wrote. Mathematica and FORM take exact
coefficients only, those of veldra (of veldra_multi for a family with invariants): rational
functions of the symbol d, and of the invariants by their names, in lowest terms, the integral
I(a1,...,aN) of family box being I[box, a1, ..., aN] (Mathematica) or I(box, a1, ..., aN) (FORM).
In FORM a coefficient is rat(numerator, denominator) with rat the PolyRatFun, since FORM cannot
divide by a polynomial otherwise. A scaleless integral is set to 0. An unreduced integral
(the seeds do not reach it) and a master integral (its own reduction) get a comment line instead
of a rule. A target that is a combination of integrals is written as its text, the integrals in
it as above; in FORM, whose id statements take no sum on the left, the n-th one is comb(n).

The .frm file is included before the expressions are defined, and its procedure called after:

    #include box.frm
    Local F = I(box, 2, 1, 1, 1) + d*I(box, 1, 1, 1, 1);
    #call reducebox
    Print;
    .end

The .h file fits a module that declares `Symbols d, box; CFunctions I, rat; PolyRatFun rat;`
(with the invariants after d: `Symbols d, s, t, boxst;`) itself: `#include box.h` where the id
statements are to act.
"""

import os
import re
from dataclasses import dataclass
from fractions import Fraction
from functools import lru_cache

from . import files, multivariate, output
from .combinations import Combination, written_with
from .targets import Reduction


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

# Family names and invariants are written as symbols; Mathematica reads "_" as a pattern, FORM
# keeps it for its own names, and the names below already stand for something in the files (the
# single capitals are Mathematica's own: C[1], D, E, I, K, N, O).
SYMBOL = re.compile(r"[A-Za-z][A-Za-z0-9]*")
TAKEN = {"d", "rat", "C", "D", "E", "I", "K", "N", "O"}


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
    """ValueError (one line) unless path can be written as fmt: a name, not a folder, a FIFO or
    the like, its folder (that of the file a link points to) there and writable. Leaves no file
    behind."""
    if fmt not in FORMATS:
        raise ValueError(f"unknown format {fmt!r}; formats: {', '.join(FORMATS)}")
    problem = files.problem(path)
    if problem:
        raise ValueError(problem)


def write(path, document, fmt):
    """Writes document (output.ReductionsFile) to path as fmt. ValueError, before the file is
    touched, if the document cannot be written so (no exact results for Mathematica or FORM).
    OSError if writing fails; an old file at path is then left as it was (files.write_text)."""
    text = render(document, fmt, name=os.path.basename(os.fspath(path)))
    files.write_text(path, text)


def render(document, fmt, name="the file"):
    """The text of document as fmt; name (the file's) goes into messages and the FORM header."""
    if fmt == "json":
        return output.text(document)
    if fmt == "text":
        return "\n".join(text_lines(document)) + "\n"
    result = exact_result(document, FORMATS[fmt].title)
    family = family_symbol(document.family)
    variables = variable_symbols(exact_variables(result), family)
    reductions = exact_reductions(result, rendered=True)
    if fmt == "mathematica":
        return mathematica(document, result, family, variables, reductions)
    return form(document, result, family, variables, reductions, declarations=fmt == "form")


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


def variable_symbols(variables, family):
    """The variables (d first), checked to be symbols that mean nothing else in the files."""
    for name in variables:
        if name == "d":
            continue
        if not SYMBOL.fullmatch(name) or name in TAKEN or name == family:
            raise ValueError(f"invariant {name!r} cannot be a symbol in Mathematica and FORM "
                             f"(letters and digits, not {', '.join(sorted(TAKEN))} or the "
                             "family's name)")
    return variables


def exact_variables(result):
    """The variables of the result's coefficients, d first (those left symbolic in a result made
    at a point, maybe none)."""
    return ("d",) if result.variables is None else tuple(result.variables)


def exact_where(result):
    """'exact in d, s, t', or for a result made at a point 'exact at d = 37/10, s = -3, in t'."""
    variables = ", ".join(exact_variables(result))
    if result.at is None:
        return f"exact in {variables}"
    values = point_text(*zip(*result.at))
    return f"exact at {values}, in {variables}" if variables else f"exact at {values}"


def exact_reductions(result, rendered=False, evaluated=False):
    """The reductions of an exact result with coefficients as multivariate.py holds them; with
    rendered, those that hold MultiPoly objects as multivariate.Features, made by veldra_multi
    all at once (for writing; they cannot be evaluated). With evaluated, coefficients in d alone
    stay coefficient lists, which multivariate's values take as they are."""
    if result.variables is not None:
        live = [c for r in result.reductions for _, c in r.terms or ()
                if not isinstance(c[0], tuple)]
        if rendered and live:
            import veldra_multi     # loaded already: its MultiPoly objects are here
            made = iter(multivariate.Features(*f) for f in veldra_multi.coefficients_text(
                live, result.form == "compact", threads=result.threads))
            convert = lambda c: c if isinstance(c[0], tuple) else next(made)   # noqa: E731
        else:
            convert = multivariate.plain
        return [r if not r.terms else
                Reduction(r.indices, [(i, convert(c)) for i, c in r.terms], r.missing,
                          r.scaleless) for r in result.reductions]
    if evaluated:
        return result.reductions
    return [Reduction(r.indices, None if r.terms is None else
                      [(i, multivariate.of_univariate(c)) for i, c in r.terms],
                      r.missing, r.scaleless) for r in result.reductions]


# ---- text (what veldra-results prints) --------------------------------------------------------

def integral_text(indices):
    """An integral as I(a1,...,aN), a combination as written."""
    if isinstance(indices, Combination):
        return indices.text
    try:
        return _integral_text(indices)
    except TypeError:   # a list
        return _integral_text(tuple(indices))


@lru_cache(maxsize=1 << 16)
def _integral_text(indices):
    """integral_text, once for each integral met: the masters recur in every reduction."""
    return "I(" + ",".join(map(str, indices)) + ")"


def point_text(variables, values):
    """d = 37/10, s = -3: values of the variables."""
    return ", ".join(f"{name} = {value}" for name, value in zip(variables, values))


def point_problem(document, at):
    """What keeps the values at ({variable: rational}) from being the values of every variable
    of the document's exact coefficients, and of nothing else; None if nothing does."""
    needed = dict.fromkeys(name for result in document.results
                           if result.coefficients == "exact" for name in exact_variables(result))
    fixed = {name: value for result in document.results for name, value in result.at or ()}
    given = [name for name in at if name in fixed and name not in needed]
    if given:
        return (f"{', '.join(given)} {'has' if len(given) == 1 else 'have'} a value already: "
                f"the results were made at {point_text(fixed, fixed.values())}")
    if not needed and fixed:
        return (f"the coefficients are numbers already: the results were made at "
                f"{point_text(fixed, fixed.values())}")
    if not needed:
        modules = ", ".join(r.module for r in document.results) or "no module"
        return (f"there are no exact coefficients to evaluate: the results are modular "
                f"({modules}), residues at the point they give")
    missing = [name for name in needed if name not in at]
    if missing:
        return f"no value of {', '.join(missing)}"
    unknown = [name for name in at if name not in needed]
    if unknown:
        return (f"{', '.join(unknown)} is no variable of the exact coefficients "
                f"({', '.join(needed)})")
    return size_problem(document, at)


# Python prints no integer of more digits (sys.get_int_max_str_digits), nor should it.
DIGITS = 4300
BITS = int(DIGITS * 3.3219280948873626)     # log2(10)


def size_problem(document, at):
    """What makes the exact coefficients too large to print at the values at (of every variable),
    checked before any is computed: a value of more than DIGITS digits; None if nothing does."""
    for result in document.results:
        if result.coefficients != "exact":
            continue
        variables = exact_variables(result)
        values = [at[name] for name in variables]
        if result.variables is None and univariate_bits(result, values[0]) <= BITS:
            continue    # no coefficient's bound can pass it
        cache = {}      # a compact result's factors, each bounded once
        for reduction in exact_reductions(result, evaluated=True):
            for indices, coefficient in reduction.terms or ():
                if multivariate.value_bits(coefficient, values, cache) > BITS:
                    return (f"at these values the coefficient of {integral_text(indices)} in "
                            f"{integral_text(reduction.indices)} may have over {DIGITS} digits; "
                            "give smaller values")
    return None


def univariate_bits(result, d):
    """A bound on value_bits of every coefficient of a result in d alone, at d, from the largest
    number and the longest list of all: one pass over them in a few builtin calls."""
    polys = [poly for reduction in result.reductions for _, value in reduction.terms or ()
             for poly in value if poly]
    if not polys:
        return 0
    d = Fraction(d)
    largest = max(max(map(max, polys)), -min(map(min, polys)))
    longest = max(map(len, polys))
    return multivariate.value_bits(((largest,) * longest, (1,)), [d])


def describe(document):
    return (f"{document.family}: {document.description}; seeds {document.dots}:"
            f"{document.numerators} (dots:numerators), symmetries "
            f"{'on' if document.symmetries else 'off'}")


def text_lines(document, at=None):
    """The document as veldra-results prints it; exact coefficients evaluated at the values
    at ({variable: rational}, one for each, see point_problem) if given (a reduction with a pole
    there says so instead)."""
    yield describe(document)
    for result in document.results:
        yield from result_lines(result, at)


def result_lines(result, at):
    exact = result.coefficients == "exact"
    variables = exact_variables(result)
    if exact:
        where = exact_where(result)
    else:
        where = f"mod {result.prime} at {point_text(variables, result.point or (result.d,))}"
    yield (f"{result.module}, {where}: {len(result.masters)} masters "
           f"{' '.join(integral_text(m) for m in result.masters)}")
    # Modular results are printed as they are, whatever the values.
    values = None if at is None or not exact else [at[name] for name in variables]
    reductions = exact_reductions(result, rendered=values is None,
                                  evaluated=values is not None) if exact else result.reductions
    masters = {tuple(m) for m in result.masters}
    cache = {}      # a compact result's factors, each evaluated once
    for reduction in reductions:
        if reduction.terms is not None and is_master_itself(reduction) and \
                tuple(reduction.indices) in masters:
            # as veldra-reduce says it, rather than "= 1 * I(...)"
            yield f"  {integral_text(reduction.indices)} is a master integral itself"
            continue
        yield "  " + reduction_line(reduction, exact, variables, values, cache)


def reduction_line(reduction, exact, variables, values, cache=None):
    name = integral_text(reduction.indices)
    if reduction.terms is None:
        return f"{name}: not reduced, needs {integral_text(reduction.missing)}"
    terms = []
    for indices, coefficient in reduction.terms:
        if not exact:
            negative, text = False, str(coefficient)
        elif values is None:
            negative, text = multivariate.signed(coefficient, variables)
        else:
            try:
                value = multivariate.value_at(coefficient, values, cache)
            except ZeroDivisionError:
                return (f"{name}: {point_text(variables, values)} is a pole of the coefficient "
                        f"of {integral_text(indices)}")
            negative, text = value < 0, str(abs(value))
        term = f"{text} * {integral_text(indices)}"
        if terms:
            terms.append(f" {'-' if negative else '+'} {term}")
        else:
            terms.append(f"-{term}" if negative else term)
    return f"{name} = {''.join(terms) or '0'}"


# ---- Mathematica and FORM ---------------------------------------------------------------------

def is_master_itself(reduction):
    """True for a reduced integral that is its own only term (with coefficient 1, then)."""
    return [indices for indices, _ in reduction.terms] == [reduction.indices]


def rules(reductions):
    """(reduction, None) for each reduction to write, (None, comment) for one left out."""
    for reduction in reductions:
        if reduction.terms is None:
            yield None, (reduction.indices, "not reduced: the seeds do not reach",
                         reduction.missing)
        elif is_master_itself(reduction):
            yield None, (reduction.indices, "is a master integral", None)
        else:
            yield reduction, None


def header(document, result, family, variables, integral):
    """Comment lines saying what the file holds (without comment markers)."""
    lines = ", ".join(f"D{n} = {line}" for n, line in enumerate(document.lines, 1))
    masters = ", ".join(integral(family, m) for m in result.masters) or "none"
    return [describe(document),
            f"{result.module}, {exact_where(result)}; integrals int 1/(D1^a1 ...), "
            f"{lines}",
            f"{len(result.masters)} masters: {masters}"]


def negated(poly):
    return tuple((exponents, -c) for exponents, c in poly)


def mathematica_coefficient(value, variables):
    """(sign, text) of an exact coefficient (or its Features): text is positive, empty for 1."""
    f = value if isinstance(value, multivariate.Features) else \
        multivariate.features(value, variables)
    sign = "-" if f.negative else "+"
    top = f.top_negated
    if f.bottom_is_one:
        if f.top_is_constant and top == "1":
            return sign, ""
        return sign, (f"({top})*" if f.top_terms > 1 else f"{top}*")
    top = f"({top})" if f.top_terms > 1 else top
    bottom = f.bottom if f.bottom_is_constant else f"({f.bottom})"
    return sign, f"{top}/{bottom}*"


def mathematica_integral(family, indices):
    """I[box, a1, ..., aN]; a combination as written, its integrals so."""
    if isinstance(indices, Combination):
        return written_with(indices.text, lambda i: mathematica_integral(family, i))
    return f"I[{family}, {', '.join(map(str, indices))}]"


def mathematica_sum(family, variables, terms):
    if not terms:
        return "0"
    parts = []
    for indices, value in terms:
        sign, coefficient = mathematica_coefficient(value, variables)
        term = coefficient + mathematica_integral(family, indices)
        if not parts:
            parts.append(term if sign == "+" else f"-{term}")
        else:
            parts.append(f" {sign} {term}")
    return "".join(parts)


def mathematica(document, result, family, variables, reductions):
    lines = [f"(* {line} *)"
             for line in header(document, result, family, variables, mathematica_integral)]
    lines.append("{")
    entries = list(rules(reductions))
    last_rule = max((n for n, (reduction, _) in enumerate(entries) if reduction), default=-1)
    for n, (reduction, comment) in enumerate(entries):
        if reduction is None:
            lines.append(f"  (* {comment_text(comment, mathematica_integral, family)} *)")
            continue
        rule = (f"  {mathematica_integral(family, reduction.indices)} -> "
                f"{mathematica_sum(family, variables, reduction.terms)}")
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
    """I(box, a1, ..., aN); a combination as written, its integrals so."""
    if isinstance(indices, Combination):
        return written_with(indices.text, lambda i: form_integral(family, i))
    return f"I({family}, {', '.join(map(str, indices))})"


# FORM takes no sum on the left of an id statement: the n-th combination of a file is the
# function COMBINATION(n), its text in a comment above.
COMBINATION = "comb"


def combination_numbers(reductions):
    """{combination: n}, numbered from 1 in the order of the reductions."""
    found = dict.fromkeys(r.indices for r in reductions if isinstance(r.indices, Combination))
    return {combination: n for n, combination in enumerate(found, 1)}


def form_term(family, variables, indices, value):
    f = value if isinstance(value, multivariate.Features) else \
        multivariate.features(value, variables)
    if f.top_is_constant and f.top == "1" and f.bottom_is_one:
        return form_integral(family, indices)
    numerator, denominator = f.top, f.bottom
    return f"rat({numerator}, {denominator})*{form_integral(family, indices)}"


def form_statement(family, variables, reduction, numbers=None):
    if isinstance(reduction.indices, Combination):
        n = numbers[reduction.indices]
        left = (f"* {COMBINATION}({n}) = {form_integral(family, reduction.indices)}\n"
                f"id {COMBINATION}({n}) =")
    else:
        left = f"id {form_integral(family, reduction.indices)} ="
    if not reduction.terms:
        return f"{left} 0;"
    terms = [form_term(family, variables, i, v) for i, v in reduction.terms]
    # One term a line: FORM reads long statements over many lines.
    return left + "".join(f"\n   + {term}" for term in terms) + ";"


def form(document, result, family, variables, reductions, declarations):
    lines = [f"* {line}" for line in header(document, result, family, variables, form_integral)]
    numbers = combination_numbers(reductions)
    if numbers and COMBINATION in (family, *variables):
        raise ValueError(f"{COMBINATION!r}, the function of the combinations in FORM, is also "
                         "the family's name or an invariant; write Mathematica or JSON instead")
    if declarations:
        functions = "I, rat" + (f", {COMBINATION}" if numbers else "")
        lines += [f"Symbols {', '.join((*variables, family))};", f"CFunctions {functions};",
                  "PolyRatFun rat;", "", f"#procedure reduce{family}"]
    for reduction, comment in rules(reductions):
        if reduction is None:
            lines.append(f"* {comment_text(comment, form_integral, family)}")
        else:
            lines.append(form_statement(family, variables, reduction, numbers))
    if declarations:
        lines.append("#endprocedure")
    return "\n".join(lines) + "\n"
