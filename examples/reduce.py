#!/usr/bin/env python3.12
"""Reduce a Feynman-integral family to master integrals with veldra.

Generates the integration-by-parts (IBP) system of a family Laporta-style, solves it with
veldra_num (coefficients mod 1000003 at a numeric dimension d) or veldra (coefficients
polynomials in d), and prints the master integrals and the reduction of one integral.

    python3.12 examples/reduce.py                         # planar double box, both modules
    python3.12 examples/reduce.py --family box --module num
    python3.12 examples/reduce.py --family doublebox --dots 1 --numerators 3 --module num
"""

import argparse
import os
import sys
import time
from fractions import Fraction
from math import gcd

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from ibp import FAMILIES, PRIME, family_system, master_integrals, unreduced_integrals  # noqa: E402
from ibp import elimination  # noqa: E402

MODULE_NAMES = {"num": "veldra_num", "sym": "veldra", "python": "plain-Python reference"}


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        description="Generate the IBP system of an integral family, reduce it with veldra and "
                    "print its master integrals.",
        formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    parser.add_argument("--family", choices=sorted(FAMILIES), default="doublebox",
                        help="integral family")
    parser.add_argument("--module", choices=["num", "sym", "both", "python"], default="both",
                        help="num: veldra_num (mod 1000003, numeric d); sym: veldra (polynomials "
                             "in d); both: one after the other; python: the plain-Python "
                             "reference elimination (slow, small systems only)")
    parser.add_argument("--dots", type=int, default=1,
                        help="seeds carry up to this many extra powers of their denominators")
    parser.add_argument("--numerators", type=int, default=1,
                        help="seeds carry up to this total power of numerators")
    parser.add_argument("--d", default="37/10",
                        help="value of the dimension d for the numeric modules (a rational)")
    parser.add_argument("--target", default=None,
                        help="integral whose reduction is printed, as comma-separated indices "
                             "(default: the top sector with one dot and one numerator)")
    parser.add_argument("--no-symmetries", action="store_true",
                        help="do not relate equivalent sectors (more masters come out)")
    parser.add_argument("--quiet", action="store_true",
                        help="hide the modules' progress lines")
    return parser.parse_args(argv)


def load_module(name):
    """Imports a veldra module, looking in build/python of the repository if needed."""
    try:
        return __import__(name)
    except ImportError:
        sys.path.insert(0, os.path.join(os.path.dirname(HERE), "build", "python"))
    try:
        return __import__(name)
    except ImportError:
        sys.exit(f"reduce.py: cannot import {name}; build the modules first (see README.md) "
                 "or put build/python on PYTHONPATH")


def line_text(family, n):
    text, mass = family.line_texts[n], family.line_masses[n]
    square = f"{text}^2" if text.isalnum() else f"({text})^2"
    return square if mass == 0 else f"{square} - {mass}"


def describe_family(family):
    print(f"family     {family.name}: {family.description}")
    for n in range(family.n_lines):
        role = "" if n < family.n_propagators else "   (numerator only)"
        print(f"           D{n + 1} = {line_text(family, n)}{role}")
    print(f"           I(a1,...,a{family.n_lines}) = int 1/(D1^a1 ... D{family.n_lines}"
          f"^a{family.n_lines}) over {family.n_loops} loop momenta")


def describe_system(system, seconds):
    notes = system.notes
    print(f"seeds      {notes['seeds']} integrals: up to {system.dots} dots and numerator power "
          f"{system.numerators} in the {notes['representative sectors']} sectors left after "
          f"symmetries ({notes['nonzero sectors']} nonzero, {notes['zero sectors']} zero)")
    print(f"system     {system.n_equations} equations ({notes['ibp']} IBP, {notes['symmetry']} "
          f"symmetry, {notes['mapping']} sector maps), {system.n_integrals} integrals, "
          f"{system.n_entries} nonzero entries; generated in {seconds:.2f} s")


def default_target(system):
    """The top sector with a dot on its first line and, if the family has numerator-only
    lines, one power of the first of them in the numerator; simpler ones if not seeded."""
    family = system.family
    corner = [1] * family.n_propagators + [0] * (family.n_lines - family.n_propagators)
    dotted = [2] + corner[1:]
    candidates = [dotted, corner]
    if family.n_lines > family.n_propagators:
        with_numerator = list(dotted)
        with_numerator[family.n_propagators] = -1
        candidates.insert(0, with_numerator)
    for candidate in candidates:
        if system.id_of(candidate) is not None:
            return tuple(candidate)
    return system.indices(1)


def parse_target(text, system):
    if text is None:
        return default_target(system)
    indices = tuple(int(x) for x in text.replace("I(", "").replace(")", "").split(","))
    if len(indices) != system.family.n_lines:
        sys.exit(f"reduce.py: the target needs {system.family.n_lines} indices")
    return indices


def solve(module_key, system, d, verbose):
    """Runs one module on the system; returns (rows, seconds spent in solve_ibps)."""
    if module_key == "num":
        equations = system.modp_equations(d)
        solve_ibps = load_module("veldra_num").solve_ibps
    elif module_key == "sym":
        veldra = load_module("veldra")
        equations = system.poly_equations(veldra.FlintPoly)
        solve_ibps = veldra.solve_ibps
    else:
        equations = system.modp_equations(d)
        solve_ibps = elimination.solve_ibps
    start = time.perf_counter()
    rows = solve_ibps(equations, verbose)
    seconds = time.perf_counter() - start
    if verbose and module_key != "python":
        print()  # the modules end their progress lines with a carriage return
    return rows, seconds


def poly_text(coefficients, variable="d"):
    terms = []
    for power in range(len(coefficients) - 1, -1, -1):
        c = coefficients[power]
        if not c:
            continue
        sign = "-" if c < 0 else "+"
        size = abs(c)
        if power == 0:
            body = str(size)
        else:
            monomial = variable if power == 1 else f"{variable}^{power}"
            body = monomial if size == 1 else f"{size}*{monomial}"
        terms.append((sign, body))
    if not terms:
        return "0"
    text = ("-" if terms[0][0] == "-" else "") + terms[0][1]
    for sign, body in terms[1:]:
        text += f" {sign} {body}"
    return text


def _trim(poly):
    while poly and poly[-1] == 0:
        poly = poly[:-1]
    return poly


def _poly_divmod(numerator, denominator):
    """Quotient and remainder of polynomials over the rationals (lowest degree first)."""
    remainder = [Fraction(c) for c in numerator]
    quotient = [Fraction(0)] * max(len(numerator) - len(denominator) + 1, 1)
    while len(_trim(remainder)) >= len(denominator):
        remainder = _trim(remainder)
        shift = len(remainder) - len(denominator)
        factor = remainder[-1] / denominator[-1]
        quotient[shift] = factor
        for i, c in enumerate(denominator):
            remainder[shift + i] -= factor * c
    return quotient, _trim(remainder)


def _poly_gcd(left, right):
    left, right = _trim([Fraction(c) for c in left]), _trim([Fraction(c) for c in right])
    while right:
        left, right = right, _poly_divmod(left, right)[1]
    return left


def lowest_terms(numerator, denominator):
    """numerator/denominator with common factors removed, as coprime integer polynomials whose
    denominator has a positive leading coefficient."""
    common = _poly_gcd(numerator, denominator)
    numerator = _poly_divmod(numerator, common)[0]
    denominator = _poly_divmod(denominator, common)[0]
    scale = 1
    for c in numerator + denominator:
        scale = scale * c.denominator // gcd(scale, c.denominator)
    numerator = [int(c * scale) for c in _trim(numerator)]
    denominator = [int(c * scale) for c in _trim(denominator)]
    content = 0
    for c in numerator + denominator:
        content = gcd(content, c)
    sign = -1 if denominator[-1] < 0 else 1
    return ([sign * c // content for c in numerator], [sign * c // content for c in denominator])


def reduction_terms(module_key, row, pivot):
    """Coefficients c_m of I_pivot = sum_m c_m I_m as printable strings."""
    others = sorted(k for k in row if k != pivot)
    if module_key == "sym":
        pivot_coefficient = row[pivot].get_coeffs()
        terms = []
        for k in others:
            numerator, denominator = lowest_terms([-c for c in row[k].get_coeffs()],
                                                  pivot_coefficient)
            if denominator == [1]:
                terms.append((k, f"({poly_text(numerator)})"))
            elif len(denominator) == 1:
                terms.append((k, f"({poly_text(numerator)}) / {denominator[0]}"))
            else:
                terms.append((k, f"({poly_text(numerator)}) / ({poly_text(denominator)})"))
        return terms
    inverse = pow(row[pivot], -1, PRIME)
    return [(k, str(-row[k] * inverse % PRIME)) for k in others]


def report(module_key, system, rows, seconds, target, d):
    masters = master_integrals(system, rows)
    edge = [k for k in unreduced_integrals(rows) if k not in set(masters)]
    family = system.family
    print(f"reduced    {len(rows)} rows in {seconds:.3f} s with {MODULE_NAMES[module_key]}"
          + ("" if module_key == "sym" else f" (d = {d}, coefficients mod {PRIME})"))
    print(f"masters    {len(masters)} master integrals:")
    for k in masters:
        indices = system.indices(k)
        lines = " ".join(f"D{n + 1}" for n, a in enumerate(indices) if a > 0)
        print(f"           {system.name(k):<28} sector {lines}")
    if edge:
        print(f"           ({len(edge)} more integrals at the edge of the seeds stay unreduced; "
              "they are not needed by the seeds inside)")

    target_id = system.id_of(target)
    name = family.format_integral(target)
    if target_id is None:
        print(f"target     {name} is not in the system; seed more dots or numerators")
        return
    row = dict(rows).get(target_id)
    if row is None:
        print(f"target     {name} is a master integral itself")
        return
    terms = reduction_terms(module_key, row, target_id)
    print(f"target     {name} =")
    if not terms:
        print("             0")
    for k, coefficient in terms:
        mark = "" if k in masters else "   (not a master: seed more to reduce it)"
        print(f"             + {coefficient} * {system.name(k)}{mark}")


def main(argv=None):
    args = parse_arguments(argv)
    d = Fraction(args.d)
    modules = ["num", "sym"] if args.module == "both" else [args.module]
    for module_key in modules:
        if module_key != "python":
            load_module(MODULE_NAMES[module_key])

    family = FAMILIES[args.family]()
    describe_family(family)
    start = time.perf_counter()
    system = family_system(args.family, args.dots, args.numerators, not args.no_symmetries)
    describe_system(system, time.perf_counter() - start)
    target = parse_target(args.target, system)
    if args.dots == 0 or args.numerators == 0:
        print("note       with no dots or no numerators seeded, masters can be missed")

    for module_key in modules:
        print()
        print(f"--- {MODULE_NAMES[module_key]} ---")
        rows, seconds = solve(module_key, system, d, verbose=not args.quiet)
        report(module_key, system, rows, seconds, target, d)


if __name__ == "__main__":
    main()
