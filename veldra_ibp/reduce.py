"""Reduce a Feynman-integral family to master integrals with veldra.

Generates the integration-by-parts (IBP) system of a family Laporta-style, solves it with
veldra_num (coefficients mod 1000003 at a numeric dimension d) or veldra (coefficients
polynomials in d), prints the master integrals and the reductions of chosen integrals, and checks
the reduction at a second random d. A family with invariants (s, t, ...) has coefficients
polynomial in d and the invariants: veldra_multi solves it exactly, and the numeric stages work at
a point of all of them.

    veldra-reduce                        # planar double box, both modules
    veldra-reduce --family box --module num --target 2,1,1,1 --target 0,1,1,1
    veldra-reduce --family sunrise --sector 1,1,1 --output sunrise.json
"""

import argparse
import ctypes
import contextlib
import dataclasses
import functools
import os
import random
import re
import sys
import textwrap
import time
from fractions import Fraction

from . import PRIME, master_integrals, unreduced_integrals, shipped_names
from . import (checks, elimination, exact_worker, export, family_file, laporta_cxx, output, progress,
               scaling)
from . import point as points
from .family_file import FamilyFileError, load_family
from .limits import (DEFAULT_MAX_EQUATIONS, MAX_LINE_LENGTH, MAX_TARGETS_BYTES,
                     CoefficientError, SizeError, check_size, fitting)
from .invariants import Polynomial
from .laporta import generate, levels, residues, sector_seeds
from .combinations import CombinationError, Combination, parse as parse_combination
from .results import point as given_values
from .targets import (Exact, Modular, MultiExact, NotSeeded, PoleError, express, is_scaleless,
                      reduce_targets)

# The checkout's build folder, where the modules are when they are built but not installed.
CHECKOUT_BUILD = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build", "python")

MODULE_NAMES = {"num": "veldra_num", "sym": "veldra", "python": "plain-Python elimination"}
FILE_MODULES = {"num": "veldra_num", "sym": "veldra", "python": "python"}
# The exact module of a family with invariants: coefficients in several variables.
MULTI = "veldra_multi"
# Options whose value may start with a minus sign: lists of indices, and d.
SIGNED_OPTIONS = ("--target", "--preferred-master", "--sector", "--d", "--at")
# The largest power of ten a --d written like 1e5 may carry.
MAX_EXPONENT = 1000
# How veldra_multi solves when --exact and --mpi are left out.
DEFAULT_EXACT = "fraction-free"


# ---- arguments --------------------------------------------------------------------------------

def non_negative(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number")
    if value < 0:
        raise argparse.ArgumentTypeError(f"{value} is negative")
    return value


def positive(text):
    value = non_negative(text)
    if value == 0:
        raise argparse.ArgumentTypeError("0 is not a positive number")
    return value


def indices_list(text):
    """'2,1,1,1' or 'I(2,1,1,1)' as a tuple of ints."""
    body = text.strip().removeprefix("I(").removesuffix(")")
    try:
        return tuple(int(x) for x in body.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a comma-separated list of integers")


def dimension(text):
    exponent = re.search(r"[eE]\s*([+-]?\d+)", text)
    if exponent and abs(int(exponent.group(1))) > MAX_EXPONENT:
        # Fraction would compute 10^exponent, for as long as that takes
        raise argparse.ArgumentTypeError(f"{text!r}: an exponent past {MAX_EXPONENT} is no "
                                         "value of d")
    try:
        value = Fraction(text)
    except (ValueError, ZeroDivisionError):
        raise argparse.ArgumentTypeError(f"{text!r} is not a rational number like 37/10")
    if value.denominator % PRIME == 0:
        raise argparse.ArgumentTypeError(f"{text} has no value modulo {PRIME}")
    return value


def refuse(message):
    """Stops for the user's input that is no fault of the command line's syntax: one line."""
    print(f"veldra-reduce: error: {message}", file=sys.stderr)
    sys.exit(2)


def integral_problem(family, indices):
    """What makes indices no integral of the family, or None."""
    if len(indices) != family.n_lines:
        return (f"the {family.name} family has {family.n_lines} lines, so an integral has "
                f"{family.n_lines} indices")
    if any(a > 0 for a in indices[family.n_propagators:]):
        return (f"lines {family.n_propagators + 1}..{family.n_lines} are numerators only and take "
                "indices <= 0")
    return None


def read_targets(parser, path, option="--targets", family=None):
    """The integrals listed in a file, one a line; a file too large or a line too long is
    refused before it is read on (a device like /dev/zero never ends). With the family, a line
    may be a combination of its integrals (combinations.py), each checked here."""
    try:
        with open(path, "rb") as lines:
            content = lines.read(MAX_TARGETS_BYTES + 1)
        text = content.decode()
    except (OSError, UnicodeDecodeError) as error:
        refuse(f"{option} {path}: cannot read it ({error})")
    if len(content) > MAX_TARGETS_BYTES:
        refuse(f"{option} {path}: larger than {MAX_TARGETS_BYTES >> 20} MB; give fewer targets")
    targets = []
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if len(line) > MAX_LINE_LENGTH:
            refuse(f"{option} {path}: line {number}: longer than {MAX_LINE_LENGTH:,} characters")
        try:
            targets.append(indices_list(line))
        except argparse.ArgumentTypeError as error:
            if family is None or "I" not in line:
                refuse(f"{option} {path}: line {number}: {error}")
            targets.append(combination_line(family, line, f"{option} {path}: line {number}"))
    return targets


def combination_line(family, line, where):
    """The Combination written in a line of a targets file; one line and exit status 2 if it is
    none of the family's integrals."""
    try:
        combination = parse_combination(line, ("d", *family.invariants), family.n_lines)
    except CombinationError as error:
        refuse(f"{where}: {error}")
    for indices in combination.integrals:
        problem = integral_problem(family, indices)
        if problem:
            refuse(f"{where}: {family.format_integral(indices)}: {problem}")
    return combination


def integrals_of(targets):
    """The integrals of targets, those of a combination in its place."""
    return [indices for target in targets for indices in
            (target.integrals if isinstance(target, Combination) else [target])]


def joined_values(argv):
    """argv with a value like -5,1,1,1 or -37/10 joined to its option (--target=-5,1,1,1):
    argparse takes a word that starts with '-' and is no plain number for an option."""
    joined, words = [], iter(argv)
    for word in words:
        if word in SIGNED_OPTIONS:
            value = next(words, None)
            if value is not None and re.match(r"-\d", value):
                word = f"{word}={value}"
            elif value is not None:
                joined.append(word)
                word = value
        joined.append(word)
    return joined


class DefaultsHelpFormatter(argparse.ArgumentDefaultsHelpFormatter):
    """Appends "(default: ...)" to a help text that does not say its default itself, and has one
    to say."""

    def _get_help_string(self, action):
        if "(default:" in (action.help or "") or action.default in (None, []):
            return action.help
        return super()._get_help_string(action)

    def _split_lines(self, text, width):
        # a path (the README's) stays whole, to be copied from the terminal
        return textwrap.wrap(" ".join(text.split()), width, break_long_words=False,
                             break_on_hyphens=False)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="veldra-reduce",
        description="Generate the IBP system of an integral family, reduce it with veldra, "
                    "print its master integrals and the reductions of chosen integrals, and "
                    "check the reduction at a second random value of d.",
        formatter_class=DefaultsHelpFormatter)
    parser.add_argument("--family", default="doublebox", metavar="NAME|FILE",
                        help="integral family: one of %s, an example installed with the package "
                             "(example:NAME, see --list-families), or a family file (.toml, see "
                             "veldra_ibp's README: %s)"
                             % (", ".join(shipped_names()), family_file.README))
    parser.add_argument("--list-families", action="store_true",
                        help="list the shipped families and the examples, with their master "
                             "integrals where known, and stop")
    parser.add_argument("--module", choices=["num", "sym", "both", "python"], default="both",
                        help="num: veldra_num (mod 1000003, numeric d); sym: veldra (polynomials "
                             "in d; veldra_multi, polynomials in d and the invariants, for a "
                             "family with invariants); both: one after the other; python: the "
                             "plain-Python elimination of veldra_ibp (slow, small systems only)")
    parser.add_argument("--dots", type=non_negative, default=None,
                        help="seeds carry up to this many extra powers of their denominators "
                             "(default: 1, or what the targets need)")
    parser.add_argument("--numerators", type=non_negative, default=None,
                        help="seeds carry up to this total power of numerators (default: 1, or "
                             "what the targets need)")
    parser.add_argument("--d", type=dimension, default=None,
                        help="value of the dimension d for the numeric modules, a rational "
                             "taken mod 1000003 (default: drawn at random mod 1000003 away from "
                             "values where a coefficient of the system vanishes; the invariants "
                             "of a family that has some are drawn at random either way)")
    parser.add_argument("--at", metavar="D|NAME=VALUE,...",
                        help="reduce exactly at this point: rational values of d and of any of "
                             "the family's invariants, e.g. d=37/10,s=-3 (37/10 alone is d); the "
                             "others stay symbolic. Checked by veldra_num at the point modulo "
                             "1000003; a point where the reduction is not the family's stops it")
    parser.add_argument("--seed", type=int, default=None,
                        help="seed of the random values of d (default: drawn and printed)")
    parser.add_argument("--target", type=indices_list, action="append", default=[],
                        metavar="A1,A2,...",
                        help="integral whose reduction is printed; may be repeated (default: "
                             "the top sector with one dot and one numerator)")
    parser.add_argument("--targets", metavar="FILE",
                        help="read more targets from FILE, one integral per line as for --target "
                             "or a linear combination of integrals such as "
                             "2*I(1,1,1,1) - s/(d-4)*I(2,1,1,1) (blank lines and lines starting "
                             "with # are skipped)")
    parser.add_argument("--preferred-master", type=indices_list, action="append", default=[],
                        metavar="A1,A2,...",
                        help="eliminate this integral last, so that it stays a master integral "
                             "where the system allows it; may be repeated")
    parser.add_argument("--masters", metavar="FILE",
                        help="integrals that should be the master integrals, one per line as "
                             "in --targets: each is eliminated last, as --preferred-master, and "
                             "the run says which stayed masters and which came out instead")
    parser.add_argument("--prefer", choices=["numerators", "dots"], default="numerators",
                        help="of two integrals of a sector, the simpler one, kept as a master: "
                             "the one with fewer dots, at equal dots fewer numerators "
                             "(numerators), or the one with fewer numerators, at equal "
                             "numerators fewer dots (dots)")
    parser.add_argument("--sector", type=indices_list, action="append", default=[],
                        metavar="S1,S2,...",
                        help="print the reductions of every integral of this sector within the "
                             "seeds, the sector given as 1 for each line it has, 0 otherwise")
    parser.add_argument("--no-symmetries", action="store_true",
                        help="do not relate equivalent sectors (more masters come out)")
    parser.add_argument("--output", metavar="FILE",
                        help="write the masters and reductions: JSON (.json), text (.txt), "
                             "Mathematica rules (.m) or FORM (.frm, .h), by the suffix or "
                             "--format; see veldra_ibp/README.md")
    parser.add_argument("--format", choices=list(export.FORMATS),
                        help="the format of --output, whatever its suffix")
    parser.add_argument("--form", choices=["compact", "factored", "expanded"],
                        help="exact coefficients with numerators and denominators factored, "
                             "each factor written once (compact, the default for a family with "
                             "invariants), denominators alone factored (factored), or both "
                             "expanded (the default in d alone, and the only form there)")
    parser.add_argument("--print", action="store_true",
                        help=f"print the reductions of all targets (by default they are printed "
                             f"when there are at most {PRINT_LIMIT}; where both modules run, a "
                             "longer list is printed once, exact)")
    parser.add_argument("--progress", action="store_true",
                        help="show veldra's progress lines while it reduces (the numeric "
                             "modules always solve quietly, by their fast path)")
    parser.add_argument("--quiet", action="store_true",
                        help="print the stage lines and the check alone: not the family, the "
                             "system, the masters or the targets' reductions")
    parser.add_argument("--no-select", action="store_true",
                        help="solve the whole system with veldra, instead of only the equations "
                             "that the targets need (selected at a random d modulo a random prime "
                             "between 2^61 and 2^62)")
    parser.add_argument("--exact", choices=["fraction-free", "modular"], default=None,
                        help="how veldra_multi solves a family with invariants: by fraction-free "
                             "elimination over the integers (solve_ibps), or from the system's "
                             "images modulo primes below 2^63, combined by Chinese remaindering "
                             "(the program veldra-exact, in --jobs processes or --mpi ranks), "
                             "which pays where the fraction-free rows swell, as in families of "
                             "four scales; the same results (default: %s, or modular with --mpi)"
                             % DEFAULT_EXACT)
    parser.add_argument("--jobs", type=positive, default=None, metavar="N",
                        help="run veldra_multi's exact stage on N cores of this machine: its back "
                             "substitution on N threads, or with --exact modular its images in N "
                             "processes, from 4 cores on in two processes of N/2 threads each; "
                             "with --mpi, each rank's images on N threads; the same results for "
                             "any N (default: the cores this process may use; with --mpi, one "
                             "thread a rank)")
    parser.add_argument("--mpi", type=positive, default=None, metavar="N",
                        help="--exact modular as N MPI ranks under mpiexec: rank 0 reads the "
                             "system and combines, the others compute the images (on --jobs "
                             "threads each)")
    parser.add_argument("--mpiexec", metavar="CMD", default=None,
                        help="the launcher of --mpi, a command line such as srun or 'mpiexec "
                             "--hostfile hosts' (default: mpiexec --oversubscribe)")
    parser.add_argument("--max-equations", type=non_negative, default=DEFAULT_MAX_EQUATIONS,
                        metavar="N",
                        help="refuse a run whose system would have more than about N equations "
                             "(estimated from the seeds before it is generated)")
    args = parser.parse_args(joined_values(sys.argv[1:] if argv is None else argv))
    if args.list_families:
        list_families()
        sys.exit(0)
    load_modules(args.module)  # first: from another Python, that is what to say

    try:
        family = load_family(args.family)
    except FamilyFileError as error:
        refuse(error)  # the file's fault, not the command line's: no usage block
    unused = unused_invariants(family)
    if unused:
        names = ", ".join(map(repr, unused))
        print(f"veldra-reduce: warning: {family.name}: the invariant{'s' * (len(unused) > 1)} "
              f"{names} {'is' if len(unused) == 1 else 'are'} used by no kinematic value or mass",
              file=sys.stderr)
    if family.invariants and "sym" in module_keys(args.module):
        load_module(MULTI)
    if args.at is not None:
        args.at = point_of(args, family)
    if args.targets:
        args.target += read_targets(parser, args.targets, family=family)
    args.wanted_masters = read_targets(parser, args.masters, "--masters") if args.masters else []
    args.preferred_master += [m for m in args.wanted_masters if m not in args.preferred_master]
    for option, integrals in (("--target", args.target), ("--masters", args.wanted_masters),
                              ("--preferred-master", args.preferred_master)):
        for target in integrals:
            if isinstance(target, Combination):
                continue    # its integrals are checked as it is read
            problem = integral_problem(family, target)
            if problem:
                parser.error(f"{option} {','.join(map(str, target))}: {problem}")
    for sector in args.sector:
        if len(sector) not in (family.n_propagators, family.n_lines) or \
                any(a not in (0, 1) for a in sector) or any(sector[family.n_propagators:]):
            parser.error(f"--sector {','.join(map(str, sector))}: give 0 or 1 for each of the "
                         f"{family.n_propagators} propagators of the {family.name} family")
    try:
        check_size(family, *initial_seeds(args), args.max_equations)
    except SizeError as error:
        refuse(error)
    args.spread = exact_spread(parser, args, family)
    if args.format and args.output is None:
        parser.error("--format goes with --output")
    if args.form in ("compact", "factored") and not family.invariants:
        parser.error(f"--form {args.form}: only coefficients in d and invariants are factored; "
                     f"the {family.name} family has no invariants")
    if args.output is not None:
        try:
            args.format = export.format_of(args.output, args.format)
            export.check_output_path(args.output, args.format)
        except ValueError as error:
            parser.error(f"--output: {error}")
        if export.needs_exact(args.format) and "sym" not in module_keys(args.module):
            parser.error(f"--output: {export.FORMATS[args.format].title} need exact coefficients: "
                         "run veldra (--module sym or both)")
        if export.needs_exact(args.format):
            try:
                export.variable_symbols(("d", *family.invariants),
                                        export.family_symbol(family.name))
            except ValueError as error:
                parser.error(f"--output: {error}")
    return args, family


def point_of(args, family):
    """The values of --at as {name: Fraction}; its problems stop the run in one line."""
    try:
        values = given_values(args.at)
    except argparse.ArgumentTypeError as error:
        refuse(f"--at {args.at}: {error}")
    problem = points.values_problem(values, family, PRIME)
    if problem:
        refuse(f"--at {args.at}: {problem}")
    if args.d is not None:
        refuse("--at and --d: give the value of d in --at")
    if args.module in ("num", "python"):
        refuse(f"--at reduces exactly and checks with veldra_num: it does not go with --module "
               f"{args.module}")
    load_module(MULTI)
    return values


def exact_spread(parser, args, family):
    """How veldra_multi's exact stage runs: None for solve_ibps (on args.threads threads), an
    exact_worker.Spread for veldra-exact, found and able to run so before any work."""
    if args.mpiexec is not None and args.mpi is None:
        parser.error("--mpiexec goes with --mpi")
    if args.exact == "fraction-free" and args.mpi is not None:
        parser.error("--mpi goes with --exact modular")
    method = args.exact or ("modular" if args.mpi is not None else None)
    if args.at is not None and method == "modular":
        refuse("--at solves at the point fraction-free: it does not go with --exact modular or "
               "--mpi")
    asked = "exact" if args.exact else "mpi" if args.mpi else "jobs" if args.jobs else None
    if asked is not None and "sym" not in module_keys(args.module):
        parser.error(f"--{asked}: the exact stage runs with --module sym or both")
    args.threads = args.jobs or exact_worker.default_jobs()
    if method == "modular" and not family.invariants:
        parser.error(f"--exact modular: only a family with invariants is solved from modular "
                     f"images (veldra_multi); the {family.name} family has none")
    if not family.invariants or (method or DEFAULT_EXACT) != "modular":
        return None
    if args.mpi is not None:
        spread = exact_worker.Spread(mpi=args.mpi, threads=args.jobs or 1)
    else:
        spread = exact_worker.Spread.on_cores(args.jobs or exact_worker.default_jobs())
    if args.mpiexec is not None:
        spread.mpiexec = args.mpiexec
    try:
        exact_worker.check_spread(load_module(MULTI), spread)
    except exact_worker.WorkerError as error:
        refuse(error)
    return spread


def unused_invariants(family):
    """The family's invariants that no kinematic value and no mass holds."""
    used = set()
    for value in [*family.external_products.values(), *family.line_masses]:
        if isinstance(value, Polynomial):
            used.update(name for exponents, _ in value.terms
                        for name, power in zip(value.names, exponents) if power)
    return [name for name in family.invariants if name not in used]


def list_families():
    """Prints the shipped families and the examples: name, masters where known, description."""
    counts = family_file.listed_master_counts()
    for title, names, prefix in (("families", shipped_names(), ""),
                                 ("examples", family_file.example_names(),
                                  family_file.EXAMPLE_PREFIX)):
        print(f"{title} (--family {prefix}NAME):")
        for name in names:
            try:
                description = load_family(prefix + name).description
            except FamilyFileError as error:
                description = f"unreadable: {error}"
            masters = plural(counts[name], "master") if name in counts else ""
            print(f"  {prefix + name:<22} {masters:<11} {description}")


# ---- the modules ------------------------------------------------------------------------------

def load_module(name):
    """Imports a veldra module, looking in build/python of the repository if needed."""
    try:
        return __import__(name)
    except ImportError:
        sys.path.insert(0, CHECKOUT_BUILD)
    try:
        return __import__(name)
    except ImportError as error:
        if sys.version_info[:2] != (3, 12):
            sys.exit(f"veldra-reduce: the modules are built for CPython 3.12, but this is Python "
                     f"{sys.version.split()[0]} ({sys.executable}); run it with "
                     "scripts/python -m veldra_ibp.reduce or another python3.12")
        sys.exit(f"veldra-reduce: cannot import {name} ({error}); build the modules first with "
                 "bash scripts/build.sh, install them with pip (see README.md) or put "
                 "build/python on PYTHONPATH")


def module_keys(choice):
    return ["num", "sym"] if choice == "both" else [choice]


def load_modules(choice):
    """Imports the modules that a --module choice runs, and veldra_num for the check."""
    keys = module_keys(choice)
    for key in keys:
        if key != "python":
            load_module(MODULE_NAMES[key])
    if "sym" in keys and "num" not in keys:
        load_module("veldra_num")  # the check evaluates veldra's rows against it


def module_name(key, family):
    """The name of what a --module key runs on the family."""
    return MULTI if key == "sym" and family.invariants else MODULE_NAMES[key]


def exact_module(system):
    return load_module(module_name("sym", system.family))


def exact_equations(system):
    """The system with coefficients as the exact module takes them; with the family's scale
    (scaling.scale_of) set to 1 where it has one."""
    scale = scaling.scale_of(system.family)
    if scale is not None:
        at_one = points.make_point({scale: Fraction(1)}, system.variables)
        remaining = list(at_one.remaining)
        poly_type = load_module(MULTI).MultiPoly
        return points.substituted_equations(
            system, points.substituted_coefficients(system, at_one),
            lambda terms: poly_type(remaining, terms))
    if system.family.invariants:
        return system.multi_equations(load_module(MULTI).MultiPoly)
    return system.poly_equations(fitting(load_module("veldra").FlintPoly))


def threaded_solve(module, equations, verbose, threads, keep=None):
    """module.solve_ibps, its back substitution on threads threads where the module can
    (veldra_multi) and no progress lines are asked for; there the rows of other pivots than
    keep's (when given) come back empty, (pivot, {}), each freed as soon as no row needs it."""
    if module.__name__ == MULTI and not verbose and (threads > 1 or keep is not None):
        return module.solve_ibps_parallel(equations, threads, keep)
    return module.solve_ibps(equations, verbose)


def solving_module(module_key, system):
    """The module that solve runs for a --module key; None for plain Python."""
    if module_key == "python":
        return None
    return exact_module(system) if module_key == "sym" else load_module("veldra_num")


def solve(module_key, system, point, verbose, equations=None, spread=None, threads=1, keep=None,
          progress=None):
    """Runs one module on the system, numeric ones at point, or the exact module on the given
    equations: its rows, those of other pivots than keep's (when given) empty; through
    veldra-exact as spread says when given (then an exact_worker.Solved, the rows and what the
    run took; progress, when given, hears how far its images are), else with veldra_multi's back
    substitution on threads threads."""
    if module_key == "sym":
        if equations is None:
            equations = exact_equations(system)
        module, scale = exact_module(system), scaling.scale_of(system.family)
        if spread is not None:
            solved = exact_worker.solve(module, equations, spread, verbose, keep, progress)
            rows = solved.rows
        else:
            solved = rows = threaded_solve(module, equations, verbose, threads, keep)
        if scale is not None:
            scaling.restore(module, rows, system, scale, threads)
        return solved
    equations = system.modp_equations(point[0], PRIME, point[1:])
    if module_key == "python":
        return elimination.solve_ibps(equations, verbose)
    return load_module("veldra_num").solve_ibps(equations, verbose)


# ---- printing ---------------------------------------------------------------------------------

class _Discard:
    def write(self, text):
        return len(text)

    def flush(self):
        pass


def quieted(quiet):
    """Standard output discarded while quiet (--quiet prints the stage lines alone)."""
    return contextlib.redirect_stdout(_Discard()) if quiet else contextlib.nullcontext()


def reporting(stage, *modules, draw=True):
    """A line on a terminal's standard error saying how far the modules (and veldra_gen, whose
    system gives the stages its equations) are while the block runs, if draw (progress.shown)."""
    return progress.shown(stage, [laporta_cxx.module(), *modules], draw=draw)


def stage(text):
    print(f"stage      {text}", flush=True)
    return time.perf_counter()


def done(start, text):
    print(f"           {text} in {time.perf_counter() - start:.2f} s", flush=True)


def plural(count, noun):
    return f"{count} {noun}{'' if count == 1 else 's'}"


def line_text(family, n):
    text, mass = family.line_texts[n], family.line_masses[n]
    square = f"{text}^2" if text.isalnum() else f"({text})^2"
    if isinstance(mass, Polynomial) and len(mass.terms) > 1:
        mass = f"({mass})"
    return square if mass == 0 else f"{square} - {mass}"


def describe_family(family):
    print(f"family     {family.name}: {family.description}")
    if family.invariants:
        print(f"           invariants {', '.join(family.invariants)}: the coefficients are "
              f"rational functions of d, {', '.join(family.invariants)}")
    for n in range(family.n_lines):
        role = "" if n < family.n_propagators else "   (numerator only)"
        print(f"           D{n + 1} = {line_text(family, n)}{role}")
    print(f"           I(a1,...,a{family.n_lines}) = int 1/(D1^a1 ... D{family.n_lines}"
          f"^a{family.n_lines}) over {family.n_loops} loop momenta")


def describe_system(system):
    notes = system.notes
    print(f"seeds      {system.dots}:{system.numerators} (dots:numerators), {notes['seeds']} "
          f"integrals in the {notes['representative sectors']} sectors left after symmetries "
          f"({notes['nonzero sectors']} nonzero, {notes['zero sectors']} zero)")
    print(f"system     {system.n_equations} equations ({notes['ibp']} IBP, {notes['symmetry']} "
          f"symmetry, {notes['mapping']} sector maps), {system.n_integrals} integrals, "
          f"{system.n_entries} nonzero entries")


def sector_text(family, indices):
    return " ".join(f"D{n + 1}" for n, a in enumerate(indices) if a > 0) or "(none)"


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


def chosen_targets(args, family, system):
    targets = list(args.target)
    for sector in args.sector:
        mask = sum(1 << n for n, a in enumerate(sector) if a)
        targets.extend(sector_seeds(family, mask, system.dots, system.numerators))
    return list(dict.fromkeys(targets)) or [default_target(system)]


# More target reductions than this are printed only when asked for (--print).
PRINT_LIMIT = 20


def printed_modules(args, keys, n_targets):
    """The module keys whose target reductions are printed: every one for a short list, the last
    (the exact one, where both run) for a long list with --print, none otherwise."""
    if n_targets <= PRINT_LIMIT:
        return set(keys)
    return {keys[-1]} if args.print else set()


def print_reduction(system, field, reduction, masters):
    family = system.family
    combination = isinstance(reduction.indices, Combination)
    name = reduction.indices.text if combination else family.format_integral(reduction.indices)
    if reduction.scaleless and family.cut_mask & ~family.sector_of(reduction.indices):
        print(f"target     {name} = 0   (cut: a cut line has index at most 0)")
        return
    if reduction.scaleless:
        print(f"target     {name} = 0   (scaleless: no integral of its sector has a scale)")
        return
    if reduction.terms is None:
        dots, numerators = seeds_holding([reduction.missing], system.dots, system.numerators)
        print(f"target     {name} needs {family.format_integral(reduction.missing)}, which the "
              f"system does not hold; --dots {dots} --numerators {numerators} reach it")
        return
    if len(reduction.terms) == 1 and reduction.terms[0][0] == reduction.indices and \
            field.is_one(reduction.terms[0][1]) and reduction.indices in masters:
        print(f"target     {name} is a master integral itself")
        return
    mapped = not combination and system.id_of(reduction.indices) is None
    note = "   (its sector is mapped onto another by a symmetry)" if mapped else ""
    print(f"target     {name} ={note}")
    if not reduction.terms:
        print("             0")
    for indices, coefficient in reduction.terms:
        mark = "" if indices in masters else "   (not a master: seed more to reduce it)"
        negative, text = field.signed(coefficient)
        print(f"             {'-' if negative else '+'} {text} * "
              f"{family.format_integral(indices)}{mark}")


def summarize_reductions(system, field, reductions, shown_later):
    """Says in a few lines what the unprinted reductions hold."""
    where = "exact" if not isinstance(field, Modular) else f"mod {PRIME}"
    after = "; the exact ones are printed below" if shown_later else \
        f": more than {PRINT_LIMIT} (--print prints them, --output writes them)"
    print(f"targets    {plural(len(reductions), 'reduction')} ({where}) not printed{after}")
    missing = [r.missing for r in reductions if r.terms is None]
    if missing:
        dots, numerators = seeds_holding(missing, system.dots, system.numerators)
        print(f"           {len(missing)} of them need integrals that the system does not hold; "
              f"--dots {dots} --numerators {numerators} reach them")


def report(module_key, system, rows, targets, field, whole_rows=None, show=True,
           shown_later=False):
    """Prints masters and target reductions, these only if show (else a summary, which says
    whether shown_later); returns the ModuleResult for --output. The masters are read off
    whole_rows, the rows of the whole system, when rows are those of a selection."""
    whole_rows = rows if whole_rows is None else whole_rows
    masters = [system.indices(k) for k in master_integrals(system, whole_rows)]
    master_set = set(masters)
    edge = [k for k in unreduced_integrals(whole_rows) if system.indices(k) not in master_set]
    print(f"masters    {len(masters)} master integrals:")
    for indices in masters:
        print(f"           {system.family.format_integral(indices):<28} sector "
              f"{sector_text(system.family, indices)}")
    if edge:
        print(f"           ({len(edge)} more integrals at the edge of the seeds stay unreduced; "
              "they are not needed by the seeds inside)")
    with reporting("reducing the targets", sys.modules.get(MULTI)):
        reductions = reduce_targets(system, rows, field, targets)
    if show:
        for reduction in reductions:
            print_reduction(system, field, reduction, master_set)
    else:
        summarize_reductions(system, field, reductions, shown_later)
    exact = not isinstance(field, Modular)
    multi = bool(system.family.invariants)
    module = MULTI if multi and module_key == "sym" else FILE_MODULES[module_key]
    if exact:
        where = {}
    elif multi:
        where = {"prime": PRIME, "point": field.point}
    else:
        where = {"prime": PRIME, "d": field.point[0]}
    if exact and multi:
        where["form"] = field.form
        where["threads"] = field.threads
    return output.ModuleResult(module, "exact" if exact else "modular", masters, reductions,
                               variables=system.variables if multi else None, **where)


# ---- equation selection -----------------------------------------------------------------------

def target_ids(system, targets):
    """The ids whose rows the targets' reductions read: the integrals they are written through."""
    ids = set()
    for indices in targets:
        if is_scaleless(system, indices):
            continue
        try:
            ids.update(express(system, indices))
        except NotSeeded:
            pass
    return sorted(ids)


def selected_equations(system, targets, seed):
    """The equations, with polynomial coefficients, that the targets' reductions need, and the
    ids whose rows those reductions read (target_ids)."""
    start = stage(f"selecting the equations that the targets need, at a random {noun(system)} "
                  "modulo a random prime between 2^61 and 2^62")
    module = exact_module(system)
    with reporting("selecting", module):
        equations = exact_equations(system)
        ids = target_ids(system, targets)
        selected = module.select_equations(equations, ids, seed)
    done(start, f"{len(selected)} of {len(equations)} equations")
    return [equations[k] for k in selected], ids


# ---- seeds ------------------------------------------------------------------------------------

def seeds_holding(integrals, dots=0, numerators=0):
    """The least seeds (dots, numerators), at least those given, that hold the integrals."""
    for indices in integrals:
        extra, power = levels(indices)
        dots, numerators = max(dots, extra), max(numerators, power)
    return dots, numerators


def missing_integrals(system, targets):
    """The integrals that targets need and the system does not hold."""
    missing = []
    for indices in targets:
        if is_scaleless(system, indices):
            continue
        try:
            express(system, indices)
        except NotSeeded as error:
            missing.append(error.indices)
    return missing


def unreached_targets(system, targets):
    """The targets whose reductions need integrals that the system does not hold."""
    unreached = []
    for indices in targets:
        try:
            express(system, indices)
        except NotSeeded:
            unreached.append(indices)
    return unreached


def initial_seeds(args):
    """The seeds (dots, numerators) that generation starts from: those given, the others at
    least 1 and as large as the targets need."""
    dots, numerators = seeds_holding(integrals_of(args.target) + args.preferred_master, 1, 1)
    return (dots if args.dots is None else args.dots,
            numerators if args.numerators is None else args.numerators)


def generate_system(args, family):
    """The system at the given seeds; seeds not given are at least 1:1 and grow until they hold
    every target (a target of a sector mapped onto another needs the seeds of its image)."""
    wanted = integrals_of(args.target) + args.preferred_master

    def given_or(dots, numerators):
        return (dots if args.dots is None else args.dots,
                numerators if args.numerators is None else args.numerators)

    dots, numerators = given_or(*seeds_holding(wanted, 1, 1))
    while True:
        start = stage(f"generating the system, seeds {dots}:{numerators} (dots:numerators)")
        with reporting("generating"):
            system = generate(family, dots, numerators, not args.no_symmetries,
                              args.preferred_master, args.prefer)
        done(start, "generated")
        grown = given_or(*seeds_holding(missing_integrals(system, wanted), dots, numerators))
        if grown == (dots, numerators):
            return system
        print(f"seeds      the targets need seeds {grown[0]}:{grown[1]}")
        dots, numerators = grown


def report_preferred(family, preferred, system, masters):
    for indices in preferred:
        name = family.format_integral(indices)
        if tuple(indices) in masters:
            print(f"preferred  {name} is a master integral")
        elif system.id_of(indices) is None:
            print(f"preferred  {name} is not an integral of the system")
        else:
            print(f"preferred  {name} is no master: the system reduces it to others")


def report_wanted_masters(family, wanted, masters):
    """Says which integrals of --masters stayed masters, and for the others the masters of their
    sectors that came out instead."""
    name = family.format_integral
    master_set, wanted_set = set(masters), {tuple(w) for w in wanted}
    lost = [tuple(w) for w in wanted if tuple(w) not in master_set]
    print(f"masters    {len(wanted) - len(lost)} of {len(wanted)} integrals of --masters are master "
          "integrals")
    if lost:
        sectors = {family.sector_of(w) for w in lost}
        instead = [m for m in masters if m not in wanted_set and family.sector_of(m) in sectors]
        if instead:
            print(f"           not kept: {', '.join(map(name, lost))}; came out instead: "
                  f"{', '.join(map(name, instead))}")
        else:
            print(f"           not kept: {', '.join(map(name, lost))}, whose sectors the kept "
                  "ones span")


# ---- the run ----------------------------------------------------------------------------------

def noun(system):
    """What a numeric stage is evaluated at: d, or a point of d and the invariants."""
    return "point" if system.family.invariants else "d"


def values_text(names, values):
    """'d = 5, s = 7, t = 9'."""
    return ", ".join(f"{name} = {value}" for name, value in zip(names, values))


def where(system, point):
    """'d = 5', or 'point d = 5, s = 7, t = 9' for a family with invariants."""
    values = values_text(system.variables, point)
    return f"point {values}" if system.family.invariants else values


def pole_of(targets, point):
    """(combination, integral) of the first combination whose coefficient of that integral has
    a pole at point (mod PRIME), or None."""
    for target in targets:
        if isinstance(target, Combination):
            for indices, coefficient in target.parts:
                if coefficient.value_mod(point, PRIME) is None:
                    return target, indices
    return None


def draw_away(rng, system, targets, avoid=()):
    """A random point as checks.draw_point draws it, away from the poles of the combinations'
    coefficients."""
    avoid = set(avoid)
    while True:
        point = checks.draw_point(rng, system, PRIME, avoid=avoid)
        if pole_of(targets, point) is None:
            return point
        avoid.add(point)


def choose_point(args, system, rng, seed):
    """(the point of the numeric modules, a second random point for the check): residues mod
    PRIME of d and of the family's invariants, d as given by --d if it is; neither at a pole of
    the coefficients of a combination among the targets."""
    targets = [target for target in args.target if isinstance(target, Combination)]
    if args.d is None:
        point = draw_away(rng, system, targets)
        if system.family.invariants:
            print(f"point      {values_text(system.variables, point)} (mod {PRIME}), drawn at "
                  f"random with --seed {seed}")
        else:
            print(f"d          {point[0]} (mod {PRIME}), drawn at random with --seed {seed}")
    else:
        d = residues([args.d], PRIME)[0]
        point = (d, *(rng.randrange(PRIME) for _ in system.family.invariants))
        given = "" if args.d == d else f"{args.d} = "
        if system.family.invariants:
            drawn = values_text(system.family.invariants, point[1:])
            print(f"point      d = {given}{d} (mod {PRIME}) as given, {drawn} drawn at random "
                  f"with --seed {seed}")
        else:
            print(f"d          {given}{d} (mod {PRIME}), as given")
        pole = pole_of(targets, point)
        if pole is not None:
            refuse(f"--d {args.d}: at {where(system, point)} (mod {PRIME}) the coefficient of "
                   f"{system.family.format_integral(pole[1])} in {pole[0].text} has a pole; "
                   "give another --d")
        vanishing = checks.vanishing_coefficients(system, point, PRIME)
        if vanishing:
            print(f"WARNING    at this {noun(system)}, {vanishing} of the system's coefficients "
                  f"vanish{'es' if vanishing == 1 else ''}: its reduction there need not be the "
                  "family's; leave --d out for a random d")
    return point, draw_away(rng, system, targets, avoid={point})


# A disagreement between the first and the second point is decided at up to this many further
# random points: the structure that two points share is the generic one.
FURTHER_POINTS = 3


def further_points(rng, system, reference_key, avoid):
    """(point, rows of the whole system there) at up to FURTHER_POINTS further random points."""
    for _ in range(FURTHER_POINTS):
        point = checks.draw_point(rng, system, PRIME, avoid=avoid)
        avoid.add(point)
        print(f"           asking a further random {where(system, point)} (mod {PRIME})",
              flush=True)
        yield point, solve(reference_key, system, point, False)


def generic_structure(system, asked, more):
    """Among rows at several points, asked (a list of (point, rows), extended from the iterator
    more as needed), the index of the first of two that share their structure; None if no two
    do."""
    for latest in range(len(asked) + FURTHER_POINTS):
        if latest == len(asked):
            found = next(more, None)
            if found is None:
                return None
            asked.append(found)
        for earlier in range(latest):
            if not checks.structure_differences(system, asked[latest][1], asked[earlier][1]):
                return earlier
    return None


class Check:
    """The outcome of the check: failures (text lines), and whether the first point was found
    special for the system."""

    def __init__(self):
        self.failures, self.special_point = [], False


def check(args, system, results, point, check_point, rng, reference=None, targets=None,
          masters_at_check_point=False):
    """Reduces again at check_point, unless the reference rows there are given, and compares;
    the exact rows are compared target by target when they are those of a selection (targets
    given). A disagreement is decided at further random points drawn from rng, so that one
    special point makes no failure. masters_at_check_point: the masters were read off the
    reference rows. Returns a Check."""
    numeric = [key for key in results if key != "sym"]
    reference_key = "python" if numeric == ["python"] else "num"
    exact = module_name("sym", system.family)
    start = stage(f"checking at a second random {where(system, check_point)} (mod {PRIME}) with "
                  f"{MODULE_NAMES[reference_key]}")
    if reference is None:
        reference = solve(reference_key, system, check_point, False)
    outcome, warnings = Check(), []
    avoid = {point, check_point}
    more = further_points(rng, system, reference_key, avoid)
    second = (check_point, reference)
    for key in numeric:
        differences = checks.structure_differences(system, results[key], reference)
        if not differences:
            print(f"           {MODULE_NAMES[key]} at {where(system, point)}: same rows, masters "
                  f"and nonzero entries as at the second {noun(system)}")
            continue
        asked = [(point, results[key]), second]
        generic = generic_structure(system, asked, more)
        if generic == 0:
            check_point, reference = asked[-1]
            print(f"           the second {noun(system)} is special for this system; "
                  f"{MODULE_NAMES[key]} at {where(system, point)}: same rows, masters and "
                  f"nonzero entries as at {where(system, check_point)}")
        elif generic is None and args.d is None:
            outcome.failures += [f"{MODULE_NAMES[key]} at {len(asked)} random {noun(system)}s: "
                                 "no two agree in their rows, masters and nonzero entries; "
                                 f"against the second: {text}" for text in differences]
        else:
            warnings += differences
            if generic is not None:
                check_point, reference = asked[generic]
    if "sym" in results:
        asked = 0
        differing = exact_check(system, results["sym"], reference, check_point, targets)
        while differing:
            further = next(more, None)
            if further is None:
                break
            asked += 1
            differing = exact_check(system, results["sym"], further[1], further[0], targets)
            if not differing:
                if masters_at_check_point and checks.structure_differences(system, reference,
                                                                           further[1]):
                    outcome.failures.append(
                        f"the master integrals above were read off at "
                        f"{where(system, check_point)}, which is special for this system: run "
                        "again with another --seed")
                check_point, reference = further
        at = f"the second {noun(system)}" if check_point == second[0] else where(system, check_point)
        again = f" (and at {plural(asked, 'further random ' + noun(system))})" if asked else ""
        if differing and targets is not None:
            outcome.failures.append(f"{exact}'s reductions of {differing} of "
                                    f"{plural(len(targets), 'target')} at "
                                    f"{where(system, check_point)}{again} differ from those of "
                                    "veldra_num's rows of the whole system")
        elif differing:
            reference_name = MODULE_NAMES[reference_key]
            outcome.failures.append(f"{exact}'s rows at {where(system, check_point)}{again} "
                                    f"differ from {reference_name}'s in {differing[0]} rows "
                                    f"({differing[1]} pivots held by one only)")
        elif targets is not None:
            print(f"           {exact}'s reductions of {plural(len(targets), 'target')} evaluated "
                  f"at {at} equal those of veldra_num's rows of the whole system there")
        else:
            print(f"           {exact}'s {len(results['sym'])} rows evaluated at {at} equal "
                  f"{MODULE_NAMES[reference_key]}'s there")
    done(start, "checked")
    if warnings:
        outcome.special_point = args.d is None
        advice = "run again with another --seed" if args.d is None else "leave --d out"
        print(f"WARNING    {where(system, point)} is special for this system: against a generic "
              f"{noun(system)}, {'; '.join(warnings)}; the numeric results above are not the "
              f"family's: {advice}")
    return outcome


def exact_check(system, exact, reference, check_point, targets):
    """How far the exact results evaluated at check_point disagree with the reference rows there:
    with targets, exact holds their reductions (Reduction objects), and the number of targets
    whose reductions differ comes back; without, exact holds the rows, and (rows that differ,
    pivots held by one only) comes back; None when they agree."""
    if targets is not None:
        return len(checks.exact_reductions_vs_modular(system, exact, reference, check_point,
                                                      PRIME)) or None
    differing, unmatched = checks.exact_vs_modular(exact, reference, check_point, PRIME)
    return (len(differing), unmatched) if differing or unmatched else None


def give_back_memory():
    """Hands the free pages of every malloc arena back to the system (glibc's malloc_trim):
    memory that one thread freed stays in the arena of the thread that allocated it otherwise,
    where the main thread cannot use it again."""
    try:
        ctypes.CDLL(None).malloc_trim(0)
    except (OSError, AttributeError):   # not glibc
        pass


def exact_field(system, form=None, threads=1, release_rows=False):
    """The exact coefficients of the system's results; veldra_multi reduces the targets on
    threads threads, emptying the rows as it goes with release_rows."""
    if system.family.invariants:
        return MultiExact(load_module(MULTI).MultiPoly, system.variables,
                          factored=form != "expanded", form=form or "compact", threads=threads,
                          release_rows=release_rows)
    return Exact()


def one_line_failures(run):
    """The command around a run: an interrupt (exit status 130) or a lack of memory (1) is one
    line naming the stage it stopped, not a traceback; so is a coefficient that veldra cannot
    take (2), found only once the system is built."""
    @functools.wraps(run)
    def command(argv=None):
        try:
            return run(argv)
        except KeyboardInterrupt as interrupt:
            what, code = "interrupted", 130
            traceback = interrupt.__traceback__
        except MemoryError as error:
            what, code = "out of memory", 1
            traceback = error.__traceback__
        except CoefficientError as error:
            refuse(error)
        except PoleError as error:
            # a further random point of the check, drawn where a combination has a pole
            sys.exit(f"veldra-reduce: {error}; run again with another --seed")
        except exact_worker.WorkerError as error:
            print(f"veldra-reduce: {error}", file=sys.stderr)
            sys.exit(1)
        print(f"veldra-reduce: {what} while {stage_of(traceback)}; nothing was written",
              file=sys.stderr)
        sys.exit(code)
    return command


# What the run is doing in each of its stages, by the function main calls for it; the first of
# them found on the way in from main names the stage.
STAGES = {
    "parse_arguments": "reading the arguments",
    "describe_family": "describing the family",
    "generate_system": "generating the system",
    "describe_system": "describing the system",
    "chosen_targets": "listing the targets",
    "choose_point": "choosing the numeric point",
    "exact_field": "loading the exact module",
    "selected_equations": "selecting the equations that the targets need",
    "solve": "reducing with {module}",
    "report": "reducing the targets",
    "report_preferred": "reporting the preferred masters",
    "report_wanted_masters": "reporting the preferred masters",
    "check": "checking the reduction",
    "structure_at": "reducing with veldra_num at the point of --at",
    "selected_at_equations": "selecting the equations that the targets need",
    "solve_at": "reducing at the point of --at",
    "check_at": "checking the reduction",
    "write": "writing the output",
}


def stage_of(traceback):
    """The stage of the run a traceback from inside main stopped in."""
    frames = []
    while traceback is not None:
        frames.append(traceback.tb_frame)
        traceback = traceback.tb_next
    names = [frame.f_code.co_name for frame in frames]
    if "main" not in names:
        return "starting"
    for frame in frames[names.index("main") + 1:]:
        text = STAGES.get(frame.f_code.co_name)
        if text is not None:
            variables = frame.f_locals
            if "{module}" in text:
                text = text.format(module=module_name(variables["module_key"],
                                                      variables["system"].family))
            return text
    return "running"


@one_line_failures
def main(argv=None):
    args, family = parse_arguments(argv)
    keys = module_keys(args.module)

    try:
        checks.refuse_prime_values(family, PRIME)
    except checks.VanishingModPrime as error:
        refuse(error)
    with quieted(args.quiet):
        describe_family(family)
    system = generate_system(args, family)
    with quieted(args.quiet):
        describe_system(system)
    if system.dots == 0 or system.numerators == 0:
        print("note       with no dots or no numerators seeded, masters can be missed")
    targets = chosen_targets(args, family, system)
    unreached = unreached_targets(system, targets)

    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(2**32)
    rng = random.Random(seed)
    if args.at is not None:
        module_results, outcome = reduce_at(args, system, targets, unreached, rng, seed)
        return finish(args, system, module_results, outcome, unreached)
    try:
        point, check_point = choose_point(args, system, rng, seed)
    except checks.VanishingModPrime as error:
        refuse(error)
    selecting = "sym" in keys and not args.no_select
    selection_seed = rng.randrange(2**63)

    rows, module_results, reference = {}, [], None
    printed = printed_modules(args, keys, len(targets))
    for key in keys:
        print()
        field = exact_field(system, args.form, args.threads, release_rows=selecting) \
            if key == "sym" else Modular(PRIME, point)
        at = f"exact in {', '.join(system.variables)}" if key == "sym" else \
            f"at {where(system, point)} (mod {PRIME})"
        how_many = f"{system.n_equations} equations"
        equations, whole_rows, ids = None, None, None
        if key == "sym" and selecting:
            equations, ids = selected_equations(system, targets, selection_seed)
            how_many = f"{len(equations)} selected equations"
            # The masters are the whole system's: veldra_num's rows, here or at the second point.
            whole_rows = rows.get("num")
            if whole_rows is None:
                start = stage(f"solving the whole system with veldra_num at the second "
                              f"{where(system, check_point)} (mod {PRIME}), for its master "
                              "integrals")
                with reporting("solving with veldra_num", load_module("veldra_num")):
                    reference = whole_rows = solve("num", system, check_point, False)
                done(start, f"{len(reference)} rows")
        spread = args.spread if key == "sym" else None
        how = "" if spread is None else f", from images modulo primes in {spread.text()}"
        scale = scaling.scale_of(family) if key == "sym" else None
        if scale is not None:
            how += f", solved at {scale} = 1 and {scale} restored by dimension"
        start = stage(f"reducing with {module_name(key, family)}, {at}, {how_many}{how}")
        verbose = args.progress and key == "sym"
        summary = None
        if spread is None:
            # With --progress the module's own lines on standard output show how far it is.
            with reporting(f"reducing with {module_name(key, family)}",
                           solving_module(key, system), draw=not verbose):
                rows[key] = solve(key, system, point, verbose, equations, threads=args.threads,
                                  keep=ids)
            if verbose:
                print()  # the modules end their progress lines with a carriage return
        else:
            # veldra-exact tells how far its images are, for the line on a terminal.
            with reporting(f"reducing with {module_name(key, family)}", draw=not verbose) as line:
                solved = solve(key, system, point, verbose, equations, spread=spread, keep=ids,
                               progress=line)
            rows[key], summary = solved.rows, exact_worker.summary_text(solved, spread)
        done(start, f"{len(rows[key])} rows")
        # The rows that the targets do not read come back empty from a selection.
        rows[key] = [row for row in rows[key] if row[1]]
        if summary:
            print(f"           {summary}")
        with quieted(args.quiet):
            module_results.append(report(key, system, rows[key], targets, field, whole_rows,
                                         key in printed, printed - {key}))
            if key == keys[0]:
                report_preferred(family, args.preferred_master, system,
                                 set(module_results[0].masters))
                if args.wanted_masters:
                    report_wanted_masters(family, args.wanted_masters, module_results[0].masters)
        if key == "sym" and selecting:
            # The check evaluates the reductions, which are all that is written: the rows,
            # the larger part of a large run's memory, go.
            rows[key] = [r for r, indices in zip(module_results[-1].reductions, targets)
                         if indices not in unreached]
            give_back_memory()

    print()
    # The check compares the reductions of the targets that have one.
    reduced = [indices for indices in targets if indices not in unreached]
    with reporting("checking", sys.modules.get("veldra_num")):
        outcome = check(args, system, rows, point, check_point, rng, reference,
                        reduced if selecting else None,
                        masters_at_check_point=reference is not None)
    finish(args, system, module_results, outcome, unreached)


def finish(args, system, module_results, outcome, unreached):
    """Writes the output and ends the run as the check and the targets say."""
    family = system.family
    if args.output is not None and module_results:     # a special point of --at: none
        try:
            with reporting(f"writing {args.output}", sys.modules.get(MULTI)):
                export.write(args.output, output.ReductionsFile(
                    family.name, family.description,
                    [line_text(family, n) for n in range(family.n_lines)], system.dots,
                    system.numerators, not args.no_symmetries, module_results), args.format)
        except (OSError, ValueError) as error:
            # An old file there is left whole (export.write); say why in one line.
            reason = error.strerror if isinstance(error, OSError) and error.strerror else error
            print(f"veldra-reduce: --output {args.output}: not written ({reason})",
                  file=sys.stderr)
            sys.exit(2)
        print(f"output     {args.output} ({export.FORMATS[args.format].title})")
    if outcome.failures:
        for text in outcome.failures:
            print(f"FAILED     {text}")
        sys.exit("veldra-reduce: the check failed (see above)")
    if outcome.special_point and args.at is not None:
        sys.exit("veldra-reduce: the point of --at is special for this system (see above); "
                 "nothing was reduced at it")
    if outcome.special_point:
        sys.exit(f"veldra-reduce: the random {noun(system)} of the numeric stage is special for "
                 "this system (see above); run again with another --seed")
    if unreached:
        are, them = ("is", "it") if len(unreached) == 1 else ("are", "them")
        sys.exit(f"veldra-reduce: {plural(len(unreached), 'target')} {are} not reduced: the "
                 f"seeds do not reach {them} (see above)")


# ---- a reduction at a point (--at) -----------------------------------------------------------

def reduce_at(args, system, targets, unreached, rng, seed):
    """The run of --at: veldra_num at the point (the values given, random residues for the
    variables that stay symbolic) must have the pivots of a generic point, the exact module
    reduces the system at the point, and its reductions must equal veldra_num's there. Returns
    (module results, Check)."""
    family, outcome = system.family, Check()
    point = points.make_point(args.at, system.variables)
    coefficients = points.substituted_coefficients(system, point)
    module = load_module(points.exact_module_name(point, coefficients))
    symbolic = f"exact in {', '.join(point.remaining)}" if point.remaining else "numbers"
    print(f"at         {point.text()}: the reductions there, {symbolic}")
    numeric = points.numeric_point(point, system.variables, rng, PRIME)
    drawn = f", {', '.join(point.remaining)} drawn at random with --seed {seed}" \
        if point.remaining else ""
    print(f"           checked at {where(system, numeric)} (mod {PRIME}){drawn}")
    print()
    found = structure_at(system, point, numeric, rng, outcome)
    if found is None:
        return [], outcome
    numeric, numeric_rows, generic_rows = found

    print()
    equations = points.exact_equations(system, point, module, coefficients)
    how_many = f"{len(equations)} equations"
    if not args.no_select:
        equations = selected_at_equations(system, targets, module, equations,
                                          rng.randrange(2**63))
        how_many = f"{len(equations)} selected equations"
    start = stage(f"reducing with {module.__name__} at {point.text()}, {symbolic}, {how_many}")
    with reporting(f"reducing with {module.__name__}", module, draw=not args.progress):
        rows = solve_at(module, equations, args.progress, args.threads,
                        target_ids(system, targets))
    if args.progress:
        print()  # the modules end their progress lines with a carriage return
    done(start, f"{len(rows)} rows")
    # The rows that the targets do not read come back empty from veldra_multi.
    rows = [row for row in rows if row[1]]
    factored = args.form != "expanded" and bool(family.invariants) and bool(point.remaining)
    field = points.AtExact(load_module(MULTI).MultiPoly, point, family.invariants, factored,
                           args.form or "compact", args.threads)
    with quieted(args.quiet):
        result = report("sym", system, rows, targets, field, generic_rows,
                        show=len(targets) <= PRINT_LIMIT or args.print)
        report_preferred(family, args.preferred_master, system, set(result.masters))
        if args.wanted_masters:
            report_wanted_masters(family, args.wanted_masters, result.masters)
    result = dataclasses.replace(result, module=module.__name__, variables=point.remaining,
                                 at=tuple(zip(point.names, point.values)),
                                 form=field.form)
    print()
    reduced = [r for r in result.reductions if r.indices not in unreached]
    check_at(system, point, module, reduced, numeric, numeric_rows, rng, outcome)
    return [result], outcome


def structure_at(system, point, numeric, rng, outcome):
    """(numeric point, veldra_num's rows there, rows at a generic point) if the rows at the point
    have the pivots of a generic point; None, with a WARNING or a failure in outcome, if not.
    Random values of the symbolic variables that make the point special are drawn again."""
    check_point = checks.draw_point(rng, system, PRIME, avoid={numeric})
    start = stage(f"reducing with veldra_num at the point of --at and at a random "
                  f"{where(system, check_point)} (mod {PRIME}), {system.n_equations} equations")
    with reporting("solving with veldra_num", load_module("veldra_num")):
        rows = solve("num", system, numeric, False)
        generic = solve("num", system, check_point, False)
    done(start, f"{len(rows)} and {len(generic)} rows")
    start = stage(f"comparing the rows at the point of --at with those at a generic "
                  f"{noun(system)}")
    avoid = {numeric, check_point}
    more = further_points(rng, system, "num", avoid)
    differences = checks.structure_differences(system, rows, generic)
    if differences:
        asked = [(numeric, rows), (check_point, generic)]
        index = generic_structure(system, asked, more)
        if index is None:
            done(start, "compared")
            outcome.failures.append(f"veldra_num at {len(asked)} {noun(system)}s: no two agree "
                                    "in their rows, masters and nonzero entries")
            return None
        generic = asked[index][1]
        differences = checks.structure_differences(system, rows, generic)
    for _ in range(FURTHER_POINTS if point.remaining and differences else 0):
        if points.same_pivots(rows, generic):
            break
        numeric = points.numeric_point(point, system.variables, rng, PRIME)
        print(f"           asking other random values of {', '.join(point.remaining)}: "
              f"{where(system, numeric)} (mod {PRIME})", flush=True)
        rows = solve("num", system, numeric, False)
        differences = checks.structure_differences(system, rows, generic)
    done(start, "compared")
    if not points.same_pivots(rows, generic):
        outcome.special_point = True
        print(f"WARNING    {point.text()} is special for this system: against a generic "
              f"{noun(system)}, {'; '.join(differences)}; the reduction there is not the "
              "family's reduction at it: choose another point")
        return None
    if differences:
        print(f"note       at {point.text()}, {'; '.join(differences)}, with the pivots of a "
              f"generic {noun(system)}: coefficients of the family's reduction vanish there")
    return numeric, rows, generic


def selected_at_equations(system, targets, module, equations, seed):
    """The equations at the point that the targets' reductions need."""
    start = stage("selecting the equations that the targets need, at a random value of the "
                  "symbolic variables modulo a random prime between 2^61 and 2^62")
    selected = module.select_equations(equations, target_ids(system, targets), seed)
    done(start, f"{len(selected)} of {len(equations)} equations")
    return [equations[k] for k in selected]


def solve_at(module, equations, verbose, threads=1, keep=None):
    return threaded_solve(module, equations, verbose, threads, keep)


def check_at(system, point, module, reductions, numeric, numeric_rows, rng, outcome):
    """Compares the exact reductions at the point, evaluated at numeric, with veldra_num's there;
    where they differ and variables stay symbolic, at other random values of those too."""
    start = stage(f"checking at {where(system, numeric)} (mod {PRIME}) with veldra_num")
    differing = points.differing_targets(system, reductions, numeric_rows, numeric, point, PRIME)
    for _ in range(FURTHER_POINTS if point.remaining and differing else 0):
        numeric = points.numeric_point(point, system.variables, rng, PRIME)
        print(f"           asking other random values of {', '.join(point.remaining)}: "
              f"{where(system, numeric)} (mod {PRIME})", flush=True)
        numeric_rows = solve("num", system, numeric, False)
        differing = points.differing_targets(system, reductions, numeric_rows, numeric, point,
                                             PRIME)
        if not differing:
            break
    evaluated = f"evaluated at {where(system, numeric)}" if point.remaining else \
        f"modulo {PRIME}"
    if differing:
        outcome.failures.append(f"{module.__name__}'s reductions of {len(differing)} of "
                                f"{plural(len(reductions), 'target')} at {point.text()}, "
                                f"{evaluated}, differ from veldra_num's there")
    else:
        print(f"           {module.__name__}'s reductions of {plural(len(reductions), 'target')} "
              f"at {point.text()}, {evaluated}, equal veldra_num's there")
    done(start, "checked")


if __name__ == "__main__":
    main()
