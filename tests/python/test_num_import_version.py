"""The module's face at import: its contents, and its refusal to load into
another CPython minor version."""

import ast
import os
import subprocess
import sys

import pytest

FUNCTIONS = {
    "ibps_to_blocks": "Groups IBP equations",
    "replace_sint": "Replaces variables in the IBP system",
    "gauss_fwd_elim": "Gauss forward elimination",
    "gauss_bwd_elim": "Gauss backward elimination",
    "solve_ibps": "Solves IBP system",
    "select_equations": "Indices, ascending, of equations of ibps whose solution gives each target the row that solving all of them gives it. Without targets, a largest set of linearly independent equations",
}

OTHER_PYTHONS = [
    "/root/.pyenv/versions/3.11.7/bin/python3.11",
    "/root/.pyenv/versions/3.10.13/bin/python3.10",
]

# Loads the given file as an extension module by its path, whatever its
# suffix, and prints the ImportError text and the interpreter's version.
LOADER = r"""
import importlib.machinery, importlib.util, sys
path = sys.argv[1]
loader = importlib.machinery.ExtensionFileLoader("veldra_num", path)
found = importlib.util.spec_from_file_location("veldra_num", path, loader=loader)
try:
    module = importlib.util.module_from_spec(found)
    loader.exec_module(module)
except ImportError as exc:
    print(repr(str(exc)))
    print(repr(sys.version))
else:
    print("imported")
"""


def test_module_contents(num):
    assert num.__name__ == "veldra_num"
    assert num.__doc__ == "IBP solver using finite fields"
    public = {name for name in dir(num) if not name.startswith("__")}
    assert public == set(FUNCTIONS)


@pytest.mark.parametrize("name, docstring", FUNCTIONS.items())
def test_function_docs(num, name, docstring):
    doc = getattr(num, name).__doc__
    signature, _, rest = doc.partition("\n")
    assert signature.startswith(name + "(")
    assert rest.strip() == docstring


@pytest.mark.parametrize("python", OTHER_PYTHONS, ids=os.path.basename)
def test_refuses_other_minor_version(num, python):
    if not os.access(python, os.X_OK):
        pytest.skip("%s is not on this machine" % python)
    done = subprocess.run([python, "-c", LOADER, num.__file__], capture_output=True,
                          text=True, timeout=60, env={"PATH": os.environ.get("PATH", "")})
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] != "imported"
    text, version = ast.literal_eval(lines[0]), ast.literal_eval(lines[1])
    assert version.startswith(os.path.basename(python)[len("python"):] + ".")
    assert text == ("Python version mismatch: module was compiled for Python 3.12, "
                    "but the interpreter version is incompatible: %s." % version)


def test_loads_into_this_interpreter(num):
    assert sys.version_info[:2] == (3, 12)
    done = subprocess.run([sys.executable, "-c", LOADER, num.__file__], capture_output=True,
                          text=True, timeout=60)
    assert done.stdout.strip() == "imported", done.stdout + done.stderr
