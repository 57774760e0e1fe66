"""The three modules against hostile and careless callers, one test a behaviour over every module
that has it: no crash, no silent change of a value, exhausted memory raises MemoryError with the
interpreter alive, and threads leave no memory behind. What one module alone has is in
test_sym_hostile.py and test_multi_hostile.py.

Every case runs in a fresh interpreter, so that a case that crashes fails its test instead of
ending the run."""

import pytest

from hostile import CALL, LATE_TYPE_ERROR_CHILD, MULTI, SYM, UNDER_ASAN, VM_SIZE, run_child

# Code that starts a case of a module: the module under its short names, and as module with
# coeff(n), its coefficient of the integer n, and Poly, its polynomial class, for the cases that
# the modules share. (test_sym_hostile.py's creation case, which fills memory to the last object,
# starts with the short names alone: a global more or less moves the allocation that fails.)
PREAMBLES = {
    "veldra_num": "import veldra_num as num\nmodule, coeff = num, int\n",
    "veldra": SYM + "module, Poly, coeff = veldra, F, F\n",
    "veldra_multi": MULTI + "module, Poly, coeff = veldra_multi, M, P\n",
}
POLY_MODULES = ["veldra", "veldra_multi"]

REJECTED = "TypeError"
# Python code that runs while an argument is converted may change what is being converted; the
# call then converts what it saw or fails with TypeError, but never touches freed memory.
MUTATED = ("ok", REJECTED)

NO_ASAN = pytest.mark.skipif(UNDER_ASAN,
                             reason="AddressSanitizer reserves more address space than any limit")

# --- hostile calls --------------------------------------------------------------
# A case: its name, its setup, which defines call(), and its outcomes, "ok" or the name of the
# exception that call() raises.

EVERY_MODULE_CASES = [
    ("key whose index raises", "class K:\n    def __index__(self): raise ValueError('k')\n"
     "call = lambda: module.ibps_to_blocks([{K(): coeff(1)}])", (REJECTED,)),
    ("coefficient of no kind the module takes", "class Q:\n    pass\n"
     "call = lambda: module.solve_ibps([{1: Q()}], False)", (REJECTED,)),
    ("generator raises midway",
     "def g():\n    yield {1: coeff(1)}\n    raise RuntimeError('boom')\n"
     "call = lambda: module.ibps_to_blocks(g())", ("RuntimeError",)),
    ("list holding itself, grouped", "s = []\ns.append(s)\ncall = lambda: module.ibps_to_blocks(s)",
     (REJECTED,)),
    ("list holding itself, solved",
     "s = []\ns.append(s)\ncall = lambda: module.solve_ibps(s, False)", (REJECTED,)),
    ("system list cleared by a key", "class K:\n    def __index__(self):\n"
     "        system.clear()\n        return 1\n"
     "system = [{K(): coeff(1)}, {2: coeff(1)}, {3: coeff(1)}]\n"
     "call = lambda: module.ibps_to_blocks(system)", MUTATED),
    ("dict cleared by its key", "class K:\n    def __index__(self):\n"
     "        d.clear()\n        return 1\n"
     "d = {K(): coeff(7)}\ncall = lambda: module.solve_ibps([d], False)", MUTATED),
    ("dict entry deleted by its key", "class K:\n    def __index__(self):\n"
     "        del d[self]\n        return 1\n"
     "d = {K(): coeff(5), 2: coeff(3)}\ncall = lambda: module.ibps_to_blocks([d])", MUTATED),
]

NUM_CASES = [
    ("index beyond 32 bits", "class K:\n    def __index__(self): return 2 ** 100\n"
     "call = lambda: num.ibps_to_blocks([{1: K()}])", (REJECTED,)),
    ("index returns a str", "class K:\n    def __index__(self): return 'x'\n"
     "call = lambda: num.ibps_to_blocks([{1: K()}])", (REJECTED,)),
    ("int subclass whose index raises", "class I(int):\n"
     "    def __index__(self): raise RuntimeError('x')\n"
     "call = lambda: num.ibps_to_blocks([{I(5): I(3)}])", ("ok",)),
    ("items is no method", "class M:\n    items = 5\n"
     "call = lambda: num.ibps_to_blocks([M()])", (REJECTED,)),
    ("items returns no pairs", "class M:\n    def items(self): return [1, 2]\n"
     "call = lambda: num.ibps_to_blocks([M()])", (REJECTED,)),
    ("mapping lookup raises", "import collections.abc\n"
     "class M(collections.abc.Mapping):\n"
     "    def __getitem__(self, k): raise KeyError(k)\n"
     "    def __iter__(self): return iter([1])\n"
     "    def __len__(self): return 1\n"
     "call = lambda: num.ibps_to_blocks([M()])", ("KeyError",)),
    ("list whose length lies", "class S(list):\n    def __len__(self): return 10\n"
     "call = lambda: num.ibps_to_blocks(S([{1: 1}]))", ("ok",)),
    ("sequence item raises", "import collections.abc\n"
     "class S(collections.abc.Sequence):\n"
     "    def __len__(self): return 2\n"
     "    def __getitem__(self, i): raise RuntimeError('boom')\n"
     "call = lambda: num.ibps_to_blocks(S())", ("RuntimeError",)),
    ("verbose whose truth raises", "class B:\n    def __bool__(self): raise RuntimeError('b')\n"
     "call = lambda: num.solve_ibps([{1: 1}], B())", (REJECTED,)),
    ("row of three elements", "call = lambda: num.gauss_bwd_elim([(1, {1: 1}, 3)], False)",
     (REJECTED,)),
    ("system list cleared by a coefficient", "class V:\n    def __index__(self):\n"
     "        system.clear()\n        return 1\n"
     "system = [{1: V()}, {2: 1}, {3: 1}]\ncall = lambda: num.ibps_to_blocks(system)", MUTATED),
    ("block list cleared by a coefficient", "class V:\n    def __index__(self):\n"
     "        blocks.clear()\n        return 1\n"
     "blocks = [(1, [{1: V(), 2: 1}]), (2, [{2: 1}])]\n"
     "call = lambda: num.gauss_fwd_elim(blocks, False)", MUTATED),
    ("dict cleared by its key, its value converted after", "class K:\n    def __index__(self):\n"
     "        d.clear()\n        return 1\n"
     "class V:\n    def __index__(self): return 7\n"
     "d = {K(): V()}\ncall = lambda: num.solve_ibps([d], False)", MUTATED),
    ("dict value replaced by its key", "class K:\n    def __index__(self):\n"
     "        d[self] = 9\n        return 1\n"
     "class V:\n    def __index__(self): return 7\n"
     "d = {K(): V()}\ncall = lambda: num.replace_sint(1, [d])", MUTATED),
]

SYM_CASES = [
    ("FlintPoly list whose element index raises",
     "class K:\n    def __index__(self): raise ValueError('k')\ncall = lambda: F([1, K()])",
     (REJECTED,)),
    ("dict value replaced by its key", "class K:\n    def __index__(self):\n"
     "        d[self] = F(9)\n        return 1\n"
     "d = {K(): F([1, 2, 3])}\ncall = lambda: veldra.replace_sint(1, [d])", MUTATED),
]

# K(d, v) converts to v and clears the dict d while it converts.
CLEARS = "class K:\n    def __init__(self, d, v): self.d, self.v = d, v\n" \
         "    def __index__(self):\n        self.d.clear()\n        return self.v\n"

MULTI_CASES = [
    ("dict value replaced by its key", "class K:\n    def __index__(self):\n"
     "        d[self] = P(9)\n        return 1\n"
     "d = {K(): M(V, {(1, 2): 3})}\ncall = lambda: veldra_multi.replace_sint(1, [d])", MUTATED),
    ("terms cleared by an exponent", CLEARS + "t = {}\nt[(K(t, 1), 2)] = 5\nt[(0, 0)] = 1\n"
     "def call():\n    assert M(V, t).get_terms() in ({(1, 2): 5, (0, 0): 1}, {(1, 2): 5})",
     ("ok",)),
    ("terms cleared by a coefficient", CLEARS + "t = {}\nt[(0, 1)] = 2\nt[(1, 0)] = K(t, 3)\n"
     "def call():\n    assert M(V, t).get_terms() == {(1, 0): 3, (0, 1): 2}", ("ok",)),
    ("exponent whose index raises", "class K:\n    def __index__(self): raise ValueError('k')\n"
     "call = lambda: M(V, {(K(), 1): 1})", ("ValueError",)),
    ("mapping whose items raise", "class T(dict):\n    def items(self): raise KeyError('k')\n"
     "call = lambda: M(V, T({(1, 1): 1}))", ("ok", "KeyError")),
    ("variables that are no strings", "call = lambda: M([1, 2], 1)", (REJECTED,)),
    ("a system in two sets of variables", "call = lambda: veldra_multi.solve_ibps("
     "[{1: P(), 2: P()}] * 1000 + [{1: M(('x', 't'), 1)}], False)", (REJECTED,)),
    ("a selection in two sets of variables", "call = lambda: veldra_multi.select_equations("
     "[{1: P()}] * 1000 + [{1: M(('x',), 1)}], [1])", (REJECTED,)),
    ("an operation in two sets of variables", "call = lambda: P() * M(('s', 'x'), 1)",
     (REJECTED,)),
] + [
    # Exponents past 2^20 are refused before FLINT's gcd or exact division, which near 2^63
    # overrun their arrays and from about 2^27 fill gigabytes; a selection reaches neither.
    ("%s with an exponent of %s in %s" % (call, name, where),
     "X = %s\nbig = M(X, {(%d,) + (0,) * (len(X) - 1): 1, (0,) * len(X): 1})\n"
     "small = M(X, {(2,) + (0,) * (len(X) - 1): 1, (0,) * len(X): 1})\n"
     "call = lambda: %s" % (variables, exponent, code), outcomes)
    for name, exponent, outcome in [("2^63 - 1", 2 ** 63 - 1, "OverflowError"),
                                    ("2^63 + 5", 2 ** 63 + 5, "OverflowError"),
                                    ("2^27", 2 ** 27, "OverflowError"),
                                    ("2^20 + 1", 2 ** 20 + 1, "OverflowError")]
    for where, variables in [("one variable", "('x',)"), ("two variables", "V")]
    for call, code, outcomes in [
        ("gcd", "big.gcd(small)", (outcome,)),
        ("gcd of the small one", "small.gcd(big)", (outcome,)),
        ("divexact", "big.divexact(small)", (outcome,)),
        ("divexact by a single term", "(big * 6).divexact(M(X, {(0,) * (len(X) - 1) + (2,): 3}))",
         ("ValueError",)),

        ("solve_ibps", "veldra_multi.solve_ibps([{1: big, 2: small}, {1: small, 2: big}], False)",
         (outcome,)),
        ("gauss_fwd_elim", "veldra_multi.gauss_fwd_elim([(1, [{1: small, 2: big}, "
         "{1: big, 2: small}])], False)", (outcome,)),
        ("select_equations",
         "veldra_multi.select_equations([{1: big, 2: small}, {1: small, 2: big}], [1], seed=1)",
         ("ok",)),
    ]
] + [
    ("divexact by a single term with an exponent of 2^63 - 1",
     "X = V\nbig = M(X, {(2 ** 63 - 1, 0): 1, (0, 0): 1})\nterm = M(X, {(1, 1): 1})\n"
     "def call():\n    assert (big * term * 2).divexact(term) == big * 2", ("ok",)),
    ("gcd and divexact at exponent 2^20", "X = ('x',)\nbig = M(X, {(2 ** 20,): 1, (0,): 1})\n"
     "small = M(X, {(2,): 1, (0,): 1})\n"
     "def call():\n    assert big.gcd(small) == M(X, 1)\n"
     "    top = M(X, {(2 ** 20 - 2,): 1})\n"
     "    assert (top * small).divexact(small) == top\n"
     "    try:\n        big.divexact(small)\n    except ValueError:\n        pass", ("ok",)),
    # Distinct names are found in n log n or better, not by comparing every pair.
    ("a million variables", "names = ['v%d' % i for i in range(10 ** 6)]\n"
     "def call():\n    assert M(names, 7).variables == tuple(names)", ("ok",)),
    ("a million variables, the last given twice",
     "names = ['v%d' % i for i in range(10 ** 6)] + ['v999999']\ncall = lambda: M(names, 7)",
     ("ValueError",)),
    ("a state of the wrong shape", "call = lambda: M.__new__(M).__setstate__((V,))", (REJECTED,)),
    ("a state whose terms are no mapping", "call = lambda: M.__new__(M).__setstate__((V, [1]))",
     (REJECTED,)),
    ("a state whose variables are no strings",
     "call = lambda: M.__new__(M).__setstate__(((1, 2), {}))", (REJECTED,)),
]

# Numbers of other types where an int goes: those that are integers convert, the others are
# refused. (A MultiPoly's values are ints alone.)
INTEGERS = ["Fraction(4, 2)", "Decimal('3')"]
NO_INTEGERS = ["Fraction(3, 2)", "Fraction(7, 2)", "Fraction(1, 2)", "Decimal('2.5')"]
NUMBER_PLACES = {
    "veldra_num": {"coefficient": "num.ibps_to_blocks([{1: %s}])",
                   "coefficient to solve": "num.solve_ibps([{1: 1, 2: %s}], False)"},
    "veldra": {"FlintPoly": "F(%s)", "FlintPoly list element": "F([%s])"},
    "veldra_multi": {},
}


def number_cases(module):
    places = {**NUMBER_PLACES[module], "id": "module.ibps_to_blocks([{%s: coeff(1)}])"}
    return [("%s as %s" % (number, place),
             "from decimal import Decimal\nfrom fractions import Fraction\n"
             "call = lambda: " + code % number, outcomes)
            for place, code in places.items()
            for numbers, outcomes in [(INTEGERS, ("ok",)), (NO_INTEGERS, (REJECTED,))]
            for number in numbers]


CASES = {"veldra_num": NUM_CASES, "veldra": SYM_CASES, "veldra_multi": MULTI_CASES}


@pytest.mark.parametrize("module, setup, outcomes", [
    pytest.param(module, setup, outcomes, id="%s: %s" % (module, name))
    for module, own in CASES.items()
    for name, setup, outcomes in EVERY_MODULE_CASES + own + number_cases(module)])
def test_hostile_call_fails_cleanly(module, setup, outcomes):
    assert run_child(PREAMBLES[module] + setup + CALL) in outcomes


# --- polynomials that were never initialised -------------------------------------

# A polynomial whose C++ value was never constructed, in the name u.
UNINITIALISED = {
    "__new__": "u = Poly.__new__(Poly)\n",
    "subclass.__new__": "class S(Poly):\n    pass\nu = S.__new__(S)\n",
    "subclass skipping the base __init__": "class S(Poly):\n    def __init__(self): pass\n"
                                           "u = S.__new__(S)\nS.__init__(u)\n",
}

# Every place where a polynomial may be given: as coefficient, argument, element, operand or self.
EVERY_POLY_PLACE = {
    "ibps_to_blocks coefficient": "module.ibps_to_blocks([{1: coeff(1)}, {1: u, 2: coeff(1)}])",
    "replace_sint coefficient": "module.replace_sint(1, [{1: coeff(1), 2: u}, {1: coeff(2)}])",
    "gauss_fwd_elim coefficient":
        "module.gauss_fwd_elim([(1, [{1: u}, {1: coeff(1), 2: coeff(3)}])])",
    "gauss_bwd_elim coefficient":
        "module.gauss_bwd_elim([(2, {2: coeff(1)}), (1, {1: coeff(1), 2: u})])",
    "solve_ibps coefficient": "module.solve_ibps([{1: coeff(1), 2: u}], False)",
    "select_equations coefficient": "module.select_equations([{1: coeff(1), 2: u}])",
    "replace_sint id": "module.replace_sint(u, [{1: coeff(1)}])",
    "verbose": "module.solve_ibps([{1: coeff(1)}], u)",
    "system element": "module.ibps_to_blocks([u])",
    "self of __str__": "str(u)",
    "self of __repr__": "repr(u)",
}

# The places that one module alone has.
PLACES = {
    "veldra": {
        "FlintPoly argument": "F(u)",
        "FlintPoly list element": "F([1, u])",
        "self of get_coeffs": "u.get_coeffs()",
        "self of get_coeffs by the class": "F.get_coeffs(u)",
    },
    "veldra_multi": {
        "self of get_terms": "u.get_terms()",
        "self of get_terms by the class": "M.get_terms(u)",
        "self of variables": "u.variables",
        "self of evaluate": "u.evaluate([1, 2])",
        "self of is_zero": "u.is_zero()",
        "self of __hash__": "hash(u)",
        "self of __getstate__": "u.__getstate__()",
        "self of gcd": "u.gcd(P())",
        "argument of gcd": "P().gcd(u)",
        "argument of divexact": "P().divexact(u)",
        "self of +": "u + P()",
        "operand of +": "P() + u",
        "operand of *": "P() * u",
        "self of unary -": "-u",
        "pickling": "__import__('pickle').dumps(u)",
    },
}

# The texts of a standard TypeError: pybind11's for arguments that do not convert and, for an
# operator, Python's for operands that do not support it.
STANDARD_TEXTS = {
    "veldra": ("incompatible function arguments", "incompatible constructor"),
    "veldra_multi": ("incompatible function arguments", "unsupported operand", "bad operand"),
}


def standard_text(texts):
    """Code that prints "standard TypeError" when call() fails with a TypeError that holds one of
    texts, the error's text for another TypeError, and "ok" when it does not fail."""
    return """
try:
    call()
except TypeError as error:
    text = str(error)
    print("standard TypeError" if any(part in text for part in %r) else text)
else:
    print("ok")
""" % (texts,)


@pytest.mark.parametrize("module, setup", [
    pytest.param(module, UNINITIALISED[kind] + "call = lambda: " + code + "\n",
                 id="%s: %s: %s" % (module, kind, place))
    for module, own in PLACES.items() for place, code in {**EVERY_POLY_PLACE, **own}.items()
    for kind in UNINITIALISED])
def test_uninitialised_poly_is_refused(module, setup):
    code = PREAMBLES[module] + setup + standard_text(STANDARD_TEXTS[module])
    assert run_child(code) == "standard TypeError"


@pytest.mark.parametrize("module", POLY_MODULES)
def test_subclass_that_skips_the_base_init_cannot_be_made(module):
    setup = "class S(Poly):\n    def __init__(self): pass\ncall = S\n"
    assert run_child(PREAMBLES[module] + setup + CALL) == REJECTED


# The arguments of __init__ that make 2*x.
TWO_X = {"veldra": "[0, 2]", "veldra_multi": "V, {(1, 0): 2}"}


@pytest.mark.parametrize("module", POLY_MODULES)
def test_uninitialised_poly_works_once_initialised(module):
    code = ("u = Poly.__new__(Poly)\nPoly.__init__(u, %s)\n"
            "print(module.solve_ibps([{1: u, 2: coeff(4)}], False)[0][1][2], u)\n" % TWO_X[module])
    assert run_child(PREAMBLES[module] + code) == "4 2*x"


# --- exhausted memory ---------------------------------------------------------

FUNCTIONS = ["ibps_to_blocks", "replace_sint", "gauss_fwd_elim", "gauss_bwd_elim", "solve_ibps"]

NUM_MEMORY_SETUP = """
import copy

n = 50_000
system = [{k: 1, k + 1: 1, 10 ** 6 + k: 1} for k in range(1, n + 1)]
blocks = num.ibps_to_blocks(system)
rows = num.gauss_fwd_elim(blocks, False)
args = {
    "ibps_to_blocks": (system,),
    "replace_sint": (1, system),
    "gauss_fwd_elim": (blocks, False),
    "gauss_bwd_elim": (rows, False),
    "solve_ibps": (system, False),
}[name]
call = lambda: getattr(num, name)(*args)


def fingerprint():
    return copy.deepcopy(args)


def small():
    return num.solve_ibps([{1: 2, 2: 4}, {2: 1, 3: 1}], False)
"""

# Per polynomial module, code that defines big and huge, polynomials whose copies or texts do not
# fit under the limit, own, the calls of the polynomial class, state(p), what a polynomial holds,
# and small(). Coefficients of 2**62 and more are GMP integers, so that both FLINT and GMP
# allocate.
POLY_MEMORY_SETUPS = {
    "veldra": """
big = F([2 ** 62 + i for i in range(20_000)])
huge = F([2 ** 63 - 1 - i for i in range(300_000)]) if name in ("str", "get_coeffs") else big
own = {
    "FlintPoly": lambda: F([2 ** 62 + i for i in range(400_000)]),
    "str": lambda: str(huge),
    "get_coeffs": lambda: huge.get_coeffs(),
}
state = F.get_coeffs


def small():
    return str(veldra.solve_ibps([{1: F([1, 1]), 2: F([2 ** 62])}, {1: F(3), 2: F([0, 1])}], False))
""",
    "veldra_multi": """
import pickle

big = M(V, {(i, i % 7): 2 ** 62 + i for i in range(20_000)})
# 302,500 terms made by FLINT, so that no freed Python objects leave room for their text.
huge = big
if name in ("str", "get_terms", "pickle"):
    huge = (M(V, {(i, 0): 2 ** 63 - 1 - i for i in range(550)})
            * M(V, {(0, j): 2 ** 62 + j for j in range(550)}))
terms = {(i, 0): 2 ** 62 + i for i in range(400_000)}
own = {
    "MultiPoly": lambda: M(V, terms),
    "str": lambda: str(huge),
    "get_terms": lambda: huge.get_terms(),
    "pickle": lambda: pickle.dumps(huge),
    "product": lambda: big * big,
}
state = hash


def small():
    x = M(V, {(1, 0): 1})
    return str(veldra_multi.solve_ibps([{1: x + 1, 2: P(2 ** 62)}, {1: P(3), 2: x}], False))
""",
}

# Builds the arguments of the module's functions around big and defines call(), the call named
# sys.argv[1], and fingerprint(), the arguments' objects and what they hold.
POLY_MEMORY = """
k = 60
one, two, three = coeff(1), coeff(2), coeff(3)
# Every equation but the first leaves a copy of big behind in the result.
system = [{1: one, 2: one, 5: big}] + [{1: one, 3: two, 4: three} for _ in range(k)]
repeated = [{1: one, 5: big} for _ in range(k)]
rows = [(1000, {1000: one, 2000: big})] + [(j, {j: one, 1000: one}) for j in range(k, 0, -1)]
blocks = module.ibps_to_blocks(system)
call = {
    **own,
    "ibps_to_blocks": lambda: module.ibps_to_blocks(repeated),
    "replace_sint": lambda: module.replace_sint(1, system),
    "gauss_fwd_elim": lambda: module.gauss_fwd_elim(blocks, False),
    "gauss_bwd_elim": lambda: module.gauss_bwd_elim(rows, False),
    "solve_ibps": lambda: module.solve_ibps(system, False),
}[name]


def fingerprint():
    shapes = [[(i, id(p)) for i, p in e.items()] for e in system + repeated]
    shapes += [(key, [(i, id(p)) for i, p in e.items()]) for key, e in rows]
    return shapes, [state(p) for p in (big, huge, one, two, three)]
"""

# Per module, code that defines call(), the call named sys.argv[1] with its arguments built,
# fingerprint(), the arguments' state, and small(), the result of a small system.
MEMORY_SETUPS = {
    "veldra_num": NUM_MEMORY_SETUP,
    "veldra": POLY_MEMORY_SETUPS["veldra"] + POLY_MEMORY,
    "veldra_multi": POLY_MEMORY_SETUPS["veldra_multi"] + POLY_MEMORY,
}

# Lowers the address-space limit to the process's size plus sys.argv[2] MB, makes the call, lifts
# the limit, checks that the arguments are unchanged and that the module still computes, and
# prints "ok" or "MemoryError".
LIMITED_CALL = """
import resource

before, expected = fingerprint(), small()
_, hard = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (vm_size() + int(sys.argv[2]) * 2 ** 20, hard))
try:
    result = call()
    outcome = "ok"
except MemoryError:
    result, outcome = None, "MemoryError"
del result
resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
assert fingerprint() == before, "arguments changed"
assert small() == expected, "the module computes no longer"
print(outcome)
"""

CALLS = {
    "veldra_num": FUNCTIONS,
    "veldra": ["FlintPoly", "str", "get_coeffs"] + FUNCTIONS,
    "veldra_multi": ["MultiPoly", "str", "get_terms", "pickle", "product"] + FUNCTIONS,
}
# Back substitution over veldra_num's chain fills every row up: it needs far more than any limit
# here.
ALWAYS_EXHAUSTED = {("veldra_num", "gauss_bwd_elim"), ("veldra_num", "solve_ibps")}


@NO_ASAN
@pytest.mark.parametrize("extra_mb", [1, 16, 256])
@pytest.mark.parametrize("module, name", [
    pytest.param(module, name, id="%s: %s" % (module, name))
    for module, names in CALLS.items() for name in names])
def test_exhausted_memory_raises_memory_error(module, name, extra_mb):
    setup = "name = sys.argv[1]\n" + MEMORY_SETUPS[module]
    code = VM_SIZE + PREAMBLES[module] + setup + LIMITED_CALL
    outcome = run_child(code, name, str(extra_mb))
    if extra_mb == 1 or (module, name) in ALWAYS_EXHAUSTED:
        assert outcome == "MemoryError"
    else:
        assert outcome in ("ok", "MemoryError")


# Building the TypeError's text takes about three times its length, some 72 MB: below 256 MB it
# may run out of memory, after the arguments failed to convert.
@NO_ASAN
@pytest.mark.parametrize("extra_mb", [64, 72, 76, 80, 256])
@pytest.mark.parametrize("module", PREAMBLES)
def test_type_error_under_exhausted_memory_is_raised(module, extra_mb):
    outcome = run_child(LATE_TYPE_ERROR_CHILD, module, str(extra_mb))
    if extra_mb == 256:
        assert outcome == "standard TypeError"
    else:
        assert outcome in ("standard TypeError", "MemoryError")


# --- threads ------------------------------------------------------------------

# Runs 300 short-lived threads, each calling the module's work(), which makes coefficients of
# 2**62 and more; they fill FLINT's per-thread caches. Prints by how many MB the resident size
# grew: by the threads' stacks and malloc's arenas, not by a cache per thread (about 230 KB each
# when they were kept).
THREADS_CHILD = """
import threading


def resident():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def run(count):
    for _ in range(count):
        thread = threading.Thread(target=work)
        thread.start()
        thread.join()


run(20)
before = resident()
run(300)
print((resident() - before) // 2 ** 20)
"""

WORK = {
    "veldra": """
def work():
    p = F([2 ** 62, 2 ** 63 - 1])
    veldra.solve_ibps([{1: p, 2: F([2 ** 62])}, {1: F(3), 2: p}], False)
""",
    "veldra_multi": """
def work():
    p = M(V, {(1, 0): 2 ** 62, (0, 1): 2 ** 63 - 1})
    veldra_multi.solve_ibps([{1: p, 2: P(2 ** 62)}, {1: P(3), 2: p * p}], False)
""",
}


@pytest.mark.skipif(UNDER_ASAN, reason="AddressSanitizer holds freed memory in quarantine")
@pytest.mark.parametrize("module", POLY_MODULES)
def test_threads_leave_no_flint_caches_behind(module):
    assert int(run_child(PREAMBLES[module] + WORK[module] + THREADS_CHILD)) < 16


# --- interrupts ------------------------------------------------------------------

# A selection that takes seconds (fill-in makes its echelon dense), stopped by a signal 1 ms into
# the call, whose handler raises KeyboardInterrupt as Ctrl-C's does. A profile function and the
# handler's frame tell whether the call was still running when the handler ran: it was, when the
# selection checks for signals between equations, and had returned otherwise (as the five
# functions have). Prints what the call did, once the module selects again.
INTERRUPT_CHILD = """
import random
import signal

rng = random.Random(1)
n = 1500
values = [coeff(v) for v in range(1, 10)]
system = [{i: rng.choice(values), i + 1: rng.choice(values), rng.randrange(n): rng.choice(values),
           rng.randrange(n): rng.choice(values)} for i in range(n)]
select = module.select_equations
state = {"running": False, "where": None}


def profile(frame, event, arg):
    if arg is select and event == "c_call":
        state["running"] = True
        signal.setitimer(signal.ITIMER_REAL, 0.001)
    elif arg is select:
        state["running"] = False


def on_alarm(signum, frame):
    # Run at the start of profile() for the call's return event, the handler finds that frame.
    inside = state["running"] and frame.f_code is not profile.__code__
    state["where"] = "inside" if inside else "after"
    raise KeyboardInterrupt


signal.signal(signal.SIGALRM, on_alarm)
sys.setprofile(profile)
try:
    select(system, [0])
    outcome = "returned"
except KeyboardInterrupt:
    outcome = "KeyboardInterrupt " + state["where"]
sys.setprofile(None)
assert select([{1: coeff(1)}], [1]) == [0], "the module selects no longer"
print(outcome)
"""


@pytest.mark.parametrize("module", PREAMBLES)
def test_selection_stops_at_an_interrupt(module):
    assert run_child(PREAMBLES[module] + INTERRUPT_CHILD) == "KeyboardInterrupt inside"
