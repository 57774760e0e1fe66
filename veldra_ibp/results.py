"""Read a file written by `veldra-reduce --output FILE`: print its reductions or convert it.

    veldra-results box.json              # as written
    veldra-results box.json --at 37/10   # exact coefficients at d = 37/10
    veldra-results boxst.json --at d=37/10,s=-3,t=-5   # ... of d and the invariants
    veldra-results box.json --output box.m          # as Mathematica rules (.frm, .h: FORM)

Plain Python, no veldra module needed. The format is described in veldra_ibp/output.py, the
others in veldra_ibp/export.py. A file that is no reductions file is one line on stderr and exit
status 2.
"""

import argparse
import gc
import sys
from fractions import Fraction

from . import export, output

def rational_number(text):
    """A Fraction of at most export.DIGITS digits: 1e999999999 would take a long while to make
    exactly, and its value of a coefficient could not be printed."""
    mantissa, _, exponent = text.lower().partition("e")
    try:
        scale = abs(int(exponent)) if exponent else 0
    except ValueError:
        scale = 0   # not a number: Fraction says so
    if sum(c.isdigit() for c in mantissa) + scale > export.DIGITS:
        raise argparse.ArgumentTypeError(f"{text!r} is a number of over {export.DIGITS} digits "
                                         "written out exactly; give a smaller one")
    try:
        return Fraction(text)
    except (ValueError, ZeroDivisionError):
        raise argparse.ArgumentTypeError(f"{text!r} is not a rational number like 37/10") from None


def point(text):
    """'37/10' (a value of d) or 'd=37/10,s=-3' as {variable: Fraction}."""
    if "=" not in text:
        return {"d": rational_number(text)}
    values = {}
    for part in text.split(","):
        name, _, value = (piece.strip() for piece in part.partition("="))
        if not name or not value:
            raise argparse.ArgumentTypeError(f"{part.strip()!r} is not NAME=VALUE")
        if name in values:
            raise argparse.ArgumentTypeError(f"{name} is given twice")
        values[name] = rational_number(value)
    return values


def parse_arguments(argv):
    parser = argparse.ArgumentParser(prog="veldra-results", description=__doc__.split("\n\n")[0])
    parser.add_argument("file")
    parser.add_argument("--at", type=point, metavar="D|NAME=VALUE,...",
                        help="evaluate exact coefficients at this rational d, or at these values "
                             "of d and the invariants (every variable of the file's exact "
                             "coefficients), e.g. d=37/10,s=-3,t=-5")
    parser.add_argument("--output", metavar="FILE",
                        help="write the results to FILE instead, in the format of its suffix: "
                             + ", ".join(export.BY_SUFFIX))
    parser.add_argument("--format", choices=list(export.FORMATS),
                        help="the format of --output, whatever its suffix")
    args = parser.parse_args(argv)
    if args.output is None and args.format is not None:
        parser.error("--format needs --output")
    if args.output is not None and args.at is not None:
        parser.error("--at prints values; it does not go with --output")
    if args.output is not None:
        try:
            args.format = export.format_of(args.output, args.format)
            export.check_output_path(args.output, args.format)
        except ValueError as error:
            parser.error(f"--output {error}")
    return args


def stop(path, error):
    """One line on stderr naming the file, and exit status 2."""
    reason = error.strerror if isinstance(error, OSError) and error.strerror else error
    print(f"veldra-results: {path}: {reason}", file=sys.stderr)
    sys.exit(2)


def main(argv=None):
    args = parse_arguments(argv)
    try:
        document = output.read(args.file)
    except (OSError, ValueError) as error:
        stop(args.file, error)
    # The document lives to the end: the collector need not walk its millions of objects again.
    gc.freeze()
    problem = None if args.at is None else export.point_problem(document, args.at)
    if problem:
        stop(args.file, f"--at: {problem}")
    if args.output is None:
        for line in export.text_lines(document, args.at):
            print(line)
        return
    try:
        export.write(args.output, document, args.format)
    except (OSError, ValueError) as error:
        stop(args.output, error)    # an old file there is left whole
    except KeyboardInterrupt:
        print(f"veldra-results: interrupted; {args.output} not written", file=sys.stderr)
        sys.exit(130)
    print(f"{args.output}: {export.FORMATS[args.format].title}")


if __name__ == "__main__":
    main()
