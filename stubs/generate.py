"""Writes the type stubs of the built modules with pybind11-stubgen.

    scripts/python stubs/generate.py [OUTPUT_DIR]      # after scripts/build.sh

OUTPUT_DIR defaults to this folder. pybind11 names an argument argN when its binding gives it no
name, and such an argument cannot be passed by keyword; pybind11's signatures do not say so, so
those arguments (and any before them) are marked positional-only here.
"""

import dataclasses
import re
import sys
from pathlib import Path

from pybind11_stubgen import CLIArgs, Printer, Writer, arg_parser, run, stub_parser_from_args
from pybind11_stubgen.structs import Argument, Identifier

MODULES = ["veldra_num", "veldra", "veldra_multi", "veldra_gen"]
HERE = Path(__file__).resolve().parent
UNNAMED = re.compile(r"arg\d+")


def mark_positional_only(function):
    last = max((n for n, arg in enumerate(function.args) if UNNAMED.fullmatch(arg.name or "")),
               default=-1)
    for arg in function.args[:last + 1]:
        arg.pos_only = True


class PositionalOnlyPrinter(Printer):
    """Ends with "/" an argument list that is positional-only throughout; pybind11-stubgen writes
    the "/" only where keyword arguments follow."""

    def print_function(self, function):
        if function.args and all(arg.pos_only for arg in function.args):
            end = Argument(Identifier("/"), pos_only=True)
            function = dataclasses.replace(function, args=[*function.args, end])
        return super().print_function(function)


def functions_of(module):
    yield from module.functions
    for cls in module.classes:
        yield from (method.function for method in cls.methods)


def generate(output_dir):
    """Writes the stubs of MODULES (veldra_num.pyi, ...) into output_dir."""
    args = arg_parser().parse_args(["--exit-code", *MODULES], namespace=CLIArgs())
    parser = stub_parser_from_args(args)
    handle_module = parser.handle_module

    def handle_and_mark(path, module):
        result = handle_module(path, module)
        for function in functions_of(result):
            mark_positional_only(function)
        return result

    parser.handle_module = handle_and_mark
    output_dir.mkdir(parents=True, exist_ok=True)
    printer = PositionalOnlyPrinter(invalid_expr_as_ellipses=True, print_value_comments=False)
    run(parser, printer, MODULES, str(output_dir), root_suffix=None, dry_run=False,
        writer=Writer(stub_ext="pyi"))


if __name__ == "__main__":
    generate(Path(sys.argv[1]) if len(sys.argv) > 1 else HERE)
