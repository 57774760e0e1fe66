"""Read a file written by `veldra-reduce --output FILE` and print its reductions.

    veldra-results box.json              # as written
    veldra-results box.json --at 37/10   # exact coefficients at d = 37/10

Plain Python, no veldra module needed. The format is described in veldra_ibp/output.py.
"""

import argparse
import sys
from fractions import Fraction

from . import output, rational


def value_at(coefficient, d):
    """An exact coefficient (numerator, denominator) at a rational d."""
    numerator, denominator = coefficient
    top = sum(Fraction(c) * d**n for n, c in enumerate(numerator))
    bottom = sum(Fraction(c) * d**n for n, c in enumerate(denominator))
    if bottom == 0:
        raise ZeroDivisionError(f"d = {d} is a pole of a coefficient")
    return top / bottom


def integral(indices):
    return "I(" + ",".join(map(str, indices)) + ")"


def print_result(result, d):
    exact = result.coefficients == "exact"
    where = "exact in d" if exact else f"mod {result.prime} at d = {result.d}"
    print(f"{result.module}, {where}: {len(result.masters)} masters "
          f"{' '.join(integral(m) for m in result.masters)}")
    for reduction in result.reductions:
        name = integral(reduction.indices)
        if reduction.terms is None:
            print(f"  {name}: not reduced, needs {integral(reduction.missing)}")
            continue
        terms = []
        for indices, coefficient in reduction.terms:
            if not exact:
                text = str(coefficient)
            elif d is None:
                text = rational.text(coefficient)
            else:
                text = str(value_at(coefficient, d))
            terms.append(f"{text} * {integral(indices)}")
        print(f"  {name} = {' + '.join(terms) or '0'}")


def main(argv=None):
    parser = argparse.ArgumentParser(prog="veldra-results", description=__doc__.split("\n\n")[0])
    parser.add_argument("file")
    parser.add_argument("--at", type=Fraction, metavar="D",
                        help="evaluate exact coefficients at this rational d")
    args = parser.parse_args(argv)
    try:
        document = output.read(args.file)
    except (OSError, ValueError, KeyError) as error:
        sys.exit(f"veldra-results: {args.file}: {error}")
    print(f"{document.family}: {document.description}; seeds {document.dots}:"
          f"{document.numerators} (dots:numerators), symmetries "
          f"{'on' if document.symmetries else 'off'}")
    for result in document.results:
        print_result(result, args.at)


if __name__ == "__main__":
    main()
