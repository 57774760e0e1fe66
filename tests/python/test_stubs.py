"""The type stubs in stubs/ are what pybind11-stubgen makes of the built modules, and they say
truly which arguments take keywords and which have defaults."""

import ast
import importlib
import types
from importlib.machinery import SourceFileLoader
from pathlib import Path

import pytest

STUBS = Path(__file__).resolve().parents[2] / "stubs"
MODULES = ["veldra_num", "veldra", "veldra_multi", "veldra_gen"]


def load_generator():
    loader = SourceFileLoader("stub_generator", str(STUBS / "generate.py"))
    generator = types.ModuleType(loader.name)
    generator.__file__ = loader.path
    loader.exec_module(generator)
    return generator


def test_stubs_match_the_built_modules(tmp_path):
    load_generator().generate(tmp_path)
    for module in MODULES:
        fresh = (tmp_path / f"{module}.pyi").read_text()
        kept = (STUBS / f"{module}.pyi").read_text()
        assert fresh == kept, (f"stubs/{module}.pyi is out of date: rerun stubs/generate.py "
                               "against the built modules")


def stub_functions(module):
    tree = ast.parse((STUBS / f"{module}.pyi").read_text())
    return {node.name: node.args for node in tree.body if isinstance(node, ast.FunctionDef)}


# module, function, arguments that make a valid call, in order
CALLS = [
    ("veldra_num", "ibps_to_blocks", [[{1: 1}]]),
    ("veldra_num", "replace_sint", [1, [{1: 1, 2: 1}, {1: 2, 2: 3}]]),
    ("veldra_num", "gauss_fwd_elim", [[(1, [{1: 1}])], False]),
    ("veldra_num", "gauss_bwd_elim", [[(1, {1: 1})], False]),
    ("veldra_num", "solve_ibps", [[{1: 1, 2: 1}], False]),
    ("veldra", "ibps_to_blocks", [[]]),
    ("veldra", "replace_sint", [1, []]),
    ("veldra", "gauss_fwd_elim", [[], False]),
    ("veldra", "gauss_bwd_elim", [[], False]),
    ("veldra", "solve_ibps", [[], False]),
    ("veldra_multi", "ibps_to_blocks", [[]]),
    ("veldra_multi", "replace_sint", [1, []]),
    ("veldra_multi", "gauss_fwd_elim", [[], False]),
    ("veldra_multi", "gauss_bwd_elim", [[], False]),
    ("veldra_multi", "solve_ibps", [[], False]),
    ("veldra_multi", "select_equations", [[], [1], 7]),
    ("veldra_multi", "solve_ibps_modular", [[], False, [1]]),
]


@pytest.mark.parametrize("module, name, values", CALLS)
def test_stub_signature_says_how_the_function_can_be_called(module, name, values):
    function = getattr(importlib.import_module(module), name)
    arguments = stub_functions(module)[name]
    positional_only = [arg.arg for arg in arguments.posonlyargs]
    named = [arg.arg for arg in arguments.args]
    assert len(positional_only) + len(named) == len(values)
    function(*values)
    if positional_only:
        with pytest.raises(TypeError, match="incompatible function arguments"):
            function(**dict(zip(positional_only, values)))
    if named:
        function(*values[:len(positional_only)], **dict(zip(named, values[len(positional_only):])))
        # Arguments with defaults in the stub can be left out.
        required = len(values) - len(arguments.defaults)
        function(*values[:required])


def test_flint_poly_constructors_are_the_stubs_overloads():
    veldra = importlib.import_module("veldra")
    tree = ast.parse((STUBS / "veldra.pyi").read_text())
    flint_poly = next(node for node in tree.body if getattr(node, "name", None) == "FlintPoly")
    inits = [node.args for node in flint_poly.body
             if isinstance(node, ast.FunctionDef) and node.name == "__init__"]
    assert [len(init.posonlyargs) for init in inits] == [0, 2, 2]  # (self), (self, value, /)
    for value in [None, 7, [1, 2, 3]]:
        poly = veldra.FlintPoly() if value is None else veldra.FlintPoly(value)
        assert isinstance(poly.get_coeffs(), list)
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        veldra.FlintPoly(arg0=7)
